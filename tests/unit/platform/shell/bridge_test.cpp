// The page interface through a real window: calls, their answers and the
// rules on what the page may do.
#include <gtest/gtest.h>

#include <webkit2/webkit2.h>

#include <algorithm>
#include <thread>

#include "shell_harness.h"

namespace vorlux::test {
namespace {

using nlohmann::json;

// Settles a promise into {ok, value} or {ok: false, error, type}.
std::string settle(const std::string& promise) {
  // Recording typeof tells a rejection with a plain string from one with an Error object. For a
  // call to the unknown command nope the result is {ok: false, error: "Command nope not found",
  // type: "string"}.
  return "try { return {ok: true, value: await (" + promise +
         ")}; } catch (e) { return {ok: false, error: e, type: typeof e}; }";
}

TEST_F(ShellTest, PageSeesExactlyTheFiveMembers) {
  // eval hands back the script's result as JSON text, so a list is compared with its exact
  // spelling and a boolean with "true".
  EXPECT_EQ(eval("return Object.keys(window.vorluxShell).sort();"),
            R"(["call","fileUrl","on","openDialog","openLink"])");
  EXPECT_EQ(eval("return Object.isFrozen(window.vorluxShell);"), "true");
}

// Calls through vorluxShell.call unwrap the host's answer into a value or a rejection. The
// postMessage cases skip that wrapper and see the raw envelope, hence two nested ok members: the
// outer one comes from settle and is true even when the inner one reports an error.
TEST_F(ShellTest, CallsAreAnsweredOnceWithTheirValueOrPlainError) {
  struct Case {
    std::string promise;
    json expected;
  };
  // Omitted arguments reach the command as an empty object. Names are matched exactly: 'Echo '
  // keeps its capital and its trailing space, which is why the error text has two spaces. The last
  // case posts an object instead of JSON text, and that is accepted as well.
  const Case cases[] = {
      {"vorluxShell.call('echo', {a: 1, b: [true, null]})",
       {{"ok", true}, {"value", {{"a", 1}, {"b", {true, nullptr}}}}}},
      {"vorluxShell.call('echo')", {{"ok", true}, {"value", json::object()}}},
      {"vorluxShell.call('echo', 5)", {{"ok", true}, {"value", 5}}},
      {"vorluxShell.call('raw', {text: '[1, 2.50, \"x\"]'})", {{"ok", true}, {"value", {1, 2.5, "x"}}}},
      {"vorluxShell.call('raw', {text: 'null'})", {{"ok", true}, {"value", nullptr}}},
      {"vorluxShell.call('fail', {text: 'Job error: Job not found'})",
       {{"ok", false}, {"error", "Job error: Job not found"}, {"type", "string"}}},
      {"vorluxShell.call('nope', {})",
       {{"ok", false}, {"error", "Command nope not found"}, {"type", "string"}}},
      {"vorluxShell.call('Echo ', {})",
       {{"ok", false}, {"error", "Command Echo  not found"}, {"type", "string"}}},
      {"window.webkit.messageHandlers.vorluxShell.postMessage('not json').then(JSON.parse)",
       {{"ok", true}, {"value", {{"ok", false}, {"error", "Invalid shell message: not JSON"}}}}},
      {"window.webkit.messageHandlers.vorluxShell.postMessage('{\"name\": 3}').then(JSON.parse)",
       {{"ok", true}, {"value", {{"ok", false}, {"error", "Invalid shell message: no command name"}}}}},
      {"window.webkit.messageHandlers.vorluxShell.postMessage({name: 'echo', args: {x: 2}}).then(JSON.parse)",
       {{"ok", true}, {"value", {{"ok", true}, {"value", {{"x", 2}}}}}}},
  };
  for (const Case& c : cases) {
    // Both sides are compared as parsed JSON, so member order and the spelling of numbers such as
    // 2.50 do not matter.
    EXPECT_EQ(json::parse(eval(settle(c.promise))), c.expected) << c.promise;
  }
}

TEST_F(ShellTest, FiftyOverlappingCallsEachGetTheirOwnFirstAnswer) {
  const std::string result = eval(
      "const all = []; for (let i = 0; i < 50; i++) all.push(vorluxShell.call('worker', {i}));"
      "return await Promise.all(all);");
  // Promise.all keeps the order of the calls whatever order they finish in, so the list 0 to 49
  // proves that no two answers were swapped. The count below shows that each call reached the host
  // once.
  json expected = json::array();
  for (int i = 0; i < 50; ++i) expected.push_back(i);
  EXPECT_EQ(json::parse(result), expected);
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "worker"), 50);
}

TEST_F(ShellTest, ALongPendingCallStaysOpenUntilAnswered) {
  // The script returns without awaiting the call; awaiting it would block eval, since nothing
  // answers until the handle is taken from held_ below.
  EXPECT_EQ(eval("window.pending = vorluxShell.call('later', {}).then((v) => { window.got = v; });"
                 "return 1;"),
            "1");
  // The message arrives through the main loop, so the test has to keep that loop turning. held_ is
  // read under its mutex.
  ASSERT_TRUE(spin_until([&] {
    std::lock_guard lock(held_mu_);
    return held_.size() == 1;
  }));
  // Twenty other calls are answered in full while the first is still open, so a pending call holds
  // nothing up.
  EXPECT_EQ(eval("for (let i = 0; i < 20; i++) await vorluxShell.call('echo', {i}); return window.got === undefined;"),
            "true");
  ReplyHandle reply;
  {
    std::lock_guard lock(held_mu_);
    reply = std::move(held_.front());
    held_.pop_front();
  }
  // The reply is given from another thread, which owns the moved handle. window.pending is the
  // promise after the then step, so awaiting it guarantees that window.got has been set.
  std::thread([r = std::move(reply)]() mutable { r.ok_json("\"late\""); }).join();
  EXPECT_EQ(eval("await window.pending; return window.got;"), "\"late\"");
}

TEST_F(ShellTest, AnswersAfterAReloadOrTheCloseAreDropped) {
  eval("window.oldPage = true; vorluxShell.call('later', {}).then((v) => { window.stale = v; }); return 0;");
  ASSERT_TRUE(spin_until([&] {
    std::lock_guard lock(held_mu_);
    return held_.size() == 1;
  }));
  webkit_web_view_reload(window().web_view());
  // The old document may still answer for a while after the reload is asked for. Requiring oldPage
  // to be gone makes sure that the new page is the one found ready.
  ASSERT_TRUE(spin_until([&] {
    return eval("return document.readyState === 'complete' && !!window.vorluxShell &&"
                " !('stale' in window) && !window.oldPage;") == "true";
  }));
  // If the late answer led to yet another page load, this mark would vanish, and the check below
  // would notice.
  eval("window.marked = true; return 0;");
  ReplyHandle stale;
  {
    std::lock_guard lock(held_mu_);
    stale = std::move(held_.front());
    held_.pop_front();
  }
  std::thread([r = std::move(stale)]() mutable { r.ok_json("\"stale\""); }).join();
  // That something does not arrive can be shown only by giving it time, so the loop runs on before
  // the page is asked.
  spin_for(std::chrono::milliseconds(200));
  EXPECT_EQ(eval("return window.marked === true && window.stale === undefined;"), "true");
  EXPECT_EQ(eval("return await vorluxShell.call('echo', {after: 'reload'});"), R"({"after":"reload"})");

  // A call still open when the window closes: its answer, from a worker that
  // must not block, goes nowhere.
  eval("vorluxShell.call('later', {}); return 0;");
  ASSERT_TRUE(spin_until([&] {
    std::lock_guard lock(held_mu_);
    return held_.size() == 1;
  }));
  ReplyHandle open_call;
  {
    std::lock_guard lock(held_mu_);
    // The handle is taken out before the close so that the answer is really attempted after the
    // window has gone.
    open_call = std::move(held_.front());
    held_.pop_front();
  }
  window().request_close();
  EXPECT_TRUE(shell_->finished());
  std::thread([r = std::move(open_call)]() mutable { r.ok_json("1"); }).join();
  spin_for(std::chrono::milliseconds(100));
  // The exact list also shows that the late answer caused no further event.
  EXPECT_EQ(events_, (std::vector<std::string>{"main:close", "main:destroyed"}));
}

TEST_F(ShellTest, LinksOpenOnlyByTheRule) {
  struct Case {
    const char* url;
    bool opens;
  };
  const Case cases[] = {{"file:///etc/passwd", false}, {"javascript:alert(1)", false},
                        {"data:text/html,x", false},  {"https://a", false},
                        {"https://example.org/a b", false}, {"https://example.org/one", true}};
  for (const Case& c : cases) {
    // Dumping the address as JSON gives a quoted and escaped script string. The refusal must
    // repeat the address unchanged.
    const json r = json::parse(eval(settle(std::string("vorluxShell.openLink(") + json(c.url).dump() + ")")));
    EXPECT_EQ(r["ok"], c.opens) << c.url;
    if (!c.opens) {
      EXPECT_EQ(r["error"], std::string("Refused to open the link ") + c.url);
    }
  }
  // window.open and a target="_blank" link click go to the opener, never a view.
  eval("window.open('https://example.org/two'); window.open('file:///etc/passwd'); return 0;");
  eval("document.getElementById('out').click(); return 0;");
  const std::vector<std::string> expected = {"1|https://example.org/one", "1|https://example.org/two",
                                             "1|https://example.org/page"};
  EXPECT_TRUE(spin_until([&] { return desktop().opened_links().size() >= expected.size(); }));
  // Reaching the expected count is not enough: the extra time lets a wrongly opened file address
  // show up as a fourth entry. Both lists are sorted because the order of the openings is not part
  // of the rule.
  spin_for(std::chrono::milliseconds(200));
  auto opened = desktop().opened_links();
  std::sort(opened.begin(), opened.end());
  auto sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(opened, sorted);
  EXPECT_EQ(eval("return location.href;"), "\"vorlux://localhost/index.html\"");
}

TEST_F(ShellTest, NavigationOffTheOriginIsRefused) {
  for (const char* target : {"https://example.org/", "file:///etc/passwd", "about:blank",
                             "data:text/html,<b>x</b>"}) {
    eval(std::string("location.href = ") + json(target).dump() + "; return 0;");
    // A navigation is not carried out at once, so an allowed one needs this time to change
    // location.href.
    spin_for(std::chrono::milliseconds(150));
    EXPECT_EQ(eval("return location.href;"), "\"vorlux://localhost/index.html\"") << target;
  }
  EXPECT_EQ(eval("return !!window.vorluxShell;"), "true");
}

TEST_F(ShellTest, DialogsAnswerThroughTheHost) {
  dialogs_->open_answer = std::vector<std::string>{"/tmp/a.swf", "/tmp/b.swf"};
  EXPECT_EQ(eval("return await vorluxShell.openDialog({multiple: true, startFolder: '/tmp',"
                 " filters: [{name: 'SWF', extensions: ['swf']}]});"),
            R"(["/tmp/a.swf","/tmp/b.swf"])");
  ASSERT_EQ(dialogs_->opened.size(), 1u);
  EXPECT_EQ(dialogs_->opened[0].start_folder, "/tmp");
  // The host still answers with two paths, but without `multiple` the page gets the first one as a
  // bare string instead of a list.
  EXPECT_EQ(eval("return await vorluxShell.openDialog({folder: true});"), R"("/tmp/a.swf")");
  // No answer stands for a cancelled dialog and reaches the page as null.
  dialogs_->open_answer.reset();
  EXPECT_EQ(eval("return await vorluxShell.openDialog();"), "null");
  EXPECT_EQ(json::parse(eval(settle("vorluxShell.openDialog({multiple: 'yes'})"))),
            json({{"ok", false}, {"error", "openDialog: `multiple` must be a boolean"}, {"type", "string"}}));
  // The multiple, folder and plain calls make three; the call with the wrong type was rejected
  // before any dialog opened.
  EXPECT_EQ(dialogs_->opened.size(), 3u);

  dialogs_->confirm_answer = true;
  EXPECT_EQ(eval("return window.confirm('Install now?');"), "true");
  dialogs_->confirm_answer = false;
  EXPECT_EQ(eval("return window.confirm('Really?');"), "false");
  EXPECT_EQ(dialogs_->confirmed, (std::vector<std::string>{"Install now?", "Really?"}));
  EXPECT_TRUE(dialogs_->messages.empty());
}

TEST_F(ShellTest, PickedOrDroppedNamesThatAreNotUtf8AreLeftOutAndNamedOnce) {
  // Several files, one named by bytes that are not UTF-8; a folder of such
  // a name alone; a drop of both kinds.
  const std::string why = ": its name is not valid UTF-8";
  // The byte 0xFF cannot occur in UTF-8. The other picks still reach the page, and the message
  // shows U+FFFD in place of the bad byte.
  dialogs_->open_answer = std::vector<std::string>{"/tmp/a.swf", "/tmp/b\xff.swf", "/tmp/c.swf"};
  EXPECT_EQ(eval("return await vorluxShell.openDialog({multiple: true});"), R"(["/tmp/a.swf","/tmp/c.swf"])");
  EXPECT_EQ(dialogs_->messages, std::vector<std::string>{"Cannot use /tmp/b\uFFFD.swf" + why});
  dialogs_->open_answer = std::vector<std::string>{"/tmp/d\xfe\xfe"};
  // With its one pick taken out, the answer is null, the same as for a cancelled dialog.
  EXPECT_EQ(eval("return await vorluxShell.openDialog({folder: true});"), "null");
  EXPECT_EQ(dialogs_->messages.back(), "Cannot use /tmp/d\uFFFD\uFFFD" + why);

  eval("window.drops = []; vorluxShell.on('drop', (e) => window.drops.push(e)); return 0;");
  // %C3 opens a two-byte sequence, but a dot follows, so that name is invalid too.
  window().deliver_uri_list("file:///tmp/e%FF.swf\r\nfile:///tmp/ok.swf\r\nfile:///tmp/f%C3.swf\r\n");
  ASSERT_TRUE(spin_until([&] { return eval("return window.drops.length;") == "1"; }));
  EXPECT_EQ(json::parse(eval("return window.drops[0];")), json({{"paths", {"/tmp/ok.swf"}}}));
  // One message per pick or drop: the two bad names of this drop share the third, a line for each.
  ASSERT_EQ(dialogs_->messages.size(), 3u);
  EXPECT_EQ(dialogs_->messages[2],
            "Cannot use /tmp/e\uFFFD.swf" + why + "\nCannot use /tmp/f\uFFFD.swf" + why);
}

TEST_F(ShellTest, DropsReachThePageAsJson) {
  eval("window.drops = []; window.others = [];"
       "vorluxShell.on('drop', (e) => window.drops.push(e));"
       "const off = vorluxShell.on('drop', (e) => window.others.push(e)); off();"
       "vorluxShell.on('drag-enter', () => window.entered = true);"
       "return 0;");
  window().emit("drag-enter", json::object());
  window().deliver_uri_list(
      "file:///tmp/a%20%22q%22.swf\r\nfile:///tmp/%E4%B8%AD.swf\r\nfile:///tmp/two%0Alines.SWF\r\n");
  ASSERT_TRUE(spin_until([&] { return eval("return window.drops.length;") == "1"; }));
  EXPECT_EQ(json::parse(eval("return window.drops[0];")),
            json({{"paths", {"/tmp/a \"q\".swf", "/tmp/\xE4\xB8\xAD.swf", "/tmp/two\nlines.SWF"}}}));
  EXPECT_EQ(eval("return window.others.length;"), "0");
  EXPECT_EQ(eval("return window.entered === true;"), "true");
}

TEST_F(ShellTest, WindowCloseTakesTheClosePath) {
  eval("window.close(); return 0;");
  ASSERT_TRUE(spin_until([&] { return shell_->finished(); }));
  // The same two events in the same order as when the host asks for the close.
  EXPECT_EQ(events_, (std::vector<std::string>{"main:close", "main:destroyed"}));
}

}  // namespace
}  // namespace vorlux::test

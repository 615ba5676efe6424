// The window itself: its size rules, the embedded assets and their policy,
// the preview listener seen from a media element, and the native chooser.
#include <brotli/encode.h>
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "platform/files.h"
#include "platform/shell/preview_server.h"
#include "shell_harness.h"

#ifndef VORLUX_UI_DIR
#error "VORLUX_UI_DIR names the front-end folder"
#endif

namespace vorlux::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Asks both the shell's own report and GTK's allocation, so a size that was requested but not yet
// laid out does not pass.
bool window_size_is(platform::shell::ShellWindow& w, int width, int height) {
  const json f = w.facts();
  GtkAllocation a;
  gtk_widget_get_allocation(GTK_WIDGET(w.gtk_window()), &a);
  return f["width"] == width && f["height"] == height && a.width == width && a.height == height;
}

TEST_F(ShellTest, WindowIsCreatedHiddenThenShownAtItsSizeAndKeepsItsMinimum) {
  json f = window().facts();
  EXPECT_EQ(f["visible"], false);
  EXPECT_EQ(f["title"], "Shell test");
  static const unsigned char kIcon[16 * 16 * 4] = {};
  EXPECT_TRUE(window().set_icon_rgba(kIcon, 16, 16));
  // A 16 by 16 RGBA icon needs 1024 bytes; ten must be refused rather than read past their end.
  EXPECT_FALSE(window().set_icon_rgba(std::span(kIcon, 10), 16, 16));
  window().show();
  window().focus();
  // Showing and resizing take effect through the main loop, so each size is waited for instead of
  // read at once.
  ASSERT_TRUE(spin_until([&] { return window().facts()["mapped"] == true && window_size_is(window(), 1280, 820); }))
      << window().facts().dump();
  EXPECT_EQ(window().facts()["has_icon"], true);
  window().resize(800, 600);
  // Both requested sides are below the minimum, so 800 by 600 ends up as 1100 by 700.
  ASSERT_TRUE(spin_until([&] { return window_size_is(window(), 1100, 700); })) << window().facts().dump();
  window().resize(1500, 900);
  EXPECT_TRUE(spin_until([&] { return window_size_is(window(), 1500, 900); })) << window().facts().dump();
}

TEST_F(ShellTest, AssetsAreTheFrontEndFilesWithTypesAndPolicy) {
  // SetUp has already opened a shell with the test page; it goes first so that only one exists at
  // a time.
  close_shell();
  open_shell(vorlux_ui_assets());
  std::vector<std::pair<std::string, std::string>> files = {
      {"index.html", "text/html; charset=utf-8"}, {"app.js", "text/javascript; charset=utf-8"},
      {"i18n.js", "text/javascript; charset=utf-8"}, {"styles.css", "text/css; charset=utf-8"},
      {"icon.ico", "image/x-icon"}};
  // Every module of the page as it is on disk.
  for (const auto& entry : fs::directory_iterator(fs::path(VORLUX_UI_DIR) / "page")) {
    if (entry.path().extension() == ".js") {
      files.emplace_back("page/" + entry.path().filename().string(), "text/javascript; charset=utf-8");
    }
  }
  // Five names are fixed, so this asks for at least two modules from the folder. Without it an
  // empty listing would pass unnoticed.
  ASSERT_GT(files.size(), 6u);
  for (const auto& [name, type] : files) {
    // The script's result travels as JSON, which cannot hold raw bytes. Each byte becomes one
    // character from 0 to 255, the range btoa accepts, and the body comes back as base64.
    const json r = json::parse(eval("const r = await fetch('/" + name + "');"
        "const b = new Uint8Array(await r.arrayBuffer()); let s = '';"
        "for (const x of b) s += String.fromCharCode(x);"
        "return {status: r.status, type: r.headers.get('content-type'),"
        " csp: r.headers.get('content-security-policy'), bytes: btoa(s)};"));
    const auto disk = platform::read_file(fs::path(VORLUX_UI_DIR) / name);
    ASSERT_TRUE(disk.has_value()) << name;
    EXPECT_EQ(r["status"], 200) << name;
    EXPECT_EQ(r["type"], type) << name;
    EXPECT_NE(r["csp"].get<std::string>().find("default-src 'none'"), std::string::npos) << name;
    // The page decodes its own base64 into a list of numbers, which spares a decoder here. dump()
    // adds the quotes that make the text a script literal.
    const json decoded = json::parse(eval("const s = atob(" + r["bytes"].dump() +
                                          "); return Array.from(s, (c) => c.charCodeAt(0));"));
    std::string bytes;
    for (const auto& v : decoded) bytes += static_cast<char>(v.get<int>());
    // Compares the bytes the page received with the file on disk, so a stale or badly unpacked
    // embedded copy shows up.
    EXPECT_EQ(bytes, *disk) << name;
  }
  EXPECT_EQ(eval("return (await fetch('/missing.js')).status;"), "404");
  // eval returns JSON text, so a string answer keeps its quotes.
  EXPECT_EQ(eval("return document.title;"), "\"Mirel SWF to Video Converter\"");
}

TEST_F(ShellTest, PolicyBlocksRemoteScriptImageAndFetch) {
  // A loopback port with nothing behind it, so only the policy can answer.
  const std::string closed = "http://127.0.0.1:9";
  // The listener is added before any request, or early violations would be lost. The events arrive
  // later than the calls that cause them, hence the wait of up to ten seconds for three.
  const json r = json::parse(eval(
      "const blocked = [];"
      "document.addEventListener('securitypolicyviolation', (e) => blocked.push(e.violatedDirective));"
      "const s = document.createElement('script'); s.src = '" + closed + "/x.js'; document.head.appendChild(s);"
      "const i = new Image(); i.src = '" + closed + "/x.png'; document.body.appendChild(i);"
      "let fetched = 'no';"
      "try { await fetch('" + closed + "/x'); fetched = 'yes'; } catch (e) { fetched = 'refused'; }"
      "const until = Date.now() + 10000;"
      "while (blocked.length < 3 && Date.now() < until) await new Promise((res) => setTimeout(res, 20));"
      "return {blocked: blocked.sort(), fetched, inline: typeof window.vorluxShell};"));
  EXPECT_EQ(r["fetched"], "refused");
  // A dead port alone would also make the fetch fail; these events show that the policy stopped
  // each request. The script sorts them because their order is not fixed.
  EXPECT_EQ(r["blocked"], json({"connect-src", "img-src", "script-src-elem"})) << r.dump();
}

std::string brotli(const std::string& in) {
  // Goes in as the room in the output buffer and comes back as the number of bytes written, to
  // which the string is then cut.
  std::size_t size = BrotliEncoderMaxCompressedSize(in.size());
  std::string out(size, '\0');
  const bool ok = BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                                        in.size(), reinterpret_cast<const std::uint8_t*>(in.data()), &size,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  EXPECT_TRUE(ok);
  out.resize(ok ? size : 0);
  return out;
}

// The page's own assets, its markup with an inline script put into its head;
// held by the fixture so that they outlive the shell on every path.
class InlineScriptTest : public ShellTest {
 protected:
  // The replaced asset points into this string, so it must not change while a shell uses assets_.
  // TearDown closes the shell before these members are destroyed.
  std::string packed_;
  std::vector<platform::shell::Asset> assets_;
};

TEST_F(InlineScriptTest, PolicyRefusesItAndThePageStillRuns) {
  const auto real = vorlux_ui_assets();
  const platform::shell::Asset* index = platform::shell::find_asset(real, "/index.html");
  ASSERT_NE(index, nullptr);
  auto markup = platform::shell::decompress_asset(*index);
  ASSERT_TRUE(markup.has_value());
  const auto head = markup->find("<head>");
  ASSERT_NE(head, std::string::npos);
  // "<head>" is six characters long, so the script lands directly behind the tag, ahead of the
  // page's own scripts.
  markup->insert(head + 6, "<script id=\"injected\">window.inlineRan = true;</script>");
  packed_ = brotli(*markup);
  assets_.assign(real.begin(), real.end());
  for (auto& a : assets_) {
    if (a.path == "/index.html") {
      // The asset holds a view, not a copy. Its size field is the length after unpacking, so it
      // takes the markup's size and not that of packed_.
      a.compressed = std::span(reinterpret_cast<const unsigned char*>(packed_.data()), packed_.size());
      a.size = markup->size();
    }
  }
  close_shell();
  open_shell(assets_);
  // The injected script is met during loading, before this listener exists, so it leaves no event
  // here. The script added afterwards gives the single violation expected below.
  const std::string answer = eval(
      "const blocked = [];"
      "document.addEventListener('securitypolicyviolation', (e) => blocked.push(e.violatedDirective));"
      "const s = document.createElement('script'); s.textContent = 'window.addedRan = true;';"
      "document.head.appendChild(s);"
      // Message turns, not timers: a hidden view may hold its timers back.
      "const turn = () => new Promise((res) => { const c = new MessageChannel(); c.port1.onmessage = res;"
      " c.port2.postMessage(null); });"
      "for (let n = 0; n < 300 && blocked.length < 1; n++) await turn();"
      "return {injected: !!document.getElementById('injected'), inline: window.inlineRan === true,"
      " added: window.addedRan === true, blocked, page: typeof window.app};");
  // Parsing without exceptions turns an error text from eval into a non-object, and the assertion
  // can then print it.
  const json r = json::parse(answer, nullptr, false);
  ASSERT_TRUE(r.is_object()) << answer;
  // Proves that the altered markup was really served; otherwise a script that did not run would
  // say nothing about the policy.
  EXPECT_EQ(r["injected"], true) << r.dump();
  EXPECT_EQ(r["inline"], false) << r.dump();
  EXPECT_EQ(r["added"], false) << r.dump();
  EXPECT_EQ(r["blocked"], json({"script-src-elem"})) << r.dump();
  // The page's own script files still ran, so the policy stops inline code without breaking the
  // page.
  EXPECT_EQ(r["page"], "object") << r.dump();
}

// A WAV of `seconds` of silence, 8 kHz mono 16-bit; the samples are a hole
// in the file, so a long one costs no disk.
void write_wav(const fs::path& path, int seconds) {
  constexpr std::uint32_t kRate = 8000;
  // Two bytes a sample: 10000 seconds give 160,000,000 bytes. The 32-bit size would wrap above
  // about 268,000 seconds.
  const std::uint32_t data = kRate * 2 * static_cast<std::uint32_t>(seconds);
  {
    // The inner block closes the stream, so the header is on disk before the file is resized.
    std::ofstream out(path, std::ios::binary);
    // Writes the number in the machine's own byte order, which must be little-endian to make a
    // valid WAV.
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out << "RIFF";
    // The RIFF size leaves out its own first eight bytes: 44 of header plus the data, less 8.
    u32(36 + data);
    out << "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(kRate);
    u32(kRate * 2);
    u16(2);
    u16(16);
    out << "data";
    u32(data);
  }
  // Growing the file fills it with zeros, which are silent samples.
  fs::resize_file(path, 44 + data);
}

TEST_F(ShellTest, PreviewSoundLoadsInAnAudioElementAndSeeks) {
  const fs::path wav = preview_dir_ / "preview_audio.wav";
  write_wav(wav, 10000);
  // A valid sound file too, so the errors below come from where it lies and not from its format.
  write_wav(preview_dir_.parent_path() / "outside.wav", 1);
  const std::string load =
      "const a = new Audio(); const done = new Promise((res) => {"
      " a.onloadedmetadata = () => res('loaded ' + Math.round(a.duration));"
      " a.onerror = () => res('error'); });"
      "a.src = vorluxShell.fileUrl(PATH); window.audio = a; return await done;";
  auto with_path = [&](const fs::path& p) {
    std::string s = load;
    // The path goes in as a JSON string, quoted and escaped, so it is a valid script literal
    // whatever it contains.
    s.replace(s.find("PATH"), 4, json(p.string()).dump());
    return s;
  };
  EXPECT_EQ(eval(with_path(wav)), "\"loaded 10000\"");
  // Second 9000 lies 144,000,000 bytes into the samples. The handler is set before the position
  // changes, so the event cannot be missed.
  EXPECT_EQ(eval("const a = window.audio; const seeked = new Promise((res) => { a.onseeked = () => res(a.currentTime); });"
                 "a.currentTime = 9000; return await seeked;"),
            "9000");
  EXPECT_GT(shell_->preview_server().partial_answers(), 0u);
  EXPECT_EQ(eval(with_path(preview_dir_.parent_path() / "outside.wav")), "\"error\"");
  EXPECT_EQ(eval(with_path(preview_dir_ / ".." / "outside.wav")), "\"error\"");
}

TEST_F(ShellTest, RealChooserClosesByAKeyAndAnswersNull) {
  close_shell();
  open_shell(shell_test_page(), platform::shell::native_dialogs());
  window().show();
  // Shared, so that an answer after a failed assertion has somewhere to go.
  auto answer = std::make_shared<std::optional<std::string>>();
  // Not eval, which would wait here for an answer that comes only once the chooser is closed.
  window().run_script("return await vorluxShell.openDialog({multiple: true, filters: [{name: 'SWF', extensions: ['swf']}]});",
                      [answer](Result<std::string> r) { *answer = r.ok() ? r.value() : r.error().display(); });
  GtkWidget* chooser = nullptr;
  ASSERT_TRUE(spin_until([&] {
    GList* tops = gtk_window_list_toplevels();
    for (GList* t = tops; t; t = t->next) {
      // Waits for a mapped dialog, since the key event below needs its GDK window.
      if (GTK_IS_FILE_CHOOSER_DIALOG(t->data) && gtk_widget_get_mapped(GTK_WIDGET(t->data))) chooser = GTK_WIDGET(t->data);
    }
    // Frees the list alone; the windows in it still belong to GTK.
    g_list_free(tops);
    return chooser != nullptr;
  })) << "no chooser appeared";
  GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(chooser));
  ASSERT_EQ(g_slist_length(filters), 1u);
  GVariant* v = gtk_file_filter_to_gvariant(GTK_FILE_FILTER(filters->data));
  gchar* text = g_variant_print(v, FALSE);
  // The extension swf has to become a pattern that matches either case of each letter.
  EXPECT_NE(std::string(text).find("*.[sS][wW][fF]"), std::string::npos) << text;
  g_free(text);
  g_variant_unref(v);
  g_slist_free(filters);
  // Escape, as the keyboard would deliver it to the chooser's window.
  GdkEvent* key = gdk_event_new(GDK_KEY_PRESS);
  // Freeing the event releases its window, so the event needs a reference of its own.
  key->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(chooser)));
  key->key.send_event = TRUE;
  key->key.time = GDK_CURRENT_TIME;
  key->key.keyval = GDK_KEY_Escape;
  GdkKeymapKey* keys = nullptr;
  gint n_keys = 0;
  // The hardware code for Escape depends on the keymap, so it is looked up. The array returned is
  // ours to free.
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                        GDK_KEY_Escape, &keys, &n_keys) && n_keys > 0) {
    key->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
  }
  g_free(keys);
  gdk_event_set_device(key, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  // Handles the event at once instead of queueing it, so it can be freed right after.
  gtk_main_do_event(key);
  gdk_event_free(key);
  ASSERT_TRUE(spin_until([&] { return answer->has_value(); }));
  // Closing without a choice reaches the page as null, not as an error.
  EXPECT_EQ(**answer, "null");
}

}  // namespace
}  // namespace vorlux::test

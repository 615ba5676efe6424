// The dispatcher: which names it takes, how it decodes arguments, and that
// every call it takes is answered exactly once.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "command_client.h"
#include "commands/command_table.h"

namespace vorlux::test {
namespace {

using nlohmann::json;
using commands::ArgType;

class Dispatch : public CommandTest {};

// Comparing addresses, not just names, requires the lookup to return the table's own entry and the
// table to be the same object on each call.
TEST_F(Dispatch, NamesAreUniqueAndExact) {
  std::set<std::string_view> seen;
  for (const auto& spec : commands::command_table()) {
    EXPECT_TRUE(seen.insert(spec.name).second) << spec.name;
    EXPECT_EQ(commands::find_command(spec.name), &spec);
  }
  // Matching is exact: for a command "get_jobs" the three variants are "Get_jobs", "get_jobs " and
  // " get_jobs", and none may be taken.
  for (const auto& spec : commands::command_table()) {
    std::string upper(spec.name);
    upper[0] = static_cast<char>(std::toupper(upper[0]));
    for (const std::string& other : {upper, std::string(spec.name) + " ", " " + std::string(spec.name)}) {
      // The empty reply handle is enough because a refused call must not be answered by the
      // dispatcher.
      CommandCall call{other, json::object(), ReplyHandle()};
      EXPECT_FALSE(invoke_handler(state(), std::move(call))) << other;
    }
  }
}

// Pins the contract that CommandTest::start relies on: a refused call is neither answered nor
// emptied, although it was passed as an rvalue. The name and the reply are used again after the
// refusal, and the answer must then arrive through that same handle.
TEST_F(Dispatch, UnknownNameLeavesTheCallToTheCaller) {
  PendingAnswer pending;
  CommandCall call{"Get_settings", json::object(), pending.handle()};
  EXPECT_FALSE(invoke_handler(state(), std::move(call)));
  EXPECT_FALSE(pending.answered());
  call.reply.error(not_found_text(call.name));
  Answer a = pending.wait();
  EXPECT_EQ(a.payload, "Command Get_settings not found");
}

// An empty payload, a null one and an array all lack the first key.
TEST_F(Dispatch, MissingKeyNamesTheFirstDeclaredKey) {
  for (const auto& spec : commands::command_table()) {
    // Commands without arguments have no key to miss, so there is no decoding error to expect from
    // them.
    if (spec.args.empty()) continue;
    const std::string key(spec.args[0].key);
    const std::string expected = "invalid args `" + key + "` for command `" + std::string(spec.name) +
                                 "`: command " + std::string(spec.name) + " missing required key " + key;
    for (const json& payload : {json::object(), json(nullptr), json::array({1})}) {
      Answer a = call(std::string(spec.name), payload);
      EXPECT_FALSE(a.ok) << spec.name;
      EXPECT_EQ(a.payload, expected) << spec.name << " " << payload.dump();
    }
  }
}

// A payload of raw bytes gets a message of its own, different from the one for a missing key,
// since such a payload has no keys to look in at all.
TEST_F(Dispatch, BytesPayloadIsRefusedForTheFirstKey) {
  for (const auto& spec : commands::command_table()) {
    if (spec.args.empty()) continue;
    const std::string key(spec.args[0].key), name(spec.name);
    Answer a = call(name, json::binary({1, 2, 3}));
    EXPECT_EQ(a.payload, "invalid args `" + key + "` for command `" + name + "`: command " + name +
                             " expected a value for key " + key + " but the IPC call used a bytes payload");
  }
}

// A value of the wrong type for every argument type, through a command that
// declares it; nothing runs.
struct WrongValue {
  std::string command;
  json args;
  std::string key;
  std::string message;
};

// Each case passes through the real dispatcher, so the common prefix with key and command is
// checked together with the message of the reader for that type.
class WrongValues : public CommandTest, public ::testing::WithParamInterface<WrongValue> {};

TEST_P(WrongValues, AnswerTheReadersMessage) {
  const WrongValue& w = GetParam();
  Answer a = call(w.command, w.args);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.payload, "invalid args `" + w.key + "` for command `" + w.command + "`: " + w.message);
  // A decoding error must count as the one answer; a count of 2 would mean that the command went
  // on and replied as well.
  EXPECT_EQ(a.count, 1);
}

const std::string kSettingsOk = R"({"output_format":"mp4","quality":80,"alpha_channel":false})";

// The numbers sit at the edges of u8: 256 is one past the largest value and -1 one below the
// smallest. 1.0 and 1e2 are whole numbers but are held as floating point, so they are refused by
// type, not by range, and 1e2 is reported as `100.0`. The last two cases are objects of the right
// shape with a field absent, and the message names that field.
INSTANTIATE_TEST_SUITE_P(
    Types, WrongValues,
    ::testing::Values(
        WrongValue{"analyze_swf", {{"path", 5}}, "path", "invalid type: integer `5`, expected a string"},
        WrongValue{"analyze_swf", {{"path", nullptr}}, "path", "invalid type: null, expected a string"},
        WrongValue{"analyze_swf_bytes", {{"data", {1, 256}}}, "data", "invalid value: integer `256`, expected u8"},
        WrongValue{"analyze_swf_bytes", {{"data", {-1}}}, "data", "invalid value: integer `-1`, expected u8"},
        WrongValue{"analyze_swf_bytes", {{"data", {1.0}}}, "data",
                   "invalid type: floating point `1.0`, expected u8"},
        WrongValue{"analyze_swf_bytes", {{"data", json::parse("[1e2]")}}, "data",
                   "invalid type: floating point `100.0`, expected u8"},
        WrongValue{"analyze_swf_bytes", {{"data", "FWS"}}, "data",
                   "invalid type: string \"FWS\", expected a sequence"},
        WrongValue{"add_batch_job", {{"path", "/x"}, {"settings", "mp4"}}, "settings",
                   "invalid type: string \"mp4\", expected struct ConvertSettings"},
        WrongValue{"add_batch_job", {{"path", "/x"}, {"settings", {{"quality", 80}}}}, "settings",
                   "missing field `output_format`"},
        WrongValue{"save_settings", {{"settings", {{"output_dir", "/x"}}}}, "settings",
                   "missing field `default_format`"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Keys are compared with their case, so "Data" next to "data" is just another unused key and its
// string value raises no type error. The second check looks only at the start of the text: rfind
// with position 0 matches nowhere but at the beginning.
TEST_F(Dispatch, ExtraKeysAreIgnored) {
  EXPECT_EQ(ok("get_output_formats", {{"unused", 1}, {"path", 7}}).size(), 16u);
  // Decoded, so the body ran and answered the analysis of no bytes.
  EXPECT_EQ(fails("analyze_swf_bytes", {{"data", json::array()}, {"Data", "x"}}).rfind("SWF parse error: ", 0), 0u);
}

// Such a command still sends a payload, the JSON text null, so that the caller can parse each
// successful answer the same way.
TEST_F(Dispatch, CommandsWithoutResultAnswerNull) {
  for (const char* name : {"cancel_batch", "clear_batch_completed"}) {
    Answer a = call(name);
    EXPECT_TRUE(a.ok) << name;
    EXPECT_EQ(a.payload, "null") << name;
  }
}

// Many calls at once, of every command family that needs no fixture: each
// answered once.
TEST_F(Dispatch, EveryCallIsAnsweredOnce) {
  std::vector<PendingAnswer> pending;
  for (int round = 0; round < 20; ++round) {
    for (const auto& spec : commands::command_table()) {
      // With an empty object, commands that declare a key are answered by the argument decoder and
      // the others by their own code, so both ways to an answer are mixed in one run.
      if (spec.name == "open_output_folder" || spec.name == "save_settings") continue;
      pending.push_back(start(std::string(spec.name), json::object()));
    }
  }
  // All answers must be in before the state goes; otherwise queued calls would be dropped and get
  // the fallback. The counts are read after the reset, when a second answer from a late worker
  // would already have been added.
  for (auto& p : pending) p.wait();
  state_.reset();  // stops the pools: nothing answers later
  for (auto& p : pending) EXPECT_EQ(p.count(), 1);
}

// Calls still queued when the state goes are answered with their fallback.
TEST_F(Dispatch, StoppingAnswersQueuedCalls) {
  std::vector<PendingAnswer> pending;
  // The number is large so that some calls are likely to be still queued at the reset. How many is
  // a matter of timing, so the loop below accepts a normal answer as well as the fallback, but
  // exactly one of them per call.
  for (int i = 0; i < 500; ++i) pending.push_back(start("get_batch_jobs"));
  state_.reset();
  for (auto& p : pending) {
    Answer a = p.wait();
    EXPECT_EQ(a.count, 1);
    if (!a.ok) {
      EXPECT_EQ(a.payload, "System error: the task was dropped before it ran");
    }
  }
}

// The message replaces the {} of the command's template and the error kind supplies the prefix:
// "boom" becomes "Download task failed: boom" after "Job error: ". A command that gives neither
// kind nor template falls back to the system prefix and the bare message.
TEST(AbnormalReply, FillsTheCommandsText) {
  commands::CommandSpec blocking{"x", {}, commands::RunsOn::Blocking, nullptr, ErrorKind::Job,
                                 "Download task failed: {}"};
  EXPECT_EQ(commands::abnormal_reply(blocking, "boom"), "Job error: Download task failed: boom");
  commands::CommandSpec plain{"y", {}, commands::RunsOn::Task, nullptr};
  EXPECT_EQ(commands::abnormal_reply(plain, "boom"), "System error: boom");
}

}  // namespace
}  // namespace vorlux::test

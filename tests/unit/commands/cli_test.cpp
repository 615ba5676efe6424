// End to end through vorlux-cli: the real tool, real FFmpeg, generated
// movies with sound.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>

#include "command_client.h"
#include "platform/files.h"
#include "platform/process.h"
#include "support/http_test_server.h"
#include "support/processes.h"
#include "unit/engine/conversion/movie_fixture.h"

namespace vorlux::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// Drives the command line tool over its pipes, one JSON object to a line, and checks the files it
// makes with ffprobe. CliSession owns the child process: it numbers requests, matches answers to
// them by id and sets other lines aside. The Cli fixture supplies a home, generated movies and
// polling helpers, because conversions run on after the command that starts them has answered.
// Tests close the session before expect_clean, which looks for processes and temporary files left
// behind.
constexpr auto kLineWait = 120s;  // a hang guard, not a timing

// One running vorlux-cli with its input and output.
class CliSession {
 public:
  CliSession() {
    platform::SpawnOptions o;
    o.in = platform::Stdio::Pipe;
    o.out = platform::Stdio::Pipe;
    o.err = platform::Stdio::Inherit;
    // A result other than 0 is an error. A constructor can't return it, so the failure is recorded
    // and the session stays without output.
    if (int rc = platform::Child::spawn(VORLUX_CLI_TOOL, {}, o, child_)) {
      ADD_FAILURE() << "spawn failed: " << rc;
      return;
    }
    out_ = child_.take_stdout();
    // Takes the ready line off the stream first, so it never lands among the other lines.
    EXPECT_EQ(next_line(), R"({"event":"ready"})");
  }

  // The tool reads line by line, so the newline completes the request. A failed write ends only
  // this helper, not the calling test.
  void send_line(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(child_.write_stdin(text.data(), text.size()), 0);
  }

  // Sends a request and waits for the answer with its id.
  json request(const std::string& cmd, const json& args = json::object()) {
    // Ids start at 1 and are not reused within a session, so an answer can't be taken for that of
    // another request.
    const int id = ++last_id_;
    send_line(json({{"id", id}, {"cmd", cmd}, {"args", args}}).dump());
    return answer(id);
  }
  json ok(const std::string& cmd, const json& args = json::object()) {
    json a = request(cmd, args);
    EXPECT_EQ(a["ok"], true) << cmd << ": " << a.dump().substr(0, 400);
    return a["value"];
  }

  // Answers may come in another order than the requests. While waiting for 2, an answer with id 3
  // is kept in early_, and a later call for 3 finds it there without reading. The awaited answer
  // takes the same way and is returned on the next pass.
  json answer(int id) {
    for (;;) {
      if (auto it = early_.find(id); it != early_.end()) {
        json a = it->second;
        early_.erase(it);
        return a;
      }
      const std::string line = next_line();
      // An empty line means that time ran out or the output ended. A made-up failure is returned
      // so that callers can go on reading `ok` and `error`.
      if (line.empty()) return json{{"ok", false}, {"error", "<no answer>"}};
      json a = json::parse(line, nullptr, false);
      if (a.is_discarded()) {
        ADD_FAILURE() << "not JSON: " << line;
        continue;
      }
      // Events, and answers to lines too broken to have an id, can't be matched to a request and
      // are kept in order of arrival.
      if (a.contains("id") && a["id"].is_number_integer()) early_[a["id"].get<int>()] = a;
      else other_.push_back(a);
    }
  }

  // Closes the input; the tool answers what is due, says closed and exits.
  int close() {
    child_.close_stdin();
    std::string line;
    // Lines still due before the closed event are read and dropped, so they don't appear in
    // other_lines.
    while (!(line = next_line()).empty()) {
      if (line == R"({"event":"closed"})") break;
    }
    EXPECT_EQ(line, R"({"event":"closed"})");
    platform::ExitStatus st;
    child_.wait(st);
    // An exit by signal becomes -1, so a crash can't pass for exit code 0.
    return st.signaled ? -1 : st.code;
  }

  const std::vector<json>& other_lines() const { return other_; }

  // Returns one line without its newline. A read may bring several lines or part of one; the rest
  // stays in buf_ for the next call. The deadline is fixed at the start, so output that trickles
  // in without a newline doesn't extend it.
  std::string next_line() {
    const auto until = std::chrono::steady_clock::now() + kLineWait;
    for (;;) {
      if (auto nl = buf_.find('\n'); nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        ADD_FAILURE() << "no line from vorlux-cli";
        return {};
      }
      pollfd p{out_.get(), POLLIN, 0};
      // A timeout or an interrupted wait goes back to the top, where the deadline decides whether
      // to go on.
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[1 << 16];
      const ssize_t n = ::read(out_.get(), chunk, sizeof chunk);
      // The end of the output gives an empty line without recording a failure, because close
      // relies on it to stop its loop.
      if (n <= 0) return {};
      buf_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  platform::Child child_;
  platform::UniqueFd out_;
  std::string buf_;
  int last_id_ = 0;
  // Answers read but not yet handed out, by request id; each is removed when it is returned.
  std::map<int, json> early_;
  std::vector<json> other_;
};

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    // Temporary files are sent below the test's home so that expect_clean can find any left
    // behind. This has to be set before a session starts the tool.
    env_.set("TMPDIR", (home_.root() / "tmp").string());
    for (const char* v : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
      env_.unset(v);
    }
    fs::create_directories(home_.root() / "tmp");
  }

  fs::path movie(const std::string& name, std::uint16_t w, std::uint16_t h, std::uint16_t frames) {
    const fs::path p = home_.root() / "in" / name;
    write_file_bytes(p, pipeline::test::color_movie(w, h, 10, frames, Packing::Zlib, false, 11025));
    return p;
  }

  // Output goes to a folder apart from the input movies.
  json settings_for(const std::string& format) const {
    return {{"output_format", format}, {"quality", 80}, {"alpha_channel", false},
            {"output_dir", (home_.root() / "out").string()}};
  }

  // Polls the job list until the job is in one of `states`.
  json wait_for(CliSession& cli, const std::string& id, std::initializer_list<const char*> states) {
    // Keeps the last record seen for the job, so a timeout can report the state it was stuck in.
    // Callers also pass "Failed" so that a failed conversion ends the wait at once.
    json row;
    const bool reached = eventually([&] {
      for (const json& r : cli.ok("get_jobs")) {
        if (r["job_id"] != id) continue;
        row = r;
        for (const char* s : states) {
          if (r["status"] == s) return true;
        }
      }
      return false;
    });
    EXPECT_TRUE(reached) << row.dump();
    return row;
  }

  // A conversion of a long movie, under way once this returns; its job id.
  std::string start_long_run(CliSession& cli) {
    const fs::path in = movie("long.swf", 320, 240, 3000);
    cli.ok("add_files", {{"paths", {in.string()}}});
    // The first entry is the right job only because this is the first file added in the session.
    const std::string id = cli.ok("get_jobs")[0]["job_id"];
    cli.ok("update_job_settings", {{"jobId", id}, {"settings", settings_for("mp4")}});
    cli.ok("start_job", {{"jobId", id}});
    // A frame count above 0 shows that conversion has truly begun; the start command's answer
    // alone would not.
    EXPECT_TRUE(eventually([&] { return cli.ok("get_jobs")[0]["current_frame"].get<int>() > 0; }));
    return id;
  }

  // Nothing the runs made for themselves stays behind.
  void expect_clean() {
    // Child processes must be gone before the folders are searched, since a running one could
    // still create or remove files.
    EXPECT_TRUE(eventually([] { return child_processes().empty(); })) << describe_child_processes();
    for (const auto& e : fs::recursive_directory_iterator(home_.root())) {
      const std::string name = e.path().filename().string();
      EXPECT_EQ(name.find("_temp_audio_"), std::string::npos) << e.path();
      EXPECT_EQ(name.find("vorlux_audio_"), std::string::npos) << e.path();
      EXPECT_EQ(name.find(".part"), std::string::npos) << e.path();
    }
  }

  CommandHome home_;
  ScopedEnv env_;
};

// Gives one line per stream with the codec before the type, such as "h264,video". The exit status
// isn't looked at; callers search the text, so empty output fails their checks.
std::string ffprobe_streams(const fs::path& file) {
  platform::RunOutput out;
  platform::RunOptions o;
  o.capture_stdout = true;
  platform::run_and_collect("ffprobe", {"-v", "error", "-show_entries", "stream=codec_type,codec_name", "-of",
                                        "csv=p=0", file.string()},
                            o, out);
  return out.out;
}

TEST_F(Cli, ConvertsAMovieWithSoundToMp4) {
  CliSession cli;
  const fs::path in = movie("tone.swf", 64, 48, 20);
  const json added = cli.ok("add_files", {{"paths", {in.string()}}});
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0]["has_audio"], true);
  const json jobs = cli.ok("get_jobs");
  ASSERT_EQ(jobs.size(), 1u);
  const std::string id = jobs[0]["job_id"];
  EXPECT_TRUE(cli.ok("update_job_settings", {{"jobId", id}, {"settings", settings_for("mp4")}}).is_null());
  // Starting only begins the work and answers null; the result has to be polled for.
  EXPECT_TRUE(cli.ok("start_jobs", {{"jobIds", {id}}}).is_null());
  const json row = wait_for(cli, id, {"Completed", "Failed"});
  ASSERT_EQ(row["status"], "Completed") << row.dump();
  const std::string streams = ffprobe_streams(row["output_path"].get<std::string>());
  EXPECT_NE(streams.find("h264,video"), std::string::npos) << streams;
  EXPECT_NE(streams.find("audio"), std::string::npos) << streams;

  const json info = cli.ok("load_preview", {{"path", in.string()}});
  EXPECT_EQ(info["total_frames"], 20);
  const json frame = cli.ok("advance_preview_frame");
  EXPECT_EQ(frame["frame"], 1);
  // Each pixel takes four bytes, so a frame of 64 x 48 has 12288.
  EXPECT_EQ(frame["rgba"].size(), 64u * 48u * 4u);
  EXPECT_TRUE(cli.ok("get_preview_audio_path").is_string());

  // A bad line and an unknown command get their answers too.
  cli.send_line("{not json");
  // While this waits for its own answer, the one to the broken line is read and set aside; it is
  // the single entry checked after the close.
  const json bad = cli.request("nope");
  EXPECT_EQ(bad["error"], "Command nope not found");
  EXPECT_EQ(cli.close(), 0);
  ASSERT_EQ(cli.other_lines().size(), 1u);
  EXPECT_EQ(cli.other_lines()[0]["ok"], false);
  const std::string log = platform::read_file(home_.data() / "vorlux" / "logs" / "vorlux.log").value_or("");
  EXPECT_NE(log.find("Window closing, cancelling all running jobs..."), std::string::npos);
  expect_clean();
}

TEST_F(Cli, CancelsAConversionMidRun) {
  CliSession cli;
  const std::string id = start_long_run(cli);
  EXPECT_TRUE(cli.ok("cancel_job", {{"jobId", id}}).is_null());
  const json detail = cli.ok("get_job_detail", {{"jobId", id}});
  EXPECT_EQ(detail["status"], "Cancelled");
  EXPECT_EQ(detail["error"], "Cancelled by user");
  // The job is reported as cancelled at once, but its unfinished output may remain for a moment,
  // so its removal is polled for.
  EXPECT_TRUE(eventually([&] { return !fs::exists(detail["output_path"].get<std::string>()); }));
  EXPECT_EQ(cli.close(), 0);
  expect_clean();
}

// The end of input while a conversion runs ends it the way closing the
// window does.
TEST_F(Cli, EndOfInputStopsRunningJobs) {
  CliSession cli;
  // The job is left running on purpose: the close that follows has to stop it and still give exit
  // code 0.
  start_long_run(cli);
  EXPECT_EQ(cli.close(), 0);
  expect_clean();
}

TEST_F(Cli, ImportsFromAUrlAndConverts) {
  const fs::path in = movie("web.swf", 48, 32, 12);
  {
    // Declared before the session, so the server outlives the tool that downloads from it.
    HttpTestServer server;
    server.set_routes({{"/movies/web.swf", {{"body_file", in.string()}}}});
    CliSession cli;
    // The query isn't part of the route and must not end up in the saved file's name.
    const json info = cli.ok("add_swf_from_url", {{"url", server.url("/movies/web.swf?from=test")}});
    EXPECT_EQ(info["total_frames"], 12);
    const fs::path saved = info["file_path"].get<std::string>();
    EXPECT_EQ(saved.parent_path(), home_.data() / "mirelvorluxconverter" / "downloads");
    // The saved name has eight characters in front, as in "12345678_web.swf"; skipping them leaves
    // the part that can be known beforehand.
    EXPECT_EQ(saved.filename().string().substr(8), "_web.swf");
    const std::string id = cli.ok("get_jobs")[0]["job_id"];
    cli.ok("update_job_settings", {{"jobId", id}, {"settings", settings_for("mp4")}});
    cli.ok("start_all_jobs");
    const json row = wait_for(cli, id, {"Completed", "Failed"});
    ASSERT_EQ(row["status"], "Completed") << row.dump();
    EXPECT_NE(ffprobe_streams(row["output_path"].get<std::string>()).find("h264,video"), std::string::npos);
    EXPECT_EQ(cli.close(), 0);
  }
  expect_clean();
}

}  // namespace
}  // namespace vorlux::test

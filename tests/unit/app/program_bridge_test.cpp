// Commands of the real back end called from the page of the test-hooks
// build: inline ones, ones answered by a command worker, ones that wait on
// the blocking pool, and answers that arrive when the page that asked is
// gone.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <thread>

#include "program_harness.h"

namespace vorlux::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

json failure(const std::string& text) { return {{"ok", false}, {"error", text}, {"type", "string"}}; }
json success(json value) { return {{"ok", true}, {"value", std::move(value)}}; }

TEST_F(ProgramTest, CommandsAnswerThePageThroughTheRealBridgeWithTheirEnvelope) {
  auto run = start_hooked();
  const json defaults = json::parse(R"({"output_dir": null, "default_format": "mp4", "default_quality": 80,
      "max_concurrent_jobs": 1, "ffmpeg_path": null, "recent_files": [], "last_import_dir": null})");
  json settings = defaults;
  settings["output_dir"] = (home_ / "Videos" / "MirelVorluxConverter").string();
  const json no_job_id = failure(
      "invalid args `jobId` for command `get_job_detail`: command get_job_detail missing required key jobId");
  struct Case {
    const char* name;
    json args;
    json expected;
  };
  const Case cases[] = {
      {"get_preferred_locale", json::object(), success("en")},  // inline
      {"get_settings", json::object(), success(settings)},     // a worker
      {"get_job_detail", {{"jobId", "nope"}}, failure("Job error: Job nope not found")},
      {"get_job_detail", json::object(), no_job_id},
      {"get_job_detail", 5, no_job_id},  // arguments that are no object
      {"seek_preview", {{"frame", -1}},
       failure("invalid args `frame` for command `seek_preview`: invalid value: integer `-1`, expected u32")},
      // The blocking pool, waiting on the preview thread.
      {"get_preview_frame", json::object(), failure("SWF runtime error: No SWF loaded for preview")},
      {"get_preview_audio_path", json::object(), success(nullptr)},
      {"get_jobz", json::object(), failure("Command get_jobz not found")},
  };
  for (const Case& c : cases) EXPECT_EQ(call(*run, c.name, c.args), c.expected) << c.name;
  // The record's fields arrive in the order the back end wrote them.
  EXPECT_EQ(script(*run, "return Object.keys(await vorluxShell.call('get_settings'));"),
            json({"output_dir", "default_format", "default_quality", "max_concurrent_jobs", "ffmpeg_path",
                  "recent_files", "last_import_dir"}));
  close_and_expect_exit(*run);
}

TEST_F(ProgramTest, APreviewLoadsAndItsFrameAndSoundReachThePage) {
  const fs::path movie = tmp_ / "tone.swf";
  write_file(movie, sound_movie(30, 30));
  auto run = start_hooked();
  const json loaded = call(*run, "load_preview", {{"path", movie.string()}});
  ASSERT_EQ(loaded["ok"], true) << loaded.dump();
  const json header = {{"file_path", movie.string()}, {"width", 550}, {"height", 400}, {"total_frames", 30},
                       {"has_audio", true}};
  for (const auto& [key, value] : header.items()) {
    EXPECT_EQ(loaded["value"][key], value) << key;
  }
  // The 880,000 numbers of the pixels stay in the page; it sends a summary.
  EXPECT_EQ(script(*run, "const f = await vorluxShell.call('get_preview_frame');"
                         "return {width: f.width, height: f.height, frame: f.frame, bytes: f.rgba.length,"
                         " first: f.rgba.slice(0, 4), last: f.rgba.slice(-4)};"),
            json({{"width", 550}, {"height", 400}, {"frame", 0}, {"bytes", 550 * 400 * 4},
                  {"first", {0x33, 0x66, 0x99, 255}}, {"last", {0x33, 0x66, 0x99, 255}}}));
  const json sound = script(*run,
      "const path = await vorluxShell.call('get_preview_audio_path');"
      "const a = new Audio();"
      "const loaded = new Promise((res) => { a.onerror = () => res('error'); a.onloadedmetadata = () => res(a.duration); });"
      "a.src = vorluxShell.fileUrl(path);"
      "return {path, duration: await loaded};");
  EXPECT_EQ(sound["path"],
            (home_ / "data" / "vorlux" / "preview" / ("preview_audio_" + std::to_string(run->pid()) + ".wav")).string());
  ASSERT_TRUE(sound["duration"].is_number()) << sound.dump();
  EXPECT_NEAR(sound["duration"].get<double>(), 3.0, 0.1);
  close_and_expect_exit(*run);
}

// Real files whose names are not valid UTF-8, dropped on the window beside a
// good one, and in a folder imported beside a good one: each import adds
// the good file and shows one message box naming the other.
TEST_F(ProgramTest, ImportsLeaveOutNamesThatAreNotUtf8WithOneMessageEach) {
  const fs::path in = tmp_ / "in";
  const fs::path lib = tmp_ / "lib";
  fs::create_directories(in);
  fs::create_directories(lib);
  for (const fs::path& p : {in / "good.swf", in / "bad\xff.swf", lib / "one.swf", lib / "two\xfe.swf"}) {
    write_file(p, sound_movie(3, 1));
  }
  auto uri = [](const fs::path& p) {
    std::string out = "file://";
    for (unsigned char c : p.native()) {
      if (c < 0x80 && c != '%' && c > ' ') {
        out += static_cast<char>(c);
      } else {
        out += fmt::format("%{:02X}", c);
      }
    }
    return out;
  };
  auto run = start_hooked();
  auto messages = [&] { return run->control({{"op", "messages"}}).value("value", json::array()); };
  auto jobs = [&] { return call(*run, "get_jobs", json::object())["value"].size(); };
  const std::string why = ": its name is not valid UTF-8";

  // The page takes drops once its start-up has subscribed to them.
  for (int i = 0; i < 100 && script(*run, "return !!(window.app && app._dragDropBound);") != true; ++i) {
    std::this_thread::sleep_for(50ms);
  }
  run->control({{"op", "drop"}, {"uri_list", uri(in / "bad\xff.swf") + "\r\n" + uri(in / "good.swf") + "\r\n"}});
  for (int i = 0; i < 100 && jobs() < 1; ++i) std::this_thread::sleep_for(50ms);
  const json rows = call(*run, "get_jobs", json::object())["value"];
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["file_name"], "good.swf");
  EXPECT_EQ(messages(), json::array({"Cannot use " + (in / "bad\uFFFD.swf").string() + why}));

  const json added = call(*run, "add_folder", {{"path", lib.string()}});
  ASSERT_EQ(added["ok"], true) << added.dump();
  ASSERT_EQ(added["value"].size(), 1u);
  EXPECT_EQ(added["value"][0]["file_name"], "one.swf");
  EXPECT_EQ(jobs(), 2u);
  for (int i = 0; i < 100 && messages().size() < 2; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(messages(), json::array({"Cannot use " + (in / "bad\uFFFD.swf").string() + why,
                                     "Cannot use " + (lib / "two\uFFFD.swf").string() + why}));
  close_and_expect_exit(*run);
}

// start_jobs waits for a free run slot while another job runs; the page that
// asked is reloaded meanwhile, and the answer that comes when the slot frees
// goes nowhere.
TEST_F(ProgramTest, AnAnswerAfterAReloadIsDroppedAndThePageGoesOn) {
  const fs::path movie = tmp_ / "long.swf";
  const fs::path out = tmp_ / "out";
  write_file(movie, sound_movie(20000, 10));
  auto run = start_hooked();
  const std::string first = add_job(*run, movie, out);
  const std::string second = add_job(*run, movie, out);
  ASSERT_EQ(call(*run, "start_jobs", {{"jobIds", {first}}}), success(nullptr));
  EXPECT_EQ(script(*run, "window.waited = vorluxShell.call('start_jobs', {jobIds: [" + json(second).dump() +
                             "]}); return 0;"),
            0);
  script(*run, "setTimeout(() => location.reload(), 0); return 0;");
  for (int i = 0; i < 100 && script(*run, "return 'waited' in window;") == true; ++i) std::this_thread::sleep_for(50ms);
  wait_for_page(*run);
  ASSERT_EQ(script(*run, "return 'waited' in window;"), false);
  EXPECT_EQ(job(*run, second)["status"], "Pending");

  // The first job's slot frees; the waiting call starts the second and answers.
  ASSERT_EQ(call(*run, "cancel_job", {{"jobId", first}}), success(nullptr));
  json second_job;
  for (int i = 0; i < 200; ++i) {
    second_job = job(*run, second);
    if (second_job["status"] != "Pending") break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(second_job["status"], "Running");
  // The page still answers, in order, after the dropped answer went by.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(call(*run, "get_preferred_locale", json::object()), success("en"));
  EXPECT_EQ(call(*run, "cancel_job", {{"jobId", second}}), success(nullptr));
  close_and_expect_exit(*run);
}

}  // namespace
}  // namespace vorlux::test

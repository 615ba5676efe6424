// Closing the window while a conversion runs, with the real FFmpeg: the
// program ends with exit code 0 and leaves no FFmpeg running and no
// temporary or partial file behind, whichever step the run was in.
//
// This test process reaps the program's orphans, so an FFmpeg that outlives
// the program becomes our child and is seen.
#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

#include "program_harness.h"
#include "support/processes.h"

namespace vorlux::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

bool mentions(const ProcessEntry& p, std::string_view text) {
  for (const std::string& a : p.argv) {
    if (a.find(text) != std::string::npos) return true;
  }
  return false;
}

// The program's FFmpeg child whose arguments name `marker` and a path in
// `folder`, once it has one; waits at most `limit`.
std::optional<ProcessEntry> wait_for_ffmpeg(int program, std::string_view marker, const fs::path& folder,
                                            std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    for (const ProcessEntry& p : processes_of(program)) {
      if (p.comm == "ffmpeg" && mentions(p, marker) && mentions(p, folder.string())) return p;
    }
    std::this_thread::sleep_for(1ms);
  }
  return std::nullopt;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  return names;
}

class CloseTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    adopt_orphans();
    fs::create_directories(temp_);
    fs::create_directories(out_);
    // A minute of sound, so its extraction is seen running, then a long
    // silent run: the encode would last minutes.
    write_file(movie_, sound_movie(20000, 600));
  }
  void TearDown() override { ::unsetenv("TMPDIR"); }

  // What the close must leave: no FFmpeg of the program's alive, nothing in
  // the output folder, nothing in the temporary folder.
  void expect_nothing_left() {
    const auto left = live_children_named("ffmpeg");
    for (const ProcessEntry& p : left) {
      ADD_FAILURE() << "FFmpeg " << p.pid << " (state " << p.state << ") outlived the program";
      kill_and_reap(p.pid);
    }
    const std::string log = read_text(log_file(home_));
    EXPECT_EQ(names_in(out_), std::vector<std::string>()) << log;
    EXPECT_EQ(names_in(temp_), std::vector<std::string>()) << log;
    EXPECT_NE(log.find(kCloseLine), std::string::npos) << log;
  }

  fs::path temp_ = tmp_ / "tmp";
  fs::path out_ = tmp_ / "out";
  fs::path movie_ = tmp_ / "long.swf";
};

// An FFmpeg run that the conversion waits for, held where it is (stopped)
// until the close: the sound extraction before a video, the MP3 encode of
// a sound-only output.
struct HeldStep {
  const char* format;
  const char* marker;  // an argument only that FFmpeg run has
};

class CloseDuringTest : public CloseTest, public ::testing::WithParamInterface<HeldStep> {};

TEST_P(CloseDuringTest, LeavesNoFfmpegAndNoTemporaryFile) {
  auto run = start_hooked({"TMPDIR=" + temp_.string()});
  const std::string id = add_job(*run, movie_, out_, GetParam().format);
  ASSERT_EQ(call(*run, "start_jobs", {{"jobIds", {id}}}), json({{"ok", true}, {"value", nullptr}}));
  const auto held = wait_for_ffmpeg(static_cast<int>(run->pid()), GetParam().marker, out_, 60s);
  ASSERT_TRUE(held.has_value()) << "no FFmpeg with " << GetParam().marker << " seen";
  ASSERT_EQ(::kill(held->pid, SIGSTOP), 0);
  EXPECT_EQ(job(*run, id)["status"], "Running");
  close_and_expect_exit(*run);
  expect_nothing_left();
}

INSTANTIATE_TEST_SUITE_P(Steps, CloseDuringTest,
                         ::testing::Values(HeldStep{"mp4", "pcm_s16le"}, HeldStep{"mp3", "libmp3lame"}),
                         [](const auto& info) { return std::string(info.param.format) + "_" + info.param.marker; });

TEST_F(CloseTest, MidEncodeLeavesNoFfmpegAndNoPartialOutput) {
  auto run = start_hooked({"TMPDIR=" + temp_.string()});
  const std::string id = add_job(*run, movie_, out_);
  ASSERT_EQ(call(*run, "start_jobs", {{"jobIds", {id}}}), json({{"ok", true}, {"value", nullptr}}));
  ASSERT_TRUE(wait_for_ffmpeg(static_cast<int>(run->pid()), "rawvideo", out_, 60s).has_value())
      << "no encoder seen";
  // Mid-encode: frames have gone to FFmpeg, which writes the partial
  // output beside the extracted sound.
  auto has = [&](auto pred) {
    const auto files = names_in(out_);
    return std::any_of(files.begin(), files.end(), pred);
  };
  const auto partial = [](const std::string& n) { return n.find(".part") != std::string::npos; };
  const auto sound = [](const std::string& n) { return n.starts_with("_temp_audio_"); };
  json record;
  for (int i = 0; i < 600; ++i) {
    record = job(*run, id);
    if (record.value("current_frame", 0) > 0 && has(partial)) break;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(record["status"], "Running") << record.dump();
  ASSERT_GT(record.value("current_frame", 0), 0) << record.dump();
  ASSERT_TRUE(has(partial)) << ::testing::PrintToString(names_in(out_));
  EXPECT_TRUE(has(sound)) << ::testing::PrintToString(names_in(out_));
  close_and_expect_exit(*run);
  expect_nothing_left();
}

// Frames of an image sequence are the program's own writing: those written
// before the close stay, each one whole, and no half-written one is left.
TEST_F(CloseTest, MidImageSequenceLeavesOnlyWholeFrames) {
  auto run = start_hooked({"TMPDIR=" + temp_.string()});
  const std::string id = add_job(*run, movie_, out_, "png_seq");
  ASSERT_EQ(call(*run, "start_jobs", {{"jobIds", {id}}}), json({{"ok", true}, {"value", nullptr}}));
  const fs::path frames = out_ / "long_png";
  for (int i = 0; i < 600 && names_in(frames).size() < 3; ++i) std::this_thread::sleep_for(50ms);
  ASSERT_GE(names_in(frames).size(), 3u);
  EXPECT_EQ(job(*run, id)["status"], "Running");
  close_and_expect_exit(*run);

  EXPECT_TRUE(live_children_named("ffmpeg").empty());
  EXPECT_EQ(names_in(out_), std::vector<std::string>{"long_png"});
  EXPECT_EQ(names_in(temp_), std::vector<std::string>());
  const std::string png_end("IEND\xAE\x42\x60\x82", 8);
  const auto names = names_in(frames);
  for (const std::string& name : names) {
    const std::string bytes = read_text(frames / name);
    EXPECT_TRUE(name.ends_with(".png") && !name.starts_with(".")) << name;
    EXPECT_TRUE(bytes.starts_with("\x89PNG") && bytes.ends_with(png_end)) << name << " is not a whole PNG";
  }
}

}  // namespace
}  // namespace vorlux::test

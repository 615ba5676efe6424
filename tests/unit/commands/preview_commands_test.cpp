// The preview commands against the real preview thread.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "command_client.h"
#include "support/processes.h"
#include "unit/engine/conversion/movie_fixture.h"

namespace vorlux::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs the preview commands against the real preview thread with small generated movies. A test
// loads a movie, then steps, seeks or reads frames, and checks the current frame through later
// replies, since the loaded movie and its position persist between commands. Failed loads and bad
// arguments must leave both as they were. The last test blocks the thread inside a load, using a
// fake ffmpeg on PATH, to show that queued preview calls do not stop other commands.
class PreviewCommands : public CommandTest {
 protected:
  // Returns the path of the written movie; a second call with the same name overwrites the file. A
  // pcm_rate is passed where the load must have sound to extract.
  std::string movie(std::uint16_t w, std::uint16_t h, std::uint16_t frames, const std::string& name = "m.swf",
                    std::uint32_t pcm_rate = 0) {
    const fs::path p = home_.root() / name;
    write_file_bytes(p, pipeline::test::color_movie(w, h, 10, frames, Packing::None, false, pcm_rate));
    return p.string();
  }
  ScopedEnv env_;
};

TEST_F(PreviewCommands, NothingLoaded) {
  // The texts are matched whole because they differ: reading info or a frame says "for preview",
  // while advance and seek do not.
  EXPECT_EQ(fails("get_preview_info"), "SWF runtime error: No SWF loaded for preview");
  EXPECT_EQ(fails("get_preview_frame"), "SWF runtime error: No SWF loaded for preview");
  EXPECT_EQ(fails("advance_preview_frame"), "SWF runtime error: No SWF loaded");
  EXPECT_EQ(fails("seek_preview", {{"frame", 0}}), "SWF runtime error: No SWF loaded");
  // With nothing loaded, asking for the sound or unloading is a normal call that answers null.
  EXPECT_EQ(call("get_preview_audio_path").payload, "null");
  EXPECT_EQ(call("unload_preview").payload, "null");
}

TEST_F(PreviewCommands, InfoOfALargeMovieShowsThePreviewSize) {
  // The load reply gives the movie's own size, while later replies give the preview's: 1920x1080
  // times 2/3 is 1280x720.
  const json info = ok("load_preview", {{"path", movie(1920, 1080, 3)}});
  EXPECT_EQ(info["width"], 1920);
  EXPECT_EQ(info["total_frames"], 3);
  // fps and total_frames are null here even with a movie loaded; the frame count comes from the
  // load reply.
  EXPECT_EQ(call("get_preview_info").payload,
            R"({"current_frame":0,"dimensions":[1280,720],"fps":null,"loaded":true,"total_frames":null})");
  const Answer frame = call("get_preview_frame");
  ASSERT_TRUE(frame.ok);
  EXPECT_EQ(frame.payload.rfind(R"({"width":1280,"height":720,"frame":0,"rgba":[)", 0), 0u);
  // Four bytes a pixel give 3,686,400 numbers in the array.
  EXPECT_EQ(frame.value()["rgba"].size(), 1280u * 720u * 4u);
}

TEST_F(PreviewCommands, StepsSeeksAndWraps) {
  ok("load_preview", {{"path", movie(32, 24, 3)}});
  // A load leaves the position at frame 0, so the first step answers 1.
  EXPECT_EQ(ok("advance_preview_frame")["frame"], 1);
  EXPECT_EQ(ok("advance_preview_frame")["frame"], 2);
  EXPECT_EQ(ok("advance_preview_frame")["frame"], 0);  // wrapped
  // A seek past the end is not an error: with three frames, 99 is brought down to the last one, 2.
  EXPECT_EQ(call("seek_preview", {{"frame", 99}}).payload, "null");
  EXPECT_EQ(ok("get_preview_frame")["frame"], 2);
  // A negative number, a fraction, a string and 2^32, which is one more than an unsigned 32-bit
  // frame number can hold.
  for (const json& bad : {json(-1), json(2.5), json("3"), json(4294967296ull)}) {
    const std::string err = fails("seek_preview", {{"frame", bad}});
    EXPECT_EQ(err.rfind("invalid args `frame` for command `seek_preview`: ", 0), 0u) << err;
  }
  EXPECT_EQ(ok("get_preview_frame")["frame"], 2);  // not moved
  EXPECT_EQ(call("seek_preview", {{"frame", 1}}).payload, "null");
  EXPECT_EQ(ok("get_preview_info")["current_frame"], 1);
  EXPECT_EQ(call("unload_preview").payload, "null");
  EXPECT_EQ(fails("get_preview_frame"), "SWF runtime error: No SWF loaded for preview");
}

TEST_F(PreviewCommands, AFailedLoadKeepsTheMovieButNotItsSound) {
  ok("load_preview", {{"path", movie(32, 24, 3)}});
  const fs::path text = home_.root() / "note.swf";
  std::ofstream(text) << "not a movie at all";
  EXPECT_EQ(fails("load_preview", {{"path", text.string()}}), "SWF parse error: Invalid SWF signature");
  // The width is that of the first movie, so the failed load did not replace it.
  EXPECT_EQ(ok("get_preview_frame")["width"], 32);
  EXPECT_EQ(call("get_preview_audio_path").payload, "null");
  const fs::path fifo = home_.root() / "pipe.swf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(fails("load_preview", {{"path", fifo.string()}}),
            "SWF parse error: Failed to read preview file: not a regular file");
  // The movie n.swf really exists, so a path cut at the NUL would load it. The error shows that
  // the whole string was used.
  const std::string cut = movie(32, 24, 3, "n.swf") + std::string("\0.txt", 5);
  EXPECT_EQ(fails("load_preview", {{"path", cut}}).rfind("SWF parse error: Failed to read preview file: No such", 0),
            0u);
}

// While the preview thread is held up (a sound extraction that waits), more
// waiting preview calls than there are command workers: the job list still
// answers.
TEST_F(PreviewCommands, WaitingCallsDoNotHoldTheWorkers) {
  const fs::path bin = home_.root() / "bin";
  const fs::path gate = home_.root() / "gate";
  const fs::path started = home_.root() / "started";
  fs::create_directories(bin);
  // The fake signals its start by creating one file, then loops until the test creates the gate.
  // It exits with 1, a failed extraction.
  std::ofstream(bin / "ffmpeg") << "#!/bin/sh\n: > '" << started.string() << "'\nwhile [ ! -e '" << gate.string()
                                << "' ]; do sleep 0.01; done\nexit 1\n";
  fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
  // The script needs sleep from the system folders.
  env_.set("PATH", bin.string() + ":/usr/bin:/bin");

  PendingAnswer load = start("load_preview", {{"path", movie(32, 24, 3, "sound.swf", 11025)}});
  ASSERT_TRUE(eventually([&] { return fs::exists(started); }));  // the load is under way
  std::vector<PendingAnswer> frames;
  for (std::size_t i = 0; i < kCommandWorkers + 8; ++i) frames.push_back(start("get_preview_frame"));
  EXPECT_EQ(call("get_jobs").payload, "[]");
  EXPECT_EQ(call("get_output_formats").ok, true);
  // Checked after the other commands have answered, which shows that the preview thread was held
  // all the while.
  EXPECT_FALSE(load.answered());
  std::ofstream(gate) << "go";
  // The load succeeds although the extraction failed: a movie without its sound is still usable.
  EXPECT_TRUE(load.wait().ok);
  // These calls were sent when no movie was loaded yet. They succeed because they are served after
  // the load and not refused beforehand.
  for (auto& f : frames) EXPECT_TRUE(f.wait().ok);
  EXPECT_TRUE(eventually([] { return child_processes().empty(); })) << describe_child_processes();
}

}  // namespace
}  // namespace vorlux::test

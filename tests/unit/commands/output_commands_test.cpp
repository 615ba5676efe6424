// The format list, the analysis commands and opening the output folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "command_client.h"
#include "platform/files.h"
#include "support/processes.h"
#include "support/swf_writer.h"

namespace vorlux::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// Checks the format list, the analysis replies and open_output_folder through the command client.
// A movie built in memory is analysed once from disk and once as bytes, and the two replies must
// be the same text. The folder tests put a shell script named xdg-open first on PATH; the script
// writes its arguments to a file, which the test waits for and compares before it waits for the
// child process to be gone. The output folder is set straight in the shared settings, under their
// lock, before the command is called.
class OutputCommands : public CommandTest {};

TEST_F(OutputCommands, FormatListByteForByte) {
  // Compared as text, because parsing would hide the order of the keys. An id is not always its
  // extension: avi and avi_alpha share "avi", and mpeg has "mpg".
  const std::string want =
      R"j([{"ext":"mp4","id":"mp4","name":"MP4 (H.264)"},{"ext":"avi","id":"avi","name":"AVI (Xvid)"},)j"
      R"j({"ext":"avi","id":"avi_alpha","name":"AVI with Alpha (RGBA)"},{"ext":"mov","id":"mov","name":"MOV (ProRes)"},)j"
      R"j({"ext":"flv","id":"flv","name":"FLV"},{"ext":"wmv","id":"wmv","name":"WMV"},)j"
      R"j({"ext":"mkv","id":"mkv","name":"MKV (VP9)"},{"ext":"gif","id":"gif","name":"Animated GIF"},)j"
      R"j({"ext":"png","id":"png_seq","name":"PNG Sequence"},{"ext":"bmp","id":"bmp_seq","name":"BMP Sequence"},)j"
      R"j({"ext":"jpg","id":"jpg_seq","name":"JPG Sequence"},{"ext":"tiff","id":"tiff_seq","name":"TIFF Sequence"},)j"
      R"j({"ext":"mpg","id":"mpeg","name":"MPEG (DVD)"},{"ext":"3gp","id":"3gp","name":"3GP (Mobile)"},)j"
      R"j({"ext":"mp3","id":"mp3","name":"MP3 (Audio)"},{"ext":"wav","id":"wav","name":"WAV (Audio)"}])j";
  EXPECT_EQ(call("get_output_formats").payload, want);
  // Asked twice to show that answering does not alter the list.
  EXPECT_EQ(call("get_output_formats").payload, want);
}

// The frame count of 2 matches the two show_frame calls, and shape 1 is defined before it is
// placed, as the format requires. The rectangle is 2000 twips, or 100 pixels, a side. Zlib packing
// makes the analysis inflate the body first.
ByteVec small_movie() {
  SwfBuilder movie;
  movie.frames(2).set_background(0x336699);
  movie.tag(swf::TagCode::DefineShape, rect_shape_body(1, {0, 2000, 0, 2000}, 0xFF0000));
  movie.tag(swf::TagCode::PlaceObject2, place_object2_body(1, 1)).show_frame().show_frame();
  return movie.build(Packing::Zlib);
}

TEST_F(OutputCommands, AnalysisOfAFileAndOfItsBytesAgree) {
  const ByteVec bytes = small_movie();
  const fs::path file = home_.root() / "m.swf";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the analysis opens it.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  const Answer by_path = call("analyze_swf", {{"path", file.string()}});
  ASSERT_TRUE(by_path.ok) << by_path.payload;
  const Answer by_bytes = call("analyze_swf_bytes", {{"data", bytes}});
  EXPECT_EQ(by_path.payload, by_bytes.payload);
  const json report = by_path.value();
  std::vector<std::string> keys;
  for (const auto& [k, v] : report.items()) keys.push_back(k);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_TRUE(by_path.payload.rfind(R"({"content_type":)", 0) == 0) << by_path.payload;
  EXPECT_EQ(report["stats"]["shape_count"], 1);
}

TEST_F(OutputCommands, AnalysisFailures) {
  const std::string missing = (home_.root() / "none.swf").string();
  EXPECT_EQ(fails("analyze_swf", {{"path", missing}}), "System error: File not found: " + missing);
  // A folder passes the existence check and fails at the read, so it gets the parse error and not
  // "File not found".
  EXPECT_EQ(fails("analyze_swf", {{"path", home_.root().string()}}).rfind("SWF parse error: Failed to read file: ", 0),
            0u);
  // The explicit length keeps the NUL in the string. If the path were cut at the NUL it would name
  // the home folder, which exists, and the error would be the read failure above.
  const std::string with_nul = home_.root().string() + std::string("\0", 1);
  EXPECT_EQ(fails("analyze_swf", {{"path", with_nul}}), "System error: File not found: " + with_nul);
  const fs::path fifo = home_.root() / "pipe.swf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO that has no writer blocks a plain reader, so the file type has to be refused
  // before any read.
  EXPECT_EQ(fails("analyze_swf", {{"path", fifo.string()}}), "SWF parse error: Failed to read file: not a regular file");
  // The signature is valid, but the rest of the header is absent.
  EXPECT_EQ(fails("analyze_swf_bytes", {{"data", {'F', 'W', 'S'}}}).rfind("SWF parse error: ", 0), 0u);
}

// A fake file browser first on PATH records its arguments, one a line after
// their count.
class OpenOutputFolder : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    fs::create_directories(bin_);
    const fs::path script = bin_ / "xdg-open";
    // The record is written under a temporary name and then renamed, so whoever waits for the
    // final name cannot read it half written. The count on the first line shows whether the path
    // arrived as one argument or was split.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" << record_.string() << ".tmp\"\n"
                          << "mv \"" << record_.string() << ".tmp\" \"" << record_.string() << "\"\n";
    // Without the execute bit the script could not be started from PATH.
    fs::permissions(script, fs::perms::owner_all);
  }
  // The system folders stay on PATH because the script itself needs mv.
  void use_fake() { env_.set("PATH", bin_.string() + ":/usr/bin:/bin"); }
  // The lock ends with this function, so it is free again when the command needs the settings.
  void set_output(const fs::path& p) {
    auto settings = state().settings->lock();
    settings->output_dir = p;
  }
  std::string wait_for_record() {
    const auto until = std::chrono::steady_clock::now() + 60s;  // a hang guard
    while (!fs::exists(record_) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    return platform::read_file(record_).value_or("<none>");
  }
  // The script may still be ending when its record appears, so this polls before it checks.
  void expect_no_children() {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!child_processes().empty() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(child_processes().empty()) << describe_child_processes();
  }

  fs::path bin_ = home_.root() / "bin";
  fs::path record_ = home_.root() / "argv.txt";
  ScopedEnv env_;
};

TEST_F(OpenOutputFolder, CreatesTheFolderAndPassesItAsOneArgument) {
  use_fake();
  // The name holds a space, a UTF-8 letter, the byte FF, which is not valid UTF-8, and shell
  // characters. The recorded path must have the same bytes, so it can be neither split, re-encoded
  // nor expanded by a shell. None of the three folder levels exists beforehand.
  const fs::path out = home_.root() / "a b" / "caf\xC3\xA9 \xFF;$(x)" / "out";
  set_output(out);
  EXPECT_EQ(call("open_output_folder").payload, "null");
  EXPECT_TRUE(fs::is_directory(out));
  EXPECT_EQ(wait_for_record(), "1\n" + out.string() + "\n");
  expect_no_children();
}

TEST_F(OpenOutputFolder, ARelativeFolderIsMadeAbsolute) {
  use_fake();
  const fs::path cwd = fs::current_path();
  fs::current_path(home_.root());
  set_output("rel/out");
  EXPECT_EQ(call("open_output_folder").payload, "null");
  // The working folder belongs to the whole process, so it is put back for the tests that follow.
  fs::current_path(cwd);
  EXPECT_EQ(wait_for_record(), "1\n" + (home_.root() / "rel/out").string() + "\n");
  expect_no_children();
}

TEST_F(OpenOutputFolder, AFileInTheWayStartsNothing) {
  use_fake();
  const fs::path out = home_.root() / "taken";
  std::ofstream(out) << "file";
  // Two ways to fail: first a file stands where a parent folder is needed, then the file is the
  // output folder itself.
  set_output(out / "sub");
  EXPECT_EQ(fails("open_output_folder").rfind("IO error: ", 0), 0u);
  set_output(out);
  EXPECT_EQ(fails("open_output_folder").rfind("IO error: ", 0), 0u);
  // Gives a script that was started by mistake time to leave its record; checking at once could
  // miss it.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(fs::exists(record_));
  EXPECT_TRUE(child_processes().empty());
}

TEST_F(OpenOutputFolder, NoFileBrowserOnThePath) {
  // PATH names one folder that this test does not create, so the lookup of the file browser must
  // fail.
  env_.set("PATH", (home_.root() / "empty").string());
  set_output(home_.root() / "out");
  EXPECT_EQ(fails("open_output_folder"), "System error: Failed to open folder: No such file or directory");
  // The output folder is created before the launch is tried, so it remains after the failure.
  EXPECT_TRUE(fs::is_directory(home_.root() / "out"));
}

}  // namespace
}  // namespace vorlux::test

/*
 * Runs export_audio_only on small built movies and checks the output file, the reported steps, the
 * final state and what is left on disk. The fixture owns the flags and the output folder, and its
 * progress callback records each report before calling an optional hook, through which a test can
 * cancel at a chosen step. Some tests use the default settings, others replace FFmpeg with a shell
 * script whose calls are counted. An export extracts a WAV first and then either copies it or
 * encodes it to MP3.
 */
#include "engine/pipeline/audio_only.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "core/log.h"
#include "engine/audio/audio.h"
#include "support/sound_swf.h"
#include "support/sound_test.h"

namespace vorlux::pipeline {
namespace {

using test::ByteVec;
using test::Packing;
using Calls = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// A movie with two-channel PCM sound for the runs that need a track to extract; the packing lets a
// test choose another compression of the same content.
ByteVec tone_movie(Packing packing = Packing::Zlib) {
  return test::pcm_stream_movie(test::StreamFormat{test::kSoundPcmLittle, 2, true, true},
                                test::tone_samples(11025, 22050, 2), 5, packing);
}

// Reads in binary mode so that sound data compares byte for byte. A file that cannot be opened
// reads as an empty string, so equality alone does not prove that a file exists.
std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fake FFmpeg that extracts a 1000-byte "WAV" and runs `mp3_body` for an
// MP3 encode.
constexpr const char* kFakeExtract =
    "for last; do :; done\n"
    "case \"$*\" in *pcm_s16le*) head -c 1000 /dev/zero > \"$last\"; exit 0;; esac\n";

// Joins the temporary folder and fake FFmpeg helpers of SoundTest with a separate output folder,
// so that files left beside the output can be told from the test's own scripts and logs.
class AudioOnlyRun : public test::SoundTest {
 protected:
  Result<std::filesystem::path> run(const ByteVec& movie, const std::filesystem::path& output, bool mp3,
                                    const AppSettings& settings) {
    return export_audio_only(flags_, movie, output, out_dir_, mp3, settings,
                             [this](std::uint32_t d, std::uint32_t t) {
                               // Recorded before the hook runs, so the hook sees 1 at the first
                               // report.
                               calls_.emplace_back(d, t);
                               if (on_progress_) on_progress_(calls_.size());
                             });
  }
  // Files of the output folder other than `keep`.
  std::vector<std::string> stray_files(const std::string& keep = "") const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(out_dir_)) {
      if (e.path().filename() != keep) names.push_back(e.path().filename().string());
    }
    return names;
  }

  void SetUp() override { std::filesystem::create_directory(out_dir_); }

  ControlFlags flags_;
  Calls calls_;
  std::function<void(std::size_t)> on_progress_;
  // Built from the base class's dir_, which is constructed earlier; the folder itself is not
  // created until SetUp.
  std::filesystem::path out_dir_ = dir_ / "out";
};

TEST_F(AudioOnlyRun, WavOutputIsTheExtractedSound) {
  const auto movie = tone_movie();
  const auto output = out_dir_ / "movie.wav";
  // The export has to replace an existing file, which the byte comparison below would reveal if it
  // did not.
  std::ofstream(output) << "an older output";
  log::LogCapture cap;
  auto r = run(movie, output, false, AppSettings::make_default());
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(*r, output);
  EXPECT_TRUE(cap.contains("INFO vorlux_lib::engine::pipeline] [Audio Pipeline] Audio-only export -> " +
                           output.string()));
  // Step 1 of 2 is reported before and after the extraction, and step 2 once the output is
  // written.
  EXPECT_EQ(calls_, (Calls{{1, 2}, {1, 2}, {2, 2}}));
  EXPECT_EQ(flags_.progress->load(), 100u);
  EXPECT_EQ(flags_.state(), RunState::Done);

  // A direct extraction of the same movie serves as the reference, so equal bytes show that the
  // export adds nothing of its own to the WAV.
  const auto reference = dir_ / "reference.wav";
  ASSERT_TRUE(audio::extract_audio(movie, reference, AppSettings::make_default()).ok());
  EXPECT_EQ(read_all(output), read_all(reference));
  auto probed = test::probe_audio(output);
  ASSERT_TRUE(probed);
  EXPECT_EQ(probed->codec, "pcm_s16le");
  EXPECT_EQ(probed->channels, 2u);
  EXPECT_TRUE(stray_files("movie.wav").empty());
  EXPECT_TRUE(temp_entries().empty());
}

TEST_F(AudioOnlyRun, Mp3Output) {
  const auto output = out_dir_ / "movie.mp3";
  auto r = run(tone_movie(Packing::Lzma), output, true, AppSettings::make_default());
  ASSERT_TRUE(r.ok()) << r.error().display();
  auto probed = test::probe_audio(output);
  ASSERT_TRUE(probed);
  EXPECT_EQ(probed->codec, "mp3");
  EXPECT_EQ(flags_.state(), RunState::Done);
  EXPECT_TRUE(stray_files("movie.mp3").empty());
}

TEST_F(AudioOnlyRun, MovieWithoutSound) {
  test::SwfBuilder movie;
  movie.show_frame();
  auto r = run(movie.build(), out_dir_ / "x.wav", false, AppSettings::make_default());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(),
            "Audio error: No audio track found or extraction failed: No audio data found in SWF");
  // The second report follows a successful extraction, so a failed one leaves a single entry.
  EXPECT_EQ(calls_, (Calls{{1, 2}}));
  EXPECT_TRUE(stray_files().empty());
}

TEST_F(AudioOnlyRun, FailedExtractionLeavesNoTemporaryWav) {
  // FFmpeg leaves a partial WAV and fails; the fallback cannot read MP3.
  const auto settings = fake_ffmpeg_settings("for last; do :; done; head -c 10 /dev/zero > \"$last\"; exit 1");
  test::SwfBuilder movie;
  movie.tag(swf::TagCode::SoundStreamHead2,
            test::stream_head_body(test::StreamFormat{test::kSoundMp3, 2, true, false}, 0));
  movie.tag(swf::TagCode::SoundStreamBlock, ByteVec{0, 0, 0, 0, 1, 2, 3, 4});
  auto r = run(movie.build(), out_dir_ / "x.mp3", true, settings);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "No audio track found or extraction failed: No audio data found in SWF");
  // One call means that the fallback works without FFmpeg and that the MP3 encode is never
  // started.
  EXPECT_EQ(fake_calls().size(), 1u);
  EXPECT_TRUE(stray_files().empty());
  EXPECT_TRUE(temp_entries().empty());
}

// Cancels from inside the first and then the second progress report. The flag is polled after each
// of these reports, so the first round ends with no FFmpeg call and the second with one, the
// extraction.
TEST_F(AudioOnlyRun, CancelBeforeOrAfterExtraction) {
  for (std::size_t cancel_at : {1u, 2u}) {
    SCOPED_TRACE(cancel_at);
    // The cancel flag of the previous round is still set, so each round needs new cells, and an
    // emptied call log for the count to start at zero.
    flags_ = ControlFlags{};
    calls_.clear();
    std::filesystem::remove(dir_ / "calls.log");
    on_progress_ = [&](std::size_t n) {
      if (n == cancel_at) flags_.cancel->store(true);
    };
    auto r = run(tone_movie(), out_dir_ / "x.mp3", true, fake_ffmpeg_settings(kFakeExtract));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "Job error: Cancelled by user");
    EXPECT_EQ(flags_.state(), RunState::Cancelled);
    EXPECT_EQ(calls_.size(), cancel_at);
    EXPECT_EQ(fake_calls().size(), cancel_at - 1);  // extraction only after the first poll
    EXPECT_TRUE(stray_files().empty());
  }
}

// The extraction branch of the script exits early, so the "encoding" marker appears only once the
// MP3 encode runs. The encoder then waits for "go", for 500 rounds of 10 ms at most, so that a
// broken test cannot hang.
TEST_F(AudioOnlyRun, CancelDuringMp3EncodingDoesNotStopIt) {
  const auto started = dir_ / "encoding", go = dir_ / "go";
  const auto settings = fake_ffmpeg_settings(std::string(kFakeExtract) + "touch '" + started.string() + "'\n" +
                                             "i=0; while [ ! -e '" + go.string() +
                                             "' ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i+1)); done\n" +
                                             "echo mp3 > \"$last\"");
  std::thread canceller([&] {
    for (int i = 0; i < 500 && !std::filesystem::exists(started); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Set before "go" is created, so the encoder is still waiting when the cancel arrives.
    flags_.cancel->store(true);
    std::ofstream(go) << "";
  });
  auto r = run(tone_movie(), out_dir_ / "x.mp3", true, settings);
  // Joined before the first ASSERT, because a failed one returns from the test and destroying a
  // joinable thread ends the program.
  canceller.join();
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(flags_.state(), RunState::Done);
  EXPECT_EQ(read_all(out_dir_ / "x.mp3"), "mp3\n");
  EXPECT_TRUE(stray_files("x.mp3").empty());
}

TEST_F(AudioOnlyRun, Mp3OrCopyFailureDeletesTheWav) {
  auto r = run(tone_movie(), out_dir_ / "x.mp3", true,
               fake_ffmpeg_settings(std::string(kFakeExtract) + "echo 'lame missing' >&2; exit 1"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "Audio error: ffmpeg MP3 encode failed: lame missing");
  // Progress stays at the value reached before the encode and does not jump to 100 on failure.
  EXPECT_EQ(flags_.progress->load(), 60u);
  EXPECT_TRUE(stray_files().empty());

  // A directory in the output's place makes the copy fail after a successful extraction. It stays
  // there afterwards, so the check for stray files leaves it out.
  std::filesystem::create_directory(out_dir_ / "taken.wav");
  r = run(tone_movie(), out_dir_ / "taken.wav", false, fake_ffmpeg_settings(kFakeExtract));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), ErrorKind::Audio);
  EXPECT_EQ(r.error().text().rfind("Failed to copy WAV: ", 0), 0u) << r.error().text();
  EXPECT_TRUE(stray_files("taken.wav").empty());
}

}  // namespace
}  // namespace vorlux::pipeline

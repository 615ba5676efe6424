/*
 * Checks how a movie's sound becomes a WAV file and how a WAV becomes an MP3.
 * extract_audio_ffmpeg() hands FFmpeg a temporary uncompressed copy of the movie; extract_audio()
 * calls on it first and turns to a built-in decoder when it fails, unless the failure was in
 * writing the output. Some tests run the real FFmpeg, others a shell script in its place that
 * records its arguments and acts out one outcome. Many also check that the temporary folder is
 * empty afterwards.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "support/sound_test.h"
#include "core/log.h"
#include "engine/audio/audio.h"
#include "support/run_tool.h"
#include "support/sound_swf.h"

namespace vorlux::audio {
namespace {

using test::ByteVec;
using test::Packing;

constexpr std::uint32_t kRate = 22050;

ByteVec tone_movie(Packing packing, bool stereo = false) {
  const std::uint16_t channels = stereo ? 2 : 1;
  return test::pcm_stream_movie(test::StreamFormat{test::kSoundPcmLittle, 2, true, stereo},
                                test::tone_samples(kRate / 2, kRate, channels), 5, packing);
}

// A missing file counts as 0 bytes instead of throwing, so a size check simply fails when nothing
// was written.
std::uintmax_t size_of(const std::filesystem::path& p) {
  std::error_code ec;
  auto n = std::filesystem::file_size(p, ec);
  return ec ? 0 : n;
}

// Adds nothing of its own: dir_, tmp_, env_, temp_entries(), fake_calls() and
// fake_ffmpeg_settings() are inherited from SoundTest.
class FfmpegAudio : public test::SoundTest {};

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(FfmpegAudio, ExtractsEveryPackingThroughFfmpegAlike) {
  // FFmpeg misreads zlib-packed movies and cannot read LZMA-packed ones; the
  // copy it gets is uncompressed, so all three give the same sound.
  std::string plain;
  // The uncompressed movie must come first, because its WAV is the reference for the other two.
  for (auto packing : {Packing::None, Packing::Zlib, Packing::Lzma}) {
    SCOPED_TRACE(static_cast<int>(packing));
    const auto wav = dir_ / "sound.wav";
    log::LogCapture cap;
    auto st = extract_audio_ffmpeg(tone_movie(packing, true), wav, AppSettings::make_default());
    ASSERT_TRUE(st.ok()) << st.error().display();
    EXPECT_TRUE(cap.contains("INFO vorlux_lib::engine::audio] [Audio] Extracted via ffmpeg -> " + wav.string() +
                             " (" + std::to_string(size_of(wav)) + " bytes)"));
    auto probed = test::probe_audio(wav);
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->codec, "pcm_s16le");
    EXPECT_EQ(probed->sample_rate, 48000u);
    EXPECT_EQ(probed->channels, 2u);
    // Half a second of 16-bit stereo at 48000 Hz is 0.5 * 48000 * 4 = 96000 bytes, so the bound
    // leaves half of that as slack.
    EXPECT_GT(size_of(wav), 48000u);  // about half a second of sound
    if (packing == Packing::None) {
      plain = read_all(wav);
    } else {
      // Compared inside EXPECT_TRUE so that a mismatch does not print two whole binary files.
      EXPECT_TRUE(read_all(wav) == plain);
    }
    EXPECT_TRUE(temp_entries().empty());
    // Without this the next round could pass on the file left by this one.
    std::filesystem::remove(wav);
  }
}

// In the script, $3 is the movie path because the arguments start with -y -i. The empty for loop
// leaves the last argument, the output path, in $last.
TEST_F(FfmpegAudio, PackedMovieReachesFfmpegAsAPrivateUncompressedCopy) {
  for (auto packing : {Packing::Zlib, Packing::Lzma}) {
    SCOPED_TRACE(static_cast<int>(packing));
    // Starts the record of calls afresh, so the single call expected below belongs to this packing
    // alone.
    std::filesystem::remove(dir_ / "calls.log");
    // The fake notes the copy's signature, mode and name, then writes a WAV
    // header of 44 bytes.
    const auto settings = fake_ffmpeg_settings(
        "head -c 3 \"$3\" > '" + (dir_ / "sig").string() + "'\n" +
        "stat -c %a \"$3\" > '" + (dir_ / "mode").string() + "'\n" +
        "basename \"$3\" > '" + (dir_ / "name").string() + "'\n" +
        "for last; do :; done; head -c 44 /dev/zero > \"$last\"");
    auto st = extract_audio_ffmpeg(tone_movie(packing), dir_ / "a.wav", settings);
    ASSERT_TRUE(st.ok()) << st.error().display();
    auto read = [&](const char* n) {
      std::ifstream in(dir_ / n);
      std::string s;
      std::getline(in, s);
      return s;
    };
    EXPECT_EQ(read("sig"), "FWS");
    // Only the owner may read or write the copy while it lies in the shared temporary folder.
    EXPECT_EQ(read("mode"), "600");
    EXPECT_EQ(read("name").rfind("vorlux_audio_", 0), 0u);
    // The 36 extra characters are the length of a UUID in text form, set between the prefix and
    // the extension.
    EXPECT_EQ(read("name").size(), std::string("vorlux_audio_.swf").size() + 36);
    ASSERT_EQ(fake_calls().size(), 1u);
    EXPECT_EQ(fake_calls()[0], "-y -i " + (tmp_ / read("name")).string() +
                                   " -vn -acodec pcm_s16le -ar 48000 -ac 2 -loglevel warning " +
                                   (dir_ / "a.wav").string());
    EXPECT_TRUE(temp_entries().empty());
  }
}

TEST_F(FfmpegAudio, FfmpegFailuresLeaveNoCopy) {
  // An exit status of 0 is not enough: the output must also be a regular file of at least 44
  // bytes, the size of a plain WAV header. 43 bytes are refused here and 44 are accepted after the
  // loop. For a non-zero exit the message carries FFmpeg's error output with the blanks and line
  // breaks around it trimmed.
  const struct {
    const char* name;
    const char* body;
    const char* error;
  } cases[] = {
      {"non-zero exit", "printf '  boom \\n\\n' >&2; exit 3", "ffmpeg audio extraction failed: boom"},
      {"43 bytes", "for last; do :; done; head -c 43 /dev/zero > \"$last\"", "ffmpeg produced empty audio output"},
      {"no output", "exit 0", "ffmpeg produced empty audio output"},
      {"a folder as output", "for last; do :; done; mkdir \"$last\"", "ffmpeg produced empty audio output"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto wav = dir_ / "out.wav";
    auto st = extract_audio_ffmpeg(tone_movie(Packing::Zlib), wav, fake_ffmpeg_settings(c.body));
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().kind(), ErrorKind::Audio);
    // text() is the bare message; display() would put "Audio error: " before it.
    EXPECT_EQ(st.error().text(), c.error);
    EXPECT_TRUE(temp_entries().empty());
    // The next case must start without an output, or "no output" would find the file of the case
    // before it.
    std::filesystem::remove_all(wav);
  }
  auto st = extract_audio_ffmpeg(tone_movie(Packing::None), dir_ / "ok.wav",
                                 fake_ffmpeg_settings("for last; do :; done; head -c 44 /dev/zero > \"$last\""));
  EXPECT_TRUE(st.ok());
}

// What FFmpeg wrote is judged by its diagnostics and the WAV's own header,
// not by its exit status alone: a WAV the disk cut short is a write failure
// (Io), and the stream reader is not tried on that disk.
TEST_F(FfmpegAudio, AWavCutShortIsAWriteFailureWhateverTheExit) {
  // A RIFF header that declares `data` bytes of data, then `have` bytes.
  const auto wav_body = [](int data, int have, const std::string& after) {
    // The inner printf turns each size byte into an octal escape and the outer one writes that as
    // a raw byte, lowest first. For 100000 the bytes are 160, 134, 1 and 0, since 1 * 65536 + 134
    // * 256 + 160 = 100000. The top byte is fixed at 0, so data must stay below 16777216.
    return "for last; do :; done\nprintf 'RIFF\\377\\377\\377\\377WAVEfmt \\020\\0\\0\\0\\1\\0\\2\\0"
           "\\200\\273\\0\\0\\0\\356\\2\\0\\4\\0\\020\\0data' > \"$last\"\n"
           "printf \"$(printf '\\\\%03o\\\\%03o\\\\%03o\\\\%03o' " +
           std::to_string(data & 0xFF) + " " + std::to_string(data >> 8 & 0xFF) + " " +
           std::to_string(data >> 16 & 0xFF) + " 0)\" >> \"$last\"\nhead -c " + std::to_string(have) +
           " /dev/zero >> \"$last\"\n" + after;
  };
  const auto wav = dir_ / "out.wav";
  // Two cases name the disk error in FFmpeg's output, once with exit 0 and once with exit 1, and
  // both must give that reason. The third says nothing, so the sizes must tell: 44 + 1000 = 1044
  // bytes are there and 44 + 100000 = 100044 were declared. The last has all its bytes, and its
  // unrelated warning must not count as a failure.
  const struct {
    const char* name;
    std::string body;
    std::string error;  // empty: extracted
  } cases[] = {
      {"trailer not written, exit 0",
       wav_body(100000, 1000, "echo \"Error writing trailer of $last: No space left on device\" >&2; exit 0"),
       "IO error: No space left on device (" + dir_.path().string() + ")"},
      {"packet not written, exit 1",
       wav_body(100000, 1000, "echo 'av_interleaved_write_frame(): Disk quota exceeded' >&2; exit 1"),
       "IO error: Disk quota exceeded (" + dir_.path().string() + ")"},
      {"cut without a word", wav_body(100000, 1000, "exit 0"),
       "IO error: The sound file " + wav.string() + " is incomplete: 1044 of 100044 bytes on disk"},
      {"whole, with warnings",
       wav_body(1000, 1000, "echo 'Guessed Channel Layout for Input Stream #0.0 : mono' >&2; exit 0"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log::LogCapture cap;
    // Goes through extract_audio() because that is where the fallback would start; its log line is
    // how the check below would notice it.
    auto st = extract_audio(tone_movie(Packing::None), wav, fake_ffmpeg_settings(c.body));
    if (c.error.empty()) {
      EXPECT_TRUE(st.ok()) << st.error().display();
    } else {
      ASSERT_FALSE(st.ok());
      EXPECT_EQ(st.error().display(), c.error);
      EXPECT_TRUE(sound_write_failed(st.error()));
      EXPECT_FALSE(cap.contains("trying native decoder"));
    }
    EXPECT_TRUE(temp_entries().empty());
    std::filesystem::remove(wav);
  }
}

TEST_F(FfmpegAudio, FfmpegThatCannotStart) {
  const auto not_executable = dir_ / "ffmpeg-file";
  // A file made this way has no execute permission, so starting it fails with error 13 before any
  // program runs.
  std::ofstream(not_executable) << "not a program";
  AppSettings settings = AppSettings::make_default();
  settings.ffmpeg_path = not_executable;
  auto st = extract_audio_ffmpeg(tone_movie(Packing::None), dir_ / "a.wav", settings);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "Failed to run ffmpeg: Permission denied (os error 13)");
  EXPECT_TRUE(temp_entries().empty());
}

TEST_F(FfmpegAudio, CopyThatCannotBeWritten) {
  // Even a movie that is already uncompressed is copied first, so a temporary folder that does not
  // exist stops the extraction before FFmpeg is started.
  env_.set("TMPDIR", (dir_ / "no-such-folder").string());
  auto st = extract_audio_ffmpeg(tone_movie(Packing::None), dir_ / "a.wav", AppSettings::make_default());
  ASSERT_FALSE(st.ok());
  // Only the start of the message is fixed; the cause that follows is left open.
  EXPECT_EQ(st.error().text().rfind("Failed to write temp SWF: ", 0), 0u) << st.error().text();
}

TEST_F(FfmpegAudio, MovieWithoutSoundNeverStartsFfmpeg) {
  // The script would succeed and record its call, so an empty record at the end proves that
  // neither extraction started it.
  const auto settings = fake_ffmpeg_settings("exit 0");
  test::SwfBuilder movie;
  movie.show_frame();
  auto st = extract_audio_ffmpeg(movie.build(), dir_ / "a.wav", settings);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "No audio stream in SWF");

  log::LogCapture cap;
  // The fallback finds no sound either, and its own message is the one returned. The first error
  // survives only in the log line.
  st = extract_audio(movie.build(), dir_ / "a.wav", settings);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().display(), "Audio error: No audio data found in SWF");
  EXPECT_TRUE(cap.contains(
      "INFO vorlux_lib::engine::audio] [Audio] ffmpeg extraction failed (Audio error: No audio stream in SWF), "
      "trying native decoder"));
  EXPECT_TRUE(fake_calls().empty());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "a.wav"));
}

TEST_F(FfmpegAudio, UsersFfmpegPathAppliesAndFallbackDecodesPcm) {
  // Only the user's configured FFmpeg is tried (it fails here); the fallback
  // then writes the movie's own samples.
  const auto settings = fake_ffmpeg_settings("echo 'cannot read' >&2; exit 1");
  const auto samples = test::tone_samples(kRate / 2, kRate, 1);
  // Packed with LZMA, so the fallback has to unpack the movie itself before it can reach the
  // samples.
  const auto movie = test::pcm_stream_movie(test::StreamFormat{test::kSoundPcmLittle, 2, true, false}, samples, 5,
                                            Packing::Lzma);
  const auto wav = dir_ / "a.wav";
  log::LogCapture cap;
  auto st = extract_audio(movie, wav, settings);
  ASSERT_TRUE(st.ok()) << st.error().display();
  EXPECT_EQ(fake_calls().size(), 1u);
  EXPECT_TRUE(cap.contains(
      "[Audio] ffmpeg extraction failed (Audio error: ffmpeg audio extraction failed: cannot read), trying native "
      "decoder"));
  auto probed = test::probe_audio(wav);
  ASSERT_TRUE(probed);
  EXPECT_EQ(probed->codec, "pcm_s16le");
  // The movie's own rate and single channel show who wrote the file: the FFmpeg command asks for
  // 48000 Hz and two channels.
  EXPECT_EQ(probed->sample_rate, kRate);
  EXPECT_EQ(probed->channels, 1u);
  // Two bytes per sample after the header. A wrong size ends the test here, so the loop below
  // cannot read past the end.
  ASSERT_EQ(size_of(wav), kWavHeaderBytes + samples.size() * 2);
  // Each value comes back scaled by 32767/32768 and truncated toward zero.
  std::ifstream in(wav, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(kWavHeaderBytes));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // The two reads happen in the order written, which matters because WAV stores the low byte
    // first.
    const int lo = in.get(), hi = in.get();
    const auto got = static_cast<std::int16_t>(lo | (hi << 8));
    // A sample of 16384 becomes 0.5, then 16383.5, and is stored as 16383; -16384 likewise gives
    // -16383.
    const auto want = static_cast<std::int16_t>(static_cast<float>(samples[i]) / 32768.0f * 32767.0f);
    ASSERT_EQ(got, want) << i;
  }
  EXPECT_TRUE(temp_entries().empty());
}

TEST_F(FfmpegAudio, Mp3StreamComesThroughFfmpegAndNeverAsFallbackNoise) {
  const auto movie_path = dir_ / "mp3.swf";
  // The real FFmpeg makes the movie, choosing the SWF container from the file name, and holds half
  // a second of MP3 sound.
  ASSERT_EQ(test::run_tool({"ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                            "sine=frequency=440:sample_rate=22050", "-t", "0.5", "-c:a", "libmp3lame",
                            movie_path.string()}),
            0);
  std::ifstream in(movie_path, std::ios::binary);
  const ByteVec movie((std::istreambuf_iterator<char>(in)), {});

  const auto wav = dir_ / "a.wav";
  ASSERT_TRUE(extract_audio(movie, wav, AppSettings::make_default()).ok());
  auto probed = test::probe_audio(wav);
  ASSERT_TRUE(probed);
  // The source tone has 22050 Hz, so 48000 shows that the sound passed through FFmpeg.
  EXPECT_EQ(probed->sample_rate, 48000u);
  // Has to go before the failing run, or the check that no WAV is left behind would find this one.
  std::filesystem::remove(wav);

  log::LogCapture cap;
  // With FFmpeg failing, the fallback is reached and must refuse the stream: compressed MP3 bytes
  // written out as samples would be noise. The log names the reason, while the caller gets the
  // general message.
  auto st = extract_audio(movie, wav, fake_ffmpeg_settings("exit 1"));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().display(), "Audio error: No audio data found in SWF");
  EXPECT_TRUE(cap.contains("[Audio] Stream sound is MP3 (format 2), which the fallback decoder cannot decode"));
  EXPECT_FALSE(std::filesystem::exists(wav));
  EXPECT_TRUE(temp_entries().empty());
}

TEST_F(FfmpegAudio, EncodesMp3AndSidecar) {
  const auto wav = dir_ / "in.wav";
  PcmAudio pcm;
  pcm.sample_rate = 44100;
  pcm.channels = 2;
  // Dividing by 32768 brings 16-bit values into the range from -1 up to just below 1, so -32768
  // becomes exactly -1.
  for (const auto s : test::tone_samples(22050, 44100, 2)) pcm.samples.push_back(static_cast<float>(s) / 32768.0f);
  ASSERT_TRUE(write_wav(wav, pcm).ok());

  ASSERT_TRUE(encode_mp3(wav, dir_ / "x.mp3", AppSettings::make_default()).ok());
  auto probed = test::probe_audio(dir_ / "x.mp3");
  ASSERT_TRUE(probed);
  EXPECT_EQ(probed->codec, "mp3");

  // Only the last extension is replaced, so a.b.gif keeps its a.b, and a name without one simply
  // gains .mp3.
  for (const auto& [output, want] : {std::pair<const char*, const char*>{"movie.mp4", "movie.mp3"},
                                     {"clip", "clip.mp3"}, {"a.b.gif", "a.b.mp3"}}) {
    auto r = write_sidecar_mp3(wav, dir_ / output, AppSettings::make_default());
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(*r, dir_ / want);
    EXPECT_GT(size_of(dir_ / want), 0u);
  }
}

TEST_F(FfmpegAudio, Mp3Failures) {
  const auto wav = dir_ / "in.wav";
  // Not a real WAV, which does no harm because none of the scripts below reads its input.
  std::ofstream(wav) << "x";
  // The last two cases differ in whether a file exists: one script writes nothing and the other
  // creates a file of 0 bytes. Both must count as an empty MP3.
  const struct {
    const char* body;
    const char* error;
  } cases[] = {
      {"echo ' no lame ' >&2; exit 1", "ffmpeg MP3 encode failed: no lame"},
      {"exit 0", "ffmpeg produced empty MP3"},
      {"for last; do :; done; : > \"$last\"", "ffmpeg produced empty MP3"},
  };
  for (const auto& c : cases) {
    auto st = encode_mp3(wav, dir_ / "out.mp3", fake_ffmpeg_settings(c.body));
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().display(), std::string("Audio error: ") + c.error);
    std::filesystem::remove(dir_ / "out.mp3");
  }
  // The loop passed the same paths each time, so the first recorded call is enough to check the
  // whole command line.
  const std::string args = fake_calls().at(0);
  EXPECT_EQ(args, "-y -i " + wav.string() + " -vn -codec:a libmp3lame -b:a 192k -loglevel warning " +
                      (dir_ / "out.mp3").string());

  AppSettings settings = AppSettings::make_default();
  settings.ffmpeg_path = wav;  // a file that is no program
  auto st = encode_mp3(wav, dir_ / "out.mp3", settings);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "Failed to run ffmpeg for MP3: Permission denied (os error 13)");
  // The sidecar function returns the encoder's error unchanged, so both calls give the same text.
  auto side = write_sidecar_mp3(wav, dir_ / "m.mp4", settings);
  ASSERT_FALSE(side.ok());
  EXPECT_EQ(side.error().text(), "Failed to run ffmpeg for MP3: Permission denied (os error 13)");
}

}  // namespace
}  // namespace vorlux::audio

/*
 * Builds small SWF movies in memory and checks what the audio fallback makes of them. Test cases
 * add tags to a SwfBuilder, build() packs them into bytes, and decode_swf_audio either returns
 * interleaved float samples with a rate and channel count or fails with an Audio error.
 * swf_has_audio gets movies built the same way but answers just yes or no. The WAV tests skip SWF
 * and hand a PcmAudio straight to write_wav, comparing the file byte for byte or the error text
 * word for word. Order matters in the movies: a stream block is read by the head that precedes it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "core/log.h"
#include "engine/audio/audio.h"
#include "support/sound_swf.h"
#include "support/swf_writer.h"
#include "support/temp_dir.h"

namespace vorlux::audio {
namespace {

using swf::TagCode;
using test::ByteVec;
using test::Packing;
using test::StreamFormat;
using test::SwfBuilder;

// Rate codes as a stream head stores them. The cases below expect code 0 to come out as 5512 Hz, 1
// as 11025, 2 as 22050 and 3 as 44100.
constexpr std::uint8_t kRate22k = 2;
constexpr std::uint8_t kRate44k = 3;

// Gives 16-bit samples; the 8-bit case has to build its StreamFormat by hand. Passing another
// compression yields an MP3 or ADPCM head that is otherwise the same.
StreamFormat pcm(std::uint8_t rate, bool stereo, std::uint8_t compression = test::kSoundPcmLittle) {
  return StreamFormat{compression, rate, true, stereo};
}

ByteVec head(const StreamFormat& f) { return test::stream_head_body(f, 0); }

// Dividing by 32768, a power of two, is exact in float, so the expected vectors can be compared
// with ==. It maps -32768 to -1.0 and 32767 to just under 1.0.
std::vector<float> as_floats(std::initializer_list<std::int16_t> v) {
  std::vector<float> out;
  for (auto s : v) out.push_back(static_cast<float>(s) / 32768.0f);
  return out;
}

TEST(DecodeSwfAudio, StreamBlocksByTheirHeads) {
  struct Case {
    const char* name;
    std::function<void(SwfBuilder&)> tags;
    std::vector<float> samples;
    std::uint32_t rate;
    std::uint16_t channels;
  };
  const Case cases[] = {
      {"mono, 5-byte block gives 2 samples",
       [](SwfBuilder& m) {
         m.tag(TagCode::SoundStreamHead, head(pcm(kRate22k, false)));
         // Bytes 01 00 give 1 and ff 7f give 32767; the fifth byte is half a sample and is
         // dropped.
         m.tag(TagCode::SoundStreamBlock, ByteVec{0x01, 0x00, 0xff, 0x7f, 0x55});
       },
       as_floats({1, 32767}), 22050, 1},
      {"block before the head is ignored",
       [](SwfBuilder& m) {
         // No head has set a format yet, so these two bytes must not turn up as a sample of 16.
         m.tag(TagCode::SoundStreamBlock, ByteVec{0x10, 0x00});
         m.tag(TagCode::SoundStreamHead2, head(pcm(kRate44k, false)));
         m.tag(TagCode::SoundStreamBlock, ByteVec{0x00, 0x80});
       },
       as_floats({-32768}), 44100, 1},
      {"two heads: each splits its own blocks, the last labels the sound",
       [](SwfBuilder& m) {
         m.tag(TagCode::SoundStreamHead2, head(pcm(kRate22k, false)));
         // A mono frame is 2 bytes, so 5 bytes give 1 and 2 and the trailing 03 is dropped instead
         // of being joined to the next block.
         m.tag(TagCode::SoundStreamBlock, ByteVec{0x01, 0x00, 0x02, 0x00, 0x03});
         m.tag(TagCode::SoundStreamHead2, head(pcm(kRate44k, true)));
         // A stereo frame is 4 bytes: 4 and 5 form one pair, while the lone 6 has no right channel
         // and is dropped.
         m.tag(TagCode::SoundStreamBlock, ByteVec{0x04, 0x00, 0x05, 0x00, 0x06, 0x00});
       },
       as_floats({1, 2, 4, 5}), 44100, 2},
      {"native-endian PCM is read little-endian",
       [](SwfBuilder& m) {
         m.tag(TagCode::SoundStreamHead, head(pcm(0, false, test::kSoundPcmNative)));
         m.tag(TagCode::SoundStreamBlock, ByteVec{0x34, 0x12});
       },
       as_floats({0x1234}), 5512, 1},
      {"8-bit PCM is unsigned around 128",
       [](SwfBuilder& m) {
         m.tag(TagCode::SoundStreamHead, head(StreamFormat{test::kSoundPcmLittle, 1, false, false}));
         // Each byte b becomes (b - 128) / 128: 0x80 gives 0, 0xc0 (192) gives 0.5 and 0x00 gives
         // -1.
         m.tag(TagCode::SoundStreamBlock, ByteVec{0x80, 0xc0, 0x00});
       },
       {0.0f, 0.5f, -1.0f}, 11025, 1},
      {"PCM before an MP3 head keeps its own label and samples",
       [](SwfBuilder& m) {
         m.tag(TagCode::SoundStreamHead2, head(pcm(kRate22k, true)));
         m.tag(TagCode::SoundStreamBlock, ByteVec{0x07, 0x00, 0x08, 0x00});
         // A head whose format cannot be decoded must not relabel the PCM already collected, so
         // the result stays 22050 Hz stereo and not 44100 Hz mono.
         m.tag(TagCode::SoundStreamHead2, head(pcm(kRate44k, false, test::kSoundMp3)));
         m.tag(TagCode::SoundStreamBlock, ByteVec{0, 0, 0, 0, 0xff, 0xfb, 0x90, 0x44});
       },
       as_floats({7, 8}), 22050, 2},
      {"sound inside a sprite is not read",
       [](SwfBuilder& m) {
         m.tag(TagCode::SoundStreamHead2, head(pcm(kRate22k, false)));
         // If nested tags were read, the result would be 9, 10. The head before the sprite still
         // applies to the block after it.
         ByteVec inner = test::tag_bytes(TagCode::SoundStreamBlock, ByteVec{0x09, 0x00});
         m.tag(TagCode::DefineSprite, test::define_sprite_body(5, 1, inner));
         m.tag(TagCode::SoundStreamBlock, ByteVec{0x0a, 0x00});
       },
       as_floats({10}), 22050, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SwfBuilder movie;
    c.tags(movie);
    // Packing changes the container and not the tags, so the three builds must decode alike.
    for (auto packing : {Packing::None, Packing::Zlib, Packing::Lzma}) {
      auto r = decode_swf_audio(movie.build(packing));
      ASSERT_TRUE(r.ok()) << r.error().display();
      EXPECT_EQ(r->samples, c.samples);
      EXPECT_EQ(r->sample_rate, c.rate);
      EXPECT_EQ(r->channels, c.channels);
      // Holds for the 8-bit case too: the field describes the 16-bit output, not the source.
      EXPECT_EQ(r->bits_per_sample, 16);
    }
  }
}

TEST(DecodeSwfAudio, NothingDecodableIsAnErrorNeverNoise) {
  struct Case {
    const char* name;
    std::function<void(SwfBuilder&)> tags;
    const char* warning;  // a line the case must log, or nullptr
  };
  const Case cases[] = {
      {"no sound tags", [](SwfBuilder& m) { m.show_frame(); }, nullptr},
      {"only a 1-byte block",
       [](SwfBuilder& m) {
         m.tag(TagCode::SoundStreamHead, head(pcm(kRate22k, false)));
         // One byte is less than a 16-bit sample, so the block yields nothing, and no warning is
         // expected for it.
         m.tag(TagCode::SoundStreamBlock, ByteVec{0x01});
       },
       nullptr},
      {"blocks without a head", [](SwfBuilder& m) { m.tag(TagCode::SoundStreamBlock, ByteVec{1, 2, 3, 4}); },
       nullptr},
      {"only an event sound",
       [](SwfBuilder& m) {
         test::SwfWriter s;
         // An event sound with four bytes of sample data. It still counts as nothing decodable,
         // because samples are taken from stream blocks.
         s.u16(1).u8(0x3e).u32(2).bytes({1, 0, 2, 0});
         m.tag(TagCode::DefineSound, s);
       },
       nullptr},
      {"MP3 stream",
       [](SwfBuilder& m) {
         m.tag(TagCode::SoundStreamHead2, head(pcm(kRate22k, false, test::kSoundMp3)));
         m.tag(TagCode::SoundStreamBlock, ByteVec{0x40, 0x02, 0, 0, 0xff, 0xfb, 0x90, 0x44, 0, 0, 0, 0});
       },
       "WARN vorlux_lib::engine::audio] [Audio] Stream sound is MP3 (format 2), which the fallback decoder cannot "
       "decode; its blocks are skipped\n"},
      {"ADPCM stream",
       [](SwfBuilder& m) {
         m.tag(TagCode::SoundStreamHead2, head(pcm(kRate22k, false, test::kSoundAdpcm)));
         m.tag(TagCode::SoundStreamBlock, ByteVec{0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc});
       },
       "WARN vorlux_lib::engine::audio] [Audio] Stream sound is ADPCM (format 1), which the fallback decoder "
       "cannot decode; its blocks are skipped\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SwfBuilder movie;
    c.tags(movie);
    // Capturing starts after the movie's tags are made, so the lines compared below come from
    // building and decoding it.
    log::LogCapture cap;
    auto r = decode_swf_audio(movie.build());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "Audio error: No audio data found in SWF");
    if (c.warning != nullptr) {
      // Comparing the whole list also catches a second or repeated warning, which a search for the
      // text would miss.
      EXPECT_EQ(cap.lines(), std::vector<std::string>{c.warning});
    } else {
      EXPECT_TRUE(cap.lines().empty());
    }
  }
}

TEST(DecodeSwfAudio, UnreadableMovies) {
  ByteVec bad = SwfBuilder().build();
  // The first byte belongs to the file signature, so the movie is refused before any tag is looked
  // at.
  bad[0] = 'X';
  auto r = decode_swf_audio(bad);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "Audio error: Failed to decompress SWF: Invalid data: Invalid SWF");

  SwfBuilder cut;
  // A sprite body starts with a 2-byte id and a 2-byte frame count, so one byte cannot be parsed.
  cut.tag(TagCode::DefineSprite, ByteVec{1});
  r = decode_swf_audio(cut.build());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), ErrorKind::Audio);
  // rfind with position 0 is a prefix test; the parser's own detail after the tag name is left
  // open.
  EXPECT_EQ(r.error().text().rfind("Failed to parse SWF for audio: Error parsing SWF tag DefineSprite", 0), 0u)
      << r.error().text();
}

TEST(SwfHasAudio, TopLevelSoundTagsOnly) {
  test::SwfWriter define_sound;
  define_sound.u16(1).u8(0x3e).u32(1).bytes({0, 0});
  const struct {
    const char* name;
    std::function<void(SwfBuilder&)> tags;
    bool want;
  } cases[] = {
      {"DefineSound", [&](SwfBuilder& m) { m.tag(TagCode::DefineSound, define_sound); }, true},
      {"SoundStreamHead", [](SwfBuilder& m) { m.tag(TagCode::SoundStreamHead, head(pcm(1, false))); }, true},
      {"SoundStreamHead2", [](SwfBuilder& m) { m.tag(TagCode::SoundStreamHead2, head(pcm(1, true))); }, true},
      {"blocks only", [](SwfBuilder& m) { m.tag(TagCode::SoundStreamBlock, ByteVec{0, 0}); }, false},
      {"head inside a sprite",
       [](SwfBuilder& m) {
         m.tag(TagCode::DefineSprite,
               test::define_sprite_body(2, 1, test::tag_bytes(TagCode::SoundStreamHead, head(pcm(1, false)))));
       },
       false},
      {"nothing", [](SwfBuilder& m) { m.show_frame(); }, false},
  };
  for (const auto& c : cases) {
    SwfBuilder movie;
    c.tags(movie);
    // LZMA packing means the tags cannot be found without unpacking the movie first.
    EXPECT_EQ(swf_has_audio(movie.build(Packing::Lzma)), c.want) << c.name;
  }
  // A signature with no header behind it gives false; the probe has no error to return.
  EXPECT_FALSE(swf_has_audio(ByteVec{'F', 'W', 'S'}));
}

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(WriteWav, CanonicalHeaderAndTruncatedSamples) {
  test::TempDir dir;
  PcmAudio pcm;
  pcm.sample_rate = 22050;
  pcm.channels = 2;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  pcm.samples = {32767.0f / 32768.0f, -1.0f, 1000.0f / 32768.0f, nan, 2.0f, -2.0f, 0.0f, -0.00001f};
  const auto path = dir / "out.wav";
  { std::ofstream(path) << "an older, longer file that must be replaced entirely"; }
  ASSERT_TRUE(write_wav(path, pcm).ok());

  // The length 44 is needed because the text holds zero bytes. Sizes follow from 8 samples of 2
  // bytes: data is 16 (0x10) and RIFF is 36 + 16 = 52 (0x34). The byte rate is 22050 * 4 = 88200
  // (0x15888). The literal is split before "data" because its d and a would be read as more hex
  // digits.
  const std::string want_header(
      "RIFF\x34\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x02\x00\x22\x56\x00\x00\x88\x58\x01\x00\x04\x00\x10\x00"
      "data\x10\x00\x00\x00",
      44);
  // Samples are scaled by 32767 and cut toward zero: 1000/32768 becomes 999.97, then 999. NaN
  // gives 0, and 2.0 and -2.0 are clamped to the 16-bit limits.
  const std::int16_t want_samples[] = {32766, -32767, 999, 0, 32767, -32768, 0, 0};
  std::string want = want_header;
  for (auto s : want_samples) {
    want.push_back(static_cast<char>(s & 0xff));
    want.push_back(static_cast<char>((static_cast<std::uint16_t>(s) >> 8) & 0xff));
  }
  EXPECT_EQ(read_all(path), want);
}

TEST(WriteWav, FileThatCannotBeCreatedIsIo) {
  test::TempDir dir;
  PcmAudio pcm;
  pcm.sample_rate = 44100;
  pcm.channels = 1;
  pcm.samples = {0.0f};
  // write_wav does not create parent folders, so the open itself fails.
  auto st = write_wav(dir / "missing" / "out.wav", pcm);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().kind(), ErrorKind::Io);
  EXPECT_EQ(st.error().display(), "IO error: No such file or directory (os error 2)");
}

// A WAV the disk refuses is a write failure (Io) naming the folder, so the
// run that asked for the sound does not go on without it.
TEST(WriteWav, WriteFailureIsIoWithTheDisksReason) {
  PcmAudio pcm;
  pcm.sample_rate = 44100;
  pcm.channels = 1;
  pcm.samples = {0.5f};
  // On Linux /dev/full can be opened but refuses writes with "no space", which reaches the write
  // path without filling a disk.
  auto st = write_wav("/dev/full", pcm);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().display(), "IO error: No space left on device (/dev)");
  EXPECT_TRUE(sound_write_failed(st.error()));
}

}  // namespace
}  // namespace vorlux::audio

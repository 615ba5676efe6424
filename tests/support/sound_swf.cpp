/*
 * Builds small movies with stream sound from generated samples and inspects media files through
 * ffprobe. Samples are interleaved 16-bit values throughout; the movie builder cuts them into one
 * block per frame and puts the stream head before the first block.
 */
#include "support/sound_swf.h"

#include <cmath>
#include <sstream>

#include "platform/process.h"

namespace vorlux::test {

ByteVec stream_head_body(const StreamFormat& f, std::uint16_t samples_per_block) {
  // Both format bytes share these low bits; only the second adds the compression. For rate code 2,
  // 16 bits and mono this is 8 | 2 = 0x0A, and with compression 3 the second byte is 0x3A.
  const std::uint8_t tail = static_cast<std::uint8_t>((f.rate_code << 2) | (f.sixteen_bit ? 2 : 0) | (f.stereo ? 1 : 0));
  SwfWriter w;
  w.u8(tail).u8(static_cast<std::uint8_t>((f.compression << 4) | tail)).u16(samples_per_block);
  // MP3 streams have an extra latency field at the end of the head; other formats must not have
  // it.
  if (f.compression == kSoundMp3) w.i16(0);
  return w.data();
}

ByteVec pcm16_bytes(const std::vector<std::int16_t>& samples) {
  ByteVec out;
  for (auto s : samples) {
    out.push_back(static_cast<std::uint8_t>(s));
    // Going through the unsigned type keeps the sign out of the shift: -2 is 0xFFFE and is stored
    // as FE, FF.
    out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
  }
  return out;
}

std::vector<std::int16_t> tone_samples(std::uint32_t frames, std::uint32_t rate, std::uint16_t channels) {
  std::vector<std::int16_t> out;
  for (std::uint32_t i = 0; i < frames; ++i) {
    const auto s = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440.0 * i / rate));
    for (std::uint16_t c = 0; c < channels; ++c) out.push_back(s);
  }
  return out;
}

ByteVec pcm_stream_movie(const StreamFormat& f, const std::vector<std::int16_t>& pcm, std::uint16_t frames,
                         Packing packing) {
  const std::uint16_t channels = f.stereo ? 2 : 1;
  // Dividing by channels first keeps stereo pairs whole. With 1000 stereo values and 3 frames, a
  // block has 1000 / 2 / 3 * 2 = 332 values, and the last 4 are left out. `frames` must not be
  // zero.
  const std::size_t per_block = pcm.size() / channels / frames * channels;
  SwfBuilder movie;
  movie.frame_rate(0x0a00).frames(frames).set_background(0x000000);
  // The head counts samples per channel, not single values.
  movie.tag(swf::TagCode::SoundStreamHead2, stream_head_body(f, static_cast<std::uint16_t>(per_block / channels)));
  for (std::uint16_t i = 0; i < frames; ++i) {
    std::vector<std::int16_t> block(pcm.begin() + static_cast<std::ptrdiff_t>(i * per_block),
                                    pcm.begin() + static_cast<std::ptrdiff_t>((i + 1) * per_block));
    movie.tag(swf::TagCode::SoundStreamBlock, pcm16_bytes(block), true).show_frame();
  }
  return movie.build(packing);
}

std::optional<ProbedStream> probe_audio(const std::filesystem::path& file) {
  platform::RunOptions opts;
  opts.capture_stdout = true;
  platform::RunOutput out;
  const int rc = platform::run_and_collect(
      "ffprobe",
      {"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=codec_name,sample_rate,channels", "-of",
       "default=noprint_wrappers=1", file.string()},
      opts, out);
  if (rc != 0 || !out.status.success()) return std::nullopt;
  ProbedStream s;
  std::istringstream in(out.out);
  std::string line;
  bool any = false;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const auto key = line.substr(0, eq), value = line.substr(eq + 1);
    any = true;
    if (key == "codec_name") s.codec = value;
    if (key == "sample_rate") s.sample_rate = static_cast<std::uint32_t>(std::stoul(value));
    if (key == "channels") s.channels = static_cast<std::uint32_t>(std::stoul(value));
  }
  // ffprobe succeeds with no output when a file has no audio stream, so success alone does not
  // prove there is one.
  if (!any) return std::nullopt;
  return s;
}

bool folder_is_empty(const std::filesystem::path& dir) {
  std::error_code ec;
  // A folder that exists but cannot be listed counts as not empty.
  return !std::filesystem::exists(dir, ec) || std::filesystem::is_empty(dir, ec);
}

}  // namespace vorlux::test

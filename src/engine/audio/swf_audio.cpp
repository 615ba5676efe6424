// The movie side of extraction: whether a movie has sound, and the fallback
// reader of its stream sound.
#include <fmt/format.h>

#include <new>
#include <string_view>

#include "core/log.h"
#include "engine/audio/audio.h"
#include "swf/tag_parser.h"

namespace vorlux::audio {
namespace {

using swf::TagCode;

// The format bytes of a stream head: the first says how to play the sound,
// the second how the blocks hold it.
constexpr std::size_t kHeadFormatBytes = 2;
// Layout of the second format byte, from the top: four bits of compression, two of rate, one for
// 16-bit samples, one for stereo. 0x3F therefore reads as compression 3, rate index 3 (44100),
// 16-bit, stereo.
constexpr unsigned kCompressionShift = 4;
constexpr unsigned kRateShift = 2;
constexpr std::uint8_t kRateMask = 0x3;
constexpr std::uint8_t kSixteenBitFlag = 0x2;
constexpr std::uint8_t kStereoFlag = 0x1;
// Indexed by two masked bits, so the four entries cover every possible value and the lookup needs
// no range check.
constexpr std::uint32_t kRates[] = {5512, 11025, 22050, 44100};

constexpr std::uint8_t kCompressionPcmNative = 0;  // little-endian in every movie seen
constexpr std::uint8_t kCompressionPcmLittle = 3;

// Maps -32768 to -1.0 and 32767 to just under 1.0, which keeps samples in the range PcmAudio
// promises.
constexpr float kSixteenBitScale = 32768.0f;
// Eight-bit samples are unsigned with silence at 128: 0 becomes -1.0, 128 becomes 0.0 and 255
// becomes 0.9921875.
constexpr int kEightBitZero = 128;
constexpr float kEightBitScale = 128.0f;

// Serves the warning text only. The two PCM codes have no case because stream_layout asks for a
// name only after ruling them out.
std::string_view compression_name(std::uint8_t c) {
  switch (c) {
    case 1: return "ADPCM";
    case 2: return "MP3";
    case 4: return "Nellymoser 16 kHz";
    case 5: return "Nellymoser 8 kHz";
    case 6: return "Nellymoser";
    case 7: return "G.711 A-law";
    case 8: return "G.711 mu-law";
    case 11: return "Speex";
    default: return "an unknown format";
  }
}

// How the blocks after a stream head hold their samples.
struct StreamLayout {
  // Starts false, so a head that is too short or holds another format leaves its blocks skipped
  // without further marking.
  bool decodable = false;
  std::uint32_t rate = 0;
  std::uint16_t channels = 1;
  std::size_t bytes_per_sample = 2;
};

StreamLayout stream_layout(swf::Bytes body) {
  StreamLayout s;
  if (body.size() < kHeadFormatBytes) {
    VX_LOG_WARN(kLogTargetAudio, "[Audio] Stream sound head of {} bytes has no format; its blocks are skipped",
                body.size());
    return s;
  }
  const std::uint8_t format = body[1];
  const std::uint8_t compression = format >> kCompressionShift;
  s.rate = kRates[(format >> kRateShift) & kRateMask];
  s.channels = (format & kStereoFlag) != 0 ? 2 : 1;
  s.bytes_per_sample = (format & kSixteenBitFlag) != 0 ? 2 : 1;
  // Rate and channels are already filled in at this point, but they count for nothing while
  // `decodable` stays false.
  if (compression != kCompressionPcmNative && compression != kCompressionPcmLittle) {
    VX_LOG_WARN(kLogTargetAudio,
                "[Audio] Stream sound is {} (format {}), which the fallback decoder cannot decode; its blocks are "
                "skipped",
                compression_name(compression), compression);
    return s;
  }
  s.decodable = true;
  return s;
}

void append_block(swf::Bytes block, const StreamLayout& s, std::vector<float>& out) {
  const std::size_t frame_bytes = s.bytes_per_sample * s.channels;
  // Counts whole frames first, then values, so a cut frame at the end of a block is dropped and
  // the channels stay in step for the next one. A 16-bit stereo block of 10 bytes has 4-byte
  // frames: 10 / 4 = 2 frames, 4 values, 2 bytes left over.
  const std::size_t values = block.size() / frame_bytes * s.channels;
  const std::uint8_t* p = block.data();
  if (s.bytes_per_sample == 2) {
    for (std::size_t i = 0; i < values; ++i, p += 2) {
      // The bytes join as a non-negative int and the cast restores the sign: FF FF is 65535, then
      // -1.
      const auto v = static_cast<std::int16_t>(p[0] | (p[1] << 8));
      out.push_back(static_cast<float>(v) / kSixteenBitScale);
    }
  } else {
    for (std::size_t i = 0; i < values; ++i, ++p) {
      out.push_back(static_cast<float>(static_cast<int>(*p) - kEightBitZero) / kEightBitScale);
    }
  }
}

}  // namespace

bool swf_has_audio(std::span<const std::uint8_t> swf_bytes) {
  auto file = swf::read_swf(swf_bytes);
  if (!file.ok()) return false;
  for (const auto& tag : file->tags) {
    const auto k = tag.kind();
    // An event sound counts here too, while decode_swf_audio reads stream blocks only. A movie
    // with nothing but DefineSound passes this test and still gives no sound from the fallback.
    if (k == TagCode::DefineSound || k == TagCode::SoundStreamHead || k == TagCode::SoundStreamHead2) return true;
  }
  return false;
}

Result<PcmAudio> decode_swf_audio(std::span<const std::uint8_t> swf_bytes) {
  auto buffer = swf::decompress_swf(swf_bytes);
  if (!buffer.ok()) return AppError::audio(fmt::format("Failed to decompress SWF: {}", buffer.error().text()));
  auto tags = swf::parse_tags(*buffer);
  if (!tags.ok()) return AppError::audio(fmt::format("Failed to parse SWF for audio: {}", tags.error().text()));

  PcmAudio pcm;
  StreamLayout current;
  StreamLayout labelled;  // the last head whose sound this reader decodes
  bool head_seen = false;
  try {
    for (const auto& tag : *tags) {
      const auto k = tag.kind();
      if (k == TagCode::SoundStreamHead || k == TagCode::SoundStreamHead2) {
        // Each head governs the blocks up to the next one, so a head in another format silences
        // its own blocks and a later PCM head resumes decoding.
        current = stream_layout(tag.body);
        // Kept apart from `current` so that a later undecodable head cannot relabel samples
        // already collected. With a 22050 Hz PCM head followed by an MP3 head, the result still
        // says 22050.
        if (current.decodable) labelled = current;
        head_seen = true;
      } else if (k == TagCode::SoundStreamBlock && head_seen && current.decodable) {
        append_block(tag.body, current, pcm.samples);
      }
    }
  } catch (const std::bad_alloc&) {
    // Samples grow as they become floats, from one or two bytes to four, so a large movie can run
    // out of memory here.
    return AppError::audio("Out of memory decoding SWF audio");
  }
  if (pcm.samples.empty()) return AppError::audio("No audio data found in SWF");
  // Samples exist only if a decodable head came before them, so `labelled` has been set by now.
  pcm.sample_rate = labelled.rate;
  pcm.channels = labelled.channels;
  // Eight-bit sound is also marked as 16-bit, the width write_wav stores.
  pcm.bits_per_sample = 16;
  return pcm;
}

}  // namespace vorlux::audio

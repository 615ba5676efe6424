// The per-frame decoder of embedded video: screen video in process, a
// placeholder picture for every other codec (those go through the streaming
// decoder, stream_decoder.cpp).
#include "engine/video/video_decoder.h"

#include <cstring>
#include <new>

#include "core/log.h"

namespace vorlux::engine {

namespace {

constexpr const char* kLog = "vorlux_lib::engine::video_decoder";
constexpr std::uint32_t kPlaceholderSquare = 16;
constexpr std::uint8_t kDark[4] = {40, 40, 60, 255};
constexpr std::uint8_t kLight[4] = {60, 60, 80, 255};

// 16-pixel squares, the top-left one light.
std::optional<DecodedVideoFrame> placeholder(const VideoStreamInfo& stream) {
  // Computed in 64 bits and checked before allocating. A stream without pixels passes and gives an
  // empty picture.
  const std::uint64_t bytes = std::uint64_t{stream.width} * stream.height * 4;
  if (bytes > kMaxVideoFrameBytes) {
    VX_LOG_WARN(kLog, "[VideoDecoder] Video stream id={} too large: {}x{}", stream.id, stream.width, stream.height);
    return std::nullopt;
  }
  DecodedVideoFrame f;
  try {
    f.rgba.resize(bytes);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  f.width = stream.width;
  f.height = stream.height;
  std::uint8_t* p = f.rgba.data();
  for (std::uint32_t y = 0; y < f.height; ++y) {
    for (std::uint32_t x = 0; x < f.width; ++x, p += 4) {
      // Dark where the column and row of the square differ in parity: pixel (20, 5) is in square
      // (1, 0) and dark, pixel (20, 20) in square (1, 1) and light.
      const bool dark = ((x / kPlaceholderSquare) % 2) != ((y / kPlaceholderSquare) % 2);
      std::memcpy(p, dark ? kDark : kLight, 4);
    }
  }
  return f;
}

}  // namespace

// The screen decoder is built for any codec, but decode() reaches it only for codecs 3 and 6.
VideoFrameDecoder::VideoFrameDecoder(const VideoStreamInfo& stream) : stream_(stream), screen_(stream.codec) {}

std::optional<DecodedVideoFrame> VideoFrameDecoder::decode(std::span<const std::uint8_t> data,
                                                           const DecodedVideoFrame* previous) {
  if (data.empty()) return std::nullopt;
  if (stream_.codec != ScreenVideoDecoder::kCodecScreenVideo &&
      stream_.codec != ScreenVideoDecoder::kCodecScreenVideo2) {
    VX_LOG_WARN(kLog, "[VideoDecoder] Unsupported codec {} for stream id={}, use decode_all_video_frames with ffmpeg",
                stream_.codec, stream_.id);
    return placeholder(stream_);
  }
  DecodedVideoFrame f;
  // Only the pixels are handed on, not the previous picture's size. The output is a new buffer,
  // which keeps the rule that the two must not alias.
  const std::span<const std::uint8_t> before =
      previous != nullptr ? std::span<const std::uint8_t>(previous->rgba) : std::span<const std::uint8_t>();
  const auto size = screen_.decode(data, before, f.rgba);
  if (!size) return std::nullopt;
  f.width = size->width;
  f.height = size->height;
  // A version 2 key frame starts from transparent black, so blocks without data would show
  // through; this makes them opaque black. Version 1 pictures keep their alpha. The key picture
  // held inside screen_ is not changed by this.
  if (stream_.codec == ScreenVideoDecoder::kCodecScreenVideo2) {
    for (std::size_t i = 3; i < f.rgba.size(); i += 4) f.rgba[i] = 255;
  }
  return f;
}

std::optional<DecodedVideoFrame> decode_video_frame(std::span<const std::uint8_t> data,
                                                    const VideoStreamInfo& stream,
                                                    const DecodedVideoFrame* previous) {
  // The decoder lives for this one call and so knows no key frame: version 2 blocks that need one
  // are skipped with a warning and keep the previous picture's pixels.
  VideoFrameDecoder decoder(stream);
  return decoder.decode(data, previous);
}

}  // namespace vorlux::engine

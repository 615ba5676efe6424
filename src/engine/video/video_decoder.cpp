// The per-frame decoder of embedded video: screen video in process, a
// placeholder picture for every other codec (those go through the streaming
// decoder).
#include "engine/video/video_decoder.h"

#include <new>

#include "core/log.h"
#include "engine/video/screen_video.h"

namespace vorlux::engine {
namespace {

constexpr const char* kLog = "vorlux_lib::engine::video_decoder";
constexpr std::uint32_t kPlaceholderSquare = 16;
constexpr std::uint8_t kDarkSquare[4] = {40, 40, 60, 255};
constexpr std::uint8_t kLightSquare[4] = {60, 60, 80, 255};
constexpr std::uint8_t kOpaque = 255;

std::optional<DecodedVideoFrame> placeholder(const VideoStreamInfo& stream) {
  const std::uint64_t bytes = std::uint64_t{stream.width} * stream.height * 4;
  if (bytes > kMaxVideoFrameBytes) {
    VX_LOG_WARN(kLog, "[VideoDecoder] Video stream id={} of {}x{} is too large to show", stream.id, stream.width,
                stream.height);
    return std::nullopt;
  }
  DecodedVideoFrame f;
  f.width = stream.width;
  f.height = stream.height;
  try {
    f.rgba.resize(static_cast<std::size_t>(bytes));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  std::uint8_t* p = f.rgba.data();
  for (std::uint32_t y = 0; y < f.height; ++y) {
    const bool odd_row = (y / kPlaceholderSquare) % 2 == 1;
    for (std::uint32_t x = 0; x < f.width; ++x, p += 4) {
      const bool odd_col = (x / kPlaceholderSquare) % 2 == 1;
      const std::uint8_t* c = odd_row != odd_col ? kDarkSquare : kLightSquare;
      p[0] = c[0];
      p[1] = c[1];
      p[2] = c[2];
      p[3] = c[3];
    }
  }
  return f;
}

std::optional<DecodedVideoFrame> decode_screen(std::span<const std::uint8_t> data, const VideoStreamInfo& stream,
                                               const DecodedVideoFrame* previous, ScreenVideoDecoder* screen) {
  std::optional<ScreenVideoDecoder> own;
  if (screen == nullptr) screen = &own.emplace(stream.codec);
  DecodedVideoFrame f;
  std::span<const std::uint8_t> prev;
  if (previous != nullptr) prev = previous->rgba;
  const auto size = screen->decode(data, prev, f.rgba);
  if (!size) return std::nullopt;
  f.width = size->width;
  f.height = size->height;
  return f;
}

}  // namespace

std::optional<DecodedVideoFrame> decode_video_frame(std::span<const std::uint8_t> data,
                                                    const VideoStreamInfo& stream,
                                                    const DecodedVideoFrame* previous, ScreenVideoDecoder* screen) {
  if (data.empty()) return std::nullopt;
  if (stream.codec == ScreenVideoDecoder::kCodecScreenVideo) return decode_screen(data, stream, previous, screen);
  if (stream.codec == ScreenVideoDecoder::kCodecScreenVideo2) {
    auto f = decode_screen(data, stream, previous, screen);
    if (f) {
      for (std::size_t i = 3; i < f->rgba.size(); i += 4) f->rgba[i] = kOpaque;
    }
    return f;
  }
  VX_LOG_WARN(kLog, "[VideoDecoder] Unsupported codec {} for stream id={}, use decode_all_video_frames with ffmpeg",
              stream.codec, stream.id);
  return placeholder(stream);
}

}  // namespace vorlux::engine

#include "engine/video/video_decoder.h"

namespace vorlux::engine {

// No decoder is built yet: nothing decodes and no stream starts.

std::optional<DecodedVideoFrame> decode_video_frame(std::span<const std::uint8_t>, const VideoStreamInfo&,
                                                    const DecodedVideoFrame*) {
  return std::nullopt;
}

std::optional<StreamDecoder> start_streaming_decode(std::span<const std::uint8_t>, const VideoStreamInfo&) {
  return std::nullopt;
}

std::optional<DecodedVideoFrame> read_stream_frame(StreamDecoder&, std::uint32_t) { return std::nullopt; }

bool restart_stream_decoder(StreamDecoder&, std::span<const std::uint8_t>, const VideoStreamInfo&) {
  return false;
}

}  // namespace vorlux::engine

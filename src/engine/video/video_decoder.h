// Embedded video for the render engine: the per-frame in-process decoder and
// the streaming decode of a whole movie's video by a child process.
//
// This is the interface the engine calls. The per-frame decoder is built;
// the streaming decode is not yet (it never starts), so a movie whose video
// needs it renders its background.
//
// All operations run on the thread that owns the render engine; a decoder
// is owned by that engine and never shared. Nothing here returns an error:
// failures give no picture (or false).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "engine/video/screen_video.h"

namespace vorlux::engine {

// The facts of one DefineVideoStream, as the engine hands them over.
struct VideoStreamInfo {
  std::uint16_t id = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t codec = 0;  // SWF CodecID: 2 H.263, 3 screen, 4 VP6, 5 VP6 alpha, 6 screen v2, 7 AVC
};

// A decoded picture: width * height * 4 bytes of RGBA, rows top first.
struct DecodedVideoFrame {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// One running decode of a movie's first video stream into raw RGBA frames.
// Move-only; ending it (drop or replacement) ends its process and deletes
// its temporary copy of the movie.
class StreamDecoder {
 public:
  StreamDecoder() = default;
  StreamDecoder(StreamDecoder&&) = default;
  StreamDecoder& operator=(StreamDecoder&&) = default;
  StreamDecoder(const StreamDecoder&) = delete;
  StreamDecoder& operator=(const StreamDecoder&) = delete;
  ~StreamDecoder() = default;

  std::filesystem::path temp_path;
  std::uint64_t frame_size = 0;  // width * height * 4
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t next_frame = 0;  // the frame the stream delivers next
};

// The most bytes one decoded picture may take; a stream whose pictures
// would be larger gives none.
inline constexpr std::uint64_t kMaxVideoFrameBytes = 268'435'456;

// Decodes the payload of one VideoFrame tag against the stream's previous
// picture (the reference of a delta frame), or gives nothing. Screen video
// (codecs 3 and 6) is decoded in process, codec 6 made fully opaque; every
// other codec gives a checkerboard placeholder of the stream's size and a
// warning. Keeps no state: a ScreenVideo 2 delta frame that refers to its
// key frame needs the VideoFrameDecoder below.
std::optional<DecodedVideoFrame> decode_video_frame(std::span<const std::uint8_t> data,
                                                    const VideoStreamInfo& stream,
                                                    const DecodedVideoFrame* previous);

// decode_video_frame with the state one stream keeps between frames (the
// last ScreenVideo 2 key frame). One per stream, owned by the render engine;
// reset() when the stream starts over.
class VideoFrameDecoder {
 public:
  explicit VideoFrameDecoder(const VideoStreamInfo& stream);
  std::optional<DecodedVideoFrame> decode(std::span<const std::uint8_t> data, const DecodedVideoFrame* previous);
  void reset() { screen_.reset(); }

 private:
  VideoStreamInfo stream_;
  ScreenVideoDecoder screen_;
};

// Starts decoding the movie's video from its first frame, or gives nothing.
std::optional<StreamDecoder> start_streaming_decode(std::span<const std::uint8_t> swf_bytes,
                                                    const VideoStreamInfo& stream);

// Frame n of the stream: frames before n are read and dropped; a frame the
// stream has passed gives nothing (the caller restarts the decoder).
std::optional<DecodedVideoFrame> read_stream_frame(StreamDecoder& decoder, std::uint32_t n);

// Replaces the decoder by a fresh one at frame 0; false when none could be
// started, leaving the old one (its process ended) in place.
bool restart_stream_decoder(StreamDecoder& decoder, std::span<const std::uint8_t> swf_bytes,
                            const VideoStreamInfo& stream);

}  // namespace vorlux::engine

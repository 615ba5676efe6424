// Embedded video for the render engine: the per-frame in-process decoder and
// the streaming decode of a whole movie's video by FFmpeg.
//
// All operations run on the thread that owns the render engine; a decoder
// is owned by that engine and never shared. Nothing here returns an error:
// failures give no picture (or false) and, where it helps, a warning on
// "vorlux_lib::engine::video_decoder".
//
// Streaming: `start_streaming_decode` writes one temporary copy of the movie
// ("vorlux_stream_<uuid>.swf" in the system's temporary folder, uncompressed
// when the movie is packed, which FFmpeg cannot read well) and starts FFmpeg
// on it, found through the user's settings; FFmpeg writes the first video
// stream as raw RGBA frames of the stream's own size to a pipe, one frame per
// movie frame, and runs ahead only as far as the pipe lets it. A restart
// reuses the copy. The copy lives as long as the decoder (or the decoder that
// replaced it) and is removed on every way out, also when FFmpeg cannot be
// started.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/settings.h"
#include "engine/video/screen_video.h"
#include "platform/process.h"
#include "platform/temp_file.h"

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

// The most bytes one decoded picture may take; a stream whose pictures
// would be larger gives none (and nothing is allocated or started for it).
inline constexpr std::uint64_t kMaxVideoFrameBytes = 268'435'456;

// One running decode of a movie's first video stream into raw RGBA frames.
// Move-only; ending it (drop or replacement) kills and reaps its FFmpeg and
// then drops its share of the temporary copy (the copy goes with the last
// decoder holding it).
class StreamDecoder {
 public:
  StreamDecoder() = default;
  StreamDecoder(StreamDecoder&& o) noexcept;
  StreamDecoder& operator=(StreamDecoder&& o) noexcept;
  StreamDecoder(const StreamDecoder&) = delete;
  StreamDecoder& operator=(const StreamDecoder&) = delete;
  ~StreamDecoder() { end(); }

  std::filesystem::path temp_path;
  std::uint64_t frame_size = 0;  // width * height * 4
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t next_frame = 0;  // the frame the stream delivers next

  // Whether its FFmpeg is running (started and not yet ended by a restart).
  bool running() const { return process_.started() && out_.valid(); }

 private:
  friend std::optional<StreamDecoder> start_streaming_decode(std::span<const std::uint8_t> swf_bytes,
                                                             const VideoStreamInfo& stream,
                                                             const AppSettings& settings);
  friend std::optional<DecodedVideoFrame> read_stream_frame(StreamDecoder& decoder, std::uint32_t n);
  friend bool restart_stream_decoder(StreamDecoder& decoder, std::span<const std::uint8_t> swf_bytes,
                                     const VideoStreamInfo& stream, const AppSettings& settings);
  // Starts FFmpeg on the copy; none when the stream has no pixels or it
  // cannot be started.
  static std::optional<StreamDecoder> launch(std::shared_ptr<platform::TempFile> copy, std::uint64_t movie_hash,
                                             const VideoStreamInfo& stream, const AppSettings& settings);
  // Kills and reaps FFmpeg and closes its pipe; ignores failures.
  void stop_process();
  void end();

  platform::Child process_;
  platform::UniqueFd out_;                    // FFmpeg's standard output
  std::shared_ptr<platform::TempFile> copy_;  // the movie copy FFmpeg reads
  std::uint64_t movie_hash_ = 0;              // of the bytes the copy was made from
  std::vector<std::uint8_t> skip_;            // scratch for frames read and dropped
};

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

// Starts decoding the movie's video from its first frame, or gives nothing:
// for a stream of no pixels or one over kMaxVideoFrameBytes (nothing is
// written then), when the copy cannot be written, or when FFmpeg cannot be
// started.
std::optional<StreamDecoder> start_streaming_decode(std::span<const std::uint8_t> swf_bytes,
                                                    const VideoStreamInfo& stream, const AppSettings& settings);

// Frame n of the stream: frames before n are read and dropped; a frame the
// stream has passed gives nothing (the caller restarts the decoder). A frame
// that cannot be read whole gives nothing and leaves `next_frame` as it was.
std::optional<DecodedVideoFrame> read_stream_frame(StreamDecoder& decoder, std::uint32_t n);

// Ends the decoder's FFmpeg and starts a fresh one at frame 0 on the same
// temporary copy (written anew only when the movie differs or the copy has
// gone). False when none could be started: the old decoder stays in place
// with its process ended.
bool restart_stream_decoder(StreamDecoder& decoder, std::span<const std::uint8_t> swf_bytes,
                            const VideoStreamInfo& stream, const AppSettings& settings);

}  // namespace vorlux::engine

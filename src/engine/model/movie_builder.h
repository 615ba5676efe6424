// The state of parse_movie's one pass over the main timeline, and the
// steps that end it. The tag dispatch (movie_parse.cpp) turns each tag
// into calls of this class, in file order; finish() then completes the
// movie. One builder per parse; not shared between threads.
#pragma once

#include <optional>

#include "engine/model/bitmap_decode.h"
#include "engine/model/movie.h"
#include "engine/model/parse_log.h"

namespace vorlux::engine {

class MovieBuilder {
 public:
  // ShowFrame: closes the current frame with a snapshot of the last JPEG.
  void show_frame();
  void add_command(DisplayCommand command);
  // A VideoFrame tag of the main timeline: kept per stream, and a command.
  void add_video_frame(std::uint16_t stream_id, std::uint16_t frame_num, std::span<const std::uint8_t> data);
  void set_background(swf::Rgba color) { movie_.background = color; }

  // Stores the entry under its id, replacing what was there.
  void put_character(std::uint16_t id, Character character);
  // A JPEG bitmap that decoded (counted, becomes the last JPEG bitmap and
  // the dictionary entry); nothing happens for one that did not.
  void add_jpeg_bitmap(std::uint16_t id, std::optional<DecodedBitmap> bitmap);
  void add_lossless_bitmap(std::uint16_t id, std::optional<DecodedBitmap> bitmap);

  void saw_shape() { has_shape_defs_ = true; }
  void saw_video_stream() { has_video_stream_ = true; }

  TagStatistics& statistics() { return stats_; }

  // Steps after the last tag, up to the summary lines. `header_frames` is
  // the frame count of the header. The summary needs the tags: the caller
  // writes it with summary() before taking the movie.
  void finish(std::uint32_t header_frames);
  ParseSummary summary() const;
  const std::map<std::uint16_t, std::vector<EncodedVideoFrame>>& video_streams() const {
    return movie_.video_streams;
  }
  ParsedMovie take(std::uint32_t width, std::uint32_t height, double frame_rate);

  // The JPEG bitmaps decoded per id so far.
  const std::map<std::uint16_t, std::uint32_t>& jpeg_counts() const { return jpeg_counts_; }

 private:
  void close_frame();

  ParsedMovie movie_;
  Frame current_;
  std::map<std::uint16_t, std::uint32_t> jpeg_counts_;
  // Per id: the frame of its latest decode and in how many frames it was.
  struct FrameSeen {
    std::size_t last_frame = 0;
    std::uint32_t frames = 0;
  };
  std::map<std::uint16_t, FrameSeen> jpeg_frames_;
  FrameBitmap last_jpeg_;
  bool has_shape_defs_ = false;
  bool has_video_stream_ = false;
  TagStatistics stats_;
};

}  // namespace vorlux::engine

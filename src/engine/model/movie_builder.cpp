/*
 * Commands gather in one open frame, which moves into the movie at each ShowFrame together with a
 * copy of the last JPEG bitmap, while characters are filed by id on the side. The JPEG tallies and
 * the video flags collected on the way are evaluated only in finish(), so it has to run after the
 * last tag and before take() moves the movie out.
 */
#include "engine/model/movie_builder.h"

#include <algorithm>

#include "core/log.h"

namespace vorlux::engine {

void MovieBuilder::close_frame() {
  // last_jpeg_ is not reset between frames: a frame without a new JPEG repeats the previous one,
  // and frames before the first JPEG get a default FrameBitmap.
  movie_.frame_bitmaps.push_back(last_jpeg_);
  movie_.frames.push_back(std::move(current_));
  current_ = Frame{};
}

void MovieBuilder::show_frame() {
  current_.emplace_back(ShowFrameCommand{});
  close_frame();
}

void MovieBuilder::add_command(DisplayCommand command) { current_.push_back(std::move(command)); }

void MovieBuilder::add_video_frame(std::uint16_t stream_id, std::uint16_t frame_num,
                                   std::span<const std::uint8_t> data) {
  // The stream list receives a copy and the command takes over the original, so neither depends on
  // the tag's buffer.
  std::vector<std::uint8_t> copy(data.begin(), data.end());
  movie_.video_streams[stream_id].push_back({frame_num, copy});
  current_.emplace_back(VideoFrameCommand{std::move(copy), stream_id, frame_num});
}

void MovieBuilder::put_character(std::uint16_t id, Character character) {
  movie_.characters.insert_or_assign(id, std::move(character));
}

void MovieBuilder::add_jpeg_bitmap(std::uint16_t id, std::optional<DecodedBitmap> bitmap) {
  if (!bitmap) return;
  ++jpeg_counts_[id];
  const std::size_t frame = movie_.frames.size();
  // Decodes of one id in frames 0, 0 and 3 end with a jpeg_counts_ of 3 but only 2 in
  // FrameSeen::frames, because the second decode finds last_frame unchanged.
  auto [seen, first] = jpeg_frames_.try_emplace(id, FrameSeen{frame, 1});
  if (!first && seen->second.last_frame != frame) {
    seen->second.last_frame = frame;
    ++seen->second.frames;
  }
  auto pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(bitmap->rgba));
  last_jpeg_ = FrameBitmap{bitmap->width, bitmap->height, id, pixels};
  put_character(id, BitmapCharacter{pixels, bitmap->width, bitmap->height, id});
}

void MovieBuilder::add_lossless_bitmap(std::uint16_t id, std::optional<DecodedBitmap> bitmap) {
  if (!bitmap) return;
  auto pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(bitmap->rgba));
  put_character(id, BitmapCharacter{pixels, bitmap->width, bitmap->height, id});
}

void MovieBuilder::finish(std::uint32_t header_frames) {
  // Commands after the last ShowFrame still become a frame, one that has no ShowFrameCommand at
  // its end.
  if (!current_.empty()) close_frame();

  std::optional<std::uint16_t> stream_id;
  for (const auto& [id, count] : jpeg_counts_) {
    if (count <= 1) continue;
    VX_LOG_DEBUG(kDisplayListTarget, "[parse_movie] Bitmap id={} was redefined {} times (JPEG-stream video detected)",
                 id, count);
    stream_id = id;
  }
  if (stream_id) {
    VX_LOG_DEBUG(kDisplayListTarget, "[parse_movie] JPEG-stream video: bitmap id={} will be rendered per-frame",
                 *stream_id);
  }
  for (const auto& [id, seen] : jpeg_frames_) {
    if (seen.frames > 1) movie_.multi_frame_bitmap_ids.insert(id);
  }

  write_frame_listing(movie_.frames);

  // The header count matters only when the tags produced no frame at all; the padding comes after
  // the listing, which therefore shows real frames only.
  if (header_frames != 0 && movie_.frames.empty()) movie_.frames.resize(header_frames);
  movie_.is_video_swf = has_video_stream_ && !has_shape_defs_;

  std::optional<std::uint32_t> video_frames;
  if (movie_.is_video_swf) {
    for (const auto& [id, frames] : movie_.video_streams) {
      for (const EncodedVideoFrame& f : frames) {
        // Frame numbers start at zero, so numbers 0, 1 and 4 give a total of 5. The number is
        // widened before adding, so 65535 gives 65536 and does not wrap.
        video_frames = std::max<std::uint32_t>(video_frames.value_or(0), std::uint32_t{f.frame_num} + 1);
      }
    }
  }
  if (video_frames) {
    movie_.total_frames = *video_frames;
    VX_LOG_INFO(kDisplayListTarget, "[parse_movie] Video SWF detected: using {} frames from video stream data",
                *video_frames);
  } else {
    movie_.total_frames = static_cast<std::uint32_t>(movie_.frames.size());
  }
}

ParseSummary MovieBuilder::summary() const {
  return {movie_.characters.size(), movie_.frames.size(), has_video_stream_, has_shape_defs_, movie_.is_video_swf};
}

ParsedMovie MovieBuilder::take(std::uint32_t width, std::uint32_t height, double frame_rate) {
  movie_.width = width;
  movie_.height = height;
  movie_.frame_rate = frame_rate;
  return std::move(movie_);
}

}  // namespace vorlux::engine

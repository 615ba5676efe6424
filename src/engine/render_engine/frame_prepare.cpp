// Frame preparation: the display lists, the video picture and the JPEG-stream
// picture of one frame, and reset before a jump.
#include <algorithm>

#include "core/log.h"
#include "engine/render_engine/engine_log.h"
#include "engine/render_engine/swf_render_engine.h"

namespace vorlux::engine {
namespace {

constexpr std::uint32_t kLoggedPreparedFrames = 3;
constexpr std::uint16_t kMaxDepth = 65535;

// One stream with such a codec is enough to send prepare_frame to the streaming decoder; a video
// movie without one uses the per-stream decoders.
bool is_streaming_codec(std::uint8_t codec) { return codec == 2 || codec == 4 || codec == 5; }

VideoStreamInfo info_of(const VideoStreamCharacter& v) { return VideoStreamInfo{v.id, v.width, v.height, v.codec}; }

DisplayItem item_of_node(const RenderNode& node) {
  DisplayItem item;
  item.matrix = node.matrix;
  item.color_transform = node.color_transform;
  item.clip_depth = node.clip_depth;
  item.character_id = node.character_id;
  item.depth = node.depth;
  item.placed_frame = node.placed_frame;
  item.ratio = node.ratio;
  item.blend_mode = node.blend_mode;
  return item;
}

// Clearing first makes the result depend on the nodes alone, not on the frame prepared before. Of
// two nodes at one depth, the later one stays.
void fill_from_nodes(DisplayList& list, const std::vector<RenderNode>& nodes) {
  list.clear();
  for (const RenderNode& node : nodes) list.insert_or_assign(node.depth, item_of_node(node));
}

// The depth for the JPEG-stream item: one above the highest in use; when the
// highest depth is taken, the highest free one below it; none when the list
// holds every depth.
std::optional<std::uint16_t> jpeg_item_depth(const DisplayList& list) {
  if (list.empty()) return 1;
  const std::uint16_t highest = list.rbegin()->first;
  if (highest < kMaxDepth) return static_cast<std::uint16_t>(highest + 1);
  // Reached only when depth 65535 is in use. The counter is tested before it is decremented, so
  // the body sees 65534 down to 0: a list with depths 3 and 65535 gives 65534.
  for (std::uint32_t d = kMaxDepth; d-- > 0;) {
    if (!list.contains(static_cast<std::uint16_t>(d))) return static_cast<std::uint16_t>(d);
  }
  return std::nullopt;
}

}  // namespace

// Takes the display list from the first source that has frame n: the optimized graph, the plain
// graph, then the frame's raw commands. The video picture follows, and the JPEG picture comes last
// because it may add an item to the list just built.
Status RenderEngine::prepare_frame(std::uint32_t n) {
  if (!movie) return AppError::swf_runtime("No SWF loaded");
  if (n >= total_frames) return {};

  const std::vector<RenderNode>* nodes = nullptr;
  if (optimized_graph) {
    auto it = std::find_if(optimized_graph->frames.begin(), optimized_graph->frames.end(),
                           [n](const FrameDelta& d) { return d.index == n; });
    if (it != optimized_graph->frames.end()) nodes = &it->nodes;
  }
  if (nodes == nullptr && frame_graph && n < frame_graph->frames.size()) nodes = &frame_graph->frames[n].nodes;
  if (nodes != nullptr) {
    fill_from_nodes(display_list, *nodes);
    if (n < kLoggedPreparedFrames) {
      VX_LOG_DEBUG(kEngineTarget, "[prepare_frame] Frame {}: {} render nodes", n, nodes->size());
    }
  } else if (n < movie->frames.size()) {
    // Without graph nodes the commands change the list the last call left, so the result depends
    // on which frames were prepared before.
    apply_display_commands(display_list, movie->frames[n], n);
  }
  prepared_frame = n;

  if (is_video_swf) {
    const bool streaming = std::any_of(video_stream_defs.begin(), video_stream_defs.end(),
                                       [](const auto& e) { return is_streaming_codec(e.second.codec); });
    if (streaming) {
      const VideoStreamInfo stream = info_of(video_stream_defs.begin()->second);
      if (swf_bytes) {
        // Started by the first frame that needs it; as long as it stays empty, each prepared frame
        // tries again.
        if (!stream_decoder) stream_decoder = start_streaming_decode(*swf_bytes, stream, ffmpeg_settings);
        if (stream_decoder) {
          // A target behind the decoder's position needs a restart: with next_frame at 11, frame 5
          // restarts it, while frame 11 or 20 reads on.
          if (stream_decoder->next_frame > n) {
            VX_LOG_DEBUG(kEngineTarget, "[VideoDecoder] Restarting stream decoder for backward seek to frame {}", n);
            (void)restart_stream_decoder(*stream_decoder, *swf_bytes, stream, ffmpeg_settings);
          }
          // When no picture comes back, video_frame keeps the earlier one.
          if (auto picture = read_stream_frame(*stream_decoder, n)) video_frame = std::move(*picture);
        }
      }
    } else if (n < movie->frames.size()) {
      for (const DisplayCommand& command : movie->frames[n]) {
        const auto* vf = std::get_if<VideoFrameCommand>(&command);
        if (vf == nullptr) continue;
        auto def = video_stream_defs.find(vf->stream_id);
        if (def == video_stream_defs.end()) continue;
        auto last = last_video_frames.find(vf->stream_id);
        // A decoder is built only at a stream's first command; later commands find the same one,
        // with the state it has gathered.
        auto decoder = video_decoders.try_emplace(vf->stream_id, info_of(def->second)).first;
        auto picture =
            decoder->second.decode(vf->data, last == last_video_frames.end() ? nullptr : &last->second);
        // A failed decode leaves both video_frame and the stream's last picture as they were, and
        // that last picture is what the next decode receives.
        if (!picture) continue;
        // This copy must come before the move below. When several streams decode in one frame, the
        // last one's picture stays in video_frame.
        video_frame = *picture;
        last_video_frames.insert_or_assign(vf->stream_id, std::move(*picture));
        VX_LOG_DEBUG(kEngineTarget, "[VideoDecoder] Decoded frame {} for stream {}", vf->frame_num, vf->stream_id);
      }
    }
  }

  if (jpeg_stream_id && n < movie->frame_bitmaps.size()) {
    const FrameBitmap& b = movie->frame_bitmaps[n];
    // Only a bitmap that changes from frame to frame stands for the frame.
    if (b.rgba && movie->multi_frame_bitmap_ids.contains(b.id)) {
      jpeg_frame = EnginePicture{*b.rgba, b.width, b.height};
      // Replacing the dictionary entry lets items that already refer to this id find the frame's
      // own bitmap. It writes to the movie, so such a movie must not be shared between engines.
      movie->characters.insert_or_assign(b.id, BitmapCharacter{b.rgba, b.width, b.height, b.id});
      // A bitmap that the movie places itself must not be added a second time.
      const bool shown = std::any_of(display_list.begin(), display_list.end(),
                                     [&b](const auto& e) { return e.second.character_id == b.id; });
      if (!shown) {
        if (auto depth = jpeg_item_depth(display_list)) {
          DisplayItem item;
          item.character_id = b.id;
          item.depth = *depth;
          insert_display_item(display_list, std::move(item));
        }
      }
    }
  }
  return {};
}

// The per-stream decoders are kept and only reset, unlike in start_playback, because the movie and
// its stream definitions stay the same. The last pictures go as well, so that no decode after a
// jump builds on a picture from before it.
void RenderEngine::reset() {
  display_list.clear();
  prepared_frame = 0;
  last_video_frames.clear();
  for (auto& [id, decoder] : video_decoders) decoder.reset();
  video_frame.reset();
  if (!video_stream_defs.empty() && stream_decoder && swf_bytes) {
    (void)restart_stream_decoder(*stream_decoder, *swf_bytes, info_of(video_stream_defs.begin()->second),
                                 ffmpeg_settings);
  }
}

}  // namespace vorlux::engine

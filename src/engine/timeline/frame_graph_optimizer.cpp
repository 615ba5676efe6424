/*
 * Diffs each compiled frame against the one before, depth by depth, then folds frames that hardly
 * differ into the record already kept. The first pass finds the changes and motions, scores the
 * similarity and counts bitmaps and placements; the second relies on those scores and moves the
 * surviving records into the result. A strict tolerance decides whether a matrix changed, a looser
 * one whether the change counts as motion. The totals copied from the graph still describe the
 * unmerged timeline.
 */
#include "engine/timeline/frame_graph_optimizer.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

#include "core/log.h"

namespace vorlux::engine {
namespace {

constexpr const char* kTarget = "vorlux_lib::engine::frame_graph_optimizer";

// A node is unchanged when every matrix number moved at most this much.
constexpr std::int64_t kUnchangedMatrixTolerance = 10;
// Below these a changed node shows no motion and counts as still.
constexpr std::int64_t kStillTranslation = 20;  // twips
constexpr std::int64_t kStillScale = 50;        // 16.16 units
// Motion classification thresholds.
constexpr float kScaleMotion = 10.0f;
constexpr float kTranslateMotion = 1.0f;
constexpr float kMergeSimilarity = 0.98f;
constexpr float kTwipsPerPixel = 20.0f;
constexpr float kFixedOne = 65536.0f;

// Widened first, since the difference of two 32-bit numbers may not fit in 32 bits.
std::int64_t diff(std::int32_t now, std::int32_t before) {
  return static_cast<std::int64_t>(now) - static_cast<std::int64_t>(before);
}

bool matrices_close(const Matrix& x, const Matrix& y) {
  auto close = [](std::int32_t p, std::int32_t q) { return std::llabs(diff(p, q)) <= kUnchangedMatrixTolerance; };
  return close(x.a, y.a) && close(x.b, y.b) && close(x.c, y.c) && close(x.d, y.d) && close(x.tx, y.tx) &&
         close(x.ty, y.ty);
}

// Compares a, d, tx and ty; a change in b or c alone counts as still and gives no motion vector.
bool is_still(const Matrix& now, const Matrix& before) {
  return std::llabs(diff(now.tx, before.tx)) <= kStillTranslation &&
         std::llabs(diff(now.ty, before.ty)) <= kStillTranslation && std::llabs(diff(now.a, before.a)) <= kStillScale &&
         std::llabs(diff(now.d, before.d)) <= kStillScale;
}

bool unchanged(const RenderNode& now, const RenderNode& before) {
  return now.character_id == before.character_id && matrices_close(now.matrix, before.matrix) &&
         now.color_transform == before.color_transform && now.clip_depth == before.clip_depth &&
         now.blend_mode == before.blend_mode;
}

// Scale wins over translation: da = 30 with dx = 40 gives ScaleX with 30 / 65536, and the shift
// shows only in the stored matrices. With da and dd at 0, the same dx gives Translate by 2 pixels.
std::optional<MotionVector> motion_of(const RenderNode& now, const RenderNode& before) {
  if (is_still(now.matrix, before.matrix)) return std::nullopt;
  const float dx = static_cast<float>(diff(now.matrix.tx, before.matrix.tx));
  const float dy = static_cast<float>(diff(now.matrix.ty, before.matrix.ty));
  const float da = static_cast<float>(diff(now.matrix.a, before.matrix.a));
  const float dd = static_cast<float>(diff(now.matrix.d, before.matrix.d));
  MotionVector v;
  if (std::abs(da) > kScaleMotion) {
    if (std::abs(dd) > kScaleMotion) {
      v.kind = MotionKind::Complex;
    } else {
      v.kind = MotionKind::ScaleX;
      v.value_x = da / kFixedOne;
    }
  } else if (std::abs(dd) > kScaleMotion) {
    v.kind = MotionKind::ScaleY;
    v.value_x = dd / kFixedOne;
    v.value_y = dd / kFixedOne;
  } else if (std::abs(dx) > kTranslateMotion || std::abs(dy) > kTranslateMotion) {
    v.kind = MotionKind::Translate;
    v.value_x = dx / kTwipsPerPixel;
    v.value_y = dy / kTwipsPerPixel;
  } else {
    v.kind = MotionKind::Complex;
  }
  v.previous = before.matrix;
  v.current = now.matrix;
  v.depth = now.depth;
  v.character_id = now.character_id;
  return v;
}

struct PlacementKey {
  std::uint16_t character_id;
  std::int32_t m[6];
  bool operator==(const PlacementKey&) const = default;
};

struct PlacementKeyHash {
  std::size_t operator()(const PlacementKey& k) const {
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](std::uint64_t v) {
      h ^= v;
      h *= 1099511628211ull;
    };
    mix(k.character_id);
    for (std::int32_t v : k.m) mix(static_cast<std::uint32_t>(v));
    return static_cast<std::size_t>(h);
  }
};

PlacementKey placement_key(const RenderNode& node) {
  const Matrix& m = node.matrix;
  return PlacementKey{node.character_id,
                      {quantize_placement(m.a), quantize_placement(m.b), quantize_placement(m.c),
                       quantize_placement(m.d), quantize_placement(m.tx), quantize_placement(m.ty)}};
}

using DepthIndex = std::unordered_map<std::uint16_t, const RenderNode*>;

// A node scores 1 when its depth held the same character and it is still, 0.5 when that character
// moved, else 0. Dividing by the larger count makes removed nodes lower the result too. Going from
// 4 nodes to 5, with three still, one moved and one new, gives 3.5 / 5 = 0.7.
float similarity_of(std::uint32_t n, const std::vector<RenderNode>& prev, const DepthIndex& prev_by_depth,
                    const std::vector<RenderNode>& cur) {
  if (n == 0) return 1.0f;
  if (prev.empty()) return cur.empty() ? 1.0f : 0.0f;
  if (cur.empty()) return 0.0f;
  float sum = 0.0f;
  for (const RenderNode& node : cur) {
    auto it = prev_by_depth.find(node.depth);
    if (it == prev_by_depth.end() || it->second->character_id != node.character_id) continue;
    sum += is_still(node.matrix, it->second->matrix) ? 1.0f : 0.5f;
  }
  return sum / static_cast<float>(std::max(prev.size(), cur.size()));
}

// Pairs nodes by position, which relies on both lists being in ascending depth. It measures
// against the record kept so far, while the similarity is against the frame directly before.
bool same_layout(const FrameDelta& r, const FrameDelta& k) {
  if (r.structure_changed || r.nodes.size() != k.nodes.size()) return false;
  for (std::size_t i = 0; i < r.nodes.size(); ++i) {
    const RenderNode& x = r.nodes[i];
    const RenderNode& y = k.nodes[i];
    if (x.depth != y.depth || x.character_id != y.character_id || !matrices_close(x.matrix, y.matrix)) return false;
  }
  return true;
}

}  // namespace

std::int32_t quantize_placement(std::int32_t x) {
  // 7 becomes 5 and 8 becomes 10. The sum is taken in 64 bits because adding 2 to the largest
  // 32-bit value would overflow.
  return static_cast<std::int32_t>((static_cast<std::int64_t>(x) + 2) / 5 * 5);
}

OptimizedFrameGraph optimize_frame_graph(const FrameGraph& graph) {
  OptimizedFrameGraph out;
  std::vector<FrameDelta> records;
  records.reserve(graph.frames.size());
  std::unordered_map<PlacementKey, std::uint64_t, PlacementKeyHash> placements;

  const std::vector<RenderNode> empty;
  // The empty list stands in for the frame before the first, whose nodes therefore all come out as
  // added. This pointer and the depth indexes refer to the graph's own node lists, which stay in
  // place during the call.
  const std::vector<RenderNode>* prev = &empty;
  DepthIndex prev_by_depth;
  DepthIndex cur_by_depth;
  for (const CompiledFrame& frame : graph.frames) {
    const std::vector<RenderNode>& cur = frame.nodes;
    FrameDelta delta;
    cur_by_depth.clear();
    for (const RenderNode& node : cur) cur_by_depth.emplace(node.depth, &node);
    for (const RenderNode& node : *prev) {
      if (!cur_by_depth.contains(node.depth)) delta.removed.push_back(node.depth);
    }
    for (const RenderNode& node : cur) {
      auto it = prev_by_depth.find(node.depth);
      if (it == prev_by_depth.end()) {
        delta.added.push_back(node);
      } else if (!unchanged(node, *it->second)) {
        // Another character at the same depth lands here, not in removed and added, and gets no
        // motion vector.
        delta.changed.push_back(node);
        if (node.character_id == it->second->character_id) {
          if (auto v = motion_of(node, *it->second)) delta.motions.push_back(*v);
        }
      }
      if (node.kind == NodeKind::Bitmap) ++out.bitmap_usage[node.character_id];
      // Counted across frames, so an item that stays put for two frames already counts as reused.
      ++placements[placement_key(node)];
    }
    // Has to come before the swap below, while prev_by_depth still describes the previous frame.
    delta.similarity = similarity_of(frame.index, *prev, prev_by_depth, cur);
    delta.first_frame = frame.index;
    delta.index = frame.index;
    delta.run_length = 1;
    delta.nodes = cur;
    delta.structure_changed = frame.structure_changed;
    records.push_back(std::move(delta));
    prev = &cur;
    std::swap(prev_by_depth, cur_by_depth);
  }

  for (FrameDelta& r : records) {
    if (!out.frames.empty()) {
      FrameDelta& k = out.frames.back();
      // The first record of a run stays with its own nodes and motions; a frame merged into it
      // survives only in run_length. One moved node among 50 otherwise still ones scores 0.99 and
      // merges, one among 10 scores 0.95 and falls short.
      if (r.similarity >= kMergeSimilarity || same_layout(r, k)) {
        ++k.run_length;
        continue;
      }
    }
    out.frames.push_back(std::move(r));
  }

  const std::size_t n = graph.frames.size();
  const std::size_t m = out.frames.size();
  out.reduction = n == 0 ? 0.0f : (1.0f - static_cast<float>(m) / static_cast<float>(n)) * 100.0f;
  std::size_t reused = 0;
  for (const auto& [key, count] : placements) {
    if (count > 1) ++reused;
  }
  std::size_t motions = 0;
  // Summed after merging, so motions of merged frames are left out, while the placement counts
  // cover the whole timeline.
  for (const FrameDelta& r : out.frames) motions += r.motions.size();
  VX_LOG_INFO(kTarget,
              "[FrameGraphOptimizer] {} -> {} frames ({:.1f}% reduction), {} reused subtrees, {} motion vectors", n, m,
              out.reduction, reused, motions);
  out.placement_count = placements.size();
  out.fps = graph.fps;
  out.total_frames = graph.total_frames;
  out.width = graph.width;
  out.height = graph.height;
  out.background = graph.background;
  return out;
}

}  // namespace vorlux::engine

/*
 * Keeps tessellated shapes so that drawing one again costs a copy of its items. There are two
 * kinds of entry: placed items, found by a hash of shape id, matrix and, for morphs, ratio; and a
 * shape's own tessellation, found by id and reused for new matrices. Both share one byte budget
 * and one use order, most recent first, from whose back entries are evicted. The append functions
 * try the placed items first, then tessellate or reuse, place, and store the result; each
 * use-order node must match exactly one map entry.
 */
#include "engine/render/mesh_cache.h"

#include <array>

#include "engine/render/siphash.h"

namespace vorlux::render {
namespace {

// Two bytes of shape id and six matrix fields of four bytes make 26; a morph adds two bytes of
// ratio.
constexpr std::size_t kKeyBytes = 26;
constexpr std::size_t kMorphKeyBytes = 28;
// Bookkeeping of one entry beyond its lists: map node, use-list node, headers.
constexpr std::size_t kEntryOverhead = 128;

template <std::size_t N>
void put_le(std::array<std::uint8_t, N>& out, std::size_t at, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = std::uint8_t(v >> (8 * i));
}

template <std::size_t N>
void put_key(std::array<std::uint8_t, N>& bytes, std::uint16_t shape_id, const swf::Matrix& m) {
  put_le(bytes, 0, shape_id, 2);
  const std::int32_t fields[6] = {m.a, m.b, m.c, m.d, m.tx, m.ty};
  for (int i = 0; i < 6; ++i) put_le(bytes, 2 + 4 * i, std::uint32_t(fields[i]), 4);
}

}  // namespace

// The hash is the whole key: find() compares nothing else. Anything that changes the placed items
// from one call to the next has to go into these bytes.
std::uint64_t shape_key(std::uint16_t shape_id, const swf::Matrix& m) {
  std::array<std::uint8_t, kKeyBytes> bytes{};
  put_key(bytes, shape_id, m);
  return siphash13(0, 0, bytes);
}

std::uint64_t morph_key(std::uint16_t shape_id, const swf::Matrix& m, std::uint16_t ratio) {
  std::array<std::uint8_t, kMorphKeyBytes> bytes{};
  put_key(bytes, shape_id, m);
  put_le(bytes, kKeyBytes, ratio, 2);
  return siphash13(0, 0, bytes);
}

// Counts capacity, not size, because that is the memory held. A bitmap's texels are left out,
// being shared with other holders.
std::size_t MeshCache::mesh_bytes(const Mesh& mesh) {
  std::size_t n = kEntryOverhead + mesh.vertices.capacity() * sizeof(Vertex) +
                  mesh.indices.capacity() * sizeof(std::uint32_t) + mesh.batches.capacity() * sizeof(MeshBatch);
  return n;
}

std::size_t MeshCache::entry_bytes(const std::vector<DrawItem>& items) {
  std::size_t n = items.capacity() * sizeof(DrawItem);
  for (const DrawItem& item : items) n += mesh_bytes(item.mesh);
  return n;
}

std::size_t MeshCache::tessellation_bytes(const ShapeTessellation& t) {
  std::size_t n = kEntryOverhead + t.parts.capacity() * sizeof(ShapePart) +
                  t.bad_triangles.capacity() * sizeof(decltype(t.bad_triangles)::value_type);
  for (const ShapePart& part : t.parts) {
    n += mesh_bytes(part.mesh);
    if (part.stroke) n += part.stroke->edges.capacity() * sizeof(decltype(part.stroke->edges)::value_type);
  }
  return n;
}

const std::vector<DrawItem>* MeshCache::find(std::uint64_t key) {
  const auto it = entries_.find(key);
  if (it == entries_.end()) return nullptr;
  // Splicing moves the node to the front without copying it, so the iterator stored in the entry
  // stays valid.
  use_order_.splice(use_order_.begin(), use_order_, it->second.use);
  return &it->second.items;
}

void MeshCache::insert(std::uint64_t key, std::vector<DrawItem> items) {
  const std::size_t n = entry_bytes(items);
  if (const auto it = entries_.find(key); it != entries_.end()) {
    // The old size goes out before the new one is added below: replacing 300 bytes with 500 raises
    // the total by 200.
    bytes_ -= it->second.bytes;
    it->second.items = std::move(items);
    it->second.bytes = n;
    use_order_.splice(use_order_.begin(), use_order_, it->second.use);
  } else {
    // The node has to exist first, as the entry stores an iterator to it.
    use_order_.push_front(Use{false, key});
    entries_.emplace(key, Entry{std::move(items), n, use_order_.begin()});
  }
  bytes_ += n;
  evict_over_budget();
}

// With a budget of 100, an older entry of 60 and a new one of 70, the older goes and 70 remain. A
// lone entry of 150 stays, over budget.
void MeshCache::evict_over_budget() {
  // The newest entry, of either kind, always stays.
  while (bytes_ > budget_ && use_order_.size() > 1) {
    // A copy, since the node is popped only after its map entry is gone. The key of a local entry
    // is the shape id, so narrowing it back loses nothing.
    const Use victim = use_order_.back();
    if (victim.local) {
      const auto it = local_.find(static_cast<std::uint16_t>(victim.key));
      bytes_ -= it->second.bytes;
      local_.erase(it);
    } else {
      const auto it = entries_.find(victim.key);
      bytes_ -= it->second.bytes;
      entries_.erase(it);
    }
    use_order_.pop_back();
  }
}

void MeshCache::clear() {
  entries_.clear();
  use_order_.clear();
  bytes_ = 0;
  local_.clear();
}

// Compares the addresses and lengths of the lists, not their contents, so a list changed in place
// still counts as the same shape. An id that comes with other lists is a miss.
bool MeshCache::LocalEntry::holds(const ShapeInput& s) const {
  return records == s.records.data() && record_count == s.records.size() && fill_styles == s.fill_styles.data() &&
         fill_count == s.fill_styles.size() && line_styles == s.line_styles.data() &&
         line_count == s.line_styles.size() && non_zero_winding == s.non_zero_winding;
}

const ShapeTessellation* MeshCache::find_local(const ShapeInput& shape) {
  const auto it = local_.find(shape.id);
  if (it == local_.end() || !it->second.holds(shape)) return nullptr;
  use_order_.splice(use_order_.begin(), use_order_, it->second.use);
  return &it->second.tessellation;
}

const ShapeTessellation* MeshCache::insert_local(const ShapeInput& shape, ShapeTessellation local) {
  // There is one entry per id, and emplace would not replace an old one, so it is removed first
  // with its bytes and its use-order node.
  if (const auto old = local_.find(shape.id); old != local_.end()) {
    bytes_ -= old->second.bytes;
    use_order_.erase(old->second.use);
    local_.erase(old);
  }
  // Measured before the move below empties the tessellation.
  const std::size_t n = tessellation_bytes(local);
  use_order_.push_front(Use{true, shape.id});
  LocalEntry entry{shape.records.data(),     shape.records.size(),     shape.fill_styles.data(),
                   shape.fill_styles.size(), shape.line_styles.data(), shape.line_styles.size(),
                   shape.non_zero_winding,   std::move(local),         n,
                   use_order_.begin()};
  auto [it, inserted] = local_.emplace(shape.id, std::move(entry));
  bytes_ += n;
  // The new entry is at the front of the use order, so eviction leaves it and the returned pointer
  // stays valid.
  evict_over_budget();
  return &it->second.tessellation;
}

bool append_shape_items(MeshCache& cache, const ShapeInput& shape, const swf::Matrix& matrix,
                        const BitmapSource* bitmaps, std::vector<DrawItem>& out) {
  const std::uint64_t key = shape_key(shape.id, matrix);
  if (const std::vector<DrawItem>* hit = cache.find(key)) {
    out.insert(out.end(), hit->begin(), hit->end());
    return true;
  }
  // A new placement: place the shape's own tessellation when the cache has
  // it (telling again what tessellating would tell), else tessellate.
  const ShapeTessellation* local = cache.find_local(shape);
  if (local != nullptr) {
    report_tessellation(*local, shape.id);
  } else {
    std::optional<ShapeTessellation> fresh = tessellate_shape_local(shape);
    // A failure stores nothing and leaves out as it was, so the next call tries again.
    if (!fresh) return false;
    local = cache.insert_local(shape, std::move(*fresh));
  }
  // Placing must come before cache.insert(), which may evict the tessellation that local points
  // to. The items are likewise copied to out before they are moved into the cache.
  std::vector<DrawItem> items = place_tessellation(*local, matrix, bitmaps);
  out.insert(out.end(), items.begin(), items.end());
  cache.insert(key, std::move(items));
  return true;
}

bool append_morph_items(MeshCache& cache, const ShapeInput& start, const MorphEnd& end, std::uint16_t ratio,
                        const swf::Matrix& matrix, const BitmapSource* bitmaps, std::vector<DrawItem>& out) {
  const std::uint64_t key = morph_key(start.id, matrix, ratio);
  if (const std::vector<DrawItem>* hit = cache.find(key)) {
    out.insert(out.end(), hit->begin(), hit->end());
    return true;
  }
  const MorphedShape shape = morph_shape(start, end, ratio);
  // The in-between shape is tessellated afresh for each new key and not stored by id, because
  // local entries are told apart without the ratio. Only its placed items are cached.
  const std::optional<ShapeTessellation> local = tessellate_shape_local(shape.input());
  if (!local) return false;
  std::vector<DrawItem> items = place_tessellation(*local, matrix, bitmaps);
  out.insert(out.end(), items.begin(), items.end());
  cache.insert(key, std::move(items));
  return true;
}

}  // namespace vorlux::render

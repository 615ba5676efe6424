// The engine's cache of tessellated shapes, keyed by the SipHash-1-3 digest
// of the shape's id and placement matrix. A shape drawn again under the same
// matrix costs one key and one copy of its draw items (a mesh and paint for
// each fill region and stroke) instead of a tessellation.
//
// The cache is bounded by the bytes its meshes hold: past the budget the
// least recently used entries are evicted (the newest entry always stays).
// An evicted shape is simply tessellated again, to the same items. Owned by
// one engine and used from its thread only; no lock.
//
// Beside the placed meshes the cache keeps each shape's tessellation in its
// own pixels (at most one a shape id), so a shape met under a new matrix (a
// moving shape) is placed from it instead of being tessellated again: the
// same mesh bit for bit, and the same diagnostics. These count against the
// same budget and take part in the same least-recently-used order (placing
// from one uses it); an evicted one is tessellated again when next needed.
// A shape id stands for one shape until clear(), as for the placed meshes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <unordered_map>

#include "engine/render/frame.h"
#include "engine/render/morph.h"
#include "engine/render/shape_input.h"
#include "engine/render/tessellator.h"
#include "swf/types.h"

namespace vorlux::render {

// SipHash-1-3 with both keys 0 of the id (u16 little-endian) followed by a, b,
// c, d, tx, ty (i32 little-endian): 26 bytes.
std::uint64_t shape_key(std::uint16_t shape_id, const swf::Matrix& matrix);
// A morph shape's key: the same 26 bytes followed by the ratio (u16
// little-endian).
std::uint64_t morph_key(std::uint16_t shape_id, const swf::Matrix& matrix, std::uint16_t ratio);

class MeshCache {
 public:
  static constexpr std::size_t kDefaultByteBudget = std::size_t(64) << 20;

  explicit MeshCache(std::size_t byte_budget = kDefaultByteBudget) : budget_(byte_budget) {}

  // The entry under the key, now the most recently used; null when absent.
  // The pointer stays valid until the next insert() or clear().
  const std::vector<DrawItem>* find(std::uint64_t key);
  // Stores the items (replacing an entry with the same key), then evicts the
  // least recently used entries while over budget.
  void insert(std::uint64_t key, std::vector<DrawItem> items);
  void clear();

  // The shape's cached tessellation in its own pixels, now the most recently
  // used; null when absent or stored for another shape under the same id.
  // Valid until the next insert(), insert_local() or clear().
  const ShapeTessellation* find_local(const ShapeInput& shape);
  const ShapeTessellation* insert_local(const ShapeInput& shape, ShapeTessellation local);
  std::size_t local_size() const { return local_.size(); }

  std::size_t size() const { return entries_.size(); }
  std::size_t bytes() const { return bytes_; }
  std::size_t byte_budget() const { return budget_; }

  // What one cached entry, or one shape's own tessellation, counts against
  // the budget.
  static std::size_t mesh_bytes(const Mesh& mesh);
  static std::size_t entry_bytes(const std::vector<DrawItem>& items);
  static std::size_t tessellation_bytes(const ShapeTessellation& t);

 private:
  // An entry of either kind in the use order: a placed mesh by its key, or
  // a shape's own tessellation by its shape id.
  struct Use {
    bool local;
    std::uint64_t key;
  };
  using UseList = std::list<Use>;
  struct Entry {
    std::vector<DrawItem> items;
    std::size_t bytes;
    UseList::iterator use;
  };
  void evict_over_budget();

  std::size_t budget_;
  std::size_t bytes_ = 0;
  std::unordered_map<std::uint64_t, Entry> entries_;
  UseList use_order_;  // most recently used first

  struct LocalEntry {
    const ShapeRecord* records;
    std::size_t record_count;
    const FillStyle* fill_styles;
    std::size_t fill_count;
    const LineStyle* line_styles;
    std::size_t line_count;
    bool non_zero_winding;
    ShapeTessellation tessellation;
    std::size_t bytes;
    UseList::iterator use;
    bool holds(const ShapeInput& s) const;
  };
  std::unordered_map<std::uint16_t, LocalEntry> local_;
};

// Appends the shape's draw items under the matrix to `out`, from the cache or
// tessellating on a miss (bitmap fills read `bitmaps`). False, and nothing
// appended or stored, when the shape gives no tessellation at all, so that it
// is tried (and reported) again next time.
bool append_shape_items(MeshCache& cache, const ShapeInput& shape, const swf::Matrix& matrix,
                        const BitmapSource* bitmaps, std::vector<DrawItem>& out);

// The same for a morph shape at a ratio: the shape between start and end is
// built and tessellated on a miss (no tessellation is kept in shape pixels).
bool append_morph_items(MeshCache& cache, const ShapeInput& start, const MorphEnd& end, std::uint16_t ratio,
                        const swf::Matrix& matrix, const BitmapSource* bitmaps, std::vector<DrawItem>& out);

}  // namespace vorlux::render

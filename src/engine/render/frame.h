// The records that cross the renderer boundary: what the engine asks a
// renderer to draw (DrawItem, Mesh and its parts) and what it gets back
// (RgbaFrame). Plain values; each is owned by whoever holds it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "swf/types.h"

namespace vorlux::render {

// Four floats from 0 to 1: red, green, blue, alpha.
struct ColorF {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 0.0f;
  bool operator==(const ColorF&) const = default;
};

inline constexpr ColorF kWhite{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr ColorF kGrey{0.5f, 0.5f, 0.5f, 1.0f};

struct Vec2 {
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(const Vec2&) const = default;
};

// A packed RGBA8 colour: red in bits 0-7, green 8-15, blue 16-23, alpha 24-31,
// so its little-endian bytes are one RGBA pixel.
using PackedColor = std::uint32_t;

inline constexpr PackedColor pack_rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  return PackedColor(r) | PackedColor(g) << 8 | PackedColor(b) << 16 | PackedColor(a) << 24;
}

// An image of RGBA8 pixels, straight alpha, rows top first, no row padding:
// rgba.size() == width * height * 4.
struct RgbaFrame {
  std::vector<std::uint8_t> rgba;
  double timestamp = 0.0;
  std::uint32_t frame_index = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A frame of the given size with every pixel set to the background colour.
// Throws std::bad_alloc when the buffer cannot be had.
RgbaFrame make_background_frame(std::uint32_t width, std::uint32_t height, PackedColor background);

// Makes `frame` such a frame in place, keeping its buffer when that is large
// enough (no allocation then); timestamp and frame_index become 0. Throws
// std::bad_alloc when a larger buffer cannot be had.
void fill_background_frame(RgbaFrame& frame, std::uint32_t width, std::uint32_t height, PackedColor background);

struct Vertex {
  ColorF color;   // the producer's record; renderers never read it
  Vec2 position;  // output pixels, origin top-left, y down
  Vec2 uv;        // (0, 0) top-left of the bitmap, (1, 1) bottom-right
  bool operator==(const Vertex&) const = default;
};

// The producer's record of an index range and its colour; renderers never read it.
struct MeshBatch {
  ColorF color;
  std::uint32_t first_index = 0;
  std::uint32_t index_count = 0;
  bool operator==(const MeshBatch&) const = default;
};

// Bytes that never change once made, held by any number of owners: a copy
// shares them (no byte is copied), so a bitmap decoded once is drawn from
// every mesh, cache entry and render worker that uses it. Equal when the
// bytes are equal.
class SharedBytes {
 public:
  using Bytes = std::vector<std::uint8_t>;
  SharedBytes() = default;
  SharedBytes(std::shared_ptr<const Bytes> bytes) : bytes_(std::move(bytes)) {}
  SharedBytes(Bytes bytes) : bytes_(std::make_shared<const Bytes>(std::move(bytes))) {}
  SharedBytes(std::initializer_list<std::uint8_t> bytes) : SharedBytes(Bytes(bytes)) {}

  const std::uint8_t* data() const { return bytes_ ? bytes_->data() : nullptr; }
  std::size_t size() const { return bytes_ ? bytes_->size() : 0; }
  bool empty() const { return size() == 0; }
  const std::uint8_t* begin() const { return data(); }
  const std::uint8_t* end() const { return data() + size(); }
  std::uint8_t operator[](std::size_t i) const { return (*bytes_)[i]; }
  std::span<const std::uint8_t> span() const { return {data(), size()}; }
  operator std::span<const std::uint8_t>() const { return span(); }
  // A copy of the bytes to change and share anew.
  Bytes copy() const { return Bytes(begin(), end()); }
  // The holder of the bytes (null when empty), for sharing them on.
  const std::shared_ptr<const Bytes>& shared() const { return bytes_; }

  bool operator==(const SharedBytes& o) const {
    return bytes_ == o.bytes_ || std::equal(begin(), end(), o.begin(), o.end());
  }

 private:
  std::shared_ptr<const Bytes> bytes_;
};

// RGBA8 texels, rows top first, width * 4 bytes a row. The list may be shorter
// than width * height * 4: texels past its end are absent and not drawn. The
// texels are shared, never copied, with whoever decoded them.
struct MeshBitmap {
  SharedBytes rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const MeshBitmap&) const = default;
};

// Triangles as index triples into vertices (a remainder of one or two indices
// is ignored). With a bitmap the mesh is drawn from its texels, without one in
// the DrawItem's colour.
struct Mesh {
  std::vector<Vertex> vertices;
  std::vector<std::uint32_t> indices;
  std::vector<MeshBatch> batches;
  std::optional<MeshBitmap> bitmap;
  bool operator==(const Mesh&) const = default;
};

// What a renderer does with one item of the list.
//
// Masks nest as a stack. kMaskBegin opens a new mask: the items after it, up
// to its kMaskEnd, draw nothing on the frame; the pixels their triangles
// cover (by the same coverage rule as drawing, whatever their paint) make up
// the mask. kMaskEnd closes it: the mask, intersected with the mask active
// around it, becomes the active mask, and every item drawn after it shows
// only inside it. kMaskPop removes the innermost active mask. Masks may be
// opened while another one is being built (a mask made of masked content);
// the items of the inner one are clipped by it alone, not by the masks
// around the outer one. Items with an op other than kDraw are markers: their
// mesh, colour, paint and colour transform are not read. An ill-formed
// sequence is safe: a kMaskEnd with no mask open and a kMaskPop with no mask
// active are ignored, and every mask still open or active at the end of the
// list is dropped with it.
//
// Layers nest as a stack too. kLayerBegin opens a layer, transparent
// throughout: the items after it, up to its kLayerEnd, are drawn into it (as
// onto the frame, clipped by the masks made active inside it). kLayerEnd
// composites the layer onto what lies below it (the layer around it, or the
// frame) by the begin marker's `blend` (below), the layer's alpha
// under the marker's `color_transform` (only its alpha multiplier and
// addition are read), clipped by the mask active at its kLayerBegin. Masks
// made active inside a layer end with it. Layers take no part in a mask
// being built: there kLayerBegin and its kLayerEnd are ignored, and the items
// between them mark the mask as any others do. A kLayerEnd with no layer open
// is ignored; a layer still open at the end of the list is composited then.
//
// Compositing, per pixel of the layer with colour s (RGBA8 bytes, straight
// alpha) over the pixel below with colour b: a layer pixel of alpha 0 leaves
// b as it is. Otherwise each colour channel of s is mixed with the mode's
// function f(b, s) by the alpha below, m = ((255 - b.a) * s + b.a * f) / 255,
// and (m, s.a) is blended over b as an item's colour is; all divisions
// truncate. The functions, on channel values 0..255:
//   Normal, Layer  s
//   Multiply       b * s / 255
//   Screen         255 - (255 - b) * (255 - s) / 255
//   Lighten        max(b, s)
//   Darken         min(b, s)
//   Difference     |b - s|
//   Add            min(255, b + s)
//   Subtract       max(0, b - s)
//   Invert         255 - b (the layer's colour is not read)
//   Overlay        b <= 127: 2 * b * s / 255, else 255 - 2 * (255 - b) * (255 - s) / 255
//   HardLight      Overlay with b and s exchanged
// Alpha and Erase change only the alpha below: b.a becomes b.a * s.a / 255
// (Alpha) or b.a * (255 - s.a) / 255 (Erase); its colour stays.
enum class DrawOp : std::uint8_t { kDraw, kMaskBegin, kMaskEnd, kMaskPop, kLayerBegin, kLayerEnd };

// How a gradient continues past its ends.
enum class SpreadMode : std::uint8_t { kPad, kReflect, kRepeat };

// The colour space in which a gradient blends between its stops: kNormal in
// the stored sRGB bytes, kLinearRgb in linear light.
enum class GradientInterpolation : std::uint8_t { kNormal, kLinearRgb };

enum class PaintKind : std::uint8_t {
  kSolid,           // the item's colour; a mesh with a bitmap is drawn from its texels by uv
  kLinearGradient,  // the position along the gradient is (x + 1) / 2 in paint space
  kRadialGradient,  // ... the distance from the origin in paint space
  kFocalGradient,   // ... as radial, seen from the focal point (focal, 0)
  kBitmapFill,      // the mesh's bitmap sampled at the paint-space point (texels)
};

// A gradient stop: the position from 0 to 255 and the colour's RGBA8 bytes.
struct GradientStop {
  std::uint8_t ratio = 0;
  std::array<std::uint8_t, 4> rgba{};
  bool operator==(const GradientStop&) const = default;
};

inline constexpr std::size_t kMaxGradientStops = 15;

// An affine map from output pixels to paint space: (x, y) becomes
// (a * x + c * y + tx, b * x + d * y + ty). Renderers sample it at pixel
// centres.
struct PaintMatrix {
  float a = 1.0f;
  float b = 0.0f;
  float c = 0.0f;
  float d = 1.0f;
  float tx = 0.0f;
  float ty = 0.0f;
  Vec2 apply(Vec2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  bool operator==(const PaintMatrix&) const = default;
};

// Where an item's colour comes from, pixel by pixel.
//
// Gradients: paint space is the gradient square, -1 to 1 on both axes. The
// stops (at least one; sorted by ratio as stored) give the colour at each
// position t from 0 to 1 (ratio / 255): before the first stop the first
// colour, after the last the last one, linearly between neighbours. Positions
// outside 0..1 are brought back by the spread mode.
//
// Bitmap fills: paint space is the bitmap's texels, (0, 0) its top-left
// corner, one unit a texel. `repeat` tiles the bitmap; otherwise points
// outside it take the nearest edge texel. `smooth` blends the four nearest
// texels bilinearly; otherwise the texel under the point is taken.
struct Paint {
  PaintKind kind = PaintKind::kSolid;
  SpreadMode spread = SpreadMode::kPad;
  GradientInterpolation interpolation = GradientInterpolation::kNormal;
  bool repeat = false;
  bool smooth = false;
  float focal = 0.0f;  // kFocalGradient: the focal point's x, -1 to 1
  PaintMatrix to_paint;
  std::uint8_t stop_count = 0;
  std::array<GradientStop, kMaxGradientStops> stops{};
  bool operator==(const Paint&) const = default;
};

// One entry of the list a renderer draws, in list order.
//
// The paint gives each covered pixel a colour (kSolid: `color`, or for a mesh
// with a bitmap its texel); then `color_transform` applies to that colour:
// each RGBA8 byte c becomes clamp(floor(c * mult / 256) + add, 0, 255) with
// the channel's 8.8 multiplier and its addition (a fully transparent colour
// stays as it is), and the result is blended over the frame. The neutral
// transform leaves every paint exactly as it is.
struct DrawItem {
  DrawItem() = default;
  DrawItem(Mesh m, ColorF c) : mesh(std::move(m)), color(c) {}

  Mesh mesh;
  ColorF color;  // kSolid fill of an untextured mesh; never tints a bitmap
  Paint paint;
  swf::ColorTransform color_transform = swf::ColorTransform::neutral();
  DrawOp op = DrawOp::kDraw;
  swf::BlendMode blend = swf::BlendMode::Normal;  // kLayerBegin: how the layer composites
};

// A marker item (mask begin, end or pop, layer end) with an empty mesh.
inline DrawItem mask_marker(DrawOp op) {
  DrawItem item;
  item.op = op;
  return item;
}

// The marker that opens a layer composited by `blend`, its alpha under the
// transform's alpha terms.
inline DrawItem layer_marker(swf::BlendMode blend, const swf::ColorTransform& alpha) {
  DrawItem item = mask_marker(DrawOp::kLayerBegin);
  item.blend = blend;
  item.color_transform = alpha;
  return item;
}

}  // namespace vorlux::render

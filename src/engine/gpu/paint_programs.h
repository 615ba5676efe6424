// The GPU renderer's programs: one per kind of paint, each evaluating its
// paint at the pixel centre in the fragment shader exactly as the software
// rasteriser does (gradients through their 256-entry ramp, bitmaps by their
// own nearest or bilinear rule, then the colour transform on the 8-bit
// colour), and one that only covers pixels, for masks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/result.h"
#include "engine/render/frame.h"
#include "platform/gpu/gl_objects.h"

namespace vorlux::render {

enum class PaintProgram : std::uint8_t {
  kCover,          // writes no colour (mask coverage)
  kSolid,          // the item's colour, already transformed
  kTextured,       // the mesh's bitmap by texture coordinates
  kLinear,         // gradients through the ramp atlas
  kRadial,
  kFocal,
  kBitmap,         // bitmap fill, nearest texel
  kBitmapSmooth,   // bitmap fill, bilinear
};
inline constexpr std::size_t kPaintProgramCount = 8;

// Texture units: the item's bitmap and the ramp atlas.
inline constexpr std::uint32_t kBitmapUnit = 0;
inline constexpr std::uint32_t kRampUnit = 1;

// One GPU vertex: position (2 floats) and texture coordinate (2 floats).
inline constexpr std::size_t kFloatsPerVertex = 4;

// The uniform locations of one program (-1 where it has none).
struct PaintUniforms {
  std::int32_t color = -1;
  std::int32_t row0 = -1;
  std::int32_t row1 = -1;
  std::int32_t spread = -1;
  std::int32_t focal = -1;
  std::int32_t ramp_row = -1;
  std::int32_t repeat = -1;
  std::int32_t size = -1;
  std::int32_t cx_on = -1;
  std::int32_t cx_mult = -1;
  std::int32_t cx_add = -1;
};

class PaintPrograms {
 public:
  // Compiles and links every program; the text says which failed and why.
  static Result<PaintPrograms> create();

  const platform::gpu::Pipeline& pipeline(PaintProgram p) const { return *pipelines_[std::size_t(p)]; }
  const PaintUniforms& uniforms(PaintProgram p) const { return uniforms_[std::size_t(p)]; }

  // Sets the paint uniforms of the bound program `p` for the item: its paint
  // matrix, spread, focal point, bitmap repetition and size, colour
  // transform, and for kSolid `solid` (RGBA bytes) and for gradients the
  // atlas row.
  void set_item(PaintProgram p, const DrawItem& item, const std::array<std::uint8_t, 4>& solid,
                std::uint32_t ramp_row) const;

 private:
  std::array<std::optional<platform::gpu::Pipeline>, kPaintProgramCount> pipelines_;
  std::array<PaintUniforms, kPaintProgramCount> uniforms_{};
};

// The program that draws the item's paint: kSolid for solid items without a
// bitmap, kTextured with one, and so on.
PaintProgram program_for(const DrawItem& item);

}  // namespace vorlux::render

// The GPU renderer: draws frames with OpenGL 3.3 on an off-screen target and
// reads each one back.
//
// A frame is the background, then every item in list order, each drawn as
// its triangles with its paint evaluated per pixel in the fragment shader
// (solid colours, bitmaps by texture coordinates, gradients through a ramp
// atlas, bitmap fills repeating or clipped, nearest or smoothed) under its
// colour transform, blended on the GPU. Bitmaps and ramps become textures
// the first time they are met and stay cached. Masks live in the stencil
// buffer, one bit for each mask of the stack (see DrawOp), so a frame that
// nests masks deeper than the stencil has bits is drawn by the software
// rasteriser instead, as is a frame with a bitmap the device cannot hold and
// a frame with an item in a blend mode (a layer, see DrawOp).
//
// Coverage is GL's own rasterisation by pixel centres, which is the
// software rasteriser's rule (see engine/cpu/raster.h), and the paints use
// its arithmetic, so the picture is the software renderer's up to the
// blend's rounding (the GPU rounds where the software blend truncates; over
// a transparent pixel the GPU does not divide the colour by the new alpha),
// to an edge that passes within GL's sub-pixel precision of a pixel centre,
// and to a rare texel boundary that 32-bit arithmetic rounds the other way.
//
// Threads: created, used and destroyed on one thread (the engine's). The
// renderer owns its GL context; it makes it current at each call.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "engine/cpu/swf_cpu_renderer.h"
#include "engine/gpu/gpu_textures.h"
#include "engine/gpu/paint_programs.h"
#include "engine/render/frame_renderer.h"
#include "platform/gpu/egl_device.h"
#include "platform/gpu/gl_objects.h"

namespace vorlux::render {

// The largest frame the GPU path takes: a side of this many pixels, and a
// read-back of at most kMaxGpuReadbackBytes with rows padded to 64 pixels.
inline constexpr std::uint32_t kMaxGpuTextureSide = 8192;
inline constexpr std::uint64_t kMaxGpuReadbackBytes = 256ull * 1024 * 1024;
inline constexpr std::uint32_t kReadbackRowAlignPixels = 64;

// Width rounded up to a multiple of kReadbackRowAlignPixels.
constexpr std::uint32_t padded_width(std::uint32_t width) {
  return static_cast<std::uint32_t>((std::uint64_t{width} + kReadbackRowAlignPixels - 1) &
                                    ~std::uint64_t{kReadbackRowAlignPixels - 1});
}

// Masks the stencil can hold at once, one bit each.
inline constexpr std::size_t kMaxGpuMaskDepth = 8;
// Bytes of bitmap texels a renderer keeps as textures between frames.
inline constexpr std::uint64_t kBitmapTextureBudget = 64ull * 1024 * 1024;

// Why the GPU path cannot take a frame of this size, or none when it can.
std::optional<std::string> gpu_size_problem(std::uint32_t width, std::uint32_t height);

class SwfGpuRenderer final : public FrameRenderer {
 public:
  // Sets up a renderer for width x height on the adapter: a context, the
  // render target, the solid-fill pipeline and its buffers. The first failure
  // ends the attempt; its text says what failed. The context is left current
  // on the calling thread.
  static Result<std::unique_ptr<SwfGpuRenderer>> create(const platform::gpu::GpuAdapter& adapter,
                                                        std::uint32_t width, std::uint32_t height);
  ~SwfGpuRenderer() override;
  SwfGpuRenderer(const SwfGpuRenderer&) = delete;
  SwfGpuRenderer& operator=(const SwfGpuRenderer&) = delete;

  // Fill the target / draw the items onto it as render() does, without a
  // clear or a read-back; failures surface at the next render().
  void clear(PackedColor background) override;
  void draw_meshes(std::span<const DrawItem> items) override;
  // A Render error when the context cannot be made current, GL reports an
  // error during the frame or the read-back fails; the renderer stays usable.
  Result<RgbaFrame> render(PackedColor background, std::span<const DrawItem> items) override;
  // The same into the caller's frame, keeping its buffer when it is large
  // enough.
  Status render_into(PackedColor background, std::span<const DrawItem> items, RgbaFrame& frame) override;
  RgbaFrame scale_bitmap(std::span<const std::uint8_t> rgba, std::uint32_t src_width, std::uint32_t src_height,
                         PackedColor background) const override;
  FrameSize size() const override { return {width_, height_}; }

  // GL's name of the device, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)".
  const std::string& device_name() const { return context_->renderer_name(); }

  // True when the frame is drawn by the software rasteriser whatever the
  // device: its masks nest deeper than kMaxGpuMaskDepth, or it opens a layer.
  static bool needs_software(std::span<const DrawItem> items);

  // Frames drawn by the software rasteriser so far, and textures uploaded
  // (bitmaps, ramp rows): for tests and diagnostics.
  std::uint64_t software_frames() const { return software_frames_; }
  std::uint64_t bitmap_uploads() const { return bitmaps_.uploads(); }
  std::uint64_t ramp_uploads() const { return ramps_ ? ramps_->uploads() : 0; }

 private:
  // One item as the GPU draws it: its triangles in the frame's buffers, the
  // pixels they may touch, and the paint's resolved parts.
  struct GpuDraw {
    const DrawItem* item = nullptr;
    DrawOp op = DrawOp::kDraw;
    PaintProgram program = PaintProgram::kSolid;
    bool paints = false;  // draws something outside a mask (a visible paint)
    std::uint32_t first_index = 0;
    std::uint32_t index_count = 0;
    std::int32_t base_vertex = 0;
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // pixel box of the triangles, end exclusive
    const platform::gpu::Texture2D* texture = nullptr;
    std::uint32_t ramp_row = 0;
    std::array<std::uint8_t, 4> solid{};
  };
  // A mask of the stack: its stencil bit is 1 << its index.
  struct MaskLayer {
    bool building = false;
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // where its bit may be set
  };

  SwfGpuRenderer(std::unique_ptr<platform::gpu::GpuContext> context, std::uint32_t width, std::uint32_t height,
                 PaintPrograms programs, RampAtlas ramps);
  // Fills draws_ and the vertex and index scratch from the items, resolving
  // textures; false when the device cannot take one of them.
  bool collect(std::span<const DrawItem> items);
  bool collect_item(const DrawItem& item, GpuDraw& d);
  // Draws draws_ onto the target in list order, masks through the stencil.
  void replay();
  void draw_one(const GpuDraw& d, PaintProgram program, const platform::gpu::StencilState& stencil,
                PaintProgram& bound);
  void clear_layer_bit(std::size_t index);
  Status read_back(RgbaFrame& frame);

  // Declared first so that it is destroyed last, after every GL object.
  std::unique_ptr<platform::gpu::GpuContext> context_;
  std::uint32_t width_;
  std::uint32_t height_;
  SwfCpuRenderer software_;
  std::optional<platform::gpu::RenderTarget> target_;
  std::optional<PaintPrograms> programs_;
  std::optional<platform::gpu::GpuBuffer> uniforms_;
  std::optional<platform::gpu::GpuBuffer> vertices_;
  std::optional<platform::gpu::GpuBuffer> indices_;
  BitmapTextures bitmaps_{kBitmapTextureBudget};
  std::optional<RampAtlas> ramps_;
  std::uint64_t frame_count_ = 0;
  std::uint64_t software_frames_ = 0;
  // Scratch reused from frame to frame.
  std::vector<GpuDraw> draws_;
  std::vector<float> vertex_scratch_;
  std::vector<std::uint32_t> index_scratch_;
  std::array<MaskLayer, kMaxGpuMaskDepth> layers_{};
  std::size_t depth_ = 0;
};

}  // namespace vorlux::render

// The GPU renderer: draws frames with OpenGL 3.3 on an off-screen target and
// reads each one back.
//
// A frame is the background, then one layer holding every bitmap item (drawn
// on the CPU by the software rasteriser and uploaded), then every untextured
// item in list order as flat-coloured triangles blended on the GPU. That
// order equals list order only while no bitmap follows an untextured item; a
// frame where one does is drawn whole by the software rasteriser instead, so
// a movie looks the same whichever renderer an engine got. Frames with masks,
// gradient or bitmap-fill paints or colour transforms go the same way.
//
// Threads: created, used and destroyed on one thread (the engine's). The
// renderer owns its GL context; it makes it current at each call.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "engine/cpu/swf_cpu_renderer.h"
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

  // Fill the target / draw untextured triangles onto it; failures surface at
  // the next render().
  void clear(PackedColor background) override;
  void draw_meshes(std::span<const DrawItem> items) override;
  // A Render error when the context cannot be made current, GL reports an
  // error during the frame or the read-back fails; the renderer stays usable.
  Result<RgbaFrame> render(PackedColor background, std::span<const DrawItem> items) override;
  RgbaFrame scale_bitmap(std::span<const std::uint8_t> rgba, std::uint32_t src_width, std::uint32_t src_height,
                         PackedColor background) const override;
  FrameSize size() const override { return {width_, height_}; }

  // GL's name of the device, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)".
  const std::string& device_name() const { return context_->renderer_name(); }

  // True when the GPU path would draw these items in another order than the
  // list (a bitmap after an untextured item that draws something).
  static bool needs_list_order(std::span<const DrawItem> items);
  // True when the frame is drawn by the software rasteriser: it needs list
  // order, a mask, a paint other than a solid colour or a colour transform.
  static bool needs_software(std::span<const DrawItem> items);

 private:
  SwfGpuRenderer(std::unique_ptr<platform::gpu::GpuContext> context, std::uint32_t width, std::uint32_t height);
  // Draws one mesh filled with `color`; nothing for a mesh without vertices
  // or whole in-range triangles.
  void draw_mesh(const Mesh& mesh, const ColorF& color);
  Result<RgbaFrame> read_back();

  // Declared first so that it is destroyed last, after every GL object.
  std::unique_ptr<platform::gpu::GpuContext> context_;
  std::uint32_t width_;
  std::uint32_t height_;
  SwfCpuRenderer software_;
  std::optional<platform::gpu::RenderTarget> target_;
  std::optional<platform::gpu::Pipeline> pipeline_;
  std::optional<platform::gpu::GpuBuffer> uniforms_;
  std::optional<platform::gpu::GpuBuffer> vertices_;
  std::optional<platform::gpu::GpuBuffer> indices_;
  // Scratch reused from frame to frame.
  std::vector<float> vertex_scratch_;
  std::vector<std::uint32_t> index_scratch_;
  std::vector<std::uint8_t> layer_;
};

}  // namespace vorlux::render

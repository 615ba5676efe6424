/*
 * Tries the hardware adapters in the order they are listed and keeps the first renderer that can
 * be created. A failure on the way becomes an error text, which is logged before the software
 * renderer is returned instead.
 */
#include "engine/gpu/renderer_selection.h"

#include <string>

#include "core/log.h"
#include "engine/cpu/swf_cpu_renderer.h"
#include "engine/gpu/swf_gpu_renderer.h"
#include "platform/gpu/egl_device.h"

namespace vorlux::render {
namespace {

constexpr const char* kLogTarget = "vorlux_lib::engine::swf_render_engine";

// The GPU renderer on the first hardware device that takes the size, or the
// reason there is none (the first device's failure when all fail).
Result<std::unique_ptr<SwfGpuRenderer>> set_up_gpu(std::uint32_t width, std::uint32_t height) {
  namespace gpu = platform::gpu;
  auto adapters = gpu::enumerate_adapters();
  std::string first_failure;
  if (adapters) {
    for (const gpu::GpuAdapter& adapter : adapters.value()) {
      if (adapter.kind != gpu::DeviceKind::Hardware) continue;
      auto renderer = SwfGpuRenderer::create(adapter, width, height);
      // create() also checks the frame size, so a size beyond the fixed GPU limits fails on each
      // adapter and ends on the CPU.
      if (renderer) return renderer;
      if (first_failure.empty()) first_failure = renderer.error().text();
    }
  }
  // Covers a failed enumeration, an empty list and a list without hardware devices alike.
  if (first_failure.empty()) return AppError::render("No suitable GPU adapter found");
  return AppError::render("GPU device creation failed: " + first_failure);
}

}  // namespace

std::unique_ptr<FrameRenderer> create_frame_renderer(std::uint32_t width, std::uint32_t height) {
  auto gpu = set_up_gpu(width, height);
  if (gpu) {
    // The device name is read before the move below empties the result.
    VX_LOG_INFO(kLogTarget, "[RenderEngine] Using GPU renderer {}x{} ({})", width, height,
                gpu.value()->device_name());
    return std::move(gpu).value();
  }
  VX_LOG_WARN(kLogTarget, "[RenderEngine] GPU renderer failed ({}), falling back to CPU", gpu.error().text());
  return std::make_unique<SwfCpuRenderer>(width, height);
}

}  // namespace vorlux::render

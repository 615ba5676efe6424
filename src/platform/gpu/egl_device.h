// Off-screen OpenGL through EGL: the graphics devices of the machine and one
// OpenGL 3.3 core context per user, with no window and no display server.
//
// Devices are found by EGL device enumeration (EGL_EXT_device_enumeration with
// EGL_EXT_platform_device); where that is missing, Mesa's surfaceless platform
// gives the one device it picks. Mesa's software rasteriser appears as a device
// too; its extension list names EGL_MESA_device_software, which is how it is
// told from a hardware device.
//
// Each device's EGL display is initialised once per process, on first use, and
// never terminated: terminating a display would destroy the contexts of every
// other user of it, and a display may serve several engines on several threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpu/gpu_result.h"

namespace vorlux::platform::gpu {

enum class DeviceKind : std::uint8_t { Hardware, Software };

// How a device was reached.
enum class DeviceWay : std::uint8_t { Enumerated, Surfaceless };

// One graphics device. A plain value; its display handle stays valid for the
// rest of the process.
struct GpuAdapter {
  void* display = nullptr;  // an initialised EGLDisplay
  DeviceKind kind = DeviceKind::Software;
  DeviceWay way = DeviceWay::Enumerated;
  std::string description;  // e.g. "/dev/dri/renderD128" or "software"
};

// Every device that could be initialised, hardware devices first, each group
// in the order EGL lists them. Fails only when neither way gives any device;
// the message then says why. Thread-safe.
GpuResult<std::vector<GpuAdapter>> enumerate_adapters();

// The first adapter of the given kind, or a failure naming what was missing.
GpuResult<GpuAdapter> find_adapter(DeviceKind kind);

// The device of Mesa's surfaceless platform, the way enumerate_adapters()
// takes when enumeration gives nothing. Thread-safe.
GpuResult<GpuAdapter> surfaceless_adapter();

// One OpenGL 3.3 core context on an adapter, never bound to a surface.
//
// Threads: created current on the creating thread; the owner uses it, and
// every GL object made while it is current, on one thread at a time and calls
// make_current() before GL work whenever it may have changed threads. The
// destructor must run on the thread where the context is current (or where no
// context is): it releases and destroys the context, never the display.
class GpuContext {
 public:
  static GpuResult<std::unique_ptr<GpuContext>> create(const GpuAdapter& adapter);
  ~GpuContext();
  GpuContext(const GpuContext&) = delete;
  GpuContext& operator=(const GpuContext&) = delete;

  // Binds the context to the calling thread (no-op when already bound here).
  GpuStatus make_current();
  // Leaves the calling thread with no current context, so that later GL calls
  // on it touch no context at all.
  static void release_current();
  // The first pending GL error as a message ("GL error 0x0505 in <what>"),
  // clearing every pending one; success when there was none.
  GpuStatus take_error(const char* what);

  // GL_MAX_TEXTURE_SIZE of the device.
  std::uint32_t max_texture_size() const { return max_texture_size_; }
  // GL_RENDERER, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)".
  const std::string& renderer_name() const { return renderer_name_; }

 private:
  GpuContext(void* display, void* context) : display_(display), context_(context) {}
  void* display_;
  void* context_;
  std::uint32_t max_texture_size_ = 0;
  std::string renderer_name_;
};

}  // namespace vorlux::platform::gpu

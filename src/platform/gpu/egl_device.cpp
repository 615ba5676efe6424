/*
 * Finds the machine's graphics devices through EGL and opens OpenGL contexts on them without a
 * surface. One process-wide table loads the extension functions, initialises displays under a lock
 * and remembers them, so repeated listings reuse the same displays. Listing tries device
 * enumeration first and turns to the surfaceless platform only when that yields nothing. An
 * adapter from either way carries its display into GpuContext::create, which makes a context,
 * binds it to the calling thread and reads the device's limits. Failures travel back as text
 * holding the EGL or GL error code.
 */
#include "platform/gpu/egl_device.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include "platform/gpu/gl_api.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <string_view>

namespace vorlux::platform::gpu {
namespace {

constexpr EGLint kMaxDevices = 32;
constexpr EGLint kGlMajor = 3;
constexpr EGLint kGlMinor = 3;
// Bounds the draining loop in take_error, which would otherwise spin forever if glGetError kept
// reporting an error, as it may without a usable context.
constexpr int kMaxDrainedErrors = 16;
constexpr std::string_view kSoftwareDeviceExtension = "EGL_MESA_device_software";

// Compares whole space-separated names. A plain substring search would find "EGL_EXT_device_drm"
// inside "EGL_EXT_device_drm_render_node" and report an extension that isn't there. A null list
// holds nothing.
bool has_extension(const char* list, std::string_view name) {
  if (list == nullptr) return false;
  std::string_view rest(list);
  while (!rest.empty()) {
    const auto space = rest.find(' ');
    const std::string_view token = rest.substr(0, space);
    if (token == name) return true;
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  return false;
}

// eglGetError returns the last call's error and resets it, so this must run right after the failed
// call, before another EGL call on the thread.
std::string egl_error_text(const char* what) {
  return fmt::format("{} failed (EGL error 0x{:04X})", what, static_cast<unsigned>(eglGetError()));
}

// The client entry points, looked up once. eglGetPlatformDisplayEXT is not
// exported by the loader, so everything comes through eglGetProcAddress.
struct EglEntryPoints {
  // Each pointer stays null when its extension is missing; the two flags below tell whether a
  // whole way of reaching devices can be used.
  PFNEGLQUERYDEVICESEXTPROC query_devices = nullptr;
  PFNEGLQUERYDEVICESTRINGEXTPROC query_device_string = nullptr;
  PFNEGLGETPLATFORMDISPLAYEXTPROC get_platform_display = nullptr;
  PFNEGLQUERYDISPLAYATTRIBEXTPROC query_display_attrib = nullptr;
  bool device_platform = false;
  bool surfaceless_platform = false;
};

template <class F>
F lookup(const char* name) {
  return reinterpret_cast<F>(eglGetProcAddress(name));
}

// Extensions are checked before each lookup because eglGetProcAddress may return a non-null
// pointer even for a function the implementation doesn't support.
EglEntryPoints load_entry_points() {
  EglEntryPoints e;
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (client == nullptr) {
    eglGetError();  // EGL_BAD_DISPLAY without client extensions; nothing to use
    return e;
  }
  if (has_extension(client, "EGL_EXT_platform_base"))
    e.get_platform_display = lookup<PFNEGLGETPLATFORMDISPLAYEXTPROC>("eglGetPlatformDisplayEXT");
  if (has_extension(client, "EGL_EXT_device_enumeration") || has_extension(client, "EGL_EXT_device_base")) {
    e.query_devices = lookup<PFNEGLQUERYDEVICESEXTPROC>("eglQueryDevicesEXT");
    e.query_device_string = lookup<PFNEGLQUERYDEVICESTRINGEXTPROC>("eglQueryDeviceStringEXT");
  }
  if (has_extension(client, "EGL_EXT_device_query") || has_extension(client, "EGL_EXT_device_base"))
    e.query_display_attrib = lookup<PFNEGLQUERYDISPLAYATTRIBEXTPROC>("eglQueryDisplayAttribEXT");
  // Set only when every function that enumerate_devices calls is present, so that method needs no
  // null checks of its own.
  e.device_platform = e.get_platform_display != nullptr && e.query_devices != nullptr &&
                      e.query_device_string != nullptr && has_extension(client, "EGL_EXT_platform_device");
  e.surfaceless_platform = e.get_platform_display != nullptr && has_extension(client, "EGL_MESA_platform_surfaceless");
  return e;
}

// The process-wide table of initialised displays. A display enters it after a
// successful eglInitialize and stays for the life of the process.
class DisplayTable {
 public:
  // The local static is built on first use, and C++ makes that construction thread-safe, so the
  // entry points are loaded exactly once.
  static DisplayTable& instance() {
    static DisplayTable table;
    return table;
  }

  GpuResult<GpuAdapter> surfaceless_only() {
    std::lock_guard lock(mutex_);
    if (!entry_.surfaceless_platform) return GpuResult<GpuAdapter>::failure("EGL surfaceless platform unavailable");
    std::string why;
    if (auto a = surfaceless(why)) return *a;
    return GpuResult<GpuAdapter>::failure(why);
  }

  // Holds the lock for the whole listing, so two threads can't initialise and record the same
  // display at once. The reason gathered along the way is used only when no device was found.
  GpuResult<std::vector<GpuAdapter>> adapters() {
    std::lock_guard lock(mutex_);
    std::vector<GpuAdapter> found;
    std::string why;
    if (entry_.device_platform) {
      enumerate_devices(found, why);
    } else {
      why = "EGL device enumeration unavailable";
    }
    if (found.empty() && entry_.surfaceless_platform) {
      // A failure here overwrites the reason left by enumeration, so the message describes the
      // last way tried.
      if (auto a = surfaceless(why)) found.push_back(*a);
    } else if (found.empty() && why.empty()) {
      why = "EGL surfaceless platform unavailable";
    }
    if (found.empty()) return GpuResult<std::vector<GpuAdapter>>::failure(why.empty() ? "no EGL device" : why);
    // The stable form keeps EGL's order within each group: software A, hardware B, hardware C
    // becomes B, C, A.
    std::stable_partition(found.begin(), found.end(),
                          [](const GpuAdapter& a) { return a.kind == DeviceKind::Hardware; });
    return found;
  }

 private:
  DisplayTable() : entry_(load_entry_points()) {}

  // Must be called with the lock held. On failure the display isn't recorded, so a later listing
  // tries it again.
  bool initialise(EGLDisplay display, std::string& why) {
    // EGL returns the same display handle for the same platform and device, so comparing handles
    // is enough to recognise one from an earlier listing.
    if (std::find(initialised_.begin(), initialised_.end(), display) != initialised_.end()) return true;
    EGLint major = 0;
    EGLint minor = 0;
    if (eglInitialize(display, &major, &minor) != EGL_TRUE) {
      why = egl_error_text("eglInitialize");
      return false;
    }
    initialised_.push_back(display);
    return true;
  }

  void enumerate_devices(std::vector<GpuAdapter>& found, std::string& why) {
    EGLDeviceEXT devices[kMaxDevices];
    EGLint count = 0;
    // At most kMaxDevices handles are written and counted; devices beyond that number are not
    // listed.
    if (entry_.query_devices(kMaxDevices, devices, &count) != EGL_TRUE) {
      why = egl_error_text("eglQueryDevicesEXT");
      return;
    }
    if (count == 0) why = "EGL lists no device";
    for (EGLint i = 0; i < count; ++i) {
      const char* ext = entry_.query_device_string(devices[i], EGL_EXTENSIONS);
      EGLDisplay display = entry_.get_platform_display(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
      if (display == EGL_NO_DISPLAY) {
        why = egl_error_text("eglGetPlatformDisplayEXT");
        continue;
      }
      // A device that fails is skipped and the others still count, so one broken driver doesn't
      // hide the rest.
      if (!initialise(display, why)) continue;
      GpuAdapter a;
      a.display = display;
      a.way = DeviceWay::Enumerated;
      a.kind = has_extension(ext, kSoftwareDeviceExtension) ? DeviceKind::Software : DeviceKind::Hardware;
      a.description = describe(devices[i], ext, a.kind, i);
      found.push_back(std::move(a));
    }
  }

  // Prefers the render node's file, then the primary device file, then a made-up label. The index
  // serves only that label, as in "device 2".
  std::string describe(EGLDeviceEXT device, const char* ext, DeviceKind kind, EGLint index) {
    // Mesa's software device also claims the render-node extension, but
    // answers no file; only a real node names one.
    if (has_extension(ext, "EGL_EXT_device_drm_render_node")) {
      if (const char* node = entry_.query_device_string(device, EGL_DRM_RENDER_NODE_FILE_EXT)) return node;
    }
    if (has_extension(ext, "EGL_EXT_device_drm")) {
      if (const char* file = entry_.query_device_string(device, EGL_DRM_DEVICE_FILE_EXT)) return file;
    }
    eglGetError();  // a device without a file leaves EGL_BAD_PARAMETER behind
    return kind == DeviceKind::Software ? std::string("software") : fmt::format("device {}", index);
  }

  // Called with the lock held, and only after surfaceless_platform was found true, since the
  // display function is used unchecked.
  std::optional<GpuAdapter> surfaceless(std::string& why) {
    EGLDisplay display = entry_.get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
      why = egl_error_text("eglGetPlatformDisplayEXT(surfaceless)");
      return std::nullopt;
    }
    if (!initialise(display, why)) return std::nullopt;
    GpuAdapter a;
    a.display = display;
    a.way = DeviceWay::Surfaceless;
    // The display names its device where EGL_EXT_device_query is there; a
    // device that cannot be asked counts as software, so an unknown device
    // is never taken for a graphics card.
    a.kind = DeviceKind::Software;
    a.description = "surfaceless";
    EGLAttrib device = 0;
    // Each condition guards the next: both functions must exist, and the query must succeed with a
    // device, before the value is used as a device handle.
    if (entry_.query_display_attrib != nullptr && entry_.query_device_string != nullptr &&
        entry_.query_display_attrib(display, EGL_DEVICE_EXT, &device) == EGL_TRUE && device != 0) {
      auto* dev = reinterpret_cast<EGLDeviceEXT>(device);
      const char* ext = entry_.query_device_string(dev, EGL_EXTENSIONS);
      // Only a readable extension list without the software mark raises the kind to hardware; a
      // null list leaves it as software.
      if (ext != nullptr && !has_extension(ext, kSoftwareDeviceExtension)) a.kind = DeviceKind::Hardware;
      a.description = describe(dev, ext, a.kind, 0);
    }
    // The optional queries may have failed harmlessly; clearing their error keeps it out of a
    // later message.
    eglGetError();
    return a;
  }

  std::mutex mutex_;
  const EglEntryPoints entry_;
  std::vector<EGLDisplay> initialised_;
};

}  // namespace

GpuResult<std::vector<GpuAdapter>> enumerate_adapters() { return DisplayTable::instance().adapters(); }

GpuResult<GpuAdapter> surfaceless_adapter() { return DisplayTable::instance().surfaceless_only(); }

// Runs a full listing each time and takes the first match. When the listing itself fails, its
// reason is passed on in place of the "no ... device" text.
GpuResult<GpuAdapter> find_adapter(DeviceKind kind) {
  auto all = enumerate_adapters();
  if (!all) return GpuStatus::failure(all.message());
  for (auto& a : all.value()) {
    if (a.kind == kind) return a;
  }
  return GpuResult<GpuAdapter>::failure(kind == DeviceKind::Hardware ? "no hardware graphics device"
                                                                     : "no software graphics device");
}

// On success the new context is left current on the calling thread, replacing any other context
// that was current there.
GpuResult<std::unique_ptr<GpuContext>> GpuContext::create(const GpuAdapter& adapter) {
  using R = GpuResult<std::unique_ptr<GpuContext>>;
  auto* display = static_cast<EGLDisplay>(adapter.display);
  if (display == EGL_NO_DISPLAY) return R::failure("no EGL display");
  const char* ext = eglQueryString(display, EGL_EXTENSIONS);
  // Without this extension a context can't be made current with no surface, which is the only way
  // this class binds one.
  if (!has_extension(ext, "EGL_KHR_surfaceless_context"))
    return R::failure("EGL_KHR_surfaceless_context unsupported");
  // The bound API is per thread and starts as OpenGL ES; eglCreateContext would make an ES context
  // without this call.
  if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) return R::failure(egl_error_text("eglBindAPI"));

  EGLConfig config = EGL_NO_CONFIG_KHR;
  if (!has_extension(ext, "EGL_KHR_no_config_context")) {
    // Used only when a context needs a config. A surface type of 0 asks for no kind of surface, so
    // configs without window or pbuffer support also qualify.
    const EGLint wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
    EGLint n = 0;
    if (eglChooseConfig(display, wanted, &config, 1, &n) != EGL_TRUE || n < 1)
      return R::failure("no EGL config for OpenGL");
  }
  const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION_KHR,
                            kGlMajor,
                            EGL_CONTEXT_MINOR_VERSION_KHR,
                            kGlMinor,
                            EGL_CONTEXT_OPENGL_PROFILE_MASK_KHR,
                            EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT_KHR,
                            EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, attribs);
  if (context == EGL_NO_CONTEXT) return R::failure(egl_error_text("eglCreateContext(OpenGL 3.3 core)"));
  // From here the object owns the context, so every early return below destroys it through the
  // destructor.
  std::unique_ptr<GpuContext> ctx(new GpuContext(display, context));
  if (auto st = ctx->make_current(); !st) return st;

  GLint max_tex = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_tex);
  ctx->max_texture_size_ = max_tex > 0 ? static_cast<std::uint32_t>(max_tex) : 0;
  const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  ctx->renderer_name_ = name != nullptr ? name : "";
  // Catches errors from the two queries above, so a new context starts with no pending GL error to
  // confuse its first user.
  if (auto st = ctx->take_error("context set-up"); !st) return st;
  return ctx;
}

GpuContext::~GpuContext() {
  // Unbinds only if this context is current on this thread. EGL puts off destroying a context that
  // is still current, so it is released first.
  if (eglGetCurrentContext() == context_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(display_, context_);
}

GpuStatus GpuContext::make_current() {
  if (eglGetCurrentContext() == context_) return {};
  // Repeated here because the API binding belongs to the thread, and this thread may not be the
  // one that ran create.
  if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) return GpuStatus::failure(egl_error_text("eglBindAPI"));
  if (eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) != EGL_TRUE)
    return GpuStatus::failure(egl_error_text("eglMakeCurrent"));
  return {};
}

// Static because it releases whichever context is current, even one of another GpuContext, through
// the display that context belongs to.
void GpuContext::release_current() {
  EGLDisplay display = eglGetCurrentDisplay();
  if (display != EGL_NO_DISPLAY) eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

// GL can hold several error flags at once. The first one read goes into the message and the rest
// are dropped, so they aren't blamed on the next step.
GpuStatus GpuContext::take_error(const char* what) {
  GLenum first = GL_NO_ERROR;
  for (int i = 0; i < kMaxDrainedErrors; ++i) {
    const GLenum e = glGetError();
    if (e == GL_NO_ERROR) break;
    if (first == GL_NO_ERROR) first = e;
  }
  if (first == GL_NO_ERROR) return {};
  return GpuStatus::failure(fmt::format("GL error 0x{:04X} in {}", static_cast<unsigned>(first), what));
}

}  // namespace vorlux::platform::gpu

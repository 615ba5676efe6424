// The GL objects an off-screen renderer needs: a render target (an RGBA8
// texture inside a framebuffer), buffers, and a pipeline (a GLSL 330 program,
// its vertex layout and its blend state), with an indexed draw and a read-back.
//
// Every object belongs to the GpuContext that was current when it was made.
// Each call, destructors included, must run with that context current on the
// calling thread. Calls record GL errors instead of returning them; the owner
// collects them with GpuContext::take_error at the points it chooses.
//
// Rows: upload() and read_pixels() both take row 0 first in memory, which is
// GL's row 0 (window y = 0). A projection that sends pixel row 0 to clip
// y = -1 therefore reads back top row first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/gpu/gpu_result.h"

namespace vorlux::platform::gpu {

class RenderTarget {
 public:
  // An uninitialised RGBA8 (linear, unsigned normalised) texture of the size,
  // attached as colour 0 of a new framebuffer. Fails when the framebuffer is
  // incomplete or GL reports an error.
  static GpuResult<RenderTarget> create(std::uint32_t width, std::uint32_t height);
  RenderTarget(RenderTarget&& other) noexcept;
  RenderTarget& operator=(RenderTarget&& other) noexcept;
  ~RenderTarget();

  // Fills every pixel with the colour (each channel 0 to 1).
  void clear(float red, float green, float blue, float alpha);
  // Replaces every pixel with `rgba`: width x height pixels, rows packed.
  // A span of another size uploads nothing and records no error.
  void upload(std::span<const std::uint8_t> rgba);
  // Reads every pixel into `out` (rows packed, width x 4 bytes each) and waits
  // for the GPU to finish. Fails when `out` has another size or GL reports an
  // error; `out` is then not a picture.
  GpuStatus read_pixels(std::span<std::uint8_t> out);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::uint32_t framebuffer() const { return framebuffer_; }

 private:
  RenderTarget() = default;
  std::uint32_t texture_ = 0;
  std::uint32_t framebuffer_ = 0;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
};

enum class BufferUsage : std::uint8_t { Vertex, Index, Uniform };

class GpuBuffer {
 public:
  explicit GpuBuffer(BufferUsage usage);
  GpuBuffer(GpuBuffer&& other) noexcept;
  GpuBuffer& operator=(GpuBuffer&& other) noexcept;
  ~GpuBuffer();

  // Replaces the whole contents with `bytes` (the size may change).
  void write(std::span<const std::byte> bytes);
  std::size_t size() const { return size_; }
  BufferUsage usage() const { return usage_; }
  std::uint32_t id() const { return id_; }

 private:
  BufferUsage usage_;
  std::uint32_t id_ = 0;
  std::size_t size_ = 0;
};

enum class BlendFactor : std::uint8_t { Zero, One, SrcAlpha, OneMinusSrcAlpha };

struct BlendComponent {
  BlendFactor src = BlendFactor::One;
  BlendFactor dst = BlendFactor::Zero;
};

// result = src x src-factor + dst x dst-factor, colour and alpha separately.
struct BlendState {
  BlendComponent color;
  BlendComponent alpha;
};

// One float attribute of vertex buffer 0.
struct VertexAttribute {
  std::uint32_t location = 0;
  std::int32_t components = 0;  // 1 to 4 32-bit floats
  std::uint32_t offset = 0;     // bytes from the start of a vertex
};

struct PipelineDesc {
  std::string_view vertex_source;    // GLSL 330 core
  std::string_view fragment_source;  // GLSL 330 core, output at location 0
  std::string_view uniform_block;    // name of the program's uniform block
  std::uint32_t uniform_binding = 0;
  std::uint32_t vertex_stride = 0;
  std::span<const VertexAttribute> attributes;
  std::optional<BlendState> blend;  // none: source replaces destination
};

class Pipeline {
 public:
  // Compiles and links the program (the message holds GL's log on failure)
  // and records the layout and the blend state.
  static GpuResult<Pipeline> create(const PipelineDesc& desc);
  Pipeline(Pipeline&& other) noexcept;
  Pipeline& operator=(Pipeline&& other) noexcept;
  ~Pipeline();

  // Draws triangles from the first `index_count` 32-bit indices into the
  // target, with `uniforms` bound at the pipeline's uniform binding. The
  // whole target is the viewport; nothing is culled, tested or clipped
  // beyond the frame.
  void draw_indexed(RenderTarget& target, const GpuBuffer& uniforms, const GpuBuffer& vertices,
                    const GpuBuffer& indices, std::uint32_t index_count) const;

 private:
  Pipeline() = default;
  void release();
  std::uint32_t program_ = 0;
  std::uint32_t vertex_array_ = 0;
  std::uint32_t uniform_binding_ = 0;
  std::uint32_t vertex_stride_ = 0;
  static constexpr std::size_t kMaxAttributes = 8;
  VertexAttribute attributes_[kMaxAttributes]{};
  std::size_t attribute_count_ = 0;
  std::optional<BlendState> blend_;
};

}  // namespace vorlux::platform::gpu

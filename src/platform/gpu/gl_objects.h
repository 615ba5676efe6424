// The GL objects an off-screen renderer needs: a render target (an RGBA8
// texture and an 8-bit stencil inside a framebuffer), buffers, textures to
// sample, and a pipeline (a GLSL 330 program, its vertex layout and its blend
// state), with indexed draws, stencil state and a read-back.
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

  // Fills every pixel with the colour (each channel 0 to 1) and sets every
  // stencil value to 0.
  void clear(float red, float green, float blue, float alpha);
  // Sets the stencil bits of `bits` to 0 in the pixels x0 <= x < x1,
  // y0 <= y < y1 (GL rows), leaving the other bits and the colour alone.
  void clear_stencil_bits(std::uint8_t bits, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);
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
  std::uint32_t stencil_ = 0;
  std::uint32_t framebuffer_ = 0;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
};

// An RGBA8 texture (linear, unsigned normalised) read by texelFetch: no
// filtering, no mipmaps; the shaders do their own sampling.
class Texture2D {
 public:
  // Fails when the size is zero or above the device's limit, or GL reports
  // an error (for example out of memory).
  static GpuResult<Texture2D> create(std::uint32_t width, std::uint32_t height);
  Texture2D(Texture2D&& other) noexcept;
  Texture2D& operator=(Texture2D&& other) noexcept;
  ~Texture2D();

  // Replaces the rows y .. y + rows - 1 with `rgba` (rows packed, width x 4
  // bytes each, texel row 0 first). Nothing when the rows do not fit.
  void upload_rows(std::uint32_t y, std::uint32_t rows, std::span<const std::uint8_t> rgba);
  // Binds the texture to texture unit `unit`.
  void bind(std::uint32_t unit) const;

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

 private:
  Texture2D() = default;
  std::uint32_t id_ = 0;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
};

enum class StencilTest : std::uint8_t { Always, Equal };

// The stencil stage of a draw: a fragment passes when the test holds for
// (reference & read_mask) against (stencil & read_mask); where it passes,
// `write_mask`'s bits of the stencil take the reference's bits (none when
// write_mask is 0). Disabled: every fragment passes and nothing is written.
struct StencilState {
  bool enabled = false;
  StencilTest test = StencilTest::Always;
  std::uint8_t reference = 0;
  std::uint8_t read_mask = 0xFF;
  std::uint8_t write_mask = 0;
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

  // The same in parts, for many draws from the same buffers: bind() makes the
  // pipeline current on the target with the buffers (stencil disabled,
  // colour written), then any number of uniform, stencil and draw_range
  // calls; any other pipeline's bind() or draw_indexed() replaces it.
  void bind(RenderTarget& target, const GpuBuffer& uniforms, const GpuBuffer& vertices,
            const GpuBuffer& indices) const;
  // Draws the triangles of `index_count` indices from `first_index` on, each
  // index plus `base_vertex`.
  static void draw_range(std::uint32_t first_index, std::uint32_t index_count, std::int32_t base_vertex);
  static void set_stencil(const StencilState& stencil);
  static void set_color_writes(bool on);

  // The location of a uniform of the program (-1 when it has none of that
  // name, or the linker dropped it); setters on -1 do nothing. The setters
  // act on the bound pipeline.
  std::int32_t uniform_location(const char* name) const;
  // Makes the program current without touching other state (to set
  // uniforms that never change); unuse() leaves none current.
  void use() const;
  static void unuse();
  static void set_int(std::int32_t location, std::int32_t v);
  static void set_float(std::int32_t location, float v);
  static void set_ivec2(std::int32_t location, std::int32_t x, std::int32_t y);
  static void set_ivec4(std::int32_t location, const std::int32_t (&v)[4]);
  static void set_vec3(std::int32_t location, float x, float y, float z);
  static void set_vec4(std::int32_t location, float x, float y, float z, float w);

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

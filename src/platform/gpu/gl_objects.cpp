/*
 * Wraps OpenGL textures, buffers, off-screen targets and shader pipelines in move-only owners that
 * delete their GL objects when destroyed. Every call here, destructors included, works on the
 * context current on the thread, so that context must be the one that made the objects. A typical
 * frame writes buffers, uploads textures, binds a pipeline to a target, draws index ranges with
 * changing stencil state, then reads the pixels back. Binding sets the fixed state a draw depends
 * on, so stencil and colour-write changes belong after it.
 */
#include "platform/gpu/gl_objects.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>

#include "platform/gpu/gl_api.h"

namespace vorlux::platform::gpu {
namespace {

constexpr GLint kRowAlignment = 4;  // rows of RGBA8 pixels are always 4-byte aligned
// Longer compile and link logs are cut to this size, which includes the terminating zero.
constexpr GLsizei kMaxLogBytes = 1024;

GLenum factor_of(BlendFactor f) {
  switch (f) {
    case BlendFactor::Zero: return GL_ZERO;
    case BlendFactor::One: return GL_ONE;
    case BlendFactor::SrcAlpha: return GL_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
  }
  // Reached only by a value outside the enum.
  return GL_ONE;
}

std::string gl_error_message(const char* what) {
  const GLenum first = glGetError();
  while (glGetError() != GL_NO_ERROR) {
  }
  return fmt::format("GL error 0x{:04X} in {}", static_cast<unsigned>(first), what);
}

// Compiles one stage; 0 and the log in `log` on failure.
GLuint compile(GLenum stage, std::string_view source, std::string& log) {
  GLuint shader = glCreateShader(stage);
  const GLchar* text = source.data();
  // The length is passed explicitly because a string_view need not end in a zero byte.
  const auto length = static_cast<GLint>(source.size());
  glShaderSource(shader, 1, &text, &length);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok == GL_TRUE) return shader;
  char buf[kMaxLogBytes] = {};
  GLsizei n = 0;
  glGetShaderInfoLog(shader, kMaxLogBytes, &n, buf);
  // The returned length leaves out the terminating zero, so the string holds just the log text.
  log.assign(buf, static_cast<std::size_t>(n));
  glDeleteShader(shader);
  return 0;
}

// A new RGBA8 texture of the size, uninitialised, sampled nearest and
// clamped at its edges, with one level.
GLuint make_rgba_texture(std::uint32_t width, std::uint32_t height) {
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  // GL's default minifying filter reads mipmaps; with the single level allocated here the texture
  // would then be incomplete and sample as black.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGBA,
               GL_UNSIGNED_BYTE, nullptr);
  // Leaves the active unit with no 2D texture, so creating one undoes an earlier binding on that
  // unit.
  glBindTexture(GL_TEXTURE_2D, 0);
  return id;
}

}  // namespace

// ---- RenderTarget ----

GpuResult<RenderTarget> RenderTarget::create(std::uint32_t width, std::uint32_t height) {
  // The ids are stored in the object as they are made, so a failure return frees whatever already
  // exists.
  RenderTarget t;
  t.width_ = width;
  t.height_ = height;
  t.texture_ = make_rgba_texture(width, height);
  // Depth with stencil is the combined format every GL 3.3 device renders
  // to; only the stencil is used.
  glGenRenderbuffers(1, &t.stencil_);
  glBindRenderbuffer(GL_RENDERBUFFER, t.stencil_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, static_cast<GLsizei>(width),
                        static_cast<GLsizei>(height));
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glGenFramebuffers(1, &t.framebuffer_);
  glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.texture_, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, t.stencil_);
  // The status must be read while the framebuffer is bound, since the check looks at the current
  // binding.
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (glGetError() != GL_NO_ERROR) return GpuStatus::failure(gl_error_message("render target set-up"));
  if (status != GL_FRAMEBUFFER_COMPLETE)
    return GpuStatus::failure(fmt::format("render target incomplete (0x{:04X})", static_cast<unsigned>(status)));
  return t;
}

// The source is left with zero ids, which its destructor skips, so each GL object is deleted once.
RenderTarget::RenderTarget(RenderTarget&& o) noexcept
    : texture_(std::exchange(o.texture_, 0)),
      stencil_(std::exchange(o.stencil_, 0)),
      framebuffer_(std::exchange(o.framebuffer_, 0)),
      width_(o.width_),
      height_(o.height_) {}

RenderTarget& RenderTarget::operator=(RenderTarget&& o) noexcept {
  if (this != &o) {
    // Nothing is deleted here: the old objects move into the source and go when it is destroyed,
    // which must also happen with the context current.
    std::swap(texture_, o.texture_);
    std::swap(stencil_, o.stencil_);
    std::swap(framebuffer_, o.framebuffer_);
    width_ = o.width_;
    height_ = o.height_;
  }
  return *this;
}

RenderTarget::~RenderTarget() {
  if (framebuffer_ != 0) glDeleteFramebuffers(1, &framebuffer_);
  if (stencil_ != 0) glDeleteRenderbuffers(1, &stencil_);
  if (texture_ != 0) glDeleteTextures(1, &texture_);
}

void RenderTarget::clear(float red, float green, float blue, float alpha) {
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  // glClear obeys the scissor box and the write masks, so leftovers from earlier drawing would
  // leave parts of the target or some stencil bits uncleared. The target stays bound afterwards.
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glStencilMask(0xFF);
  glClearColor(red, green, blue, alpha);
  glClearStencil(0);
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void RenderTarget::clear_stencil_bits(std::uint8_t bits, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                                      std::int32_t y1) {
  // Clips the half-open rectangle to the target. With a width of 100, x from -5 to 10 becomes 0 to
  // 10, and x from 120 to 130 becomes empty and returns early. Without that return, a negative
  // width would make glScissor fail and leave the old box in force.
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, static_cast<std::int32_t>(width_));
  y1 = std::min(y1, static_cast<std::int32_t>(height_));
  if (bits == 0 || x0 >= x1 || y0 >= y1) return;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
  glEnable(GL_SCISSOR_TEST);
  glScissor(x0, y0, x1 - x0, y1 - y0);
  // The mask limits the clear to the given bits: with bits 0x80, a stored 0x83 becomes 0x03. It
  // stays in force until the next stencil mask change.
  glStencilMask(bits);
  glClearStencil(0);
  glClear(GL_STENCIL_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
}

void RenderTarget::upload(std::span<const std::uint8_t> rgba) {
  // Data of the wrong size is ignored without a report; a 2x2 target takes exactly 16 bytes.
  // Widening before multiplying matters, since 32768 x 32768 x 4 would wrap to 0 in 32 bits.
  if (rgba.size() != std::size_t{width_} * height_ * 4) return;
  // With an unpack buffer bound, GL would take the data pointer as an offset into that buffer.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, kRowAlignment);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_), GL_RGBA,
                  GL_UNSIGNED_BYTE, rgba.data());
  glBindTexture(GL_TEXTURE_2D, 0);
}

GpuStatus RenderTarget::read_pixels(std::span<std::uint8_t> out) {
  if (out.size() != std::size_t{width_} * height_ * 4)
    return GpuStatus::failure(fmt::format("read-back of {} bytes into {} bytes", std::size_t{width_} * height_ * 4,
                                          out.size()));
  // Errors left over from drawing are caught before the read, so they aren't put down to
  // glReadPixels.
  if (glGetError() != GL_NO_ERROR) return GpuStatus::failure(gl_error_message("drawing before read-back"));
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, kRowAlignment);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  // Waits until the drawing queued before it has finished, then writes tightly packed rows
  // starting at row 0, the same row order that upload uses.
  glReadPixels(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_), GL_RGBA, GL_UNSIGNED_BYTE,
               out.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  if (glGetError() != GL_NO_ERROR) return GpuStatus::failure(gl_error_message("glReadPixels"));
  return {};
}

// ---- Texture2D ----

GpuResult<Texture2D> Texture2D::create(std::uint32_t width, std::uint32_t height) {
  GLint max_side = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
  // Refusing bad sizes up front gives a clear message and makes no GL object. A side equal to the
  // limit is accepted.
  if (width == 0 || height == 0 || width > static_cast<std::uint32_t>(max_side) ||
      height > static_cast<std::uint32_t>(max_side))
    return GpuStatus::failure(fmt::format("texture size {}x{} outside the device's limit {}", width, height, max_side));
  Texture2D t;
  t.width_ = width;
  t.height_ = height;
  t.id_ = make_rgba_texture(width, height);
  if (glGetError() != GL_NO_ERROR) return GpuStatus::failure(gl_error_message("texture set-up"));
  return t;
}

Texture2D::Texture2D(Texture2D&& o) noexcept
    : id_(std::exchange(o.id_, 0)), width_(o.width_), height_(o.height_) {}

// As with RenderTarget, the old texture passes to the source and is deleted by the source's
// destructor.
Texture2D& Texture2D::operator=(Texture2D&& o) noexcept {
  if (this != &o) {
    std::swap(id_, o.id_);
    width_ = o.width_;
    height_ = o.height_;
  }
  return *this;
}

Texture2D::~Texture2D() {
  if (id_ != 0) glDeleteTextures(1, &id_);
}

void Texture2D::upload_rows(std::uint32_t y, std::uint32_t rows, std::span<const std::uint8_t> rgba) {
  // Written as a subtraction so that y + rows can't wrap. With height 10 and y 8, 2 rows fit and 3
  // are refused. The y test comes first to keep the subtraction from going below zero.
  if (rows == 0 || y >= height_ || rows > height_ - y || rgba.size() != std::size_t{width_} * rows * 4) return;
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, kRowAlignment);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glBindTexture(GL_TEXTURE_2D, id_);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, static_cast<GLint>(y), static_cast<GLsizei>(width_),
                  static_cast<GLsizei>(rows), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  // Leaves the active unit empty. After bind(0), an upload undoes that binding, so textures should
  // be bound once uploads are done.
  glBindTexture(GL_TEXTURE_2D, 0);
}

void Texture2D::bind(std::uint32_t unit) const {
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_2D, id_);
  // Unit 0 is made active again because the uploads and texture creation work on whichever unit is
  // active.
  glActiveTexture(GL_TEXTURE0);
}

// ---- GpuBuffer ----

GpuBuffer::GpuBuffer(BufferUsage usage) : usage_(usage) { glGenBuffers(1, &id_); }

GpuBuffer::GpuBuffer(GpuBuffer&& o) noexcept
    : usage_(o.usage_), id_(std::exchange(o.id_, 0)), size_(std::exchange(o.size_, 0)) {}

GpuBuffer& GpuBuffer::operator=(GpuBuffer&& o) noexcept {
  if (this != &o) {
    std::swap(usage_, o.usage_);
    std::swap(id_, o.id_);
    std::swap(size_, o.size_);
  }
  return *this;
}

GpuBuffer::~GpuBuffer() {
  if (id_ != 0) glDeleteBuffers(1, &id_);
}

void GpuBuffer::write(std::span<const std::byte> bytes) {
  // The copy-write target holds no vertex-array state, so any buffer can be
  // filled through it whatever is bound elsewhere.
  // Fresh storage each time: the driver need not wait for draws that still
  // read the old contents.
  glBindBuffer(GL_COPY_WRITE_BUFFER, id_);
  // An empty span leaves a buffer of zero bytes. The usage value is only a hint to the driver and
  // doesn't limit what the buffer can be used for.
  glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(bytes.size()), bytes.data(),
               usage_ == BufferUsage::Uniform ? GL_DYNAMIC_DRAW : GL_STREAM_DRAW);
  size_ = bytes.size();
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
}

// ---- Pipeline ----

GpuResult<Pipeline> Pipeline::create(const PipelineDesc& desc) {
  // Checked before any GL object exists, so nothing needs freeing; the loop that stores the
  // attributes below relies on this limit.
  if (desc.attributes.size() > kMaxAttributes) return GpuResult<Pipeline>::failure("too many vertex attributes");
  std::string log;
  GLuint vs = compile(GL_VERTEX_SHADER, desc.vertex_source, log);
  if (vs == 0) return GpuResult<Pipeline>::failure("vertex shader: " + log);
  GLuint fs = compile(GL_FRAGMENT_SHADER, desc.fragment_source, log);
  if (fs == 0) {
    // No owner holds the vertex shader yet, so it has to be deleted by hand on this path.
    glDeleteShader(vs);
    return GpuResult<Pipeline>::failure("fragment shader: " + log);
  }
  // Owns the program from here on, so the failure returns below release it.
  Pipeline p;
  p.program_ = glCreateProgram();
  glAttachShader(p.program_, vs);
  glAttachShader(p.program_, fs);
  // Takes effect only at the next link, so it must come before glLinkProgram. Fragment shaders
  // must name their output out_color.
  glBindFragDataLocation(p.program_, 0, "out_color");
  glLinkProgram(p.program_);
  // The linked program keeps its own code. Shaders still attached would live on until the program
  // was deleted, so they are detached first.
  glDetachShader(p.program_, vs);
  glDetachShader(p.program_, fs);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint linked = GL_FALSE;
  glGetProgramiv(p.program_, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    char buf[kMaxLogBytes] = {};
    GLsizei n = 0;
    glGetProgramInfoLog(p.program_, kMaxLogBytes, &n, buf);
    return GpuResult<Pipeline>::failure("program link: " + std::string(buf, static_cast<std::size_t>(n)));
  }
  // GL needs a zero-terminated name, which the copy provides.
  const std::string block(desc.uniform_block);
  const GLuint index = glGetUniformBlockIndex(p.program_, block.c_str());
  // A block the shaders declare but never use may be removed by the linker, and then also ends up
  // here.
  if (index == GL_INVALID_INDEX) return GpuResult<Pipeline>::failure("uniform block " + block + " not found");
  // Ties the block to the binding point at which bind later attaches the uniform buffer.
  glUniformBlockBinding(p.program_, index, desc.uniform_binding);
  glGenVertexArrays(1, &p.vertex_array_);
  p.uniform_binding_ = desc.uniform_binding;
  p.vertex_stride_ = desc.vertex_stride;
  // The layout is only recorded here; bind applies it, because attribute pointers refer to the
  // vertex buffer bound at that moment.
  for (const auto& a : desc.attributes) p.attributes_[p.attribute_count_++] = a;
  p.blend_ = desc.blend;
  if (glGetError() != GL_NO_ERROR) return GpuStatus::failure(gl_error_message("pipeline set-up"));
  return p;
}

// Assignment releases the current handles before taking new ones, so they must already be zero at
// this point.
Pipeline::Pipeline(Pipeline&& o) noexcept { *this = std::move(o); }

Pipeline& Pipeline::operator=(Pipeline&& o) noexcept {
  if (this != &o) {
    // Frees the old program and vertex array at once, unlike the swapping moves of the other
    // classes, so the context must be current during the assignment.
    release();
    program_ = std::exchange(o.program_, 0);
    vertex_array_ = std::exchange(o.vertex_array_, 0);
    uniform_binding_ = o.uniform_binding_;
    vertex_stride_ = o.vertex_stride_;
    attribute_count_ = o.attribute_count_;
    for (std::size_t i = 0; i < attribute_count_; ++i) attributes_[i] = o.attributes_[i];
    blend_ = o.blend_;
  }
  return *this;
}

Pipeline::~Pipeline() { release(); }

void Pipeline::release() {
  if (vertex_array_ != 0) glDeleteVertexArrays(1, &vertex_array_);
  if (program_ != 0) glDeleteProgram(program_);
  // Zeroed handles make a second release harmless.
  vertex_array_ = 0;
  program_ = 0;
}

// A self-contained draw: binds everything, draws from index 0, then unbinds. For several ranges,
// call bind once and draw_range for each.
void Pipeline::draw_indexed(RenderTarget& target, const GpuBuffer& uniforms, const GpuBuffer& vertices,
                            const GpuBuffer& indices, std::uint32_t index_count) const {
  bind(target, uniforms, vertices, indices);
  draw_range(0, index_count, 0);
  // The vertex array goes first so that later buffer bindings don't change what it has recorded.
  // Blend state and the uniform buffer binding are left as they are.
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glUseProgram(0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

// Sets each piece of state explicitly, so the result doesn't hang on what was drawn before. It
// turns stencil and scissor off and colour writes on, so set_stencil and set_color_writes must
// follow it. Texture units are left to the caller.
void Pipeline::bind(RenderTarget& target, const GpuBuffer& uniforms, const GpuBuffer& vertices,
                    const GpuBuffer& indices) const {
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.framebuffer());
  glViewport(0, 0, static_cast<GLsizei>(target.width()), static_cast<GLsizei>(target.height()));
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_MULTISAMPLE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  if (blend_) {
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFuncSeparate(factor_of(blend_->color.src), factor_of(blend_->color.dst), factor_of(blend_->alpha.src),
                        factor_of(blend_->alpha.dst));
  } else {
    glDisable(GL_BLEND);
  }
  glUseProgram(program_);
  glBindBufferBase(GL_UNIFORM_BUFFER, uniform_binding_, uniforms.id());
  // The attribute settings and the index buffer binding are stored in the vertex array, so it must
  // be bound before either is set.
  glBindVertexArray(vertex_array_);
  glBindBuffer(GL_ARRAY_BUFFER, vertices.id());
  for (std::size_t i = 0; i < attribute_count_; ++i) {
    const auto& a = attributes_[i];
    glEnableVertexAttribArray(a.location);
    // Captures the buffer now bound to GL_ARRAY_BUFFER, hence the order. The last argument is a
    // byte offset into that buffer passed as a pointer.
    glVertexAttribPointer(a.location, a.components, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(vertex_stride_),
                          reinterpret_cast<const void*>(static_cast<std::uintptr_t>(a.offset)));
  }
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices.id());
}

// Uses whatever bind left in place. A first_index of 6 starts at byte 24, as indices are 4 bytes
// each, and base_vertex is added to every index: index 2 with base 100 reads vertex 102.
void Pipeline::draw_range(std::uint32_t first_index, std::uint32_t index_count, std::int32_t base_vertex) {
  if (index_count == 0) return;
  glDrawElementsBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(index_count), GL_UNSIGNED_INT,
                           reinterpret_cast<const void*>(std::uintptr_t{first_index} * sizeof(std::uint32_t)),
                           base_vertex);
}

// Switching the test off also stops stencil writes, so the masks and operation need no reset in
// that case.
void Pipeline::set_stencil(const StencilState& st) {
  if (!st.enabled) {
    glDisable(GL_STENCIL_TEST);
    return;
  }
  glEnable(GL_STENCIL_TEST);
  // Equal compares only the bits in read_mask. With reference 0x81 and mask 0x80, a stored 0x80
  // passes, because both sides reduce to 0x80.
  glStencilFunc(st.test == StencilTest::Equal ? GL_EQUAL : GL_ALWAYS, st.reference, st.read_mask);
  glStencilMask(st.write_mask);
  // Pixels that pass take the reference value, limited to the write mask; pixels that fail keep
  // theirs. A zero mask turns the draw into a pure test.
  glStencilOp(GL_KEEP, GL_KEEP, st.write_mask != 0 ? GL_REPLACE : GL_KEEP);
}

// With colour off, a draw can still update the stencil, which lets it mark an area without showing
// anything.
void Pipeline::set_color_writes(bool on) {
  const GLboolean b = on ? GL_TRUE : GL_FALSE;
  glColorMask(b, b, b, b);
}

// Gives -1 for a name that isn't an active uniform, including one the linker removed; the setters
// below skip negative locations, so such a uniform needs no special handling.
std::int32_t Pipeline::uniform_location(const char* name) const { return glGetUniformLocation(program_, name); }

// The setters write to the program in use, so call this, or bind, before them. The values stay
// with the program until they are changed.
void Pipeline::use() const { glUseProgram(program_); }

void Pipeline::unuse() { glUseProgram(0); }

void Pipeline::set_ivec2(std::int32_t location, std::int32_t x, std::int32_t y) {
  if (location >= 0) glUniform2i(location, x, y);
}

void Pipeline::set_int(std::int32_t location, std::int32_t v) {
  if (location >= 0) glUniform1i(location, v);
}

void Pipeline::set_float(std::int32_t location, float v) {
  if (location >= 0) glUniform1f(location, v);
}

// The count of 1 means one four-part vector, not the number of integers.
void Pipeline::set_ivec4(std::int32_t location, const std::int32_t (&v)[4]) {
  if (location >= 0) glUniform4iv(location, 1, v);
}

void Pipeline::set_vec3(std::int32_t location, float x, float y, float z) {
  if (location >= 0) glUniform3f(location, x, y, z);
}

void Pipeline::set_vec4(std::int32_t location, float x, float y, float z, float w) {
  if (location >= 0) glUniform4f(location, x, y, z, w);
}

}  // namespace vorlux::platform::gpu

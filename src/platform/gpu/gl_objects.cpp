#include "platform/gpu/gl_objects.h"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "platform/gpu/gl_api.h"

namespace vorlux::platform::gpu {
namespace {

constexpr GLint kRowAlignment = 4;  // rows of RGBA8 pixels are always 4-byte aligned
constexpr GLsizei kMaxLogBytes = 1024;

GLenum factor_of(BlendFactor f) {
  switch (f) {
    case BlendFactor::Zero: return GL_ZERO;
    case BlendFactor::One: return GL_ONE;
    case BlendFactor::SrcAlpha: return GL_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
  }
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
  const auto length = static_cast<GLint>(source.size());
  glShaderSource(shader, 1, &text, &length);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok == GL_TRUE) return shader;
  char buf[kMaxLogBytes] = {};
  GLsizei n = 0;
  glGetShaderInfoLog(shader, kMaxLogBytes, &n, buf);
  log.assign(buf, static_cast<std::size_t>(n));
  glDeleteShader(shader);
  return 0;
}

}  // namespace

// ---- RenderTarget ----

GpuResult<RenderTarget> RenderTarget::create(std::uint32_t width, std::uint32_t height) {
  RenderTarget t;
  t.width_ = width;
  t.height_ = height;
  glGenTextures(1, &t.texture_);
  glBindTexture(GL_TEXTURE_2D, t.texture_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGBA,
               GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenFramebuffers(1, &t.framebuffer_);
  glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.texture_, 0);
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (glGetError() != GL_NO_ERROR) return GpuStatus::failure(gl_error_message("render target set-up"));
  if (status != GL_FRAMEBUFFER_COMPLETE)
    return GpuStatus::failure(fmt::format("render target incomplete (0x{:04X})", static_cast<unsigned>(status)));
  return t;
}

RenderTarget::RenderTarget(RenderTarget&& o) noexcept
    : texture_(std::exchange(o.texture_, 0)),
      framebuffer_(std::exchange(o.framebuffer_, 0)),
      width_(o.width_),
      height_(o.height_) {}

RenderTarget& RenderTarget::operator=(RenderTarget&& o) noexcept {
  if (this != &o) {
    std::swap(texture_, o.texture_);
    std::swap(framebuffer_, o.framebuffer_);
    width_ = o.width_;
    height_ = o.height_;
  }
  return *this;
}

RenderTarget::~RenderTarget() {
  if (framebuffer_ != 0) glDeleteFramebuffers(1, &framebuffer_);
  if (texture_ != 0) glDeleteTextures(1, &texture_);
}

void RenderTarget::clear(float red, float green, float blue, float alpha) {
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(red, green, blue, alpha);
  glClear(GL_COLOR_BUFFER_BIT);
}

void RenderTarget::upload(std::span<const std::uint8_t> rgba) {
  if (rgba.size() != std::size_t{width_} * height_ * 4) return;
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
  if (glGetError() != GL_NO_ERROR) return GpuStatus::failure(gl_error_message("drawing before read-back"));
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, kRowAlignment);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glReadPixels(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_), GL_RGBA, GL_UNSIGNED_BYTE,
               out.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  if (glGetError() != GL_NO_ERROR) return GpuStatus::failure(gl_error_message("glReadPixels"));
  return {};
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
  glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(bytes.size()), bytes.data(),
               usage_ == BufferUsage::Uniform ? GL_DYNAMIC_DRAW : GL_STREAM_DRAW);
  size_ = bytes.size();
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
}

// ---- Pipeline ----

GpuResult<Pipeline> Pipeline::create(const PipelineDesc& desc) {
  if (desc.attributes.size() > kMaxAttributes) return GpuResult<Pipeline>::failure("too many vertex attributes");
  std::string log;
  GLuint vs = compile(GL_VERTEX_SHADER, desc.vertex_source, log);
  if (vs == 0) return GpuResult<Pipeline>::failure("vertex shader: " + log);
  GLuint fs = compile(GL_FRAGMENT_SHADER, desc.fragment_source, log);
  if (fs == 0) {
    glDeleteShader(vs);
    return GpuResult<Pipeline>::failure("fragment shader: " + log);
  }
  Pipeline p;
  p.program_ = glCreateProgram();
  glAttachShader(p.program_, vs);
  glAttachShader(p.program_, fs);
  glBindFragDataLocation(p.program_, 0, "out_color");
  glLinkProgram(p.program_);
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
  const std::string block(desc.uniform_block);
  const GLuint index = glGetUniformBlockIndex(p.program_, block.c_str());
  if (index == GL_INVALID_INDEX) return GpuResult<Pipeline>::failure("uniform block " + block + " not found");
  glUniformBlockBinding(p.program_, index, desc.uniform_binding);
  glGenVertexArrays(1, &p.vertex_array_);
  p.uniform_binding_ = desc.uniform_binding;
  p.vertex_stride_ = desc.vertex_stride;
  for (const auto& a : desc.attributes) p.attributes_[p.attribute_count_++] = a;
  p.blend_ = desc.blend;
  if (glGetError() != GL_NO_ERROR) return GpuStatus::failure(gl_error_message("pipeline set-up"));
  return p;
}

Pipeline::Pipeline(Pipeline&& o) noexcept { *this = std::move(o); }

Pipeline& Pipeline::operator=(Pipeline&& o) noexcept {
  if (this != &o) {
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
  vertex_array_ = 0;
  program_ = 0;
}

void Pipeline::draw_indexed(RenderTarget& target, const GpuBuffer& uniforms, const GpuBuffer& vertices,
                            const GpuBuffer& indices, std::uint32_t index_count) const {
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
  glBindVertexArray(vertex_array_);
  glBindBuffer(GL_ARRAY_BUFFER, vertices.id());
  for (std::size_t i = 0; i < attribute_count_; ++i) {
    const auto& a = attributes_[i];
    glEnableVertexAttribArray(a.location);
    glVertexAttribPointer(a.location, a.components, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(vertex_stride_),
                          reinterpret_cast<const void*>(static_cast<std::uintptr_t>(a.offset)));
  }
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices.id());
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(index_count), GL_UNSIGNED_INT, nullptr);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glUseProgram(0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

}  // namespace vorlux::platform::gpu

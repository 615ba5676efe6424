#include "engine/gpu/swf_gpu_renderer.h"

#include <fmt/format.h>

#include <array>
#include <cstring>
#include <new>

#include "engine/cpu/raster.h"

namespace vorlux::render {
namespace gpu = platform::gpu;
namespace {

// The solid-fill program. The transform maps output pixels to clip space
// with pixel row 0 at clip y = -1, GL's first row, so that frames read back
// top row first.
constexpr std::string_view kSolidFillVertex = R"(#version 330 core
// Orthographic projection: maps pixel coords to [-1, 1]
layout(std140) uniform Uniforms {
    mat4 transform;
};
layout(location = 0) in vec2 position;
layout(location = 1) in vec4 color;
layout(location = 2) in vec2 uv;
out vec4 v_color;
void main() {
    gl_Position = transform * vec4(position.x, position.y, 0.0, 1.0);
    v_color = color;
}
)";

constexpr std::string_view kSolidFillFragment = R"(#version 330 core
in vec4 v_color;
layout(location = 0) out vec4 out_color;
void main() {
    out_color = v_color;
}
)";

constexpr std::string_view kUniformBlock = "Uniforms";
constexpr std::uint32_t kUniformBinding = 0;

// One GPU vertex: position (2 floats), colour (4), texture coordinate (2).
constexpr std::size_t kFloatsPerVertex = 8;
constexpr std::uint32_t kVertexStride = kFloatsPerVertex * sizeof(float);
constexpr std::array<gpu::VertexAttribute, 3> kVertexLayout{{
    {0, 2, 0},
    {1, 4, 2 * sizeof(float)},
    {2, 2, 6 * sizeof(float)},
}};

// colour = src x src alpha + dst x (1 - src alpha); alpha = src + dst x (1 - src alpha).
constexpr gpu::BlendState kBlend{{gpu::BlendFactor::SrcAlpha, gpu::BlendFactor::OneMinusSrcAlpha},
                                 {gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcAlpha}};

std::array<float, 16> pixel_to_clip(std::uint32_t width, std::uint32_t height) {
  const auto w = static_cast<float>(width);
  const auto h = static_cast<float>(height);
  return {2.0f / w, 0, 0, 0,  //
          0, 2.0f / h, 0, 0,  //
          0, 0, 1, 0,         //
          -1, -1, 0, 1};
}

bool draws_something(const Mesh& mesh) { return !mesh.vertices.empty() && !mesh.indices.empty(); }

template <class T>
std::span<const std::byte> bytes_of(const std::vector<T>& v) {
  return std::as_bytes(std::span(v));
}

}  // namespace

std::optional<std::string> gpu_size_problem(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || width > kMaxGpuTextureSide || height > kMaxGpuTextureSide)
    return fmt::format("frame size {}x{} outside the GPU texture limit", width, height);
  const std::uint64_t readback = std::uint64_t{padded_width(width)} * height * 4;
  if (readback > kMaxGpuReadbackBytes)
    return fmt::format("frame size {}x{} needs a read-back of {} bytes, above the GPU buffer limit", width, height,
                       readback);
  return std::nullopt;
}

SwfGpuRenderer::SwfGpuRenderer(std::unique_ptr<gpu::GpuContext> context, std::uint32_t width, std::uint32_t height)
    : context_(std::move(context)), width_(width), height_(height), software_(width, height) {}

Result<std::unique_ptr<SwfGpuRenderer>> SwfGpuRenderer::create(const gpu::GpuAdapter& adapter, std::uint32_t width,
                                                               std::uint32_t height) {
  if (auto problem = gpu_size_problem(width, height)) return AppError::render(*problem);
  auto context = gpu::GpuContext::create(adapter);
  if (!context) return AppError::render(context.message());
  const std::uint32_t max_side = context.value()->max_texture_size();
  if (width > max_side || height > max_side)
    return AppError::render(fmt::format("frame size {}x{} above the device's texture limit {}", width, height,
                                        max_side));

  std::unique_ptr<SwfGpuRenderer> r(new SwfGpuRenderer(std::move(context).value(), width, height));
  auto target = gpu::RenderTarget::create(width, height);
  if (!target) return AppError::render(target.message());
  r->target_.emplace(std::move(target).value());

  gpu::PipelineDesc desc;
  desc.vertex_source = kSolidFillVertex;
  desc.fragment_source = kSolidFillFragment;
  desc.uniform_block = kUniformBlock;
  desc.uniform_binding = kUniformBinding;
  desc.vertex_stride = kVertexStride;
  desc.attributes = kVertexLayout;
  desc.blend = kBlend;
  auto pipeline = gpu::Pipeline::create(desc);
  if (!pipeline) return AppError::render(pipeline.message());
  r->pipeline_.emplace(std::move(pipeline).value());

  r->uniforms_.emplace(gpu::BufferUsage::Uniform);
  r->vertices_.emplace(gpu::BufferUsage::Vertex);
  r->indices_.emplace(gpu::BufferUsage::Index);
  // The transform never changes for a renderer, so it is written once.
  const auto transform = pixel_to_clip(width, height);
  r->uniforms_->write(std::as_bytes(std::span(transform)));
  if (auto st = r->context_->take_error("renderer set-up"); !st) return AppError::render(st.message());
  return r;
}

SwfGpuRenderer::~SwfGpuRenderer() {
  // GL objects go while the context is current; the context itself last.
  // Without it, no context may be current either, or the deletes would hit
  // another context's objects of the same names.
  if (!context_->make_current()) gpu::GpuContext::release_current();
  indices_.reset();
  vertices_.reset();
  uniforms_.reset();
  pipeline_.reset();
  target_.reset();
}

bool SwfGpuRenderer::needs_software(std::span<const DrawItem> items) {
  for (const DrawItem& item : items) {
    if (item.op != DrawOp::kDraw || item.paint.kind != PaintKind::kSolid ||
        item.color_transform != swf::ColorTransform::neutral())
      return true;
  }
  return needs_list_order(items);
}

bool SwfGpuRenderer::needs_list_order(std::span<const DrawItem> items) {
  bool untextured_before = false;
  for (const DrawItem& item : items) {
    if (item.mesh.bitmap) {
      if (untextured_before) return true;
    } else if (draws_something(item.mesh)) {
      untextured_before = true;
    }
  }
  return false;
}

void SwfGpuRenderer::clear(PackedColor background) {
  if (!context_->make_current()) return;
  const auto channel = [&](int shift) { return static_cast<float>(((background >> shift) & 0xFFu) / 255.0); };
  target_->clear(channel(0), channel(8), channel(16), channel(24));
}

void SwfGpuRenderer::draw_meshes(std::span<const DrawItem> items) {
  if (!context_->make_current()) return;
  for (const DrawItem& item : items) {
    if (item.op == DrawOp::kDraw) draw_mesh(item.mesh, item.color);
  }
}

void SwfGpuRenderer::draw_mesh(const Mesh& mesh, const ColorF& color) {
  if (!draws_something(mesh)) return;
  const std::size_t n = mesh.vertices.size();
  // Only whole triangles whose three indices are in range are drawn, as in
  // the software renderer; GL would read outside the vertex buffer for others.
  index_scratch_.clear();
  for (std::size_t i = 0; i + 3 <= mesh.indices.size(); i += 3) {
    const std::uint32_t a = mesh.indices[i], b = mesh.indices[i + 1], c = mesh.indices[i + 2];
    if (a >= n || b >= n || c >= n) continue;
    index_scratch_.push_back(a);
    index_scratch_.push_back(b);
    index_scratch_.push_back(c);
  }
  if (index_scratch_.empty()) return;
  vertex_scratch_.resize(n * kFloatsPerVertex);
  float* out = vertex_scratch_.data();
  for (const Vertex& v : mesh.vertices) {
    out[0] = v.position.x;
    out[1] = v.position.y;
    out[2] = color.r;
    out[3] = color.g;
    out[4] = color.b;
    out[5] = color.a;
    out[6] = v.uv.x;
    out[7] = v.uv.y;
    out += kFloatsPerVertex;
  }
  vertices_->write(bytes_of(vertex_scratch_));
  indices_->write(bytes_of(index_scratch_));
  pipeline_->draw_indexed(*target_, *uniforms_, *vertices_, *indices_,
                          static_cast<std::uint32_t>(index_scratch_.size()));
}

Result<RgbaFrame> SwfGpuRenderer::render(PackedColor background, std::span<const DrawItem> items) {
  if (needs_software(items)) return software_.render(background, items);
  if (auto st = context_->make_current(); !st)
    return AppError::render("GPU context unavailable: " + st.message());
  (void)context_->take_error("earlier calls");  // what clear() or draw_meshes() left is not this frame's

  bool any_bitmap = false;
  for (const DrawItem& item : items) any_bitmap = any_bitmap || item.mesh.bitmap.has_value();
  if (!any_bitmap) {
    clear(background);
  } else {
    // The layer starts from the background and replaces the whole target,
    // so it stands in for the clear.
    const std::size_t bytes = std::size_t{width_} * height_ * 4;
    try {
      layer_.resize(bytes);
    } catch (const std::bad_alloc&) {
      return AppError::render(fmt::format("cannot allocate a {}x{} bitmap layer", width_, height_));
    }
    const std::uint8_t px[4] = {std::uint8_t(background), std::uint8_t(background >> 8),
                                std::uint8_t(background >> 16), std::uint8_t(background >> 24)};
    for (std::size_t i = 0; i < bytes; i += 4) std::memcpy(&layer_[i], px, 4);
    const ImageView image{layer_, width_, height_};
    for (const DrawItem& item : items) {
      if (item.mesh.bitmap) draw_textured_item(image, item);
    }
    target_->upload(layer_);
  }
  for (const DrawItem& item : items) {
    if (!item.mesh.bitmap) draw_mesh(item.mesh, item.color);
  }
  return read_back();
}

Result<RgbaFrame> SwfGpuRenderer::read_back() {
  RgbaFrame frame;
  frame.width = width_;
  frame.height = height_;
  try {
    frame.rgba.resize(std::size_t{width_} * height_ * 4);
  } catch (const std::bad_alloc&) {
    return AppError::render(fmt::format("cannot allocate a {}x{} frame", width_, height_));
  }
  auto status = target_->read_pixels(frame.rgba);
  if (status) status = context_->take_error("read-back");
  if (!status) return AppError::render("GPU read-back failed: " + status.message());
  return frame;
}

RgbaFrame SwfGpuRenderer::scale_bitmap(std::span<const std::uint8_t> rgba, std::uint32_t src_width,
                                       std::uint32_t src_height, PackedColor background) const {
  return render::scale_bitmap(width_, height_, rgba, src_width, src_height, background);
}

}  // namespace vorlux::render

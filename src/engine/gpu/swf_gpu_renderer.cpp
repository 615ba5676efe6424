#include "engine/gpu/swf_gpu_renderer.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/cpu/raster.h"

namespace vorlux::render {
namespace gpu = platform::gpu;
namespace {

std::array<float, 16> pixel_to_clip(std::uint32_t width, std::uint32_t height) {
  const auto w = static_cast<float>(width);
  const auto h = static_cast<float>(height);
  return {2.0f / w, 0, 0, 0,  //
          0, 2.0f / h, 0, 0,  //
          0, 0, 1, 0,         //
          -1, -1, 0, 1};
}

// An item's colour as the software rasteriser takes it: each channel times
// 255, truncated and clamped (not-a-number gives 0).
std::uint8_t color_byte(float c) {
  const float v = c * 255.0f;
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<std::uint8_t>(v);
}

// The stencil bit of the mask at stack index i.
std::uint8_t bit(std::size_t i) { return std::uint8_t(1u << i); }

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

SwfGpuRenderer::SwfGpuRenderer(std::unique_ptr<gpu::GpuContext> context, std::uint32_t width, std::uint32_t height,
                               PaintPrograms programs, RampAtlas ramps)
    : context_(std::move(context)),
      width_(width),
      height_(height),
      software_(width, height),
      programs_(std::move(programs)),
      ramps_(std::move(ramps)) {}

Result<std::unique_ptr<SwfGpuRenderer>> SwfGpuRenderer::create(const gpu::GpuAdapter& adapter, std::uint32_t width,
                                                               std::uint32_t height) {
  if (auto problem = gpu_size_problem(width, height)) return AppError::render(*problem);
  auto context = gpu::GpuContext::create(adapter);
  if (!context) return AppError::render(context.message());
  const std::uint32_t max_side = context.value()->max_texture_size();
  if (width > max_side || height > max_side)
    return AppError::render(fmt::format("frame size {}x{} above the device's texture limit {}", width, height,
                                        max_side));
  // GL objects made before the renderer exists are released by their own
  // destructors while this context is still current.
  auto programs = PaintPrograms::create();
  if (!programs) return std::move(programs).take_error();
  auto ramps = RampAtlas::create();
  if (!ramps) return AppError::render("cannot create the gradient ramp texture");

  std::unique_ptr<SwfGpuRenderer> r(new SwfGpuRenderer(std::move(context).value(), width, height,
                                                       std::move(programs).value(), std::move(*ramps)));
  auto target = gpu::RenderTarget::create(width, height);
  if (!target) return AppError::render(target.message());
  r->target_.emplace(std::move(target).value());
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
  ramps_.reset();
  bitmaps_ = BitmapTextures(kBitmapTextureBudget);
  indices_.reset();
  vertices_.reset();
  uniforms_.reset();
  programs_.reset();
  target_.reset();
}

bool SwfGpuRenderer::needs_software(std::span<const DrawItem> items) {
  // The stack as the software renderer keeps it: begins push, an end drops
  // the masks opened inside the one it closes, a pop drops an active one.
  std::array<bool, kMaxGpuMaskDepth> building{};
  std::size_t depth = 0;
  for (const DrawItem& item : items) {
    switch (item.op) {
      case DrawOp::kDraw:
        break;
      case DrawOp::kMaskBegin:
        if (depth == kMaxGpuMaskDepth) return true;
        building[depth++] = true;
        break;
      case DrawOp::kMaskEnd: {
        std::size_t at = depth;
        while (at > 0 && !building[at - 1]) --at;
        if (at == 0) break;
        depth = at;
        building[at - 1] = false;
        break;
      }
      case DrawOp::kMaskPop:
        if (depth > 0 && !building[depth - 1]) --depth;
        break;
      case DrawOp::kLayerBegin:
        // Layers are composited by the software rasteriser alone.
        return true;
      case DrawOp::kLayerEnd:
        break;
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
  if (needs_software(items) || !context_->make_current()) return;
  ++frame_count_;
  if (collect(items)) replay();
  bitmaps_.end_frame(frame_count_);
}

bool SwfGpuRenderer::collect_item(const DrawItem& item, GpuDraw& d) {
  const Mesh& mesh = item.mesh;
  const std::size_t n = mesh.vertices.size();
  if (n == 0 || mesh.indices.size() < 3 || n > std::size_t(INT32_MAX)) return true;
  // Only whole triangles whose three indices are in range are drawn, as in
  // the software renderer; GL would read outside the vertex buffer for others.
  d.first_index = std::uint32_t(index_scratch_.size());
  for (std::size_t i = 0; i + 3 <= mesh.indices.size(); i += 3) {
    const std::uint32_t a = mesh.indices[i], b = mesh.indices[i + 1], c = mesh.indices[i + 2];
    if (a >= n || b >= n || c >= n) continue;
    index_scratch_.insert(index_scratch_.end(), {a, b, c});
  }
  d.index_count = std::uint32_t(index_scratch_.size() - d.first_index);
  if (d.index_count == 0) return true;
  d.base_vertex = std::int32_t(vertex_scratch_.size() / kFloatsPerVertex);
  const std::size_t at = vertex_scratch_.size();
  vertex_scratch_.resize(at + n * kFloatsPerVertex);
  float* out = vertex_scratch_.data() + at;
  float lo_x = INFINITY, lo_y = INFINITY, hi_x = -INFINITY, hi_y = -INFINITY;
  for (const Vertex& v : mesh.vertices) {
    out[0] = v.position.x;
    out[1] = v.position.y;
    out[2] = v.uv.x;
    out[3] = v.uv.y;
    out += kFloatsPerVertex;
    lo_x = std::fmin(lo_x, v.position.x);
    lo_y = std::fmin(lo_y, v.position.y);
    hi_x = std::fmax(hi_x, v.position.x);
    hi_y = std::fmax(hi_y, v.position.y);
  }
  // The box of every vertex, a pixel wider each way, within the frame.
  const auto clamp_px = [](float v, std::uint32_t limit) {
    if (!(v > 0.0f)) return std::int32_t(0);
    return v >= float(limit) ? std::int32_t(limit) : std::int32_t(v);
  };
  d.x0 = std::max(0, clamp_px(std::floor(lo_x), width_) - 1);
  d.y0 = std::max(0, clamp_px(std::floor(lo_y), height_) - 1);
  d.x1 = std::min(std::int32_t(width_), clamp_px(std::ceil(hi_x), width_) + 2);
  d.y1 = std::min(std::int32_t(height_), clamp_px(std::ceil(hi_y), height_) + 2);

  // What the paint needs: a texture, a ramp row or the final solid colour.
  d.program = program_for(item);
  switch (d.program) {
    case PaintProgram::kSolid: {
      d.solid = {color_byte(item.color.r), color_byte(item.color.g), color_byte(item.color.b),
                 color_byte(item.color.a)};
      if (item.color_transform != swf::ColorTransform::neutral()) transform_rgba(d.solid.data(), item.color_transform);
      d.paints = d.solid[3] != 0;
      return true;
    }
    case PaintProgram::kLinear:
    case PaintProgram::kRadial:
    case PaintProgram::kFocal: {
      const auto row = ramps_->row(item.paint, frame_count_);
      if (!row) return false;
      d.ramp_row = *row;
      d.paints = true;
      return true;
    }
    case PaintProgram::kBitmap:
    case PaintProgram::kBitmapSmooth: {
      // A bitmap fill draws only from a whole bitmap.
      const MeshBitmap* b = mesh.bitmap ? &*mesh.bitmap : nullptr;
      if (b == nullptr || b->width == 0 || b->height == 0 || b->rgba.size() / 4 / b->width < b->height) return true;
      break;
    }
    case PaintProgram::kTextured:
      if (mesh.bitmap->width == 0 || mesh.bitmap->height == 0) return true;
      break;
    case PaintProgram::kCover:
      return true;
  }
  d.texture = bitmaps_.find(*mesh.bitmap, frame_count_);
  if (d.texture == nullptr) return false;
  d.paints = true;
  return true;
}

bool SwfGpuRenderer::collect(std::span<const DrawItem> items) {
  draws_.clear();
  vertex_scratch_.clear();
  index_scratch_.clear();
  for (const DrawItem& item : items) {
    GpuDraw& d = draws_.emplace_back();
    d.item = &item;
    d.op = item.op;
    if (item.op == DrawOp::kDraw && !collect_item(item, d)) return false;
  }
  vertices_->write(bytes_of(vertex_scratch_));
  indices_->write(bytes_of(index_scratch_));
  return true;
}

void SwfGpuRenderer::clear_layer_bit(std::size_t index) {
  const MaskLayer& l = layers_[index];
  target_->clear_stencil_bits(bit(index), l.x0, l.y0, l.x1, l.y1);
}

void SwfGpuRenderer::draw_one(const GpuDraw& d, PaintProgram program, const gpu::StencilState& stencil,
                              PaintProgram& bound) {
  const gpu::Pipeline& pipeline = programs_->pipeline(program);
  if (program != bound) {
    pipeline.bind(*target_, *uniforms_, *vertices_, *indices_);
    bound = program;
  }
  gpu::Pipeline::set_color_writes(program != PaintProgram::kCover);
  gpu::Pipeline::set_stencil(stencil);
  if (d.texture != nullptr && program != PaintProgram::kCover) d.texture->bind(kBitmapUnit);
  programs_->set_item(program, *d.item, d.solid, d.ramp_row);
  gpu::Pipeline::draw_range(d.first_index, d.index_count, d.base_vertex);
}

void SwfGpuRenderer::replay() {
  // The stack mirrors the software renderer's coverage layers (see DrawOp):
  // the mask at index i owns stencil bit i, set where the mask covers, and
  // every bit not in use is 0 everywhere. A mask being built takes the
  // pixels its items cover, clipped by the innermost active mask opened
  // inside it and, when the mask around it is active, by that one too,
  // which is the software renderer's intersection at the mask's end.
  ramps_->texture().bind(kRampUnit);
  depth_ = 0;
  PaintProgram bound = PaintProgram(kPaintProgramCount);  // none yet
  for (const GpuDraw& d : draws_) {
    switch (d.op) {
      case DrawOp::kMaskBegin:
        // needs_software() keeps deeper lists off the GPU.
        if (depth_ < kMaxGpuMaskDepth) layers_[depth_++] = MaskLayer{true, 0, 0, 0, 0};
        continue;
      case DrawOp::kMaskEnd: {
        std::size_t at = depth_;
        while (at > 0 && !layers_[at - 1].building) --at;
        if (at == 0) continue;
        for (std::size_t i = at; i < depth_; ++i) clear_layer_bit(i);
        depth_ = at;
        layers_[at - 1].building = false;
        continue;
      }
      case DrawOp::kMaskPop:
        if (depth_ > 0 && !layers_[depth_ - 1].building) clear_layer_bit(--depth_);
        continue;
      case DrawOp::kLayerBegin:  // needs_software() keeps layers off the GPU
      case DrawOp::kLayerEnd:
        continue;
      case DrawOp::kDraw:
        break;
    }
    if (d.index_count == 0) continue;
    std::optional<std::size_t> building, clip;
    for (std::size_t i = depth_; i > 0; --i) {
      if (layers_[i - 1].building) {
        building = i - 1;
        break;
      }
      if (!clip) clip = i - 1;
    }
    gpu::StencilState stencil;
    if (building) {
      const std::size_t b = *building;
      stencil.enabled = true;
      stencil.reference = bit(b);
      stencil.write_mask = bit(b);
      stencil.read_mask = 0;
      if (clip) stencil.read_mask |= bit(*clip);
      if (b > 0 && !layers_[b - 1].building) stencil.read_mask |= bit(b - 1);
      stencil.reference |= stencil.read_mask;
      stencil.test = stencil.read_mask != 0 ? gpu::StencilTest::Equal : gpu::StencilTest::Always;
      MaskLayer& l = layers_[b];
      if (l.x0 >= l.x1) {
        l.x0 = d.x0, l.y0 = d.y0, l.x1 = d.x1, l.y1 = d.y1;
      } else {
        l.x0 = std::min(l.x0, d.x0), l.y0 = std::min(l.y0, d.y0);
        l.x1 = std::max(l.x1, d.x1), l.y1 = std::max(l.y1, d.y1);
      }
      draw_one(d, PaintProgram::kCover, stencil, bound);
      continue;
    }
    if (!d.paints) continue;
    if (clip) {
      stencil.enabled = true;
      stencil.test = gpu::StencilTest::Equal;
      stencil.reference = bit(*clip);
      stencil.read_mask = bit(*clip);
    }
    draw_one(d, d.program, stencil, bound);
  }
  // Masks the list left open or active go with it.
  while (depth_ > 0) clear_layer_bit(--depth_);
  gpu::Pipeline::set_stencil({});
  gpu::Pipeline::set_color_writes(true);
  gpu::Pipeline::unuse();
}

Result<RgbaFrame> SwfGpuRenderer::render(PackedColor background, std::span<const DrawItem> items) {
  RgbaFrame frame;
  VX_TRY_STATUS(render_into(background, items, frame));
  return frame;
}

Status SwfGpuRenderer::render_into(PackedColor background, std::span<const DrawItem> items, RgbaFrame& frame) {
  const auto on_software = [&] {
    ++software_frames_;
    return software_.render_into(background, items, frame);
  };
  if (needs_software(items)) return on_software();
  if (auto st = context_->make_current(); !st)
    return AppError::render("GPU context unavailable: " + st.message());
  (void)context_->take_error("earlier calls");  // what clear() or draw_meshes() left is not this frame's
  ++frame_count_;
  bool drawn = false;
  try {
    drawn = collect(items);
  } catch (const std::bad_alloc&) {
    return AppError::render(fmt::format("cannot allocate the draw list of a {}x{} frame", width_, height_));
  }
  if (drawn) {
    clear(background);
    replay();
  }
  bitmaps_.end_frame(frame_count_);
  // A texture the device could not hold: the whole frame on the CPU.
  if (!drawn) return on_software();
  return read_back(frame);
}

Status SwfGpuRenderer::read_back(RgbaFrame& frame) {
  frame.width = width_;
  frame.height = height_;
  frame.timestamp = 0.0;
  frame.frame_index = 0;
  try {
    frame.rgba.resize(std::size_t{width_} * height_ * 4);
  } catch (const std::bad_alloc&) {
    return AppError::render(fmt::format("cannot allocate a {}x{} frame", width_, height_));
  }
  auto status = target_->read_pixels(frame.rgba);
  if (status) status = context_->take_error("read-back");
  if (!status) return AppError::render("GPU read-back failed: " + status.message());
  return {};
}

RgbaFrame SwfGpuRenderer::scale_bitmap(std::span<const std::uint8_t> rgba, std::uint32_t src_width,
                                       std::uint32_t src_height, PackedColor background) const {
  return render::scale_bitmap(width_, height_, rgba, src_width, src_height, background);
}

}  // namespace vorlux::render

/*
 * Builds eight GL programs from one vertex shader and one fragment text, and loads each draw
 * item's paint into them. create() compiles the text once per KIND, records the uniform locations
 * and ties the samplers to their texture units. For a draw, program_for() picks the program, the
 * caller binds its pipeline, and set_item() then writes into whatever program is current, so the
 * bind has to come first. In the shader the bitmap and gradient kinds turn a position into a texel
 * or ramp index, read it as 8-bit integers and pass it through finish(). Colours leave with
 * straight alpha, which kBlend expects.
 */
#include "engine/gpu/paint_programs.h"

#include <fmt/format.h>

#include <string_view>

namespace vorlux::render {
namespace gpu = platform::gpu;
namespace {

// Coverage is GL's own: a pixel is drawn when its centre lies inside the
// triangle, a centre exactly on an edge by one triangle only, the software
// rasteriser's rule.
//
// The transform maps output pixels to clip space with pixel row 0 at clip
// y = -1, GL's first row, so that frames read back top row first and
// gl_FragCoord is the software rasteriser's pixel centre (x + 0.5, y + 0.5).
// Texture coordinates are interpolated linearly in the frame, as the
// software rasteriser does along and across its rows.
constexpr std::string_view kVertexSource = R"(#version 330 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
// Orthographic projection: maps pixel coords to [-1, 1]
layout(std140) uniform Uniforms {
    mat4 transform;
};
noperspective out vec2 f_uv;
void main() {
    f_uv = uv;
    gl_Position = transform * vec4(position, 0.0, 1.0);
}
)";

// Every program is this text with KIND defined to its PaintProgram value.
constexpr std::string_view kFragmentBody = R"(
uniform vec4 u_color;
uniform vec3 u_row0;       // paint x = dot(u_row0, (x, y, 1))
uniform vec3 u_row1;       // paint y
uniform int u_spread;      // 0 pad, 1 reflect, 2 repeat
uniform float u_focal;
uniform int u_ramp_row;
uniform int u_repeat;
uniform ivec2 u_size;      // the bitmap's width and height in texels
uniform int u_cx_on;
uniform ivec4 u_cx_mult;   // 8.8 multipliers
uniform ivec4 u_cx_add;
uniform sampler2D u_texels;
uniform sampler2D u_ramps;
noperspective in vec2 f_uv;
layout(location = 0) out vec4 out_color;

ivec4 fetch(sampler2D s, ivec2 at) { return ivec4(texelFetch(s, at, 0) * 255.0 + 0.5); }

// The colour transform on 8-bit channels: floor(c * mult / 256) + add,
// clamped; a fully transparent colour stays as it is.
vec4 finish(ivec4 c) {
    if (u_cx_on != 0 && c.a != 0) c = clamp(((c * u_cx_mult) >> 8) + u_cx_add, 0, 255);
    return vec4(c) / 255.0;
}

vec2 paint_point() {
    vec3 p = vec3(gl_FragCoord.xy, 1.0);
    return vec2(u_row0.x * p.x + u_row0.y * p.y + u_row0.z, u_row1.x * p.x + u_row1.y * p.y + u_row1.z);
}

// Paint-space coordinates are brought into +-1e9 before any conversion to
// integers; not-a-number counts as 0.
float clamp_coord(float v) { return isnan(v) ? 0.0 : clamp(v, -1.0e9, 1.0e9); }

// A texel index along an axis of n texels: wrapped when repeating, else
// held at the nearest edge.
int texel_at(int i, int n) {
    if (u_repeat != 0) return i >= 0 ? i % n : n - 1 - (-(i + 1)) % n;
    return clamp(i, 0, n - 1);
}

#if KIND == 3 || KIND == 4 || KIND == 5
float gradient_t(vec2 p) {
#if KIND == 3
    return (p.x + 1.0) * 0.5;
#elif KIND == 5
    // The point's distance from the focal point over the distance from the
    // focal point to the unit circle along the same ray.
    float f = u_focal;
    if (f != 0.0) {
        float dx = p.x - f, dy = p.y;
        float dd = dx * dx + dy * dy;
        if (dd <= 1e-12) return 0.0;
        float fd = f * dx;
        float disc = fd * fd - dd * (f * f - 1.0);
        float s = (-fd + sqrt(disc > 0.0 ? disc : 0.0)) / dd;
        return s > 1e-12 ? 1.0 / s : 1.0;
    }
    return sqrt(p.x * p.x + p.y * p.y);
#else
    return sqrt(p.x * p.x + p.y * p.y);
#endif
}
#endif

void main() {
#if KIND == 2
    // Nearest texel, no half-texel offset: u = 1 lands on the last column.
    vec2 limit = vec2(u_size - 1);
    ivec2 at = ivec2(clamp(f_uv * vec2(u_size), vec2(0.0), limit));
    out_color = finish(fetch(u_texels, at));
#endif
#if KIND == 0
    out_color = vec4(0.0);
#elif KIND == 1
    out_color = u_color;
#elif KIND == 3 || KIND == 4 || KIND == 5
    float t = gradient_t(paint_point());
    if (isnan(t)) t = 0.0;
    if (u_spread == 2) {
        t -= floor(t);
    } else if (u_spread == 1) {
        t = abs(t);
        float m = t - 2.0 * floor(t * 0.5);
        t = m > 1.0 ? 2.0 - m : m;
    }
    float i = t * 255.0 + 0.5;
    int index = !(i > 0.0) ? 0 : (i >= 255.0 ? 255 : int(i));
    out_color = finish(fetch(u_ramps, ivec2(index, u_ramp_row)));
#elif KIND == 6
    vec2 p = paint_point();
    ivec2 at = ivec2(texel_at(int(floor(clamp_coord(p.x))), u_size.x), texel_at(int(floor(clamp_coord(p.y))), u_size.y));
    out_color = finish(fetch(u_texels, at));
#elif KIND == 7
    // Bilinear between the four texel centres around the point, weights in
    // 1/256, colours averaged premultiplied by their alpha.
    vec2 p = paint_point();
    vec2 f = vec2(clamp_coord(p.x), clamp_coord(p.y)) - 0.5;
    vec2 f0 = floor(f);
    uint wx = uint((f.x - f0.x) * 256.0), wy = uint((f.y - f0.y) * 256.0);
    int x0 = int(f0.x), y0 = int(f0.y);
    int xs0 = texel_at(x0, u_size.x), xs1 = texel_at(x0 + 1, u_size.x);
    int ys0 = texel_at(y0, u_size.y), ys1 = texel_at(y0 + 1, u_size.y);
    uvec4 t00 = uvec4(fetch(u_texels, ivec2(xs0, ys0))), t10 = uvec4(fetch(u_texels, ivec2(xs1, ys0)));
    uvec4 t01 = uvec4(fetch(u_texels, ivec2(xs0, ys1))), t11 = uvec4(fetch(u_texels, ivec2(xs1, ys1)));
    uint w00 = (256u - wx) * (256u - wy) * t00.a, w10 = wx * (256u - wy) * t10.a;
    uint w01 = (256u - wx) * wy * t01.a, w11 = wx * wy * t11.a;
    uvec3 sum = w00 * t00.rgb + w10 * t10.rgb + w01 * t01.rgb + w11 * t11.rgb;
    uint sum_a = w00 + w10 + w01 + w11;
    ivec4 c = ivec4(0, 0, 0, int(sum_a >> 16));
    if (sum_a != 0u) c.rgb = ivec3(min(sum / sum_a, uvec3(255u)));
    out_color = finish(c);
#endif
}
)";

// Shader location, float count and byte offset. The texture coordinate starts after the two
// position floats, at byte 8 of a 16-byte vertex. The locations must agree with kVertexSource, and
// the order with the way the renderer fills its vertex buffer.
constexpr std::array<gpu::VertexAttribute, 2> kVertexLayout{{
    {0, 2, 0},
    {1, 2, 2 * sizeof(float)},
}};

// colour = src x src alpha + dst x (1 - src alpha); alpha = src + dst x (1 - src alpha).
constexpr gpu::BlendState kBlend{{gpu::BlendFactor::SrcAlpha, gpu::BlendFactor::OneMinusSrcAlpha},
                                 {gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcAlpha}};

// Indexed by PaintProgram value, so the order has to follow the enum; the names appear in
// create()'s error text.
const char* const kProgramNames[kPaintProgramCount] = {"cover",  "solid", "textured", "linear",
                                                       "radial", "focal", "bitmap",   "smooth bitmap"};

}  // namespace

// The loop counter is at once the KIND in the shader, the index into both arrays and the
// PaintProgram value. Adding or reordering a program therefore means changing the enum, the #if
// branches and the name table together. The first failure ends the loop, and the programs built so
// far are destroyed with `out`.
Result<PaintPrograms> PaintPrograms::create() {
  PaintPrograms out;
  for (std::size_t k = 0; k < kPaintProgramCount; ++k) {
    // GLSL wants #version ahead of everything but comments and white space, so KIND is defined
    // after it. The body goes in as an argument, not as part of the format string, because fmt
    // would read its braces as replacement fields.
    const std::string fragment = fmt::format("#version 330 core\n#define KIND {}\n{}", k, kFragmentBody);
    gpu::PipelineDesc desc;
    desc.vertex_source = kVertexSource;
    desc.fragment_source = fragment;
    desc.uniform_block = "Uniforms";
    desc.uniform_binding = 0;
    desc.vertex_stride = kFloatsPerVertex * sizeof(float);
    desc.attributes = kVertexLayout;
    desc.blend = kBlend;
    auto pipeline = gpu::Pipeline::create(desc);
    if (!pipeline) return AppError::render(fmt::format("{} program: {}", kProgramNames[k], pipeline.message()));
    const gpu::Pipeline& p = out.pipelines_[k].emplace(std::move(pipeline).value());
    PaintUniforms& u = out.uniforms_[k];
    // A uniform that a KIND's code never reads is normally dropped by the GLSL compiler and its
    // location is -1, as with u_focal outside KIND 5. GL ignores writes to location -1, which lets
    // set_item() write the same set for gradients and bitmaps alike.
    u.color = p.uniform_location("u_color");
    u.row0 = p.uniform_location("u_row0");
    u.row1 = p.uniform_location("u_row1");
    u.spread = p.uniform_location("u_spread");
    u.focal = p.uniform_location("u_focal");
    u.ramp_row = p.uniform_location("u_ramp_row");
    u.repeat = p.uniform_location("u_repeat");
    u.size = p.uniform_location("u_size");
    u.cx_on = p.uniform_location("u_cx_on");
    u.cx_mult = p.uniform_location("u_cx_mult");
    u.cx_add = p.uniform_location("u_cx_add");
    // The samplers' units never change.
    p.use();
    // A sampler's unit is stored in the current program, hence the use() above. Drawing then only
    // has to bind textures to the two units.
    gpu::Pipeline::set_int(p.uniform_location("u_texels"), std::int32_t(kBitmapUnit));
    gpu::Pipeline::set_int(p.uniform_location("u_ramps"), std::int32_t(kRampUnit));
  }
  gpu::Pipeline::unuse();
  return out;
}

// `p` only selects the locations; the values land in the program that is current. They stay there
// until overwritten, so whatever a program reads must be written again for each item.
void PaintPrograms::set_item(PaintProgram p, const DrawItem& item, const std::array<std::uint8_t, 4>& solid,
                             std::uint32_t ramp_row) const {
  using gpu::Pipeline;
  const PaintUniforms& u = uniforms_[std::size_t(p)];
  switch (p) {
    case PaintProgram::kCover:
      return;
    case PaintProgram::kSolid:
      // KIND 1 outputs this colour without calling finish(), so the colour transform must already
      // be in `solid`; the shader does not apply it.
      Pipeline::set_vec4(u.color, solid[0] / 255.0f, solid[1] / 255.0f, solid[2] / 255.0f, solid[3] / 255.0f);
      return;
    default:
      break;
  }
  const Paint& paint = item.paint;
  const PaintMatrix& m = paint.to_paint;
  // Each row is one line of the pixel-to-paint matrix. With a = 0.5, c = 0 and tx = 3, pixel
  // column 10 has its centre at 10.5 and gives paint x = 8.25, which the nearest rule floors to
  // texel 8.
  Pipeline::set_vec3(u.row0, m.a, m.c, m.tx);
  Pipeline::set_vec3(u.row1, m.b, m.d, m.ty);
  // The numbers are those tested in the shader. For t = 1.25, pad ends at ramp entry 255, reflect
  // folds to 0.75 and entry 191, and repeat wraps to 0.25 and entry 64.
  Pipeline::set_int(u.spread, paint.spread == SpreadMode::kReflect ? 1 : paint.spread == SpreadMode::kRepeat ? 2 : 0);
  Pipeline::set_float(u.focal, paint.focal);
  Pipeline::set_int(u.ramp_row, std::int32_t(ramp_row));
  Pipeline::set_int(u.repeat, paint.repeat ? 1 : 0);
  // Gradients have no use for a size. For bitmap programs both sides must be above zero, since
  // texel_at() takes a remainder by them; the renderer leaves out items with an empty bitmap
  // before they get here.
  if (item.mesh.bitmap) {
    Pipeline::set_ivec2(u.size, std::int32_t(item.mesh.bitmap->width), std::int32_t(item.mesh.bitmap->height));
  }
  const swf::ColorTransform& t = item.color_transform;
  // With the flag at 0 the shader reads neither vector, so values left by an earlier item do no
  // harm.
  const bool on = t != swf::ColorTransform::neutral();
  Pipeline::set_int(u.cx_on, on ? 1 : 0);
  if (on) {
    // Multipliers are in 1/256, so 256 keeps a channel as it is. A channel of 200 with multiplier
    // 128 and addend 20 becomes 100 + 20 = 120.
    const std::int32_t mult[4] = {t.r_mult, t.g_mult, t.b_mult, t.a_mult};
    const std::int32_t add[4] = {t.r_add, t.g_add, t.b_add, t.a_add};
    Pipeline::set_ivec4(u.cx_mult, mult);
    Pipeline::set_ivec4(u.cx_add, add);
  }
}

// kCover is not among the results: the renderer chooses it itself while a mask is being built,
// whatever the item's paint.
PaintProgram program_for(const DrawItem& item) {
  switch (item.paint.kind) {
    case PaintKind::kSolid: return item.mesh.bitmap ? PaintProgram::kTextured : PaintProgram::kSolid;
    case PaintKind::kLinearGradient: return PaintProgram::kLinear;
    case PaintKind::kRadialGradient: return PaintProgram::kRadial;
    case PaintKind::kFocalGradient: return PaintProgram::kFocal;
    case PaintKind::kBitmapFill: return item.paint.smooth ? PaintProgram::kBitmapSmooth : PaintProgram::kBitmap;
  }
  // Reached only when the kind matches no case above; a bitmap on the mesh is then ignored.
  return PaintProgram::kSolid;
}

}  // namespace vorlux::render

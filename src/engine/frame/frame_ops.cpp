/*
 * Turns a hex string into a colour, composites RGBA frames onto it, and fits, cuts and stretches
 * frames to a target size. The crop paths share adjust_crop_rect, which settles each axis on its
 * own through adjust_side. Adjusting a rectangle twice against the same nonzero frame changes
 * nothing, so a result of output_crop_rect can go through crop_even or crop_resize_into again
 * unharmed. Byte offsets are computed in 64 bits and checked against the input before pixels are
 * copied. Nothing is kept between calls.
 */
#include "engine/frame/frame_ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace vorlux::engine {
namespace {

constexpr std::size_t kHexDigits = 6;
// Lies between 254/255 (about 0.996) and 1, so only an alpha byte of 255 counts as opaque.
constexpr float kOpaqueAlpha = 0.999f;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The digit's value from 0 to 15, or -1, which parse_hex_color takes as a reason to reject the
// whole text.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::uint8_t round_channel(float v) {
  const float r = std::round(v);  // halves away from zero
  return static_cast<std::uint8_t>(std::clamp(r, 0.0f, 255.0f));
}

// Saturates instead of wrapping, since converting a double outside the target's range is
// undefined. The negated test sends NaN to 0 along with negative values.
std::uint32_t round_u32(double v) {
  const double r = std::round(v);
  if (!(r > 0.0)) return 0;
  if (r >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(r);
}

// One side of the adjustment: offset and length inside a frame side.
void adjust_side(std::uint32_t& pos, std::uint32_t& len, std::uint32_t frame) {
  // The frame side must be above 0, otherwise frame - 1 wraps around. The position is clamped
  // first so that frame - pos is at least 1 for the length.
  pos = std::min(pos, frame - 1);
  len = std::min(std::max(len, 1u), frame - pos);
  if (len > 1) {
    // Rounds down to even, so a length of 101 becomes 100 and still fits.
    len &= ~1u;
  } else if (frame - pos < 2 && frame < 2) {
    // Only a frame side of 1 gets here, the one case where the length stays odd.
    len = frame;
  } else {
    len = 2;
  }
  // Moves the start back when a length raised to 2 would stick out: with frame 101, pos 100 and
  // len 5, the length is cut to 1, raised to 2, and pos becomes 99.
  pos = frame >= len ? std::min(pos, frame - len) : 0;
}

}  // namespace

std::optional<Rgb> parse_hex_color(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  // Checked after trimming, so the loop below can index all six digits. White space between the
  // '#' and the digits is not trimmed and fails here.
  if (text.size() != kHexDigits) return std::nullopt;
  std::uint8_t v[3];
  for (std::size_t i = 0; i < 3; ++i) {
    const int hi = hex_value(text[2 * i]), lo = hex_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    v[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return Rgb{v[0], v[1], v[2]};
}

void flatten_alpha(std::span<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height, Rgb background) {
  const std::uint64_t need = std::uint64_t{width} * height * 4;
  if (rgba.size() < need) return;
  const float bg[3] = {float(background.r), float(background.g), float(background.b)};
  // Alpha is straight, so each colour channel is weighted here: black with alpha 128 over white
  // gives (1 - 128/255) * 255 = 127. Opaque pixels keep their colour bytes exactly.
  for (std::uint64_t i = 0; i < need; i += 4) {
    std::uint8_t* px = rgba.data() + i;
    const float a = static_cast<float>(px[3]) / 255.0f;
    if (a < kOpaqueAlpha) {
      for (int c = 0; c < 3; ++c) px[c] = round_channel((1.0f - a) * bg[c] + static_cast<float>(px[c]) * a);
    }
    px[3] = 255;
  }
}

CropConfig adjust_crop_rect(CropConfig rect, std::uint32_t frame_width, std::uint32_t frame_height) {
  adjust_side(rect.x, rect.width, frame_width);
  adjust_side(rect.y, rect.height, frame_height);
  return rect;
}

std::optional<CropConfig> output_crop_rect(const std::optional<CropConfig>& crop, std::uint32_t swf_width,
                                           std::uint32_t swf_height, std::uint32_t out_width,
                                           std::uint32_t out_height) {
  CropConfig rect{0, 0, out_width, out_height};
  if (crop) {
    rect = *crop;
    // An unknown (zero) or equal SWF size leaves the crop unscaled. Otherwise each axis has its
    // own factor: from 550x400 to 1100x800, a crop at 10,20 of 101x50 becomes 20,40 and 202x100.
    if (swf_width != 0 && swf_height != 0 && (swf_width != out_width || swf_height != out_height)) {
      const double sx = static_cast<double>(out_width) / swf_width;
      const double sy = static_cast<double>(out_height) / swf_height;
      rect.x = round_u32(crop->x * sx);
      rect.y = round_u32(crop->y * sy);
      rect.width = round_u32(crop->width * sx);
      rect.height = round_u32(crop->height * sy);
      if (rect.width < 2) rect.width = 1;
      if (rect.height < 2) rect.height = 1;
    }
  }
  // Handled apart because adjust_side needs sides above 0. An output of 0x720 gives a rectangle of
  // 1x720.
  if (out_width == 0 || out_height == 0) {
    rect = CropConfig{0, 0, std::max(out_width, 1u), std::max(out_height, 1u)};
  } else {
    rect = adjust_crop_rect(rect, out_width, out_height);
  }
  // Compared after the adjustment, which also runs without a crop: an output of 101x50 yields a
  // rectangle of 100x50, while 100x50 yields none.
  if (rect == CropConfig{0, 0, out_width, out_height}) return std::nullopt;
  return rect;
}

FrameBuffer crop_even(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                      const CropConfig& rect) {
  if (width == 0 || height == 0) return FrameBuffer{{rgba.begin(), rgba.end()}, width, height};
  const CropConfig r = adjust_crop_rect(rect, width, height);
  if (r.x == 0 && r.y == 0 && r.width == width && r.height == height)
    return FrameBuffer{{rgba.begin(), rgba.end()}, width, height};
  FrameBuffer out;
  out.width = r.width;
  out.height = r.height;
  const std::size_t row_bytes = static_cast<std::size_t>(r.width) * 4;
  // Zeroed beforehand because the loop skips a row that would read past the end of a short input.
  out.rgba.assign(row_bytes * r.height, 0);
  for (std::uint32_t row = 0; row < r.height; ++row) {
    const std::uint64_t src = ((std::uint64_t{r.y} + row) * width + r.x) * 4;
    const std::uint64_t dst = std::uint64_t{row} * row_bytes;
    if (src + row_bytes <= rgba.size() && dst + row_bytes <= out.rgba.size())
      std::memcpy(out.rgba.data() + dst, rgba.data() + src, row_bytes);
  }
  return out;
}

std::vector<std::uint8_t> resize_nearest(std::span<const std::uint8_t> rgba, std::uint32_t src_width,
                                         std::uint32_t src_height, std::uint32_t target_width,
                                         std::uint32_t target_height) {
  const std::size_t target_bytes = static_cast<std::size_t>(target_width) * target_height * 4;
  if (src_width == 0 || src_height == 0 || target_width == 0 || target_height == 0)
    return std::vector<std::uint8_t>(target_bytes, 0);
  if (src_width == target_width && src_height == target_height) {
    const std::size_t n = std::min<std::uint64_t>(std::uint64_t{src_width} * src_height * 4, rgba.size());
    return std::vector<std::uint8_t>(rgba.begin(), rgba.begin() + static_cast<std::ptrdiff_t>(n));
  }
  std::vector<std::uint8_t> out(target_bytes, 0);
  for (std::uint32_t y = 0; y < target_height; ++y) {
    // Rounds down, so the index stays below src_height: stretching 2 rows to 3 takes source rows
    // 0, 0 and 1.
    const std::uint64_t sy = std::uint64_t{y} * src_height / target_height;
    for (std::uint32_t x = 0; x < target_width; ++x) {
      const std::uint64_t sx = std::uint64_t{x} * src_width / target_width;
      const std::uint64_t src = (sy * src_width + sx) * 4;
      if (src + 4 > rgba.size()) continue;
      std::memcpy(out.data() + (static_cast<std::size_t>(y) * target_width + x) * 4, rgba.data() + src, 4);
    }
  }
  return out;
}

void crop_resize_into(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                      const std::optional<CropConfig>& rect, std::uint32_t target_width, std::uint32_t target_height,
                      std::vector<std::uint8_t>& out) {
  // Resizing keeps old bytes, so every path below must write each output row in full. The input
  // must not be a view of this vector, as resizing may move its storage.
  out.resize(static_cast<std::size_t>(target_width) * target_height * 4);
  const CropConfig r = (rect && width != 0 && height != 0) ? adjust_crop_rect(*rect, width, height)
                                                           : CropConfig{0, 0, width, height};
  if (r.width == 0 || r.height == 0 || target_width == 0 || target_height == 0) {
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    return;
  }
  const std::size_t out_row = static_cast<std::size_t>(target_width) * 4;
  for (std::uint32_t y = 0; y < target_height; ++y) {
    const std::uint64_t sy = std::uint64_t{y} * r.height / target_height;
    const std::uint64_t row = ((std::uint64_t{r.y} + sy) * width + r.x) * 4;
    std::uint8_t* dst = out.data() + y * out_row;
    // A source row (of the cut) that lies outside the input gives 0.
    if (row + std::uint64_t{r.width} * 4 > rgba.size()) {
      std::fill(dst, dst + out_row, std::uint8_t{0});
      continue;
    }
    const std::uint8_t* src = rgba.data() + row;
    // With equal widths the column mapping is the identity, so the whole row is copied at once.
    if (r.width == target_width) {
      std::memcpy(dst, src, out_row);
      continue;
    }
    for (std::uint32_t x = 0; x < target_width; ++x) {
      const std::uint64_t sx = std::uint64_t{x} * r.width / target_width;
      std::memcpy(dst + std::size_t{x} * 4, src + sx * 4, 4);
    }
  }
}

}  // namespace vorlux::engine

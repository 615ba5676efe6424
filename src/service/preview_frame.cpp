/*
 * Shrinks a rendered RGBA frame to preview size and writes it as JSON text. scale_preview_frame
 * asks preview_size for the target size, then either copies the bytes or samples them pixel by
 * pixel. The JSON writer passes over the pixels twice, first adding up text lengths, then copying
 * ready-made texts from a table that is built on first use and only read afterwards.
 */
#include "service/preview_frame.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace vorlux::service {
namespace {

constexpr std::uint32_t kBytesPerPixel = 4;
constexpr std::uint32_t kSmallestScaledSide = 2;

std::uint32_t scaled_side(std::uint32_t side, double s) {
  const double v = std::round(static_cast<double>(side) * s);  // halves away from zero
  std::uint32_t out = v >= 4294967295.0 ? UINT32_MAX : v <= 0.0 ? 0 : static_cast<std::uint32_t>(v);
  if (out < kSmallestScaledSide + 1) out = kSmallestScaledSide;
  // Clearing the lowest bit makes the side even: 1920x1000 has s = 2/3, so 1000 gives 666.67,
  // rounds to 667 and ends as 666.
  return out & ~std::uint32_t{1};
}

// The text of each byte value followed by a comma, padded to 4 bytes so a
// fixed 4-byte copy writes it.
struct NumberTexts {
  std::array<std::array<char, 4>, 256> text{};
  std::array<std::uint8_t, 256> len{};  // with the comma
  NumberTexts() {
    for (unsigned v = 0; v < 256; ++v) {
      // to_chars may use only 3 bytes, enough for 255, which leaves the fourth for the comma: 7
      // becomes "7," with length 2.
      char* end = std::to_chars(text[v].data(), text[v].data() + 3, v).ptr;
      *end++ = ',';
      len[v] = static_cast<std::uint8_t>(end - text[v].data());
    }
  }
};

const NumberTexts& number_texts() {
  static const NumberTexts table;
  return table;
}

void append_uint(std::string& out, std::uint32_t v) {
  char buf[12];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> preview_size(std::uint32_t width, std::uint32_t height) {
  const std::uint32_t w1 = width == 0 ? 1 : width;
  const std::uint32_t h1 = height == 0 ? 1 : height;
  const std::uint32_t longer = w1 > h1 ? w1 : h1;
  if (longer <= kPreviewMaxSide) return {w1, h1};
  const double s = static_cast<double>(kPreviewMaxSide) / static_cast<double>(longer);
  return {scaled_side(w1, s), scaled_side(h1, s)};
}

PreviewFrame scale_preview_frame(const render::RgbaFrame& frame) {
  const auto [tw, th] = preview_size(frame.width, frame.height);
  PreviewFrame out;
  out.width = tw;
  out.height = th;
  out.frame = frame.frame_index;
  const std::size_t have = frame.rgba.size();
  if (tw == frame.width && th == frame.height) {
    const std::size_t want = std::size_t{tw} * th * kBytesPerPixel;
    out.rgba.assign(frame.rgba.begin(), frame.rgba.begin() + static_cast<std::ptrdiff_t>(want < have ? want : have));
    return out;
  }
  out.rgba.assign(std::size_t{tw} * th * kBytesPerPixel, 0);
  const std::uint64_t w = frame.width, h = frame.height;
  for (std::uint32_t y = 0; y < th; ++y) {
    // The product is 64-bit, so it cannot wrap, and since y < th the row stays below h: for 1000
    // rows shown as 666, the last row 665 samples row 998.
    const std::uint64_t sy = y * h / th;
    std::uint8_t* dst = out.rgba.data() + std::size_t{y} * tw * kBytesPerPixel;
    for (std::uint32_t x = 0; x < tw; ++x, dst += kBytesPerPixel) {
      const std::uint64_t sx = x * w / tw;
      const std::uint64_t at = (sy * w + sx) * kBytesPerPixel;
      if (at + kBytesPerPixel <= have) std::memcpy(dst, frame.rgba.data() + at, kBytesPerPixel);
    }
  }
  return out;
}

void append_json(std::string& out, const PreviewFrame& f) {
  const NumberTexts& t = number_texts();
  out += "{\"width\":";
  append_uint(out, f.width);
  out += ",\"height\":";
  append_uint(out, f.height);
  out += ",\"frame\":";
  append_uint(out, f.frame);
  out += ",\"rgba\":[";
  // The exact length is known before writing: bytes 7 and 255 give 2 + 4 = 6.
  std::size_t body = 0;  // every number with its comma
  for (std::uint8_t b : f.rgba) body += t.len[b];
  const std::size_t start = out.size();
  constexpr std::size_t kSlack = 3;  // the last fixed copy may run 3 bytes past its text
  out.resize(start + body + kSlack);
  char* p = out.data() + start;
  for (std::uint8_t b : f.rgba) {
    // Copies a fixed 4 bytes but advances only by the text's length, so the next number overwrites
    // the padding.
    std::memcpy(p, t.text[b].data(), 4);
    p += t.len[b];
  }
  out.resize(start + body);
  // Without the test, an empty picture would lose its opening bracket.
  if (!f.rgba.empty()) out.pop_back();  // the last comma
  out += "]}";
}

std::string preview_frame_json(const PreviewFrame& f) {
  std::string out;
  append_json(out, f);
  return out;
}

}  // namespace vorlux::service

// Draws the program's icon: a rounded square in a blue-to-violet gradient
// with a white "play" triangle. Writes the icon file of the front end (six
// PNG images, 16 to 256 pixels square) and the 16 by 16 window icon as raw
// straight-alpha RGBA bytes in a C++ include file.
//
//   vorlux-make-icon UI_DIR/icon.ico SRC/app/window_icon.inc
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

// The order carries through: images go into the icon file in this sequence, and the first size is
// also the side of the raw window icon, so 16 has to stay in front.
constexpr std::array<int, 6> kSizes = {16, 32, 48, 64, 128, 256};
constexpr int kSamples = 4;            // per axis, for the edge coverage
constexpr double kCornerRadius = 0.22;  // of the side
constexpr double kTop[3] = {59, 130, 246};
constexpr double kBottom[3] = {124, 58, 237};

// Clamping the point to the square inset by r gives the nearest point of that inner square; the
// sample is inside when it lies within r of it, which rounds only the corners. With side 16, r is
// 3.52: (0.125, 0.125) is 4.8 away and falls outside, while (0.125, 8) is 3.395 away and counts.
bool in_rounded_square(double x, double y, double side) {
  const double r = side * kCornerRadius;
  const double cx = std::clamp(x, r, side - r);
  const double cy = std::clamp(y, r, side - r);
  const double dx = x - cx, dy = y - cy;
  return x >= 0 && y >= 0 && x <= side && y <= side && dx * dx + dy * dy <= r * r;
}

// The triangle points right, centred a little right of the middle.
bool in_triangle(double x, double y, double side) {
  const double ax = side * 0.38, ay = side * 0.28;
  const double bx = side * 0.38, by = side * 0.72;
  const double cx = side * 0.74, cy = side * 0.50;
  // Cross product whose sign tells on which side of the line p to q the point lies.
  auto edge = [](double px, double py, double qx, double qy, double x0, double y0) {
    return (qx - px) * (y0 - py) - (qy - py) * (x0 - px);
  };
  const double e1 = edge(ax, ay, bx, by, x, y);
  const double e2 = edge(bx, by, cx, cy, x, y);
  const double e3 = edge(cx, cy, ax, ay, x, y);
  // Accepting either common sign makes the test independent of the order of the corners; a zero, a
  // point on an edge, counts as inside.
  return (e1 <= 0 && e2 <= 0 && e3 <= 0) || (e1 >= 0 && e2 >= 0 && e3 >= 0);
}

// Returns side * side * 4 bytes, rows from the top. Each pixel is tested at 16 sample points, and
// the counts give both its colour and its alpha.
std::vector<std::uint8_t> draw(int side) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(side) * side * 4);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      int inside = 0, white = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          // Samples sit at the centres of a 4 by 4 grid: 0.125, 0.375, 0.625 and 0.875 into the
          // pixel.
          const double px = x + (sx + 0.5) / kSamples;
          const double py = y + (sy + 0.5) / kSamples;
          if (!in_rounded_square(px, py, side)) continue;
          ++inside;
          if (in_triangle(px, py, side)) ++white;
        }
      }
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * side + x) * 4];
      // Also keeps the division by inside below from dividing by zero.
      if (inside == 0) continue;  // fully transparent, black
      const double t = (y + 0.5) / side;
      // The share is of the covered samples, not of all 16, so edge pixels keep their full colour
      // and only alpha carries the coverage. With 12 inside and 3 of them white, w is 0.25 and
      // alpha is 191.
      const double w = static_cast<double>(white) / inside;
      for (int c = 0; c < 3; ++c) {
        const double base = kTop[c] + (kBottom[c] - kTop[c]) * t;
        p[c] = static_cast<std::uint8_t>(std::lround(base + (255.0 - base) * w));
      }
      p[3] = static_cast<std::uint8_t>(std::lround(255.0 * inside / (kSamples * kSamples)));
    }
  }
  return rgba;
}

// Write callback for libpng: the io pointer is the output vector that encode_png registers, and
// each chunk of output is appended to it.
void append_png(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Expects rgba to hold side * side * 4 bytes. On false, out may already hold part of an image.
bool encode_png(const std::vector<std::uint8_t>& rgba, int side, std::vector<std::uint8_t>& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) return false;
  // With no error handler given, libpng reports a failure by jumping back here, so this must come
  // before the writing calls.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, &append_png, nullptr);
  png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < side; ++y) {
    png_write_row(png, const_cast<png_bytep>(&rgba[static_cast<std::size_t>(y) * side * 4]));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Low byte first whatever the host's byte order, as the icon format wants: 0x0102 becomes 02 01.
void put16(std::vector<std::uint8_t>& b, unsigned v) {
  b.push_back(v & 0xff);
  b.push_back((v >> 8) & 0xff);
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  put16(b, v & 0xffff);
  put16(b, v >> 16);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: vorlux-make-icon icon.ico window_icon.inc\n";
    return 2;
  }
  std::vector<std::vector<std::uint8_t>> pngs;
  for (int side : kSizes) {
    std::vector<std::uint8_t> png;
    if (!encode_png(draw(side), side, png)) return 1;
    pngs.push_back(std::move(png));
  }
  constexpr unsigned kHeaderBytes = 6, kEntryBytes = 16;
  std::vector<std::uint8_t> ico;
  put16(ico, 0);
  put16(ico, 1);  // icon
  put16(ico, kSizes.size());
  // Image data starts right after the directory: 6 + 16 * 6 = 102 bytes for six sizes.
  std::uint32_t offset = kHeaderBytes + kEntryBytes * kSizes.size();
  for (std::size_t i = 0; i < kSizes.size(); ++i) {
    const int side = kSizes[i];
    ico.push_back(side >= 256 ? 0 : side);  // 0 means 256
    ico.push_back(side >= 256 ? 0 : side);
    ico.push_back(0);  // no palette
    ico.push_back(0);
    put16(ico, 1);   // planes
    put16(ico, 32);  // bits per pixel
    put32(ico, pngs[i].size());
    put32(ico, offset);
    // Holds only while the images are appended below in the same order, with no padding between
    // them.
    offset += pngs[i].size();
  }
  for (const auto& png : pngs) ico.insert(ico.end(), png.begin(), png.end());
  std::ofstream(argv[1], std::ios::binary).write(reinterpret_cast<const char*>(ico.data()),
                                                 static_cast<std::streamsize>(ico.size()));

  const std::vector<std::uint8_t> small = draw(kSizes.front());
  std::ofstream inc(argv[2]);
  inc << "// Generated by vorlux-make-icon (tools/icon): the 16 by 16 window icon,\n"
         "// straight-alpha RGBA, rows from the top.\n";
  for (std::size_t i = 0; i < small.size(); ++i) {
    // Commas go only between values, so the list can stand inside an initializer.
    inc << static_cast<unsigned>(small[i]) << (i + 1 < small.size() ? "," : "\n");
    // Breaks the line after 16 values, four pixels; the last value already got its newline above.
    if (i % 16 == 15 && i + 1 < small.size()) inc << '\n';
  }
  return inc ? 0 : 1;
}

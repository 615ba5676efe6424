/*
 * Turns 8-bit RGBA pixels into bitmap tag bodies for test movies. The lossless path reorders
 * pixels to premultiplied ARGB and zlib-packs them as one block, while the JPEG2 path wraps a PNG
 * that libpng writes piece by piece into a vector. Both read width * height * 4 bytes, row by row
 * without padding, which is the layout solid_rgba produces.
 */
#include "movie_fixtures.h"

#include <png.h>

namespace vorlux::test {
namespace {

// The io pointer is the address of encode_png's output vector, so that vector must live until
// writing ends.
void png_write_to_vector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<ByteVec*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

}  // namespace

ByteVec lossless2_body(std::uint16_t id, std::uint16_t width, std::uint16_t height,
                       const std::vector<std::uint8_t>& rgba) {
  ByteVec argb;
  argb.reserve(rgba.size());
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const unsigned a = rgba[i + 3];
    argb.push_back(static_cast<std::uint8_t>(a));
    // Integer division rounds down: 200 at alpha 128 becomes 200 * 128 / 255 = 100.
    for (int c = 0; c < 3; ++c) argb.push_back(static_cast<std::uint8_t>(rgba[i + c] * a / 255));
  }
  return define_bits_lossless_body(id, 5, width, height, 0, zlib_pack(argb));
}

ByteVec encode_png(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba) {
  ByteVec out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // A libpng error in the calls below jumps back here, so a failed encode gives an empty vector,
  // not a partial PNG.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, png_write_to_vector, nullptr);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < height; ++y) {
    png_write_row(png, const_cast<png_bytep>(rgba.data() + std::size_t(y) * width * 4));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

ByteVec png_jpeg2_body(std::uint16_t id, std::uint32_t width, std::uint32_t height,
                       const std::vector<std::uint8_t>& rgba) {
  return define_bits_jpeg2_body(id, encode_png(width, height, rgba));
}

std::vector<std::uint8_t> solid_rgba(std::uint32_t width, std::uint32_t height, swf::Rgba c) {
  std::vector<std::uint8_t> out(std::size_t(width) * height * 4);
  for (std::size_t i = 0; i < out.size(); i += 4) {
    out[i] = c.r;
    out[i + 1] = c.g;
    out[i + 2] = c.b;
    out[i + 3] = c.a;
  }
  return out;
}

}  // namespace vorlux::test

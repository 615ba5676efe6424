// PNG files through libpng's classic interface, read from memory. libpng
// reports errors by longjmp to the setjmp in decode_into, whose frame holds
// no object with a destructor.
#include <png.h>

#include <cstring>

#include "engine/model/image_codecs.h"

namespace vorlux::engine {
namespace {

struct MemoryReader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos;
};

void read_from_memory(png_structp png, png_bytep dst, png_size_t n) {
  auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
  if (n > reader->size - reader->pos) png_error(png, "read past end of data");
  std::memcpy(dst, reader->data + reader->pos, n);
  reader->pos += n;
}

void on_warning(png_structp, png_const_charp) {}
void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

bool decode_into(png_structp png, png_infop info, MemoryReader* reader, DecodedBitmap* out,
                 std::vector<png_bytep>* rows) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  // Each side alone may not exceed a row of the whole allowance; the product
  // is checked below, before the pixel buffer exists.
  constexpr png_uint_32 kMaxSide = kMaxBitmapBytes / 4;
  png_set_user_limits(png, kMaxSide, kMaxSide);
  png_set_chunk_malloc_max(png, kMaxBitmapBytes);
  png_set_read_fn(png, reader, read_from_memory);
  png_read_info(png, info);

  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const int color_type = png_get_color_type(png, info);
  png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
  png_set_strip_16(png);
  if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);  // no effect when alpha is present
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 4) return false;

  if (!allocate_rgba(*out, width, height)) return false;
  try {
    rows->resize(height);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (png_uint_32 y = 0; y < height; ++y) (*rows)[y] = out->rgba.data() + static_cast<std::size_t>(y) * width * 4;
  png_read_image(png, rows->data());
  return true;  // chunks after the image data are not needed
}

}  // namespace

std::optional<DecodedBitmap> decode_png_file(ByteSpan data) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
  if (png == nullptr) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return std::nullopt;
  }
  MemoryReader reader{data.data(), data.size(), 0};
  DecodedBitmap out;
  std::vector<png_bytep> rows;
  const bool ok = decode_into(png, info, &reader, &out, &rows);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace vorlux::engine

// JPEG files through libjpeg-turbo. libjpeg reports errors by calling
// error_exit, which must not return: it longjmps back to decode_into, whose
// frame holds no object with a destructor.
// jpeglib.h needs size_t and FILE declared first.
#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include "engine/model/image_codecs.h"

namespace vorlux::engine {
namespace {

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

[[noreturn]] void on_error(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  std::longjmp(err->jump, 1);
}

void on_message(j_common_ptr) {}

// CMYK as Adobe writes it (inverted) to RGB.
void cmyk_row_to_rgba(const std::uint8_t* cmyk, std::uint8_t* rgba, std::uint32_t width, bool inverted) {
  for (std::uint32_t x = 0; x < width; ++x) {
    unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    rgba[0] = static_cast<std::uint8_t>((c * k + 127) / 255);
    rgba[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
    rgba[2] = static_cast<std::uint8_t>((y * k + 127) / 255);
    rgba[3] = 255;
    cmyk += 4;
    rgba += 4;
  }
}

// Returns true with `out` filled. `cmyk_row` is scratch the caller owns.
bool decode_into(jpeg_decompress_struct* cinfo, ErrorManager* err, ByteSpan data, DecodedBitmap* out,
                 std::vector<std::uint8_t>* cmyk_row) {
  cinfo->err = jpeg_std_error(&err->base);
  err->base.error_exit = on_error;
  err->base.output_message = on_message;
  if (setjmp(err->jump) != 0) {
    jpeg_destroy_decompress(cinfo);
    return false;
  }
  jpeg_create_decompress(cinfo);
  cinfo->mem->max_memory_to_use = static_cast<long>(kMaxBitmapBytes);
  jpeg_mem_src(cinfo, data.data(), static_cast<unsigned long>(data.size()));
  if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(cinfo);
    return false;
  }
  const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_calc_output_dimensions(cinfo);
  const std::uint32_t width = cinfo->output_width;
  const std::uint32_t height = cinfo->output_height;
  if (!allocate_rgba(*out, width, height)) {
    jpeg_destroy_decompress(cinfo);
    return false;
  }
  if (cmyk) {
    try {
      cmyk_row->resize(static_cast<std::size_t>(width) * 4);
    } catch (const std::bad_alloc&) {
      jpeg_destroy_decompress(cinfo);
      return false;
    }
  }
  // Adobe writes CMYK inverted and marks it with its APP14 segment.
  const bool inverted = cinfo->saw_Adobe_marker;
  jpeg_start_decompress(cinfo);
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  while (cinfo->output_scanline < cinfo->output_height) {
    std::uint8_t* dst = out->rgba.data() + stride * cinfo->output_scanline;
    JSAMPROW row = cmyk ? cmyk_row->data() : dst;
    if (jpeg_read_scanlines(cinfo, &row, 1) != 1) break;
    if (cmyk) cmyk_row_to_rgba(cmyk_row->data(), dst, width, inverted);
  }
  jpeg_finish_decompress(cinfo);
  jpeg_destroy_decompress(cinfo);
  return true;
}

}  // namespace

std::optional<DecodedBitmap> decode_jpeg_file(ByteSpan data) {
  jpeg_decompress_struct cinfo{};
  ErrorManager err{};
  DecodedBitmap out;
  std::vector<std::uint8_t> cmyk_row;
  if (!decode_into(&cinfo, &err, data, &out, &cmyk_row)) return std::nullopt;
  return out;
}

}  // namespace vorlux::engine

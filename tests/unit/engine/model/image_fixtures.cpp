/*
 * Encodes small JPEG, PNG, TIFF and zlib data for tests, and decodes JPEG for reference pixels.
 * JpegWriter holds the compressor and its output buffer; the encoders lead it through a
 * destination, the settings, the start, the rows and take(). PNG output is appended straight to a
 * byte vector, while TIFF goes through a temporary file that is read back. Errors that libjpeg and
 * libpng report end in fail(), which prints the message and aborts.
 */
#include "image_fixtures.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <fstream>
#include <iterator>

#include "support/temp_dir.h"

namespace vorlux::test {
namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "image fixture: %s\n", what);
  std::abort();
}

// Takes the place of libjpeg's error_exit, which must not return to the library; fail() never
// does.
void jpeg_fail(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  cinfo->err->format_message(cinfo, text);
  fail(text);
}

// Owns the compressor and the malloc'd buffer that jpeg_mem_dest fills. cinfo points at err inside
// the same object, so a writer must stay where it was built and not be copied.
struct JpegWriter {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  JpegWriter() {
    // The error handler has to be in place first, because creating the compressor can already
    // report an error.
    cinfo.err = jpeg_std_error(&err);
    err.error_exit = jpeg_fail;
    jpeg_create_compress(&cinfo);
  }
  ~JpegWriter() {
    jpeg_destroy_compress(&cinfo);
    std::free(buf);
  }
  // Copies the finished output and gives up the buffer. Clearing buf and size keeps the destructor
  // from freeing it twice and makes the next jpeg_mem_dest allocate a new one. Call it only after
  // libjpeg has finished writing, as buf and size are not final before.
  Bytes take() {
    Bytes out(buf, buf + size);
    std::free(buf);
    buf = nullptr;
    size = 0;
    return out;
  }
  void setup(int width, int height, int components) {
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    // Must be set before jpeg_set_defaults, which picks the file's colour space from it.
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
  }
  void write_rows(std::span<const std::uint8_t> pixels, int width, int components) {
    while (cinfo.next_scanline < cinfo.image_height) {
      // Rows are packed without padding: row 3 of an RGB image 4 pixels wide starts at byte 3 * 4
      // * 3 = 36. libjpeg moves next_scanline on as it takes each row.
      JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + cinfo.next_scanline * width * components);
      jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
  }
};

void png_fail(png_structp, png_const_charp msg) { fail(msg); }

void png_write_mem(png_structp png, png_bytep data, png_size_t n) {
  // The pointer is the output vector handed to png_set_write_fn.
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
// Nothing to flush, since the bytes are already in memory.
void png_flush_mem(png_structp) {}

}  // namespace

Bytes encode_jpeg(std::span<const std::uint8_t> pixels, int width, int height, int components) {
  JpegWriter w;
  jpeg_mem_dest(&w.cinfo, &w.buf, &w.size);
  w.setup(width, height, components);
  jpeg_start_compress(&w.cinfo, TRUE);
  w.write_rows(pixels, width, components);
  return w.take();
}

// One compressor makes both parts, so the image is coded with the same tables that were written
// out on their own.
void encode_jpeg_split(std::span<const std::uint8_t> rgb, int width, int height, Bytes& tables, Bytes& image) {
  JpegWriter w;
  w.setup(width, height, 3);
  jpeg_mem_dest(&w.cinfo, &w.buf, &w.size);
  jpeg_write_tables(&w.cinfo);
  tables = w.take();
  // take() gave the first buffer away, so the image needs a new destination.
  jpeg_mem_dest(&w.cinfo, &w.buf, &w.size);
  jpeg_start_compress(&w.cinfo, FALSE);  // abbreviated: tables left out
  w.write_rows(rgb, width, 3);
  image = w.take();
}

Bytes reference_jpeg_rgb(std::span<const std::uint8_t> jpeg, int& width, int& height) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  err.error_exit = jpeg_fail;
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  // Has to stand between these calls: reading the header sets a default output colour space, and
  // starting the decoder acts on the chosen one.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  width = static_cast<int>(cinfo.output_width);
  height = static_cast<int>(cinfo.output_height);
  Bytes out(static_cast<std::size_t>(width) * height * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.data() + cinfo.output_scanline * width * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return out;
}

Bytes encode_png(std::span<const std::uint8_t> pixels, int width, int height, int color_type, int bit_depth,
                 std::span<const std::uint8_t> palette_rgb, std::span<const std::uint8_t> trns) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, png_write_mem, png_flush_mem);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bit_depth, color_type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  // Three bytes make one entry and an incomplete tail is dropped: 7 bytes give 2 entries.
  for (std::size_t i = 0; i + 2 < palette_rgb.size(); i += 3)
    palette.push_back({palette_rgb[i], palette_rgb[i + 1], palette_rgb[i + 2]});
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  if (!trns.empty()) png_set_tRNS(png, info, trns.data(), static_cast<int>(trns.size()), nullptr);
  png_write_info(png, info);
  // The row length follows from colour type and bit depth, so pixels must be packed to it: 10 grey
  // pixels of 1 bit take 2 bytes.
  const std::size_t rowbytes = png_get_rowbytes(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, pixels.data() + y * rowbytes);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

Bytes encode_tiff(std::span<const std::uint8_t> pixels, int width, int height, int samples, int extra) {
  TempDir dir;
  const auto path = dir / "fixture.tif";
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) fail("TIFFOpen");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  // An image of more than two rows is split into several strips: 5 rows make 3.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2);
  if (extra >= 0) {
    const std::uint16_t kind = static_cast<std::uint16_t>(extra);
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind);
  }
  for (int y = 0; y < height; ++y) {
    if (TIFFWriteScanline(tif, const_cast<std::uint8_t*>(pixels.data() + y * width * samples),
                          static_cast<std::uint32_t>(y), 0) != 1)
      fail("TIFFWriteScanline");
  }
  // Closing writes out the remaining data and the directory, so it must come before the file is
  // read.
  TIFFClose(tif);
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes zlib_compress(std::span<const std::uint8_t> data) {
  // The worst-case size; compress2 then replaces it with the real one, to which the vector is cut.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) != Z_OK)
    fail("compress2");
  out.resize(size);
  return out;
}

}  // namespace vorlux::test

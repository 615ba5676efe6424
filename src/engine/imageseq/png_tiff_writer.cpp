// PNG through libpng's simplified writer, TIFF through libtiff with its
// messages collected per file; both 8 bits a channel with straight alpha.
#include <png.h>
#include <tiffio.h>

#include <fmt/format.h>

#include <climits>
#include <cstring>
#include <string>

#include "core/utf8.h"
#include "engine/imageseq/frame_size.h"
#include "engine/imageseq/image_sequence.h"

namespace vorlux::engine {
namespace fs = std::filesystem;
namespace {

constexpr std::uint32_t kTiffRowsPerStrip = 64;

int collect_tiff_message(TIFF*, void* user_data, const char* module, const char* fmt_text, va_list ap) {
  auto* out = static_cast<std::string*>(user_data);
  char buf[512];
  std::vsnprintf(buf, sizeof buf, fmt_text, ap);
  if (out->empty()) *out = module != nullptr && *module != '\0' ? fmt::format("{}: {}", module, buf) : buf;
  return 1;  // handled: nothing goes to the global handler
}

int ignore_tiff_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

Status write_png_file(const fs::path& path, std::span<const std::uint8_t> rgba, std::uint32_t width,
                      std::uint32_t height) {
  if (auto err = frame_too_small("PNG", width, height, rgba.size())) return *err;
  if (width == 0 || height == 0 || width > PNG_UINT_31_MAX / 4 || height > PNG_UINT_31_MAX)
    return AppError::encoder("Failed to create PNG image buffer from RGBA");
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  const int ok = png_image_write_to_file(&image, path.c_str(), 0, rgba.data(),
                                         static_cast<png_int_32>(width) * 4, nullptr);
  if (ok == 0) {
    std::string msg = image.message;
    png_image_free(&image);
    return AppError::encoder(fmt::format("PNG encode failed: {}", msg));
  }
  return {};
}

Status write_tiff_file(const fs::path& path, std::span<const std::uint8_t> rgba, std::uint32_t width,
                       std::uint32_t height) {
  if (auto err = frame_too_small("TIFF", width, height, rgba.size())) return *err;
  if (width == 0 || height == 0 || width > INT32_MAX / 4)
    return AppError::encoder("Failed to create TIFF image buffer from RGBA");
  std::string message;
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (opts == nullptr) return AppError::encoder("TIFF encode failed: out of memory");
  TIFFOpenOptionsSetErrorHandlerExtR(opts, collect_tiff_message, &message);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, ignore_tiff_warning, nullptr);
  TIFF* tif = TIFFOpenExt(path.c_str(), "w", opts);
  TIFFOpenOptionsFree(opts);
  if (tif == nullptr) {
    return AppError::encoder(fmt::format("TIFF encode failed: {}", message.empty() ? "cannot open file" : message));
  }
  const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
  bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width) == 1 && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height) == 1 &&
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) == 1 && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4) == 1 &&
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) == 1 &&
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra) == 1 &&
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) == 1 &&
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kTiffRowsPerStrip) == 1;
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
  for (std::uint32_t y = 0; ok && y < height; ++y) {
    // libtiff does not change the row it is handed.
    void* row = const_cast<std::uint8_t*>(rgba.data() + row_bytes * y);
    ok = TIFFWriteScanline(tif, row, y, 0) == 1;
  }
  if (ok) ok = TIFFFlush(tif) == 1;
  TIFFClose(tif);
  if (!ok) return AppError::encoder(fmt::format("TIFF encode failed: {}", message.empty() ? "write error" : message));
  return {};
}

}  // namespace vorlux::engine

// PNG through libpng's simplified writer, TIFF through libtiff with its
// messages collected per file; both 8 bits a channel with straight alpha.
// A write that fails is reported with its errno, so a disk that refuses
// the file says so.
#include <png.h>
#include <tiffio.h>

#include <fmt/format.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/utf8.h"
#include "engine/imageseq/frame_size.h"
#include "engine/imageseq/image_sequence.h"
#include "engine/imageseq/write_failure.h"

namespace vorlux::engine {
namespace fs = std::filesystem;
namespace {

constexpr std::uint32_t kTiffRowsPerStrip = 64;

// libtiff's first message of a file, and the errno at that moment: libtiff
// reports a failed write(2) at once, before anything else can change it.
struct TiffMessage {
  std::string text;
  int err = 0;
};

int collect_tiff_message(TIFF*, void* user_data, const char* module, const char* fmt_text, va_list ap) {
  auto* out = static_cast<TiffMessage*>(user_data);
  const int err = errno;
  char buf[512];
  std::vsnprintf(buf, sizeof buf, fmt_text, ap);
  if (out->text.empty()) {
    out->text = module != nullptr && *module != '\0' ? fmt::format("{}: {}", module, buf) : buf;
    out->err = err;
  }
  return 1;  // handled: nothing goes to the global handler
}

// The TIFF error of a failed file: a disk errno seen with the first message
// is the disk's reason.
AppError tiff_failure(const TiffMessage& m, const fs::path& path, std::string_view fallback) {
  if (is_disk_errno(m.err)) return frame_write_failure(m.err, path, {});
  return AppError::encoder(fmt::format("TIFF encode failed: {}", m.text.empty() ? fallback : m.text));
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
  // The stream is this writer's own, so a failed write's errno is known:
  // stdio keeps it from the failing write(2) until the checks below.
  std::FILE* file = std::fopen(path.c_str(), "wbe");
  if (file == nullptr) return frame_write_failure(errno, path, "PNG encode failed");
  errno = 0;
  const int ok = png_image_write_to_stdio(&image, file, 0, rgba.data(), static_cast<png_int_32>(width) * 4, nullptr);
  int err = 0;
  if (std::fflush(file) != 0 || std::ferror(file) != 0) err = errno != 0 ? errno : EIO;
  if (std::fclose(file) != 0 && err == 0) err = errno;
  if (err != 0) {
    png_image_free(&image);
    return frame_write_failure(err, path, "PNG encode failed");
  }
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
  TiffMessage message;
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (opts == nullptr) return AppError::encoder("TIFF encode failed: out of memory");
  TIFFOpenOptionsSetErrorHandlerExtR(opts, collect_tiff_message, &message);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, ignore_tiff_warning, nullptr);
  TIFF* tif = TIFFOpenExt(path.c_str(), "w", opts);
  TIFFOpenOptionsFree(opts);
  if (tif == nullptr) return tiff_failure(message, path, "cannot open file");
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
  if (!ok) return tiff_failure(message, path, "write error");
  return {};
}

}  // namespace vorlux::engine

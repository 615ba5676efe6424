// TIFF files through libtiff, read from memory with client procedures and
// the per-allocation limit of its open options. The first image only.
#include <tiffio.h>

#include <cstring>

#include "engine/model/image_codecs.h"

namespace vorlux::engine {
namespace {

// The handle libtiff passes back to each procedure. It borrows the bytes, and pos may lie beyond
// size after a seek.
struct MemoryFile {
  const std::uint8_t* data;
  toff_t size;
  toff_t pos;
};

// Gives what is left when fewer than n bytes remain: at pos 90 of 100, a request for 64 copies 10.
tmsize_t read_proc(thandle_t h, void* dst, tmsize_t n) {
  auto* f = static_cast<MemoryFile*>(h);
  if (n <= 0 || f->pos >= f->size) return 0;
  const toff_t take = std::min<toff_t>(static_cast<toff_t>(n), f->size - f->pos);
  std::memcpy(dst, f->data + f->pos, take);
  f->pos += take;
  return static_cast<tmsize_t>(take);
}

tmsize_t write_proc(thandle_t, void*, tmsize_t) { return 0; }

toff_t seek_proc(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  toff_t base = 0;
  if (whence == SEEK_CUR) base = f->pos;
  if (whence == SEEK_END) base = f->size;
  // A sum that would wrap around is refused before pos changes.
  if (off > UINT64_MAX - base) return static_cast<toff_t>(-1);
  f->pos = base + off;  // reads beyond the end return 0 bytes
  return f->pos;
}

// Nothing to release: the bytes belong to the caller of the decoder.
int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t h) { return static_cast<MemoryFile*>(h)->size; }
// Zero tells libtiff that no mapping exists, so it goes through read_proc.
int map_proc(thandle_t, void**, toff_t*) { return 0; }
void unmap_proc(thandle_t, void*, toff_t) {}

// A nonzero return marks the message as handled, which keeps libtiff from passing it on to its
// global handler.
int quiet_handler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

class Options {
 public:
  // The allocation can fail, so get() must be checked for null before use.
  Options() : opts_(TIFFOpenOptionsAlloc()) {
    if (opts_ == nullptr) return;
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts_, static_cast<tmsize_t>(kMaxBitmapBytes));
    TIFFOpenOptionsSetErrorHandlerExtR(opts_, quiet_handler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts_, quiet_handler, nullptr);
  }
  ~Options() {
    if (opts_ != nullptr) TIFFOpenOptionsFree(opts_);
  }
  Options(const Options&) = delete;
  Options& operator=(const Options&) = delete;
  TIFFOpenOptions* get() const { return opts_; }

 private:
  TIFFOpenOptions* opts_;
};

}  // namespace

std::optional<DecodedBitmap> decode_tiff_file(ByteSpan data) {
  Options options;
  if (options.get() == nullptr) return std::nullopt;
  // libtiff keeps the address of this object, so it has to live until TIFFClose.
  MemoryFile file{data.data(), data.size(), 0};
  // "m": never map the file; the data is already in memory.
  TIFF* tif = TIFFClientOpenExt("memory", "rm", &file, read_proc, write_proc, seek_proc, close_proc, size_proc,
                                map_proc, unmap_proc, options.get());
  if (tif == nullptr) return std::nullopt;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  DecodedBitmap out;
  // Both sizes must be present before the pixel buffer is allocated from them.
  bool ok = TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) == 1 && TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) == 1;
  ok = ok && allocate_rgba(out, width, height);
  if (ok && width > 0 && height > 0) {
    // libtiff writes packed 32-bit pixels, premultiplied when the image has
    // alpha; they are unpacked in place below.
    auto* raster = reinterpret_cast<std::uint32_t*>(out.rgba.data());
    // Asks for the top row first. The final 0 lets libtiff carry on after a decoding error instead
    // of giving up on the image.
    ok = TIFFReadRGBAImageOriented(tif, width, height, raster, ORIENTATION_TOPLEFT, 0) == 1;
  }
  // Closed before the result is tested, so a failed read releases the handle too.
  TIFFClose(tif);
  if (!ok) return std::nullopt;
  std::uint8_t* p = out.rgba.data();
  for (std::size_t i = 0, n = out.rgba.size() / 4; i < n; ++i, p += 4) {
    std::uint32_t v;
    // The whole pixel is taken out before its four bytes are overwritten. A value of 0x80402010
    // becomes the bytes 0x10, 0x20, 0x40, 0x80 whatever the machine's byte order.
    std::memcpy(&v, p, sizeof v);
    p[0] = static_cast<std::uint8_t>(TIFFGetR(v));
    p[1] = static_cast<std::uint8_t>(TIFFGetG(v));
    p[2] = static_cast<std::uint8_t>(TIFFGetB(v));
    p[3] = static_cast<std::uint8_t>(TIFFGetA(v));
  }
  // Comes after the loop, once the bytes stand in R, G, B, A order.
  unpremultiply_rgba(out.rgba);
  return out;
}

}  // namespace vorlux::engine

// PNG through libpng's simplified reader, JPEG through libjpeg-turbo (errors
// by longjmp to the setjmp in read_jpeg, whose frame holds no object with a
// destructor), GIF through giflib record by record so that every image
// descriptor is checked before its pixels exist.
#include "engine/frame/image_decode.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <new>

#include "engine/frame/watermark.h"

namespace vorlux::engine {
namespace fs = std::filesystem;
namespace {

// The readers call this on the sizes in the file's header before they allocate pixels, so a small
// file that declares a huge picture is refused cheaply. The sides are tested before the product,
// and a refusal leaves its reason in error.
bool size_allowed(std::uint64_t w, std::uint64_t h, std::string& error) {
  if (w == 0 || h == 0) {
    error = fmt::format("image has no pixels ({}x{})", w, h);
    return false;
  }
  if (w > kMaxWatermarkSide || h > kMaxWatermarkSide || w * h > kMaxWatermarkPixels) {
    error = fmt::format("image too large: {}x{} (at most {} pixels, {} a side)", w, h, kMaxWatermarkPixels,
                        kMaxWatermarkSide);
    return false;
  }
  return true;
}

bool read_png(const fs::path& path, DecodedImage& out, std::string& error) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  // libpng's simplified reader expects a zeroed structure with the version set before the first
  // call.
  img.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&img, path.c_str()) == 0) {
    error = img.message;
    return false;
  }
  // Only the header has been read so far. Leaving early means releasing the reader's state by
  // hand.
  if (!size_allowed(img.width, img.height, error)) {
    png_image_free(&img);
    return false;
  }
  // Must be set before PNG_IMAGE_SIZE, which computes the buffer size from the format. libpng
  // converts palette, grey and 16-bit pictures to these four 8-bit channels.
  img.format = PNG_FORMAT_RGBA;
  out.rgba.resize(PNG_IMAGE_SIZE(img));
  // The null background is allowed because the output keeps its alpha channel, and a row stride of
  // 0 means tightly packed rows. On success libpng releases its own state.
  if (png_image_finish_read(&img, nullptr, out.rgba.data(), 0, nullptr) == 0) {
    error = img.message;
    png_image_free(&img);
    return false;
  }
  out.width = img.width;
  out.height = img.height;
  return true;
}

// The library knows only the address of pub, and jpeg_error_exit casts it back to the whole
// structure, so pub must stay the first member.
struct JpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that this handler does not return, and its default one ends the process. The
// message is formatted before the jump, while the error details are at hand, and read_jpeg picks
// it up from err.
void jpeg_error_exit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}
// Replaces the default handler, which prints messages to stderr.
void jpeg_silent(j_common_ptr) {}

// Phase 1 reads the header; phase 2 (with `pixels` sized by the caller)
// decodes the rows. 0 on success, 1 on a library error, 2 when too large.
int read_jpeg_phase(jpeg_decompress_struct* cinfo, JpegError* err, std::FILE* f, std::uint8_t* pixels,
                    bool header_only) {
  // Set anew in each phase, because a jump target is valid only while the function that set it is
  // still running. A library error in either phase comes back here with a nonzero value.
  if (setjmp(err->jump) != 0) return 1;
  if (header_only) {
    jpeg_create_decompress(cinfo);
    jpeg_stdio_src(cinfo, f);
    jpeg_read_header(cinfo, TRUE);
    // Must come after jpeg_read_header, which sets the default output colour space, and before
    // jpeg_start_decompress, which fixes the conversion. The library fills the alpha byte with
    // 255.
    cinfo->out_color_space = JCS_EXT_RGBA;
    return 0;
  }
  jpeg_start_decompress(cinfo);
  const std::size_t stride = static_cast<std::size_t>(cinfo->output_width) * 4;
  // jpeg_read_scanlines advances output_scanline, which both ends the loop and selects the
  // destination row.
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW row = pixels + stride * cinfo->output_scanline;
    jpeg_read_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_decompress(cinfo);
  return 0;
}

// Works in two phases so that the size can be checked and the pixel buffer allocated between them,
// outside the function that the library's errors jump out of. The outcomes after opening the file
// are gathered in ok, so success and decoding errors share the cleanup at the end.
bool read_jpeg(const fs::path& path, DecodedImage& out, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  jpeg_decompress_struct cinfo{};
  JpegError err{};
  // The handlers must be in place before the first phase, since creating the decompressor can
  // already report an error. jpeg_std_error fills in the defaults, so the two replacements come
  // after it.
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = jpeg_error_exit;
  err.pub.output_message = jpeg_silent;
  bool ok = read_jpeg_phase(&cinfo, &err, f, nullptr, true) == 0;
  if (!ok) {
    error = err.message;
  } else if (!size_allowed(cinfo.image_width, cinfo.image_height, error)) {
    ok = false;
  } else {
    // The output has the header's size (no scaling is requested).
    out.width = cinfo.image_width;
    out.height = cinfo.image_height;
    out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    ok = read_jpeg_phase(&cinfo, &err, f, out.rgba.data(), false) == 0;
    if (!ok) error = err.message;
  }
  // Also valid after a failed first phase: cinfo starts zeroed, and the library skips the release
  // when no memory manager was set up.
  jpeg_destroy_decompress(&cinfo);
  std::fclose(f);
  return ok;
}

// giflib returns null for codes it does not know, hence the numbered fallback.
std::string gif_error_text(int code) {
  const char* s = GifErrorString(code);
  return s != nullptr ? s : fmt::format("GIF error {}", code);
}

// The first image of the file on a transparent canvas of the logical screen
// size, with the transparency of the graphics control block before it.
bool read_gif(const fs::path& path, DecodedImage& out, std::string& error) {
  int code = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
  if (gif == nullptr) {
    error = gif_error_text(code);
    return false;
  }
  // Closes the file on each return below and when an allocation throws. The close code is dropped,
  // as the result is settled by then.
  struct Closer {
    GifFileType* g;
    ~Closer() {
      int ignored = 0;
      DGifCloseFile(g, &ignored);
    }
  } closer{gif};

  // This value is -1, which no colour index equals, so without a graphics control block no pixel
  // is treated as transparent.
  int transparent = NO_TRANSPARENT_COLOR;
  std::vector<GifPixelType> line;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    // Each break out of this record loop leads to the shared exit at the end, which reports
    // gif->Error. Exits that set their own message return directly.
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) break;
    if (type == TERMINATE_RECORD_TYPE) {
      error = "GIF file holds no image";
      return false;
    }
    if (type == EXTENSION_RECORD_TYPE) {
      int ext_code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &ext_code, &ext) == GIF_ERROR) break;
      // ext[0] is the length of the block and its data start at ext + 1. If several control blocks
      // precede the image, the last one read decides.
      if (ext_code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr && ext[0] >= 4) {
        GraphicsControlBlock gcb{};
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      // The remaining sub-blocks must be consumed before the next record can be read. giflib sets
      // ext to null at the end of the extension.
      while (ext != nullptr) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) break;
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) break;
    const GifImageDesc& d = gif->Image;
    // A logical screen side of 0 falls back to the image's own side.
    const std::uint32_t sw = gif->SWidth > 0 ? static_cast<std::uint32_t>(gif->SWidth) : static_cast<std::uint32_t>(d.Width);
    const std::uint32_t sh = gif->SHeight > 0 ? static_cast<std::uint32_t>(gif->SHeight) : static_cast<std::uint32_t>(d.Height);
    // Both sizes are checked because they are independent: the canvas sets the output buffer, the
    // image's width sets the line buffer. Negative sides become 0 and are refused, so the casts
    // below are sound.
    if (!size_allowed(sw, sh, error) || !size_allowed(static_cast<std::uint64_t>(std::max(d.Width, 0)),
                                                      static_cast<std::uint64_t>(std::max(d.Height, 0)), error))
      return false;
    // The image's own colour map takes precedence over the one shared by the file.
    const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
    if (map == nullptr) {
      error = "GIF image has no colour map";
      return false;
    }
    out.width = sw;
    out.height = sh;
    // Starts fully transparent. Pixels outside the image, with the transparent index or with an
    // index beyond the map are skipped below and keep this value.
    out.rgba.assign(static_cast<std::size_t>(sw) * sh * 4, 0);
    line.resize(static_cast<std::size_t>(d.Width));
    // Interlaced images store rows in four passes.
    static constexpr int kPassStart[] = {0, 4, 2, 1};
    // An image of 10 rows arrives as 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9, so each row is
    // written exactly once.
    static constexpr int kPassStep[] = {8, 8, 4, 2};
    const int passes = d.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      const int start = d.Interlace ? kPassStart[pass] : 0, step = d.Interlace ? kPassStep[pass] : 1;
      for (int row = start; row < d.Height; row += step) {
        // Every row is read, even one that falls off the canvas, because the compressed data are
        // sequential and skipping a read would shift all later rows.
        if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) {
          error = gif_error_text(gif->Error);
          return false;
        }
        const std::int64_t y = std::int64_t{d.Top} + row;
        if (y < 0 || y >= sh) continue;
        for (int x = 0; x < d.Width; ++x) {
          // The image may stick out of the canvas: with Left 90 on a canvas 100 wide, only its
          // columns 0 to 9 are drawn.
          const std::int64_t cx = std::int64_t{d.Left} + x;
          const int index = line[static_cast<std::size_t>(x)];
          if (cx < 0 || cx >= sw || index == transparent || index >= map->ColorCount) continue;
          std::uint8_t* px = out.rgba.data() + (static_cast<std::size_t>(y) * sw + static_cast<std::size_t>(cx)) * 4;
          px[0] = map->Colors[index].Red;
          px[1] = map->Colors[index].Green;
          px[2] = map->Colors[index].Blue;
          px[3] = 255;
        }
      }
    }
    // Returns after the first image, so later frames of an animation are not read.
    return true;
  }
  error = gif_error_text(gif->Error);
  return false;
}

std::string lower_extension(const fs::path& path) {
  std::string ext = path.extension().string();
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  // The cast matters because tolower is undefined for negative values other than EOF, and char may
  // be signed. "Logo.PNG" gives "png".
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// One axis of the triangle filter: for each output sample, the first source
// sample and the weights of the samples from there.
struct AxisWeights {
  // The first source index, already clipped to the picture, so first + count never passes the
  // source side.
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> count;
  std::vector<std::size_t> offset;  // where output sample i's weights start
  std::vector<float> weights;
};

// Both sides must be above 0. Shrinking widens the triangle so that every source sample
// contributes, while enlarging keeps a half-width of 1, which is linear interpolation. For 4
// samples to 2, output 0 has centre 1 and radius 2, giving raw weights 0.75, 0.75, 0.25 and 0,
// which divided by 1.75 become 3/7, 3/7, 1/7 and 0.
AxisWeights triangle_weights(std::uint32_t src, std::uint32_t dst) {
  AxisWeights a;
  a.first.resize(dst);
  a.count.resize(dst);
  a.offset.resize(dst);
  const double scale = static_cast<double>(src) / dst;
  const double radius = std::max(scale, 1.0);  // the triangle's half-width in source samples
  for (std::uint32_t i = 0; i < dst; ++i) {
    const double centre = (i + 0.5) * scale;
    const auto lo = static_cast<std::int64_t>(std::floor(centre - radius));
    const auto hi = static_cast<std::int64_t>(std::ceil(centre + radius));
    // Samples beyond the border are dropped rather than repeated. Dividing by the sum of the rest
    // keeps the edges from darkening or fading.
    const std::int64_t first = std::max<std::int64_t>(lo, 0);
    const std::int64_t last = std::min<std::int64_t>(hi, std::int64_t{src} - 1);
    a.offset[i] = a.weights.size();
    double sum = 0.0;
    const std::size_t begin = a.weights.size();
    for (std::int64_t j = first; j <= last; ++j) {
      const double w = std::max(0.0, 1.0 - std::abs((j + 0.5 - centre) / radius));
      a.weights.push_back(static_cast<float>(w));
      sum += w;
    }
    // The sample under the centre always weighs more than 0, so sum > 0.
    for (std::size_t k = begin; k < a.weights.size(); ++k) a.weights[k] = static_cast<float>(a.weights[k] / sum);
    a.first[i] = static_cast<std::uint32_t>(first);
    a.count[i] = static_cast<std::uint32_t>(a.weights.size() - begin);
  }
  return a;
}

}  // namespace

// The extension alone picks the reader, so a file with the wrong extension fails in that reader.
// Running out of memory becomes an ordinary error. After false, out may already hold a size or a
// partly written buffer, so only error is meaningful.
bool decode_image_file(const fs::path& path, DecodedImage& out, std::string& error) {
  const std::string ext = lower_extension(path);
  try {
    if (ext == "png") return read_png(path, out, error);
    if (ext == "jpg" || ext == "jpeg") return read_jpeg(path, out, error);
    if (ext == "gif") return read_gif(path, out, error);
  } catch (const std::bad_alloc&) {
    error = "out of memory";
    return false;
  }
  error = ext.empty() ? std::string("unsupported image format (no file extension)")
                      : fmt::format("unsupported image format \"{}\"", ext);
  return false;
}

DecodedImage resize_linear(const DecodedImage& src, std::uint32_t width, std::uint32_t height) {
  const AxisWeights wx = triangle_weights(src.width, width);
  const AxisWeights wy = triangle_weights(src.height, height);
  // Horizontal pass into premultiplied floats, src.height rows of `width`.
  std::vector<float> mid(static_cast<std::size_t>(width) * src.height * 4);
  for (std::uint32_t y = 0; y < src.height; ++y) {
    const std::uint8_t* row = src.rgba.data() + static_cast<std::size_t>(y) * src.width * 4;
    float* out = mid.data() + static_cast<std::size_t>(y) * width * 4;
    for (std::uint32_t x = 0; x < width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      const float* w = wx.weights.data() + wx.offset[x];
      for (std::uint32_t k = 0; k < wx.count[x]; ++k) {
        const std::uint8_t* p = row + (static_cast<std::size_t>(wx.first[x]) + k) * 4;
        // Colours are weighted by alpha so that invisible pixels do not tint their neighbours.
        // Opaque red and fully transparent green at half weight each give red 127.5, green 0 and
        // alpha 127.5.
        const float a = p[3] * (1.0f / 255.0f);
        acc[0] += w[k] * p[0] * a;
        acc[1] += w[k] * p[1] * a;
        acc[2] += w[k] * p[2] * a;
        acc[3] += w[k] * p[3];
      }
      std::copy(acc, acc + 4, out + x * 4);
    }
  }
  DecodedImage dst;
  dst.width = width;
  dst.height = height;
  dst.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    const float* w = wy.weights.data() + wy.offset[y];
    for (std::uint32_t x = 0; x < width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (std::uint32_t k = 0; k < wy.count[y]; ++k) {
        // The first index and the count now select rows of the intermediate picture, which is
        // already at its final width.
        const float* p = mid.data() + ((static_cast<std::size_t>(wy.first[y]) + k) * width + x) * 4;
        for (int c = 0; c < 4; ++c) acc[c] += w[k] * p[c];
      }
      std::uint8_t* out = dst.rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
      const float alpha = std::clamp(acc[3], 0.0f, 255.0f);
      out[3] = static_cast<std::uint8_t>(std::lround(alpha));
      // Undoes the weighting by alpha: for the red and green example the factor is 255 / 127.5 =
      // 2, so red returns to 255 with alpha 128. An alpha of 0 gives black instead of a division
      // by zero, and the clamps absorb float rounding just above 255.
      const float unpremultiply = alpha > 0.0f ? 255.0f / alpha : 0.0f;
      for (int c = 0; c < 3; ++c)
        out[c] = static_cast<std::uint8_t>(std::lround(std::clamp(acc[c] * unpremultiply, 0.0f, 255.0f)));
    }
  }
  return dst;
}

}  // namespace vorlux::engine

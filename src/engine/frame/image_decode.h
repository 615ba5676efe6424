// Watermark image files to straight 8-bit RGBA, the decoder chosen by the
// file name's extension (png; jpg, jpeg; gif, its first frame). Sizes are
// checked against the watermark limits before pixels are allocated. Any
// thread; no state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vorlux::engine {

struct DecodedImage {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// False with the decoder's error text in `error`.
bool decode_image_file(const std::filesystem::path& path, DecodedImage& out, std::string& error);

// Resamples with a triangle (linear) filter on premultiplied colours to
// exactly width × height (both above 0). Throws std::bad_alloc.
DecodedImage resize_linear(const DecodedImage& src, std::uint32_t width, std::uint32_t height);

}  // namespace vorlux::engine

// Writes each image of an icon file whose images are stored as PNG (the
// front end's icon.ico, as vorlux-make-icon makes it) to a PNG file of its
// own in the layout of an icon theme, OUT_DIR/SIDExSIDE/apps/NAME.png. A
// build step: fails when an image is no square PNG of the size its entry
// names, or when the file holds no image.
//
//   vorlux-split-icon ui/icon.ico OUT_DIR NAME
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kHeaderBytes = 6;
constexpr std::size_t kEntryBytes = 16;
constexpr unsigned kIconType = 1;
constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// The signature, the IHDR chunk's length and type, then width and height.
constexpr std::size_t kPngWidthAt = 16;
constexpr std::size_t kPngSizeEnd = 24;

std::uint32_t le(const std::vector<unsigned char>& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}

std::uint32_t be32(const std::vector<unsigned char>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
         b[at + 3];
}

int fail(const std::string& why) {
  std::cerr << "vorlux-split-icon: " << why << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: vorlux-split-icon icon.ico OUT_DIR NAME\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<unsigned char> ico((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (ico.size() < kHeaderBytes || le(ico, 0, 2) != 0 || le(ico, 2, 2) != kIconType) {
    return fail(std::string(argv[1]) + " is no icon file");
  }
  const std::size_t count = le(ico, 4, 2);
  if (count == 0 || ico.size() < kHeaderBytes + count * kEntryBytes) return fail("no images");
  const std::filesystem::path out_dir = argv[2];
  const std::string name = std::string(argv[3]) + ".png";
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = kHeaderBytes + i * kEntryBytes;
    const unsigned side = ico[entry] == 0 ? 256 : ico[entry];  // 0 stands for 256
    const std::size_t size = le(ico, entry + 8, 4);
    const std::size_t offset = le(ico, entry + 12, 4);
    if (offset > ico.size() || size > ico.size() - offset || size < kPngSizeEnd ||
        std::memcmp(&ico[offset], kPngSignature, sizeof kPngSignature) != 0) {
      return fail("image " + std::to_string(i) + " is not stored as PNG");
    }
    const std::vector<unsigned char> png(ico.begin() + static_cast<std::ptrdiff_t>(offset),
                                         ico.begin() + static_cast<std::ptrdiff_t>(offset + size));
    if (be32(png, kPngWidthAt) != side || be32(png, kPngWidthAt + 4) != side) {
      return fail("image " + std::to_string(i) + " is not " + std::to_string(side) + " pixels square");
    }
    const std::string side_text = std::to_string(side);
    const std::filesystem::path apps = out_dir / (side_text + "x" + side_text) / "apps";
    std::error_code ec;
    std::filesystem::create_directories(apps, ec);
    std::ofstream out(apps / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    if (!out) return fail("cannot write " + (apps / name).string());
  }
  return 0;
}

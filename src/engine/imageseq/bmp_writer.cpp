// 24-bit BMP written by hand: the 54-byte header one field per write, then
// one write per pixel row, bottom row first. Straight to the file.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <vector>

#include "engine/imageseq/image_sequence.h"
#include "engine/imageseq/write_failure.h"

namespace vorlux::engine {
namespace {

// Turns an RGBA frame into an uncompressed bottom-up bitmap. write_bmp_file opens the path, hands
// the descriptor to a BmpFile, sends the header through its little-endian helpers, converts the
// rows through one reused buffer and then closes the file explicitly, so that an error reported
// only at closing is seen. The first errno that comes back ends the work. A failure leaves the
// incomplete file in place; write_sequence_frame is what removes it.
constexpr std::uint32_t kHeaderBytes = 54;
constexpr std::uint32_t kInfoHeaderBytes = 40;
constexpr std::uint16_t kPlanes = 1;
constexpr std::uint16_t kBitsPerPixel = 24;
constexpr std::uint32_t kPixelsPerMetre = 2835;  // 72 dots per inch

// Owns the descriptor: the destructor closes it on early returns, while close_file is the way to
// learn the result of closing.
class BmpFile {
 public:
  explicit BmpFile(int fd) : fd_(fd) {}
  ~BmpFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  BmpFile(const BmpFile&) = delete;
  BmpFile& operator=(const BmpFile&) = delete;

  // 0 or the errno of the failed write.
  int write_all(const std::uint8_t* p, std::size_t n) {
    // write may take fewer bytes than asked, so pointer and count advance by what it took; EINTR
    // repeats the same piece.
    while (n > 0) {
      const ssize_t w = ::write(fd_, p, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      p += w;
      n -= static_cast<std::size_t>(w);
    }
    return 0;
  }
  int u16(std::uint16_t v) {
    // Shifts fix the order as low byte first whatever the host's: 24 becomes the bytes 18 00 in
    // hex.
    const std::uint8_t b[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    return write_all(b, sizeof b);
  }
  int u32(std::uint32_t v) {
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                               static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    return write_all(b, sizeof b);
  }
  int close_file() {
    const int fd = fd_;
    // Cleared before closing, even if that fails, so the destructor cannot close a number that may
    // since belong to another file.
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

}  // namespace

Status write_bmp_file(const std::filesystem::path& path, std::span<const std::uint8_t> rgba, std::uint32_t width,
                      std::uint32_t height) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return disk_or_io_error(errno, path);
  BmpFile file(fd);

  // Unsigned 32-bit arithmetic throughout, as the format's fields are.
  const std::uint32_t row_size = (width * 3u + 3u) & ~3u;
  // row_size pads each row to a multiple of 4 bytes: width 5 has 15 bytes of pixels, and (15 + 3)
  // & ~3 gives 16.
  const std::uint32_t data_size = row_size * height;
  const std::uint8_t magic[2] = {'B', 'M'};
  // A field is known only by its position, so the order of these writes must stay: 14 bytes up to
  // the pixel offset, then the 40 of the info header.
  int err = file.write_all(magic, sizeof magic);
  if (err == 0) err = file.u32(kHeaderBytes + data_size);
  if (err == 0) err = file.u32(0);
  if (err == 0) err = file.u32(kHeaderBytes);
  if (err == 0) err = file.u32(kInfoHeaderBytes);
  if (err == 0) err = file.u32(width);
  // A positive height declares the bottom row first, which the row loop below relies on.
  if (err == 0) err = file.u32(height);
  if (err == 0) err = file.u16(kPlanes);
  if (err == 0) err = file.u16(kBitsPerPixel);
  if (err == 0) err = file.u32(0);
  if (err == 0) err = file.u32(data_size);
  if (err == 0) err = file.u32(kPixelsPerMetre);
  if (err == 0) err = file.u32(kPixelsPerMetre);
  if (err == 0) err = file.u32(0);
  if (err == 0) err = file.u32(0);
  if (err != 0) return frame_write_failure(err, path, {});

  std::vector<std::uint8_t> row;
  try {
    // The padding bytes stay zero from here on, as the loop overwrites pixel bytes only.
    row.assign(row_size, 0);
  } catch (const std::bad_alloc&) {
    return AppError::encoder(os_error_text(ENOMEM));
  }
  // Keeps the loop inside the buffer even where width * 3 wrapped in 32 bits and row_size came out
  // small.
  const std::uint32_t pixels = std::min(width, row_size / 3u);
  for (std::uint32_t r = height; r-- > 0;) {
    const std::uint64_t line = std::uint64_t{r} * width * 4;
    for (std::uint32_t x = 0; x < pixels; ++x) {
      const std::uint64_t src = line + std::uint64_t{x} * 4;
      std::uint8_t* dst = row.data() + std::size_t{x} * 3;
      // Input shorter than the frame is not an error here: a pixel without all three colour bytes
      // is written black.
      if (src + 3 <= rgba.size()) {
        dst[0] = rgba[src + 2];
        dst[1] = rgba[src + 1];
        dst[2] = rgba[src];
      } else {
        dst[0] = dst[1] = dst[2] = 0;
      }
    }
    if ((err = file.write_all(row.data(), row.size())) != 0) return frame_write_failure(err, path, {});
  }
  if ((err = file.close_file()) != 0) return frame_write_failure(err, path, {});
  return {};
}

}  // namespace vorlux::engine

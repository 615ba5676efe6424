// The WAV files the program writes: a canonical 44-byte header and 16-bit
// little-endian samples.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

#include "core/disk_error.h"
#include "core/numeric.h"
#include "core/utf8.h"
#include "engine/audio/audio.h"

namespace vorlux::audio {
namespace {

constexpr std::size_t kWriteBufferBytes = 65536;
// 1.0 becomes 32767, the largest 16-bit value, and -1.0 becomes -32767; 0.5 gives 16383.5, stored
// as 16383.
constexpr float kSampleScale = 32767.0f;
constexpr mode_t kNewFileMode = 0644;  // before the umask
constexpr std::uint32_t kFmtChunkBytes = 16;
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kBytesPerSample = 2;
constexpr std::uint16_t kBitsPerSample = 16;
// The RIFF size leaves out its own 8 bytes: 44 - 8 = 36, made up of "WAVE" (4), the format chunk
// (8 + 16) and the data chunk's header (8).
constexpr std::uint32_t kRiffSizeBeyondData = 36;
constexpr std::uintmax_t kRiffHeaderBytes = 12;  // "RIFF", size, "WAVE"
constexpr std::uintmax_t kChunkHeaderBytes = 8;  // id, size

std::uint32_t le32(const char* p) {
  // Read as unsigned, since a plain char of 0x80 or more may be negative and would spread its sign
  // over the higher bytes.
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t{b[3]} << 24;
}

// Collects bytes and hands them to the file a buffer at a time.
class FileWriter {
 public:
  // Takes over the descriptor: from here on the writer closes it, in finish() or in the
  // destructor.
  explicit FileWriter(int fd) : fd_(fd) {}
  // Closes without flushing, so bytes still buffered are lost unless finish() ran first.
  ~FileWriter() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  void bytes(const char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) byte(static_cast<std::uint8_t>(p[i]));
  }
  void byte(std::uint8_t b) {
    // Empties a full buffer before storing, which keeps the index below the buffer's size.
    if (used_ == buf_.size()) flush();
    buf_[used_++] = b;
  }
  void u16(std::uint16_t v) {
    byte(static_cast<std::uint8_t>(v));
    byte(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  // Writes what is buffered and closes the file; the first error seen.
  int finish() {
    flush();
    // A close can report a write that failed late, so its error counts unless an earlier one is
    // held. An interrupted close is not taken as a failure.
    if (::close(fd_) != 0 && err_ == 0 && errno != EINTR) err_ = errno;
    // Keeps the destructor from closing the number again, when another thread may already have
    // been given it for its own file.
    fd_ = -1;
    return err_;
  }

 private:
  void flush() {
    std::size_t done = 0;
    // A write may take only part of the buffer, so the rest is offered again. After the first
    // error nothing more is written, which is why callers can ignore errors until finish().
    while (err_ == 0 && done < used_) {
      const ssize_t n = ::write(fd_, buf_.data() + done, used_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A write that returns 0 sets no errno, so it is given one; going on instead could loop
        // for ever.
        err_ = n < 0 ? errno : EIO;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    // Reset after an error too, so that byte() always finds room.
    used_ = 0;
  }

  int fd_;
  int err_ = 0;
  std::array<std::uint8_t, kWriteBufferBytes> buf_{};
  std::size_t used_ = 0;
};

}  // namespace

Status write_wav(const std::filesystem::path& path, const PcmAudio& audio) {
  // O_TRUNC clears whatever an earlier attempt left at the path, and O_CLOEXEC keeps the
  // descriptor out of an FFmpeg that another thread starts meanwhile.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kNewFileMode);
  if (fd < 0) return disk_or_io_error(errno, path);
  // Sizes are 32-bit fields; they wrap as the format's own arithmetic does.
  const auto data_size = static_cast<std::uint32_t>(audio.samples.size() * kBytesPerSample);
  FileWriter w(fd);
  w.bytes("RIFF", 4);
  // Two stereo frames are 4 samples or 8 data bytes, so this field is 44 and the whole file 52
  // bytes.
  w.u32(data_size + kRiffSizeBeyondData);
  w.bytes("WAVE", 4);
  w.bytes("fmt ", 4);
  w.u32(kFmtChunkBytes);
  w.u16(kFormatPcm);
  w.u16(audio.channels);
  w.u32(audio.sample_rate);
  // Bytes per second, 44100 * 2 * 2 = 176400 for CD stereo; the next field is the bytes of one
  // frame, here 4.
  w.u32(audio.sample_rate * audio.channels * kBytesPerSample);
  w.u16(static_cast<std::uint16_t>(audio.channels * kBytesPerSample));
  w.u16(kBitsPerSample);
  w.bytes("data", 4);
  w.u32(data_size);
  for (float s : audio.samples) {
    // Clamped, truncated toward zero, NaN as silence.
    w.u16(static_cast<std::uint16_t>(saturate_cast<std::int16_t>(s * kSampleScale)));
  }
  if (int err = w.finish(); err != 0) return disk_or_io_error(err, path);
  return {};
}

Status check_wav_complete(const std::filesystem::path& path, std::uintmax_t size) {
  std::ifstream in(path, std::ios::binary);
  char riff[kRiffHeaderBytes];
  // A file that cannot be opened or has fewer than 12 bytes also passes unjudged.
  if (!in.read(riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) {
    return {};
  }
  // The chunks up to "data"; its declared length must lie on disk.
  std::uintmax_t at = kRiffHeaderBytes;
  std::uintmax_t declared_end = 0;
  while (at + kChunkHeaderBytes <= size) {
    char chunk[kChunkHeaderBytes];
    if (!in.seekg(static_cast<std::streamoff>(at)) || !in.read(chunk, sizeof chunk)) break;
    const std::uint32_t length = le32(chunk + 4);
    if (std::memcmp(chunk, "data", 4) == 0) {
      // Summed in the wider type, so a length near the 32-bit limit cannot wrap. A data chunk at
      // 36 declaring 1000 bytes ends at 1044; with 900 bytes on disk the file is incomplete.
      declared_end = at + kChunkHeaderBytes + length;
      if (declared_end <= size) return {};
      break;
    }
    // Chunks start at even offsets, so an odd length has a padding byte after it: a length of 5
    // moves on by 8 + 5 + 1 = 14.
    at += kChunkHeaderBytes + length + (length & 1u);
  }
  // Zero means no data chunk was reached, as a found one ends at 20 or later. The error then names
  // the least size that could hold the next chunk header: a file cut at 40 bytes after a 16-byte
  // format chunk reads as 40 of 44.
  if (declared_end == 0) declared_end = at + kChunkHeaderBytes;
  return AppError::io_text(fmt::format("The sound file {} is incomplete: {} of {} bytes on disk",
                                       utf8_lossy(path.native()), size, declared_end));
}

}  // namespace vorlux::audio

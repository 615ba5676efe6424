// The WAV files the program writes: a canonical 44-byte header and 16-bit
// little-endian samples.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "core/numeric.h"
#include "engine/audio/audio.h"

namespace vorlux::audio {
namespace {

constexpr std::size_t kWriteBufferBytes = 65536;
constexpr float kSampleScale = 32767.0f;
constexpr mode_t kNewFileMode = 0644;  // before the umask
constexpr std::uint32_t kFmtChunkBytes = 16;
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kBytesPerSample = 2;
constexpr std::uint16_t kBitsPerSample = 16;
constexpr std::uint32_t kRiffSizeBeyondData = 36;

// Collects bytes and hands them to the file a buffer at a time.
class FileWriter {
 public:
  explicit FileWriter(int fd) : fd_(fd) {}
  ~FileWriter() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  void bytes(const char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) byte(static_cast<std::uint8_t>(p[i]));
  }
  void byte(std::uint8_t b) {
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
    if (::close(fd_) != 0 && err_ == 0 && errno != EINTR) err_ = errno;
    fd_ = -1;
    return err_;
  }

 private:
  void flush() {
    std::size_t done = 0;
    while (err_ == 0 && done < used_) {
      const ssize_t n = ::write(fd_, buf_.data() + done, used_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        err_ = n < 0 ? errno : EIO;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    used_ = 0;
  }

  int fd_;
  int err_ = 0;
  std::array<std::uint8_t, kWriteBufferBytes> buf_{};
  std::size_t used_ = 0;
};

}  // namespace

Status write_wav(const std::filesystem::path& path, const PcmAudio& audio) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kNewFileMode);
  if (fd < 0) return AppError::io_errno(errno);
  // Sizes are 32-bit fields; they wrap as the format's own arithmetic does.
  const auto data_size = static_cast<std::uint32_t>(audio.samples.size() * kBytesPerSample);
  FileWriter w(fd);
  w.bytes("RIFF", 4);
  w.u32(data_size + kRiffSizeBeyondData);
  w.bytes("WAVE", 4);
  w.bytes("fmt ", 4);
  w.u32(kFmtChunkBytes);
  w.u16(kFormatPcm);
  w.u16(audio.channels);
  w.u32(audio.sample_rate);
  w.u32(audio.sample_rate * audio.channels * kBytesPerSample);
  w.u16(static_cast<std::uint16_t>(audio.channels * kBytesPerSample));
  w.u16(kBitsPerSample);
  w.bytes("data", 4);
  w.u32(data_size);
  for (float s : audio.samples) {
    // Clamped, truncated toward zero, NaN as silence.
    w.u16(static_cast<std::uint16_t>(saturate_cast<std::int16_t>(s * kSampleScale)));
  }
  if (int err = w.finish(); err != 0) return AppError::audio(os_error_text(err));
  return {};
}

}  // namespace vorlux::audio

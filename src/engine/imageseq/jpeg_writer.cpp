// JPEG through libjpeg-turbo: RGB with the alpha channel dropped, written
// through an 8 KiB buffer to the file; every write is checked, the last
// buffer's and the file's closing too. libjpeg reports errors by longjmp to
// the setjmp in encode_rows, whose frame holds no object with a destructor.
#include <fcntl.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/imageseq/frame_size.h"
#include "engine/imageseq/image_sequence.h"
#include "engine/imageseq/write_failure.h"

namespace vorlux::engine {
namespace {

// Compresses a frame with libjpeg while keeping the errno of a failed write. write_jpeg_file
// checks the input, opens the file and wires up an error manager and a destination; encode_rows
// then runs the library, which calls the destination functions as its buffer fills and once more
// at the end. A failure in any of them jumps back into encode_rows, which returns false. The
// reason survives in write_errno or message, because both structures belong to write_jpeg_file,
// where clean-up and the choice of error take place.
constexpr std::size_t kOutputBufferBytes = 8192;
constexpr int kMinQuality = 1;
constexpr int kMaxQuality = 100;

struct ErrorManager {
  // Must stay the first member: libjpeg holds a pointer to pub, and on_error_exit casts it back to
  // the whole structure.
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void on_error_exit(j_common_ptr cinfo) {
  // error_exit must not return to libjpeg. The text is formatted before the jump, while cinfo
  // still holds the message code and its parameters.
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}
// Replaces the default handler, which would print to stderr.
void on_output_message(j_common_ptr) {}

// The destination: one fixed buffer, emptied into the file with write(2).
struct FileDestination {
  // First for the same reason as in ErrorManager: the callbacks cast cinfo->dest back to
  // FileDestination.
  jpeg_destination_mgr pub;
  int fd;
  int write_errno;
  JOCTET buffer[kOutputBufferBytes];
};

bool write_fd(int fd, const JOCTET* p, std::size_t n, int& err) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

void init_destination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<FileDestination*>(cinfo->dest);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kOutputBufferBytes;
}

// Called when the buffer is full. By libjpeg's contract the whole buffer is written, whatever
// free_in_buffer says at that moment, and both fields are reset afterwards.
boolean empty_output_buffer(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<FileDestination*>(cinfo->dest);
  if (!write_fd(dest->fd, dest->buffer, kOutputBufferBytes, dest->write_errno)) {
    // The write's errno is already in write_errno; the code only gives libjpeg a message.
    // error_exit jumps away, so the reset below is not reached.
    cinfo->err->msg_code = JERR_FILE_WRITE;
    (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
  }
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kOutputBufferBytes;
  return TRUE;
}

// The last buffered bytes; a failure is the write's as for any other buffer.
void term_destination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<FileDestination*>(cinfo->dest);
  // Only the used part is written: with 8000 of the 8192 bytes free, that is 192.
  if (!write_fd(dest->fd, dest->buffer, kOutputBufferBytes - dest->pub.free_in_buffer, dest->write_errno)) {
    cinfo->err->msg_code = JERR_FILE_WRITE;
    (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
  }
}

bool encode_rows(jpeg_compress_struct* cinfo, ErrorManager* err, FileDestination* dest, const std::uint8_t* rgba,
                 std::uint8_t* row, std::uint32_t width, std::uint32_t height, int quality) {
  // Set before the first libjpeg call, as creating the compressor can already fail. The jump is
  // valid only while this function is running, so the library calls that can fail belong in here.
  if (setjmp(err->jump) != 0) return false;
  jpeg_create_compress(cinfo);
  // Comes after jpeg_create_compress, which clears the structure apart from err and client_data.
  cinfo->dest = &dest->pub;
  cinfo->image_width = width;
  cinfo->image_height = height;
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_RGB;
  // Needs in_color_space set beforehand, and resets the quality tables, so jpeg_set_quality has to
  // follow it.
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, quality, TRUE);
  jpeg_start_compress(cinfo, TRUE);
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
  // jpeg_write_scanlines advances next_scanline, which serves as both loop counter and source row.
  while (cinfo->next_scanline < height) {
    const std::uint8_t* src = rgba + row_bytes * cinfo->next_scanline;
    for (std::uint32_t x = 0; x < width; ++x) {
      row[x * 3] = src[x * 4];
      row[x * 3 + 1] = src[x * 4 + 1];
      row[x * 3 + 2] = src[x * 4 + 2];
    }
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(cinfo, rows, 1);
  }
  jpeg_finish_compress(cinfo);
  return true;
}

}  // namespace

Status write_jpeg_file(const std::filesystem::path& path, std::span<const std::uint8_t> rgba, std::uint32_t width,
                       std::uint32_t height, std::uint8_t quality) {
  if (auto err = frame_too_small("JPEG", width, height, rgba.size())) return *err;
  // The size check lets a zero side through, since such a frame needs 0 bytes, so it is refused
  // here.
  if (width == 0 || height == 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION)
    return AppError::encoder("Failed to create JPEG image buffer from RGBA");
  std::vector<std::uint8_t> row;
  try {
    // Allocated before the file is opened, so running out of memory here creates no file.
    row.resize(static_cast<std::size_t>(width) * 3);
  } catch (const std::bad_alloc&) {
    return AppError::encoder("Failed to create JPEG image buffer from RGBA");
  }

  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return frame_write_failure(errno, path, "JPEG file create failed");

  auto dest = std::make_unique<FileDestination>();
  dest->pub.init_destination = init_destination;
  dest->pub.empty_output_buffer = empty_output_buffer;
  dest->pub.term_destination = term_destination;
  dest->fd = fd;
  dest->write_errno = 0;
  ErrorManager err{};
  jpeg_compress_struct cinfo{};
  // jpeg_std_error fills in the default handlers, so the two replacements must be assigned after
  // it.
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = on_error_exit;
  err.pub.output_message = on_output_message;
  // A quality of 0 becomes 1, and 255 becomes 100.
  const int q = std::clamp<int>(quality, kMinQuality, kMaxQuality);

  const bool ok = encode_rows(&cinfo, &err, dest.get(), rgba.data(), row.data(), width, height, q);
  // Runs after success and failure alike; the zeroed cinfo makes it harmless even if creation
  // failed early.
  jpeg_destroy_compress(&cinfo);
  // The file is closed in either case, but a close error counts only when encoding succeeded, so
  // it cannot hide an earlier one.
  if (::close(fd) != 0 && ok && errno != EINTR) return frame_write_failure(errno, path, "JPEG encode failed");
  if (!ok) {
    // A recorded errno means that the file refused the data, which says more than libjpeg's
    // generic write message.
    if (dest->write_errno != 0) return frame_write_failure(dest->write_errno, path, "JPEG encode failed");
    return AppError::encoder(fmt::format("JPEG encode failed: {}", err.message));
  }
  return {};
}

}  // namespace vorlux::engine

// The streaming decoder of embedded video: FFmpeg on a temporary copy of the
// movie, read frame by frame from its standard output.
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <new>
#include <string_view>

#include "core/log.h"
#include "core/utf8.h"
#include "core/uuid.h"
#include "engine/video/video_decoder.h"
#include "swf/movie_copy.h"

namespace vorlux::engine {
namespace {

constexpr const char* kLog = "vorlux_lib::engine::video_decoder";
constexpr std::size_t kSkipChunkBytes = 65536;
constexpr std::uint64_t kBytesPerPixel = 4;
// What a read that meets the end of the stream reports.
constexpr const char* kEndOfStreamText = "failed to fill whole buffer";

// Meant for comparison within one run, as std::hash need not give the same value in another.
std::uint64_t movie_hash(std::span<const std::uint8_t> bytes) {
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return std::hash<std::string_view>{}(view) ^ bytes.size();
}

// Widens before multiplying: two sides of 65535 give 17,179,344,900 bytes, which 32 bits cannot
// hold.
std::uint64_t frame_bytes(const VideoStreamInfo& stream) {
  return std::uint64_t{stream.width} * stream.height * kBytesPerPixel;
}

// Reads up to n bytes, retrying interrupted reads. Returns the count (0 at
// the end of the stream) or -errno.
ssize_t read_some(int fd, std::uint8_t* p, std::size_t n) {
  for (;;) {
    const ssize_t got = ::read(fd, p, n);
    if (got >= 0) return got;
    // A signal that interrupts the read is no failure. Other errors come back negated, so that one
    // return value carries both counts and errors.
    if (errno != EINTR) return -errno;
  }
}

// Fills the whole buffer; on failure the error's text.
std::optional<std::string> read_exact(int fd, std::span<std::uint8_t> buf) {
  std::size_t done = 0;
  // A pipe may deliver less than was asked for, so the loop goes on until the buffer is full. An
  // end in mid-buffer fails just like one at its start.
  while (done < buf.size()) {
    const ssize_t got = read_some(fd, buf.data() + done, buf.size() - done);
    if (got == 0) return std::string(kEndOfStreamText);
    if (got < 0) return os_error_text(static_cast<int>(-got));
    done += static_cast<std::size_t>(got);
  }
  return std::nullopt;
}

// Reads and drops `n` bytes through the scratch buffer; false at an error
// or the end of the stream.
bool skip_bytes(int fd, std::uint64_t n, std::vector<std::uint8_t>& scratch) {
  while (n > 0) {
    // Never asks for more than is left to drop, so the next frame's bytes stay in the pipe. A
    // 320x240 frame of 307,200 bytes takes at least five reads with a 65,536-byte buffer.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, scratch.size()));
    const ssize_t got = read_some(fd, scratch.data(), want);
    if (got <= 0) return false;
    n -= static_cast<std::uint64_t>(got);
  }
  return true;
}

// A new temporary copy of the movie for FFmpeg, shared by the decoders that
// read it; none when it cannot be written.
std::shared_ptr<platform::TempFile> write_copy(std::span<const std::uint8_t> swf_bytes) {
  auto copy = swf::write_ffmpeg_movie_copy(swf_bytes, fmt::format("vorlux_stream_{}.swf", new_uuid_v4()));
  if (!copy.ok()) return nullptr;
  try {
    return std::make_shared<platform::TempFile>(std::move(copy).value());
  } catch (const std::bad_alloc&) {
    return nullptr;  // the file goes with `copy`
  }
}

}  // namespace

// The source's destructor still runs end(), so this relies on a moved-from process no longer
// counting as started.
StreamDecoder::StreamDecoder(StreamDecoder&& o) noexcept
    : temp_path(std::move(o.temp_path)),
      frame_size(o.frame_size),
      width(o.width),
      height(o.height),
      next_frame(o.next_frame),
      process_(std::move(o.process_)),
      out_(std::move(o.out_)),
      copy_(std::move(o.copy_)),
      movie_hash_(o.movie_hash_),
      skip_(std::move(o.skip_)) {}

StreamDecoder& StreamDecoder::operator=(StreamDecoder&& o) noexcept {
  // Must come before end(), which would otherwise kill the very process to be kept.
  if (this == &o) return *this;
  // Ends the old process and drops the old copy before their members are overwritten.
  end();
  temp_path = std::move(o.temp_path);
  frame_size = o.frame_size;
  width = o.width;
  height = o.height;
  next_frame = o.next_frame;
  process_ = std::move(o.process_);
  out_ = std::move(o.out_);
  copy_ = std::move(o.copy_);
  movie_hash_ = o.movie_hash_;
  skip_ = std::move(o.skip_);
  return *this;
}

void StreamDecoder::stop_process() {
  // The pipe closes first, so FFmpeg cannot stay blocked writing to it. The wait after the kill
  // reaps the process, which would otherwise remain as a zombie.
  out_.reset();
  if (process_.started()) {
    process_.kill();
    platform::ExitStatus status;
    process_.wait(status);
  }
  // A fresh Child leaves nothing to kill or wait for when end() runs again, as it does in the
  // destructor after a restart has failed.
  process_ = platform::Child();
}

// FFmpeg is gone before the copy is released, so the file is not removed while this decoder's
// process still reads it.
void StreamDecoder::end() {
  stop_process();
  copy_.reset();  // the last holder removes the file
}

std::optional<StreamDecoder> StreamDecoder::launch(std::shared_ptr<platform::TempFile> copy,
                                                   std::uint64_t movie_hash, const VideoStreamInfo& stream,
                                                   const AppSettings& settings) {
  const std::uint64_t size = frame_bytes(stream);
  // Checked here as well as in start_streaming_decode, because a restart calls this directly.
  if (size == 0 || size > kMaxVideoFrameBytes) return std::nullopt;
  const auto ffmpeg = locate_ffmpeg(settings);
  const std::string ffmpeg_text = utf8_lossy(ffmpeg.native());
  VX_LOG_INFO(kLog, "[VideoDecoder] Starting streaming decode: {}x{}, codec={}, ffmpeg={}", stream.width,
              stream.height, stream.codec, ffmpeg_text);
  StreamDecoder d;
  try {
    // Allocated before the spawn, so running out of memory here leaves no process behind.
    d.skip_.resize(kSkipChunkBytes);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  platform::SpawnOptions opts;
  // FFmpeg takes interactive commands from standard input, so it gets none. Its error output is
  // discarded, since nobody reads it and a full pipe would stall the process.
  opts.in = platform::Stdio::Null;
  opts.out = platform::Stdio::Pipe;
  opts.err = platform::Stdio::Null;
  // Raw video carries no frame headers, so the reader finds frame borders by counting frame_size
  // bytes; the rgba pixel format is what makes four bytes per pixel right.
  const std::vector<std::string> args = {
      "-y",     "-i",       utf8_lossy(copy->path().native()), "-map", "0:v:0",   "-f",
      "rawvideo", "-pix_fmt", "rgba", "-vcodec", "rawvideo", "-loglevel", "warning", "pipe:1"};
  if (platform::Child::spawn(ffmpeg.string(), args, opts, d.process_) != 0) return std::nullopt;
  d.out_ = d.process_.take_stdout();
  // The path must be read before `copy` is moved away on the next line.
  d.temp_path = copy->path();
  d.copy_ = std::move(copy);
  d.movie_hash_ = movie_hash;
  d.frame_size = size;
  d.width = stream.width;
  d.height = stream.height;
  d.next_frame = 0;
  return d;
}

std::optional<StreamDecoder> start_streaming_decode(std::span<const std::uint8_t> swf_bytes,
                                                    const VideoStreamInfo& stream, const AppSettings& settings) {
  // Tested before the copy is made, so a refused stream costs no file.
  const std::uint64_t size = frame_bytes(stream);
  if (size == 0) return std::nullopt;
  if (size > kMaxVideoFrameBytes) {
    VX_LOG_WARN(kLog, "[VideoDecoder] Video stream id={} of {}x{} is too large to decode", stream.id, stream.width,
                stream.height);
    return std::nullopt;
  }
  auto copy = write_copy(swf_bytes);
  if (!copy) return std::nullopt;
  return StreamDecoder::launch(std::move(copy), movie_hash(swf_bytes), stream, settings);
}

std::optional<DecodedVideoFrame> read_stream_frame(StreamDecoder& decoder, std::uint32_t n) {
  // With next_frame 2 and n 5, frames 2, 3 and 4 are dropped and frame 5 is read below. The
  // counter moves on only after a frame has been dropped whole.
  while (decoder.next_frame < n) {
    // A default or moved-from decoder may have no pipe or an empty scratch buffer; with the
    // latter, skipping could make no progress.
    if (!decoder.out_.valid() || decoder.skip_.empty() ||
        !skip_bytes(decoder.out_.get(), decoder.frame_size, decoder.skip_)) {
      VX_LOG_WARN(kLog, "[VideoDecoder] Stream ended while skipping to frame {} (at {})", n, decoder.next_frame);
      return std::nullopt;
    }
    ++decoder.next_frame;
  }
  // A pipe cannot be rewound, so an earlier frame needs a restarted decoder.
  if (decoder.next_frame > n) return std::nullopt;

  DecodedVideoFrame f;
  f.width = decoder.width;
  f.height = decoder.height;
  try {
    // Allocated before any byte of the frame is read, so a failure here leaves the pipe and
    // next_frame in step.
    f.rgba.resize(static_cast<std::size_t>(decoder.frame_size));
  } catch (const std::bad_alloc&) {
    VX_LOG_WARN(kLog, "[VideoDecoder] Failed to read frame {} from stream: {}", decoder.next_frame,
                "out of memory");
    return std::nullopt;
  }
  std::optional<std::string> err =
      decoder.out_.valid() ? read_exact(decoder.out_.get(), f.rgba) : std::optional<std::string>(os_error_text(EBADF));
  if (err) {
    VX_LOG_WARN(kLog, "[VideoDecoder] Failed to read frame {} from stream: {}", decoder.next_frame, *err);
    return std::nullopt;
  }
  ++decoder.next_frame;
  return f;
}

bool restart_stream_decoder(StreamDecoder& decoder, std::span<const std::uint8_t> swf_bytes,
                            const VideoStreamInfo& stream, const AppSettings& settings) {
  // The old process ends whatever follows. On failure the decoder keeps its copy and hash, so a
  // later restart can try them again.
  decoder.stop_process();
  // A second holder keeps the file alive when the assignment at the end makes the decoder drop its
  // own share.
  std::shared_ptr<platform::TempFile> copy = decoder.copy_;
  const std::uint64_t hash = movie_hash(swf_bytes);
  std::error_code ec;
  // The error_code form does not throw; a file that cannot be examined counts as gone, and a new
  // copy is written.
  if (copy && (decoder.movie_hash_ != hash || !std::filesystem::is_regular_file(copy->path(), ec))) copy.reset();
  if (!copy) copy = write_copy(swf_bytes);
  if (!copy) return false;
  auto fresh = StreamDecoder::launch(std::move(copy), hash, stream, settings);
  if (!fresh) return false;
  // Replaces all state at once, so next_frame is back at 0 along with the new process.
  decoder = std::move(*fresh);
  return true;
}

}  // namespace vorlux::engine

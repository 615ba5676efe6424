/*
 * Pipes raw frames into an FFmpeg child process and turns its exit status and diagnostics into a
 * success or an error. A frame passes from `send_frame` to `write_frame`; a failed write leads to
 * one restart in software, to `ended_early`, or straight back to the caller when this program
 * asked for the end. The running child lives in `child_`; finishing, aborting and an early end
 * take it out of there and out of the registry before closing its input and waiting for it. Lent
 * buffers are tracked by byte counts of the current pipe, so they must be released before a new
 * process resets those counts.
 */
#include "engine/media/encoder.h"

#include <fmt/format.h>

#include <cerrno>
#include <utility>

#include "core/disk_error.h"
#include "core/log.h"
#include "core/utf8.h"

namespace vorlux::media {
namespace {

constexpr std::uintmax_t kIncompleteOutputBytes = 1024;
constexpr std::size_t kDigestLines = 12;
constexpr std::size_t kDigestChars = 2000;
constexpr std::uint64_t kProgressLogEvery = 50;
constexpr std::size_t kBytesPerPixel = 4;
// How long an FFmpeg that stopped reading is given to end by itself.
constexpr std::chrono::milliseconds kEarlyEndWait{1000};

// The text a failed write carries.
std::string write_error_text(int rc) {
  if (rc == platform::Child::kWriteZero) return "failed to write whole buffer";
  return os_error_text(rc);
}

bool is_blank(std::string_view s) { return s.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos; }

// The first `n` code points of valid UTF-8 text.
std::string_view first_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < s.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character, others start one. The cut falls at the
    // start of character n + 1, so none is split: for "aéb" and n = 2 the loop stops at "b" and 3
    // bytes are returned.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (count == n) break;
      ++count;
    }
  }
  return s.substr(0, i);
}

}  // namespace

std::string stderr_digest(std::string_view text) {
  std::vector<std::string_view> kept;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    // The last line may lack a line feed. It then runs to the end of the text, and `pos` becomes
    // the text's size, which ends the loop.
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (!is_blank(line)) kept.push_back(line);
  }
  std::string out;
  std::size_t first = kept.size() > kDigestLines ? kept.size() - kDigestLines : 0;
  for (std::size_t i = first; i < kept.size(); ++i) {
    if (i > first) out += '\n';
    out += kept[i];
  }
  return std::string(first_chars(out, kDigestChars));
}

std::string last_error_line(std::string_view text) {
  std::string_view last;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    if (!is_blank(line)) last = line;
  }
  // With no non-blank line, `last` is empty and `b` is npos. The empty result tells `ended_early`
  // that FFmpeg gave no reason.
  const std::size_t b = last.find_first_not_of(" \t\r");
  const std::size_t e = last.find_last_not_of(" \t\r");
  return b == std::string_view::npos ? std::string() : std::string(first_chars(last.substr(b, e - b + 1), kDigestChars));
}

void remove_incomplete_output(const std::filesystem::path& path) {
  std::error_code ec;
  std::uintmax_t size = std::filesystem::file_size(path, ec);
  // A larger file stays in place even after a failed encode. A missing file also ends here,
  // without a log line, because its size cannot be read.
  if (ec || size >= kIncompleteOutputBytes) return;
  if (std::filesystem::remove(path, ec) && !ec) {
    VX_LOG_INFO(kLogTargetEncoder, "[Encoder] Removed incomplete output {} ({} bytes)", path_text(path), size);
  } else {
    // `remove` returns false without an error code when the file vanished after its size was read,
    // so ENOENT supplies the reason.
    VX_LOG_WARN(kLogTargetEncoder, "[Encoder] Failed to remove incomplete output {}: {}", path_text(path),
                ec ? os_error_text(ec.value()) : os_error_text(ENOENT));
  }
}

// ---------------------------------------------------------------------------

FfmpegEncoder::FfmpegEncoder(EncoderConfig config, std::filesystem::path exe, EncoderEnvironment env)
    : config_(std::move(config)), ffmpeg_exe_(std::move(exe)), env_(env) {}

// A moved-from optional still holds a value, so `child_` is emptied with `exchange`. Otherwise the
// source's destructor would run `abort` for a process it no longer owns. Moving the deque does not
// copy the lent bytes, so the addresses the pipe refers to stay valid.
FfmpegEncoder::FfmpegEncoder(FfmpegEncoder&& o) noexcept
    : config_(std::move(o.config_)),
      child_(std::exchange(o.child_, std::nullopt)),
      ffmpeg_exe_(std::move(o.ffmpeg_exe_)),
      encoder_name_(std::move(o.encoder_name_)),
      frames_written_(o.frames_written_),
      stderr_reader_(std::move(o.stderr_reader_)),
      stdout_reader_(std::move(o.stdout_reader_)),
      software_only_(o.software_only_),
      env_(o.env_),
      lent_(std::move(o.lent_)),
      bytes_in_(o.bytes_in_),
      pipe_bytes_(o.pipe_bytes_) {}

FfmpegEncoder& FfmpegEncoder::operator=(FfmpegEncoder&& o) noexcept {
  if (this != &o) {
    // This has to come before the fields are overwritten: `abort` works with the old registry,
    // readers and output path.
    if (child_) abort();
    config_ = std::move(o.config_);
    child_ = std::exchange(o.child_, std::nullopt);
    ffmpeg_exe_ = std::move(o.ffmpeg_exe_);
    encoder_name_ = std::move(o.encoder_name_);
    frames_written_ = o.frames_written_;
    stderr_reader_ = std::move(o.stderr_reader_);
    stdout_reader_ = std::move(o.stdout_reader_);
    software_only_ = o.software_only_;
    env_ = o.env_;
    lent_ = std::move(o.lent_);
    bytes_in_ = o.bytes_in_;
    pipe_bytes_ = o.pipe_bytes_;
  }
  return *this;
}

FfmpegEncoder::~FfmpegEncoder() {
  // The check also protects finished encodes: `abort` deletes an output below 1024 bytes even
  // without a process, and a valid short video may be that small.
  if (child_) abort();
}

Result<FfmpegEncoder> FfmpegEncoder::start(EncoderConfig config, const AppSettings& settings,
                                           EncoderEnvironment env) {
  FfmpegEncoder enc(std::move(config), locate_ffmpeg(settings), env);
  // If this fails, `child_` is still empty, so destroying `enc` does not run `abort`.
  VX_TRY_STATUS(enc.start_ffmpeg());
  return enc;
}

Status FfmpegEncoder::start_ffmpeg() {
  std::vector<std::string> args = build_ffmpeg_args(config_, software_only_, ffmpeg_exe_, *env_.hardware);
  encoder_name_.clear();
  // The name is read back from the arguments, so it matches what FFmpeg was really told. A GIF has
  // no "-c:v" and leaves it empty. The bound `i + 1` guarantees that a value follows the option.
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "-c:v") {
      encoder_name_ = args[i + 1];
      break;
    }
  }
  VX_LOG_INFO(kLogTargetEncoder, "Starting FFmpeg: {} {}", path_text(ffmpeg_exe_), join_args(args));

  platform::SpawnOptions so;
  so.in = so.out = so.err = platform::Stdio::Pipe;
  // One whole frame fits in the pipe, so FFmpeg never waits for half a frame.
  so.stdin_pipe_bytes = std::size_t{config_.width} * config_.height * kBytesPerPixel;
  platform::Child child;
  if (int rc = platform::Child::spawn(ffmpeg_exe_.native(), args, so, child)) {
    if (rc == ENOENT) return AppError::ffmpeg_not_found();
    return AppError::encoder("Failed to start FFmpeg: " + os_error_text(rc));
  }
  const std::uint32_t pid = child.pid();
  env_.registry->register_pid(pid, child.handle(), env_.run);

  auto err_reader = std::make_unique<platform::PipeReader>();
  auto out_reader = std::make_unique<platform::PipeReader>();
  int rc = err_reader->start(child.take_stderr());
  if (rc == 0) rc = out_reader->start(child.take_stdout());
  if (rc != 0) {
    // Without its readers FFmpeg could stall on a full pipe: end it.
    env_.registry->unregister_pid(pid);
    child.close_stdin();
    child.kill();
    platform::ExitStatus ignored;
    child.wait(ignored);
    return AppError::encoder("Failed to start FFmpeg: " + os_error_text(rc));
  }
  stderr_reader_ = std::move(err_reader);
  stdout_reader_ = std::move(out_reader);
  // The count belongs to one pipe. On a restart, `abort` has already released the buffers lent to
  // the previous one, so their old `end` values no longer matter.
  bytes_in_ = 0;
  pipe_bytes_ = child.stdin_pipe_bytes();
  // Stored last, so a failed start leaves no half-prepared process for `write_frame` to find.
  child_ = std::move(child);
  return {};
}

Status FfmpegEncoder::write_frame(std::span<const std::uint8_t> rgba, bool lend) {
  if (!child_ || !child_->stdin_open()) return AppError::encoder("FFmpeg process not running");
  // Lending needs the pipe's capacity to know when a buffer is free again.
  const int rc = lend && pipe_bytes_ > 0 ? child_->lend_stdin(rgba.data(), rgba.size())
                                         : child_->write_stdin(rgba.data(), rgba.size());
  if (rc != 0) {
    return AppError::encoder(
        fmt::format("Failed to write frame {} to FFmpeg: {}", frames_written_, write_error_text(rc)));
  }
  // Counted only after a complete write, and before `encode_lent_frame` records the buffer's `end`
  // from it.
  bytes_in_ += rgba.size();
  ++frames_written_;
  if (frames_written_ % kProgressLogEvery == 0)
    VX_LOG_INFO(kLogTargetEncoder, "[Encoder] Written {} frames to FFmpeg", frames_written_);
  return {};
}

Status FfmpegEncoder::encode_frame(std::span<const std::uint8_t> rgba) { return send_frame(rgba, false); }

Status FfmpegEncoder::encode_lent_frame(std::vector<std::uint8_t> rgba) {
  Status st = send_frame(rgba, true);
  // Moving the vector hands over its heap block, so the pages lent to the pipe stay where they
  // are. The buffer is queued after the send because `bytes_in_` must include it, and because the
  // send may have ended the process, in which case it is released at once.
  lent_.push_back(Lent{std::move(rgba), bytes_in_, !child_});
  return st;
}

std::optional<std::vector<std::uint8_t>> FfmpegEncoder::reclaim() {
  if (lent_.empty()) return std::nullopt;
  Lent& oldest = lent_.front();
  // The pipe holds at most pipe_bytes_ bytes, each of its slots at most a
  // page of one lent buffer: once pipe_bytes_ bytes went in after this
  // buffer, every slot that held part of it has been read and freed.
  if (child_ && !oldest.released && bytes_in_ - oldest.end < pipe_bytes_) return std::nullopt;
  std::vector<std::uint8_t> bytes = std::move(oldest.bytes);
  lent_.pop_front();
  return bytes;
}

void FfmpegEncoder::release_lent() {
  for (Lent& l : lent_) l.released = true;
}

Status FfmpegEncoder::send_frame(std::span<const std::uint8_t> rgba, bool lend) {
  const std::uint64_t expected = std::uint64_t{config_.width} * config_.height * kBytesPerPixel;
  // Raw video has no frame boundaries, so a frame of the wrong size would shift the start of those
  // after it. The expected size is computed in 64 bits to keep large dimensions from overflowing.
  if (rgba.size() != expected) {
    return AppError::encoder(fmt::format("Frame size mismatch: expected {} bytes, got {} ({}x{}x4)", expected,
                                         rgba.size(), config_.width, config_.height));
  }
  Status st = write_frame(rgba, lend);
  if (st.ok()) return st;
  const Vendor vendor = vendor_of(encoder_name_);
  // An end this program asked for (cancel, close) says nothing about the
  // hardware encoder.
  const bool ended_by_us = child_ && child_->handle()->kill_requested();
  if (ended_by_us) return st;
  // A restart is possible only while no frame has been accepted, because earlier frames are no
  // longer at hand to send again. `software_only_` limits it to one attempt.
  if (frames_written_ > 0 || software_only_ || vendor == Vendor::None) return ended_early(std::move(st));

  VX_LOG_WARN(kLogTargetEncoder, "[Encoder] Early pipe failure with {}: {}", encoder_name_, st.error().display());
  env_.hardware->disable(vendor);
  VX_LOG_WARN(kLogTargetEncoder, "[Encoder] {} failed before the first frame; retrying with software encoding",
              encoder_name_);
  // The old process, its readers and its lent buffers must be gone before `start_ffmpeg` replaces
  // them.
  abort();
  software_only_ = true;
  frames_written_ = 0;
  VX_TRY_STATUS(start_ffmpeg());
  // Calls `write_frame` directly, so a second failure goes to the caller instead of starting
  // another retry.
  return write_frame(rgba, lend);
}

Status FfmpegEncoder::ended_early(Status write_failure) {
  if (!child_) return write_failure;
  // FFmpeg stopped reading: let it finish ending and take its last words.
  platform::Child child = std::move(*child_);
  // From here on `pid` gives 0, and a later `finish_encoding` returns success without doing
  // anything; the error returned here is the one report of the failure.
  child_.reset();
  env_.registry->unregister_pid(child.pid());
  child.close_stdin();
  platform::ExitStatus status;
  bool exited = child.wait_for(kEarlyEndWait, status) == 0;
  if (!exited) {
    // It stopped reading but lives on: it is ended here, as abort would.
    child.kill();
    (void)child.wait(status);
  }
  release_lent();
  const std::string diagnostics = utf8_lossy(join_output_readers().err);
  const std::optional<int> disk = ffmpeg_disk_errno(diagnostics, config_.output_path);
  // The hardware is blamed only for a failing exit of FFmpeg's own. A process killed after the
  // wait, or one stopped by the disk, says nothing about the encoder.
  if (exited && !status.success() && !disk) env_.hardware->disable(vendor_of(encoder_name_));
  remove_incomplete_output(config_.output_path);
  if (disk) return disk_failure(*disk, status);
  const std::string cause = last_error_line(diagnostics);
  if (cause.empty()) return write_failure;
  VX_LOG_ERROR(kLogTargetEncoder, "[Encoder] FFmpeg ended early ({}): {}", exit_status_text(status), cause);
  return AppError::encoder(fmt::format("FFmpeg stopped before frame {} was written: {}", frames_written_, cause));
}

AppError FfmpegEncoder::disk_failure(int err, const platform::ExitStatus& status) const {
  const std::string text = disk_error_text(err, config_.output_path.parent_path());
  VX_LOG_ERROR(kLogTargetEncoder, "[Encoder] FFmpeg could not write the output ({}): {}", exit_status_text(status),
               text);
  return AppError::encoder(text);
}

// Moving the readers out makes a second call return empty text, so `abort` may follow any other
// ending.
FfmpegEncoder::Output FfmpegEncoder::join_output_readers() {
  auto err_reader = std::move(stderr_reader_);
  auto out_reader = std::move(stdout_reader_);
  Output o;
  if (err_reader) o.err = err_reader->join();
  if (out_reader) o.out = out_reader->join();
  return o;
}

Status FfmpegEncoder::finish_encoding() {
  if (!child_) return {};
  platform::Child child = std::move(*child_);
  child_.reset();
  env_.registry->unregister_pid(child.pid());
  // FFmpeg reads raw video until its input ends. Without this close it would wait for more frames,
  // and the wait below would not return.
  child.close_stdin();

  platform::ExitStatus status;
  if (int rc = child.wait(status)) return AppError::encoder("FFmpeg wait error: " + os_error_text(rc));
  release_lent();
  // Read after the wait, so a kill requested while FFmpeg was still writing its last data counts
  // too.
  const bool ended_by_us = child.handle()->kill_requested();
  Output output = join_output_readers();
  const std::string err_text = utf8_lossy(output.err);

  // Checked whatever the exit status: FFmpeg may end with 0 after the disk
  // refused the output's last bytes.
  if (auto disk = ffmpeg_disk_errno(err_text, config_.output_path)) {
    VX_LOG_ERROR(kLogTargetEncoder, "FFmpeg could not write its output. Stderr:\n{}", err_text);
    remove_incomplete_output(config_.output_path);
    return disk_failure(*disk, status);
  }
  if (!status.success()) {
    if (!ended_by_us) env_.hardware->disable(vendor_of(encoder_name_));
    VX_LOG_ERROR(kLogTargetEncoder, "FFmpeg failed with status {}. Stderr:\n{}", exit_status_text(status), err_text);
    remove_incomplete_output(config_.output_path);
    return AppError::encoder(
        fmt::format("FFmpeg exited with error ({}): {}", exit_status_text(status), stderr_digest(err_text)));
  }
  // FFmpeg can exit with 0 although it got no frame, so success is not judged by the status alone.
  if (frames_written_ == 0) {
    remove_incomplete_output(config_.output_path);
    return AppError::encoder("FFmpeg completed without receiving video frames");
  }
  VX_LOG_INFO(kLogTargetEncoder, "FFmpeg encoding complete. {} frames written to {}", frames_written_,
              path_text(config_.output_path));
  if (!is_blank(err_text)) VX_LOG_DEBUG(kLogTargetEncoder, "FFmpeg stderr: {}", err_text);

  std::error_code ec;
  std::uintmax_t size = std::filesystem::file_size(config_.output_path, ec);
  // A missing file sets `ec` and is reported like an empty one.
  if (ec || size == 0) {
    remove_incomplete_output(config_.output_path);
    return AppError::encoder("FFmpeg produced an empty output: " + path_text(config_.output_path));
  }
  return validate_output();
}

Status FfmpegEncoder::validate_output() {
  // Decodes one video frame and discards it through the null muxer. This shows that the file opens
  // and its video starts, at little cost for long outputs, but it does not check the rest.
  const std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-i", path_text(config_.output_path),
                                         "-map", "0:v:0", "-frames:v", "1", "-f", "null", "-"};
  platform::RunOptions opts;
  opts.capture_stderr = true;
  opts.timeout = env_.validation_timeout;
  platform::RunOutput out;
  if (int rc = platform::run_and_collect(ffmpeg_exe_.native(), args, opts, out))
    return AppError::encoder("Failed to validate output: " + os_error_text(rc));
  if (!out.timed_out && out.status.success()) return {};
  // An output of 1024 bytes or more stays on disk even though validation failed.
  remove_incomplete_output(config_.output_path);
  if (out.timed_out) {
    return AppError::encoder("Output video validation failed: timed out after " +
                             seconds_text(env_.validation_timeout) + " s");
  }
  return AppError::encoder("Output video validation failed: " + stderr_digest(utf8_lossy(out.err)));
}

void FfmpegEncoder::abort() {
  if (child_) {
    platform::Child child = std::move(*child_);
    child_.reset();
    env_.registry->unregister_pid(child.pid());
    child.close_stdin();
    child.kill();
    platform::ExitStatus ignored;
    child.wait(ignored);
  }
  // These steps also run without a process, so buffers still queued become reclaimable after a
  // repeated call.
  release_lent();
  join_output_readers();
  remove_incomplete_output(config_.output_path);
}

}  // namespace vorlux::media

// The FFmpeg process of one video or animated-GIF encode.
//
// Call order, from the one thread that owns the encoder: `start` once, then
// `encode_frame` per frame, then `finish_encoding`, or `abort` at any point
// (cancellation, failures). Destroying an encoder whose process still runs
// aborts it; destroying a finished or aborted one does nothing more.
//
// While its process runs, the process is in the FFmpeg process registry, so
// a kill of all registered processes can end it from another thread; the
// encoder then sees a write failure or a non-zero exit, and since the end was
// asked for by this program it neither blames the hardware encoder nor
// restarts in software.
//
// `encode_frame` copies the caller's frame into FFmpeg's input pipe;
// `encode_lent_frame` lends it instead: the frame's pages go into the pipe
// as they are and FFmpeg copies them out itself, which spares the encode's
// single reading thread from waiting while this side copies (the pipe holds
// at most 1 MiB for an unprivileged process, a fraction of a frame). A lent
// buffer is kept until FFmpeg has certainly read it and then comes back
// through `reclaim`. Both block while the pipe is full. Standard error and
// standard output are drained by two reader threads per process.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/settings.h"
#include "engine/media/encoder_args.h"
#include "engine/media/process_registry.h"
#include "platform/pipe_reader.h"
#include "platform/process.h"

namespace vorlux::media {

// The process-wide services an encoder uses; tests substitute their own.
struct EncoderEnvironment {
  HardwareEncoderState* hardware = &hardware_state();
  ProcessRegistry* registry = &process_registry();
  // The run the encoder's process is registered under (none: no run).
  RunKey run = nullptr;
  std::chrono::milliseconds validation_timeout = FfmpegTimeouts{}.validation;
};

class FfmpegEncoder {
 public:
  // Finds FFmpeg through the settings and starts it. FfmpegNotFound when the
  // executable does not exist.
  static Result<FfmpegEncoder> start(EncoderConfig config, const AppSettings& settings,
                                     EncoderEnvironment env = {});

  FfmpegEncoder(FfmpegEncoder&& o) noexcept;
  FfmpegEncoder& operator=(FfmpegEncoder&& o) noexcept;
  FfmpegEncoder(const FfmpegEncoder&) = delete;
  FfmpegEncoder& operator=(const FfmpegEncoder&) = delete;
  ~FfmpegEncoder();

  // One frame: exactly width x height x 4 bytes of RGBA, rows top first.
  Status encode_frame(std::span<const std::uint8_t> rgba);
  // The same frame, lent rather than copied: the buffer is kept (whether
  // the write succeeds or not) until FFmpeg can no longer be reading it.
  Status encode_lent_frame(std::vector<std::uint8_t> rgba);
  // The oldest kept buffer once FFmpeg is done with it: a pipe's worth of
  // later bytes has gone in after it (the pipe cannot hold more), or its
  // process has ended. None while every kept buffer may still be read.
  std::optional<std::vector<std::uint8_t>> reclaim();
  // Closes FFmpeg's input, waits for it, judges its exit and checks the
  // written file with a short second run. Success without doing anything
  // when there is no process (finished or aborted before). When FFmpeg's
  // diagnostics say the disk refused the output, whatever its exit status,
  // the error is the disk's reason with the output's folder
  // (core/disk_error.h); so it is for a frame write that finds FFmpeg gone.
  Status finish_encoding();
  // Ends the process (if any), drops its output and removes a small
  // incomplete output file. Never fails; may be called again.
  void abort();

  const EncoderConfig& config() const { return config_; }
  const std::filesystem::path& ffmpeg_exe() const { return ffmpeg_exe_; }
  const std::string& encoder_name() const { return encoder_name_; }
  std::uint64_t frames_written() const { return frames_written_; }
  bool software_only() const { return software_only_; }
  // The id of the running process, 0 when there is none.
  std::uint32_t pid() const { return child_ ? child_->pid() : 0; }

 private:
  FfmpegEncoder(EncoderConfig config, std::filesystem::path exe, EncoderEnvironment env);
  Status start_ffmpeg();
  Status send_frame(std::span<const std::uint8_t> rgba, bool lend);
  Status write_frame(std::span<const std::uint8_t> rgba, bool lend);
  // The process's input is closed: nothing reads the kept buffers any more.
  void release_lent();
  // A write failed because FFmpeg stopped reading: waits for it to end and
  // gives its last error line as the failure (the write's failure when it
  // said nothing).
  Status ended_early(Status write_failure);
  // The Encoder error of an output the disk refused (`err`, FFmpeg's report),
  // logged with FFmpeg's exit.
  AppError disk_failure(int err, const platform::ExitStatus& status) const;
  struct Output {
    std::string out;
    std::string err;
  };
  Output join_output_readers();
  Status validate_output();

  EncoderConfig config_;
  std::optional<platform::Child> child_;
  std::filesystem::path ffmpeg_exe_;
  std::string encoder_name_;
  std::uint64_t frames_written_ = 0;
  std::unique_ptr<platform::PipeReader> stderr_reader_;
  std::unique_ptr<platform::PipeReader> stdout_reader_;
  bool software_only_ = false;
  EncoderEnvironment env_;
  struct Lent {
    std::vector<std::uint8_t> bytes;
    std::uint64_t end = 0;  // bytes_in_ once it was in the pipe
    bool released = false;  // its pipe is gone
  };
  std::deque<Lent> lent_;
  std::uint64_t bytes_in_ = 0;    // bytes put into the current process's pipe
  std::size_t pipe_bytes_ = 0;    // that pipe's capacity; 0: frames are copied
};

// Deletes `path` when its size can be read and is below 1024 bytes. Never
// fails; logs what it did.
void remove_incomplete_output(const std::filesystem::path& path);

// The last non-blank line of FFmpeg's standard error, trimmed and cut to
// 2000 characters; empty when there is none.
std::string last_error_line(std::string_view text);

// The last 12 non-blank lines of FFmpeg's standard error, joined with line
// feeds and cut to 2000 characters.
std::string stderr_digest(std::string_view text);

}  // namespace vorlux::media

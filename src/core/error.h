// The back end's one error type. Every fallible operation returns a Result
// carrying an AppError; nothing crosses a module boundary as an exception.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace vorlux {

enum class ErrorKind : std::uint8_t {
  Io,
  SwfParse,
  SwfRuntime,
  Render,
  Audio,
  Encoder,
  FfmpegNotFound,
  Pipeline,
  Job,
  Config,
  System,
  Message,
};

class AppError {
 public:
  // One factory per kind, so a breakpoint in one finds every origin.
  static AppError io(std::error_code ec);
  static AppError io_errno(int err);       // from a raw errno value
  static AppError io_text(std::string text);  // OS text already in hand
  static AppError swf_parse(std::string msg);
  static AppError swf_runtime(std::string msg);
  static AppError render(std::string msg);
  static AppError audio(std::string msg);
  static AppError encoder(std::string msg);
  static AppError ffmpeg_not_found();
  static AppError pipeline(std::string msg);
  static AppError job(std::string msg);
  static AppError config(std::string msg);
  static AppError system(std::string msg);
  static AppError message(std::string msg);

  ErrorKind kind() const { return kind_; }
  // The carried text: the OS error text for Io, empty for FfmpegNotFound.
  const std::string& text() const { return text_; }
  // The display text, e.g. "SWF parse error: Invalid SWF signature".
  std::string display() const;

  bool operator==(const AppError&) const = default;

 private:
  AppError(ErrorKind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  ErrorKind kind_;
  std::string text_;
};

inline constexpr std::string_view kFfmpegNotFoundText =
    "FFmpeg not found. Please place ffmpeg in 3rd/ffmpeg/ directory.";

// A command's error reply: the display text as a JSON string.
std::string error_to_reply(const AppError& err);

// The platform's description of an errno value.
std::string os_error_text(int err);

}  // namespace vorlux

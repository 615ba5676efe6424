/*
 * Builds the program's errors and turns them into text for the user and the page. The factories
 * store a kind and a bare message; the kind's prefix is added only when display() is called, so
 * callers should not put it in the message themselves. error_to_reply() then wraps the displayed
 * text as a JSON string.
 */
#include "core/error.h"

#include <cstring>

#include "core/json_text.h"

namespace vorlux {

// ENOENT, for instance, is stored on Linux as "No such file or directory (os error 2)", and
// display() puts "IO error: " in front.
AppError AppError::io(std::error_code ec) { return {ErrorKind::Io, ec.message() + " (os error " + std::to_string(ec.value()) + ")"}; }
AppError AppError::io_errno(int err) { return io(std::error_code(err, std::generic_category())); }
// Keeps the text as given, without an error number, for callers that have already worded the
// reason, such as disk_or_io_error().
AppError AppError::io_text(std::string text) { return {ErrorKind::Io, std::move(text)}; }
AppError AppError::swf_parse(std::string msg) { return {ErrorKind::SwfParse, std::move(msg)}; }
AppError AppError::swf_runtime(std::string msg) { return {ErrorKind::SwfRuntime, std::move(msg)}; }
AppError AppError::render(std::string msg) { return {ErrorKind::Render, std::move(msg)}; }
AppError AppError::audio(std::string msg) { return {ErrorKind::Audio, std::move(msg)}; }
AppError AppError::encoder(std::string msg) { return {ErrorKind::Encoder, std::move(msg)}; }
// Stores no text because display() answers this kind with a fixed sentence.
AppError AppError::ffmpeg_not_found() { return {ErrorKind::FfmpegNotFound, {}}; }
AppError AppError::pipeline(std::string msg) { return {ErrorKind::Pipeline, std::move(msg)}; }
AppError AppError::job(std::string msg) { return {ErrorKind::Job, std::move(msg)}; }
AppError AppError::config(std::string msg) { return {ErrorKind::Config, std::move(msg)}; }
AppError AppError::system(std::string msg) { return {ErrorKind::System, std::move(msg)}; }
AppError AppError::message(std::string msg) { return {ErrorKind::Message, std::move(msg)}; }

std::string AppError::display() const {
  const char* prefix = "";
  switch (kind_) {
    case ErrorKind::Io: prefix = "IO error: "; break;
    case ErrorKind::SwfParse: prefix = "SWF parse error: "; break;
    case ErrorKind::SwfRuntime: prefix = "SWF runtime error: "; break;
    case ErrorKind::Render: prefix = "Render error: "; break;
    case ErrorKind::Audio: prefix = "Audio error: "; break;
    case ErrorKind::Encoder: prefix = "Encoder error: "; break;
    case ErrorKind::FfmpegNotFound: return std::string(kFfmpegNotFoundText);
    case ErrorKind::Pipeline: prefix = "Pipeline error: "; break;
    case ErrorKind::Job: prefix = "Job error: "; break;
    case ErrorKind::Config: prefix = "Config error: "; break;
    case ErrorKind::System: prefix = "System error: "; break;
    // Leaves the prefix empty, so the text is shown exactly as it was given; the invalid-args
    // errors rely on this.
    case ErrorKind::Message: break;
  }
  return prefix + text_;
}

std::string error_to_reply(const AppError& err) { return json_string(err.display()); }

// Gives the same wording that io_errno() stores, but as a plain string without a kind or prefix.
// Change both together if the two are to keep matching.
std::string os_error_text(int err) {
  return std::error_code(err, std::generic_category()).message() + " (os error " + std::to_string(err) + ")";
}

}  // namespace vorlux

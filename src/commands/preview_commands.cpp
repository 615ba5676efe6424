// The preview commands: one request to the preview thread each. All but
// unload_preview run on the blocking pool and wait for the thread's reply.
#include <nlohmann/json.hpp>

#include "commands/app_state.h"
#include "commands/command_bodies.h"
#include "core/json_text.h"
#include "core/record_json.h"
#include "service/preview.h"

namespace vorlux::commands {

Result<std::string> load_preview(AppState& state, CommandArgs& args) {
  // Each command works on its own copy of the service object and sends its request through that
  // copy, not through state.preview itself.
  service::PreviewService preview = state.preview;
  const SwfInfo info = VX_TRY(preview.request_load(std::filesystem::path(args.text(0))));
  std::string out;
  VX_TRY_STATUS(append_json(out, info));
  return out;
}

Result<std::string> get_preview_frame(AppState& state, CommandArgs&) {
  service::PreviewService preview = state.preview;
  const service::PreviewFrame frame = VX_TRY(preview.request_frame());
  return service::preview_frame_json(frame);
}

Result<std::string> advance_preview_frame(AppState& state, CommandArgs&) {
  service::PreviewService preview = state.preview;
  const service::PreviewFrame frame = VX_TRY(preview.request_advance());
  return service::preview_frame_json(frame);
}

Result<std::string> seek_preview(AppState& state, CommandArgs& args) {
  service::PreviewService preview = state.preview;
  // The reply carries no frame, so the page has to ask for one separately if it wants to show the
  // new position.
  VX_TRY_STATUS(preview.request_seek(args.u32(0)));
  return null_reply();
}

// Built from the current frame; the pixels are dropped.
Result<std::string> get_preview_info(AppState& state, CommandArgs&) {
  service::PreviewService preview = state.preview;
  const service::PreviewFrame frame = VX_TRY(preview.request_frame());
  nlohmann::json info = nlohmann::json::object();
  info["current_frame"] = frame.frame;
  // A two-number list becomes a JSON array, so a frame 800 wide and 600 high gives [800,600].
  info["dimensions"] = {frame.width, frame.height};
  info["fps"] = nullptr;
  // Reached only once a frame has been obtained; a failed request has already ended the command
  // with an error, so the page does not see false here.
  info["loaded"] = true;
  info["total_frames"] = nullptr;
  return info.dump();
}

Result<std::string> unload_preview(AppState& state, CommandArgs&) {
  service::PreviewService preview = state.preview;
  // No result is examined, so the null reply does not tell the page that the preview is already
  // gone.
  preview.send_unload();
  return null_reply();
}

Result<std::string> get_preview_audio_path(AppState& state, CommandArgs&) {
  service::PreviewService preview = state.preview;
  const auto path = preview.request_audio_path();
  // A missing path is an ordinary answer, the JSON null, and not an error.
  return path ? json_string(*path) : std::string("null");
}

}  // namespace vorlux::commands

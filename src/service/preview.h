// The preview service: one thread, "swf-preview", that owns a render engine
// and shows one movie frame by frame with its sound.
//
// The rest of the program reaches the thread only through a bounded queue
// of requests; a PreviewService is a sending end of it. Copies share the
// queue, and the thread ends once the last copy is gone. Requests are
// handled one at a time in queue order; a long load (it includes the sound
// extraction) delays every request behind it.
//
// Every request_* call blocks its caller, first while the queue is full,
// then until the thread replies; run them on a worker thread, never on the
// window's thread. Any thread may call them on its own copy or on a shared
// one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <variant>

#include "core/bounded_channel.h"
#include "core/records.h"
#include "core/result.h"
#include "core/settings_holder.h"
#include "service/preview_frame.h"

namespace vorlux::service {

inline constexpr const char* kLogTargetPreview = "vorlux_lib::service::preview";
inline constexpr const char* kPreviewThreadName = "swf-preview";
inline constexpr std::size_t kPreviewQueueCapacity = 8;

// One message to the preview thread. Every kind but Unload carries the
// promise its reply goes to.
struct PreviewRequest {
  struct Load {
    std::filesystem::path path;
    std::promise<Result<SwfInfo>> reply;
  };
  struct GetFrame {
    std::promise<Result<PreviewFrame>> reply;
  };
  struct Advance {
    std::promise<Result<PreviewFrame>> reply;
  };
  struct Seek {
    std::uint32_t frame = 0;
    std::promise<Status> reply;
  };
  struct GetAudioPath {
    std::promise<std::optional<std::string>> reply;
  };
  struct Unload {};
  std::variant<Load, GetFrame, Advance, Seek, GetAudioPath, Unload> body;
};

class PreviewService {
 public:
  // Makes the queue and starts the detached thread. The thread takes a copy
  // of the settings from the holder at every load (where FFmpeg is for the
  // sound and for embedded video). A thread that cannot be started ends the
  // program ("failed to spawn preview thread").
  static PreviewService start(SharedSettings settings);

  // A service sending into an existing queue (the thread is the caller's).
  explicit PreviewService(Sender<PreviewRequest> tx) : tx_(std::move(tx)) {}

  // Loads the movie; the previous one stays when this fails. SwfRuntime
  // "Preview thread unavailable" when the thread has ended, "Preview thread
  // did not respond" when it dropped the request unanswered (both for the
  // four calls below too).
  Result<SwfInfo> request_load(const std::filesystem::path& path);
  // The current frame.
  Result<PreviewFrame> request_frame();
  // The next frame, which becomes current; after the last, frame 0.
  Result<PreviewFrame> request_advance();
  // Makes min(frame, last frame) current.
  Status request_seek(std::uint32_t frame);
  // The extracted sound file, while it exists; none otherwise and when the
  // thread has ended.
  std::optional<std::string> request_audio_path();
  // Forgets the movie and its sound; does not wait. Dropped when the thread
  // has ended.
  void send_unload();

 private:
  Sender<PreviewRequest> tx_;
};

// The thread body: handles requests until the queue is closed and empty.
// Public so that a test can run it on a thread it joins.
void preview_thread_main(Receiver<PreviewRequest> rx, SharedSettings settings);

// <local data>/vorlux/preview/preview_audio_{process id}.wav, under "."
// when the local data folder is unknown: each running copy of the program
// has its own, and clearing it also removes those of copies that have
// ended.
std::filesystem::path preview_audio_path();

}  // namespace vorlux::service

// The preview thread and the requests sent to it.
#include "service/preview.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "core/log.h"
#include "core/utf8.h"
#include "core/uuid.h"
#include "engine/audio/audio.h"
#include "engine/render_engine/swf_render_engine.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "platform/thread_name.h"
#include "service/whole_file.h"
#include "swf/swf_header.h"
#include "swf/swf_info.h"

namespace vorlux::service {
namespace fs = std::filesystem;
namespace {

constexpr int kFatalExitCode = 101;
constexpr std::string_view kUnavailableText = "Preview thread unavailable";
constexpr std::string_view kNoResponseText = "Preview thread did not respond";
// "preview_audio_{process id}.wav": one sound file per running copy.
constexpr std::string_view kSoundPrefix = "preview_audio_";
// preview_audio_path builds names from these two constants and sound_owner takes them apart, so
// both follow a change.
constexpr std::string_view kSoundSuffix = ".wav";

// Lives on the preview thread's stack and is touched only there, so it needs no lock. An empty
// engine means no movie is loaded; audio_path is set only once the file has been seen on disk.
struct PreviewState {
  std::optional<engine::RenderEngine> engine;
  std::uint32_t current_frame = 0;
  std::optional<fs::path> audio_path;
};

// Unavailable means the request could not be queued; NoResponse means it was queued but its
// promise was destroyed without a value.
enum class Exchange { Replied, Unavailable, NoResponse };

// Sends the request (through its own copy of the sender) and waits for the
// reply in `out`.
template <class Body, class T>
Exchange exchange(const Sender<PreviewRequest>& shared, Body body, std::optional<T>& out) {
  // The future has to be taken before the body, and the promise in it, is moved into the request.
  std::future<T> reply = body.reply.get_future();
  Sender<PreviewRequest> tx = shared;
  PreviewRequest req{std::move(body)};
  // Returns without waiting, because nobody would answer a request that was not sent.
  if (tx.send(req) != SendStatus::Sent) return Exchange::Unavailable;
  try {
    // Blocks until the thread sets the value. A promise destroyed unset makes get() throw
    // std::future_error.
    out.emplace(reply.get());
  } catch (const std::future_error&) {
    return Exchange::NoResponse;  // dropped without an answer
  }
  return Exchange::Replied;
}

// For replies that can carry an AppError: a failed exchange becomes an error of the same type as
// the reply, so callers handle one kind of result.
template <class T, class Body>
T ask(const Sender<PreviewRequest>& tx, Body body) {
  std::optional<T> out;
  switch (exchange(tx, std::move(body), out)) {
    case Exchange::Replied:
      return std::move(*out);
    case Exchange::Unavailable:
      return AppError::swf_runtime(std::string(kUnavailableText));
    case Exchange::NoResponse:
      break;
  }
  return AppError::swf_runtime(std::string(kNoResponseText));
}

// The error_code overload does not throw, and a file that is already gone is no error.
void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// The process id in the name of a preview sound file, or none for any
// other name.
std::optional<std::uint32_t> sound_owner(std::string_view name) {
  // The prefix has no dot, so it cannot overlap the suffix, and the length computed below cannot
  // go under zero.
  if (!name.starts_with(kSoundPrefix) || !name.ends_with(kSoundSuffix)) return std::nullopt;
  name = name.substr(kSoundPrefix.size(), name.size() - kSoundPrefix.size() - kSoundSuffix.size());
  std::uint32_t pid = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
  // Accepts only what preview_audio_path can write: "preview_audio_4312.wav" gives 4312, while an
  // empty number, "12x", "007" or a value beyond 32 bits gives none.
  if (ec != std::errc{} || end != name.data() + name.size() || name.empty() || name.front() == '0') {
    return std::nullopt;
  }
  return pid;
}

// Sound files of copies of the program that have ended; a running copy's
// file is its own.
void remove_sounds_of_ended_copies(const fs::path& folder) {
  std::error_code ec;
  // Both the opening and each step report through ec, so a missing or unreadable folder just ends
  // the loop.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto owner = sound_owner(it->path().filename().native());
    // This process's own file is left to clear_preview_audio. An id that the system has since
    // given to another process counts as running, so that file stays for now.
    if (owner && *owner != platform::own_process_id() && !platform::process_exists(*owner)) {
      remove_quietly(it->path());
    }
  }
}

void clear_preview_audio(PreviewState& st) {
  if (st.audio_path) remove_quietly(*st.audio_path);
  st.audio_path.reset();
  const fs::path own = preview_audio_path();
  remove_quietly(own);  // also one an earlier run of this id left
  remove_sounds_of_ended_copies(own.parent_path());
}

Status prepare(engine::RenderEngine& e, std::uint32_t n) {
  VX_TRY_STATUS(e.prepare_frame(n));
  // Moved on only after the frame was prepared; the cursor then names the frame after it.
  e.prepare_cursor = n + 1;
  return {};
}

// Returns no status on purpose of its callers' flow: a movie whose sound cannot be extracted still
// loads and plays silently, with audio_path left empty.
void extract_preview_audio(PreviewState& st, const std::vector<std::uint8_t>& bytes, const AppSettings& settings) {
  const fs::path wav = preview_audio_path();
  std::error_code ec;
  fs::create_directories(wav.parent_path(), ec);
  Status extracted = audio::extract_audio(bytes, wav, settings);
  if (!extracted) {
    VX_LOG_INFO(kLogTargetPreview, "[Preview] No audio for preview playback: {}", extracted.error().display());
    remove_quietly(wav);  // whatever a failed attempt left
    return;
  }
  // A successful extraction need not have produced a file, so the path is published only if the
  // file exists.
  if (!fs::exists(wav, ec)) {
    VX_LOG_INFO(kLogTargetPreview, "[Preview] Audio extract reported OK but file missing");
    return;
  }
  VX_LOG_INFO(kLogTargetPreview, "[Preview] Audio extracted for playback: {}", utf8_lossy(wav.native()));
  st.audio_path = wav;
}

// Builds the new engine in a local and moves it into the state only after every step that can
// fail, so an error leaves the earlier movie and its position current.
Result<SwfInfo> load(PreviewState& st, const fs::path& path, const SharedSettings& settings) {
  clear_preview_audio(st);
  auto read = read_whole_file(path);
  if (!read) return AppError::swf_parse(fmt::format("Failed to read preview file: {}", read.error().text()));
  std::vector<std::uint8_t> bytes = std::move(*read);
  const swf::SwfHeader header = VX_TRY(swf::read_swf_header(bytes));
  SwfInfo info = swf::build_swf_info(header, new_uuid_v4(), path, bytes.size());

  // A large stage is rendered straight at its preview size.
  const auto [width, height] = preview_size(header.width, header.height);
  auto created = engine::RenderEngine::create(width, height);
  if (!created) {
    return AppError::render(fmt::format("Preview render engine failed: {}", created.error().display()));
  }
  engine::RenderEngine e = std::move(*created);
  const AppSettings app = settings->snapshot();
  // Set before load_swf so the engine has them while loading. The sound extraction below uses the
  // same copy, so one load does not mix two versions of the settings.
  e.ffmpeg_settings = app;
  VX_TRY_STATUS(e.load_swf(bytes));
  // Rendering does not prepare frames itself, so frame 0 is made ready for the first GetFrame.
  VX_TRY_STATUS(prepare(e, 0));

  // Comes after the engine steps, so a movie that cannot be shown does not cost an extraction, and
  // before the reply, so the sound path is settled when the caller hears back.
  extract_preview_audio(st, bytes, app);
  st.engine = std::move(e);
  st.current_frame = 0;
  return info;
}

// Draws the current frame without moving on, so it can be asked for repeatedly.
Result<PreviewFrame> render_preview_frame(PreviewState& st) {
  if (!st.engine) return AppError::swf_runtime("No SWF loaded for preview");
  render::RgbaFrame frame = VX_TRY(st.engine->render_frame(st.current_frame));
  PreviewFrame out = scale_preview_frame(frame);
  // The full-size frame goes back to the engine only after it has been scaled, since the move
  // gives it up.
  st.engine->recycle_frame(std::move(frame));
  return out;
}

Result<PreviewFrame> advance(PreviewState& st) {
  if (!st.engine) return AppError::swf_runtime("No SWF loaded");
  engine::RenderEngine& e = *st.engine;
  // With no frames there is nothing to step to, so the current position is drawn again.
  if (e.total_frames == 0) return render_preview_frame(st);
  const std::uint32_t next = st.current_frame + 1;
  // With 3 frames the position goes 0, 1, 2, 0. Going back to the start needs a reset first, while
  // a step forward only prepares the next frame. The position changes only once preparing has
  // succeeded.
  if (next >= e.total_frames) {
    e.reset();
    VX_TRY_STATUS(prepare(e, 0));
    st.current_frame = 0;
  } else {
    VX_TRY_STATUS(prepare(e, next));
    st.current_frame = next;
  }
  return render_preview_frame(st);
}

Status seek(PreviewState& st, std::uint32_t frame) {
  if (!st.engine) return AppError::swf_runtime("No SWF loaded");
  engine::RenderEngine& e = *st.engine;
  // The test for zero keeps the unsigned subtraction from wrapping to 4294967295. With 100 frames
  // the last is 99, so a seek to 250 lands on 99.
  const std::uint32_t last = e.total_frames == 0 ? 0 : e.total_frames - 1;
  const std::uint32_t target = frame < last ? frame : last;
  // Resets for every target, forward ones included, so preparing starts from the same state each
  // time. Nothing is drawn here; the next GetFrame shows the result.
  e.reset();
  VX_TRY_STATUS(prepare(e, target));
  st.current_frame = target;
  return {};
}

std::optional<std::string> audio_path(const PreviewState& st) {
  if (!st.audio_path) return std::nullopt;
  std::error_code ec;
  // Checked at each request, because the file can disappear after the load.
  if (!fs::exists(fs::status(*st.audio_path, ec)) || ec) return std::nullopt;  // removed since
  return utf8_lossy(st.audio_path->native());
}

}  // namespace

fs::path preview_audio_path() {
  const fs::path base = platform::local_data_dir().value_or(fs::path("."));
  return base / "vorlux" / "preview" /
         fmt::format("{}{}{}", kSoundPrefix, platform::own_process_id(), kSoundSuffix);
}

void preview_thread_main(Receiver<PreviewRequest> rx, SharedSettings settings) {
  PreviewState st;
  while (auto req = rx.recv()) {
    // Each set_value wakes the caller blocked in exchange, so the reply is given only when the
    // work is done.
    std::visit(
        [&](auto& r) {
          using R = std::decay_t<decltype(r)>;
          if constexpr (std::is_same_v<R, PreviewRequest::Load>) {
            r.reply.set_value(load(st, r.path, settings));
          } else if constexpr (std::is_same_v<R, PreviewRequest::GetFrame>) {
            r.reply.set_value(render_preview_frame(st));
          } else if constexpr (std::is_same_v<R, PreviewRequest::Advance>) {
            r.reply.set_value(advance(st));
          } else if constexpr (std::is_same_v<R, PreviewRequest::Seek>) {
            r.reply.set_value(seek(st, r.frame));
          } else if constexpr (std::is_same_v<R, PreviewRequest::GetAudioPath>) {
            r.reply.set_value(audio_path(st));
          } else {
            // Handles Unload, which has no reply. A new request kind without its own branch would
            // also end up here and clear the preview.
            clear_preview_audio(st);
            st.engine.reset();
            st.current_frame = 0;
          }
        },
        req->body);
  }
  // The queue is closed: the sound file stays until a later load or unload.
}

PreviewService PreviewService::start(SharedSettings settings) {
  auto [tx, rx] = make_channel<PreviewRequest>(kPreviewQueueCapacity);
  try {
    // The thread takes the only receiver and is detached, so closing the queue is what ends it,
    // not a join.
    std::thread([rx = std::move(rx), settings = std::move(settings)]() mutable {
      platform::set_current_thread_name(kPreviewThreadName);
      preview_thread_main(std::move(rx), std::move(settings));
    }).detach();
  } catch (const std::system_error& e) {
    VX_LOG_ERROR(kLogTargetPreview, "failed to spawn preview thread: {}", e.what());
    std::fprintf(stderr, "failed to spawn preview thread: %s\n", e.what());
    std::exit(kFatalExitCode);
  }
  return PreviewService(std::move(tx));
}

Result<SwfInfo> PreviewService::request_load(const fs::path& path) {
  return ask<Result<SwfInfo>>(tx_, PreviewRequest::Load{path, {}});
}
Result<PreviewFrame> PreviewService::request_frame() {
  return ask<Result<PreviewFrame>>(tx_, PreviewRequest::GetFrame{});
}
Result<PreviewFrame> PreviewService::request_advance() {
  return ask<Result<PreviewFrame>>(tx_, PreviewRequest::Advance{});
}
Status PreviewService::request_seek(std::uint32_t frame) { return ask<Status>(tx_, PreviewRequest::Seek{frame, {}}); }

std::optional<std::string> PreviewService::request_audio_path() {
  // The outer optional tells whether a reply came, the inner one whether there is a sound file.
  // Callers see both cases as none.
  std::optional<std::optional<std::string>> out;
  if (exchange(tx_, PreviewRequest::GetAudioPath{}, out) != Exchange::Replied) return std::nullopt;
  return std::move(*out);
}

void PreviewService::send_unload() {
  Sender<PreviewRequest> tx = tx_;
  // Carries no promise, so there is no reply to wait for.
  PreviewRequest req{PreviewRequest::Unload{}};
  (void)tx.send(req);
}

}  // namespace vorlux::service

#include "engine/conversion/conversion.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <system_error>
#include <utility>

#include "core/disk_error.h"
#include "core/log.h"
#include "core/uuid.h"
#include "engine/audio/audio.h"
#include "engine/conversion/frame_post.h"
#include "engine/conversion/image_sequence_run.h"
#include "engine/conversion/render_thread.h"
#include "engine/frame/frame_ops.h"
#include "engine/frame/watermark.h"
#include "engine/imageseq/image_sequence.h"
#include "engine/media/encoder.h"
#include "engine/media/ffmpeg_run.h"
#include "engine/pipeline/audio_only.h"
#include "engine/pipeline/output_size.h"
#include "platform/files.h"
#include "swf/swf_header.h"

namespace vorlux::pipeline {
namespace fs = std::filesystem;
namespace {

constexpr std::uint32_t kFinalisingPercent = 99;
constexpr std::uint32_t kDonePercent = 100;
constexpr std::string_view kDefaultStem = "output";

AppError cancelled(const ControlFlags& flags) {
  flags.set_state(RunState::Cancelled);
  return AppError::job(kCancelledText);
}

bool is_blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// Removes a regular file (or a link) at `path`; anything else is left alone.
// Errors ignored.
void remove_file_only(const fs::path& path) {
  std::error_code ec;
  fs::file_status st = fs::symlink_status(path, ec);
  if (ec || !(fs::is_regular_file(st) || fs::is_symlink(st))) return;
  fs::remove(path, ec);
}

// The file a run writes its output into: hidden beside the output, with the
// output's extension (so FFmpeg picks the muxer the output's name asks
// for). Once the output is complete and checked, it takes the output's name,
// or the next free name of the job list's form when something has that name
// by then (a file of the user's, another copy of the program's run); nothing
// is ever replaced. On every other way out it is removed, whatever its size.
class TempOutput {
 public:
  // `stem` and `format` give the names tried when the output's is taken.
  TempOutput(fs::path output, std::string stem, OutputFormat format)
      : output_(std::move(output)),
        stem_(std::move(stem)),
        format_(format),
        path_(output_.parent_path() / fmt::format(".{}.{}.part{}", media::path_text(output_.stem()),
                                                  new_uuid_v4().substr(0, 8),
                                                  media::path_text(output_.extension()))) {}
  TempOutput(const TempOutput&) = delete;
  TempOutput& operator=(const TempOutput&) = delete;
  ~TempOutput() {
    if (!committed_) remove_file_only(path_);
  }
  const fs::path& path() const { return path_; }
  const fs::path& output() const { return output_; }

  // Claims the output's name for the written file, else the first free one
  // of `numbered_output_path` in the output's folder; gives the name taken.
  Result<fs::path> commit() {
    fs::path name = output_;
    for (std::uint64_t n = 1;; ++n) {
      const std::error_code ec = platform::rename_no_replace(path_, name);
      if (!ec) break;
      if (ec != std::errc::file_exists) {
        return rename_failure(ec, name);
      }
      name = numbered_output_path(output_.parent_path(), stem_, format_, n);
    }
    if (name != output_) {
      VX_LOG_INFO(kLogTargetPipeline, "[Video Pipeline] {} is taken; output written as {}", media::path_text(output_),
                  media::path_text(name));
    }
    committed_ = true;
    return name;
  }

 private:
  // The disk's reason with the output's folder, or the system's text.
  static AppError rename_failure(std::error_code ec, const fs::path& name) {
    if (is_disk_errno(ec.value())) return AppError::io_text(disk_error_text(ec.value(), name.parent_path()));
    return AppError::io_text(
        fmt::format("Could not replace {}: {}", media::path_text(name), AppError::io(ec).text()));
  }

  fs::path output_;
  std::string stem_;
  OutputFormat format_;
  fs::path path_;
  bool committed_ = false;
};

// Creates the output folder with its parents. A path that exists and is not
// a folder, or one that cannot be made, is an Io error naming it.
Status make_output_folder(const fs::path& folder) {
  std::error_code ec;
  if (fs::exists(folder, ec) && !fs::is_directory(folder, ec)) {
    return AppError::io_text(fmt::format("Output folder {} is not a folder", media::path_text(folder)));
  }
  fs::create_directories(folder, ec);
  if (ec) {
    return AppError::io_text(
        fmt::format("Cannot create output folder {}: {}", media::path_text(folder), AppError::io(ec).text()));
  }
  return {};
}

// The run's temporary WAV: deleted when the run leaves, whichever way.
class TempWav {
 public:
  TempWav() = default;
  TempWav(const TempWav&) = delete;
  TempWav& operator=(const TempWav&) = delete;
  ~TempWav() { remove(); }
  void set(fs::path p) { path_ = std::move(p); }
  void remove() {
    if (path_) remove_file_only(*path_);
    path_.reset();
  }
  const std::optional<fs::path>& path() const { return path_; }

 private:
  std::optional<fs::path> path_;
};

fs::path absolute_folder(const fs::path& folder) {
  std::error_code ec;
  fs::path abs = fs::absolute(folder, ec);
  return ec ? folder : abs;
}

struct Watermarks {
  std::optional<engine::WatermarkOverlay> image;
  std::optional<engine::WatermarkOverlay> text;
};

Result<Watermarks> prepare_watermarks(const ConvertSettings& s, std::uint32_t width, std::uint32_t height) {
  Watermarks w;
  if (s.watermark) w.image = VX_TRY(engine::load_image_watermark(*s.watermark, width, height));
  if (s.text_watermark && !is_blank(s.text_watermark->text)) {
    w.text = VX_TRY(engine::render_text_watermark(*s.text_watermark, width, height));
  }
  return w;
}

// Steps 18 to 30 of a run of an FFmpeg-encoded format: encoder, render
// thread, frame loop, finish and output check.
Result<fs::path> encode_video(const ControlFlags& flags, std::vector<std::uint8_t> swf_bytes,
                              const media::EncoderConfig& config, const AppSettings& app_settings,
                              const OutputSize& out, const FrameRange& range, const FramePostProcess& post,
                              TempWav& wav, TempOutput& written_to, bool sidecar,
                              const ProgressCallback& progress, const FrameSourceFactory& make_source,
                              std::uint32_t workers) {
  const fs::path partial = config.output_path;  // written_to.path()
  media::EncoderEnvironment env;
  env.run = flags.run_key();
  media::FfmpegEncoder encoder = VX_TRY(media::FfmpegEncoder::start(config, app_settings, env));
  VX_LOG_INFO(kLogTargetPipeline, "[Video Pipeline] Encoder initialized, waiting for frames...");

  const std::size_t capacity = frame_queue_capacity(config.width, config.height);
  VX_LOG_INFO(kLogTargetPipeline, "[Video Pipeline] Frame queue capacity={} for {}x{}", capacity, config.width,
              config.height);
  RenderJob job = render_job(std::move(swf_bytes), flags, out.width, out.height, range.start, range.end, capacity,
                             workers);
  job.finish = [&post](render::RgbaFrame& frame, std::vector<std::uint8_t>& scratch) -> Status {
    post.apply(frame, scratch);
    return {};
  };
  std::optional<RenderWorkers> thread;
  try {
    thread.emplace(std::move(job), make_source);
  } catch (const std::system_error& e) {
    VX_LOG_ERROR(kLogTargetPipeline, "Render thread could not be started: {}", e.what());
    encoder.abort();
    return AppError::render(fmt::format("Render thread could not be started: {}", e.what()));
  }

  const std::uint32_t count = range.count();
  std::uint32_t written = 0;
  bool was_cancelled = false;
  std::optional<AppError> write_error;
  while (auto frame = thread->next()) {
    if (flags.cancel->load()) {
      was_cancelled = true;
      break;
    }
    // The frame is lent to FFmpeg's pipe, not copied; its buffer comes back
    // for a later frame once FFmpeg has read it.
    const std::uint32_t index = frame->frame_index;
    if (Status st = encoder.encode_lent_frame(std::move(frame->rgba)); !st) {
      // FFmpeg ended by a stop signal that reached it too: a cancel.
      if (flags.cancel->load()) {
        was_cancelled = true;
        break;
      }
      VX_LOG_ERROR(kLogTargetPipeline, "[Video Pipeline] Failed to write frame {}: {}", index, st.error().display());
      write_error = std::move(st).take_error();
      break;
    }
    ++written;
    while (std::optional<std::vector<std::uint8_t>> done = encoder.reclaim()) {
      thread->give_back(render::RgbaFrame{std::move(*done), 0.0, 0, config.width, config.height});
    }
    flags.progress->exchange(progress_value(written, count));
    if (progress) progress(written, count);
    if (flags.cancel->load()) {
      was_cancelled = true;
      break;
    }
  }
  VX_LOG_INFO(kLogTargetPipeline, "Encoding: {} frames written to FFmpeg (expected {})", written, count);
  thread->stop();  // workers waiting to hand a frame over stop

  bool aborted = false;
  if (was_cancelled || flags.cancel->load()) {
    was_cancelled = true;
    VX_LOG_INFO(kLogTargetPipeline, "[Video Pipeline] Cancelled by user after {} frames", written);
    // The partial output (with the encoder) and the temporary sound go now:
    // a render worker may take long to end, and a closing program waits
    // only a moment for the run.
    encoder.abort();
    wav.remove();
    aborted = true;
  }

  std::optional<Status> rendered = thread->join();
  if (!rendered) {
    VX_LOG_ERROR(kLogTargetPipeline, "Render thread panicked: {}", "an exception escaped the render thread");
    if (!aborted) encoder.abort();
    return AppError::render("Render thread panicked");
  }
  if (!rendered->ok()) {
    VX_LOG_ERROR(kLogTargetPipeline, "Render thread failed: {}", rendered->error().display());
    if (!aborted) encoder.abort();
    return std::move(*rendered).take_error();
  }
  VX_LOG_INFO(kLogTargetPipeline, "Render thread completed successfully");
  if (written != count) {
    VX_LOG_WARN(kLogTargetPipeline, "[Video Pipeline] Frame count mismatch: encoded {} of {}", written, count);
  }

  if (was_cancelled) return cancelled(flags);
  if (write_error) {
    encoder.abort();
    return std::move(*write_error);  // the partial file goes with written_to
  }

  VX_LOG_INFO(kLogTargetPipeline, "[Video Pipeline] Finalizing FFmpeg (muxing output)...");
  flags.progress->exchange(kFinalisingPercent);
  VX_TRY_STATUS(encoder.finish_encoding());

  std::error_code ec;
  std::uintmax_t size = fs::file_size(partial, ec);
  if (ec) size = 0;
  if (size == 0) {
    media::remove_incomplete_output(partial);
    return AppError::encoder(
        fmt::format("FFmpeg produced empty output file: {}", media::path_text(written_to.output())));
  }
  const fs::path output = VX_TRY(written_to.commit());
  VX_LOG_INFO(kLogTargetPipeline, "[Video Pipeline] Output file ready: {} ({} bytes)", media::path_text(output),
              size);
  VX_LOG_INFO(kLogTargetPipeline, "[Video Pipeline] Encoding complete, FFmpeg finalized");

  if (wav.path() && sidecar) {
    auto mp3 = audio::write_sidecar_mp3(*wav.path(), output, app_settings);
    if (mp3) {
      VX_LOG_INFO(kLogTargetPipeline, "[Audio Pipeline] Sidecar MP3 written: {}", media::path_text(*mp3));
    } else {
      VX_LOG_WARN(kLogTargetPipeline, "[Audio Pipeline] Sidecar MP3 failed: {}", mp3.error().display());
    }
  }
  return output;
}

}  // namespace

VideoCodec conversion_codec(const ConvertSettings& settings) {
  if (settings.video_codec) return *settings.video_codec;
  switch (settings.output_format) {
    case OutputFormat::Avi:
    case OutputFormat::AviAlpha:
      return VideoCodec::Xvid;
    case OutputFormat::Mov:
      return VideoCodec::ProRes;
    case OutputFormat::Mkv:
      return VideoCodec::Vp9;
    default:
      return VideoCodec::H264;
  }
}

Result<fs::path> run_conversion(const ControlFlags& flags, std::vector<std::uint8_t> swf_bytes,
                                std::string file_stem, ConvertSettings settings, const AppSettings& app_settings,
                                std::optional<fs::path> output_path, ProgressCallback progress,
                                const FrameSourceFactory& given_source, std::uint32_t workers) {
  const FrameSourceFactory make_source = given_source ? given_source : engine_frame_source_factory(app_settings);
  flags.set_state(RunState::Running);
  flags.progress->store(0);
  flags.current_frame->store(0);
  if (flags.cancel->load()) return cancelled(flags);

  const OutputFormat format = settings.output_format;
  const swf::SwfHeader header = VX_TRY(swf::read_swf_header(swf_bytes));
  const OutputSize out = VX_TRY(resolve_output_size(header.width, header.height, settings));
  const FrameRates rates = VX_TRY(resolve_frame_rates(header.fps, settings));
  const FrameRange range = resolve_frame_range(header.total_frames, settings);
  if (range.count() == 0) {
    // Refused before anything is made, for every output kind alike.
    return AppError::encoder(fmt::format("The frame range holds no frames (start {}, end {}, movie frames {})",
                                         range.start, range.end, header.total_frames));
  }

  // FFmpeg and the files it writes see absolute paths whatever the working
  // folder of a later step.
  const fs::path folder = absolute_folder(settings.output_dir ? *settings.output_dir : app_settings.output_dir);
  VX_TRY_STATUS(make_output_folder(folder));
  if (file_stem.empty()) file_stem = kDefaultStem;
  const fs::path output = output_path ? *output_path : default_output_path(folder, file_stem, format);

  // Everything but an image sequence is written under a temporary name and
  // takes its name only once it is complete.
  std::optional<TempOutput> written_to;
  if (!is_image_sequence(format)) written_to.emplace(output, file_stem, format);

  if (format == OutputFormat::Mp3 || format == OutputFormat::Wav) {
    VX_TRY_STATUS(export_audio_only(flags, swf_bytes, written_to->path(), folder, format == OutputFormat::Mp3,
                                    app_settings, progress));
    return written_to->commit();
  }

  // Inputs that can fail are checked before the slow steps: the watermarks.
  const Watermarks marks = VX_TRY(prepare_watermarks(settings, encode_side(out.width), encode_side(out.height)));

  const VideoCodec codec = conversion_codec(settings);
  TempWav wav;
  std::optional<fs::path> audio_path;
  if (format == OutputFormat::Gif || is_image_sequence(format)) {
    VX_LOG_INFO(kLogTargetPipeline, "[Audio Pipeline] Skipped (image sequence or GIF output)");
  } else {
    if (flags.cancel->load()) return cancelled(flags);
    VX_LOG_INFO(kLogTargetPipeline, "[Audio Pipeline] Extracting audio from SWF...");
    wav.set(folder / fmt::format("_temp_audio_{}.wav", new_uuid_v4()));
    if (Status st = audio::extract_audio(swf_bytes, *wav.path(), app_settings); st) {
      VX_LOG_INFO(kLogTargetPipeline, "[Audio Pipeline] Audio extracted -> {}", media::path_text(*wav.path()));
      audio_path = *wav.path();
    } else if (audio::sound_write_failed(st.error())) {
      // The movie has sound and it cannot be written: never a video without it.
      VX_LOG_ERROR(kLogTargetPipeline, "[Audio Pipeline] Audio could not be written: {}", st.error().display());
      return AppError::audio(st.error().text());
    } else {
      VX_LOG_INFO(kLogTargetPipeline, "[Audio Pipeline] No audio in SWF or extraction failed: {}",
                  st.error().display());
      wav.remove();
    }
  }
  if (flags.cancel->load()) return cancelled(flags);

  VX_LOG_INFO(kLogTargetPipeline, "[Video Pipeline] Starting: {}x{}, frames {}-{}, codec={}", out.width, out.height,
              range.start, range.end, video_codec_diagnostic_name(codec));

  const bool keep_alpha = settings.alpha_channel || format == OutputFormat::AviAlpha;
  FramePostProcess post;
  if (!keep_alpha && settings.background_color) post.background = engine::parse_hex_color(*settings.background_color);
  post.crop = engine::output_crop_rect(settings.crop, header.width, header.height, out.width, out.height);
  post.encode_width = encode_side(out.width);
  post.encode_height = encode_side(out.height);
  if (post.crop) {
    VX_LOG_INFO(kLogTargetPipeline, "[Video Pipeline] Encode size {}x{} (render {}x{}, crop={} \u2192 scaled to fill)",
                post.encode_width, post.encode_height, out.width, out.height, crop_debug_text(post.crop));
  }
  post.watermark = marks.image ? &*marks.image : nullptr;
  post.text_mark = marks.text ? &*marks.text : nullptr;

  media::EncoderConfig config;
  config.width = post.encode_width;
  config.height = post.encode_height;
  config.keep_alpha = keep_alpha;
  config.codec = codec;
  config.format = format;
  config.quality = settings.quality;
  config.source_fps = rates.source_fps;
  config.fps = rates.fps;
  config.audio_path = audio_path;
  config.audio_offset_secs = range.start / rates.source_fps;
  config.audio_duration_secs = range.count() / rates.source_fps;
  config.output_path = written_to ? written_to->path() : output;

  if (is_image_sequence(format)) {
    std::optional<fs::path> explicit_path = output_path;
    const fs::path seq_folder = VX_TRY(engine::image_sequence_folder(folder, explicit_path, file_stem, format));
    auto done = render_image_sequence(flags, swf_bytes, config, range.start, range.end, out.width, out.height,
                                      seq_folder, post.background, post.crop, marks.image, marks.text, progress,
                                      make_source, workers);
    if (!done && flags.state() != RunState::Cancelled) {
      // A failed sequence takes back what it wrote: its frames, and the
      // folder made for it (left when anything else is in it). A cancelled
      // one keeps its whole frames.
      engine::remove_sequence_frames(seq_folder, range.start, range.end, format);
      std::error_code ec;
      fs::remove(seq_folder, ec);
    }
    return done;
  }

  fs::path done = VX_TRY(encode_video(flags, std::move(swf_bytes), config, app_settings, out, range, post, wav,
                                      *written_to, settings.export_audio_sidecar, progress, make_source, workers));
  wav.remove();
  flags.set_state(RunState::Done);
  flags.progress->exchange(kDonePercent);
  return done;
}

}  // namespace vorlux::pipeline

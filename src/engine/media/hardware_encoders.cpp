/*
 * Finds the hardware H.264 and HEVC encoders that really work by listing FFmpeg's encoders and
 * test-encoding with the listed ones. `preset`, the background thread and a direct `encoders` call
 * all go through `once_`, so whichever comes first fills `record_` and the others leave it alone.
 * The vendor flags are separate atomics: `disable` sets them without touching the record.
 * `background_mutex_` guards only the thread object, and that thread must be joined before the
 * state goes away.
 */
#include "engine/media/hardware_encoders.h"

#include <array>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>

#include "core/error.h"
#include "core/log.h"
#include "core/utf8.h"

namespace vorlux::media {
namespace {

std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  auto b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(kSpace);
  return s.substr(b, e - b + 1);
}

// The H.264 encoder the encoder choice picks now.
const char* automatic_h264(const HardwareEncoders& r, const HardwareEncoderState& s) {
  // Both the probe result and the disable flag count: with `h264_qsv` the only flag set and Qsv
  // disabled since, the answer is libx264.
  if (r.h264_nvenc && !s.disabled(Vendor::Nvenc)) return "h264_nvenc";
  if (r.h264_qsv && !s.disabled(Vendor::Qsv)) return "h264_qsv";
  if (r.h264_amf && !s.disabled(Vendor::Amf)) return "h264_amf";
  return "libx264";
}

}  // namespace

Vendor vendor_of(std::string_view name) {
  if (name.find("nvenc") != std::string_view::npos) return Vendor::Nvenc;
  if (name.find("qsv") != std::string_view::npos) return Vendor::Qsv;
  if (name.find("amf") != std::string_view::npos) return Vendor::Amf;
  // A software name such as libx264 ends here; `disable` ignores `None` and `disabled` reports it
  // as false.
  return Vendor::None;
}

void HardwareEncoderState::preset(HardwareEncoderState& state, const HardwareEncoders& record) {
  // Uses up the same `once_` as `encoders`, so this has an effect only before any detection, and
  // later `encoders` calls then start no FFmpeg.
  std::call_once(state.once_, [&] {
    state.record_ = record;
    state.detected_.store(true);
  });
}

HardwareEncoders HardwareEncoderState::encoders(const std::filesystem::path& ffmpeg_exe) {
  // `call_once` makes the write to `record_` visible to every caller that returns from it, so the
  // read below needs no lock. If the detection throws, the flag stays unset and the next caller
  // tries again.
  std::call_once(once_, [&] {
    record_ = detect_h264_encoders(ffmpeg_exe, *this);
    detected_.store(true);
  });
  return record_;
}

bool HardwareEncoderState::disabled(Vendor v) const {
  switch (v) {
    // Relaxed order is enough: each flag stands alone, goes only from false to true and guards no
    // other data.
    case Vendor::Nvenc: return nvenc_disabled_.load(std::memory_order_relaxed);
    case Vendor::Qsv: return qsv_disabled_.load(std::memory_order_relaxed);
    case Vendor::Amf: return amf_disabled_.load(std::memory_order_relaxed);
    case Vendor::None: break;
  }
  return false;
}

void HardwareEncoderState::disable(Vendor v) {
  switch (v) {
    case Vendor::Nvenc: nvenc_disabled_.store(true, std::memory_order_relaxed); break;
    case Vendor::Qsv: qsv_disabled_.store(true, std::memory_order_relaxed); break;
    case Vendor::Amf: amf_disabled_.store(true, std::memory_order_relaxed); break;
    case Vendor::None: break;
  }
}

// Destroying a joinable `std::thread` terminates the program, and the background thread works on
// `this`, so it has to finish before the members go.
HardwareEncoderState::~HardwareEncoderState() { join_background(); }

void HardwareEncoderState::start_background(const std::filesystem::path& ffmpeg_exe) {
  std::lock_guard lock(background_mutex_);
  // `joinable()` stays true after the thread has finished, until it is joined, so a second call
  // starts no second thread.
  if (detected_.load() || background_.joinable()) return;
  try {
    // The path is copied into the closure because the caller's object may be gone before the
    // thread reads it.
    background_ = std::thread([this, exe = ffmpeg_exe] { (void)encoders(exe); });
  } catch (const std::system_error&) {
    // No thread: the first encode that asks runs the detection itself.
  }
}

void HardwareEncoderState::join_background() {
  std::lock_guard lock(background_mutex_);
  // The detection never takes `background_mutex_`, so holding it across the join cannot deadlock;
  // a concurrent `start_background` waits here.
  if (background_.joinable()) background_.join();
}

HardwareEncoderState& hardware_state() {
  static HardwareEncoderState state;  // process-wide
  return state;
}

HardwareEncoders hardware_encoders(const std::filesystem::path& ffmpeg_exe) {
  return hardware_state().encoders(ffmpeg_exe);
}

void start_background_detection(const AppSettings& settings) {
  hardware_state().start_background(locate_ffmpeg(settings));
}

void join_background_detection() { hardware_state().join_background(); }

bool probe_hw_encoder(const std::filesystem::path& ffmpeg_exe, const std::string& encoder,
                      std::chrono::milliseconds timeout) {
  // The lavfi colour source makes the picture itself, so the probe needs no input file, and the
  // null muxer leaves no output file.
  std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                   "color=c=black:s=256x256:d=0.04", "-frames:v", "1", "-c:v", encoder};
  if (encoder.find("nvenc") != std::string::npos) {
    args.push_back("-gpu");
    args.push_back("0");
  }
  for (const char* a : {"-f", "null", "-"}) args.push_back(a);

  platform::RunOptions opts;
  opts.capture_stderr = true;
  opts.timeout = timeout;
  platform::RunOutput out;
  if (int rc = platform::run_and_collect(ffmpeg_exe.native(), args, opts, out)) {
    VX_LOG_DEBUG(kLogTargetEncoder, "[Encoder] {} probe error: {}", encoder, os_error_text(rc));
    return false;
  }
  if (out.timed_out) {
    VX_LOG_DEBUG(kLogTargetEncoder, "[Encoder] {} probe failed: timed out after {} s", encoder,
                 seconds_text(timeout));
    return false;
  }
  if (!out.status.success()) {
    VX_LOG_DEBUG(kLogTargetEncoder, "[Encoder] {} probe failed: {}", encoder, trim(utf8_lossy(out.err)));
    return false;
  }
  return true;
}

HardwareEncoders detect_h264_encoders(const std::filesystem::path& ffmpeg_exe, const HardwareEncoderState& state) {
  // All flags start false, so a failed listing gives an empty record. `encoders` stores that like
  // any other result and does not try again.
  HardwareEncoders r;
  platform::RunOptions opts;
  opts.capture_stdout = true;
  opts.timeout = state.timeouts().listing;
  platform::RunOutput out;
  // A listing that cannot start or does not end in time finds nothing.
  if (platform::run_and_collect(ffmpeg_exe.native(), {"-hide_banner", "-encoders"}, opts, out) == 0 &&
      !out.timed_out) {
    const std::string listing = utf8_lossy(out.out);
    // Each family tries its listed encoders in order and stops at the first
    // that works; the two families probe at the same time, so detection
    // waits for the longer family instead of both.
    struct Family {
      std::array<const char*, 3> names;
      std::array<bool HardwareEncoders::*, 3> flags;
    };
    const Family families[] = {
        {{"h264_nvenc", "h264_qsv", "h264_amf"},
         {&HardwareEncoders::h264_nvenc, &HardwareEncoders::h264_qsv, &HardwareEncoders::h264_amf}},
        {{"hevc_nvenc", "hevc_qsv", "hevc_amf"},
         {&HardwareEncoders::hevc_nvenc, &HardwareEncoders::hevc_qsv, &HardwareEncoders::hevc_amf}},
    };
    auto probe_family = [&](const Family& f) {
      for (std::size_t i = 0; i < f.names.size(); ++i) {
        // A mention in the listing only shows that FFmpeg was built with the encoder; the probe
        // shows whether this machine can run it.
        if (listing.find(f.names[i]) != std::string::npos &&
            probe_hw_encoder(ffmpeg_exe, f.names[i], state.timeouts().probe)) {
          r.*f.flags[i] = true;  // each family writes its own flags only
          return;
        }
      }
    };
    std::optional<std::thread> other;
    try {
      // The thread gets its own copy of the closure, but the captures are references, so both
      // copies fill the same `r`.
      other.emplace(probe_family, std::cref(families[1]));
    } catch (const std::system_error&) {
      // No thread to be had: the second family waits its turn.
    }
    probe_family(families[0]);
    if (other) {
      // The join has to come before `r` is read below, and before `listing` and `families`, which
      // the thread still uses, go out of scope.
      other->join();
    } else {
      probe_family(families[1]);
    }
  }
  VX_LOG_INFO(kLogTargetEncoder, "[Encoder] Automatic H.264 encoder: {}", automatic_h264(r, state));
  return r;
}

}  // namespace vorlux::media

// Which hardware H.264 / HEVC encoders work with this FFmpeg on this machine,
// found once per process, and the vendors that have failed in a real encode
// since.
//
// `HardwareEncoderState` holds both: the detection result behind a run-once
// cell (the first caller runs the detection, concurrent callers wait for it,
// every later call returns the stored record whatever path it is given), and
// three vendor-disable flags that are only ever set. The process has one
// (`hardware_state()`); tests make their own.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "core/settings.h"

#include "engine/media/ffmpeg_run.h"

namespace vorlux::media {

// At most one flag of each family is set: its first working encoder.
struct HardwareEncoders {
  bool h264_nvenc = false;
  bool h264_qsv = false;
  bool h264_amf = false;
  bool hevc_nvenc = false;
  bool hevc_qsv = false;
  bool hevc_amf = false;
  bool operator==(const HardwareEncoders&) const = default;
};

enum class Vendor : std::uint8_t { None, Nvenc, Qsv, Amf };

// By the encoder's name: "nvenc", else "qsv", else "amf" anywhere in it.
Vendor vendor_of(std::string_view encoder_name);

class HardwareEncoderState {
 public:
  explicit HardwareEncoderState(FfmpegTimeouts timeouts = {}) : timeouts_(timeouts) {}
  // A state whose detection has already happened with this result.
  static void preset(HardwareEncoderState& state, const HardwareEncoders& record);

  HardwareEncoderState(const HardwareEncoderState&) = delete;
  HardwareEncoderState& operator=(const HardwareEncoderState&) = delete;
  ~HardwareEncoderState();  // join_background()

  // Runs the detection on a thread of its own unless it has run or is
  // running, so that the first encode finds it done (or waits only for the
  // rest of it). Later calls do nothing.
  void start_background(const std::filesystem::path& ffmpeg_exe);
  // Waits for a detection started by start_background.
  void join_background();

  // The detection result; the first call runs `detect_h264_encoders`.
  HardwareEncoders encoders(const std::filesystem::path& ffmpeg_exe);
  // Whether the detection has run (or been preset).
  bool detected() const { return detected_.load(); }

  bool disabled(Vendor v) const;
  void disable(Vendor v);

  const FfmpegTimeouts& timeouts() const { return timeouts_; }

 private:
  FfmpegTimeouts timeouts_;
  std::once_flag once_;
  std::mutex background_mutex_;
  std::thread background_;
  HardwareEncoders record_;
  std::atomic<bool> detected_{false};
  std::atomic<bool> nvenc_disabled_{false};
  std::atomic<bool> qsv_disabled_{false};
  std::atomic<bool> amf_disabled_{false};
};

// The process-wide state.
HardwareEncoderState& hardware_state();
// `hardware_state().encoders(ffmpeg_exe)`.
HardwareEncoders hardware_encoders(const std::filesystem::path& ffmpeg_exe);

// Starts the process's detection in the background with the FFmpeg the
// settings locate (as an encode would); the program does so at start-up.
void start_background_detection(const AppSettings& settings);
// Waits for it; before the process ends.
void join_background_detection();

// Lists FFmpeg's encoders and probes the listed hardware ones: each family
// in order, stopping at the first that works, the H.264 and HEVC families
// at the same time. Logs the H.264 encoder that the
// encoder choice would now pick, by the disable flags of `state`.
HardwareEncoders detect_h264_encoders(const std::filesystem::path& ffmpeg_exe, const HardwareEncoderState& state);

// One-frame test encode with `encoder` into the null muxer, bounded by
// `timeout`; true when FFmpeg exits with 0.
bool probe_hw_encoder(const std::filesystem::path& ffmpeg_exe, const std::string& encoder,
                      std::chrono::milliseconds timeout);

}  // namespace vorlux::media

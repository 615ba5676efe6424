// What FFmpeg sees in a conversion's output: streams, frame count and
// duration from ffprobe, and single frames decoded back to RGBA.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"

namespace vorlux::pipeline::test {

// The defaults stand for "not found". Read the other fields only when `ok` is true, which means
// ffprobe ran and its JSON had a stream list, not that a video stream exists.
struct MediaProbe {
  bool ok = false;
  std::string vcodec;
  std::string acodec;  // empty: no sound stream
  int width = 0;
  int height = 0;
  int frames = -1;
  double duration = 0.0;
};

// Runs ffprobe and reads its JSON report. A failed run adds a test failure, but unreadable JSON or
// a missing stream list only leaves `ok` false, so callers must check it themselves.
inline MediaProbe probe_media(const std::filesystem::path& file) {
  platform::RunOptions opts;
  opts.capture_stdout = true;
  // The JSON comes on stdout; stderr is captured apart from it so that it can go into the failure
  // message without spoiling the parse.
  opts.capture_stderr = true;
  opts.timeout = std::chrono::seconds(60);
  platform::RunOutput out;
  MediaProbe p;
  // `-count_frames` makes ffprobe decode the streams and count, so `nb_read_frames` is the number
  // of frames really read, not a figure from the container's header.
  if (platform::run_and_collect("ffprobe",
                                {"-v", "error", "-count_frames", "-show_entries",
                                 "stream=codec_type,codec_name,width,height,nb_read_frames:format=duration", "-of",
                                 "json", file.string()},
                                opts, out) != 0 ||
      !out.status.success()) {
    ADD_FAILURE() << "ffprobe failed on " << file << ": " << out.err;
    return p;
  }
  // The last argument turns exceptions off: bad JSON gives a discarded value, tested on the next
  // line.
  auto j = nlohmann::json::parse(out.out, nullptr, false);
  if (j.is_discarded() || !j.contains("streams")) return p;
  p.ok = true;
  // With several streams of one type, the last one wins.
  for (const auto& s : j["streams"]) {
    const std::string type = s.value("codec_type", "");
    if (type == "video") {
      p.vcodec = s.value("codec_name", "");
      p.width = s.value("width", 0);
      p.height = s.value("height", 0);
      // ffprobe writes this count as a JSON string, hence the string default and the conversion. A
      // missing count stays -1.
      p.frames = std::atoi(s.value("nb_read_frames", "-1").c_str());
    } else if (type == "audio") {
      p.acodec = s.value("codec_name", "");
    }
  }
  // Duration is a string too, in seconds; a missing one reads as 0.
  if (j.contains("format")) p.duration = std::atof(j["format"].value("duration", "0").c_str());
  return p;
}

// Frame `n` (0-based, in decode order) as RGBA bytes; empty when FFmpeg
// gives nothing.
inline std::vector<std::uint8_t> decode_frame(const std::filesystem::path& file, int n) {
  platform::RunOptions opts;
  opts.capture_stdout = true;
  opts.capture_stderr = true;
  opts.timeout = std::chrono::seconds(60);
  platform::RunOutput out;
  // The `select` filter passes only frame `n`. Its comma is escaped because a bare comma separates
  // filters in an FFmpeg filter graph. `-` sends the raw pixels to stdout.
  if (platform::run_and_collect("ffmpeg",
                                {"-v", "error", "-i", file.string(), "-vf", "select=eq(n\\," + std::to_string(n) + ")",
                                 "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgba", "-"},
                                opts, out) != 0 ||
      !out.status.success()) {
    ADD_FAILURE() << "ffmpeg could not decode frame " << n << " of " << file << ": " << out.err;
    return {};
  }
  // Raw video has no header, so the caller must know the width and height to find a pixel.
  return std::vector<std::uint8_t>(out.out.begin(), out.out.end());
}

// Whether the pixel at (x, y) of a w-wide RGBA image is within `tol` of the
// colour on each of red, green and blue.
inline ::testing::AssertionResult pixel_near(const std::vector<std::uint8_t>& rgba, int w, int x, int y,
                                             int r, int g, int b, int tol) {
  // In a 16-wide image, pixel (2, 1) starts at (1 * 16 + 2) * 4 = byte 72. `x` must be below `w`,
  // or the offset lands in a later row.
  const std::size_t at = (static_cast<std::size_t>(y) * w + x) * 4;
  // Also catches the empty result of a failed decode before anything is indexed.
  if (rgba.size() < at + 4) return ::testing::AssertionFailure() << "image too small: " << rgba.size();
  const int got[3] = {rgba[at], rgba[at + 1], rgba[at + 2]};
  const int want[3] = {r, g, b};
  for (int c = 0; c < 3; ++c) {
    if (std::abs(got[c] - want[c]) > tol) {
      return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") is " << got[0] << "," << got[1]
                                           << "," << got[2] << ", want " << r << "," << g << "," << b << " +-"
                                           << tol;
    }
  }
  return ::testing::AssertionSuccess();
}

// Looks only at the directory's own entries, not inside subdirectories, and throws if `dir` cannot
// be opened.
inline bool has_temp_audio(const std::filesystem::path& dir) {
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (e.path().filename().string().rfind("_temp_audio_", 0) == 0) return true;
  }
  return false;
}

}  // namespace vorlux::pipeline::test

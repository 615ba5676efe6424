// vorlux-convert FILE SETTINGS.json
//
// Runs one conversion of FILE exactly as a job of the program would: the
// job settings come from SETTINGS.json (the JSON form of a job's settings;
// `output_format`, `quality` and `alpha_channel` required, everything else
// optional), the program settings are the defaults, and the output goes to
// the settings' `output_dir` when it is given. Progress goes to standard
// error, ending with 100% once the output is in place; the output path is
// printed on standard output. Exit status 0 on success, 1 with the error
// text when the run fails, 2 for a wrong call. SIGINT or SIGTERM cancels the
// run: FFmpeg is ended and reaped, no partial output stays, and the status
// is 128 plus the signal's number.
//
// The hardware-encoder detection starts as soon as the arguments are read,
// beside the reading of the movie and the sound extraction.
#include <nlohmann/json.hpp>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "core/record_json.h"
#include "core/settings.h"
#include "engine/conversion/conversion.h"
#include "engine/media/hardware_encoders.h"
#include "engine/pipeline/control_flags.h"
#include "swf/swf_header.h"

namespace {

int fail(const std::string& text, int code = 1) {
  std::cerr << "vorlux-convert: " << text << "\n";
  return code;
}

// Set from the signal handler; lock-free, so the store is signal-safe.
std::atomic<bool>* g_cancel = nullptr;
volatile std::sig_atomic_t g_signal = 0;

extern "C" void on_stop_signal(int sig) {
  g_signal = sig;
  if (g_cancel != nullptr) g_cancel->store(true);
}

void install_stop_handlers() {
  struct sigaction sa {};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  // A write to FFmpeg after it ended is an error result, not the end of us.
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vorlux;
  if (argc != 3) return fail("usage: vorlux-convert FILE SETTINGS.json", 2);
  const std::filesystem::path movie = argv[1];

  std::ifstream in(argv[2], std::ios::binary);
  if (!in) return fail(std::string("cannot read ") + argv[2], 2);
  std::stringstream text;
  text << in.rdbuf();
  nlohmann::json json = nlohmann::json::parse(text.str(), nullptr, false);
  if (json.is_discarded()) return fail(std::string(argv[2]) + " is not JSON", 2);
  auto settings = convert_settings_from_json(json);
  if (!settings) return fail(settings.error().display(), 2);

  const AppSettings app = AppSettings::make_default();
  media::start_background_detection(app);
  struct JoinDetection {
    ~JoinDetection() { media::join_background_detection(); }
  } join_detection;

  pipeline::ControlFlags flags;
  static_assert(std::atomic<bool>::is_always_lock_free);
  g_cancel = flags.cancel.get();
  install_stop_handlers();

  auto bytes = swf::read_file_bytes(movie);
  if (!bytes) return fail(bytes.error().display());

  std::uint32_t last_percent = 101;
  auto progress = [&](std::uint32_t done, std::uint32_t total) {
    std::uint32_t percent = pipeline::progress_value(done, total);
    if (percent == last_percent) return;
    last_percent = percent;
    std::fprintf(stderr, "progress %u/%u (%u%%)\n", done, total, percent);
  };
  auto result = pipeline::run_conversion(flags, std::move(*bytes), movie.stem().string(), std::move(*settings), app,
                                         std::nullopt, progress);
  if (!result) return fail(result.error().display(), g_signal != 0 ? 128 + g_signal : 1);
  std::fprintf(stderr, "progress done (100%%)\n");
  std::cout << result->string() << "\n";
  return 0;
}

// vorlux-convert FILE SETTINGS.json
//
// Runs one conversion of FILE exactly as a job of the program would: the
// job settings come from SETTINGS.json (the JSON form of a job's settings;
// `output_format`, `quality` and `alpha_channel` required, everything else
// optional), the program settings are the defaults, and the output goes to
// the settings' `output_dir` when it is given. Progress goes to standard
// error; the output path is printed on standard output. Exit status 0 on
// success, 1 with the error text when the run fails, 2 for a wrong call.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "core/record_json.h"
#include "core/settings.h"
#include "engine/conversion/conversion.h"
#include "engine/pipeline/control_flags.h"
#include "swf/swf_header.h"

namespace {

int fail(const std::string& text, int code = 1) {
  std::cerr << "vorlux-convert: " << text << "\n";
  return code;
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

  auto bytes = swf::read_file_bytes(movie);
  if (!bytes) return fail(bytes.error().display());

  pipeline::ControlFlags flags;
  std::uint32_t last_percent = 101;
  auto progress = [&](std::uint32_t done, std::uint32_t total) {
    std::uint32_t percent = pipeline::progress_value(done, total);
    if (percent == last_percent) return;
    last_percent = percent;
    std::fprintf(stderr, "progress %u/%u (%u%%)\n", done, total, percent);
  };
  auto result = pipeline::run_conversion(flags, std::move(*bytes), movie.stem().string(), std::move(*settings),
                                         AppSettings::make_default(), std::nullopt, progress);
  if (!result) return fail(result.error().display());
  std::cout << result->string() << "\n";
  return 0;
}

// The format list, opening the output folder, and the compatibility analysis.
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "commands/app_state.h"
#include "commands/command_bodies.h"
#include "commands/import.h"
#include "commands/output_formats.h"
#include "engine/analysis/swf_analyzer.h"
#include "platform/process.h"

namespace vorlux::commands {

namespace fs = std::filesystem;

namespace {

// The list order, by format.
constexpr std::array<OutputFormat, kOutputFormats.size()> kListOrder = {
    OutputFormat::Mp4,    OutputFormat::Avi,    OutputFormat::AviAlpha, OutputFormat::Mov,
    OutputFormat::Flv,    OutputFormat::Wmv,    OutputFormat::Mkv,      OutputFormat::Gif,
    OutputFormat::PngSeq, OutputFormat::BmpSeq, OutputFormat::JpgSeq,   OutputFormat::TiffSeq,
    OutputFormat::Mpeg,   OutputFormat::ThreeGp, OutputFormat::Mp3,     OutputFormat::Wav,
};

constexpr std::string_view kFileBrowser = "xdg-open";
// Sent as a successful reply, so the page sees an object with an "error" field and not a failed
// call.
constexpr std::string_view kSerializationFallback = R"({"error":"serialization failed"})";

// Failures of both analysis commands come out as SWF parse errors around the original display
// text, whatever kind they had before. An empty serialized text is taken as a failure to
// serialize.
Result<std::string> analysis_reply(Result<engine::SwfAnalysis> analysis) {
  if (!analysis.ok()) return AppError::swf_parse(analysis.error().display());
  std::string text = engine::analysis_json_text(*analysis);
  if (text.empty()) return std::string(kSerializationFallback);
  return text;
}

}  // namespace

std::array<OutputFormatInfo, kOutputFormats.size()> output_format_list() {
  std::array<OutputFormatInfo, kOutputFormats.size()> list{};
  // The order table has the size of kOutputFormats by its type. A format added there but not to
  // the order table still compiles, and the last slot then holds the enumerator of value zero.
  for (std::size_t i = 0; i < kListOrder.size(); ++i) {
    const OutputFormat f = kListOrder[i];
    list[i] = {output_format_name(f), output_format_display_name(f), output_format_extension(f)};
  }
  return list;
}

std::string output_formats_json() {
  nlohmann::json list = nlohmann::json::array();
  for (const OutputFormatInfo& info : output_format_list()) {
    // The braces of string-led pairs build a JSON object, so every format becomes an object with
    // three text fields.
    list.push_back({{"ext", info.ext}, {"id", info.id}, {"name", info.name}});
  }
  return list.dump();
}

Result<std::string> get_output_formats(AppState&, CommandArgs&) { return output_formats_json(); }

Result<std::string> open_output_folder(AppState& state, CommandArgs&) {
  fs::path folder;
  {
    // Copies the folder and releases the settings before the disk and process work below.
    auto settings = state.settings->lock();
    folder = settings->output_dir;
  }
  if (names_no_file(folder)) return AppError::io_errno(EINVAL);
  std::error_code ec;
  // The folder may not exist before the first conversion. One that already exists is not an error.
  fs::create_directories(folder, ec);
  if (ec) return AppError::io(ec);
  // The file browser gets a full path, so the result does not depend on its working directory, and
  // a folder named "-x" cannot be read as an option.
  const fs::path absolute = fs::absolute(folder, ec);
  if (ec) return AppError::io(ec);
  // A nonzero result is an error number, turned into text for the reply. Success means the start
  // worked, not that a window appeared.
  if (int rc = platform::start_detached(std::string(kFileBrowser), {absolute.native()})) {
    return AppError::system("Failed to open folder: " + std::generic_category().message(rc));
  }
  return null_reply();
}

Result<std::string> analyze_swf(AppState&, CommandArgs& args) {
  const std::string& text = args.text(0);
  const fs::path path(text);
  struct stat st{};
  // Any failure of stat gives this text, a denied permission included. A folder passes the check
  // and is left to the analyzer.
  if (names_no_file(path) || ::stat(path.c_str(), &st) != 0) return AppError::system("File not found: " + text);
  return analysis_reply(engine::analyze_swf_file(path));
}

Result<std::string> analyze_swf_bytes(AppState&, CommandArgs& args) {
  // The bytes are used in place, without a copy. An empty list is not singled out and goes to the
  // analyzer like any other input.
  const std::vector<std::uint8_t>& data = args.bytes(0);
  return analysis_reply(engine::analyze_swf_bytes(data));
}

}  // namespace vorlux::commands

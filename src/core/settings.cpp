/*
 * Converts the settings record to and from JSON, keeps it in one file and picks the FFmpeg
 * program. Loading runs from the file's bytes through the text checks and the strict parse to the
 * field table, then replaces a legacy output folder name. Command arguments arrive already parsed
 * and join at the field table. Both written forms come from one function that differs only in
 * white space. The sole shared state is the lock inside write_settings.
 */
#include "core/settings.h"

#include <charconv>
#include <mutex>
#include <new>
#include <set>
#include <system_error>

#include "core/command_args.h"
#include "core/json_read.h"
#include "core/json_text.h"
#include "core/record_json.h"
#include "core/utf8.h"
#include "platform/files.h"
#include "platform/known_folders.h"

namespace vorlux {
namespace fs = std::filesystem;
namespace jr = json_read;
using nlohmann::json;

namespace {

constexpr std::string_view kLegacyOutputNames[] = {"MirelTrandel", "MirelTrandel_Output"};
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// ---- writing ----

class SettingsWriter {
 public:
  // Keeps a reference, so the string must outlive the writer. settings_text also appends values
  // straight to that string between key() calls.
  SettingsWriter(std::string& out, bool pretty) : out_(out), pretty_(pretty) {}

  void open() { out_.push_back('{'); }
  void close() {
    if (pretty_) out_ += "\n";
    out_.push_back('}');
  }
  void key(std::string_view name) {
    // The comma goes before each member except the first, so close() has no trailing comma to
    // remove.
    if (members_++ > 0) out_.push_back(',');
    if (pretty_) out_ += "\n  ";
    append_json_string(out_, name);
    out_ += pretty_ ? ": " : ":";
  }
  std::string& out() { return out_; }

  template <class T>
  void uint(T v) {
    // The largest 64-bit number has 20 digits, so the conversion always fits and its error code
    // needs no check.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
  }

  Status optional_path(const std::optional<fs::path>& p) {
    if (!p) {
      out_ += "null";
      return {};
    }
    return append_json_path(out_, *p);
  }

  Status path_list(const std::vector<fs::path>& list) {
    out_.push_back('[');
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) out_.push_back(',');
      if (pretty_) out_ += "\n    ";
      VX_TRY_STATUS(append_json_path(out_, list[i]));
    }
    // An empty list stays "[]" in the pretty form too; otherwise the bracket returns to the
    // member's indent.
    if (pretty_ && !list.empty()) out_ += "\n  ";
    out_.push_back(']');
    return {};
  }

 private:
  std::string& out_;
  bool pretty_;
  int members_ = 0;
};

// A path that fails ends the function at once; the partial text is dropped and the caller gets
// only the error.
Result<std::string> settings_text(const AppSettings& s, bool pretty) {
  std::string out;
  SettingsWriter w(out, pretty);
  w.open();
  w.key("output_dir");
  VX_TRY_STATUS(append_json_path(out, s.output_dir));
  w.key("default_format");
  append_json(out, s.default_format);
  w.key("default_quality");
  w.uint(unsigned{s.default_quality});
  w.key("max_concurrent_jobs");
  w.uint(s.max_concurrent_jobs);
  w.key("ffmpeg_path");
  VX_TRY_STATUS(w.optional_path(s.ffmpeg_path));
  w.key("recent_files");
  VX_TRY_STATUS(w.path_list(s.recent_files));
  w.key("last_import_dir");
  VX_TRY_STATUS(w.optional_path(s.last_import_dir));
  w.close();
  return out;
}

// ---- reading ----

Result<std::vector<fs::path>> read_path_list(const json& v) {
  if (!v.is_array()) return jr::invalid_type(v, "a sequence");
  std::vector<fs::path> list;
  list.reserve(v.size());
  for (const auto& e : v) list.push_back(VX_TRY(jr::read_path(e)));
  return list;
}

// Parses JSON text, failing on a key given twice within one object (the
// parser alone would keep the last value).
Result<json> parse_strict(std::string_view text) {
  std::vector<std::set<std::string>> keys;  // one set per open object
  // The callback cannot end the parse, so it notes the first repeated key and the answer follows
  // afterwards. A syntax error therefore takes precedence over a repeated key.
  bool duplicate = false;
  std::string duplicate_name;
  auto callback = [&](int /*depth*/, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start: keys.emplace_back(); break;
      case json::parse_event_t::object_end:
        if (!keys.empty()) keys.pop_back();
        break;
      case json::parse_event_t::key:
        if (!keys.empty() && !duplicate) {
          const auto* name = parsed.get_ptr<const std::string*>();
          // insert reports false when the innermost open object already has the key. {"a":1,"a":2}
          // fails on "a"; {"a":{"x":1},"b":{"x":2}} passes, since each object has its own set.
          if (name != nullptr && !keys.back().insert(*name).second) {
            duplicate = true;
            duplicate_name = *name;
          }
        }
        break;
      default: break;
    }
    // Returning false would drop the element from the parsed value.
    return true;
  };
  // With exceptions off, a syntax error comes back as a discarded value.
  json value = json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
  if (value.is_discarded()) return AppError::message("invalid JSON text");
  if (duplicate) return jr::duplicate_field(duplicate_name);
  return value;
}

}  // namespace

// ---- record ----

AppSettings AppSettings::make_default() {
  AppSettings s;
  std::optional<fs::path> base = platform::videos_dir();
  if (!base) base = platform::documents_dir();
  s.output_dir = base.value_or(fs::path(".")) / kOutputFolderName;
  return s;
}

std::optional<fs::path> settings_dir() {
  auto roaming = platform::roaming_data_dir();
  if (!roaming) return std::nullopt;
  return *roaming / kSettingsFolderName;
}

std::optional<fs::path> settings_path() {
  auto dir = settings_dir();
  if (!dir) return std::nullopt;
  return *dir / kSettingsFileName;
}

Result<std::string> settings_to_file_text(const AppSettings& settings) { return settings_text(settings, true); }

Result<std::string> settings_to_reply(AppSettings settings) { return settings_text(settings, false); }

Result<AppSettings> settings_from_json(const json& v) {
  // The array form may leave off last_import_dir only.
  constexpr std::size_t kArrayRequired = 6;
  AppSettings r;
  r.output_dir.clear();
  // The returned reader holds a reference to its member of r, so it must not outlive this
  // function. VX_TRY returns from the inner lambda, which leaves the member unchanged on failure.
  auto set = [](auto& dst, auto read) {
    return [&dst, read](const json& v) -> Status {
      dst = VX_TRY(read(v));
      return {};
    };
  };
  auto set_opt = [](auto& dst, auto read) {
    return [&dst, read](const json& v) { return jr::read_optional(v, dst, read); };
  };
  // Same order as settings_text writes. Since an array has no names, moving an entry would change
  // what its positions mean.
  const jr::Field fields[] = {
      {"output_dir", true, set(r.output_dir, jr::read_path)},
      {"default_format", true, set(r.default_format, output_format_from_json)},
      {"default_quality", true, set(r.default_quality, jr::read_u8)},
      {"max_concurrent_jobs", true, set(r.max_concurrent_jobs, jr::read_u64)},
      {"ffmpeg_path", false, set_opt(r.ffmpeg_path, jr::read_path)},
      {"recent_files", true, set(r.recent_files, read_path_list)},
      {"last_import_dir", false, set_opt(r.last_import_dir, jr::read_path)},
  };
  VX_TRY_STATUS(jr::read_record(v, "struct AppSettings", fields, kArrayRequired));
  return r;
}

Result<AppSettings> settings_from_file_text(std::string_view text) {
  // This needs its own test: a byte-order mark is valid UTF-8, and the JSON parser would skip it.
  // For text shorter than three bytes substr returns what there is.
  if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) return AppError::message("expected value at line 1 column 1");
  if (!is_valid_utf8(text)) return AppError::message("stream did not contain valid UTF-8");
  try {
    const json value = VX_TRY(parse_strict(text));
    return settings_from_json(value);
  } catch (const std::bad_alloc&) {
    return AppError::message("out of memory");
  }
}

Result<AppSettings> settings_from_command_arg(std::string_view command, const json& args) {
  constexpr std::string_view kKey = "settings";
  const json* value = VX_TRY(command_arg(args, kKey, command));
  auto r = settings_from_json(*value);
  if (!r.ok()) return AppError::message(invalid_args_text(kKey, command, r.error().text()));
  return r;
}

// ---- the file ----

std::optional<fs::path> migrated_output_dir(const fs::path& output_dir) {
  std::string s = output_dir.native();
  // The last component, ignoring trailing separators and "." components.
  for (;;) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    // Removes only the dot; the next pass strips the slash. "/media/MirelTrandel/./" becomes
    // "/media/MirelTrandel/.", then "/media/MirelTrandel/", then "/media/MirelTrandel". The size
    // tests keep a bare "/" intact.
    if (s.size() >= 2 && s.ends_with("/.")) {
      s.resize(s.size() - 1);
      continue;
    }
    break;
  }
  const auto slash = s.rfind('/');
  const std::string name = slash == std::string::npos ? s : s.substr(slash + 1);
  bool legacy = false;
  for (auto n : kLegacyOutputNames) legacy = legacy || name == n;
  if (!legacy) return std::nullopt;
  // A bare legacy name stays a relative path.
  if (slash == std::string::npos) return fs::path(kOutputFolderName);
  std::string parent = s.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  // For "/MirelTrandel" the part before the slash is empty and means the root, giving
  // "/MirelVorluxConverter".
  if (parent.empty()) parent = "/";
  if (parent.back() != '/') parent.push_back('/');
  return fs::path(parent + std::string(kOutputFolderName));
}

AppSettings load_settings() {
  // Each failed step returns the defaults from the lambda, so the migration below runs on
  // whichever record results. The defaults already end in the current folder name and so never
  // cause a write.
  AppSettings settings = [] {
    const auto path = settings_path();
    if (!path) return AppSettings::make_default();
    auto bytes = platform::read_file(*path);
    // Without bytes there is nothing to preserve, so no rejected copy is made here.
    if (!bytes) return AppSettings::make_default();
    auto read = settings_from_file_text(*bytes);
    if (read.ok()) return std::move(read).value();
    // Keep the user's text; the next save replaces vorlux.json with the defaults.
    (void)platform::write_file_atomic(path->parent_path() / kRejectedSettingsFileName, *bytes);
    return AppSettings::make_default();
  }();
  // The new folder name applies to this run even if the rewrite fails; the old file is then
  // migrated again at the next load.
  if (auto migrated = migrated_output_dir(settings.output_dir)) {
    settings.output_dir = std::move(*migrated);
    (void)write_settings(settings);
  }
  return settings;
}

Status write_settings(const AppSettings& settings) {
  // One writer at a time, so two saves never interleave their renames with
  // each other's folder creation or leave a mixed result.
  static std::mutex write_lock;
  const fs::path target = settings_path().value_or(fs::path(kSettingsFileName));
  // The text is built before the lock and before any disk access, so a path that cannot be written
  // as JSON leaves folder and file untouched.
  auto text = settings_to_file_text(settings);
  if (!text.ok()) return AppError::config(text.error().text());
  std::lock_guard lock(write_lock);
  // The fallback name has no parent, and creating an empty path would fail.
  if (target.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return AppError::io(ec);
  }
  if (auto ec = platform::write_file_atomic(target, *text)) return AppError::io(ec);
  return {};
}

std::filesystem::path locate_ffmpeg_for(const AppSettings& settings, const std::optional<fs::path>& program_file) {
  std::error_code ec;
  // The error_code form of status does not throw for a path that cannot be examined. It follows
  // links, so a dangling link counts as missing and the search goes on.
  if (settings.ffmpeg_path && fs::exists(fs::status(*settings.ffmpeg_path, ec))) return *settings.ffmpeg_path;
  if (program_file) {
    // For the program "/opt/app/vorlux" this is "/opt/app/3rd/ffmpeg/ffmpeg".
    const fs::path beside = program_file->parent_path() / "3rd" / "ffmpeg" / "ffmpeg";
    if (fs::exists(fs::status(beside, ec))) return beside;
  }
  return fs::path("ffmpeg");
}

std::filesystem::path locate_ffmpeg(const AppSettings& settings) {
  return locate_ffmpeg_for(settings, platform::program_path());
}

}  // namespace vorlux

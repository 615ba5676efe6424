// Reading the version manifest and choosing among its installers.
#include <nlohmann/json.hpp>

#include <array>
#include <map>
#include <vector>

#include "update/check.h"
#include "update/version.h"

namespace vorlux::update {
namespace {

// Used to make up a file name when the manifest gives a bare version.
constexpr std::string_view kInstallerBaseName = "MirelVorluxConverter_Setup";

// Product keys of the object form, in the order they are tried.
constexpr std::array<std::string_view, 7> kProductKeys = {
    "MirelVorluxConverter", "Mirel SWF to Video Converter", "MirelTrandel", "Mirel SWF Converter",
    "Vorlux",               "vorlux",                       "Quostra Vorlux",
};

bool is_product_key(std::string_view key) {
  for (std::string_view k : kProductKeys) {
    if (k == key) return true;
  }
  return false;
}

// Unicode White_Space, for code point `c`.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The code point that starts at s[i] in valid UTF-8, and its length.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  const auto b = static_cast<unsigned char>(s[i]);
  // The lead byte tells the length. For C2 A0 it is 2, and the code point is (0xC2 & 0x1F) << 6 |
  // 0x20 = 0xA0, a no-break space.
  len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  // A sequence cut off by the end of the text counts as a single byte, which keeps the loop below
  // from reading past the end.
  if (i + len > s.size()) {
    len = 1;
    return b;
  }
  char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return c;
}

std::string_view trim_white_space(std::string_view s) {
  std::size_t len = 0;
  while (!s.empty() && is_white_space(decode_at(s, 0, len))) s.remove_prefix(len);
  while (!s.empty()) {
    // Steps back over continuation bytes (10xxxxxx) to the lead byte of the last character.
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    // The decoded character must end exactly where the text ends; otherwise remove_suffix would
    // cut at the wrong place.
    if (!is_white_space(decode_at(s, start, len)) || start + len != s.size()) break;
    s.remove_suffix(len);
  }
  return s;
}

// What a JSON manifest holds that matters: the top-level kind, the product
// keys' values (none when not a string), and the array's string elements.
// Read without building a tree, so depth and size cost no stack.
struct JsonManifest : nlohmann::json_sax<nlohmann::json> {
  enum class Top { None, Object, Array } top = Top::None;
  // An empty optional marks a product key whose latest value is not a string, so a later duplicate
  // such as a number cancels an earlier string. The transparent comparator lets read_object look
  // up a string_view.
  std::map<std::string, std::optional<std::string>, std::less<>> members;  // last member wins
  std::vector<std::string> elements;

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool string(string_t& s) override {
    // Depth 1 means directly inside the top-level container; strings nested deeper are passed
    // over.
    if (depth_ != 1) return true;
    if (top == Top::Object && member_wanted_) members[key_] = s;
    if (top == Top::Array) elements.push_back(s);
    return true;
  }
  bool start_object(std::size_t) override { return open(Top::Object); }
  bool start_array(std::size_t) override { return open(Top::Array); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    if (depth_ == 1) {
      member_wanted_ = is_product_key(k);
      key_ = k;
    }
    return true;
  }
  // Returning false stops the parse and makes sax_parse fail, after which the text is tried as
  // plain lines.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool scalar() {
    if (depth_ == 1 && top == Top::Object && member_wanted_) members[key_] = std::nullopt;
    return true;
  }
  bool open(Top kind) {
    if (depth_ == 0) top = kind;
    // Must run before the depth goes up: scalar() acts at depth 1, which is still the depth of the
    // member holding this container. At the top level the depth is 0 and it does nothing.
    scalar();  // a container as a member's value is no string
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  std::string key_;
  bool member_wanted_ = false;
};

// Kinds other than 2 and 3 tie at 0, so among equal versions they do not displace an earlier
// entry.
int priority(std::uint8_t kind) { return kind == 3 ? 3 : kind == 2 ? 2 : 0; }

UpdateInfo make_result(std::string latest, std::string installer, std::string_view download_base) {
  UpdateInfo info;
  info.currentVersion = std::string(kCurrentVersion);
  auto latest_v = parse_version(latest);
  // A `latest` that does not parse means no update. The current version is dereferenced without a
  // test, so VORLUX_VERSION has to be a text that parse_version accepts.
  info.updateAvailable = latest_v && *latest_v > *parse_version(kCurrentVersion);
  info.latestVersion = std::move(latest);
  // Built before `installer` is moved from on the next line.
  info.downloadUrl = std::string(download_base) + installer;
  info.installerName = std::move(installer);
  return info;
}

// Chooses from a non-empty entry list: the greatest version (ties: the
// higher priority, then the earlier), then the first entry of that version
// text with the greatest kind.
UpdateInfo select(const std::vector<InstallerEntry>& entries, std::string_view download_base) {
  const std::string* best = nullptr;
  Version best_v;
  int best_priority = 0;
  for (const InstallerEntry& e : entries) {
    // Entries without a version cannot set the best one; they count only when no entry has a
    // version.
    if (!e.version) continue;
    Version v = *parse_version(*e.version);
    if (!best || v > best_v || (v == best_v && priority(e.kind) > best_priority)) {
      best = &*e.version;
      best_v = v;
      best_priority = priority(e.kind);
    }
  }
  const InstallerEntry* chosen = nullptr;
  for (const InstallerEntry& e : entries) {
    // Matches by text, not by parsed value, so two spellings that compare equal stay apart. At
    // least the entry that `best` points to passes, so `chosen` is set whenever the list is not
    // empty.
    if (best && e.version != *best) continue;
    // This compares the raw kind, not priority(). The strict comparison keeps the earlier of
    // equals: kinds 1, 3, 3 choose the second entry.
    if (!chosen || e.kind > chosen->kind) chosen = &e;
  }
  // With no version known, the current one is reported as the latest, so no update is announced.
  return make_result(best ? *best : std::string(kCurrentVersion), chosen->name, download_base);
}

std::optional<UpdateInfo> read_object(const JsonManifest& m, std::string_view download_base) {
  // The order of kProductKeys decides, not the order in the manifest. A key that is absent, not a
  // string, or neither an installer name nor a version gives way to the next.
  for (std::string_view key : kProductKeys) {
    auto it = m.members.find(key);
    if (it == m.members.end() || !it->second) continue;
    const std::string& value = *it->second;
    if (auto entry = parse_installer_name(value)) return select({*entry}, download_base);
    if (parse_version(value)) {
      // A value of 2.1.0 becomes "MirelVorluxConverter_Setup_2.1.0.exe".
      return make_result(value, std::string(kInstallerBaseName) + "_" + value + ".exe", download_base);
    }
  }
  return std::nullopt;
}

std::optional<UpdateInfo> read_array(const JsonManifest& m, std::string_view download_base) {
  std::vector<InstallerEntry> entries;
  for (const std::string& s : m.elements) {
    if (auto e = parse_installer_name(s)) entries.push_back(std::move(*e));
  }
  if (entries.empty()) return std::nullopt;
  return select(entries, download_base);
}

std::optional<UpdateInfo> read_json(std::string_view text, std::string_view download_base) {
  JsonManifest m;
  try {
    // The last argument is strict mode: text left over after the JSON value fails the parse.
    if (!nlohmann::json::sax_parse(text, &m, nlohmann::json::input_format_t::json, true)) return std::nullopt;
  } catch (const std::exception&) {  // out of memory: read it as plain text
    return std::nullopt;
  }
  if (m.top == JsonManifest::Top::Object) return read_object(m, download_base);
  if (m.top == JsonManifest::Top::Array) return read_array(m, download_base);
  return std::nullopt;
}

Result<UpdateInfo> read_lines(std::string_view text, std::string_view download_base) {
  std::vector<InstallerEntry> entries;
  while (!text.empty()) {
    std::size_t lf = text.find('\n');
    // Without a line feed `lf` is npos and the line is all that remains. Trimming also drops the
    // carriage return of a CRLF ending.
    std::string_view line = trim_white_space(text.substr(0, lf));
    text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
    if (line.empty()) continue;
    if (auto e = parse_installer_name(line)) entries.push_back(std::move(*e));
  }
  if (entries.empty()) return AppError::message(std::string(kVersionInfoNotFound));
  return select(entries, download_base);
}

}  // namespace

Result<UpdateInfo> read_manifest(std::string_view text, std::string_view download_base) {
  text = trim_white_space(text);
  if (text.empty()) return AppError::message(std::string(kVersionInfoNotFound));
  if (text.front() == '{' || text.front() == '[') {
    // JSON that is malformed or names nothing usable is not an error yet: the same text goes on to
    // read_lines, which gives the not-found error if it finds no installer either.
    if (auto info = read_json(text, download_base)) return std::move(*info);
  }
  return read_lines(text, download_base);
}

}  // namespace vorlux::update

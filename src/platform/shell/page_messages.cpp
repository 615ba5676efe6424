/*
 * Turns the page's JSON requests into typed values and builds the JSON texts that answer them.
 * parse_page_message chooses the request by its kind and checks the fields that kind requires, but
 * leaves a dialog's options as raw JSON, the form parse_dialog_options takes. Malformed requests
 * come back as error results with a readable text. Paths are byte strings that need not be UTF-8,
 * so one helper separates those JSON cannot carry, and another decodes dropped URI lists to raw
 * bytes.
 */
#include "platform/shell/page_messages.h"

#include <cctype>

#include "core/utf8.h"

namespace vorlux::platform::shell {

using nlohmann::json;

namespace {

// Invalid UTF-8 is replaced here; the library's default handler would throw from dump instead.
std::string quoted(std::string_view text) {
  return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

AppError bad(std::string text) { return AppError::message(std::move(text)); }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string ok_envelope(std::string_view value_json) {
  std::string out = "{\"ok\":true,\"value\":";
  // The value is inserted verbatim, so it must already be valid JSON; empty text becomes null to
  // keep the envelope parsable.
  out += value_json.empty() ? std::string_view("null") : value_json;
  out += '}';
  return out;
}

std::string error_envelope(std::string_view text) {
  return "{\"ok\":false,\"error\":" + quoted(text) + "}";
}

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

Result<OpenDialogOptions> parse_dialog_options(const json& options) {
  OpenDialogOptions out;
  if (options.is_null()) return out;
  if (!options.is_object()) return bad("openDialog: options must be an object");
  // Gives false only for a value of the wrong type. A missing or null member counts as success and
  // leaves the target at its default.
  auto flag = [&](const char* key, bool& target) -> bool {
    const auto it = options.find(key);
    if (it == options.end() || it->is_null()) return true;
    if (!it->is_boolean()) return false;
    target = it->get<bool>();
    return true;
  };
  if (!flag("multiple", out.multiple)) return bad("openDialog: `multiple` must be a boolean");
  if (!flag("folder", out.folder)) return bad("openDialog: `folder` must be a boolean");
  if (const auto it = options.find("startFolder"); it != options.end() && !it->is_null()) {
    if (!it->is_string()) return bad("openDialog: `startFolder` must be a string");
    out.start_folder = it->get<std::string>();
  }
  if (const auto it = options.find("filters"); it != options.end() && !it->is_null()) {
    if (!it->is_array()) return bad("openDialog: `filters` must be a list");
    for (const json& f : *it) {
      if (!f.is_object()) return bad("openDialog: each filter must be an object");
      FileFilter filter;
      const auto name = f.find("name");
      // A filter must have both `name` and `extensions`, though the list may be empty; `patterns`
      // may be missing or null.
      if (name == f.end() || !name->is_string()) {
        return bad("openDialog: a filter's `name` must be a string");
      }
      filter.name = name->get<std::string>();
      const auto exts = f.find("extensions");
      if (exts == f.end() || !exts->is_array()) {
        return bad("openDialog: a filter's `extensions` must be a list of strings");
      }
      for (const json& e : *exts) {
        if (!e.is_string()) return bad("openDialog: a filter's `extensions` must be a list of strings");
        filter.extensions.push_back(e.get<std::string>());
      }
      if (const auto pats = f.find("patterns"); pats != f.end() && !pats->is_null()) {
        if (!pats->is_array()) return bad("openDialog: a filter's `patterns` must be a list of strings");
        for (const json& p : *pats) {
          if (!p.is_string()) return bad("openDialog: a filter's `patterns` must be a list of strings");
          filter.patterns.push_back(p.get<std::string>());
        }
      }
      out.filters.push_back(std::move(filter));
    }
  }
  return out;
}

std::string dialog_answer_json(const OpenDialogOptions& options,
                               const std::optional<std::vector<std::string>>& chosen) {
  if (!chosen || chosen->empty()) return "null";
  json value;
  // The option decides the shape, not the count: with `multiple` set, a single path is still
  // answered as a list of one.
  if (options.multiple) {
    value = json::array();
    for (const auto& p : *chosen) value.push_back(p);
  } else {
    value = chosen->front();
  }
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::vector<std::string> take_non_utf8_paths(std::vector<std::string>& paths) {
  std::vector<std::string> taken;
  // A path that is moved out is also erased, so no emptied string stays behind in `paths`.
  std::erase_if(paths, [&taken](std::string& p) {
    if (is_valid_utf8(p)) return false;
    taken.push_back(std::move(p));
    return true;
  });
  return taken;
}

std::string case_folded_pattern(std::string_view extension) {
  std::string out = "*.";
  for (char ch : extension) {
    const auto c = static_cast<unsigned char>(ch);
    // The 0x80 limit keeps the bytes of multi-byte UTF-8 characters out of the brackets, even if
    // the locale calls them letters.
    if (std::isalpha(c) && c < 0x80) {
      out += '[';
      out += static_cast<char>(std::tolower(c));
      out += static_cast<char>(std::toupper(c));
      out += ']';
    } else if (ch == '*' || ch == '?' || ch == '[' || ch == ']') {
      out += '[';
      out += ch;
      out += ']';
    } else {
      out += ch;
    }
  }
  return out;
}

Result<PageRequest> parse_page_message(std::string_view text) {
  // The last argument turns exceptions off, so a syntax error yields a discarded value, tested
  // next.
  const json msg = json::parse(text, nullptr, false);
  if (msg.is_discarded()) return bad("Invalid shell message: not JSON");
  if (!msg.is_object()) return bad("Invalid shell message: not an object");
  const auto kind = msg.find("kind");
  // A missing or non-string kind is read as "call", so {"name":"x"} is a valid command request.
  const std::string k = kind != msg.end() && kind->is_string() ? kind->get<std::string>() : "call";
  if (k == "call") {
    const auto name = msg.find("name");
    if (name == msg.end() || !name->is_string()) {
      return bad("Invalid shell message: no command name");
    }
    const auto args = msg.find("args");
    // Missing args become an empty object, but args of any type, null included, are passed on as
    // they came.
    return PageRequest(CallRequest{name->get<std::string>(),
                                   args == msg.end() ? json::object() : *args});
  }
  if (k == "dialog") {
    const auto options = msg.find("options");
    // Missing options become null, which parse_dialog_options reads as all defaults.
    return PageRequest(DialogRequest{options == msg.end() ? json() : *options});
  }
  if (k == "link") {
    const auto url = msg.find("url");
    if (url == msg.end() || !url->is_string()) return bad("openLink: the URL must be a string");
    return PageRequest(LinkRequest{url->get<std::string>()});
  }
  if (k == "close") return PageRequest(CloseRequest{});
  return bad("Invalid shell message: unknown kind " + k);
}

std::vector<std::string> paths_from_uri_list(std::string_view uri_list) {
  std::vector<std::string> out;
  constexpr std::string_view kFile = "file://";
  while (!uri_list.empty()) {
    const auto nl = uri_list.find('\n');
    std::string_view line = uri_list.substr(0, nl);
    // Without the npos test, nl + 1 would wrap to 0 and a last line with no newline would be read
    // forever.
    uri_list = nl == std::string_view::npos ? std::string_view() : uri_list.substr(nl + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (line.substr(0, kFile.size()) != kFile) continue;
    std::string_view rest = line.substr(kFile.size());
    // "file:///path" or "file://localhost/path"; other hosts are not local.
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) continue;
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") continue;
    rest = rest.substr(slash);
    std::string path;
    bool ok = true;
    for (std::size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] != '%') {
        path += rest[i];
        continue;
      }
      // Both digits must lie inside the text, so a trailing "%4" fails. The second is read only
      // when the first is valid, which keeps its index in range.
      const int hi = i + 2 < rest.size() ? hex_value(rest[i + 1]) : -1;
      const int lo = hi >= 0 ? hex_value(rest[i + 2]) : -1;
      if (lo < 0) {
        ok = false;
        break;
      }
      // For "%2F" this is 2 * 16 + 15 = 47, the byte for "/".
      const char byte = static_cast<char>(hi * 16 + lo);
      // A zero byte would end the path early in C file calls, so the whole entry is dropped, as
      // for a bad escape.
      if (byte == '\0') {
        ok = false;
        break;
      }
      path += byte;
      // Moves to the second digit; the loop's own increment then passes it.
      i += 2;
    }
    if (ok) out.push_back(std::move(path));
  }
  return out;
}

std::string json_for_script(const json& value) {
  return value.dump(-1, ' ', true, json::error_handler_t::replace);
}

}  // namespace vorlux::platform::shell

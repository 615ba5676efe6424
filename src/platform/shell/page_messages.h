// The messages of the page interface, as the page's script posts them and
// as the shell answers them. Pure functions; any thread.
//
// The page posts one JSON text per request:
//   {"kind":"call","name":NAME,"args":ARGS}   a command
//   {"kind":"dialog","options":{...}}          the native open dialog
//   {"kind":"link","url":URL}                  open a link in the browser
//   {"kind":"close"}                           window.close()
// Every request is answered with one envelope text:
//   {"ok":true,"value":VALUE}  or  {"ok":false,"error":TEXT}
// where VALUE is the answer's JSON text exactly as the handler gave it.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.h"

namespace vorlux::platform::shell {

std::string ok_envelope(std::string_view value_json);
std::string error_envelope(std::string_view text);

// The answer "Command {} not found" for a name no handler takes.
std::string command_not_found_text(std::string_view name);

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot: "swf"
  std::vector<std::string> patterns;    // whole-name globs, as given: "ffmpeg*"
};

struct OpenDialogOptions {
  bool multiple = false;
  bool folder = false;
  std::optional<std::string> start_folder;
  std::vector<FileFilter> filters;
};

// The options of openDialog; a missing or null object gives the defaults,
// a member of the wrong type an error naming it. Unknown members are ignored.
Result<OpenDialogOptions> parse_dialog_options(const nlohmann::json& options);

// The answer of the open dialog: null when cancelled, one path, or a list
// of paths (multiple selection, or a folder dialog that allows several).
std::string dialog_answer_json(const OpenDialogOptions& options,
                               const std::optional<std::vector<std::string>>& chosen);

// Takes out of `paths` those that are not valid UTF-8 (the page would get
// them spoilt, naming no file) and gives them, in their order.
std::vector<std::string> take_non_utf8_paths(std::vector<std::string>& paths);

// A glob pattern that matches the extension in any letter case:
// "swf" gives "*.[sS][wW][fF]"; other glob characters are bracketed.
std::string case_folded_pattern(std::string_view extension);

struct CallRequest {
  std::string name;
  nlohmann::json args;
};
struct DialogRequest {
  nlohmann::json options;
};
struct LinkRequest {
  std::string url;
};
struct CloseRequest {};
using PageRequest = std::variant<CallRequest, DialogRequest, LinkRequest, CloseRequest>;

// Reads one posted message; the error text is what the page is answered.
Result<PageRequest> parse_page_message(std::string_view text);

// Paths of a text/uri-list: one URI a line, "#" lines skipped, only file
// URIs kept (percent-decoded to the local path's bytes).
std::vector<std::string> paths_from_uri_list(std::string_view uri_list);

// A JSON text safe to embed in a script: ASCII only, invalid UTF-8 replaced.
std::string json_for_script(const nlohmann::json& value);

}  // namespace vorlux::platform::shell

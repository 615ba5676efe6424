// UTF-8 checks and lossy decoding. Paths and SWF strings are bytes; where
// text is needed, each invalid sequence becomes U+FFFD (maximal-subpart rule).
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace vorlux {

bool is_valid_utf8(std::string_view bytes);
std::string utf8_lossy(std::string_view bytes);

// What the user is told of files picked, dropped or found by an import that
// are left out because their names are not valid UTF-8 (the page and the
// job list hold only UTF-8): one line per path, "Cannot use {path}: its
// name is not valid UTF-8", the path as utf8_lossy shows it.
std::string not_utf8_names_message(std::span<const std::string> paths);

}  // namespace vorlux

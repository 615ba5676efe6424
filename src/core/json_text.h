// Small pieces of JSON text that the records' writers share.
#pragma once

#include <string>
#include <string_view>

namespace vorlux {

// Appends `s` as a JSON string: only '"', '\\' and control characters are
// escaped; everything else (UTF-8 included) is copied as it is.
void append_json_string(std::string& out, std::string_view s);
std::string json_string(std::string_view s);

}  // namespace vorlux

// Small pieces of JSON text that the records' writers share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorlux {

// Appends `s` as a JSON string: only '"', '\\' and control characters are
// escaped; everything else (UTF-8 included) is copied as it is.
void append_json_string(std::string& out, std::string_view s);
std::string json_string(std::string_view s);

// An object member's start: `"name":`, after a comma unless it is the first.
void append_json_key(std::string& out, std::string_view name, bool first = false);
void append_json_uint(std::string& out, std::uint64_t v);
void append_json_bool(std::string& out, bool v);

}  // namespace vorlux

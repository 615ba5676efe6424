/*
 * Builds JSON text by appending to the caller's string, with keys and string values sharing one
 * escaping routine.
 */
#include "core/json_text.h"

#include <charconv>

namespace vorlux {

void append_json_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : s) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and wrongly pass the c <
    // 0x20 test.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

std::string json_string(std::string_view s) {
  std::string out;
  // Room for the quotes; escapes may still make it grow.
  out.reserve(s.size() + 2);
  append_json_string(out, s);
  return out;
}

void append_json_key(std::string& out, std::string_view name, bool first) {
  if (!first) out.push_back(',');
  append_json_string(out, name);
  out.push_back(':');
}

void append_json_uint(std::string& out, std::uint64_t v) {
  // The largest 64-bit value has 20 digits, so the conversion fits.
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

void append_json_bool(std::string& out, bool v) { out += v ? "true" : "false"; }

}  // namespace vorlux

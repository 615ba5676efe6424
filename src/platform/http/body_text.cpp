// Response bodies as text: the charset of the content type, through iconv.
#include <errno.h>
#include <iconv.h>

#include <algorithm>

#include "core/utf8.h"
#include "platform/http/http_client.h"

namespace vorlux::platform::http {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The charset parameter of a media type, lower-cased; empty when absent.
std::string charset_of(std::string_view content_type) {
  std::size_t semi = content_type.find(';');
  while (semi != std::string_view::npos) {
    std::string_view rest = content_type.substr(semi + 1);
    std::size_t next = rest.find(';');
    std::string_view param = trim(rest.substr(0, next));
    std::size_t eq = param.find('=');
    if (eq != std::string_view::npos && lowered(trim(param.substr(0, eq))) == "charset") {
      std::string_view value = trim(param.substr(eq + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      return lowered(value);
    }
    semi = next == std::string_view::npos ? next : semi + 1 + next;
  }
  return {};
}

// Labels that the web reads as windows-1252 although iconv knows them as
// stricter sets.
std::string iconv_name(const std::string& label) {
  for (std::string_view l : {"ascii", "us-ascii", "iso-8859-1", "iso8859-1", "latin1", "l1"}) {
    if (label == l) return "WINDOWS-1252";
  }
  return label;
}

// Converts with iconv; nullopt when iconv does not know the charset.
std::optional<std::string> convert(std::string_view in, const std::string& charset) {
  iconv_t cd = iconv_open("UTF-8", iconv_name(charset).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  std::string buf(64 * 1024, '\0');
  char* src = const_cast<char*>(in.data());
  std::size_t src_left = in.size();
  while (src_left > 0) {
    char* dst = buf.data();
    std::size_t dst_left = buf.size();
    std::size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
    out.append(buf.data(), buf.size() - dst_left);
    if (r != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    // An invalid or cut-off sequence: one replacement character for its
    // first byte, then go on after it.
    out.append(kReplacement);
    ++src;
    --src_left;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  char* dst = buf.data();
  std::size_t dst_left = buf.size();
  iconv(cd, nullptr, nullptr, &dst, &dst_left);
  out.append(buf.data(), buf.size() - dst_left);
  iconv_close(cd);
  return out;
}

}  // namespace

std::string body_text(std::string_view body, std::string_view content_type) {
  std::string charset = charset_of(content_type);
  if (body.starts_with("\xEF\xBB\xBF")) {
    body.remove_prefix(3);
    charset = "utf-8";
  } else if (body.starts_with("\xFF\xFE")) {
    body.remove_prefix(2);
    charset = "utf-16le";
  } else if (body.starts_with("\xFE\xFF")) {
    body.remove_prefix(2);
    charset = "utf-16be";
  }
  if (!charset.empty() && charset != "utf-8" && charset != "utf8") {
    if (auto text = convert(body, charset)) return std::move(*text);
  }
  return utf8_lossy(body);
}

}  // namespace vorlux::platform::http

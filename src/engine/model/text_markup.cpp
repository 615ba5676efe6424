#include "engine/model/text_markup.h"

#include <array>
#include <utility>

namespace vorlux::engine {
namespace {

constexpr std::array<std::pair<std::string_view, char>, 5> kEntities = {{
    {"&lt;", '<'},
    {"&gt;", '>'},
    {"&amp;", '&'},
    {"&quot;", '"'},
    {"&apos;", '\''},
}};

bool starts_tag(std::string_view tag, std::string_view name) {
  if (tag.size() < name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = tag[i];
    if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != name[i]) return false;
  }
  return tag.size() == name.size() || tag[name.size()] == ' ' || tag[name.size()] == '/' ||
         tag[name.size()] == '>';
}

std::string shown_text(std::string_view html, bool keep_breaks) {
  std::string out;
  out.reserve(html.size());
  std::size_t i = 0;
  while (i < html.size()) {
    const char c = html[i];
    if (c == '<') {
      const std::size_t close = html.find('>', i + 1);
      if (close != std::string_view::npos) {
        const std::string_view tag = html.substr(i + 1, close - i);
        if (keep_breaks && (starts_tag(tag, "br") || (starts_tag(tag, "/p") && close + 1 < html.size()))) {
          out.push_back('\n');
        }
        i = close + 1;
        continue;
      }
    } else if (c == '&') {
      bool decoded = false;
      for (const auto& [name, ch] : kEntities) {
        if (html.substr(i, name.size()) == name) {
          out.push_back(ch);
          i += name.size();
          decoded = true;
          break;
        }
      }
      if (decoded) continue;
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

}  // namespace

std::string strip_html_markup(std::string_view html) { return shown_text(html, false); }

std::string html_shown_text(std::string_view html) {
  std::string out = shown_text(html, true);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace vorlux::engine

// The text and character formats of an edit text's HTML initial text, as it
// is shown.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/model/movie.h"

namespace vorlux::engine {

// Removes every markup tag ("<...>") and decodes the five basic entities
// (&lt; &gt; &amp; &quot; &apos;). A "<" without a closing ">" and any
// other "&" sequence stay as they are. Works on bytes; UTF-8 passes through.
std::string strip_html_markup(std::string_view html);

// A piece of shown text (UTF-8) in one format.
struct HtmlSegment {
  std::string text;
  TextFormat format;
};

// The shown text in its formats, pieces in order. Entities are decoded as
// above; a "<br>" tag ("<br/>", any case) and the end of a paragraph
// ("</p>") become a line feed, except line feeds that would end the text.
// Formats nest as their tags do: <font> (face, size in pixels, absolute or
// "+n"/"-n", color "#rrggbb", letterSpacing in pixels, kerning "1"/"0"),
// <b>, <i> and <p align="left|right|center|justify">. Other tags are dropped.
std::vector<HtmlSegment> parse_html_text(std::string_view html);

// The shown text of parse_html_text, without its formats.
std::string html_shown_text(std::string_view html);

}  // namespace vorlux::engine

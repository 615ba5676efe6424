// The plain text of an edit text's HTML initial text, as it is shown.
#pragma once

#include <string>
#include <string_view>

namespace vorlux::engine {

// Removes every markup tag ("<...>") and decodes the five basic entities
// (&lt; &gt; &amp; &quot; &apos;). A "<" without a closing ">" and any
// other "&" sequence stay as they are. Works on bytes; UTF-8 passes through.
std::string strip_html_markup(std::string_view html);

// The same, with line breaks kept: a "<br>" tag ("<br/>", any case) and the
// end of a paragraph ("</p>") become a line feed, except a paragraph end that
// closes the text.
std::string html_shown_text(std::string_view html);

}  // namespace vorlux::engine

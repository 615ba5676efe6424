// HTML initial texts of edit texts: the shown text and the format of each run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/model/text_markup.h"

namespace vorlux::engine {
namespace {

// The segments written compactly: each as "text|face,size,bold,italic,align".
std::vector<std::string> described(const std::vector<HtmlSegment>& segments) {
  std::vector<std::string> out;
  for (const HtmlSegment& s : segments) {
    const TextFormat& f = s.format;
    std::string d = s.text + "|" + f.face + "," + std::to_string(f.size) + "," + (f.bold ? "b" : "") +
                    (f.italic ? "i" : "") + "," +
                    (f.align ? std::to_string(static_cast<int>(*f.align)) : std::string("-"));
    if (f.color) d += ",#" + std::to_string(f.color->r) + "." + std::to_string(f.color->g) + "." +
                      std::to_string(f.color->b);
    if (f.kerning) d += ",k";
    if (f.letter_spacing != 0) d += ",ls" + std::to_string(f.letter_spacing);
    out.push_back(d);
  }
  return out;
}

TEST(HtmlText, RunsTakeTheFormatsOfTheirTags) {
  struct Row {
    const char* html;
    std::vector<std::string> segments;
  };
  const Row rows[] = {
      {"<p align=\"center\"><font face=\"Arial\" size=\"30\" color=\"#ff99cc\" kerning=\"1\">Hi</font></p>",
       {"Hi|Arial,600,,2,#255.153.204,k"}},
      // Bold and italic nest; closing one goes back to the outer format.
      {"<b>B<i>BI</i></b>R", {"B|,0,b,-", "BI|,0,bi,-", "R|,0,,-"}},
      // Sizes relative to the outer font; letter spacing in pixels.
      {"<font size=\"20\">a<font size=\"+4\" letterSpacing=\"1.5\">b</font><font size=\"-5\">c</font></font>",
       {"a|,400,,-", "b|,480,,-,ls30", "c|,300,,-"}},
      // Paragraph ends and <br> break lines; the text's own end does not.
      {"<p align=\"right\">one</p><p>two<br/>three</p>", {"one\n|,0,,1", "two\nthree|,0,,-"}},
      // Entities inside runs and attributes; unknown tags dropped, their text kept.
      {"<font face=\"A&amp;B\"><span>x &lt; y</span></font><img src=\"q\">!", {"x < y|A&B,0,,-", "!|,0,,-"}},
      // A stray closing tag changes nothing.
      {"a</b>b", {"ab|,0,,-"}},
      {"", {}},
  };
  for (const Row& r : rows) EXPECT_EQ(described(parse_html_text(r.html)), r.segments) << r.html;
}

TEST(HtmlText, ShownTextJoinsTheRuns) {
  EXPECT_EQ(html_shown_text("<p><b>Bold</b> and <i>it</i></p><p>next</p>"), "Bold and it\nnext");
  EXPECT_EQ(html_shown_text("<p>end</p><br>"), "end");
}

}  // namespace
}  // namespace vorlux::engine

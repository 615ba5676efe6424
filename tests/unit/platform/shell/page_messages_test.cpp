/*
 * Checks the text side of the page interface without a window: the envelopes sent back, the
 * parsing of page messages and dialog options, and the handling of dropped file lists. Messages
 * parse into a variant of request types or an error whose text is compared word for word. Path
 * lists are first decoded from URIs, then stripped of names that are not UTF-8, and JSON meant for
 * a script must come out as pure ASCII.
 */
#include "platform/shell/page_messages.h"

#include <gtest/gtest.h>

namespace vorlux::platform::shell {
namespace {

using nlohmann::json;

TEST(Envelope, CarriesTheValueAsGivenOrThePlainError) {
  // The value is spliced in as text, not parsed and written again, so 2.50 keeps its zero. An
  // empty value becomes null, since the envelope would otherwise not be valid JSON; error text, in
  // contrast, is escaped.
  EXPECT_EQ(ok_envelope("[1, 2.50]"), R"({"ok":true,"value":[1, 2.50]})");
  EXPECT_EQ(ok_envelope("null"), R"({"ok":true,"value":null})");
  EXPECT_EQ(ok_envelope(""), R"({"ok":true,"value":null})");
  EXPECT_EQ(error_envelope("Job error: \"x\"\n"), R"({"ok":false,"error":"Job error: \"x\"\n"})");
  EXPECT_EQ(command_not_found_text("Get_jobs "), "Command Get_jobs  not found");
}

TEST(PageMessage, ReadsEachKindAndRefusesBadOnes) {
  auto call = parse_page_message(R"({"kind":"call","name":"get_jobs","args":{"a":1}})");
  ASSERT_TRUE(call.ok());
  const auto& c = std::get<CallRequest>(*call);
  EXPECT_EQ(c.name, "get_jobs");
  EXPECT_EQ(c.args, json({{"a", 1}}));

  // A message without a kind counts as a call. Missing arguments become an empty object, while a
  // list is passed on as it is.
  auto no_args = parse_page_message(R"({"name":"x"})");
  ASSERT_TRUE(no_args.ok());
  EXPECT_EQ(std::get<CallRequest>(*no_args).args, json::object());
  auto array_args = parse_page_message(R"({"name":"x","args":[1]})");
  ASSERT_TRUE(array_args.ok());
  EXPECT_EQ(std::get<CallRequest>(*array_args).args, json::array({1}));

  // The parser checks that the URL is a string and nothing more: "x" passes here although it is no
  // usable link.
  EXPECT_TRUE(std::holds_alternative<LinkRequest>(*parse_page_message(R"({"kind":"link","url":"x"})")));
  EXPECT_TRUE(std::holds_alternative<CloseRequest>(*parse_page_message(R"({"kind":"close"})")));
  EXPECT_TRUE(std::holds_alternative<DialogRequest>(*parse_page_message(R"({"kind":"dialog"})")));

  struct Bad {
    const char* text;
    const char* error;
  };
  const Bad bad[] = {
      {"not json", "Invalid shell message: not JSON"},
      {"[1]", "Invalid shell message: not an object"},
      {R"({"kind":"call"})", "Invalid shell message: no command name"},
      {R"({"name":5})", "Invalid shell message: no command name"},
      {R"({"kind":"link","url":5})", "openLink: the URL must be a string"},
      {R"({"kind":"other"})", "Invalid shell message: unknown kind other"},
  };
  for (const Bad& b : bad) {
    auto r = parse_page_message(b.text);
    // ASSERT leaves the test before error() is asked of a result that holds a value.
    ASSERT_FALSE(r.ok()) << b.text;
    EXPECT_EQ(r.error().display(), b.error);
  }
}

TEST(DialogOptions, ReadsTheMembersAndNamesAWrongType) {
  // The unknown member "other" is ignored. A filter may leave out `patterns`, or give an empty
  // `extensions` list, and ends up with an empty list in either case.
  auto opts = parse_dialog_options(json::parse(
      R"({"multiple":true,"folder":false,"startFolder":"/tmp","filters":[{"name":"SWF","extensions":["swf","SWF"]},)"
      R"({"name":"FFmpeg","extensions":[],"patterns":["ffmpeg*"]}],"other":1})"));
  ASSERT_TRUE(opts.ok());
  EXPECT_TRUE(opts->multiple);
  EXPECT_FALSE(opts->folder);
  EXPECT_EQ(opts->start_folder, "/tmp");
  ASSERT_EQ(opts->filters.size(), 2u);
  EXPECT_EQ(opts->filters[0].extensions, (std::vector<std::string>{"swf", "SWF"}));
  EXPECT_TRUE(opts->filters[0].patterns.empty());
  EXPECT_TRUE(opts->filters[1].extensions.empty());
  EXPECT_EQ(opts->filters[1].patterns, (std::vector<std::string>{"ffmpeg*"}));
  // A null value means that no options were given and is accepted, unlike the number 5 below.
  EXPECT_TRUE(parse_dialog_options(json()).ok());

  struct Bad {
    const char* options;
    const char* error;
  };
  // A missing `name` gets the same text as one of the wrong type, and a list with one wrong
  // element the same text as something that is no list.
  const Bad bad[] = {
      {"5", "openDialog: options must be an object"},
      {R"({"multiple":"yes"})", "openDialog: `multiple` must be a boolean"},
      {R"({"folder":1})", "openDialog: `folder` must be a boolean"},
      {R"({"startFolder":["/"]})", "openDialog: `startFolder` must be a string"},
      {R"({"filters":{}})", "openDialog: `filters` must be a list"},
      {R"({"filters":[5]})", "openDialog: each filter must be an object"},
      {R"({"filters":[{"extensions":["swf"]}]})", "openDialog: a filter's `name` must be a string"},
      {R"({"filters":[{"name":"a","extensions":[1]}]})",
       "openDialog: a filter's `extensions` must be a list of strings"},
      {R"({"filters":[{"name":"a","extensions":[],"patterns":"ffmpeg*"}]})",
       "openDialog: a filter's `patterns` must be a list of strings"},
      {R"({"filters":[{"name":"a","extensions":[],"patterns":[7]}]})",
       "openDialog: a filter's `patterns` must be a list of strings"},
  };
  for (const Bad& b : bad) {
    auto r = parse_dialog_options(json::parse(b.options));
    ASSERT_FALSE(r.ok()) << b.options;
    EXPECT_EQ(r.error().display(), b.error);
  }
}

TEST(DialogOptions, AnswersNullAPathOrAList) {
  OpenDialogOptions single, multiple;
  multiple.multiple = true;
  EXPECT_EQ(dialog_answer_json(single, std::nullopt), "null");
  EXPECT_EQ(dialog_answer_json(single, std::vector<std::string>{"/a \"b\".swf"}), R"("/a \"b\".swf")");
  EXPECT_EQ(dialog_answer_json(multiple, std::vector<std::string>{"/a", "/b"}), R"(["/a","/b"])");
  // An empty selection is answered like a cancelled dialog, so the page never receives an empty
  // list.
  EXPECT_EQ(dialog_answer_json(multiple, std::vector<std::string>{}), "null");
}

TEST(DialogOptions, PatternsMatchEveryLetterCase) {
  // Each letter becomes a pair of both cases, so "swf" also matches .SWF and .Swf. The digit 3 has
  // no case and stays bare, while * and ? go into brackets to stand for themselves instead of
  // acting as wildcards.
  EXPECT_EQ(case_folded_pattern("swf"), "*.[sS][wW][fF]");
  EXPECT_EQ(case_folded_pattern("Mp3"), "*.[mM][pP]3");
  EXPECT_EQ(case_folded_pattern("a*?"), "*.[aA][*][?]");
}

TEST(UriList, GivesLocalPathsWithQuotesNewlinesAndNonAscii) {
  // Four of the eight addresses survive. The web address, the foreign host, the broken escape %zz
  // and the encoded null byte are dropped without spoiling the rest, as is the comment line.
  // localhost counts as local, and a line may end in a bare newline.
  const std::string list =
      "# dragged\r\nfile:///tmp/a%20%22quoted%22.swf\r\nfile:///tmp/%E4%B8%AD%E6%96%87.swf\r\n"
      "file:///tmp/new%0Aline.swf\r\nhttps://example.org/x.swf\r\nfile://otherhost/x.swf\r\n"
      "file://localhost/tmp/b.swf\nfile:///tmp/bad%zz\r\nfile:///tmp/nul%00x\r\n";
  EXPECT_EQ(paths_from_uri_list(list),
            (std::vector<std::string>{"/tmp/a \"quoted\".swf", "/tmp/\xE4\xB8\xAD\xE6\x96\x87.swf",
                                      "/tmp/new\nline.swf", "/tmp/b.swf"}));
  EXPECT_TRUE(paths_from_uri_list("").empty());
}

TEST(UriList, NamesThatAreNotUtf8AreTakenOutInTheirOrder) {
  // "/cut" ends after two bytes of a three-byte character, so it is as invalid as 0xFF; the
  // complete sequence E4 B8 AD stays.
  std::vector<std::string> paths = {"/a\xff", "/ok", "/\xE4\xB8\xAD", "/cut\xE4\xB8", "/ok2"};
  EXPECT_EQ(take_non_utf8_paths(paths), (std::vector<std::string>{"/a\xff", "/cut\xE4\xB8"}));
  EXPECT_EQ(paths, (std::vector<std::string>{"/ok", "/\xE4\xB8\xAD", "/ok2"}));
  // The first call removed the bad names from the list itself, so a second one finds none and
  // leaves the three others alone.
  EXPECT_TRUE(take_non_utf8_paths(paths).empty());
  EXPECT_EQ(paths.size(), 3u);
}

TEST(ScriptJson, IsAsciiAndSurvivesBadBytes) {
  // The bytes E4 B8 AD are U+4E2D and come out as an escape. The stray 0xFF must turn into U+FFFD;
  // the JSON library's default dump would throw on it.
  const std::string text = json_for_script(json{{"paths", {"/tmp/\xE4\xB8\xAD", "/bad\xff"}}});
  for (char c : text) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
  EXPECT_NE(text.find("\\u4e2d"), std::string::npos);
  EXPECT_NE(text.find("\\ufffd"), std::string::npos);
}

}  // namespace
}  // namespace vorlux::platform::shell

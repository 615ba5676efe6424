/*
 * Checks the text an AppError shows to the user, its form as a JSON reply, and how VX_TRY passes
 * an error up through functions that return Result.
 */
#include "core/error.h"

#include <gtest/gtest.h>

#include "core/result.h"

namespace vorlux {
namespace {

TEST(AppError, DisplayTexts) {
  struct Case {
    AppError err;
    const char* text;
  };
  // Most kinds put a fixed prefix before the detail, and keep it when the detail is empty. A plain
  // message has no prefix, and the missing FFmpeg error takes no detail.
  const Case cases[] = {
      {AppError::swf_parse("Invalid SWF signature"), "SWF parse error: Invalid SWF signature"},
      {AppError::swf_runtime("x"), "SWF runtime error: x"},
      {AppError::render("x"), "Render error: x"},
      {AppError::audio("x"), "Audio error: x"},
      {AppError::encoder("x"), "Encoder error: x"},
      {AppError::ffmpeg_not_found(), "FFmpeg not found. Please place ffmpeg in 3rd/ffmpeg/ directory."},
      {AppError::pipeline("x"), "Pipeline error: x"},
      {AppError::job(""), "Job error: "},
      {AppError::config("x"), "Config error: x"},
      {AppError::system("x"), "System error: x"},
      {AppError::message("just this"), "just this"},
      {AppError::io_text("denied"), "IO error: denied"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.err.display(), c.text);
}

TEST(AppError, IoFromErrnoNamesTheSystemText) {
  const auto e = AppError::io_errno(ENOENT);
  EXPECT_EQ(e.kind(), ErrorKind::Io);
  EXPECT_EQ(e.display(), "IO error: No such file or directory (os error 2)");
}

TEST(AppError, ReplyIsAJsonString) {
  // The expected text is a raw literal: the quotes and the newline appear as backslash escapes
  // inside an outer pair of quotes.
  EXPECT_EQ(error_to_reply(AppError::system("bad \"path\"\n")), R"("System error: bad \"path\"\n")");
}

Result<int> half(int v) {
  if (v % 2) return AppError::job("odd");
  return v / 2;
}
Result<int> quarter(int v) {
  // VX_TRY yields the value or returns the error from quarter at once. For 8 the steps are 4 and
  // 2; for 6 the first gives 3, and the second fails because 3 is odd.
  const int h = VX_TRY(half(v));
  return VX_TRY(half(h));
}

TEST(Result, TryPropagatesTheFirstError) {
  ASSERT_TRUE(quarter(8).ok());
  EXPECT_EQ(*quarter(8), 2);
  ASSERT_FALSE(quarter(6).ok());
  EXPECT_EQ(quarter(6).error().display(), "Job error: odd");
}

}  // namespace
}  // namespace vorlux

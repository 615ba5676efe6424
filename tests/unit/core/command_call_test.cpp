/*
 * Checks that a ReplyHandle answers its sink exactly once, whether by a result, an error or the
 * fallback given on destruction. The sink appends each answer to a vector, and the handles live in
 * inner scopes so that their destructors have run before the vector is examined.
 */
#include "core/command_call.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vorlux {
namespace {

struct Answer {
  bool ok;
  std::string payload;
};

ReplyHandle recording(std::vector<Answer>& out) {
  // The sink keeps a reference, so the vector must outlive the handle.
  return ReplyHandle([&out](bool ok, std::string payload) { out.push_back({ok, std::move(payload)}); });
}

TEST(ReplyHandle, AnswersOnceWhateverComesAfter) {
  std::vector<Answer> got;
  {
    ReplyHandle h = recording(got);
    h.ok_json("42");
    h.error("late");
    h.ok_json("43");
    EXPECT_TRUE(h.answered());
  }
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].ok);
  EXPECT_EQ(got[0].payload, "42");
}

TEST(ReplyHandle, DroppedUnansweredGivesTheFallback) {
  std::vector<Answer> got;
  { ReplyHandle h = recording(got); }
  {
    ReplyHandle h = recording(got);
    h.set_fallback("Job error: ended abnormally");
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_FALSE(got[0].ok);
  EXPECT_EQ(got[0].payload, "System error: unanswered call");
  EXPECT_EQ(got[1].payload, "Job error: ended abnormally");
}

TEST(ReplyHandle, MovesCarryTheAnswerAndAnOverwrittenHandleAnswers) {
  std::vector<Answer> got;
  {
    ReplyHandle a = recording(got);
    ReplyHandle b = std::move(a);
    EXPECT_TRUE(a.answered());  // NOLINT(bugprone-use-after-move): a moved-from handle holds nothing
    b.error("boom");
    ReplyHandle c = recording(got);
    c = recording(got);  // the first sink of c is answered with its fallback
  }
  // The order follows the code: b's error, then the sink that c gave up on assignment, then c's
  // second sink at the end of the scope. The moved-from handle adds nothing.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].payload, "boom");
  EXPECT_EQ(got[1].payload, "System error: unanswered call");
  EXPECT_EQ(got[2].payload, "System error: unanswered call");
}

TEST(ReplyHandle, ThrowingSinkIsContained) {
  // The thrown value is an int, not a std::exception, so containing it takes a handler for any
  // type.
  ReplyHandle h([](bool, std::string) { throw 1; });
  EXPECT_NO_THROW(h.ok_json("null"));
  EXPECT_TRUE(h.answered());
}

}  // namespace
}  // namespace vorlux

// The batch queue and its six commands.
#include <gtest/gtest.h>

#include <fstream>

#include "command_client.h"
#include "commands/batch_queue.h"

namespace vorlux::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Checks the batch commands through the dispatcher and the queue class directly. The command tests
// add existing paths with these shared settings, then compare errors, raw reply texts and the
// state behind them. The queue tests need no files and set job states by hand to reach cases such
// as finished and failed jobs. Pending jobs are held as indexes into the job list, so removing a
// job means those indexes must be worked out again.
const json kSettings = {{"output_format", "gif"}, {"quality", 70}, {"alpha_channel", false}};

class BatchCommands : public CommandTest {
 protected:
  std::string add(const fs::path& p) { return ok("add_batch_job", {{"path", p.string()}, {"settings", kSettings}}); }
};

TEST_F(BatchCommands, IdsCountUpAndAFailedAddUsesNoNumber) {
  const fs::path f = home_.root() / "a.swf";
  std::ofstream(f) << "x";
  EXPECT_EQ(add(f), "batch_0");
  const std::string missing = (home_.root() / "missing.swf").string();
  EXPECT_EQ(fails("add_batch_job", {{"path", missing}, {"settings", kSettings}}),
            "System error: File not found: " + missing);
  // The explicit length keeps the zero byte in the path. Cut off at that byte, the path would name
  // the existing a.swf and the add would wrongly succeed.
  EXPECT_EQ(fails("add_batch_job", {{"path", f.string() + std::string("\0x", 2)}, {"settings", kSettings}}),
            "System error: File not found: " + f.string() + std::string("\0x", 2));
  EXPECT_EQ(add(home_.root()), "batch_1");  // a folder passes the test
  EXPECT_EQ(ok("get_batch_jobs").size(), 2u);
}

TEST_F(BatchCommands, RepliesAndTheirKeyOrder) {
  // The payload is compared as text because a parsed object would hide the order of the keys.
  EXPECT_EQ(call("start_batch").payload, R"({"message":"Batch processing started","pending_jobs":0,"total_jobs":0})");
  EXPECT_EQ(call("get_batch_jobs").payload, "[]");
  for (int i = 0; i < 3; ++i) add(home_.root());
  EXPECT_EQ(call("start_batch").payload, R"({"message":"Batch processing started","pending_jobs":3,"total_jobs":3})");
  const std::string row = R"({"id":"batch_0","output_path":null,"progress":0,"status":"Pending","swf_path":")" +
                          home_.root().string() + "\"}";
  // Only the first row is compared; the extra 1 is for the opening bracket.
  EXPECT_EQ(call("get_batch_jobs").payload.substr(0, row.size() + 1), "[" + row);
  const std::string status = R"({"completed_jobs":0,"failed_jobs":0,"is_running":false,"pending_jobs":3,"total_jobs":3})";
  EXPECT_EQ(call("get_batch_status").payload, status);
  EXPECT_EQ(call("cancel_batch").payload, "null");
  EXPECT_EQ(call("cancel_batch").payload, "null");
  // Cancelling twice leaves the counts as they were: the three jobs stay pending and only the
  // cancel flag is set.
  EXPECT_EQ(call("get_batch_status").payload, status);
  EXPECT_EQ(call("clear_batch_completed").payload, "null");
  EXPECT_EQ(ok("get_batch_jobs").size(), 3u);
  // The queue is shared with the commands, so its mutex is held while it is read directly, and
  // taken only after the last call.
  std::lock_guard lock(state().batch_mutex);
  EXPECT_TRUE(state().batch.cancel_flag().load());
  EXPECT_EQ(state().batch.pending_queue(), (std::deque<std::size_t>{0, 1, 2}));
}

TEST(BatchQueue, ClearCompletedRebuildsThePendingQueue) {
  commands::BatchQueue q(AppSettings{}, 0);
  // A limit of 0 is raised to 1, as otherwise no job could ever run.
  EXPECT_EQ(q.concurrency_limit(), 1u);
  for (int i = 0; i < 4; ++i) q.add("/x", ConvertSettings{});
  q.jobs_mut()[0].status = commands::BatchJobStatus::Completed;
  q.jobs_mut()[2].status = commands::BatchJobStatus::Failed;
  q.jobs_mut()[2].failure = "bad \"x\"\n";
  q.clear_completed();
  ASSERT_EQ(q.jobs().size(), 3u);
  EXPECT_EQ(q.jobs()[0].id, "batch_1");
  // Job 0 is completed and goes, leaving batch_1, batch_2 and batch_3 at indexes 0, 1 and 2. The
  // failed batch_2 stays in the list but isn't pending, so the queue holds 0 and 2.
  EXPECT_EQ(q.pending_queue(), (std::deque<std::size_t>{0, 2}));
  EXPECT_EQ(commands::batch_status_text(q.jobs()[1]), R"(Failed("bad \"x\"\n"))");
  // The number comes from a running count, not from the list's size; with three jobs left, the
  // size would give batch_3 a second time.
  EXPECT_EQ(q.add("/y", ConvertSettings{}), "batch_4");
}

TEST(BatchQueue, PathsThatAreNotUtf8AreReplaced) {
  commands::BatchQueue q(AppSettings{}, 1);
  q.add("/bad\xFF.swf", ConvertSettings{});
  // The byte FF can't occur in UTF-8 and becomes U+FFFD, written as EF BF BD, so the reply stays
  // valid JSON.
  EXPECT_NE(commands::batch_jobs_json(q.jobs()).find("/bad\xEF\xBF\xBD.swf"), std::string::npos);
}

}  // namespace
}  // namespace vorlux::test

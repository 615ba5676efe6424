// Starting jobs and recording how their runs end, with the injected run.
#include <gtest/gtest.h>

#include "core/log.h"
#include "service/job_manager.h"
#include "unit/service/service_fixture.h"

namespace vorlux::service::test {
namespace {

using JobRun = ServiceTest;

// The refusal comes back as an error value whose text names the id that was asked for.
TEST_F(JobRun, StartOfUnknownIdChangesNothing) {
  JobManager m = manager();
  auto st = m.start_job("nope");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().display(), "Job error: Job nope not found");
}

// The end status follows from the run's result. An error whose text contains Cancelled with a
// capital C counts as a cancellation whatever its kind, so a render error can end as Cancelled,
// while the lower case spelling ends as Failed.
TEST_F(JobRun, OutcomeOfARun) {
  struct Case {
    const char* name;
    std::optional<AppError> error;  // none: success
    JobStatus status;
  };
  const Case cases[] = {
      {"success", std::nullopt, JobStatus::Completed},
      {"failure", AppError::encoder("FFmpeg exited with code 1"), JobStatus::Failed},
      {"cancelled", AppError::job("Cancelled by user"), JobStatus::Cancelled},
      {"any Cancelled", AppError::render("Render Cancelled early"), JobStatus::Cancelled},
      {"lower case", AppError::render("render cancelled"), JobStatus::Failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Differs from the planned movie.mp4 on purpose: it shows that a successful job takes over the
    // path its run returned, while a failed or cancelled one keeps the planned path.
    const fs::path written = out_dir_ / "written.mp4";
    script_.respond_with([&](RunCall& call) -> Result<fs::path> {
      EXPECT_EQ(call.stem, "movie");
      EXPECT_EQ(call.output, out_dir_ / "movie.mp4");
      EXPECT_EQ(call.app.output_dir, out_dir_);
      EXPECT_GT(call.byte_count, 0u);
      call.progress(1, 2);
      if (c.error) return *c.error;
      return written;
    });
    JobManager m = manager(1, true);
    auto id = m.add_job(movie(), job_settings());
    ASSERT_TRUE(id);
    // The job is read right after this call without a join, so the manager made with true must
    // have finished the run by the time start_job returns.
    ASSERT_TRUE(m.start_job(*id));
    auto job = m.get_job(*id);
    EXPECT_EQ(job->status, c.status);
    EXPECT_EQ(job->started_at, "2026-03-04T05:06:07+00:00");
    EXPECT_EQ(job->completed_at, "2026-03-04T05:06:07+00:00");
    EXPECT_EQ(job->current_frame, 1u);
    if (c.error) {
      EXPECT_EQ(job->error, c.error->display());
      // The last report stands when a run does not succeed: 1 of 2 frames is 1 * 99 / 2 = 49. A
      // success lifts it to 100.
      EXPECT_EQ(job->progress, 49u);
      EXPECT_EQ(job->output_path, out_dir_ / "movie.mp4");
    } else {
      EXPECT_FALSE(job->error);
      EXPECT_EQ(job->progress, 100u);
      EXPECT_EQ(job->output_path, written);
      EXPECT_EQ(m.job_summaries()[0].output_path, written);
    }
  }
}

// Feeds reports into one open run and reads the job after each of them.
TEST_F(JobRun, ProgressReports) {
  struct Case {
    std::uint32_t current, total, percent;
  };
  // The percentage is scaled to 99, which leaves 100 for a completed job: 1 of 3 gives 33 and 5 of
  // 5 gives 99. A total of zero gives 0 without dividing, and 7 of 5 is held at 99. The closing 0
  // of 5 resets both numbers, so a late report of 1 of 3 would be noticed below.
  const Case cases[] = {{0, 0, 0}, {5, 0, 0}, {1, 2, 49}, {1, 3, 33}, {5, 5, 99}, {7, 5, 99}, {0, 5, 0}};
  JobManager m = manager(1);
  auto id = m.add_job(movie(), job_settings());
  ASSERT_TRUE(id);
  ASSERT_TRUE(m.start_job(*id));
  // Takes hold of the started run, which stays open until the test sets its result.
  auto call = script_.next();
  for (const Case& c : cases) {
    call->progress(c.current, c.total);
    auto job = m.get_job(*id);
    EXPECT_EQ(job->progress, c.percent) << c.current << "/" << c.total;
    EXPECT_EQ(job->current_frame, c.current);
  }
  // Once the job is no longer active, reports change nothing.
  ASSERT_TRUE(m.cancel_job(*id));
  call->progress(1, 3);
  EXPECT_EQ(m.get_job(*id)->progress, 0u);
  EXPECT_EQ(m.get_job(*id)->current_frame, 0u);
  // The result has to be set before join_all, since the launched run ends only once it has one.
  call->result.set_value(AppError::job("Cancelled by user"));
  launcher_.join_all();
  EXPECT_EQ(m.get_job(*id)->status, JobStatus::Cancelled);
}

// With a limit of one, the second start must be turned away and leave both jobs as they were: the
// first not flagged for cancelling, the second still Pending and free to be started later.
TEST_F(JobRun, LimitRefusesWithoutCancellingTheRunningJob) {
  JobManager m = manager(1);
  auto a = m.add_job(movie(), job_settings());
  auto b = m.add_job(movie(), job_settings());
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(m.start_job(*a));
  auto call = script_.next();
  auto st = m.start_job(*b);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().display(), "Job error: Max concurrent jobs (1) reached");
  EXPECT_FALSE(call->flags.cancel->load());
  EXPECT_EQ(m.get_job(*b)->status, JobStatus::Pending);
  call->result.set_value(out_dir_ / "movie.mp4");
  launcher_.join_all();
  EXPECT_EQ(m.get_job(*a)->status, JobStatus::Completed);
}

TEST_F(JobRun, MissingMovieFailsWithIoError) {
  JobManager m = manager(1, true);
  const fs::path p = movie();
  auto id = m.add_job(p, job_settings());
  ASSERT_TRUE(id);
  // The file goes away between adding and starting, so the error arises in start_job. It is both
  // returned to the caller and recorded on the job, together with an end time.
  fs::remove(p);
  auto st = m.start_job(*id);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().display(), "IO error: No such file or directory (os error 2)");
  auto job = m.get_job(*id);
  EXPECT_EQ(job->status, JobStatus::Failed);
  EXPECT_EQ(job->error, "IO error: No such file or directory (os error 2)");
  EXPECT_TRUE(job->completed_at);
}

TEST_F(JobRun, WaitForRunsLastsUntilTheLastRunEndsOrTheLimit) {
  JobManager m = manager(1);
  // With no run open there is nothing to wait for, so even a zero limit succeeds.
  EXPECT_TRUE(m.wait_for_runs(std::chrono::milliseconds(0)));
  auto a = m.add_job(movie(), job_settings());
  ASSERT_TRUE(a);
  ASSERT_TRUE(m.start_job(*a));
  auto call = script_.next();
  // Cancelling raises the flag the run looks at, but does not end the run; that takes its result,
  // which the test still holds back.
  m.cancel_all_and_kill();
  EXPECT_TRUE(call->flags.cancel->load());
  // Cancelled, but still cleaning up: the wait gives up at its limit.
  EXPECT_FALSE(m.wait_for_runs(std::chrono::milliseconds(30)));
  // The result comes from a second thread while this one waits. The 30 seconds are only an upper
  // bound, as the wait returns once the run has ended.
  std::thread finish([&] { call->result.set_value(AppError::job("Cancelled by user")); });
  EXPECT_TRUE(m.wait_for_runs(std::chrono::seconds(30)));
  // The lambda refers to call by reference, so the thread must be finished before call goes out of
  // scope.
  finish.join();
  launcher_.join_all();
  EXPECT_EQ(m.get_job(*a)->status, JobStatus::Cancelled);
}

}  // namespace
}  // namespace vorlux::service::test

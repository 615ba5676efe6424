// Pausing, resuming, cancelling, removing, clearing and changing settings,
// with the injected run.
#include <gtest/gtest.h>

#include "core/log.h"
#include "service/job_manager.h"
#include "unit/service/service_fixture.h"

namespace vorlux::service::test {
namespace {

using JobControl = ServiceTest;

// Drives a JobManager through its control operations while the test decides when and how each run
// ends. A started job reaches the test as a RunCall taken from script_; setting its result lets
// the run's thread record an outcome, and launcher_.join_all() then waits for that thread to
// leave. The order matters, because joining before the result is set would wait for a thread that
// is itself waiting. The tests check the status the manager lists as well as the flags the run
// sees, since an operation on a live run has to reach both.
std::vector<JobStatus> statuses(const JobManager& m) {
  std::vector<JobStatus> out;
  for (const auto& r : m.job_summaries()) out.push_back(r.status);
  return out;
}

// Jobs in the given states: Running and Paused ones have a run waiting in
// the script (returned in `calls`), the finished ones ran once.
class JobStates : public ServiceTest {
 protected:
  // The returned ids follow the order of `want`. The manager's limit must leave room for the jobs
  // that stay active, since each start is expected to succeed at once.
  std::vector<std::string> make_jobs(JobManager& m, const std::vector<JobStatus>& want) {
    std::vector<std::string> ids;
    for (JobStatus s : want) {
      auto id = m.add_job(movie(), job_settings(OutputFormat::Mp4));
      EXPECT_TRUE(id);
      ids.push_back(*id);
      if (s == JobStatus::Pending) continue;
      EXPECT_TRUE(m.start_job(*id));
      // Taking the call straight after its start ties it to this job; starting several jobs first
      // would leave open which call belongs to which.
      auto call = script_.next();
      switch (s) {
        case JobStatus::Completed:
          // The run reports a file named after the job id instead of the path it was given, so the
          // job's listed name becomes free for the next job of the same movie.
          call->result.set_value(fs::path(out_dir_ / (*id + ".mp4")));
          break;
        case JobStatus::Failed:
          call->result.set_value(AppError::encoder("broken"));
          break;
        case JobStatus::Cancelled:
          call->result.set_value(AppError::job("Cancelled by user"));
          break;
        case JobStatus::Paused:
          EXPECT_TRUE(m.pause_job(*id));
          // A paused job still has a live run, so its call is kept like that of a Running one. The
          // `continue` then skips wait_recorded, which would spin forever on an active job.
          [[fallthrough]];
        default:
          calls.push_back(call);
          continue;
      }
      // Setting the result only wakes the run's thread. Without this wait the next step could
      // still find the job Running.
      wait_recorded(m, *id);
    }
    return ids;
  }
  // Waits until the job's run has recorded its outcome.
  void wait_recorded(JobManager& m, const std::string& id) {
    // There is no time limit, so the run's result must already be set. A job that is no longer
    // listed also ends the wait.
    for (;;) {
      auto j = m.get_job(id);
      if (!j || !job_status_is_active(j->status)) break;
      std::this_thread::yield();
    }
  }
  // Lets every waiting run end (cancelled) and joins it.
  void finish_runs() {
    // Tests that set a result themselves clear `calls` and join on their own, so that no result is
    // set twice.
    for (auto& c : calls) c->result.set_value(AppError::job("Cancelled by user"));
    calls.clear();
    launcher_.join_all();
  }
  // Holds one entry for each job left active, in start order, so an index here is not an index
  // into the ids: for {Pending, Completed, Running} the running job is ids[2] but calls[0].
  std::vector<std::shared_ptr<RunCall>> calls;
};

TEST_F(JobStates, PauseAndResume) {
  JobManager m = manager(4);
  auto ids = make_jobs(m, {JobStatus::Running, JobStatus::Pending, JobStatus::Completed});
  ASSERT_TRUE(m.pause_job(ids[0]));
  EXPECT_EQ(m.get_job(ids[0])->status, JobStatus::Paused);
  // The run shares its flags with the manager, so the pause shows up in the call the test already
  // holds.
  EXPECT_TRUE(calls[0]->flags.pause->load());
  EXPECT_EQ(calls[0]->flags.state(), pipeline::RunState::Paused);
  ASSERT_TRUE(m.pause_job(ids[0]));  // already paused: no change
  EXPECT_EQ(m.get_job(ids[0])->status, JobStatus::Paused);
  ASSERT_TRUE(m.resume_job(ids[0]));
  EXPECT_EQ(m.get_job(ids[0])->status, JobStatus::Running);
  EXPECT_FALSE(calls[0]->flags.pause->load());
  EXPECT_EQ(calls[0]->flags.state(), pipeline::RunState::Running);
  ASSERT_TRUE(m.resume_job(ids[0]));  // running: no change
  // Other statuses stay as they are.
  ASSERT_TRUE(m.pause_job(ids[1]));
  // Pausing a job that is not running succeeds and does nothing; an unknown id, tried below, is
  // what makes these operations fail.
  ASSERT_TRUE(m.pause_job(ids[2]));
  EXPECT_EQ(statuses(m), (std::vector<JobStatus>{JobStatus::Running, JobStatus::Pending, JobStatus::Completed}));
  for (auto op : {&JobManager::pause_job, &JobManager::resume_job, &JobManager::cancel_job}) {
    auto st = (m.*op)("missing");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().display(), "Job error: Job missing not found");
  }
  finish_runs();
}

TEST_F(JobStates, CancelMarksOnlyActiveJobs) {
  JobManager m = manager(4);
  auto ids = make_jobs(m, {JobStatus::Running, JobStatus::Paused, JobStatus::Pending, JobStatus::Failed});
  log::LogCapture cap;
  // The Pending and Failed jobs accept the cancel too, but keep their status.
  for (const auto& id : ids) ASSERT_TRUE(m.cancel_job(id));
  EXPECT_EQ(statuses(m), (std::vector<JobStatus>{JobStatus::Cancelled, JobStatus::Cancelled, JobStatus::Pending,
                                                 JobStatus::Failed}));
  for (int i : {0, 1}) {
    auto j = m.get_job(ids[i]);
    EXPECT_EQ(j->error, "Cancelled by user");
    EXPECT_TRUE(j->completed_at);
    EXPECT_TRUE(calls[i]->flags.cancel->load());
    // calls[1] belongs to the paused job, so its pause flag was up before. Cancelling lowers it,
    // so the run is not held in a pause when it should end.
    EXPECT_FALSE(calls[i]->flags.pause->load());
  }
  // The reason for the earlier failure survives; the cancel does not write its own text over it.
  EXPECT_EQ(m.get_job(ids[3])->error, "Encoder error: broken");
  // The cancelled runs end later with whatever result: dropped as stale.
  calls[0]->result.set_value(fs::path(out_dir_ / "late.mp4"));
  calls[1]->result.set_value(AppError::encoder("late failure"));
  calls.clear();
  launcher_.join_all();
  // The run began as generation 1 and cancel_job moved the job on to 2. A result that arrives with
  // 1 no longer matches, so neither the late success nor the late failure changes anything.
  EXPECT_EQ(statuses(m)[0], JobStatus::Cancelled);
  EXPECT_EQ(m.get_job(ids[1])->error, "Cancelled by user");
  EXPECT_TRUE(cap.contains("[JobManager] Ignoring stale run result for job " + ids[0] + " (gen 1 vs 2)"));
}

TEST_F(JobStates, CancelledJobIgnoresARunThatIsNotStale) {
  // cancel_all_running leaves the run counters alone: the run's result
  // finds the job Cancelled and is dropped.
  JobManager m = manager(2);
  auto ids = make_jobs(m, {JobStatus::Running});
  log::LogCapture cap;
  m.cancel_all_running();
  EXPECT_TRUE(cap.contains("INFO vorlux_lib::service::job_manager] [JobManager] All running jobs cancelled"));
  calls[0]->result.set_value(fs::path(out_dir_ / "done.mp4"));
  calls.clear();
  launcher_.join_all();
  auto j = m.get_job(ids[0]);
  EXPECT_EQ(j->status, JobStatus::Cancelled);
  EXPECT_EQ(j->error, "Cancelled by user");
  // No stale message means the generations matched, so it was the Cancelled status that kept the
  // success from being recorded.
  EXPECT_FALSE(cap.contains("stale"));
}

TEST_F(JobStates, RemoveAndClearFinished) {
  JobManager m = manager(4);
  auto ids = make_jobs(m, {JobStatus::Pending, JobStatus::Completed, JobStatus::Running, JobStatus::Failed,
                           JobStatus::Cancelled});
  auto st = m.remove_job(ids[2]);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().display(), "Job error: Cannot remove a running job. Cancel it first.");
  // Removing an unknown id counts as success, unlike pausing, resuming or cancelling one.
  EXPECT_TRUE(m.remove_job("not-listed"));
  // Taking out ids[1] moves the Running job from position 2 in the list to position 1.
  ASSERT_TRUE(m.remove_job(ids[1]));
  EXPECT_EQ(statuses(m), (std::vector<JobStatus>{JobStatus::Pending, JobStatus::Running, JobStatus::Failed,
                                                 JobStatus::Cancelled}));
  // The control slots moved up with their jobs: pausing the Running job
  // still reaches its run.
  ASSERT_TRUE(m.pause_job(ids[2]));
  EXPECT_TRUE(calls[0]->flags.pause->load());
  m.clear_finished_jobs();
  // Paused counts as active and Pending as not yet run, so both stay while the Failed and
  // Cancelled jobs go. The resume below checks that the paused job still reaches its own run after
  // this second change to the list.
  EXPECT_EQ(statuses(m), (std::vector<JobStatus>{JobStatus::Pending, JobStatus::Paused}));
  ASSERT_TRUE(m.resume_job(ids[2]));
  EXPECT_FALSE(calls[0]->flags.pause->load());
  finish_runs();
}

TEST_F(JobStates, ClearAllCancelsAndEmpties) {
  JobManager m = manager(4);
  auto ids = make_jobs(m, {JobStatus::Running, JobStatus::Completed});
  log::LogCapture cap;
  m.clear_all_jobs();
  EXPECT_TRUE(m.job_summaries().empty());
  // Clearing does not wait for the run, which is still live here although its job is gone. The
  // call keeps the flags readable.
  EXPECT_TRUE(calls[0]->flags.cancel->load());
  EXPECT_TRUE(cap.contains("[JobManager] All running jobs cancelled"));
  EXPECT_TRUE(cap.contains("[JobManager] All jobs cleared, FFmpeg processes killed"));
  // The run's result finds no job.
  calls[0]->result.set_value(fs::path(out_dir_ / "x.mp4"));
  calls.clear();
  launcher_.join_all();
  EXPECT_TRUE(m.job_summaries().empty());
}

TEST_F(JobStates, CancelAllAndKillMarksWhenLocksAreFree) {
  JobManager m = manager(4);
  auto ids = make_jobs(m, {JobStatus::Running, JobStatus::Paused, JobStatus::Completed});
  log::LogCapture cap;
  m.cancel_all_and_kill();
  EXPECT_EQ(statuses(m), (std::vector<JobStatus>{JobStatus::Cancelled, JobStatus::Cancelled, JobStatus::Completed}));
  EXPECT_TRUE(calls[0]->flags.cancel->load() && calls[1]->flags.cancel->load());
  EXPECT_TRUE(cap.contains("[JobManager] All jobs cancelled and FFmpeg processes killed"));
  // This path marks the jobs without logging the line that clear_all_jobs produces in the test
  // above.
  EXPECT_FALSE(cap.contains("All running jobs cancelled"));
  finish_runs();
}

TEST_F(JobStates, StartAllResetsFinishedJobsAndStartsInOrder) {
  JobManager m = manager(1);
  // Names are taken by listed jobs alone, as these runs write no files. The Failed job keeps
  // movie.mp4, so the Pending and Cancelled ones get movie_1.mp4 and movie_2.mp4.
  auto ids = make_jobs(m, {JobStatus::Completed, JobStatus::Failed, JobStatus::Pending, JobStatus::Cancelled});
  const auto before = m.get_job(ids[1]);
  std::vector<std::string> order;
  // With limit 1 start_all_jobs blocks until the run before has ended. Called on the test's own
  // thread it would never return, since that thread has to supply the results.
  std::thread starter([&] { m.start_all_jobs(); });
  for (int i = 0; i < 4; ++i) {
    auto call = script_.next();
    order.push_back(call->output->filename().string());
    // Returning the path it was given leaves the job's output path unchanged.
    call->result.set_value(*call->output);
  }
  starter.join();
  launcher_.join_all();
  // The first job's output is the path its earlier run returned, which
  // freed "movie.mp4" for the next job added.
  EXPECT_EQ(order, (std::vector<std::string>{ids[0] + ".mp4", "movie.mp4", "movie_1.mp4", "movie_2.mp4"}));
  EXPECT_EQ(statuses(m), std::vector<JobStatus>(4, JobStatus::Completed));
  EXPECT_FALSE(m.get_job(ids[1])->error);
  // `before` is a snapshot taken ahead of the restart, so the new run does not alter it.
  EXPECT_EQ(before->status, JobStatus::Failed);
  // With limit 1 the starter waited for each earlier run.
  for (auto d : sleeps()) EXPECT_EQ(d, std::chrono::milliseconds(500));
}

TEST_F(JobStates, StartJobsLogsFailuresAndGoesOn) {
  JobManager m = manager(2, true);
  script_.respond_with([](RunCall& c) -> Result<fs::path> { return *c.output; });
  auto a = m.add_job(movie(), job_settings(OutputFormat::Mp4));
  ASSERT_TRUE(a);
  log::LogCapture cap;
  m.start_jobs({});
  // The unknown id comes first, so the second job completing shows that the batch went on after
  // the failure.
  m.start_jobs({"ghost", *a});
  EXPECT_TRUE(cap.contains(
      "ERROR vorlux_lib::service::job_manager] [JobManager] Failed to start job ghost (continuing batch): "
      "Job error: Job ghost not found"));
  // Nothing is joined before this check, so it relies on the run having ended by the time
  // start_jobs returns.
  EXPECT_EQ(m.get_job(*a)->status, JobStatus::Completed);
}

TEST_F(JobControl, UpdateSettingsPicksAFreePath) {
  JobManager m = manager(1, true);
  script_.respond_with([](RunCall& c) -> Result<fs::path> {
    // The file has to exist on disk, because the first case below expects intro.mp4 to be refused
    // for that reason.
    write_bytes(*c.output, {1, 2, 3});
    return *c.output;
  });
  const fs::path intro = movie("intro.swf");
  auto id = m.add_job(intro, job_settings(OutputFormat::Mp4));
  ASSERT_TRUE(id);
  ASSERT_TRUE(m.start_job(*id));
  ASSERT_EQ(m.get_job(*id)->status, JobStatus::Completed);
  ASSERT_TRUE(fs::exists(out_dir_ / "intro.mp4"));

  struct Case {
    const char* name;
    ConvertSettings settings;
    fs::path want;
  };
  fs::create_directories(out_dir_ / "intro_png");
  const Case cases[] = {
      {"existing output", job_settings(OutputFormat::Mp4), out_dir_ / "intro_1.mp4"},
      {"existing sequence folder", job_settings(OutputFormat::PngSeq), out_dir_ / "intro_png_1"},
      {"gif", job_settings(OutputFormat::Gif), out_dir_ / "intro.gif"},
      {"own folder", job_settings(OutputFormat::TiffSeq, dir_ / "mine"), dir_ / "mine" / "intro_tiff"},
  };
  // The cases change the same job one after another. In the first, the job's own listed path is no
  // obstacle, but the file its run wrote is, which gives intro_1.mp4.
  for (const Case& c : cases) {
    ASSERT_TRUE(m.update_job_settings(*id, c.settings)) << c.name;
    auto j = m.get_job(*id);
    EXPECT_EQ(j->output_path, c.want) << c.name;
    EXPECT_EQ(j->settings, c.settings) << c.name;
    // New settings do not put a finished job back to Pending.
    EXPECT_EQ(j->status, JobStatus::Completed) << c.name;
  }
  // Without a folder of its own, the application's folder of this moment.
  settings_->lock()->output_dir = dir_ / "later";
  ASSERT_TRUE(m.update_job_settings(*id, job_settings(OutputFormat::Mp4)));
  // The search starts afresh in the new folder: intro.mp4 is free there although out_dir_ already
  // holds one.
  EXPECT_EQ(m.get_job(*id)->output_path, dir_ / "later" / "intro.mp4");
  auto st = m.update_job_settings("nope", job_settings(OutputFormat::Mp4));
  EXPECT_EQ(st.error().display(), "Job error: Job nope not found");
}

TEST_F(JobControl, UpdateSettingsNeverSharesAnotherJobsPath) {
  JobManager m = manager(1);
  const fs::path p = movie();
  auto a = m.add_job(p, job_settings(OutputFormat::Gif));
  auto b = m.add_job(p, job_settings(OutputFormat::Gif));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(m.get_job(*a)->output_path, out_dir_ / "movie.gif");
  ASSERT_TRUE(m.update_job_settings(*a, job_settings(OutputFormat::Mp4)));
  // The first job has just moved to movie.mp4, so the same change gives this one movie_1.mp4, even
  // though neither file exists on disk.
  ASSERT_TRUE(m.update_job_settings(*b, job_settings(OutputFormat::Mp4)));
  EXPECT_EQ(m.get_job(*a)->output_path, out_dir_ / "movie.mp4");
  EXPECT_EQ(m.get_job(*b)->output_path, out_dir_ / "movie_1.mp4");
  // A job's own path does not count against it.
  ASSERT_TRUE(m.update_job_settings(*b, job_settings(OutputFormat::Mp4)));
  EXPECT_EQ(m.get_job(*b)->output_path, out_dir_ / "movie_1.mp4");
  // A later add sees both.
  auto c = m.add_job(p, job_settings(OutputFormat::Mp4));
  EXPECT_EQ(m.get_job(*c)->output_path, out_dir_ / "movie_2.mp4");
}

TEST_F(JobStates, NoSettingsChangeWhileActive) {
  JobManager m = manager(2);
  auto ids = make_jobs(m, {JobStatus::Running, JobStatus::Paused});
  for (const auto& id : ids) {
    auto st = m.update_job_settings(id, job_settings(OutputFormat::Gif));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().display(), "Job error: Cannot change settings while a job is running");
    // The refusal comes before anything is stored, so the format from make_jobs remains.
    EXPECT_EQ(m.get_job(id)->settings.output_format, OutputFormat::Mp4);
  }
  finish_runs();
}

}  // namespace
}  // namespace vorlux::service::test

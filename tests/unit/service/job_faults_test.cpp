// Starts that race each other or a run that will not end, and cancels that
// must end only the cancelled job's encoder.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>

#include "core/log.h"
#include "engine/media/process_registry.h"
#include "platform/process.h"
#include "service/job_manager.h"
#include "support/processes.h"
#include "unit/service/service_fixture.h"

namespace vorlux::service::test {
namespace {

using JobFaults = ServiceTest;

// Overlaps starts and cancels with runs whose end the test controls. A successful start gives the
// job a new generation and hands its run to the test through script_; the outcome is recorded once
// the test sets a result. Sleeps are injected, so long waits pass at once and on_sleep_ can act in
// the middle of one. The later tests add child processes registered under each run's key, which
// shows whose encoder a cancel reaches.
std::size_t running_count(const JobManager& m) {
  std::size_t n = 0;
  for (const auto& r : m.job_summaries()) n += job_status_is_active(r.status) ? 1 : 0;
  return n;
}

TEST_F(JobFaults, ConcurrentStartsNeverPassTheLimit) {
  constexpr int kJobs = 8;
  constexpr int kRounds = 10;
  JobManager m = manager(2);
  std::vector<std::string> ids;
  for (int i = 0; i < kJobs; ++i) ids.push_back(*m.add_job(movie(), job_settings()));
  for (int round = 0; round < kRounds; ++round) {
    // The latch holds the threads until all eight have arrived, so that their starts collide. A
    // latch cannot be reused, hence a new one in each round.
    std::latch go(kJobs);
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kJobs; ++i) {
      threads.emplace_back([&, i] {
        go.arrive_and_wait();
        // Starts beyond the limit must fail instead of waiting for a slot: results are set only
        // after the joins below, so a waiting start would block the test.
        if (m.start_job(ids[i])) ++started;
      });
    }
    for (auto& t : threads) t.join();
    ASSERT_EQ(started.load(), 2) << "round " << round;
    EXPECT_EQ(running_count(m), 2u);
    // Ending as Failed frees both slots and leaves the jobs startable for the next round.
    for (int i = 0; i < 2; ++i) script_.next()->result.set_value(AppError::encoder("done"));
    launcher_.join_all();
    EXPECT_EQ(running_count(m), 0u);
  }
}

TEST_F(JobFaults, RestartOfARunningJobWaitsForItsRun) {
  JobManager m = manager(2);
  auto id = *m.add_job(movie(), job_settings());
  ASSERT_TRUE(m.start_job(id));
  auto first = script_.next();
  // The first wait ends the old run, which stopped on its cancel flag.
  on_sleep_ = [&] {
    // The hook may be called for more than one wait; after the first, `first` is empty and the
    // result must not be set again.
    if (!first) return;
    EXPECT_TRUE(first->flags.cancel->load());
    first->result.set_value(AppError::job("Cancelled by user"));
    first.reset();
    // The run's thread needs the job list to record its outcome, so this join returns only because
    // the waiting start does not hold the list while it sleeps.
    launcher_.join_all();
  };
  ASSERT_TRUE(m.start_job(id));
  auto second = script_.next();
  // The second run has flags of its own; the cancel flag raised to end the first does not carry
  // over.
  EXPECT_FALSE(second->flags.cancel->load());
  EXPECT_EQ(m.get_job(id)->status, JobStatus::Running);
  EXPECT_EQ(sleeps().size(), 1u);
  second->result.set_value(*second->output);
  launcher_.join_all();
  EXPECT_EQ(m.get_job(id)->status, JobStatus::Completed);  // not stale: generation 2 is current
}

TEST_F(JobFaults, TimedOutStartOfARunningJobChangesNothing) {
  JobManager m = manager(2);
  auto id = *m.add_job(movie(), job_settings());
  ASSERT_TRUE(m.start_job(id));
  auto call = script_.next();  // a run that does not stop on its cancel flag
  log::LogCapture cap;
  auto st = m.start_job(id);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().display(), "Job error: Job " + id + " is already running");
  EXPECT_TRUE(cap.contains("WARN vorlux_lib::service::job_manager] [JobManager] Timed out waiting for job " + id +
                           " to become inactive"));
  // 300 waits of 100 ms make 30 seconds of patience before the start gives up.
  EXPECT_EQ(sleeps(), std::vector<std::chrono::milliseconds>(300, std::chrono::milliseconds(100)));
  EXPECT_EQ(m.get_job(id)->status, JobStatus::Running);
  // The live run's result still counts: the failed start took no generation.
  call->result.set_value(*call->output);
  launcher_.join_all();
  EXPECT_EQ(m.get_job(id)->status, JobStatus::Completed);
  EXPECT_FALSE(cap.contains("stale"));
}

TEST_F(JobFaults, NoSecondRunBesideOneStillExecuting) {
  JobManager m = manager(2);
  auto id = *m.add_job(movie(), job_settings());
  ASSERT_TRUE(m.start_job(id));
  auto call = script_.next();
  ASSERT_TRUE(m.cancel_job(id));  // Cancelled at once; the run has not ended
  ASSERT_EQ(m.get_job(id)->status, JobStatus::Cancelled);
  // Cancelled is not an active status, so this refusal rests on the run that is still executing,
  // not on what the list shows.
  auto st = m.start_job(id);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().display(), "Job error: Job " + id + " is already running");
  EXPECT_EQ(m.get_job(id)->status, JobStatus::Cancelled);
  call->result.set_value(AppError::job("Cancelled by user"));
  launcher_.join_all();
  // Once the run has left, the job starts again.
  ASSERT_TRUE(m.start_job(id));
  script_.next()->result.set_value(AppError::encoder("x"));
  launcher_.join_all();
  EXPECT_EQ(m.get_job(id)->status, JobStatus::Failed);
}

// Two runs, each with a `sleep` child registered under the run as its
// encoder would be.
class JobProcesses : public ServiceTest {
 protected:
  ~JobProcesses() override {
    // The children must be gone before the count below. Left to the members' own destruction, they
    // would still exist when it is taken.
    for (auto& c : children_) c.kill();
    children_.clear();
    EXPECT_TRUE(vorlux::test::child_processes().empty()) << vorlux::test::describe_child_processes();
  }
  JobManagerHooks registry_hooks() {
    JobManagerHooks h = hooks();
    // The registry belongs to the fixture and so outlives the manager, which is local to the test
    // body.
    h.registry = &registry_;
    return h;
  }
  void encoder_for(const RunCall& call) {
    platform::Child c;
    ASSERT_EQ(platform::Child::spawn("sleep", {"30"}, {}, c), 0);
    // The run key is what links the process to one run, so that cancelling a job can pick out its
    // encoder among several.
    registry_.register_pid(c.pid(), c.handle(), call.flags.run_key());
    children_.push_back(std::move(c));
  }
  // Tells whether a kill was requested, not whether the process has exited, so the tests can check
  // it straight after a cancel.
  bool killed(std::size_t i) { return children_[i].handle()->kill_requested(); }

  media::ProcessRegistry registry_;
  std::vector<platform::Child> children_;
};

TEST_F(JobProcesses, CancelEndsOnlyTheCancelledJobsEncoder) {
  settings_->lock()->max_concurrent_jobs = 2;
  JobManager m(settings_, registry_hooks());
  auto a = *m.add_job(movie(), job_settings());
  auto b = *m.add_job(movie(), job_settings());
  auto pending = *m.add_job(movie(), job_settings());
  ASSERT_TRUE(m.start_job(a));
  auto run_a = script_.next();
  encoder_for(*run_a);
  ASSERT_TRUE(m.start_job(b));
  auto run_b = script_.next();
  encoder_for(*run_b);

  ASSERT_TRUE(m.cancel_job(pending));  // not active: ends nothing
  EXPECT_FALSE(killed(0));
  EXPECT_FALSE(killed(1));
  ASSERT_TRUE(m.cancel_job(a));
  EXPECT_TRUE(killed(0));
  EXPECT_FALSE(killed(1));
  EXPECT_EQ(m.get_job(b)->status, JobStatus::Running);
  // The cancelled run's process has left the registry as well, and only the other job's remains.
  EXPECT_EQ(registry_.registered_pids(), (std::vector<std::uint32_t>{children_[1].pid()}));

  // Cancelling the last active job ends its own encoder too.
  ASSERT_TRUE(m.cancel_job(b));
  EXPECT_TRUE(killed(1));
  run_a->result.set_value(AppError::job("Cancelled by user"));
  run_b->result.set_value(AppError::job("Cancelled by user"));
  launcher_.join_all();
}

TEST_F(JobProcesses, CancelAllWithABusyLockStillEndsEveryEncoder) {
  settings_->lock()->max_concurrent_jobs = 2;
  JobManagerHooks h = registry_hooks();
  std::atomic<bool> hold{false};
  // `inside` tells the test that the starter has stopped while holding the job list; `release`
  // lets it go on.
  std::latch inside(1), release(1);
  h.now = [&] {
    if (hold.exchange(false)) {  // the clock is read while the job list is held
      inside.count_down();
      release.wait();
    }
    return fixed_time();
  };
  JobManager m(settings_, h);
  auto a = *m.add_job(movie(), job_settings());
  auto b = *m.add_job(movie(), job_settings());
  ASSERT_TRUE(m.start_job(a));
  auto run_a = script_.next();
  encoder_for(*run_a);

  // Raised only after the first job has started, since that start reads the clock on the test's
  // own thread and would block there for good. The exchange above lowers it again, so a single
  // clock reading stops.
  hold = true;
  std::thread starter([&] { EXPECT_TRUE(m.start_job(b)); });
  inside.wait();
  log::LogCapture cap;
  // This call must not wait for the job list: the release comes after it, so waiting would be a
  // deadlock. It still ends the processes through the registry.
  m.cancel_all_and_kill();
  EXPECT_TRUE(killed(0));
  EXPECT_TRUE(cap.contains("[JobManager] All jobs cancelled and FFmpeg processes killed"));
  release.count_down();
  starter.join();
  EXPECT_EQ(m.get_job(a)->status, JobStatus::Running);  // not marked: the list was busy
  EXPECT_FALSE(run_a->flags.cancel->load());
  auto run_b = script_.next();
  // The job was never marked Cancelled and its generation is unchanged, so the error from its
  // killed encoder is recorded and it ends as Failed.
  run_a->result.set_value(AppError::encoder("killed"));
  run_b->result.set_value(*run_b->output);
  launcher_.join_all();
  EXPECT_EQ(m.get_job(a)->status, JobStatus::Failed);
  EXPECT_EQ(m.get_job(b)->status, JobStatus::Completed);
}

TEST_F(JobProcesses, ClearAllEndsEveryEncoder) {
  settings_->lock()->max_concurrent_jobs = 2;
  JobManager m(settings_, registry_hooks());
  auto a = *m.add_job(movie(), job_settings());
  ASSERT_TRUE(m.start_job(a));
  auto run = script_.next();
  encoder_for(*run);
  platform::Child other;  // an encoder of no run
  ASSERT_EQ(platform::Child::spawn("sleep", {"30"}, {}, other), 0);
  // Registered without a run key, so no single job's cancel would match it; clearing everything
  // has to end it too.
  registry_.register_pid(other.pid(), other.handle());
  children_.push_back(std::move(other));
  m.clear_all_jobs();
  EXPECT_TRUE(killed(0));
  EXPECT_TRUE(killed(1));
  run->result.set_value(AppError::job("Cancelled by user"));
  launcher_.join_all();
}

}  // namespace
}  // namespace vorlux::service::test

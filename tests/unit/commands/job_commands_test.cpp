// The job commands over a job manager whose runs the test scripts.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "command_client.h"
#include "unit/engine/conversion/movie_fixture.h"

namespace vorlux::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// Drives the job commands over a scripted run hook that reports half progress and then spins until
// the test sets an atomic flag or the job's cancel flag is set. Tests add generated movies, start
// them, read the status back through get_jobs and then set the flag, so a state such as Running
// can be seen without racing the end of a run. Payloads are compared as raw text where their exact
// form matters and as parsed JSON elsewhere. One run slot is configured here, which is why a
// further start is refused or has to wait.
const json kMp4 = {{"output_format", "mp4"}, {"quality", 80}, {"alpha_channel", false}};

// Runs that end when the test releases them, or at their cancel flag.
class JobCommands : public CommandTest {
 protected:
  service::JobManagerHooks hooks() override {
    service::JobManagerHooks h;
    // The hook captures the fixture and uses its atomics from the run threads, so no run may
    // outlive the fixture.
    h.run = [this](const pipeline::ControlFlags& flags, std::vector<std::uint8_t>, std::string, ConvertSettings,
                   const AppSettings&, std::optional<fs::path> output,
                   pipeline::ProgressCallback progress) -> Result<fs::path> {
      // Counted before anything can block, so a count of zero proves that no run was entered.
      ++runs_;
      progress(1, 2);
      // The release flag is tested first: once it is set, a run completes even if its cancel flag
      // is set too.
      while (!release_.load()) {
        if (flags.cancel->load()) return AppError::job("Cancelled by user");
        std::this_thread::sleep_for(1ms);
      }
      // An ofstream does not create folders. Without this the video would silently not be written,
      // and the check that the output exists would fail.
      fs::create_directories(output->parent_path());
      std::ofstream(*output) << "video";
      return *output;
    };
    // Waits of the manager are cut to 1 ms whatever length it asks for, so the tests do not sit
    // out real delays.
    h.sleep = [](std::chrono::milliseconds) { std::this_thread::sleep_for(1ms); };
    return h;
  }

  // Returns the id of the last row in the job list, so it relies on new jobs being appended. The
  // id is not taken from the add_files reply, because that reply carries different ids. A second
  // call with the same name overwrites the movie file.
  std::string add_movie(const std::string& name = "movie.swf") {
    const fs::path p = home_.root() / "in" / name;
    write_file_bytes(p, pipeline::test::color_movie(16, 16, 10, 3));
    const std::size_t before = ok("get_jobs").size();
    ok("add_files", {{"paths", {p.string()}}});
    const json jobs = ok("get_jobs");
    EXPECT_EQ(jobs.size(), before + 1);
    return jobs.back()["job_id"];
  }

  // An id that is not in the list gives a text that matches no status, so a vanished job shows up
  // as a plain mismatch.
  std::string status_of(const std::string& id) {
    for (const json& row : ok("get_jobs")) {
      if (row["job_id"] == id) return row["status"];
    }
    return "<gone>";
  }

  // Polls, because a status can change on another thread after the command that caused it has
  // answered.
  bool reaches(const std::string& id, const std::string& status) {
    return eventually([&] { return status_of(id) == status; });
  }

  // Runs still held are let go, so that stopping the pools finds them ending.
  void TearDown() override {
    release_ = true;
    CommandTest::TearDown();
  }

  // Set by the test thread and read by the runs. It stays set, so runs started after the release
  // finish at once.
  std::atomic<bool> release_{false};
  std::atomic<int> runs_{0};
};

TEST_F(JobCommands, EmptyListAndUnknownIds) {
  EXPECT_EQ(call("get_jobs").payload, "[]");
  for (const char* cmd : {"get_job_detail", "update_job_settings", "start_job", "pause_job", "resume_job",
                          "cancel_job"}) {
    // One argument object serves all six commands. Those that take no settings must ignore the
    // extra key and still report the unknown id.
    json args = {{"jobId", "nope"}, {"settings", kMp4}};
    EXPECT_EQ(fails(cmd, args), "Job error: Job nope not found") << cmd;
  }
  // Removing an unknown job is not an error, unlike the six commands above, and the bulk commands
  // accept an empty list.
  EXPECT_EQ(call("remove_job", {{"jobId", "nope"}}).payload, "null");
  for (const char* cmd : {"clear_finished_jobs", "clear_all_jobs", "cancel_all_jobs", "start_all_jobs"}) {
    EXPECT_EQ(call(cmd).payload, "null") << cmd;
  }
  EXPECT_EQ(call("start_jobs", {{"jobIds", json::array()}}).payload, "null");
}

TEST_F(JobCommands, ARunFromStartToCompleted) {
  const std::string id = add_movie();
  EXPECT_EQ(call("update_job_settings", {{"jobId", id}, {"settings", kMp4}}).payload, "null");
  EXPECT_EQ(call("start_jobs", {{"jobIds", {id}}}).payload, "null");
  ASSERT_TRUE(reaches(id, "Running"));
  EXPECT_EQ(fails("update_job_settings", {{"jobId", id}, {"settings", kMp4}}),
            "Job error: Cannot change settings while a job is running");
  EXPECT_EQ(fails("remove_job", {{"jobId", id}}), "Job error: Cannot remove a running job. Cancel it first.");
  // The slot limit is reported even for the id that is itself running: with 1 of 1 slots taken,
  // the answer is about the count and not about this job's state.
  EXPECT_EQ(fails("start_job", {{"jobId", id}}), "Job error: Max concurrent jobs (1) reached");
  release_ = true;
  ASSERT_TRUE(reaches(id, "Completed"));
  const Answer raw = call("get_job_detail", {{"jobId", id}});
  // Parsing into json sorts the keys of an object, so the order of id before swf_info can be
  // checked on the raw text alone.
  EXPECT_EQ(raw.payload.rfind("{\"id\":\"" + id + "\",\"swf_info\":{", 0), 0u) << raw.payload;
  const json detail = raw.value();
  const json row = ok("get_jobs")[0];
  // The hook last reported 1 of 2, so the 100 comes from the completion and not from the progress
  // callback.
  EXPECT_EQ(row["progress"], 100);
  EXPECT_EQ(row["output_path"], detail["output_path"]);
  EXPECT_TRUE(fs::exists(detail["output_path"].get<std::string>()));
  EXPECT_EQ(call("clear_finished_jobs").payload, "null");
  EXPECT_EQ(call("get_jobs").payload, "[]");
}

TEST_F(JobCommands, PauseResumeCancelAndClear) {
  const std::string id = add_movie();
  EXPECT_EQ(call("start_job", {{"jobId", id}}).payload, "null");
  EXPECT_EQ(call("pause_job", {{"jobId", id}}).payload, "null");
  // Read once without polling, here and after resume and cancel: each command must have changed
  // the status by the time it answers.
  EXPECT_EQ(status_of(id), "Paused");
  EXPECT_EQ(call("resume_job", {{"jobId", id}}).payload, "null");
  EXPECT_EQ(status_of(id), "Running");
  EXPECT_EQ(call("cancel_job", {{"jobId", id}}).payload, "null");
  EXPECT_EQ(status_of(id), "Cancelled");
  EXPECT_EQ(ok("get_job_detail", {{"jobId", id}})["error"], "Cancelled by user");
  // The whole id has to match. A known id with one more character is unknown, and the error quotes
  // it as given.
  EXPECT_EQ(fails("get_job_detail", {{"jobId", id + "X"}}), "Job error: Job " + id + "X not found");
  EXPECT_EQ(call("clear_all_jobs").payload, "null");
  EXPECT_EQ(call("get_jobs").payload, "[]");
}

TEST_F(JobCommands, BadArgumentsChangeNothing) {
  const std::string id = add_movie();
  // A single id is not taken as a list of one.
  EXPECT_EQ(fails("start_jobs", {{"jobIds", id}}),
            "invalid args `jobIds` for command `start_jobs`: invalid type: string \"" + id +
                "\", expected a sequence");
  // One wrong element refuses the whole call: the valid id in front of the 5 must not be started,
  // which the run count and the status below confirm.
  EXPECT_EQ(fails("start_jobs", {{"jobIds", {id, 5}}}).rfind("invalid args `jobIds`", 0), 0u);
  // Format names are case-sensitive, so "MP4" is refused where "mp4" is accepted.
  EXPECT_EQ(fails("update_job_settings", {{"jobId", id}, {"settings", {{"output_format", "MP4"}, {"quality", 80},
                                                                        {"alpha_channel", false}}}})
                .rfind("invalid args `settings` for command `update_job_settings`: unknown variant `MP4`", 0),
            0u);
  EXPECT_EQ(fails("pause_job", {{"jobid", id}}),
            "invalid args `jobId` for command `pause_job`: command pause_job missing required key jobId");
  EXPECT_EQ(runs_.load(), 0);
  EXPECT_EQ(status_of(id), "Pending");
}

// start_jobs waits on the blocking pool for free run slots: the command
// workers stay free for the job list meanwhile.
TEST_F(JobCommands, WaitingStartsLeaveTheWorkersFree) {
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(add_movie("m" + std::to_string(i) + ".swf"));
  std::vector<PendingAnswer> starts;
  // With three ids and one slot, this call starts the first job and then waits for the slot to
  // come free.
  starts.push_back(start("start_jobs", {{"jobIds", ids}}));
  // The slot must be taken before the further starts are sent, or one of them could get it.
  ASSERT_TRUE(reaches(ids[0], "Running"));
  // More starts than command workers, each waiting for the one run slot.
  for (std::size_t i = 0; i < kCommandWorkers + 4; ++i) starts.push_back(start("start_jobs", {{"jobIds", ids}}));
  EXPECT_EQ(ok("get_jobs").size(), 3u);
  EXPECT_EQ(call("get_output_formats").ok, true);
  // Still unanswered after the two commands above were served, so those were not served by waiting
  // for the starts to finish.
  for (auto& s : starts) EXPECT_FALSE(s.answered());
  release_ = true;
  for (auto& s : starts) EXPECT_EQ(s.wait().payload, "null");
  // A start is answered once its jobs have been started, not when they end, so the last run may
  // still be going here.
  EXPECT_TRUE(eventually([&] {
    for (const json& row : ok("get_jobs")) {
      if (row["status"] == "Running") return false;
    }
    return true;
  }));
}

// Paths are not de-duplicated: the same path listed twice in one call gives two infos with ids of
// their own and two jobs.
TEST_F(JobCommands, AddingTheSameFileTwiceMakesTwoJobs) {
  const fs::path p = home_.root() / "in" / "twice.swf";
  write_file_bytes(p, pipeline::test::color_movie(16, 16, 10, 3));
  const json infos = ok("add_files", {{"paths", {p.string(), p.string()}}});
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_NE(infos[0]["id"], infos[1]["id"]);
  const json jobs = ok("get_jobs");
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_NE(jobs[0]["job_id"], infos[0]["id"]);  // the job's id is its own read's
}

}  // namespace
}  // namespace vorlux::test

// Adding, reading and the output path rule of the job manager.
#include "service/job_manager.h"

#include <gtest/gtest.h>
#include <spdlog/details/null_mutex.h>
#include <spdlog/sinks/base_sink.h>

#include <atomic>
#include <functional>

#include "core/log.h"
#include "unit/service/service_fixture.h"

namespace vorlux::service::test {
namespace {

using JobManagerAdd = ServiceTest;

// Runs `step` once, inside the logging call of the first line of `target`
// that contains `needle`, on the thread that logs it: a way into the middle
// of an operation that offers no hook there. Attached to the target's
// logger for the object's life.
class StepOnLogLine {
 public:
  StepOnLogLine(std::string_view target, std::string needle, std::function<void()> step)
      : logger_(log::logger(target)), sink_(std::make_shared<Sink>(std::move(needle), std::move(step))) {
    logger_.sinks().push_back(sink_);
  }
  ~StepOnLogLine() { std::erase(logger_.sinks(), sink_); }
  StepOnLogLine(const StepOnLogLine&) = delete;
  StepOnLogLine& operator=(const StepOnLogLine&) = delete;
  bool stepped() const { return sink_->stepped; }

 private:
  struct Sink final : spdlog::sinks::base_sink<spdlog::details::null_mutex> {
    Sink(std::string n, std::function<void()> s) : needle(std::move(n)), step(std::move(s)) {}
    void sink_it_(const spdlog::details::log_msg& msg) override {
      if (std::string_view(msg.payload.data(), msg.payload.size()).find(needle) == std::string_view::npos) return;
      if (!stepped.exchange(true)) step();
    }
    void flush_() override {}
    std::string needle;
    std::function<void()> step;
    std::atomic<bool> stepped = false;
  };
  spdlog::logger& logger_;
  std::shared_ptr<Sink> sink_;
};

TEST_F(JobManagerAdd, LimitIsReadOnceAndZeroMeansOne) {
  EXPECT_EQ(manager(3).max_concurrent(), 3u);
  EXPECT_EQ(manager(0).max_concurrent(), 1u);
  settings_->lock()->max_concurrent_jobs = 3;
  {
    auto held = settings_->lock();
    EXPECT_EQ(JobManager(settings_, hooks()).max_concurrent(), 1u);  // busy lock
  }
  JobManager m(settings_, hooks());
  settings_->lock()->max_concurrent_jobs = 4;
  EXPECT_EQ(m.max_concurrent(), 3u);  // later changes do not reach it
}

TEST_F(JobManagerAdd, NewJobIsPendingWithTheReadsId) {
  JobManager m = manager();
  EXPECT_TRUE(m.job_summaries().empty());
  const fs::path p = movie("movie.swf", 5);
  auto id = m.add_job(p, job_settings(OutputFormat::Mp4));
  ASSERT_TRUE(id) << id.error().display();
  auto job = m.get_job(*id);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->id, *id);
  EXPECT_EQ(job->swf_info.id, *id);
  EXPECT_EQ(job->swf_info.file_path, p);
  EXPECT_EQ(job->status, JobStatus::Pending);
  EXPECT_EQ(job->total_frames, 5u);
  EXPECT_EQ(job->output_path, out_dir_ / "movie.mp4");
  EXPECT_FALSE(job->error || job->started_at || job->completed_at);
  EXPECT_FALSE(job->content_type.empty());
  EXPECT_FALSE(job->compat_summary.empty());
  auto rows = m.job_summaries();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].job_id, *id);
  EXPECT_EQ(rows[0].file_name, "movie.swf");
  EXPECT_FALSE(rows[0].output_path);
  // A second add of the same file is a second job with its own id.
  auto again = m.add_job(p, job_settings(OutputFormat::Mp4));
  ASSERT_TRUE(again);
  EXPECT_NE(*again, *id);
}

TEST_F(JobManagerAdd, OutputPathRule) {
  struct Case {
    const char* name;
    std::vector<OutputFormat> earlier;  // jobs of the same movie added first
    std::vector<std::string> on_disk;   // names made in the output folder first
    OutputFormat format;
    std::string want;
  };
  const Case cases[] = {
      {"first", {}, {}, OutputFormat::Mp4, "movie.mp4"},
      {"second", {OutputFormat::Mp4}, {}, OutputFormat::Mp4, "movie_1.mp4"},
      {"third", {OutputFormat::Mp4, OutputFormat::Mp4}, {}, OutputFormat::Mp4, "movie_2.mp4"},
      {"file on disk", {}, {"movie.mp4"}, OutputFormat::Mp4, "movie_1.mp4"},
      {"disk and job", {OutputFormat::Mp4}, {"movie_1.mp4"}, OutputFormat::Mp4, "movie_2.mp4"},
      {"sequence", {}, {}, OutputFormat::PngSeq, "movie_png"},
      {"second sequence", {OutputFormat::PngSeq}, {}, OutputFormat::PngSeq, "movie_png_1"},
      {"avi alpha", {}, {}, OutputFormat::AviAlpha, "movie.avi"},
      {"mpeg", {}, {}, OutputFormat::Mpeg, "movie.mpg"},
      {"other format", {OutputFormat::Gif}, {}, OutputFormat::Mp4, "movie.mp4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(out_dir_);
    fs::create_directories(out_dir_);
    for (const auto& n : c.on_disk) write_bytes(out_dir_ / n, {1});
    JobManager m = manager();
    const fs::path p = movie();
    for (OutputFormat f : c.earlier) ASSERT_TRUE(m.add_job(p, job_settings(f)));
    auto id = m.add_job(p, job_settings(c.format));
    ASSERT_TRUE(id);
    EXPECT_EQ(m.get_job(*id)->output_path, out_dir_ / c.want);
  }
}

// The analysis runs between choosing a new job's name and listing the job,
// with the job list free. A run that ends meanwhile reports the name it got
// (here the next free one, its own being taken on disk by another program),
// which may be the very name the add chose: the add looks again.
TEST_F(JobManagerAdd, NameTakenWhileTheAnalysisRunsIsChosenAgain) {
  JobManager m = manager();
  const fs::path p = movie();
  auto first = m.add_job(p, job_settings());
  ASSERT_TRUE(first);
  ASSERT_TRUE(m.start_job(*first));
  const auto run = script_.next();
  ASSERT_EQ(run->output, out_dir_ / "movie.mp4");
  bool recorded = false;
  StepOnLogLine meanwhile("vorlux_lib::engine::swf_analyzer", "[SwfAnalyzer] Analysis complete", [&] {
    write_bytes(out_dir_ / "movie.mp4", {1});
    run->result.set_value(out_dir_ / "movie_1.mp4");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!recorded && std::chrono::steady_clock::now() < until) {
      recorded = m.get_job(*first)->status == JobStatus::Completed;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  auto second = m.add_job(p, job_settings());
  ASSERT_TRUE(second);
  ASSERT_TRUE(meanwhile.stepped());
  ASSERT_TRUE(recorded);
  EXPECT_EQ(m.get_job(*first)->output_path, out_dir_ / "movie_1.mp4");
  EXPECT_EQ(m.get_job(*second)->output_path, out_dir_ / "movie_2.mp4");
}

TEST_F(JobManagerAdd, JobFolderWinsAndStemFallsBack) {
  JobManager m = manager();
  const fs::path own = dir_ / "own";
  auto id = m.add_job(movie(), job_settings(OutputFormat::Mp4, own));
  ASSERT_TRUE(id);
  EXPECT_EQ(m.get_job(*id)->output_path, own / "movie.mp4");
  // The same folder written with doubled separators is the same path.
  auto id2 = m.add_job(movie(), job_settings(OutputFormat::Mp4, fs::path(own.string() + "//")));
  ASSERT_TRUE(id2);
  EXPECT_EQ(m.get_job(*id2)->output_path.filename(), "movie_1.mp4");
  // A name without a stem: "output".
  fs::create_directories(in_dir_);
  write_bytes(in_dir_ / ".swf", pipeline::test::color_movie(8, 8, 10, 1));
  auto id3 = m.add_job(in_dir_ / ".swf", job_settings(OutputFormat::Mp4));
  ASSERT_TRUE(id3);
  EXPECT_EQ(m.get_job(*id3)->output_path, out_dir_ / ".swf.mp4");
}

TEST_F(JobManagerAdd, UnreadableOrNonSwfAddsNothing) {
  JobManager m = manager();
  fs::create_directories(in_dir_);
  write_bytes(in_dir_ / "text.swf", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
  auto bad = m.add_job(in_dir_ / "text.swf", job_settings(OutputFormat::Mp4));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "SWF parse error: Invalid SWF signature");
  auto gone = m.add_job(in_dir_ / "missing.swf", job_settings(OutputFormat::Mp4));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind(), ErrorKind::SwfParse);
  EXPECT_TRUE(m.job_summaries().empty());
}

TEST_F(JobManagerAdd, LookupIsExact) {
  JobManager m = manager();
  auto id = m.add_job(movie(), job_settings(OutputFormat::Mp4));
  ASSERT_TRUE(id);
  std::string upper = *id;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  auto miss = m.get_job(upper);
  ASSERT_FALSE(miss);
  EXPECT_EQ(miss.error().display(), "Job error: Job " + upper + " not found");
  EXPECT_FALSE(JobManager(settings_, hooks()).get_job(*id));  // another manager, empty list
}

}  // namespace
}  // namespace vorlux::service::test

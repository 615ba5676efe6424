// Adding, reading and the output path rule of the job manager.
#include "service/job_manager.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "unit/service/service_fixture.h"

namespace vorlux::service::test {
namespace {

using JobManagerAdd = ServiceTest;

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

// Jobs run through the real conversion and FFmpeg.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "service/job_manager.h"
#include "support/processes.h"
#include "support/small_disk.h"
#include "support/sound_swf.h"
#include "unit/engine/conversion/media_probe.h"
#include "unit/service/service_fixture.h"

namespace vorlux::service::test {
namespace {

using pipeline::test::has_temp_audio;
using pipeline::test::probe_media;

// Converts real movies through the manager and probes the files that come out. Only the thread
// launcher is injected, so a test starts its jobs, polls with wait_until_settled until none is
// left to run, and then joins the run threads, which may still be on their way out after the
// status is recorded. The destructor joins once more and holds each test to leaving no child
// process and no temporary audio in the output folder.
class JobEndToEnd : public ServiceTest {
 protected:
  JobEndToEnd() { vorlux::test::adopt_orphans(); }
  ~JobEndToEnd() override {
    // A failed ASSERT leaves the test body before its own join. Without this one the checks below
    // could meet encoders that are still working.
    launcher_.join_all();
    EXPECT_TRUE(vorlux::test::child_processes().empty()) << vorlux::test::describe_child_processes();
    EXPECT_FALSE(has_temp_audio(out_dir_));
  }
  // The real run, clock and sleeps; run threads joined by the test.
  JobManager real_manager(std::uint64_t limit) {
    // The manager reads the limit once, when it is built, so it has to be set first.
    settings_->lock()->max_concurrent_jobs = limit;
    JobManagerHooks h;
    h.launch = launcher_.function();
    return JobManager(settings_, h);
  }
  fs::path sound_movie(std::uint16_t w, std::uint16_t h, std::uint16_t frames) {
    fs::create_directories(in_dir_);
    // The name is fixed, so the expected outputs all start with "tone" and a second call in one
    // test would overwrite the first movie.
    const fs::path p = in_dir_ / "tone.swf";
    write_bytes(p, pipeline::test::color_movie(w, h, 10, frames, vorlux::test::Packing::Zlib, false, 22050));
    return p;
  }
  // Polls the list until no job is Pending, Running or Paused.
  void wait_until_settled(const JobManager& m) {
    for (;;) {
      bool busy = false;
      // Pending counts as busy, so a job that nobody starts would keep this loop going forever. An
      // empty list returns at once.
      for (const auto& r : m.job_summaries())
        busy = busy || r.status == JobStatus::Pending || job_status_is_active(r.status);
      if (!busy) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
};

TEST_F(JobEndToEnd, StartAllAtLimitTwoWritesEveryOutput) {
  JobManager m = real_manager(2);
  const fs::path movie = sound_movie(64, 48, 12);
  // The two Mp4 jobs compete for one name, and five jobs at limit 2 make start_all_jobs wait for
  // free slots.
  const OutputFormat formats[] = {OutputFormat::Mp4, OutputFormat::Mp4, OutputFormat::Gif, OutputFormat::PngSeq,
                                  OutputFormat::Mp3};
  std::vector<std::string> ids;
  for (OutputFormat f : formats) ids.push_back(*m.add_job(movie, job_settings(f)));
  m.start_all_jobs();
  wait_until_settled(m);
  launcher_.join_all();

  std::vector<fs::path> outputs;
  for (const auto& id : ids) {
    auto j = m.get_job(id);
    ASSERT_EQ(j->status, JobStatus::Completed) << j->error.value_or("");
    EXPECT_EQ(j->progress, 100u);
    EXPECT_TRUE(j->completed_at);
    outputs.push_back(j->output_path);
  }
  EXPECT_EQ(outputs[0], out_dir_ / "tone.mp4");
  EXPECT_EQ(outputs[1], out_dir_ / "tone_1.mp4");
  for (int i : {0, 1}) {
    auto p = probe_media(outputs[i]);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.vcodec, "h264");
    EXPECT_FALSE(p.acodec.empty());
    EXPECT_EQ(p.frames, 12);
    EXPECT_EQ(p.width, 64);
  }
  auto gif = probe_media(outputs[2]);
  ASSERT_TRUE(gif.ok);
  EXPECT_EQ(gif.vcodec, "gif");
  std::size_t pngs = 0;
  // Only .png files are counted, so anything else in the folder leaves the total alone.
  for (const auto& e : fs::directory_iterator(outputs[3])) pngs += e.path().extension() == ".png" ? 1 : 0;
  EXPECT_EQ(pngs, 12u);
  auto mp3 = vorlux::test::probe_audio(outputs[4]);
  ASSERT_TRUE(mp3);
  EXPECT_EQ(mp3->codec, "mp3");
}

TEST_F(JobEndToEnd, CancelOneOfTwoRunningJobs) {
  JobManager m = real_manager(2);
  // pause_job does nothing to a job that has finished, so both runs must still be converting when
  // it is called; 60 frames give them more to do than the 12 used above.
  const fs::path movie = sound_movie(96, 64, 60);
  auto a = *m.add_job(movie, job_settings());
  auto b = *m.add_job(movie, job_settings());
  m.start_jobs({a, b});
  // Both hold between frames until the test lets them go.
  ASSERT_TRUE(m.pause_job(a));
  ASSERT_TRUE(m.pause_job(b));
  EXPECT_EQ(m.get_job(a)->status, JobStatus::Paused);
  ASSERT_TRUE(m.cancel_job(a));
  // A job left paused still counts as active, and wait_until_settled would never return.
  ASSERT_TRUE(m.resume_job(b));
  wait_until_settled(m);
  launcher_.join_all();
  auto ja = m.get_job(a), jb = m.get_job(b);
  EXPECT_EQ(ja->status, JobStatus::Cancelled);
  EXPECT_EQ(ja->error, "Cancelled by user");
  ASSERT_EQ(jb->status, JobStatus::Completed) << jb->error.value_or("");
  auto p = probe_media(jb->output_path);
  ASSERT_TRUE(p.ok);
  // All 60 frames arrive, so the pause neither dropped nor repeated any.
  EXPECT_EQ(p.frames, 60);
  EXPECT_NE(ja->output_path, jb->output_path);
}

TEST_F(JobEndToEnd, ANameTakenOnDiskAfterTheAddGoesToTheNextFreeNameAndTheJobSaysSo) {
  // The names are free when the jobs are added; then another program takes
  // them (a file, a folder, a file) before the runs end.
  JobManager m = real_manager(3);
  const fs::path movie = sound_movie(64, 48, 6);
  struct Case {
    OutputFormat format;
    const char* listed;
    const char* taken_as_folder;  // or null: a file takes it
    const char* written;
  };
  const Case cases[] = {{OutputFormat::Mp4, "tone.mp4", nullptr, "tone_1.mp4"},
                        {OutputFormat::PngSeq, "tone_png", "tone_png", "tone_png_1"},
                        {OutputFormat::Wav, "tone.wav", nullptr, "tone_1.wav"}};
  std::vector<std::string> ids;
  for (const Case& c : cases) {
    ids.push_back(*m.add_job(movie, job_settings(c.format)));
    // Confirms that the plain name was chosen at the add, so that a different name later can only
    // come from the run.
    ASSERT_EQ(m.get_job(ids.back())->output_path, out_dir_ / c.listed);
  }
  for (const Case& c : cases) {
    if (c.taken_as_folder) {
      fs::create_directory(out_dir_ / c.taken_as_folder);
    } else {
      // The temporary stream closes at the end of the statement, so all six bytes are on disk
      // before any job starts.
      std::ofstream(out_dir_ / c.listed) << "theirs";
    }
  }
  m.start_all_jobs();
  wait_until_settled(m);
  launcher_.join_all();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const Case& c = cases[i];
    auto j = m.get_job(ids[i]);
    ASSERT_EQ(j->status, JobStatus::Completed) << c.listed << ": " << j->error.value_or("");
    EXPECT_EQ(j->output_path, out_dir_ / c.written);
    // The new name must show in the list as well as in the job itself.
    EXPECT_EQ(m.job_summaries()[i].output_path, out_dir_ / c.written);
    if (c.taken_as_folder) {
      EXPECT_TRUE(fs::is_empty(out_dir_ / c.taken_as_folder)) << c.listed;
    } else {
      // Six bytes is the length of "theirs": the other program's file was not overwritten.
      EXPECT_EQ(fs::file_size(out_dir_ / c.listed), 6u) << c.listed;
    }
  }
  EXPECT_EQ(probe_media(out_dir_ / "tone_1.mp4").frames, 6);
  EXPECT_TRUE(vorlux::test::probe_audio(out_dir_ / "tone_1.wav"));
  // Numbering starts at 0, so the last of six frames is 000005.
  EXPECT_TRUE(fs::exists(out_dir_ / "tone_png_1" / "frame_000005.png"));
}

// A movie with sound converted into a folder on a full disk: the job ends
// Failed with the disk's reason and the folder, never Completed without
// its sound.
TEST_F(JobEndToEnd, AJobOnAFullDiskFailsWithTheDisksReason) {
  std::string why_not;
  auto disk = vorlux::test::SmallDisk::mount(dir_ / "disk", 256 * 1024, false, why_not);
  // Where the small disk cannot be mounted, the test is skipped with the reason instead of
  // failing.
  if (!disk) GTEST_SKIP() << why_not;
  JobManager m = real_manager(1);
  // The disk is given as the job's own folder, which takes precedence over the application's
  // output folder.
  auto id = *m.add_job(sound_movie(64, 48, 100), job_settings(OutputFormat::Mp4, disk->path()));
  ASSERT_TRUE(m.start_job(id));
  wait_until_settled(m);
  launcher_.join_all();
  auto j = m.get_job(id);
  EXPECT_EQ(j->status, JobStatus::Failed);
  EXPECT_EQ(j->error, "Audio error: No space left on device (" + disk->path().string() + ")");
  // The failed run also removes what it had already written.
  EXPECT_TRUE(vorlux::test::folder_is_empty(disk->path()));
}

}  // namespace
}  // namespace vorlux::service::test

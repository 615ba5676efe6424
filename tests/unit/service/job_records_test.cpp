/*
 * Pins down the exact text that conversion jobs, their summary rows, preview frames and local
 * timestamps turn into. One sample job feeds the job tests, either written whole or first reduced
 * by summarize and then written as a row. The JSON goes into a string the test owns and clears
 * between calls, so each check sees one result. Comparing whole strings makes key order, number
 * format and null for unset values part of what is kept. The timestamp test changes the time zone
 * of the whole process and drops it again at the end.
 */
#include "service/job_records.h"

#include <gtest/gtest.h>

#include <ctime>

#include "core/record_json.h"
#include "service/preview_frame.h"
#include "support/scoped_env.h"
#include "unit/service/service_fixture.h"

namespace vorlux::service {
namespace {

// A failed job with nearly every field filled, and values that differ where two fields could be
// mixed up: the header counts 48 frames, the job 47. Settings not named here and completed_at stay
// unset, which the JSON test expects as null or as the default.
ConversionJob sample_job() {
  ConversionJob j;
  j.id = "0b7c3c9e-8f5e-4c1e-9a8e-2f1f6f3d2a10";
  j.swf_info.id = j.id;
  j.swf_info.file_path = "/in/intro.swf";
  j.swf_info.file_name = "intro.swf";
  j.swf_info.file_size = 1234;
  j.swf_info.width = 550;
  j.swf_info.height = 400;
  j.swf_info.fps = 24.0;
  j.swf_info.total_frames = 48;
  j.swf_info.version = 10;
  j.swf_info.has_audio = true;
  j.swf_info.duration_secs = 2.0;
  j.settings.output_format = OutputFormat::Mp4;
  j.settings.quality = 80;
  j.output_path = "/out/intro.mp4";
  j.status = JobStatus::Failed;
  j.progress = 42;
  j.current_frame = 20;
  j.total_frames = 47;  // the job's own count, not the header's
  // The inner quotes make the writer prove its escaping: they must come out as \" in the JSON.
  j.error = "Encoder error: \"broken\"";
  j.started_at = "2026-03-04T05:06:07+00:00";
  j.compat_score = 87;
  j.is_convertible = true;
  j.content_type = "Timeline Animation";
  j.compat_summary = "Good";
  return j;
}

TEST(JobRecords, JobJsonHasEveryFieldInOrder) {
  std::string out;
  ASSERT_TRUE(append_json(out, sample_job()));
  EXPECT_EQ(out,
            R"({"id":"0b7c3c9e-8f5e-4c1e-9a8e-2f1f6f3d2a10","swf_info":{"id":"0b7c3c9e-8f5e-4c1e-9a8e-2f1f6f3d2a10",)"
            R"("file_path":"/in/intro.swf","file_name":"intro.swf","file_size":1234,"width":550,"height":400,)"
            R"("fps":24.0,"total_frames":48,"version":10,"has_audio":true,"duration_secs":2.0},)"
            R"("settings":{"output_format":"mp4","video_codec":null,"width":null,"height":null,"fps":null,)"
            R"("quality":80,"start_frame":null,"end_frame":null,"watermark":null,"crop":null,)"
            R"("alpha_channel":false,"output_dir":null,"background_color":null,"export_audio_sidecar":false,)"
            R"("text_watermark":null},"output_path":"/out/intro.mp4","status":"Failed","progress":42,)"
            R"("current_frame":20,"total_frames":47,"error":"Encoder error: \"broken\"",)"
            R"("started_at":"2026-03-04T05:06:07+00:00","completed_at":null,"compat_score":87,)"
            R"("is_convertible":true,"content_type":"Timeline Animation","compat_summary":"Good"})");
}

// Runs the same job through each listed status to show what a row derives from it. The job stores
// progress 42 and an output path, yet Completed reports 100 and is the one row with the path; the
// others give 42 and null. The error text is passed on whatever the status.
TEST(JobRecords, SummaryRowsInEveryStatus) {
  struct Case {
    JobStatus status;
    const char* json;
  };
  // Each fragment holds the stretch from status to output_path, the part that may differ; the text
  // before and after it is shared in the comparison below.
  const Case cases[] = {
      {JobStatus::Pending, R"("status":"Pending","progress":42,"current_frame":20,"total_frames":47,)"
                           R"("error":"Encoder error: \"broken\"","output_path":null,)"},
      {JobStatus::Running, R"("status":"Running","progress":42,"current_frame":20,"total_frames":47,)"
                           R"("error":"Encoder error: \"broken\"","output_path":null,)"},
      {JobStatus::Paused, R"("status":"Paused","progress":42,"current_frame":20,"total_frames":47,)"
                          R"("error":"Encoder error: \"broken\"","output_path":null,)"},
      {JobStatus::Completed, R"("status":"Completed","progress":100,"current_frame":20,"total_frames":47,)"
                             R"("error":"Encoder error: \"broken\"","output_path":"/out/intro.mp4",)"},
      {JobStatus::Failed, R"("status":"Failed","progress":42,"current_frame":20,"total_frames":47,)"
                          R"("error":"Encoder error: \"broken\"","output_path":null,)"},
      {JobStatus::Cancelled, R"("status":"Cancelled","progress":42,"current_frame":20,"total_frames":47,)"
                             R"("error":"Encoder error: \"broken\"","output_path":null,)"},
  };
  for (const Case& c : cases) {
    ConversionJob j = sample_job();
    j.status = c.status;
    std::string out;
    ASSERT_TRUE(append_json(out, summarize(j)));
    EXPECT_EQ(out, std::string(R"({"job_id":"0b7c3c9e-8f5e-4c1e-9a8e-2f1f6f3d2a10","file_name":"intro.swf",)"
                               R"("file_size":1234,"width":550,"height":400,"fps":24.0,)") +
                       c.json +
                       R"("compat_score":87,"is_convertible":true,"content_type":"Timeline Animation",)"
                       R"("compat_summary":"Good"})")
        << job_status_name(c.status);
  }
}

TEST(JobRecords, SummaryListAndEmptyList) {
  std::string out;
  ASSERT_TRUE(append_json(out, std::span<const JobSummary>{}));
  EXPECT_EQ(out, "[]");
  std::vector<JobSummary> rows{summarize(sample_job()), summarize(sample_job())};
  out.clear();
  ASSERT_TRUE(append_json(out, rows));
  EXPECT_EQ(out.front(), '[');
  EXPECT_EQ(out.back(), ']');
  // Finds the seam between two rows: one object closes and the next opens with a bare comma,
  // without a space.
  EXPECT_NE(out.find("},{\"job_id\""), std::string::npos);
}

// A path is held as raw bytes, so a job can carry one that is not UTF-8. The error shows up when
// that path has to be written as JSON text.
TEST(JobRecords, NonUtf8PathsFailOnlyTheJson) {
  // The bytes FF and FE never occur in valid UTF-8.
  const std::string bad = "/out/\xff\xfe.mp4";
  ConversionJob j = sample_job();
  j.output_path = bad;
  std::string out;
  auto st = append_json(out, j);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().display(), kInvalidPathText);
  // A completed row shows the output path, so the same bad bytes now make the row fail as well.
  j.status = JobStatus::Completed;
  out.clear();
  EXPECT_FALSE(append_json(out, summarize(j)));
  j.status = JobStatus::Pending;  // the row shows no path
  out.clear();
  EXPECT_TRUE(append_json(out, summarize(j)));
  j = sample_job();
  // C3 opens a two-byte character and needs a byte from 80 to BF next; the parenthesis is 28, so
  // the sequence is broken in the middle of an otherwise plain path.
  j.swf_info.file_path = "/in/\xc3(.swf";
  out.clear();
  EXPECT_FALSE(append_json(out, j));
}

TEST(JobRecords, PreviewFrameJson) {
  // The values sit where the number of digits changes: 9 and 10, 99 and 100, and the ends 0 and
  // 255.
  PreviewFrame f{2, 1, 7, {0, 9, 10, 255, 99, 100, 1, 200}};
  EXPECT_EQ(preview_frame_json(f), R"({"width":2,"height":1,"frame":7,"rgba":[0,9,10,255,99,100,1,200]})");
  EXPECT_EQ(preview_frame_json(PreviewFrame{}), R"({"width":0,"height":0,"frame":0,"rgba":[]})");
  // Every byte value, against the plain JSON writer.
  PreviewFrame all{64, 1, 0, {}};
  // The counter is an int because a byte would wrap from 255 to 0 and never reach 256. The 64 x 1
  // picture needs 64 * 4 = 256 bytes, one for each value.
  for (int v = 0; v < 256; ++v) all.rgba.push_back(static_cast<std::uint8_t>(v));
  // The ordered type keeps the keys as inserted; the default one sorts them and would put frame
  // first.
  nlohmann::ordered_json j;
  j["width"] = 64;
  j["height"] = 1;
  j["frame"] = 0;
  j["rgba"] = all.rgba;
  EXPECT_EQ(preview_frame_json(all), j.dump());
}

// The fraction is left out when zero and otherwise takes 3, 6 or 9 digits, the shortest that loses
// nothing: 120000000 ns gives .120, 123400000 gives .123400 and 1 gives .000000001.
TEST(JobRecords, TimestampsInTimeZonesAndFractions) {
  struct Case {
    const char* tz;
    long long nanos;
    const char* text;
  };
  // POSIX zone strings count hours west of Greenwich as positive, so 3:30 means behind UTC:
  // 05:06:07 becomes 01:36:07. With -5:45 it becomes 10:51:07.
  const Case cases[] = {
      {"UTC0", 0, "2026-03-04T05:06:07+00:00"},
      {"UTC0", 120'000'000, "2026-03-04T05:06:07.120+00:00"},
      {"UTC0", 123'400'000, "2026-03-04T05:06:07.123400+00:00"},
      {"UTC0", 5'000, "2026-03-04T05:06:07.000005+00:00"},
      {"UTC0", 1, "2026-03-04T05:06:07.000000001+00:00"},
      {"UTC0", 999'999'999, "2026-03-04T05:06:07.999999999+00:00"},
      {"<-0330>3:30", 0, "2026-03-04T01:36:07-03:30"},
      {"<-0330>3:30", 500'000'000, "2026-03-04T01:36:07.500-03:30"},
      {"<+0545>-5:45", 250'000, "2026-03-04T10:51:07.000250+05:45"},
  };
  vorlux::test::ScopedEnv env;
  for (const Case& c : cases) {
    env.set("TZ", c.tz);
    // The C library keeps the zone it read earlier, so each change of TZ is followed by tzset.
    tzset();
    EXPECT_EQ(local_timestamp(service::test::fixed_time(c.nanos)), c.text) << c.tz << " " << c.nanos;
  }
  env.unset("TZ");
  // Reads the variable once more, so the +05:45 zone of the last case does not stay behind in the
  // library.
  tzset();
}

}  // namespace
}  // namespace vorlux::service

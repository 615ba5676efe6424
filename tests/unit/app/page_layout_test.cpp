// The page's layout in the real window's web view: at the window's usual
// and smallest sizes the job table fits its panel (no sideways scroll), in
// both languages, with long names and every status in the list.
#include <gtest/gtest.h>

#include <thread>

#include "program_harness.h"

#ifndef VORLUX_HOOKS_PROGRAM
#error "VORLUX_HOOKS_PROGRAM names the test-hooks build"
#endif

namespace vorlux::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// Draws a list of jobs with the page's own polls held back.
constexpr const char* kDrawJobs = R"js(
app.refreshJobs = async () => {};
const statuses = ['Pending', 'Running', 'Paused', 'Completed', 'Failed', 'Cancelled'];
app.jobs = Array.from({ length: 40 }, (_, i) => ({
  job_id: '0000aaaa-bbbb-4ccc-8ddd-' + i.toString(16).padStart(12, '0'),
  file_name: i % 3 ? 'movie-' + i + '.swf' : 'a-rather-long-movie-name-'.repeat(4) + i + '.swf',
  file_size: 1023 * 1024 * 1024 + i, width: 1920, height: 1080, fps: 29.97, total_frames: 123456,
  status: statuses[i % statuses.length], progress: 100, current_frame: 0,
  error: 'broken pipe', output_path: '/out/a-long-output-name-of-a-movie-' + i + '.mp4',
  compat_score: i % 2 ? 10 : 90, is_convertible: i % 4 !== 0,
  content_type: 'Timeline Animation', compat_summary: 'ok',
}));
app.setLanguage(LANG);
await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
const box = document.getElementById('file-list-container');
const panel = document.querySelector('.panel-files').getBoundingClientRect();
const rows = Array.from(document.querySelectorAll('#file-table tr'));
const widest = Math.max(...rows.map((r) => r.getBoundingClientRect().right));
return {
  width: innerWidth, height: innerHeight,
  listScroll: box.scrollWidth - box.clientWidth,
  pageScroll: document.documentElement.scrollWidth - document.documentElement.clientWidth,
  rowsPastPanel: widest - panel.right,
};
)js";

class PageLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(desktop().ok()) << desktop().error(); }

  json script(ProgramRun& run, const std::string& body) {
    const json r = run.control({{"op", "script"}, {"body", body}});
    EXPECT_EQ(r.value("ok", false), true) << r.dump();
    return r.value("value", json());
  }

  TempDir tmp_;
};

TEST_F(PageLayoutTest, JobTableFitsItsPanelAtTheUsualAndSmallestWindowSizes) {
  ProgramRun run(VORLUX_HOOKS_PROGRAM, tmp_ / "home");
  ASSERT_TRUE(run.started());
  bool ready = false;
  for (int i = 0; i < 600 && !ready; ++i) {
    const json r = run.control({{"op", "script"},
                                {"body", "return document.readyState === 'complete' && typeof app === 'object';"}});
    ready = r.value("value", json()) == true;
    if (!ready) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(ready) << "the page did not load";

  const struct {
    int width, height;
  } sizes[] = {{1280, 820}, {1100, 700}};
  for (const auto& size : sizes) {
    run.control({{"op", "resize"}, {"width", size.width}, {"height", size.height}});
    json inner;
    for (int i = 0; i < 100; ++i) {
      inner = script(run, "return [innerWidth, innerHeight];");
      if (inner == json::array({size.width, size.height})) break;
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(inner, json::array({size.width, size.height}));
    for (const std::string lang : {"en", "zh"}) {
      std::string body = kDrawJobs;
      body.replace(body.find("LANG"), 4, json(lang).dump());
      const json m = script(run, body);
      SCOPED_TRACE(m.dump());
      EXPECT_LE(m.value("listScroll", 1.0), 0.0) << size.width << "x" << size.height << " " << lang;
      EXPECT_LE(m.value("pageScroll", 1.0), 0.0);
      EXPECT_LE(m.value("rowsPastPanel", 1.0), 0.5);
    }
  }
  run.control({{"op", "close"}});
  EXPECT_TRUE(run.wait(15s).has_value());
}

}  // namespace
}  // namespace vorlux::test

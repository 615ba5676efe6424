// The page's layout in the real window's web view: at the window's usual
// and smallest sizes the job table fits its panel (no sideways scroll), in
// both languages, with long names and every status in the list; and at
// every size the whole preview picture fits its screen, in both looks and
// both languages, whatever the stage's shape.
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

// Paints one frame of each stage shape (4:3, the common 550x400, 16:9, 1:1,
// 2:1, a tall one and one smaller than every screen) and measures each
// against the screen: how far its displayed size is from the screen-fitted,
// never enlarged size, and how far it reaches past the screen.
constexpr const char* kPaintShapes = R"js(
app.refreshJobs = async () => {};
app.setTheme(THEME);
app.setLanguage(LANG);
app.previewInfo = { width: 550, height: 400, fps: 12, total_frames: 1, duration_secs: 0 };
app.setPreviewPanel(null);
const shapes = [[640, 480], [550, 400], [1280, 720], [480, 480], [1000, 500], [360, 640], [120, 90]];
return shapes.map(([w, h]) => {
  app.updatePreviewFrameDisplay({ width: w, height: h, frame: 0, rgba: new Uint8ClampedArray(w * h * 4) });
  const c = document.getElementById('preview-canvas').getBoundingClientRect();
  const s = document.querySelector('.preview-screen').getBoundingClientRect();
  const scale = Math.min(1, s.width / w, s.height / h);
  return {
    shape: w + 'x' + h, canvas: [c.width, c.height], screen: [s.width, s.height],
    sizeOff: Math.max(Math.abs(c.width - w * scale), Math.abs(c.height - h * scale)),
    past: Math.max(s.left - c.left, c.right - s.right, s.top - c.top, c.bottom - s.bottom),
  };
});
)js";

class PageLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(desktop().ok()) << desktop().error(); }

  json script(ProgramRun& run, const std::string& body) {
    const json r = run.control({{"op", "script"}, {"body", body}});
    EXPECT_EQ(r.value("ok", false), true) << r.dump();
    return r.value("value", json());
  }

  static std::string filled(std::string body, const std::string& key, const std::string& value) {
    body.replace(body.find(key), key.size(), json(value).dump());
    return body;
  }

  // Waits until the page has made its object.
  void wait_for_page(ProgramRun& run) {
    bool ready = false;
    for (int i = 0; i < 600 && !ready; ++i) {
      ready = script(run, "return document.readyState === 'complete' && typeof app === 'object';") == true;
      if (!ready) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(ready) << "the page did not load";
  }

  // Resizes the window and waits until the page has the new size.
  void resize(ProgramRun& run, int width, int height) {
    run.control({{"op", "resize"}, {"width", width}, {"height", height}});
    json inner;
    for (int i = 0; i < 100; ++i) {
      inner = script(run, "return [innerWidth, innerHeight];");
      if (inner == json::array({width, height})) break;
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(inner, json::array({width, height}));
  }

  TempDir tmp_;
};

TEST_F(PageLayoutTest, JobTableFitsItsPanelAtTheUsualAndSmallestWindowSizes) {
  ProgramRun run(VORLUX_HOOKS_PROGRAM, tmp_ / "home");
  ASSERT_TRUE(run.started());
  ASSERT_NO_FATAL_FAILURE(wait_for_page(run));

  const struct {
    int width, height;
  } sizes[] = {{1280, 820}, {1100, 700}};
  for (const auto& size : sizes) {
    ASSERT_NO_FATAL_FAILURE(resize(run, size.width, size.height));
    for (const std::string lang : {"en", "zh"}) {
      const json m = script(run, filled(kDrawJobs, "LANG", lang));
      SCOPED_TRACE(m.dump());
      EXPECT_LE(m.value("listScroll", 1.0), 0.0) << size.width << "x" << size.height << " " << lang;
      EXPECT_LE(m.value("pageScroll", 1.0), 0.0);
      EXPECT_LE(m.value("rowsPastPanel", 1.0), 0.5);
    }
  }
  run.control({{"op", "close"}});
  EXPECT_TRUE(run.wait(15s).has_value());
}

TEST_F(PageLayoutTest, PreviewPictureFitsItsScreenAtEveryWindowSizeLookAndLanguage) {
  ProgramRun run(VORLUX_HOOKS_PROGRAM, tmp_ / "home");
  ASSERT_TRUE(run.started());
  ASSERT_NO_FATAL_FAILURE(wait_for_page(run));

  const struct {
    int width, height;
  } sizes[] = {{1100, 700}, {1280, 820}, {1600, 1000}};
  for (const auto& size : sizes) {
    ASSERT_NO_FATAL_FAILURE(resize(run, size.width, size.height));
    for (const std::string theme : {"light", "dark"}) {
      for (const std::string lang : {"en", "zh"}) {
        const json shapes = script(run, filled(filled(kPaintShapes, "THEME", theme), "LANG", lang));
        ASSERT_TRUE(shapes.is_array()) << shapes.dump();
        for (const json& m : shapes) {
          SCOPED_TRACE(m.dump());
          EXPECT_LE(m.value("sizeOff", 99.0), 1.0) << size.width << "x" << size.height << " " << theme << " " << lang;
          EXPECT_LE(m.value("past", 99.0), 0.5) << size.width << "x" << size.height << " " << theme << " " << lang;
        }
      }
    }
  }
  run.control({{"op", "close"}});
  EXPECT_TRUE(run.wait(15s).has_value());
}

}  // namespace
}  // namespace vorlux::test

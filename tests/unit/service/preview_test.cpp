// The preview thread with the real render engine on generated movies.
#include "service/preview.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "unit/service/service_fixture.h"

namespace vorlux::service::test {
namespace {

// A preview thread of the test's own, joined at the end; the local data
// folder is a temporary one.
class PreviewTest : public ::testing::Test {
 protected:
  PreviewTest() {
    env_.set("XDG_DATA_HOME", (dir_ / "data").string());
    auto [tx, rx] = make_channel<PreviewRequest>(kPreviewQueueCapacity);
    service_.emplace(std::move(tx));
    thread_ = std::thread(preview_thread_main, std::move(rx), settings_);
  }
  ~PreviewTest() override {
    service_.reset();  // closes the queue: the thread ends
    thread_.join();
  }

  fs::path file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const fs::path p = dir_ / name;
    write_bytes(p, bytes);
    return p;
  }

  vorlux::test::TempDir dir_;
  vorlux::test::ScopedEnv env_;
  SharedSettings settings_ = make_shared_settings(AppSettings::make_default());
  std::optional<PreviewService> service_;
  std::thread thread_;
};

TEST_F(PreviewTest, NothingLoaded) {
  auto f = service_->request_frame();
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().display(), "SWF runtime error: No SWF loaded for preview");
  auto a = service_->request_advance();
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().display(), "SWF runtime error: No SWF loaded");
  auto s = service_->request_seek(3);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().display(), "SWF runtime error: No SWF loaded");
  EXPECT_FALSE(service_->request_audio_path());
  service_->send_unload();
  EXPECT_FALSE(service_->request_frame());
}

TEST_F(PreviewTest, LoadStepSeekLoop) {
  const fs::path p = file("colors.swf", pipeline::test::color_movie(40, 30, 10, 3));
  auto info = service_->request_load(p);
  ASSERT_TRUE(info) << info.error().display();
  EXPECT_EQ(info->width, 40u);
  EXPECT_EQ(info->total_frames, 3u);
  EXPECT_EQ(info->file_path, p);
  EXPECT_EQ(info->id.size(), 36u);

  auto f0 = service_->request_frame();
  ASSERT_TRUE(f0) << f0.error().display();
  EXPECT_EQ(f0->frame, 0u);
  EXPECT_EQ(f0->width, 40u);
  EXPECT_EQ(f0->height, 30u);
  ASSERT_EQ(f0->rgba.size(), 40u * 30 * 4);
  const std::uint32_t c0 = pipeline::test::frame_color(0);
  EXPECT_EQ(f0->rgba[0], c0 >> 16);
  EXPECT_EQ(f0->rgba[1], (c0 >> 8) & 0xFF);

  EXPECT_EQ(service_->request_advance()->frame, 1u);
  EXPECT_EQ(service_->request_advance()->frame, 2u);
  EXPECT_EQ(service_->request_advance()->frame, 0u);  // wrapped
  ASSERT_TRUE(service_->request_seek(99));           // past the end: the last frame
  auto last = service_->request_frame();
  EXPECT_EQ(last->frame, 2u);
  const std::uint32_t c2 = pipeline::test::frame_color(2);
  EXPECT_EQ(last->rgba[0], c2 >> 16);

  service_->send_unload();
  EXPECT_FALSE(service_->request_frame());
}

TEST_F(PreviewTest, DamagedLoadKeepsThePreviousMovie) {
  ASSERT_TRUE(service_->request_load(file("a.swf", pipeline::test::color_movie(20, 10, 10, 2))));
  ASSERT_TRUE(service_->request_advance());
  auto bad = service_->request_load(file("bad.swf", {'F', 'W', 'S', 9, 0, 0, 0, 0, 1, 2}));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), ErrorKind::SwfParse);
  auto missing = service_->request_load(dir_ / "missing.swf");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(),
            "SWF parse error: Failed to read preview file: No such file or directory (os error 2)");
  auto f = service_->request_frame();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->frame, 1u);
  EXPECT_EQ(f->width, 20u);
  EXPECT_FALSE(service_->request_audio_path());
}

TEST(PreviewThread, EndedThreadAnswersUnavailable) {
  auto [tx, rx] = make_channel<PreviewRequest>(kPreviewQueueCapacity);
  rx.close();
  PreviewService s(std::move(tx));
  EXPECT_EQ(s.request_load("/x.swf").error().display(), "SWF runtime error: Preview thread unavailable");
  EXPECT_EQ(s.request_frame().error().display(), "SWF runtime error: Preview thread unavailable");
  EXPECT_EQ(s.request_advance().error().display(), "SWF runtime error: Preview thread unavailable");
  EXPECT_EQ(s.request_seek(1).error().display(), "SWF runtime error: Preview thread unavailable");
  EXPECT_FALSE(s.request_audio_path());
  s.send_unload();
}

TEST(PreviewThread, DroppedRequestAnswersNoResponse) {
  auto [tx, rx] = make_channel<PreviewRequest>(kPreviewQueueCapacity);
  std::thread dropper([rx = std::move(rx)]() mutable {
    while (auto r = rx.recv()) {
    }  // each request dropped unanswered
  });
  {
    PreviewService s(std::move(tx));
    EXPECT_EQ(s.request_frame().error().display(), "SWF runtime error: Preview thread did not respond");
    EXPECT_EQ(s.request_seek(0).error().display(), "SWF runtime error: Preview thread did not respond");
    EXPECT_FALSE(s.request_audio_path());
  }
  dropper.join();
}

}  // namespace
}  // namespace vorlux::service::test

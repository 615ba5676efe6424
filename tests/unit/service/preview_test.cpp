// The preview thread with the real render engine on generated movies.
#include "service/preview.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <thread>

#include "platform/process.h"

#include "support/scoped_env.h"
#include "support/sound_swf.h"
#include "support/temp_dir.h"
#include "unit/service/service_fixture.h"

namespace vorlux::service::test {
namespace {

// A preview thread of the test's own, joined at the end; the local data
// folder is a temporary one.
class PreviewTest : public ::testing::Test {
 protected:
  // The data folder is set before the thread starts, so the thread cannot see the user's real one
  // and the environment is not changed under it. The service takes the sending end of the queue,
  // the thread the receiving end and a shared handle to the settings.
  PreviewTest() {
    env_.set("XDG_DATA_HOME", (dir_ / "data").string());
    auto [tx, rx] = make_channel<PreviewRequest>(kPreviewQueueCapacity);
    service_.emplace(std::move(tx));
    thread_ = std::thread(preview_thread_main, std::move(rx), settings_);
  }
  // The order matters: joining first would wait forever, because the thread goes on waiting for
  // requests while the sender exists. Once it is joined, the members it used can go.
  ~PreviewTest() override {
    service_.reset();  // closes the queue: the thread ends
    thread_.join();
  }

  fs::path file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const fs::path p = dir_ / name;
    write_bytes(p, bytes);
    return p;
  }

  // Declared first and so destroyed last, after everything that may use files in the folder or
  // point to it.
  vorlux::test::TempDir dir_;
  vorlux::test::ScopedEnv env_;
  // Shared with the preview thread, so a test can replace the settings while that thread runs.
  SharedSettings settings_ = make_shared_settings(AppSettings::make_default());
  std::optional<PreviewService> service_;
  std::thread thread_;
};

// With no movie, requests are answered with an error value. The frame request has a wording of its
// own, and the audio path is simply absent.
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
  // Unloading gives no reply, and doing it with nothing loaded is allowed.
  service_->send_unload();
  EXPECT_FALSE(service_->request_frame());
}

// Follows one movie of three frames through loading, stepping, wrapping, seeking and unloading.
// Loading leaves it at frame 0.
TEST_F(PreviewTest, LoadStepSeekLoop) {
  const fs::path p = file("colors.swf", pipeline::test::color_movie(40, 30, 10, 3));
  auto info = service_->request_load(p);
  ASSERT_TRUE(info) << info.error().display();
  EXPECT_EQ(info->width, 40u);
  EXPECT_EQ(info->total_frames, 3u);
  EXPECT_EQ(info->file_path, p);
  // The length of a UUID in text form: 32 hex digits and 4 hyphens.
  EXPECT_EQ(info->id.size(), 36u);

  auto f0 = service_->request_frame();
  ASSERT_TRUE(f0) << f0.error().display();
  EXPECT_EQ(f0->frame, 0u);
  EXPECT_EQ(f0->width, 40u);
  EXPECT_EQ(f0->height, 30u);
  ASSERT_EQ(f0->rgba.size(), 40u * 30 * 4);
  const std::uint32_t c0 = pipeline::test::frame_color(0);
  // The colour is packed as 0xRRGGBB while the picture stores red, green, blue and alpha bytes, so
  // the top byte is compared with the first one.
  EXPECT_EQ(f0->rgba[0], c0 >> 16);
  EXPECT_EQ(f0->rgba[1], (c0 >> 8) & 0xFF);

  EXPECT_EQ(service_->request_advance()->frame, 1u);
  EXPECT_EQ(service_->request_advance()->frame, 2u);
  EXPECT_EQ(service_->request_advance()->frame, 0u);  // wrapped
  // Seeking stops at the end where stepping wraps: 99 becomes frame 2 of 0 to 2. The reply carries
  // no picture, so the position is read with a separate frame request.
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
  // Moves to frame 1, so a kept movie can be told from one that was loaded afresh and stands at 0.
  ASSERT_TRUE(service_->request_advance());
  // A valid signature for an uncompressed movie and version 9, but a stated length of zero and
  // only two bytes after the header, so parsing fails.
  auto bad = service_->request_load(file("bad.swf", {'F', 'W', 'S', 9, 0, 0, 0, 0, 1, 2}));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), ErrorKind::SwfParse);
  // A file that cannot be read is also reported as a parse error, with the system's message
  // inside.
  auto missing = service_->request_load(dir_ / "missing.swf");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(),
            "SWF parse error: Failed to read preview file: No such file or directory (os error 2)");
  // Frame 1 at width 20 shows that neither failed load touched the movie or its position.
  auto f = service_->request_frame();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->frame, 1u);
  EXPECT_EQ(f->width, 20u);
  EXPECT_FALSE(service_->request_audio_path());
}

TEST(PreviewThread, EndedThreadAnswersUnavailable) {
  auto [tx, rx] = make_channel<PreviewRequest>(kPreviewQueueCapacity);
  // With the receiver closed, a request cannot even be queued. That gives the unavailable message,
  // as opposed to a request that was taken but never answered.
  rx.close();
  PreviewService s(std::move(tx));
  EXPECT_EQ(s.request_load("/x.swf").error().display(), "SWF runtime error: Preview thread unavailable");
  EXPECT_EQ(s.request_frame().error().display(), "SWF runtime error: Preview thread unavailable");
  EXPECT_EQ(s.request_advance().error().display(), "SWF runtime error: Preview thread unavailable");
  EXPECT_EQ(s.request_seek(1).error().display(), "SWF runtime error: Preview thread unavailable");
  EXPECT_FALSE(s.request_audio_path());
  // There is no caller to tell, so unloading on a closed queue must pass quietly.
  s.send_unload();
}

// Here the queue works, but each request is destroyed unanswered. The waiting caller must be woken
// with an error and not hang.
TEST(PreviewThread, DroppedRequestAnswersNoResponse) {
  auto [tx, rx] = make_channel<PreviewRequest>(kPreviewQueueCapacity);
  std::thread dropper([rx = std::move(rx)]() mutable {
    while (auto r = rx.recv()) {
    }  // each request dropped unanswered
  });
  {
    // The inner scope destroys the service before the join; that closes the queue, recv returns
    // nothing and the dropper's loop ends.
    PreviewService s(std::move(tx));
    EXPECT_EQ(s.request_frame().error().display(), "SWF runtime error: Preview thread did not respond");
    EXPECT_EQ(s.request_seek(0).error().display(), "SWF runtime error: Preview thread did not respond");
    EXPECT_FALSE(s.request_audio_path());
  }
  dropper.join();
}

}  // namespace
}  // namespace vorlux::service::test

namespace vorlux::service::test {
namespace {

// The sound file carries the process id in its name, so several running copies can share one
// folder. This walks through whose files a load may delete and when the own file appears and goes.
TEST_F(PreviewTest, SoundFileFollowsTheLoadedMovie) {
  const fs::path folder = dir_ / "data" / "vorlux" / "preview";
  const fs::path wav = folder / ("preview_audio_" + std::to_string(::getpid()) + ".wav");
  EXPECT_EQ(preview_audio_path(), wav);
  // Another copy of the program that is running (the test's own child) and
  // one that has ended: the first keeps its file through every load and
  // unload, the second's goes at the first load, as does one an earlier run
  // of this id left. Other names are not ours.
  platform::Child other, ended;
  // Sleeps long enough to stay alive during the whole test, so its id counts as a running process.
  ASSERT_EQ(platform::Child::spawn("sleep", {"30"}, {}, other), 0);
  ASSERT_EQ(platform::Child::spawn("true", {}, {}, ended), 0);
  platform::ExitStatus status;
  // Waiting also reaps the child. Until then its id would still exist as a zombie and could pass
  // for a running process.
  ASSERT_EQ(ended.wait(status), 0);
  const auto sound_of = [&](std::uint32_t pid) { return folder / ("preview_audio_" + std::to_string(pid) + ".wav"); };
  // A file of a live process, one whose id part is no number, and one without the prefix: none of
  // them may be removed.
  const std::vector<fs::path> kept = {sound_of(other.pid()), folder / "preview_audio_x.wav", folder / "notes.wav"};
  fs::create_directories(folder);
  for (const fs::path& p : kept) write_bytes(p, {4, 5, 6});
  write_bytes(sound_of(ended.pid()), {7, 8, 9});
  // Three bytes that are no sound; the probe after the load shows they were replaced by real
  // audio.
  write_bytes(wav, {1, 2, 3});
  const auto others_kept = [&] {
    // Every kept file was written with three bytes, so the size also reveals an overwritten one.
    // For a deleted file file_size throws, which fails the test as well.
    return std::all_of(kept.begin(), kept.end(), [](const fs::path& p) { return fs::file_size(p) == 3; });
  };
  // The extra arguments give the movie its sound; the silent movie further down leaves them out.
  const auto tone = pipeline::test::color_movie(32, 24, 10, 5, vorlux::test::Packing::None, false, 22050);
  ASSERT_TRUE(service_->request_load(file("tone.swf", tone)));
  EXPECT_EQ(service_->request_audio_path(), wav.string());
  auto probed = vorlux::test::probe_audio(wav);
  ASSERT_TRUE(probed);
  EXPECT_EQ(probed->codec, "pcm_s16le");
  EXPECT_FALSE(fs::exists(sound_of(ended.pid())));
  EXPECT_TRUE(others_kept());

  // Removed from outside: no sound, the movie stays.
  fs::remove(wav);
  // The answer depends on the file being there at the time of asking, not just on what the load
  // produced.
  EXPECT_FALSE(service_->request_audio_path());
  EXPECT_TRUE(service_->request_frame());

  // A silent movie loads without sound and leaves no file.
  ASSERT_TRUE(service_->request_load(file("tone2.swf", tone)));
  // Makes sure there is a file again, so its absence after the silent movie is the work of that
  // load.
  ASSERT_TRUE(fs::exists(wav));
  ASSERT_TRUE(service_->request_load(file("silent.swf", pipeline::test::color_movie(32, 24, 10, 2))));
  EXPECT_FALSE(service_->request_audio_path());
  EXPECT_FALSE(fs::exists(wav));
  ASSERT_TRUE(service_->request_load(file("tone3.swf", tone)));
  service_->send_unload();
  // Unloading sends no reply, but this request waits behind it in the same queue. Once it is
  // answered the unload is done, and the file check below does not race with the thread.
  EXPECT_FALSE(service_->request_audio_path());
  EXPECT_FALSE(fs::exists(wav));
  EXPECT_TRUE(others_kept());
}

// Settings are read at each load and not once when the thread starts, so a changed FFmpeg path
// takes effect without a restart.
TEST_F(PreviewTest, EachLoadTakesTheSettingsOfItsMoment) {
  // FFmpeg as the user's settings name it: scripts that record their call
  // and fail, so the movie's own sound reader writes the file.
  auto fake = [&](const std::string& name) {
    const fs::path script = dir_ / name;
    // The stream is a temporary, closed at the end of this statement. That matters because Linux
    // refuses to run a file that is still open for writing. The log it appends to is the proof
    // that this script was called.
    std::ofstream(script) << "#!/bin/sh\necho called >> '" << (dir_ / (name + ".log")).string() << "'\nexit 1\n";
    // A new file has no execute permission, and without it the script could not be started.
    fs::permissions(script, fs::perms::owner_all);
    return script;
  };
  AppSettings s = AppSettings::make_default();
  s.ffmpeg_path = fake("first");
  settings_->replace(s);
  const auto tone = pipeline::test::color_movie(32, 24, 10, 5, vorlux::test::Packing::None, false, 22050);
  ASSERT_TRUE(service_->request_load(file("a.swf", tone)));
  EXPECT_TRUE(fs::exists(dir_ / "first.log"));
  // The script exits with 1, yet there is a sound path: a failing FFmpeg does not cost the movie
  // its sound.
  EXPECT_TRUE(service_->request_audio_path());
  s.ffmpeg_path = fake("second");
  settings_->replace(s);
  ASSERT_TRUE(service_->request_load(file("b.swf", tone)));
  EXPECT_TRUE(fs::exists(dir_ / "second.log"));
}

TEST_F(PreviewTest, WideStageIsRenderedAtItsPreviewSize) {
  // A 1000 x 500 rectangle stretched over the whole 20000 x 500 stage.
  vorlux::test::SwfBuilder b;
  // Stage and shape sizes are in twips, 20 to a pixel, in the order left, right, top, bottom.
  b.stage({0, 20000 * 20, 0, 500 * 20}).frames(1).set_background(0x000000);
  b.tag(swf::TagCode::DefineShape, vorlux::test::rect_shape_body(1, {0, 1000 * 20, 0, 500 * 20},
                                                                  pipeline::test::frame_color(0)));
  // Stretches only sideways: 1000 * 20 gives the full 20000 pixels.
  const swf::Matrix stretch = vorlux::test::scale_translate(20.0, 1.0, 0, 0);
  b.tag(swf::TagCode::PlaceObject2, vorlux::test::place_object2_body(1, 1, &stretch)).show_frame();
  auto info = service_->request_load(file("wide.swf", b.build()));
  ASSERT_TRUE(info) << info.error().display();
  EXPECT_EQ(info->width, 20000u);
  auto f = service_->request_frame();
  ASSERT_TRUE(f) << f.error().display();
  // The info keeps the real stage width, but the picture is scaled to 1280 wide, and 500 * 1280 /
  // 20000 gives a height of 32.
  EXPECT_EQ(f->width, 1280u);
  EXPECT_EQ(f->height, 32u);
  // The whole stage is shown: its colour reaches both far corners.
  const std::uint32_t c = pipeline::test::frame_color(0);
  // Byte offsets of the first and the last pixel, the latter (32 * 1280 - 1) * 4 = 163836. If the
  // stage were cut off and not scaled down, the far corner could not be relied on to match the
  // near one.
  for (std::size_t at : {std::size_t{0}, (std::size_t{32} * 1280 - 1) * 4}) {
    EXPECT_EQ(f->rgba[at], c >> 16) << at;
    EXPECT_EQ(f->rgba[at + 2], c & 0xFF) << at;
  }
}

// A header with zero frames must still load and give a picture. Stepping has nowhere to go and
// seeking to 7 has no last frame to stop at, so both stay at frame 0. The width of 400 twips is 20
// pixels.
TEST_F(PreviewTest, MovieWithoutFrames) {
  vorlux::test::SwfBuilder b;
  b.stage({0, 400, 0, 200}).frames(0);
  ASSERT_TRUE(service_->request_load(file("empty.swf", b.build())));
  auto f = service_->request_advance();
  ASSERT_TRUE(f) << f.error().display();
  EXPECT_EQ(f->frame, 0u);
  EXPECT_EQ(f->width, 20u);
  ASSERT_TRUE(service_->request_seek(7));
  EXPECT_EQ(service_->request_frame()->frame, 0u);
}

TEST(PreviewThread, StartedThreadIsNamed) {
  vorlux::test::TempDir dir;
  vorlux::test::ScopedEnv env;
  env.set("XDG_DATA_HOME", (dir / "data").string());
  PreviewService s = PreviewService::start(make_shared_settings(AppSettings::make_default()));
  // The reply shows that the thread is up and serving requests before its name is looked for.
  EXPECT_EQ(s.request_frame().error().display(), "SWF runtime error: No SWF loaded for preview");
  bool named = false;
  // Linux lists each thread of the process here, with its name in comm. The kernel keeps at most
  // 15 characters, so a longer name would never compare equal.
  for (const auto& t : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(t.path() / "comm");
    std::string name;
    std::getline(comm, name);
    named = named || name == kPreviewThreadName;
  }
  EXPECT_TRUE(named);
}

}  // namespace
}  // namespace vorlux::service::test

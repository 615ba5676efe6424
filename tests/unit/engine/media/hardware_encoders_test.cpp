/*
 * Checks that detection reads FFmpeg's encoder list, tries the listed hardware encoders with a
 * one-frame encode and keeps the first that works for H.264 and for HEVC. Nearly all the process
 * tests use a shell script as FFmpeg: its body decides which probes succeed, and its call log
 * shows what was run. The state object stores the resulting record, so a test that needs a new
 * detection needs a new state. The last test runs the real program and checks only what holds on
 * any machine.
 */
#include "engine/media/hardware_encoders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "core/log.h"
#include "fake_ffmpeg.h"
#include "support/processes.h"

namespace vorlux::media {
namespace {

using namespace std::chrono_literals;

// Each test has its own directory, so its call log starts empty. TearDown runs before the
// directory is removed and fails the test if a child process is left.
class HardwareDetection : public ::testing::Test {
 protected:
  void SetUp() override { test::adopt_orphans(); }
  void TearDown() override {
    EXPECT_TRUE(test::child_processes().empty()) << test::describe_child_processes();
  }
  test::TempDir dir;
};

// Start of a fake's body: it answers the listing call and exits, so whatever a test appends is
// reached by probes alone. It leaves out hevc_nvenc and includes libx264, which must not be probed
// as hardware.
const char* kListing =
    "if has -encoders; then\n"
    "  echo ' V....D h264_nvenc  NVIDIA NVENC H.264 encoder'\n"
    "  echo ' V..... h264_qsv    H.264 (Intel Quick Sync Video acceleration)'\n"
    "  echo ' V..... h264_amf    AMD AMF H.264 Encoder'\n"
    "  echo ' V..... hevc_qsv    HEVC (Intel Quick Sync Video acceleration)'\n"
    "  echo ' V..... hevc_amf    AMD AMF HEVC encoder'\n"
    "  echo ' V....D libx264     libx264 H.264'\n"
    "  exit 0\n"
    "fi\n";

// Returns the first matching log line, or an empty string when there is none, so a missing line
// fails the caller's comparison.
std::string automatic_line(const log::LogCapture& cap) {
  for (const auto& l : cap.lines())
    if (l.find("Automatic H.264 encoder") != std::string::npos) return l;
  return {};
}

TEST_F(HardwareDetection, FirstWorkingEncoderOfEachFamily) {
  // NVENC is listed but its probe fails; QSV works; HEVC: QSV fails, AMF works.
  auto exe = test::write_fake_ffmpeg(dir, std::string(kListing) +
                                              "if has h264_nvenc; then echo 'no CUDA device' >&2; exit 1; fi\n"
                                              "if has hevc_qsv; then exit 1; fi\n"
                                              "exit 0\n");
  log::LogCapture cap;
  HardwareEncoderState state;
  HardwareEncoders r = detect_h264_encoders(exe, state);
  // The flags run nvenc, qsv, amf for H.264 and then the same for HEVC, so this is h264_qsv and
  // hevc_amf.
  EXPECT_EQ(r, (HardwareEncoders{false, true, false, false, false, true}));
  EXPECT_EQ(automatic_line(cap), "INFO vorlux_lib::engine::encoder] [Encoder] Automatic H.264 encoder: h264_qsv\n");
  // h264_amf is listed but absent here, since the search stops once h264_qsv works. Only the NVENC
  // probe carries "-gpu 0".
  const std::vector<std::string> want = {
      "-hide_banner -encoders",
      "-hide_banner -loglevel error -f lavfi -i color=c=black:s=256x256:d=0.04 -frames:v 1 -c:v h264_nvenc -gpu 0 -f null -",
      "-hide_banner -loglevel error -f lavfi -i color=c=black:s=256x256:d=0.04 -frames:v 1 -c:v h264_qsv -f null -",
      // hevc_nvenc is not listed, so it is not probed.
      "-hide_banner -loglevel error -f lavfi -i color=c=black:s=256x256:d=0.04 -frames:v 1 -c:v hevc_qsv -f null -",
      "-hide_banner -loglevel error -f lavfi -i color=c=black:s=256x256:d=0.04 -frames:v 1 -c:v hevc_amf -f null -",
  };
  // The families probe at the same time: each keeps its own order.
  auto family = [](const std::vector<std::string>& calls, const char* prefix) {
    // The listing call is kept in both filtered lists, so each comparison also proves that it came
    // before that family's probes. For "h264_" the result is the listing, nvenc, qsv.
    std::vector<std::string> out;
    for (const auto& c : calls)
      if (c.find(std::string("-c:v ") + prefix) != std::string::npos || c == "-hide_banner -encoders") out.push_back(c);
    return out;
  };
  const auto calls = test::fake_calls(dir);
  EXPECT_EQ(calls.size(), want.size());
  EXPECT_EQ(calls.front(), want.front());
  EXPECT_EQ(family(calls, "h264_"), family(want, "h264_"));
  EXPECT_EQ(family(calls, "hevc_"), family(want, "hevc_"));
}

// Every probe succeeds, so each family stops at its first listed encoder: the listing, h264_nvenc
// and hevc_qsv make three calls.
TEST_F(HardwareDetection, WorkingNvencStopsTheFamily) {
  auto exe = test::write_fake_ffmpeg(dir, std::string(kListing) + "exit 0\n");
  HardwareEncoderState state;
  EXPECT_EQ(detect_h264_encoders(exe, state), (HardwareEncoders{true, false, false, false, true, false}));
  auto calls = test::fake_calls(dir);
  ASSERT_EQ(calls.size(), 3u);
  // The two probes may be logged in either order. The listing stays first, and sorting the rest
  // puts h264 before hevc, because '2' sorts below 'e'.
  std::sort(calls.begin() + 1, calls.end());
  EXPECT_NE(calls[1].find("-c:v h264_nvenc -gpu 0"), std::string::npos);
  EXPECT_NE(calls[2].find("-c:v hevc_qsv -f null"), std::string::npos);
}

TEST_F(HardwareDetection, BackgroundDetectionIsTheOneLaterCallersGet) {
  // Only hevc_amf works, so no family stops early: three H.264 probes fail, then hevc_qsv fails
  // and hevc_amf succeeds.
  auto exe = test::write_fake_ffmpeg(dir, std::string(kListing) + "if has hevc_amf; then exit 0; fi\nexit 1\n");
  HardwareEncoderState state;
  state.start_background(exe);
  state.start_background(exe);  // once
  // Waits for the background run, so the stored record and the call log are complete before they
  // are checked.
  state.join_background();
  EXPECT_TRUE(state.detected());
  // Later callers get the stored record whatever executable they name.
  EXPECT_EQ(state.encoders(dir / "other"), (HardwareEncoders{false, false, false, false, false, true}));
  state.start_background(exe);  // done already: nothing runs
  auto calls = test::fake_calls(dir);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "-hide_banner -encoders"), 1);
  EXPECT_EQ(calls.size(), 6u);  // the listing and the five listed probes
}

// A program that cannot be started gives an empty record, not an error, and the log names libx264
// as the encoder to use.
TEST_F(HardwareDetection, UnstartableFfmpegFindsNothing) {
  log::LogCapture cap;
  HardwareEncoderState state;
  state.disable(Vendor::Qsv);
  EXPECT_EQ(detect_h264_encoders(dir / "missing-ffmpeg", state), HardwareEncoders{});
  EXPECT_NE(automatic_line(cap).find("Automatic H.264 encoder: libx264"), std::string::npos);
}

// The scripts would sleep for 30 s against limits of 150 ms. They use exec so that sleep replaces
// the shell: ending that one process leaves no child behind for TearDown to find.
TEST_F(HardwareDetection, HungListingOrProbeIsEndedAtItsTimeOut) {
  FfmpegTimeouts t;
  t.listing = 150ms;
  t.probe = 150ms;
  {
    auto exe = test::write_fake_ffmpeg(dir, "exec sleep 30\n", "hang-listing");
    HardwareEncoderState state(t);
    EXPECT_EQ(state.encoders(exe), HardwareEncoders{});
  }
  {
    // The only listed encoder's probe hangs.
    auto exe = test::write_fake_ffmpeg(dir, "if has -encoders; then echo ' h264_nvenc'; exit 0; fi\nexec sleep 30\n",
                                       "hang-probe");
    // A fresh state is needed here, as the earlier one already holds the record from the hung
    // listing.
    HardwareEncoderState state(t);
    EXPECT_EQ(state.encoders(exe), HardwareEncoders{});
    // Called directly, the probe takes its limit as an argument and reports a hang as plain
    // failure.
    EXPECT_FALSE(probe_hw_encoder(exe, "h264_nvenc", 100ms));
  }
}

TEST_F(HardwareDetection, DetectionRunsOnceForConcurrentCallers) {
  // The delay in every call keeps the first detection running while the other threads arrive, so
  // they meet one in progress and not a finished record.
  auto exe = test::write_fake_ffmpeg(dir, std::string("sleep 0.1\n") + kListing + "exit 0\n");
  HardwareEncoderState state;
  std::vector<HardwareEncoders> seen(4);
  std::vector<std::thread> threads;
  // The vector has its full size before any thread starts, so the references stay valid, and each
  // thread writes only its own element. The results are read after all the joins.
  for (auto& s : seen) threads.emplace_back([&state, &s, exe] { s = state.encoders(exe); });
  for (auto& t : threads) t.join();
  for (const auto& s : seen) EXPECT_EQ(s, (HardwareEncoders{true, false, false, false, true, false}));
  // A later call with another executable returns the stored record.
  EXPECT_EQ(state.encoders(dir / "other"), seen[0]);
  auto calls = test::fake_calls(dir);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "-hide_banner -encoders"), 1);
}

// Both codec prefixes map to the same vendor, and software or empty names map to None.
TEST_F(HardwareDetection, VendorOfNamesAndDisableFlags) {
  EXPECT_EQ(vendor_of("h264_nvenc"), Vendor::Nvenc);
  EXPECT_EQ(vendor_of("hevc_qsv"), Vendor::Qsv);
  EXPECT_EQ(vendor_of("h264_amf"), Vendor::Amf);
  EXPECT_EQ(vendor_of("libx264"), Vendor::None);
  EXPECT_EQ(vendor_of(""), Vendor::None);
  HardwareEncoderState state;
  state.disable(Vendor::Amf);
  // Disabling None must be harmless: the checks below find the Amf flag set and the other two
  // untouched.
  state.disable(Vendor::None);
  EXPECT_TRUE(state.disabled(Vendor::Amf));
  EXPECT_FALSE(state.disabled(Vendor::Nvenc));
  EXPECT_FALSE(state.disabled(Vendor::Qsv));
}

// Which encoders work depends on the machine, so the test adds up the flags of each family and
// allows 0 or 1. The automatic choice must be logged even if none is found.
TEST_F(HardwareDetection, RealFfmpegGivesAtMostOneEncoderPerFamily) {
  log::LogCapture cap;
  HardwareEncoderState state;
  HardwareEncoders r = state.encoders("ffmpeg");
  EXPECT_LE(int(r.h264_nvenc) + int(r.h264_qsv) + int(r.h264_amf), 1);
  EXPECT_LE(int(r.hevc_nvenc) + int(r.hevc_qsv) + int(r.hevc_amf), 1);
  EXPECT_FALSE(automatic_line(cap).empty());
}

}  // namespace
}  // namespace vorlux::media

/*
 * Checks the log's line format, its file and the capture helper used by other tests. Installing
 * the logger first clears oversized files from the folder, then opens vorlux.log there; lines
 * logged through the macros on any thread end up in that file.
 */
#include "core/log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "support/temp_dir.h"

namespace vorlux::log {
namespace {

TEST(LogLine, FormatIsByteExact) {
  std::tm t{};
  // Years in std::tm count from 1900 and months from 0, so these fields stand for 5 January 2026.
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 5;
  t.tm_hour = 7;
  t.tm_min = 3;
  t.tm_sec = 9;
  std::string out;
  format_log_line(out, spdlog::level::info, "vorlux_lib", "Mirel SWF to Video Converter starting...", t);
  EXPECT_EQ(out, "[2026-01-05 07:03:09 INFO vorlux_lib] Mirel SWF to Video Converter starting...");
  out.clear();
  format_log_line(out, spdlog::level::warn, "vorlux_lib::engine::audio", "two\nlines", t);
  EXPECT_EQ(out, "[2026-01-05 07:03:09 WARN vorlux_lib::engine::audio] two\nlines");
  EXPECT_EQ(level_word(spdlog::level::err), "ERROR");
}

// Binary mode keeps the line endings as stored, which the later search for a carriage return
// relies on.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// One process-wide logger: the file tests share one installation.
TEST(LogFile, CleanupWritesAndLevels) {
  test::TempDir dir;
  const auto logs = dir / "logs";
  std::filesystem::create_directories(logs / "sub");
  // The limit is inclusive: a file of exactly that size stays and one byte more removes it. The
  // current log is subject to the same rule, while files in subfolders are left alone.
  std::ofstream(logs / "exact.log") << std::string(kMaxLogFileBytes, 'x');
  std::ofstream(logs / "over.log") << std::string(kMaxLogFileBytes + 1, 'x');
  std::ofstream(logs / "vorlux.log") << std::string(kMaxLogFileBytes + 1, 'x');
  std::ofstream(logs / "sub" / "big.log") << std::string(kMaxLogFileBytes + 1, 'x');

  ASSERT_TRUE(init_logging_in(logs));
  EXPECT_TRUE(std::filesystem::exists(logs / "exact.log"));
  EXPECT_FALSE(std::filesystem::exists(logs / "over.log"));
  EXPECT_TRUE(std::filesystem::exists(logs / "sub" / "big.log"));

  VX_LOG_INFO("vorlux_lib", "Mirel SWF to Video Converter starting...");
  // Debug lines are below the file's level, so this one must not appear in the count below.
  VX_LOG_DEBUG("vorlux_lib", "never written");
  // Joining the thread before the file is read makes sure its line has been logged by then.
  std::thread([] { VX_LOG_ERROR("vorlux_lib::service::preview", "[Preview] {} failed", 3); }).join();

  const std::string text = slurp(logs / "vorlux.log");
  // "[YYYY-MM-DD HH:MM:SS " is 21 bytes; compare what follows it.
  std::vector<std::string> lines;
  std::stringstream ss(text);
  for (std::string l; std::getline(ss, l);) lines.push_back(l);
  // Two lines show more than the level filter: had the oversized vorlux.log been kept, its old
  // content would be in front of them. The check also guards the indexing that follows.
  ASSERT_EQ(lines.size(), 2u) << text;
  ASSERT_EQ(lines[0].size(), 21 + std::string("INFO vorlux_lib] Mirel SWF to Video Converter starting...").size());
  EXPECT_EQ(lines[0][0], '[');
  EXPECT_EQ(lines[0].substr(21), "INFO vorlux_lib] Mirel SWF to Video Converter starting...");
  EXPECT_EQ(lines[1].substr(21), "ERROR vorlux_lib::service::preview] [Preview] 3 failed");
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST(LogFile, UnopenableFileIsReported) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "logs" / "vorlux.log");  // a folder in the way
  EXPECT_FALSE(init_logging_in(dir / "logs"));
}

TEST(LogCapture, SeesLinesWithoutTimestamp) {
  LogCapture cap;
  VX_LOG_WARN("vorlux_lib::engine::tessellator", "[Tess] x={}", 1.5);
  ASSERT_EQ(cap.lines().size(), 1u);
  // A captured line starts after the bracket and timestamp, so tests can compare it whole, and it
  // includes the newline.
  EXPECT_EQ(cap.lines()[0], "WARN vorlux_lib::engine::tessellator] [Tess] x=1.5\n");
}

}  // namespace
}  // namespace vorlux::log

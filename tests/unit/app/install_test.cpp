// `cmake --install` of this build into a temporary prefix: the program, a
// desktop entry the desktop's own validator accepts, and the icon in every
// size of the hicolor theme, all named by the application identifier.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>

#include "program_harness.h"
#include "support/run_tool.h"
#include "support/scoped_env.h"

#if !defined(VORLUX_CMAKE) || !defined(VORLUX_BUILD_DIR)
#error "VORLUX_CMAKE and VORLUX_BUILD_DIR name cmake and this build"
#endif

namespace vorlux::test {
namespace {

namespace fs = std::filesystem;

// Key and value lines of a desktop entry's main group.
std::map<std::string, std::string> entry_keys(const std::string& text) {
  std::map<std::string, std::string> keys;
  std::istringstream in(text);
  bool main_group = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with('[')) {
      // The match is exact, so any other group header, such as one for a desktop action, turns
      // collecting off again. Lines ahead of the first header are skipped too.
      main_group = line == "[Desktop Entry]";
      continue;
    }
    const auto eq = line.find('=');
    // Only the first '=' splits the line, so a value may hold more of them. A key that appears
    // twice keeps its last value.
    if (main_group && eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return keys;
}

TEST(Install, ProgramDesktopEntryAndThemeIconsUnderThePrefix) {
  TempDir tmp;
  const fs::path prefix = tmp / "prefix";
  ScopedEnv env;
  // CMake puts DESTDIR in front of the install prefix, so a value inherited from a packaging shell
  // would send the files somewhere other than `prefix`.
  env.unset("DESTDIR");
  ASSERT_EQ(run_tool({VORLUX_CMAKE, "--install", VORLUX_BUILD_DIR, "--prefix", prefix.string()}), 0);

  struct stat st{};
  ASSERT_EQ(::stat((prefix / "bin" / "mirelvorlux").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR));

  const std::string id = kAppIdentifier;
  const fs::path entry = prefix / "share" / "applications" / (id + ".desktop");
  // The validator's report, warnings and hints included, in a file.
  const fs::path report = tmp / "validate.txt";
  // After `sh -c`, the first extra argument is $0 and the second $1. Passing the paths this way
  // keeps spaces or quotes in them from being read as shell text.
  ASSERT_EQ(run_tool({"sh", "-c", "desktop-file-validate \"$0\" > \"$1\" 2>&1", entry.string(), report.string()}), 0)
      << read_text(report);
  EXPECT_EQ(read_text(report), "") << "warnings or hints";
  const auto keys = entry_keys(read_text(entry));
  const std::pair<const char*, std::string> want[] = {
      {"Type", "Application"},
      {"Name", kTitle},
      {"Comment", "Mirel SWF to Video Converter - Industrial-grade SWF to Video converter"},
      {"Exec", "mirelvorlux %F"},
      {"Icon", id},
      {"MimeType", "application/x-shockwave-flash;"},
      {"StartupWMClass", id},
  };
  for (const auto& [key, value] : want) {
    const auto it = keys.find(key);
    // Fatal, because the next line reads through the iterator.
    ASSERT_NE(it, keys.end()) << key;
    EXPECT_EQ(it->second, value) << key;
  }

  for (const int side : {16, 32, 48, 64, 128, 256}) {
    const std::string size = std::to_string(side) + "x" + std::to_string(side);
    const fs::path icon = prefix / "share" / "icons" / "hicolor" / size / "apps" / (id + ".png");
    const std::string png = read_text(icon);
    // 24 bytes reach the end of the height field, so the fixed offsets below stay in range. A
    // missing icon reads as empty text and stops here as well.
    ASSERT_GE(png.size(), 24u) << icon;
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << icon;
    auto be32 = [&](std::size_t at) {
      std::uint32_t v = 0;
      // PNG stores numbers high byte first. The cast keeps bytes of 0x80 and above from being
      // sign-extended. A width of 256 is stored as 00 00 01 00, which gives 1 << 8 = 256.
      for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(png[at + i]);
      return v;
    };
    EXPECT_EQ(png.substr(12, 4), "IHDR") << icon;
    EXPECT_EQ(be32(16), static_cast<std::uint32_t>(side)) << icon;
    EXPECT_EQ(be32(20), static_cast<std::uint32_t>(side)) << icon;
  }
}

}  // namespace
}  // namespace vorlux::test

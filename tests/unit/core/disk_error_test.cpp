/*
 * Checks how disk failures are recognised and worded, both from an errno and from FFmpeg's printed
 * messages. In the second case the text is searched for a line about writing the output and its
 * reason is turned back into an errno, or into nothing if the failure lies elsewhere.
 */
#include "core/disk_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace vorlux {
namespace {

TEST(DiskError, TheDisksReasonWithTheFolder) {
  EXPECT_EQ(disk_error_text(ENOSPC, "/home/me/out"), "No space left on device (/home/me/out)");
  EXPECT_EQ(disk_error_text(EACCES, "/home/me/out"), "Permission denied (/home/me/out)");
  EXPECT_EQ(disk_error_text(EROFS, "/media/disk"), "Read-only file system (/media/disk)");
  for (int err : {ENOSPC, EDQUOT, EFBIG, EROFS, EACCES, EPERM}) EXPECT_TRUE(is_disk_errno(err)) << err;
  // Zero and general failures such as EIO or ENOENT do not count, although they too can come from
  // file calls.
  for (int err : {0, EIO, ENOENT, EISDIR, EINVAL, ENOMEM}) EXPECT_FALSE(is_disk_errno(err)) << err;
}

// FFmpeg 5.1's own lines: the disk's errno when a line about writing the
// output names it; warnings and lines about other files are not read.
TEST(DiskError, FfmpegLinesAboutWritingTheOutput) {
  const std::filesystem::path out = "/x/out/.clip.1234.part.mp4";
  // The reason must be found despite a "repeated" notice after it or a trailing carriage return.
  // "Permission denied" alone is not enough, since the encoder session and the font file are not
  // the output; nor is the output's path alone when the reason is invalid data.
  const struct {
    const char* lines;
    std::optional<int> err;
  } cases[] = {
      {"Guessed Channel Layout for Input Stream #0.0 : mono\n"
       "Error writing trailer of /x/out/.clip.1234.part.mp4: No space left on device\n"
       "Error closing file /x/out/.clip.1234.part.mp4: No space left on device",
       ENOSPC},
      {"[rawvideo @ 0x5561] Thread message queue blocking; consider raising the thread_queue_size option\n"
       "Could not write header for output file #0 (incorrect codec parameters ?): No space left on device\n"
       "Error initializing output stream 0:1 -- ",
       ENOSPC},
      {"av_interleaved_write_frame(): Disk quota exceeded\n    Last message repeated 3 times", EDQUOT},
      {"/x/out/.clip.1234.part.mp4: Read-only file system", EROFS},
      {"/x/out/.clip.1234.part.mp4: Permission denied\r\n", EACCES},
      {"[h264_qsv @ 0x55] Error creating a MFX session: Permission denied\n"
       "/x/in/font.ttf: Permission denied",
       std::nullopt},
      {"moov atom not found\n/x/out/.clip.1234.part.mp4: Invalid data found when processing input", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    EXPECT_EQ(ffmpeg_disk_errno(c.lines, out), c.err);
  }
}

}  // namespace
}  // namespace vorlux

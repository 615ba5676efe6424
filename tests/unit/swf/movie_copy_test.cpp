/*
 * Checks that uncompressed_movie turns packed movies into plain ones and that
 * write_ffmpeg_movie_copy puts the plain bytes into the temporary folder under a given name. The
 * returned TempFile owns that file and removes it when it is reset or destroyed. The fixture
 * points TMPDIR at a folder of its own, so counting the entries there shows what a call created or
 * left behind.
 */
#include "swf/movie_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "support/scoped_env.h"
#include "support/swf_writer.h"
#include "support/temp_dir.h"

namespace vorlux::swf {
namespace {

using test::ByteVec;
using test::Packing;

// LZMA packing belongs to version 13 and later, so this one movie suits all the packings used
// here.
test::SwfBuilder sample_movie() {
  test::SwfBuilder m;
  m.version(13).frames(3).set_background(0x112233).show_frame().show_frame().show_frame();
  return m;
}

ByteVec read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return ByteVec(std::istreambuf_iterator<char>(in), {});
}

// Members are destroyed in reverse order, so env_ goes before the folder that its variable names.
class MovieCopy : public ::testing::Test {
 protected:
  MovieCopy() { env_.set("TMPDIR", dir_.path().string()); }
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir_.path()), {}));
  }
  test::TempDir dir_;
  test::ScopedEnv env_;
};

TEST_F(MovieCopy, PackedMoviesBecomePlainOnesPlainStayByteForByte) {
  const ByteVec plain = sample_movie().build(Packing::None);
  for (auto packing : {Packing::Zlib, Packing::Lzma}) {
    auto u = uncompressed_movie(sample_movie().build(packing));
    ASSERT_TRUE(u.ok()) << u.error().display();
    EXPECT_EQ(*u, plain);
    // Both rounds use the same name. The second can succeed only because the first copy was
    // removed at the end of its round, as an existing file is refused.
    auto copy = write_ffmpeg_movie_copy(sample_movie().build(packing), "packed.swf");
    ASSERT_TRUE(copy.ok());
    EXPECT_EQ(read_all(copy->path()), plain);
  }
  // A plain movie is not rewritten, not even a wrong length field.
  const ByteVec odd = sample_movie().declared_length(999).build(Packing::None);
  auto copy = write_ffmpeg_movie_copy(odd, "plain.swf");
  ASSERT_TRUE(copy.ok());
  EXPECT_EQ(copy->path(), dir_.path() / "plain.swf");
  EXPECT_EQ(read_all(copy->path()), odd);
  struct stat st {};
  ASSERT_EQ(::stat(copy->path().c_str(), &st), 0);
  // The mask drops the file type bits of st_mode. Only the owner may read or write the copy.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  copy->reset();
  EXPECT_EQ(entries(), 0u);
}

TEST_F(MovieCopy, RemovedWithItsOwner) {
  const ByteVec movie = sample_movie().build();
  {
    auto a = write_ffmpeg_movie_copy(movie, "a.swf");
    ASSERT_TRUE(a.ok());
    platform::TempFile moved = std::move(a).value();
    EXPECT_EQ(entries(), 1u);
    platform::TempFile other;
    // Ownership passes from the result to `moved` and then to `other`. The emptied objects must
    // not delete the file, and it goes once, when `other` leaves the block.
    other = std::move(moved);
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(entries(), 1u);
  }
  EXPECT_EQ(entries(), 0u);
}

TEST_F(MovieCopy, NeverOpensAnExistingFileOrLink) {
  const ByteVec movie = sample_movie().build();
  { std::ofstream(dir_.path() / "taken.swf") << "someone else's"; }
  const auto target = dir_.path() / "target";
  { std::ofstream(target) << "keep"; }
  // The link points at a file with content, so an open that followed it would succeed and
  // overwrite "keep".
  ASSERT_EQ(::symlink(target.c_str(), (dir_.path() / "link.swf").c_str()), 0);

  auto r = write_ffmpeg_movie_copy(movie, "taken.swf");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), ErrorKind::Io);
  EXPECT_EQ(r.error().text(), "File exists (os error 17)");
  EXPECT_FALSE(write_ffmpeg_movie_copy(movie, "link.swf").ok());
  std::ifstream in(dir_.path() / "taken.swf");
  std::string s;
  std::getline(in, s);
  EXPECT_EQ(s, "someone else's");
  EXPECT_EQ(read_all(target), (ByteVec{'k', 'e', 'e', 'p'}));
  // taken.swf, target and link.swf: the refused calls neither added nor removed an entry.
  EXPECT_EQ(entries(), 3u);
}

TEST_F(MovieCopy, Failures) {
  ByteVec bad = sample_movie().build(Packing::Lzma);
  // Twelve bytes hold the 8-byte header and the 4-byte packed length, with no LZMA data after
  // them. The error kind is SwfParse, not Io.
  bad.resize(12);
  auto r = write_ffmpeg_movie_copy(bad, "bad.swf");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), ErrorKind::SwfParse);
  EXPECT_FALSE(write_ffmpeg_movie_copy(sample_movie().build(), "a/b.swf").ok());
  // A missing temporary folder is reported and not created.
  env_.set("TMPDIR", (dir_.path() / "missing").string());
  r = write_ffmpeg_movie_copy(sample_movie().build(), "x.swf");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "No such file or directory (os error 2)");
  EXPECT_EQ(entries(), 0u);
}

}  // namespace
}  // namespace vorlux::swf

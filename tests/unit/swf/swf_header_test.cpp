/*
 * Follows a movie from packed bytes to header values. decompress_swf unpacks the body and reads
 * the fixed fields, parse_tags splits the rest into tags, and read_swf_header joins both and puts
 * the failed stage in front of the error text. read_swf_file and load_swf_info do the same from a
 * path, and build_swf_info derives the name and duration. The movies come from SwfBuilder and are
 * then cut or altered at chosen bytes. Where damage is tolerated, the tests look for the log line
 * as well as the result.
 */
#include "swf/swf_header.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "core/log.h"
#include "support/swf_writer.h"
#include "support/temp_dir.h"
#include "swf/decompress.h"
#include "swf/swf_info.h"
#include "swf/tag_parser.h"

namespace vorlux::swf {
namespace {

using test::ByteVec;
using test::Packing;
using test::SwfBuilder;
using test::SwfWriter;

// Success comes back as "ok", so a case that wrongly reads shows up as a plain text mismatch. The
// kind is checked here for each failure.
std::string header_error(const ByteVec& bytes) {
  auto h = read_swf_header(bytes);
  if (h.ok()) return "ok";
  EXPECT_EQ(h.error().kind(), ErrorKind::SwfParse);
  return h.error().text();
}

// Works on its own copy, so the caller's movie stays intact and calls can be nested to change
// several bytes. `at` must lie inside the vector.
ByteVec with_byte(ByteVec v, std::size_t at, std::uint8_t b) {
  v[at] = b;
  return v;
}

TEST(ReadSwfHeader, BadInputsAnswerTheirTexts) {
  const ByteVec good = SwfBuilder().show_frame().build();
  const ByteVec zlib = SwfBuilder().show_frame().build(Packing::Zlib);
  ByteVec zlib_cut(zlib.begin(), zlib.begin() + 10);  // inflates to less than the rectangle
  const ByteVec lzma = SwfBuilder().show_frame().build(Packing::Lzma);
  // Keeps the 8-byte header, the 4-byte packed length and the 5 bytes of LZMA properties, so the
  // decoder starts properly. An LZMA stream must begin with a zero byte, so the 0xff filler is
  // invalid data and not merely a short input.
  ByteVec lzma_garbage(lzma.begin(), lzma.begin() + 17);
  for (int i = 0; i < 40; ++i) lzma_garbage.push_back(0xff);
  // Stops right after the packed length, before the LZMA properties.
  ByteVec zws_short(lzma.begin(), lzma.begin() + 12);
  struct Case {
    const char* name;
    ByteVec bytes;
    const char* text;
  };
  // The cases follow the order of the checks: size, signature, version, then the body. Seven bytes
  // fail the size check, while eight pass it and fail only when the stage rectangle is read.
  const Case cases[] = {
      {"empty", {}, "File too small to be a valid SWF"},
      {"seven bytes", ByteVec(good.begin(), good.begin() + 7), "File too small to be a valid SWF"},
      {"header only", ByteVec(good.begin(), good.begin() + 8),
       "Failed to decompress SWF: failed to fill whole buffer"},
      {"lower case", with_byte(with_byte(with_byte(good, 0, 'f'), 1, 'w'), 2, 's'), "Invalid SWF signature"},
      {"GFX", with_byte(with_byte(good, 1, 'F'), 2, 'X'), "Invalid SWF signature"},
      {"CWT", with_byte(zlib, 2, 'T'), "Invalid SWF signature"},
      {"version 0", with_byte(good, 3, 0), "Failed to decompress SWF: Invalid data: Invalid SWF version"},
      {"zlib cut short", zlib_cut, "Failed to decompress SWF: failed to fill whole buffer"},
      {"ZWS without its length", ByteVec(lzma.begin(), lzma.begin() + 10),
       "Failed to decompress SWF: failed to fill whole buffer"},
      {"ZWS without data", zws_short, "Failed to decompress SWF: failed to fill whole buffer"},
      {"LZMA garbage", lzma_garbage, "Failed to decompress SWF: Invalid data: Unable to decompress LZMA SWF."},
  };
  for (const Case& c : cases) EXPECT_EQ(header_error(c.bytes), c.text) << c.name;
}

TEST(ReadSwfHeader, DisplayTextCarriesTheKind) {
  auto h = read_swf_header(ByteVec{'F', 'W', 'S'});
  ASSERT_FALSE(h.ok());
  // display() puts the kind in front, which text() leaves out.
  EXPECT_EQ(h.error().display(), "SWF parse error: File too small to be a valid SWF");
}

TEST(ReadSwfHeader, HeaderValuesInEveryPacking) {
  struct Case {
    Rect stage;
    std::uint16_t rate;
    std::uint16_t frames;
    std::uint32_t width, height;
    double fps;
  };
  // Stage edges are in twips, 20 to a pixel, and the division drops the remainder: 11000 gives
  // 550, 39 - 20 = 19 gives 0, and 11019 still gives 550. The rate is 8.8 fixed point, so 0x0C80
  // is 12 + 128/256 = 12.5.
  const Case cases[] = {
      {{0, 11000, 0, 8000}, 0x1800, 100, 550, 400, 24.0},
      {{20, 39, 0, 11019}, 0x0C80, 1, 0, 550, 12.5},
      {{0, 20, 0, 20}, 0xF000, 65535, 1, 1, 240.0},
      {{0, 200, 0, 200}, 0, 3, 10, 10, 0.0},
      // max below min: the unsigned wrap of the difference, unchanged.
      {{200, 0, 0, 20}, 0x100, 1, (0u - 200u) / 20u, 1, 1.0},
  };
  for (Packing p : {Packing::None, Packing::Zlib, Packing::Lzma}) {
    for (const Case& c : cases) {
      // Version 15 is high enough for each packing, so no case depends on the leniency towards old
      // versions.
      const ByteVec bytes = SwfBuilder().version(15).stage(c.stage).frame_rate(c.rate).frames(c.frames).show_frame().build(p);
      auto h = read_swf_header(bytes);
      ASSERT_TRUE(h.ok()) << h.error().text();
      EXPECT_EQ(h->width, c.width);
      EXPECT_EQ(h->height, c.height);
      EXPECT_EQ(h->fps, c.fps);
      EXPECT_EQ(h->total_frames, c.frames);
      EXPECT_EQ(h->version, 15);
      EXPECT_FALSE(h->has_audio);
    }
  }
}

TEST(ReadSwfHeader, HasAudioLooksAtTopLevelSoundTagsOnly) {
  const ByteVec stream_head = {0x0a, 0x2a, 0x40, 0x00};         // 22 kHz ADPCM, 64 samples
  const ByteVec define_sound = {1, 0, 0x0a, 0, 0, 0, 0, 0, 0};  // id 1, no samples
  const ByteVec start_sound = {1, 0, 0};                        // id 1, empty sound info
  // `body` is a reference, so the vectors above must outlive the cases.
  struct Case {
    TagCode code;
    const ByteVec& body;
    bool want;
  };
  // StartSound only triggers a sound defined by another tag, so it does not count as audio by
  // itself.
  const Case cases[] = {{TagCode::SoundStreamHead2, stream_head, true},
                        {TagCode::SoundStreamHead, stream_head, true},
                        {TagCode::DefineSound, define_sound, true},
                        {TagCode::StartSound, start_sound, false}};
  for (const Case& c : cases) {
    auto h = read_swf_header(SwfBuilder().tag(c.code, c.body).show_frame().build());
    ASSERT_TRUE(h.ok()) << h.error().text();
    EXPECT_EQ(h->has_audio, c.want) << static_cast<int>(c.code);
  }
  // The same stream head that counts at the top level is placed inside a sprite, where it must not
  // count.
  const ByteVec inner = test::tag_bytes(TagCode::SoundStreamHead2, stream_head);
  auto h = read_swf_header(SwfBuilder().tag(TagCode::DefineSprite, test::define_sprite_body(1, 1, inner)).build());
  ASSERT_TRUE(h.ok()) << h.error().text();
  EXPECT_FALSE(h->has_audio);
}

TEST(ReadSwfHeader, MendedFaultsOfDamagedFiles) {
  // One capture serves the whole test, so it has to exist before the first movie is read.
  log::LogCapture capture;
  // A declared length of 4 GiB is never reserved; a mismatch only warns.
  auto huge = read_swf_header(SwfBuilder().declared_length(0xffffffffu).build(Packing::Zlib));
  ASSERT_TRUE(huge.ok()) << huge.error().text();
  EXPECT_TRUE(capture.contains("WARN vorlux_lib::swf] SWF header declares 4294967295 bytes"));
  EXPECT_TRUE(read_swf_header(SwfBuilder().declared_length(1).build(Packing::Lzma)).ok());

  // A long tag header claiming 4 GB, and a tag cut short, end the list cleanly.
  const ByteVec claim = {0x3f, 0x00, 0xff, 0xff, 0xff, 0xff, 1, 2, 3};
  const ByteVec body = test::rect_shape_body(1, {0, 100, 0, 100}, 0xff0000);
  ByteVec cut = test::tag_bytes(TagCode::DefineShape, body);
  cut.resize(cut.size() - 3);
  // The three tails are a length far beyond the data, a shape missing its last 3 bytes, and a
  // single byte where a tag header needs two. In `claim` the header reads 0x003f, whose low six
  // bits are 63, the mark that a 32-bit length follows.
  for (const ByteVec& tail : {claim, cut, ByteVec{0x40}}) {
    auto h = read_swf_header(SwfBuilder().show_frame().raw(tail).build(Packing::None, false));
    EXPECT_TRUE(h.ok()) << h.error().text();
  }

  // A zlib stream cut short keeps what was inflated, with an error line.
  ByteVec zlib = SwfBuilder().frames(7).show_frame().show_frame().build(Packing::Zlib);
  zlib.resize(zlib.size() - 6);  // drops the checksum and the last bytes
  auto cut_zlib = read_swf_header(zlib);
  ASSERT_TRUE(cut_zlib.ok()) << cut_zlib.error().text();
  // The frame count sits near the start of the body, so it survives a cut at the end. An unusual
  // count shows that it was really read.
  EXPECT_EQ(cut_zlib->total_frames, 7u);
  EXPECT_TRUE(capture.contains("ERROR vorlux_lib::swf] damaged zlib stream"));

  // An LZMA stream cut short keeps what was decoded.
  ByteVec lzma = SwfBuilder().frames(9).show_frame().show_frame().build(Packing::Lzma);
  // Cuts into the end of the compressed data. The header fields were decoded long before that
  // point.
  lzma.resize(lzma.size() - 4);
  auto cut_lzma = read_swf_header(lzma);
  ASSERT_TRUE(cut_lzma.ok()) << cut_lzma.error().text();
  EXPECT_EQ(cut_lzma->total_frames, 9u);
}

TEST(Decompress, StopsAtTheCapAndKeepsWhatWasInflated) {
  ByteVec big(5000, 0);  // ShowFrame-free filler inside an unknown tag
  SwfBuilder b;
  // The 5000-byte body lies far beyond the cap of 1024, so the cut falls inside this tag in each
  // packing.
  b.tag(1000, big);
  for (Packing p : {Packing::None, Packing::Zlib, Packing::Lzma}) {
    log::LogCapture capture;
    auto buf = decompress_swf(b.build(p), 1024);
    ASSERT_TRUE(buf.ok()) << buf.error().text();
    EXPECT_EQ(buf->data.size(), 1024u);
    // The error line is expected for packed movies only, though a plain one is cut to the same
    // size.
    if (p != Packing::None) {
      EXPECT_TRUE(capture.contains("ERROR vorlux_lib::swf] SWF body exceeds 1024 bytes"));
    }
    // The tag still states 5000 bytes but fewer are left. The parser ends the list there without
    // an error, so the result is empty and not a tag with a short body.
    auto tags = parse_tags(*buf);
    ASSERT_TRUE(tags.ok());  // the cut-off tag is dropped
    EXPECT_TRUE(tags->empty());
  }
}

TEST(Decompress, ReaderAcceptsGfxAndCfxAndNamesOtherSignatures) {
  ByteVec plain = SwfBuilder().frames(3).build();
  ByteVec zlib = SwfBuilder().frames(4).build(Packing::Zlib);
  plain[0] = 'G', plain[1] = 'F', plain[2] = 'X';
  zlib[0] = 'C', zlib[1] = 'F', zlib[2] = 'X';
  // Different frame counts, 3 and 4, show that each movie's own header was read.
  EXPECT_EQ(decompress_swf(plain)->num_frames, 3);
  EXPECT_EQ(decompress_swf(zlib)->num_frames, 4);
  plain[0] = 'X';
  EXPECT_EQ(decompress_swf(plain).error().text(), "Invalid data: Invalid SWF");
  // The bare reader has no minimum size check, so three bytes fail as a short read.
  // read_swf_header answers the same input with its "too small" text.
  EXPECT_EQ(decompress_swf(ByteVec{'F', 'W', 'S'}).error().text(), "failed to fill whole buffer");
}

TEST(Decompress, OldVersionsOfCompressedFilesReadWithAWarning) {
  log::LogCapture capture;
  // Zlib packing came with version 6 and LZMA with version 13, so both movies are one version too
  // old.
  EXPECT_TRUE(read_swf_header(SwfBuilder().version(5).build(Packing::Zlib)).ok());
  EXPECT_TRUE(read_swf_header(SwfBuilder().version(12).build(Packing::Lzma)).ok());
  EXPECT_TRUE(capture.contains("WARN vorlux_lib::swf] zlib-compressed SWF with version 5"));
  EXPECT_TRUE(capture.contains("WARN vorlux_lib::swf] LZMA-compressed SWF with version 12"));
}

TEST(TagFraming, ShortAndLongHeadersAndNestedSprites) {
  // 70 bytes need the long header form: a short header has six bits for the length, and 63 is
  // taken as the mark for the long form, which leaves 62 as its largest size.
  const ByteVec payload(70, 7);
  ByteVec inner_sprite_tags = test::tag_bytes(TagCode::ShowFrame, ByteVec{});
  ByteVec end = test::tag_bytes(TagCode::End, ByteVec{});
  inner_sprite_tags.insert(inner_sprite_tags.end(), end.begin(), end.end());
  // Sprite 2 is wrapped first, then its tag and an End become the content of sprite 1. Each level
  // needs its own End, which must close only that level.
  ByteVec outer = test::tag_bytes(TagCode::DefineSprite, test::define_sprite_body(2, 1, inner_sprite_tags));
  outer.insert(outer.end(), end.begin(), end.end());
  SwfBuilder b;
  b.tag(1000, ByteVec{1, 2, 3}, true).tag(1001, payload).tag(TagCode::DefineSprite, test::define_sprite_body(1, 1, outer)).show_frame();
  auto buf = decompress_swf(b.build());
  ASSERT_TRUE(buf.ok());
  auto tags = parse_tags(*buf);
  ASSERT_TRUE(tags.ok()) << tags.error().text();
  // Two unknown tags, the outer sprite, ShowFrame and the End that closes the movie. Nested tags
  // are not counted here.
  ASSERT_EQ(tags->size(), 5u);
  EXPECT_EQ((*tags)[0].code, 1000);
  EXPECT_EQ((*tags)[0].body.size(), 3u);
  EXPECT_EQ((*tags)[1].body.size(), 70u);
  const auto* s1 = (*tags)[2].as<DefineSprite>();
  // as<>() gives null for a tag of another type, so the test has to stop here before using the
  // pointer.
  ASSERT_NE(s1, nullptr);
  EXPECT_EQ(s1->id, 1);
  // The inner sprite and the End after it.
  ASSERT_EQ(s1->tags.size(), 2u);
  const auto* s2 = s1->tags[0].as<DefineSprite>();
  ASSERT_NE(s2, nullptr);
  EXPECT_EQ(s2->id, 2);
  ASSERT_EQ(s2->tags.size(), 2u);
  EXPECT_EQ(s2->tags[0].kind(), TagCode::ShowFrame);
  EXPECT_EQ((*tags)[4].kind(), TagCode::End);
}

TEST(TagFraming, SpriteNestingIsCapped) {
  // Builds from the inside out: each round wraps the tags so far in one more sprite, so nest(2) is
  // an empty sprite inside a sprite.
  auto nest = [](int levels) {
    ByteVec tags;
    for (int i = 0; i < levels; ++i) tags = test::tag_bytes(TagCode::DefineSprite, test::define_sprite_body(1, 1, tags));
    return SwfBuilder().raw(tags).build();
  };
  // The limit itself is still accepted, and one level more is refused.
  EXPECT_TRUE(read_swf_header(nest(kMaxSpriteNesting)).ok());
  auto deep = read_swf_header(nest(kMaxSpriteNesting + 1));
  ASSERT_FALSE(deep.ok());
  // rfind with position 0 tests for a prefix. This one names the tag stage, as opposed to "Failed
  // to decompress SWF".
  EXPECT_EQ(deep.error().text().rfind("Failed to parse SWF: ", 0), 0u) << deep.error().text();
}

TEST(ReadSwfFile, ReadsFilesAndNamesReadFailures) {
  test::TempDir dir;
  const ByteVec bytes = SwfBuilder().frames(12).build(Packing::Zlib);
  {
    // The block closes the stream, so the bytes are on disk before the file is read.
    std::ofstream f(dir / "a.swf", std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  auto h = read_swf_file(dir / "a.swf");
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(h->total_frames, 12u);

  // On Linux a folder can be opened for reading, and it is the read that fails, with EISDIR.
  auto folder = read_swf_file(dir.path());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().kind(), ErrorKind::SwfParse);
  EXPECT_EQ(folder.error().text(), "Failed to read file: " + os_error_text(EISDIR));
  auto missing = load_swf_info(dir / "missing.swf");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "Failed to read file: " + os_error_text(ENOENT));

  auto a = load_swf_info(dir / "a.swf");
  auto b = load_swf_info(dir / "a.swf");
  ASSERT_TRUE(a.ok() && b.ok());
  // The size is that of the packed file, not of the inflated movie.
  EXPECT_EQ(a->file_size, bytes.size());
  EXPECT_EQ(a->file_name, "a.swf");
  EXPECT_EQ(a->file_path, dir / "a.swf");
  EXPECT_EQ(a->total_frames, 12u);
  // 36 characters is the length of a UUID in text form: 32 hex digits and 4 hyphens. Loading the
  // same file twice gives two ids, so an id names a load and not a file.
  EXPECT_EQ(a->id.size(), 36u);
  EXPECT_NE(a->id, b->id);
}

// Only regular files are read: a FIFO without a writer, a socket or a device
// would hold the reader up or never end. A NUL names no file.
TEST(ReadSwfFile, RefusesWhatIsNotARegularFile) {
  test::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe.swf").c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = (dir / "s.swf").string();
  // Strictly less, so that a zero byte from the cleared `addr` remains after the copied path as
  // its terminator.
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::copy(sock_path.begin(), sock_path.end(), addr.sun_path);
  // Binding is what creates the socket's entry in the folder.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  for (const std::filesystem::path& p : {dir / "pipe.swf", std::filesystem::path("/dev/zero")}) {
    auto r = read_file_bytes(p);
    ASSERT_FALSE(r.ok()) << p;
    EXPECT_EQ(r.error().display(), "SWF parse error: Failed to read file: not a regular file") << p;
  }
  EXPECT_FALSE(read_file_bytes(dir / "s.swf").ok());  // a socket cannot even be opened
  ::close(sock);
  // The temporary stream closes at the end of this statement. The file must exist for the next
  // check to mean anything.
  std::ofstream(dir / "a.swf") << "FWS";
  // The explicit length 2 keeps the NUL and the 'x' after it. A system call would stop at the NUL
  // and open the existing a.swf, so ENOENT shows that the full name was looked at.
  auto nul = read_file_bytes(std::filesystem::path((dir / "a.swf").string() + std::string("\0x", 2)));
  ASSERT_FALSE(nul.ok());
  EXPECT_EQ(nul.error().text(), "Failed to read file: " + os_error_text(ENOENT));
}

TEST(BuildSwfInfo, NamesAndDuration) {
  SwfHeader h{24.0, 550, 400, 100, true, 10};
  const SwfInfo info = build_swf_info(h, "id-1", "/movies/intro.swf", 1234);
  EXPECT_EQ(info.id, "id-1");
  EXPECT_EQ(info.file_size, 1234u);
  EXPECT_EQ(info.width, 550u);
  EXPECT_EQ(info.height, 400u);
  EXPECT_TRUE(info.has_audio);
  EXPECT_EQ(info.version, 10);
  // 100 frames at 24 per second last about 4.17 seconds.
  EXPECT_DOUBLE_EQ(info.duration_secs, 100.0 / 24.0);

  struct NameCase {
    const char* path;
    const char* name;
  };
  // A backslash separates folders on this platform too, and a trailing slash is ignored. A path
  // ending in ".." or made of "/" alone has no name. The byte 0xff is not valid UTF-8 and becomes
  // U+FFFD, written EF BF BD.
  for (auto [path, name] : {NameCase{"C:\\movies\\intro.swf", "intro.swf"}, NameCase{"a/b/..", ""},
                            NameCase{"/", ""}, NameCase{"", ""}, NameCase{"clip.swf", "clip.swf"},
                            NameCase{"dir/x.swf/", "x.swf"}, NameCase{"d/\xff.swf", "\xEF\xBF\xBD.swf"}}) {
    EXPECT_EQ(build_swf_info(h, "", path, 0).file_name, name) << path;
  }
  // A rate that cannot divide the frame count gives a duration of 0, not infinity, a negative time
  // or NaN. NaN is its own case because it fails comparisons, so a test like fps <= 0 would let it
  // through.
  for (double fps : {0.0, -1.0, std::nan("")}) {
    h.fps = fps;
    EXPECT_EQ(build_swf_info(h, "", "x", 0).duration_secs, 0.0);
  }
}

}  // namespace
}  // namespace vorlux::swf

// Bitmaps and fonts of the shared corpus's one-tag-per-file movies, checked
// against an independent decode of the same tag data done here with the
// plain libraries.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>

#include "engine/model/parse_movie.h"
#include "image_fixtures.h"
#include "support/corpus.h"
#include "swf/tag_parser.h"

namespace vorlux::engine {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Keeps the raw tags beside the movie built from them, so a test can decode a tag itself and look
// up the same id in the parsed result.
struct Loaded {
  swf::SwfFile file;
  ParsedMovie movie;
};

std::optional<Loaded> load(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator stop the line from being read as a function
  // declaration.
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto swf = swf::read_swf(bytes);
  if (!swf.ok()) return std::nullopt;
  Loaded out{std::move(swf).value(), {}};
  // Runs after the move, so the movie is built from the tags that stay in the returned object.
  out.movie = parse_movie(out.file.tags, 1, 1, 1.0, out.file.buffer.num_frames);
  return out;
}

fs::path crate_dir(const fs::path& corpus) { return corpus / "parser" / "ruffle-swf-crate"; }

bool is_bitmap_tag(const swf::Tag& t) {
  return t.as<swf::DefineBits>() || t.as<swf::DefineBitsJpeg>() || t.as<swf::DefineBitsLossless>();
}

std::uint16_t bitmap_id(const swf::Tag& t) {
  if (const auto* b = t.as<swf::DefineBits>()) return b->id;
  if (const auto* j = t.as<swf::DefineBitsJpeg>()) return j->id;
  // Dereferenced without a check, so callers must have passed the tag through is_bitmap_tag or an
  // equivalent test first.
  return t.as<swf::DefineBitsLossless>()->id;
}

Bytes inflate_all(swf::Bytes z, std::size_t expected) {
  // The spare byte lets a stream longer than expected show up as a longer result, and keeps the
  // buffer non-empty when expected is 0. Z_BUF_ERROR is accepted because a surplus may not fit;
  // whatever was inflated is returned, so the result can also be short.
  Bytes out(expected + 1);
  uLongf size = static_cast<uLongf>(out.size());
  const int rc = uncompress(out.data(), &size, z.data(), static_cast<uLong>(z.size()));
  EXPECT_TRUE(rc == Z_OK || rc == Z_BUF_ERROR) << rc;
  out.resize(size);
  return out;
}

const BitmapCharacter& bitmap_of(const ParsedMovie& m, std::uint16_t id) {
  // Both at and get throw when the id is missing or belongs to another kind of character, which
  // fails the calling test.
  return std::get<BitmapCharacter>(m.characters.at(id));
}

// Reference decode of a JPEG stream to RGBA with the given alpha plane.
Bytes reference_rgba(const Bytes& jpeg, const Bytes& alpha, int& w, int& h) {
  const Bytes rgb = test::reference_jpeg_rgb(jpeg, w, h);
  Bytes rgba;
  for (std::size_t p = 0; p < rgb.size() / 3; ++p) {
    // A non-empty alpha plane needs a byte for each pixel, because it is indexed without a bounds
    // check.
    rgba.insert(rgba.end(), {rgb[p * 3], rgb[p * 3 + 1], rgb[p * 3 + 2], alpha.empty() ? std::uint8_t{255} : alpha[p]});
  }
  return rgba;
}

// Each two-byte marker is removed only if it is really there, so empty tables or data without
// markers pass through unchanged.
Bytes strip(swf::Bytes b, bool leading_soi, bool trailing_eoi) {
  Bytes v(b.begin(), b.end());
  if (leading_soi && v.size() >= 2 && v[0] == 0xFF && v[1] == 0xD8) v.erase(v.begin(), v.begin() + 2);
  if (trailing_eoi && v.size() >= 2 && v[v.size() - 2] == 0xFF && v.back() == 0xD9) v.resize(v.size() - 2);
  return v;
}

// The tools' "tables, end, start, image" layout as one stream: the first
// end-start pair ahead of the frame header goes.
Bytes one_stream(Bytes v) {
  auto find = [&](std::initializer_list<std::uint8_t> pat) {
    return std::search(v.begin(), v.end(), pat.begin(), pat.end());
  };
  const auto pair = find({0xFF, 0xD9, 0xFF, 0xD8});
  // Takes whichever comes first, a baseline (C0) or a progressive (C2) frame header. A failed
  // search gives end(), so when no pair exists the comparison is false and nothing is erased.
  const auto sof = std::min(find({0xFF, 0xC0}), find({0xFF, 0xC2}));
  if (pair < sof) v.erase(pair, pair + 4);
  return v;
}

TEST(CorpusBitmaps, EveryBitmapTagGivesABitmap) {
  VX_REQUIRE_CORPUS(corpus);
  std::size_t seen = 0;
  for (const auto& entry : fs::directory_iterator(crate_dir(corpus))) {
    if (entry.path().extension() != ".swf") continue;
    auto loaded = load(entry.path());
    if (!loaded) continue;  // files the reader refuses are the reader's tests
    for (const swf::Tag& t : loaded->file.tags) {
      if (!is_bitmap_tag(t)) continue;
      ++seen;
      const std::uint16_t id = bitmap_id(t);
      ASSERT_TRUE(loaded->movie.characters.count(id)) << entry.path().filename() << " id " << id;
      EXPECT_TRUE(std::holds_alternative<BitmapCharacter>(loaded->movie.characters.at(id)))
          << entry.path().filename() << " id " << id;
    }
  }
  // Guards against passing on a directory in which no bitmap tag was ever reached.
  EXPECT_GT(seen, 0u);
}

TEST(CorpusBitmaps, JpegBitmapsMatchAReferenceDecode) {
  VX_REQUIRE_CORPUS(corpus);
  for (const char* name : {"DefineBits-JpegTables-MX.swf", "DefineBitsJpeg2-MX.swf", "DefineBitsJpeg3.swf"}) {
    SCOPED_TRACE(name);
    auto loaded = load(crate_dir(corpus) / name);
    ASSERT_TRUE(loaded);
    // Carried from tag to tag: DefineBits images depend on the tables, so the JpegTables tag has
    // to come before them in the file.
    swf::Bytes tables;
    std::size_t checked = 0;
    for (const swf::Tag& t : loaded->file.tags) {
      Bytes jpeg, alpha;
      std::uint16_t id = 0;
      if (const auto* jt = t.as<swf::JpegTables>()) {
        tables = jt->data;
        continue;
      } else if (const auto* b = t.as<swf::DefineBits>()) {
        // Tables lose their end marker and the image its start marker, so the two halves read as
        // one JPEG stream.
        jpeg = strip(tables, false, true);
        const Bytes image = strip(b->jpeg_data, true, false);
        jpeg.insert(jpeg.end(), image.begin(), image.end());
        id = b->id;
      } else if (const auto* j = t.as<swf::DefineBitsJpeg>()) {
        jpeg.assign(j->image_data.begin(), j->image_data.end());
        id = j->id;
        // The alpha plane's length is not taken from the tag but from the image size, so the JPEG
        // is decoded once just for w and h before the plane is inflated.
        if (j->version >= 3 && !j->alpha_data.empty()) {
          int w = 0, h = 0;
          (void)test::reference_jpeg_rgb(one_stream(jpeg), w, h);
          alpha = inflate_all(j->alpha_data, static_cast<std::size_t>(w) * h);
        }
      } else {
        continue;
      }
      int w = 0, h = 0;
      const Bytes expected = reference_rgba(one_stream(jpeg), alpha, w, h);
      const BitmapCharacter& got = bitmap_of(loaded->movie, id);
      EXPECT_EQ(got.width, static_cast<std::uint32_t>(w));
      EXPECT_EQ(got.height, static_cast<std::uint32_t>(h));
      // Compared inside EXPECT_TRUE so that a mismatch prints one line and not two whole pixel
      // buffers.
      EXPECT_TRUE(*got.rgba == expected) << "pixels differ for id " << id;
      ++checked;
    }
    EXPECT_GT(checked, 0u);
  }
}

// Straight-alpha reference of one lossless tag, written out plainly.
Bytes reference_lossless(const swf::DefineBitsLossless& l) {
  const std::size_t w = l.width, h = l.height;
  // Starts out transparent black, which is what pixels keep when their index lies beyond the
  // colour table.
  Bytes out(w * h * 4, 0);
  const bool alpha = l.version == 2;
  auto straight = [](std::uint8_t c, std::uint8_t a) -> std::uint8_t {
    if (a == 0) return 0;
    // Adding a / 2 rounds to nearest: 64 at alpha 128 gives (16320 + 64) / 128 = 128. The cap
    // handles a colour above its alpha, such as 200 at alpha 100, which would give 510. At alpha
    // 255 the value is unchanged.
    return static_cast<std::uint8_t>(std::min(255u, (c * 255u + a / 2u) / a));
  };
  if (l.format == swf::BitmapFormat::ColorMap8) {
    // Rows are padded to a multiple of 4 bytes, so a width of 5 takes 8. The padding must be
    // counted or later rows would be read shifted.
    const std::size_t entry = alpha ? 4 : 3, row = (w + 3) / 4 * 4;
    const Bytes d = inflate_all(l.data, l.num_colors * entry + row * h);
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        // The checked at() throws on short data. Once it succeeds, the whole table in front of the
        // pixels is present, so the unchecked entry access below stays in range.
        const std::size_t i = d.at(l.num_colors * entry + y * row + x);
        if (i >= l.num_colors) continue;
        const std::uint8_t* c = &d[i * entry];
        const std::uint8_t a = alpha ? c[3] : 255;
        std::uint8_t* px = &out[(y * w + x) * 4];
        px[0] = straight(c[0], a), px[1] = straight(c[1], a), px[2] = straight(c[2], a), px[3] = a;
      }
  } else if (l.format == swf::BitmapFormat::Rgb32) {
    const Bytes d = inflate_all(l.data, w * h * 4);
    for (std::size_t p = 0; p < w * h; ++p) {
      // In version 1 the leading byte is not alpha, so it is ignored. Four-byte pixels need no row
      // padding.
      const std::uint8_t a = alpha ? d.at(p * 4) : 255;
      out[p * 4] = straight(d.at(p * 4 + 1), a);
      out[p * 4 + 1] = straight(d.at(p * 4 + 2), a);
      out[p * 4 + 2] = straight(d.at(p * 4 + 3), a);
      out[p * 4 + 3] = a;
    }
  } else {
    // Two bytes per pixel, again padded to 4: a width of 3 uses 6 bytes and takes 8.
    const std::size_t row = (w * 2 + 3) / 4 * 4;
    const Bytes d = inflate_all(l.data, row * h);
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        const unsigned v = (d.at(y * row + x * 2) << 8) | d.at(y * row + x * 2 + 1);
        std::uint8_t* px = &out[(y * w + x) * 4];
        const unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        // Repeating the top bits in the low ones stretches 5 bits over the full range: 31 becomes
        // 255 and 16 becomes 132, where a plain shift would stop at 248.
        px[0] = static_cast<std::uint8_t>(r << 3 | r >> 2);
        px[1] = static_cast<std::uint8_t>(g << 3 | g >> 2);
        px[2] = static_cast<std::uint8_t>(b << 3 | b >> 2);
        px[3] = 255;
      }
  }
  return out;
}

TEST(CorpusBitmaps, LosslessBitmapsMatchAReferenceDecode) {
  VX_REQUIRE_CORPUS(corpus);
  for (const char* name : {"DefineBitsLossless.swf", "DefineBitsLossless2.swf"}) {
    SCOPED_TRACE(name);
    auto loaded = load(crate_dir(corpus) / name);
    ASSERT_TRUE(loaded);
    std::size_t checked = 0;
    for (const swf::Tag& t : loaded->file.tags) {
      const auto* l = t.as<swf::DefineBitsLossless>();
      if (!l) continue;
      const BitmapCharacter& got = bitmap_of(loaded->movie, l->id);
      EXPECT_EQ(got.width, l->width);
      EXPECT_EQ(got.height, l->height);
      EXPECT_TRUE(*got.rgba == reference_lossless(*l)) << "pixels differ for id " << l->id;
      ++checked;
    }
    EXPECT_GT(checked, 0u);
  }
}

TEST(CorpusFonts, DefineFont3AdvancesInFont2Units) {
  VX_REQUIRE_CORPUS(corpus);
  auto loaded = load(crate_dir(corpus) / "DefineFont3-CS6.swf");
  ASSERT_TRUE(loaded);
  bool found = false;
  for (const auto& [id, c] : loaded->movie.characters) {
    const auto* f = std::get_if<FontCharacter>(&c);
    // Fonts without layout data have no advances to check; the found flag makes sure at least one
    // font did.
    if (!f || f->advances.empty()) continue;
    found = true;
    // DefineFont3 units are 20 times finer than DefineFont2 units, so an advance left unscaled
    // would appear as 15400 and not 770.
    EXPECT_NE(std::find(f->advances.begin(), f->advances.end(), 770), f->advances.end());
    EXPECT_NE(std::find(f->advances.begin(), f->advances.end(), 610), f->advances.end());
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace vorlux::engine

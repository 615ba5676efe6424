// The movie model: what the renderer works from after one pass over a
// movie's tags. parse_movie builds it; the render engine owns it from the
// movie's load until the next load. Plain values, read-only after the parse;
// pixels are shared between a Bitmap entry and the frame snapshots that
// show it, never copied per frame.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "engine/model/display_list.h"
#include "engine/model/shape_records.h"

namespace vorlux::engine {

using Frame = std::vector<DisplayCommand>;
using Pixels = std::shared_ptr<const std::vector<std::uint8_t>>;

struct ShapeCharacter {
  ShapeRecords records;
  FillStyles fill_styles;
  LineStyles line_styles;
  std::uint16_t id = 0;
  bool non_zero_winding = false;  // DefineShape4's UsesFillWindingRule
  // A DefineMorphShape's end (the fields above hold its start): the same edges
  // with their end coordinates, and the end styles, index-aligned.
  bool is_morph = false;
  ShapeRecords end_records = {};
  FillStyles end_fill_styles = {};
  LineStyles end_line_styles = {};
};

struct SpriteCharacter {
  std::vector<Frame> frames;
  std::uint16_t id = 0;
  std::uint16_t num_frames = 0;  // as the tag declares
};

struct BitmapCharacter {
  Pixels rgba;  // width * height * 4, straight alpha, never null
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t id = 0;
};

struct TextBounds {
  float x = 0, y = 0, width = 0, height = 0;  // pixels
  bool operator==(const TextBounds&) const = default;
};

// One record of a static text: what it changes of the text state, and its
// glyphs. Positions are twips in the text's own space (before its matrix).
struct StaticTextRecord {
  std::optional<std::uint16_t> font_id;
  std::optional<swf::Rgba> color;
  std::optional<std::int32_t> x;       // the pen's new x
  std::optional<std::int32_t> y;       // the new baseline
  std::optional<std::uint16_t> height;  // the font's em height in twips, with font_id
  struct Glyph {
    std::uint32_t index = 0;   // into the font's glyphs
    std::int32_t advance = 0;  // twips the pen moves after the glyph
    bool operator==(const Glyph&) const = default;
  };
  std::vector<Glyph> glyphs;
  bool operator==(const StaticTextRecord&) const = default;
};

enum class TextAlign : std::uint8_t { Left = 0, Right = 1, Center = 2, Justify = 3 };

// The character format an HTML edit text gives a run of its characters;
// what it leaves unset comes from the edit text itself.
struct TextFormat {
  std::string face;                // a font name; empty: the edit text's font
  std::uint32_t size = 0;          // em height in twips; 0: the edit text's
  std::optional<swf::Rgba> color;  // none: the edit text's colour
  std::optional<TextAlign> align;  // of the paragraph; none: the edit text's
  std::int32_t letter_spacing = 0; // twips added after every character
  bool bold = false;
  bool italic = false;
  bool kerning = false;  // the font's kerning pairs apply
  bool operator==(const TextFormat&) const = default;
};

// Characters of an edit text, up to (excluding) `end`, in one format.
struct FormatRun {
  std::size_t end = 0;
  TextFormat format;
  bool operator==(const FormatRun&) const = default;
};

// What an edit text lays out by. Lengths in twips.
struct EditTextFacts {
  std::int32_t x_min = 0, y_min = 0, x_max = 0, y_max = 0;  // its bounds
  std::uint16_t font_height = 0;                            // em height
  TextAlign align = TextAlign::Left;
  std::int32_t left_margin = 0, right_margin = 0, indent = 0, leading = 0;
  bool word_wrap = false;
  bool multiline = false;
  bool use_outlines = false;  // drawn from the font's own glyphs; else in a device font
  bool border = false;        // a white box with a black frame behind the text
  // HTML text: the formats of its characters in order, the last run ending
  // at the text's end; empty for plain text.
  std::vector<FormatRun> formats;
};

struct TextCharacter {
  std::vector<std::uint16_t> glyph_indices;  // glyph indices; character codes for edit texts
  std::vector<StaticTextRecord> records;     // static texts
  Matrix matrix;                             // static texts: text space to the character's
  std::optional<EditTextFacts> edit;         // edit texts
  TextBounds bounds;
  std::optional<std::uint16_t> font_id;
  swf::Rgba color{0, 0, 0, 255};
  std::uint16_t id = 0;
  bool editable = false;
};

struct VideoStreamCharacter {
  std::uint16_t id = 0;
  std::uint16_t num_frames = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t codec = 0;  // the SWF CodecID
  bool smoothing = false;
};

struct KerningPair {
  std::uint16_t left = 0;
  std::uint16_t right = 0;
  std::int32_t adjustment = 0;  // font units
  bool operator==(const KerningPair&) const = default;
};

// Outlines, advances, kerning and metrics in units of a 1024 em square.
struct FontCharacter {
  std::string name;  // DefineFont2 and 3; empty for the others
  std::vector<ShapeRecords> glyph_shapes;
  std::vector<std::uint16_t> glyph_codes;
  std::vector<std::int32_t> advances;
  std::vector<KerningPair> kerning;
  std::uint16_t id = 0;
  std::uint16_t em_square = 1024;
  std::uint16_t ascent = 800;
  std::uint16_t descent = 200;
  std::uint16_t leading = 0;
  bool has_layout = false;
  bool bold = false;
  bool italic = false;
};

struct ButtonPart {
  ColorTransform color_transform;
  Matrix matrix;
  std::uint16_t character_id = 0;
  std::uint16_t depth = 0;
  BlendMode blend_mode = BlendMode::Normal;  // DefineButton2 records only
  bool operator==(const ButtonPart&) const = default;
};

struct ButtonCharacter {
  std::vector<ButtonPart> up_records;
  std::uint16_t id = 0;
};

using Character = std::variant<ShapeCharacter, SpriteCharacter, BitmapCharacter, TextCharacter,
                               VideoStreamCharacter, FontCharacter, ButtonCharacter>;

// The most recently decoded JPEG bitmap when a frame ended; rgba is null
// (and the numbers 0) before the first one.
struct FrameBitmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t id = 0;
  Pixels rgba;
};

struct EncodedVideoFrame {
  std::uint16_t frame_num = 0;
  std::vector<std::uint8_t> data;
  bool operator==(const EncodedVideoFrame&) const = default;
};

struct ParsedMovie {
  std::vector<Frame> frames;
  std::vector<FrameBitmap> frame_bitmaps;
  std::map<std::uint16_t, Character> characters;  // walked in ascending id
  std::map<std::uint16_t, std::vector<EncodedVideoFrame>> video_streams;
  double frame_rate = 0;
  swf::Rgba background{255, 255, 255, 255};
  std::uint32_t total_frames = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool is_video_swf = false;
  // Ids of JPEG bitmaps decoded in more than one frame: a movie that
  // animates by redefining one bitmap, as opposed to one with a photo.
  std::set<std::uint16_t> multi_frame_bitmap_ids;
};

}  // namespace vorlux::engine

// Parsed SWF tag records: one plain struct per tag kind, in the variant
// TagData. Spans and string views point into the SwfBuffer the tags were
// parsed from and live as long as it. Strings are the file's bytes, not yet
// decoded (callers decode them with utf8_lossy where text is needed).
//
// Tags that nothing reads keep only their raw body (RawTag), as do codes the
// reader does not know and FreeCharacter; Tag::body always holds the raw body.
// Which record a tag code gives:
//   DefineShape 1-4 -> DefineShape         DefineMorphShape 1-2 -> DefineMorphShape
//   DefineBits -> DefineBits                JPEGTables -> JpegTables
//   DefineBitsJPEG2/3/4 -> DefineBitsJpeg   DefineBitsLossless 1-2 -> DefineBitsLossless
//   DefineFont 1-3 -> DefineFont            DefineFont4 -> DefineFont4
//   DefineFontInfo 1-2 -> DefineFontInfo    DefineText 1-2 -> DefineText
//   DefineEditText -> DefineEditText        PlaceObject 1-4 -> PlaceObject
//   RemoveObject 1-2 -> RemoveObject        DefineSprite -> DefineSprite
//   DefineButton 1-2 -> DefineButton        DefineButtonCxform -> DefineButtonCxform
//   DefineSound -> DefineSound              SoundStreamHead 1-2 -> SoundStreamHead
//   SoundStreamBlock -> SoundStreamBlock    StartSound 1-2 -> StartSound
//   DefineVideoStream, VideoFrame, SetBackgroundColor, DoAction, DoInitAction,
//   ExportAssets, SymbolClass, FrameLabel, FileAttributes, Metadata -> same name
//   DoABC, DoABC2 -> DoAbc                  everything else -> RawTag
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "swf/byte_reader.h"
#include "swf/shape_records.h"
#include "swf/tag_codes.h"
#include "swf/types.h"

namespace vorlux::swf {

struct Tag;

struct RawTag {};

// --- Shapes -----------------------------------------------------------------

struct DefineShape {
  std::uint16_t id = 0;
  std::uint8_t version = 1;  // 1 to 4
  Rect shape_bounds;
  Rect edge_bounds;  // version 4; else equal to shape_bounds
  bool uses_fill_winding_rule = false;  // version 4 (non-zero winding)
  bool uses_non_scaling_strokes = false;
  bool uses_scaling_strokes = false;
  std::vector<FillStyle> fill_styles;
  std::vector<LineStyle> line_styles;
  std::vector<ShapeRecord> records;
};

// DefineMorphShape 1 and 2. Start and end styles are index-aligned; the end
// records carry the same edges as the start with the end coordinates.
struct DefineMorphShape {
  std::uint16_t id = 0;
  std::uint8_t version = 1;  // 1 or 2
  Rect start_bounds;
  Rect end_bounds;
  Rect start_edge_bounds;  // version 2
  Rect end_edge_bounds;    // version 2
  bool uses_non_scaling_strokes = false;
  bool uses_scaling_strokes = false;
  std::vector<FillStyle> start_fill_styles;
  std::vector<FillStyle> end_fill_styles;
  std::vector<LineStyle> start_line_styles;
  std::vector<LineStyle> end_line_styles;
  std::vector<ShapeRecord> start_records;
  std::vector<ShapeRecord> end_records;
};

// --- Bitmaps ----------------------------------------------------------------

// DefineBits: JPEG data without its tables (they come from JPEGTables).
struct DefineBits {
  std::uint16_t id = 0;
  Bytes jpeg_data;
};

struct JpegTables {
  Bytes data;
};

// DefineBitsJPEG2, 3 and 4: image data (JPEG, PNG or GIF), and for 3 and 4 a
// zlib-compressed alpha plane.
struct DefineBitsJpeg {
  std::uint16_t id = 0;
  std::uint8_t version = 2;  // 2, 3 or 4
  Bytes image_data;
  Bytes alpha_data;          // versions 3 and 4; may be empty
  std::uint16_t deblocking = 0;  // version 4, 8.8 fixed point
};

enum class BitmapFormat : std::uint8_t { ColorMap8 = 3, Rgb15 = 4, Rgb32 = 5 };

// DefineBitsLossless 1 and 2: zlib-compressed pixels (and colour table).
struct DefineBitsLossless {
  std::uint16_t id = 0;
  std::uint8_t version = 1;  // 2 has alpha
  BitmapFormat format = BitmapFormat::Rgb32;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint16_t num_colors = 0;  // ColorMap8: the table's entry count (file value + 1)
  Bytes data;                    // the zlib stream
};

// --- Fonts and text -----------------------------------------------------------

struct KerningRecord {
  std::uint16_t left_code = 0;
  std::uint16_t right_code = 0;
  std::int16_t adjustment = 0;
  bool operator==(const KerningRecord&) const = default;
};

struct Glyph {
  std::vector<ShapeRecord> records;  // in the font's em square (1024 units; DefineFont3: 20480)
  std::uint16_t code = 0;            // DefineFont2/3; 0 for DefineFont
  std::int16_t advance = 0;          // from the layout; 0 without one
  std::optional<Rect> bounds;        // from the layout
};

struct FontLayout {
  std::uint16_t ascent = 0;
  std::uint16_t descent = 0;
  std::int16_t leading = 0;
  std::vector<KerningRecord> kerning;
};

// DefineFont (version 1: outlines only), DefineFont2 and DefineFont3.
struct DefineFont {
  std::uint16_t id = 0;
  std::uint8_t version = 1;  // 1, 2 or 3
  std::string_view name;     // versions 2 and 3
  bool is_small_text = false;
  bool is_shift_jis = false;
  bool is_ansi = false;
  bool is_italic = false;
  bool is_bold = false;
  bool wide_codes = false;
  std::uint8_t language = 0;
  std::vector<Glyph> glyphs;
  std::optional<FontLayout> layout;
};

// DefineFont4: an embedded CFF font, kept as its bytes.
struct DefineFont4 {
  std::uint16_t id = 0;
  std::string_view name;
  bool is_italic = false;
  bool is_bold = false;
  bool has_font_data = false;
  Bytes data;
};

// DefineFontInfo 1 and 2: glyph codes of a DefineFont.
struct DefineFontInfo {
  std::uint16_t id = 0;
  std::uint8_t version = 1;
  std::string_view name;
  bool is_small_text = false, is_shift_jis = false, is_ansi = false, is_italic = false, is_bold = false;
  bool wide_codes = false;
  std::uint8_t language = 0;  // version 2
  std::vector<std::uint16_t> codes;
};

struct GlyphEntry {
  std::uint32_t index = 0;  // into the font's glyphs
  std::int32_t advance = 0;
  bool operator==(const GlyphEntry&) const = default;
};

struct TextRecord {
  std::optional<std::uint16_t> font_id;
  std::optional<Rgba> color;  // alpha 255 in DefineText
  std::optional<std::int16_t> x_offset;
  std::optional<std::int16_t> y_offset;
  std::optional<std::uint16_t> height;  // set with font_id
  std::vector<GlyphEntry> glyphs;
};

// DefineText and DefineText2.
struct DefineText {
  std::uint16_t id = 0;
  std::uint8_t version = 1;
  Rect bounds;
  Matrix matrix;
  std::vector<TextRecord> records;
};

enum class TextAlign : std::uint8_t { Left = 0, Right = 1, Center = 2, Justify = 3 };

struct EditTextLayout {
  TextAlign align = TextAlign::Left;
  std::uint16_t left_margin = 0;
  std::uint16_t right_margin = 0;
  std::uint16_t indent = 0;
  std::int16_t leading = 0;
};

struct DefineEditText {
  std::uint16_t id = 0;
  Rect bounds;
  bool word_wrap = false, multiline = false, password = false, read_only = false;
  bool auto_size = false, no_select = false, border = false, was_static = false;
  bool html = false, use_outlines = false;
  std::optional<std::uint16_t> font_id;
  std::optional<std::string_view> font_class;
  std::uint16_t height = 0;  // twips, with a font or font class
  std::optional<Rgba> color;
  std::optional<std::uint16_t> max_length;
  std::optional<EditTextLayout> layout;
  std::string_view variable_name;
  std::optional<std::string_view> initial_text;
};

// --- Placement ------------------------------------------------------------------

// One filter of a filter list, kept as its type and raw bytes.
struct Filter {
  std::uint8_t type = 0;  // 0 drop shadow ... 7 gradient bevel
  Bytes data;             // the filter's fields after the type byte
};

// PlaceObject 1 to 3 (PlaceObject4 is read as 3 with its extra data kept).
struct PlaceObject {
  std::uint8_t version = 1;
  std::uint16_t depth = 0;
  bool is_move = false;  // modifies the object at depth (versions 2 and 3)
  std::optional<std::uint16_t> character_id;
  std::optional<Matrix> matrix;
  std::optional<ColorTransform> color_transform;  // with alpha from version 2
  std::optional<std::uint16_t> ratio;
  std::optional<std::string_view> name;
  std::optional<std::uint16_t> clip_depth;
  std::optional<std::string_view> class_name;  // version 3
  std::vector<Filter> filters;                 // version 3
  std::optional<BlendMode> blend_mode;         // version 3
  std::optional<std::uint8_t> bitmap_cache;    // version 3
  std::optional<bool> visible;                 // version 3
  std::optional<Rgba> background_color;        // version 3
  Bytes clip_actions;                          // raw, when present
  Bytes amf_data;                              // PlaceObject4
};

struct RemoveObject {
  std::uint8_t version = 1;
  std::uint16_t depth = 0;
  std::optional<std::uint16_t> character_id;  // version 1
};

// --- Sprites and buttons -------------------------------------------------------

struct DefineSprite {
  std::uint16_t id = 0;
  std::uint16_t frame_count = 0;
  std::vector<Tag> tags;  // the sprite's own tags, its End tag included
};

struct ButtonRecord {
  bool state_up = false, state_over = false, state_down = false, state_hit_test = false;
  std::uint16_t character_id = 0;
  std::uint16_t depth = 0;
  Matrix matrix;
  ColorTransform color_transform;  // DefineButton2 only; neutral in DefineButton
  std::vector<Filter> filters;     // DefineButton2
  BlendMode blend_mode = BlendMode::Normal;
};

struct ButtonAction {
  std::uint16_t conditions = 0;  // DefineButton2's condition bits; 0 in DefineButton
  Bytes actions;
};

struct DefineButton {
  std::uint16_t id = 0;
  std::uint8_t version = 1;
  bool track_as_menu = false;
  std::vector<ButtonRecord> records;
  std::vector<ButtonAction> actions;
};

struct DefineButtonCxform {
  std::uint16_t id = 0;
  ColorTransform color_transform;
};

// --- Sound ------------------------------------------------------------------------

enum class SoundCompression : std::uint8_t {
  UncompressedNative = 0, Adpcm = 1, Mp3 = 2, Uncompressed = 3, Nellymoser16k = 4, Nellymoser8k = 5,
  Nellymoser = 6, G711ALaw = 7, G711MuLaw = 8, Speex = 11,
};

struct SoundFormat {
  SoundCompression compression = SoundCompression::UncompressedNative;
  std::uint8_t rate = 0;  // 0: 5512 Hz, 1: 11025, 2: 22050, 3: 44100
  bool is_16bit = false;
  bool is_stereo = false;
  std::uint32_t sample_rate() const { return rate == 0 ? 5512 : 11025u << (rate - 1); }
};

struct DefineSound {
  std::uint16_t id = 0;
  SoundFormat format;
  std::uint32_t sample_count = 0;
  Bytes data;
};

struct SoundStreamHead {
  std::uint8_t version = 1;
  SoundFormat playback;
  SoundFormat stream;
  std::uint16_t samples_per_block = 0;
  std::int16_t latency_seek = 0;  // MP3 streams only
};

struct SoundStreamBlock {
  Bytes data;
};

struct SoundEnvelopePoint {
  std::uint32_t sample = 0;  // position in 44 kHz samples
  std::uint16_t left = 0;    // 0 to 32768
  std::uint16_t right = 0;
};

struct SoundInfo {
  bool stop = false;
  bool no_multiple = false;
  std::optional<std::uint32_t> in_point;
  std::optional<std::uint32_t> out_point;
  std::optional<std::uint16_t> loop_count;
  std::vector<SoundEnvelopePoint> envelope;
};

// StartSound (by id) and StartSound2 (by class name).
struct StartSound {
  std::uint8_t version = 1;
  std::uint16_t id = 0;
  std::string_view class_name;
  SoundInfo info;
};

// --- Video --------------------------------------------------------------------------

enum class VideoCodec : std::uint8_t { H263 = 2, ScreenVideo = 3, Vp6 = 4, Vp6Alpha = 5, ScreenVideo2 = 6, H264 = 7 };

struct DefineVideoStream {
  std::uint16_t id = 0;
  std::uint16_t num_frames = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t deblocking = 0;
  bool smoothing = false;
  std::uint8_t codec = 0;  // the CodecID, see VideoCodec
};

struct VideoFrame {
  std::uint16_t stream_id = 0;
  std::uint16_t frame_num = 0;
  Bytes data;
};

// --- Control and scripts ---------------------------------------------------------------

struct SetBackgroundColor {
  Rgba color;  // alpha 255
};

struct DoAction {
  Bytes actions;
};

struct DoInitAction {
  std::uint16_t sprite_id = 0;
  Bytes actions;
};

// DoABC (72, no flags) and DoABC2 (82, with flags and name).
struct DoAbc {
  bool has_header = false;
  std::uint32_t flags = 0;
  std::string_view name;
  Bytes data;  // the ABC bytecode
};

struct SymbolEntry {
  std::uint16_t id = 0;
  std::string_view name;
};

struct ExportAssets {
  std::vector<SymbolEntry> assets;
};

struct SymbolClass {
  std::vector<SymbolEntry> symbols;
};

struct FrameLabel {
  std::string_view label;
  bool is_anchor = false;
};

struct FileAttributes {
  bool use_direct_blit = false;
  bool use_gpu = false;
  bool has_metadata = false;
  bool actionscript3 = false;
  bool use_network = false;
  std::uint32_t flags = 0;  // the raw field
};

struct Metadata {
  std::string_view xml;
};

using TagData =
    std::variant<RawTag, DefineShape, DefineMorphShape, DefineBits, JpegTables, DefineBitsJpeg,
                 DefineBitsLossless, DefineFont, DefineFont4, DefineFontInfo, DefineText, DefineEditText,
                 PlaceObject, RemoveObject, DefineSprite, DefineButton, DefineButtonCxform, DefineSound,
                 SoundStreamHead, SoundStreamBlock, StartSound, DefineVideoStream, VideoFrame,
                 SetBackgroundColor, DoAction, DoInitAction, DoAbc, ExportAssets, SymbolClass, FrameLabel,
                 FileAttributes, Metadata>;

struct Tag {
  std::uint16_t code = 0;
  Bytes body;  // the tag's body, its header excluded
  TagData data;

  TagCode kind() const { return static_cast<TagCode>(code); }
  template <class T>
  const T* as() const { return std::get_if<T>(&data); }
};

}  // namespace vorlux::swf

// The pass over the main timeline: each tag recorded in the statistics,
// then turned into commands or dictionary entries.
#include "engine/model/parse_movie.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/log.h"
#include "engine/model/frame_command.h"
#include "engine/model/movie_builder.h"
#include "engine/model/parse_log.h"

namespace vorlux::engine {
namespace {

using swf::TagCode;

// FreeCharacter ids up to this value get a trace line.
constexpr std::uint16_t kFreeCharacterTraceMaxId = 19;


std::string color_text(const swf::Rgba& c) { return fmt::format("[{}, {}, {}, {}]", c.r, c.g, c.b, c.a); }

void add_shape(MovieBuilder& b, const swf::DefineShape& s) {
  // A single shape on the main timeline is enough for finish() not to treat the movie as a video
  // SWF.
  b.saw_shape();
  VX_LOG_DEBUG(kDisplayListTarget, "  [parse] DefineShape id={} version={} records={} fills={} lines={}", s.id,
               s.version, s.records.size(), s.fill_styles.size(), s.line_styles.size());
  // The winding rule flag is honoured for version 4 only; other versions get false whatever the
  // record holds.
  b.put_character(s.id, ShapeCharacter{s.records, s.fill_styles, s.line_styles, s.id,
                                       s.version == 4 && s.uses_fill_winding_rule});
}

void add_morph_shape(MovieBuilder& b, const swf::DefineMorphShape& m) {
  b.saw_shape();
  VX_LOG_DEBUG(kDisplayListTarget, "  [parse] DefineMorphShape id={} version={} (using start shape)", m.id,
               m.version);
  // The start shape fills the places that add_shape uses for records and styles, with false for
  // the winding rule flag, and the end shape's data follows.
  b.put_character(m.id, ShapeCharacter{m.start_records, m.start_fill_styles, m.start_line_styles, m.id, false, true,
                                       m.end_records, m.end_fill_styles, m.end_line_styles});
}

// Splits the nested tags into frames as MovieBuilder does for the main timeline, but in local
// lists. Only the finished sprite reaches the builder, so nested tags change neither the
// statistics nor the open main frame.
void add_sprite(MovieBuilder& b, const swf::DefineSprite& s) {
  SpriteCharacter sprite;
  sprite.id = s.id;
  // The declared count is stored beside the real lists and the two may differ: a frame_count of 5
  // with two ShowFrame tags and nothing after them leaves num_frames at 5 with two lists.
  sprite.num_frames = s.frame_count;
  Frame current;
  for (const swf::Tag& tag : s.tags) {
    if (tag.kind() == TagCode::ShowFrame) {
      current.emplace_back(ShowFrameCommand{});
      sprite.frames.push_back(std::move(current));
      current = Frame{};
    } else if (auto cmd = frame_command_of_tag(tag)) {
      // Nested tags that yield no command are dropped here.
      current.push_back(std::move(*cmd));
    }
  }
  // Trailing commands form a last frame; the test keeps a sprite that ends in ShowFrame from
  // gaining an extra empty one.
  if (!current.empty()) sprite.frames.push_back(std::move(current));
  VX_LOG_DEBUG(kDisplayListTarget, "  [parse] DefineSprite id={} num_frames={} frame_tag_groups={}", s.id,
               s.frame_count, sprite.frames.size());
  b.put_character(s.id, std::move(sprite));
}

void add_font(MovieBuilder& b, const swf::DefineFont& f) {
  // Converted before the logging because the info line prints the converted codes and advances,
  // and moved into the builder only after that.
  FontCharacter font = font_character(f);
  if (f.version == 1) {
    VX_LOG_DEBUG(kDisplayListTarget, "  [parse] DefineFont id={}", f.id);
  } else {
    // Every version other than 1 is logged as DefineFont2, the same grouping that tag_kind_name
    // uses.
    VX_LOG_DEBUG(kDisplayListTarget, "  [parse] DefineFont2 id={} glyphs={} has_layout={}", f.id, f.glyphs.size(),
                 f.layout.has_value());
    VX_LOG_INFO(kDisplayListTarget, "  [parse] DefineFont2 id={} glyph_codes=[{}] advances=[{}]", f.id,
                fmt::join(font.glyph_codes, ", "), fmt::join(font.advances, ", "));
  }
  b.put_character(f.id, std::move(font));
}

void add_text(MovieBuilder& b, const swf::DefineText& t) {
  TextCharacter text = text_character(t);
  VX_LOG_DEBUG(kDisplayListTarget, "  [parse] {} id={} bounds=({:},{:},{:},{:}) records={} color={} glyphs={}",
               t.version == 1 ? "DefineText" : "DefineText2", t.id, text.bounds.x, text.bounds.y, text.bounds.width,
               text.bounds.height, t.records.size(), color_text(text.color), text.glyph_indices.size());
  b.put_character(t.id, std::move(text));
}

void add_edit_text(MovieBuilder& b, const swf::DefineEditText& t) {
  TextCharacter text = text_character(t);
  // The text_len value is the number of glyph indices after conversion, which need not equal the
  // length of the string in the tag.
  VX_LOG_DEBUG(kDisplayListTarget, "  [parse] DefineEditText id={} bounds=({:},{:},{:},{:}) text_len={}", t.id,
               text.bounds.x, text.bounds.y, text.bounds.width, text.bounds.height, text.glyph_indices.size());
  b.put_character(t.id, std::move(text));
}

void add_button(MovieBuilder& b, const swf::DefineButton& button) {
  ButtonCharacter entry = button_character(button);
  VX_LOG_DEBUG(kDisplayListTarget, "  [parse] {} id={} with {} up records",
               button.version == 1 ? "DefineButton" : "DefineButton2", button.id, entry.up_records.size());
  b.put_character(button.id, std::move(entry));
}

void add_video_stream(MovieBuilder& b, const swf::DefineVideoStream& v) {
  // With this flag set and no shape seen, finish() takes the frame total from the collected video
  // frames if there are any.
  b.saw_video_stream();
  VX_LOG_DEBUG(kDisplayListTarget, "  [parse] DefineVideoStream id={} {}x{} frames={} codec={}", v.id, v.width,
               v.height, v.num_frames, video_codec_name(v.codec));
  b.put_character(v.id, VideoStreamCharacter{v.id, v.num_frames, v.width, v.height, v.codec, v.smoothing});
}

void add_lossless(MovieBuilder& b, const swf::DefineBitsLossless& l) {
  // The decoder gets the colour table size as count minus one, so 256 colours become 255 and fit a
  // byte. Zero is handled apart because 0 - 1 would turn into 255 in the cast.
  const auto table_size = static_cast<std::uint8_t>(l.num_colors == 0 ? 0 : l.num_colors - 1);
  auto bitmap = decode_lossless_bitmap(l.version, static_cast<std::uint8_t>(l.format), table_size, l.width,
                                       l.height, l.data);
  VX_LOG_DEBUG(kDisplayListTarget, "  [parse] DefineBitsLossless id={} {}x{} format={} decoded={}", l.id, l.width,
               l.height, bitmap_format_name(l.format, l.num_colors), bitmap.has_value());
  b.add_lossless_bitmap(l.id, std::move(bitmap));
}

// Frees nothing: the character stays in the builder's dictionary, and the tag leads at most to a
// trace line.
void free_character(const swf::Tag& tag) {
  if (tag.body.size() < 2) return;
  // The id is stored low byte first, so the bytes 0x05 0x01 give 5 + 256 = 261. A body too short
  // to hold it has been turned away above.
  const auto id = static_cast<std::uint16_t>(tag.body[0] | (tag.body[1] << 8));
  if (id <= kFreeCharacterTraceMaxId) VX_LOG_AT(spdlog::level::trace, kDisplayListTarget, "  [parse] FreeCharacter id={}", id);
}

// Routes each tag to the on() overload for its record type. The JPEG tables are the only data kept
// here from tag to tag; everything else goes into the builder, which is held by reference and must
// outlive the pass.
class Pass {
 public:
  explicit Pass(MovieBuilder& b) : b_(b) {}

  void tag(const swf::Tag& tag) {
    // Recording comes before the dispatch so that ShowFrame and tags without any effect are
    // counted as well.
    b_.statistics().record(tag_kind_name(tag));
    // ShowFrame is recognised by its code, not by a record type, and has to return here because no
    // on() overload closes a frame.
    if (tag.kind() == TagCode::ShowFrame) {
      b_.show_frame();
      return;
    }
    std::visit([&](const auto& record) { on(tag, record); }, tag.data);
  }

 private:
  void on(const swf::Tag& tag, const swf::RawTag&) {
    if (tag.kind() == TagCode::FreeCharacter) free_character(tag);
  }
  void on(const swf::Tag& tag, const swf::PlaceObject&) { add_command(tag); }
  void on(const swf::Tag& tag, const swf::RemoveObject&) { add_command(tag); }
  void on(const swf::Tag&, const swf::VideoFrame& v) { b_.add_video_frame(v.stream_id, v.frame_num, v.data); }
  void on(const swf::Tag&, const swf::SetBackgroundColor& bg) { b_.set_background(bg.color); }
  void on(const swf::Tag&, const swf::DefineShape& s) { add_shape(b_, s); }
  void on(const swf::Tag&, const swf::DefineMorphShape& m) { add_morph_shape(b_, m); }
  // Later DefineBits tags use these tables until another JpegTables tag replaces them.
  void on(const swf::Tag&, const swf::JpegTables& t) { jpeg_tables_ = t.data; }
  void on(const swf::Tag&, const swf::DefineBits& bits) {
    // DefineBits data may lack the coding tables it needs, so the shared ones are joined in before
    // decoding. If no JpegTables tag has come yet, the tables passed are empty.
    const std::vector<std::uint8_t> jpeg = join_jpeg_tables(jpeg_tables_, bits.jpeg_data);
    auto bitmap = decode_jpeg_alpha(jpeg, {});
    VX_LOG_DEBUG(kDisplayListTarget, "  [parse] DefineBits id={} data_len={} decoded={}", bits.id,
                 bits.jpeg_data.size(), bitmap.has_value());
    b_.add_jpeg_bitmap(bits.id, std::move(bitmap));
  }
  void on(const swf::Tag&, const swf::DefineBitsJpeg& j) {
    // Version 2 has no alpha plane and passes empty data, the same as DefineBits does; the other
    // versions pass their own.
    auto bitmap = decode_jpeg_alpha(j.image_data, j.version == 2 ? swf::Bytes{} : j.alpha_data);
    if (j.version == 2) {
      VX_LOG_DEBUG(kDisplayListTarget, "  [parse] DefineBitsJpeg2 id={} data_len={} decoded={}", j.id,
                   j.image_data.size(), bitmap.has_value());
    } else {
      VX_LOG_DEBUG(kDisplayListTarget, "  [parse] DefineBitsJpeg3 id={} data_len={} alpha_len={} decoded={}", j.id,
                   j.image_data.size(), j.alpha_data.size(), bitmap.has_value());
    }
    b_.add_jpeg_bitmap(j.id, std::move(bitmap));
  }
  void on(const swf::Tag&, const swf::DefineBitsLossless& l) { add_lossless(b_, l); }
  void on(const swf::Tag&, const swf::DefineSprite& s) { add_sprite(b_, s); }
  void on(const swf::Tag&, const swf::DefineText& t) { add_text(b_, t); }
  void on(const swf::Tag&, const swf::DefineEditText& t) { add_edit_text(b_, t); }
  void on(const swf::Tag&, const swf::DefineFont& f) { add_font(b_, f); }
  void on(const swf::Tag&, const swf::DefineFont4& f) {
    VX_LOG_DEBUG(kDisplayListTarget, "  [parse] DefineFont4 id={}", f.id);
    b_.put_character(f.id, font_character(f));
  }
  void on(const swf::Tag&, const swf::DefineButton& button) { add_button(b_, button); }
  void on(const swf::Tag&, const swf::DefineVideoStream& v) { add_video_stream(b_, v); }
  // Overload resolution prefers the non-template functions above on an exact match, so only record
  // types without an overload end up here and are ignored. A new record type therefore compiles
  // without a handler and has no effect until one is added.
  template <class Other>
  void on(const swf::Tag&, const Other&) {}

  void add_command(const swf::Tag& tag) {
    // A tag that yields no command leaves the open frame unchanged.
    if (auto cmd = frame_command_of_tag(tag)) b_.add_command(std::move(*cmd));
  }

  MovieBuilder& b_;
  swf::Bytes jpeg_tables_;
};

}  // namespace

ParsedMovie parse_movie(std::span<const swf::Tag> tags, std::uint32_t width, std::uint32_t height, double frame_rate,
                        std::uint32_t header_frames) {
  MovieBuilder builder;
  Pass pass(builder);
  // The order matters: ShowFrame decides which frame a command belongs to, JpegTables affects only
  // later DefineBits tags, and a later character replaces an earlier one with the same id.
  for (const swf::Tag& tag : tags) pass.tag(tag);
  builder.finish(header_frames);
  // Placed after finish(), which sets is_video_swf and the final frame list, and before take(),
  // which moves away the characters and streams counted here.
  write_parse_summary(builder.statistics(), tags, builder.summary(), builder.video_streams());
  return builder.take(width, height, frame_rate);
}

}  // namespace vorlux::engine

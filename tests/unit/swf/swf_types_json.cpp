/*
 * Turns parsed SWF tags into JSON and checks that JSON against an expected document. tags_to_json
 * walks a tag list and to_json hands each tag to data_json, which picks a branch by the type held
 * in the tag's variant and builds styles, shape records and text records through small helpers; a
 * sprite's nested list goes through tags_to_json again. A key is added only when the parsed value
 * exists for that tag version, because subset_mismatch walks our keys and reports one that the
 * expected side lacks. Null tag types, empty arrays and false flags are the exceptions to that
 * report. The helpers share no state, so the order of calls does not matter.
 */
#include "swf_types_json.h"

#include <cmath>

namespace vorlux::swf::test {
namespace {

using nlohmann::json;

// Writes two lowercase digits per byte, high half first, so 0x3f becomes "3f" and an empty span
// gives an empty string. The shift works as an index only because the bytes are unsigned.
std::string hex(Bytes b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  s.reserve(b.size() * 2);
  for (auto c : b) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

// With alpha false the "a" key is left out entirely, so the subset comparison does not look at it.
// SetBackgroundColor needs this, as its stored colour has no alpha.
json color(const Rgba& c, bool alpha = true) {
  json j{{"r", c.r}, {"g", c.g}, {"b", c.b}};
  if (alpha) j["a"] = c.a;
  return j;
}

json point(std::int32_t x, std::int32_t y) { return json{{"x", x}, {"y", y}}; }

// Any mode other than Reflect and Repeat comes out as "Pad".
const char* spread_name(SpreadMode m) {
  return m == SpreadMode::Reflect ? "Reflect" : m == SpreadMode::Repeat ? "Repeat" : "Pad";
}

const char* cap_name(CapStyle c) { return c == CapStyle::None ? "None" : c == CapStyle::Square ? "Square" : "Round"; }

// morph is null for a plain shape. When it is set, it is the end style of a morph shape, and the
// start style's type alone decides which of its fields are read and written under morph_ keys.
json fill_json(const FillStyle& f, const FillStyle* morph) {
  json j;
  switch (f.type) {
    case FillStyleType::Solid:
      j = {{"type", "Solid"}, {"color", color(f.color)}};
      if (morph) j["morph_color"] = color(morph->color);
      return j;
    case FillStyleType::LinearGradient:
    case FillStyleType::RadialGradient:
    case FillStyleType::FocalRadialGradient: {
      // The focal kind is named "FocalGradient" here, which differs from the enumerator's name.
      const char* t = f.type == FillStyleType::LinearGradient   ? "LinearGradient"
                      : f.type == FillStyleType::RadialGradient ? "RadialGradient"
                                                                : "FocalGradient";
      json colors = json::array();
      // Stops are paired by index. If the start has three stops and the end has two, the third
      // stop gets no morph keys and the end list is not read past its size.
      for (std::size_t i = 0; i < f.gradient.records.size(); ++i) {
        json c{{"ratio", f.gradient.records[i].ratio}, {"color", color(f.gradient.records[i].color)}};
        if (morph && i < morph->gradient.records.size()) {
          c["morph_ratio"] = morph->gradient.records[i].ratio;
          c["morph_color"] = color(morph->gradient.records[i].color);
        }
        colors.push_back(c);
      }
      j = {{"type", t},
           {"matrix", to_json(f.gradient.matrix)},
           {"gradient",
            {{"spread", spread_name(f.gradient.spread)},
             {"color_space", f.gradient.interpolation == InterpolationMode::LinearRgb ? "LinearRgb" : "SRgb"},
             {"colors", colors}}}};
      if (morph) j["morph_matrix"] = to_json(morph->gradient.matrix);
      // Plain linear and radial gradients get no focal_point key. A focal point of -0.5 is written
      // as -128.
      if (f.type == FillStyleType::FocalRadialGradient) {
        // The samples give 8.8 values as their raw 16-bit numbers.
        j["focal_point"] = std::lround(f.gradient.focal_point * 256.0f);
        if (morph) j["morph_focal_point"] = std::lround(morph->gradient.focal_point * 256.0f);
      }
      return j;
    }
    // Everything that is not solid or a gradient is written as a bitmap, with two properties taken
    // from the type byte: even values repeat, and values below 0x42 are smoothed. So 0x42 gives
    // repeating true and smoothed false, while 0x41 gives repeating false and smoothed true.
    default: {
      const auto t = static_cast<std::uint8_t>(f.type);
      j = {{"type", "Bitmap"},
           {"bitmap_id", f.bitmap_id},
           {"matrix", to_json(f.bitmap_matrix)},
           {"repeating", (t & 1) == 0},
           {"smoothed", t < 0x42}};
      if (morph) j["morph_matrix"] = to_json(morph->bitmap_matrix);
      return j;
    }
  }
}

// As in fill_json, morph is null outside morph shapes. Of the end style, only the width and the
// fill or colour are written; caps, join and flags come from the start.
json line_json(const LineStyle& l, const LineStyle* morph) {
  json join;
  // The limit is written as a raw 8.8 number, so 1.5 becomes 384. The other joins carry no limit
  // key.
  if (l.join == JoinStyle::Miter) join = {{"type", "Miter"}, {"limit", std::lround(l.miter_limit * 256.0f)}};
  else join = {{"type", l.join == JoinStyle::Bevel ? "Bevel" : "Round"}};
  json j{{"width", l.width},
         {"start_cap", cap_name(l.start_cap)},
         {"end_cap", cap_name(l.end_cap)},
         {"join", join},
         {"no_h_scale", l.no_h_scale},
         {"no_v_scale", l.no_v_scale},
         {"no_close", l.no_close},
         {"pixel_hinting", l.pixel_hinting}};
  if (morph) j["morph_width"] = morph->width;
  // The start style's has_fill picks the branch for both ends, so both are written in the same
  // form.
  if (l.has_fill) {
    j["fill"] = fill_json(l.fill, morph ? &morph->fill : nullptr);
  } else {
    // A line with a plain colour is given the same object form as a solid fill, so "fill" is
    // present for every line style.
    j["fill"] = {{"type", "Solid"}, {"color", color(l.color)}};
    if (morph) j["fill"]["morph_color"] = color(morph->color);
  }
  return j;
}

// The morph lists are indexed with the start lists' index, so when given they must be at least as
// long as the start lists.
json styles_json(const std::vector<FillStyle>& fills, const std::vector<LineStyle>& lines,
                 const std::vector<FillStyle>* morph_fills = nullptr,
                 const std::vector<LineStyle>* morph_lines = nullptr) {
  // Starting from json::array() keeps an empty list as [] instead of null. subset_mismatch lets an
  // empty array be absent from the expected side, but would report a null.
  json f = json::array(), l = json::array();
  for (std::size_t i = 0; i < fills.size(); ++i) f.push_back(fill_json(fills[i], morph_fills ? &(*morph_fills)[i] : nullptr));
  for (std::size_t i = 0; i < lines.size(); ++i) l.push_back(line_json(lines[i], morph_lines ? &(*morph_lines)[i] : nullptr));
  return {{"fill", f}, {"line", l}};
}

// Straight and curved edges both get the type "Edge"; the presence of control_delta is what tells
// a curve apart, and morph_records_json relies on that.
json record_json(const ShapeRecord& rec) {
  if (const auto* s = std::get_if<StyleChange>(&rec)) {
    json j{{"type", "StyleChange"}};
    // move_x is the optional that stands for the whole move, so move_y is read only when move_x is
    // set.
    if (s->move_x) j["move_to"] = point(*s->move_x, s->move_y);
    // An index of 0 that is present is still written; only an absent index leaves the key out.
    if (s->fill_style0) j["left_fill"] = *s->fill_style0;
    if (s->fill_style1) j["right_fill"] = *s->fill_style1;
    if (s->line_style) j["line_style"] = *s->line_style;
    if (s->has_new_styles) j["new_styles"] = styles_json(s->fill_styles, s->line_styles);
    return j;
  }
  if (const auto* e = std::get_if<StraightEdge>(&rec)) return {{"type", "Edge"}, {"delta", point(e->dx, e->dy)}};
  const auto& c = std::get<CurvedEdge>(rec);
  // The anchor delta is relative to the control point, while "delta" runs from the start of the
  // edge, so the two are added. Control (10, -11) with anchor (15, -16) gives delta (25, -27).
  return {{"type", "Edge"},
          {"delta", point(c.control_dx + c.anchor_dx, c.control_dy + c.anchor_dy)},
          {"control_delta", point(c.control_dx, c.control_dy)}};
}

json records_json(const std::vector<ShapeRecord>& records) {
  json out = json::array();
  for (const auto& r : records) out.push_back(record_json(r));
  return out;
}

// Start and end records paired: edges one to one; a start style change takes
// the end style change that stands at the same place, if any.
json morph_records_json(const std::vector<ShapeRecord>& start, const std::vector<ShapeRecord>& end) {
  json out = json::array();
  // Position in the end list, which only moves forward. With start [style, A, B] and end [style,
  // C, style, D], A takes C, then B skips the second style and takes D.
  std::size_t e = 0;
  for (const auto& rec : start) {
    json j = record_json(rec);
    const bool is_style = std::holds_alternative<StyleChange>(rec);
    if (is_style) {
      // The end style change is consumed only if it stands at the current position. If an edge is
      // there, the start record goes out without morph keys and the edge waits for the next start
      // edge.
      if (e < end.size() && std::holds_alternative<StyleChange>(end[e])) {
        const auto& s = std::get<StyleChange>(end[e++]);
        if (s.move_x) j["morph_move_to"] = point(*s.move_x, s.move_y);
      }
    } else {
      while (e < end.size() && std::holds_alternative<StyleChange>(end[e])) ++e;
      // End style changes have been skipped by now, so this is an edge or the end of the list.
      // When the end list has run out, the start edge keeps only its own keys.
      if (e < end.size()) {
        const json m = record_json(end[e++]);
        j["morph_delta"] = m["delta"];
        if (m.contains("control_delta") && j.contains("control_delta")) j["morph_control_delta"] = m["control_delta"];
        // When only one edge of the pair is a curve, no control point is compared: a curved start
        // loses its control_delta, and a curved end adds no morph_control_delta.
        if (m.contains("control_delta") != j.contains("control_delta")) j.erase("control_delta");
      }
    }
    out.push_back(j);
  }
  return out;
}

// 0 and any value above 5 come out as "Auto".
const char* language_name(std::uint8_t v) {
  switch (v) {
    case 1: return "Latin";
    case 2: return "Japanese";
    case 3: return "Korean";
    case 4: return "SimplifiedChinese";
    case 5: return "TraditionalChinese";
    default: return "Auto";
  }
}

// An absent optional field leaves no key, so a record that changes nothing but its x offset has
// just offset_x and its entries. The entries array is written even when it is empty.
json text_records_json(const DefineText& t) {
  json out = json::array();
  for (const auto& r : t.records) {
    json j;
    if (r.font_id) j["font_id"] = *r.font_id;
    if (r.color) j["color"] = color(*r.color);
    if (r.x_offset) j["offset_x"] = *r.x_offset;
    if (r.y_offset) j["offset_y"] = *r.y_offset;
    if (r.height) j["font_size"] = *r.height;
    json entries = json::array();
    for (const auto& g : r.glyphs) entries.push_back({{"index", g.index}, {"advance", g.advance}});
    j["entries"] = entries;
    out.push_back(j);
  }
  return out;
}

std::string str(std::string_view s) { return std::string(s); }

// The names are those of the JSON form and differ from the enumerators in places, such as
// "Nellymoser16" for Nellymoser16k.
const char* sound_format_name(SoundCompression c) {
  switch (c) {
    case SoundCompression::UncompressedNative: return "UncompressedNativeEndian";
    case SoundCompression::Adpcm: return "Adpcm";
    case SoundCompression::Mp3: return "Mp3";
    case SoundCompression::Uncompressed: return "UncompressedLittleEndian";
    case SoundCompression::Nellymoser16k: return "Nellymoser16";
    case SoundCompression::Nellymoser8k: return "Nellymoser8";
    case SoundCompression::Nellymoser: return "Nellymoser";
    case SoundCompression::Speex: return "Speex";
    default: return "";
  }
}

// The tag is passed next to its data because two branches need more than the parsed value:
// lossless bitmaps use the raw body and the last branch uses the tag code. The if constexpr chain
// compiles each body only for the type whose fields it reads.
json data_json(const TagData& d, const Tag& tag) {
  return std::visit(
      [&](const auto& v) -> json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, DefineShape>) {
          json j{{"type", "DefineShape"},
                 {"id", v.id},
                 {"bounds", to_json(v.shape_bounds)},
                 {"has_fill_winding", v.uses_fill_winding_rule},
                 {"has_non_scaling_strokes", v.uses_non_scaling_strokes},
                 {"has_scaling_strokes", v.uses_scaling_strokes},
                 {"shape", {{"initial_styles", styles_json(v.fill_styles, v.line_styles)}, {"records", records_json(v.records)}}}};
          // For versions 1 to 3 the parser fills edge_bounds with a copy of shape_bounds, so
          // writing it would claim a field that the tag did not store.
          if (v.version >= 4) j["edge_bounds"] = to_json(v.edge_bounds);
          return j;
        } else if constexpr (std::is_same_v<T, DefineMorphShape>) {
          // The unprefixed keys hold the start shape and the morph_ keys hold the end shape.
          json j{{"type", "DefineMorphShape"},
                  {"id", v.id},
                  {"bounds", to_json(v.start_bounds)},
                  {"morph_bounds", to_json(v.end_bounds)},
                  {"has_non_scaling_strokes", v.uses_non_scaling_strokes},
                  {"has_scaling_strokes", v.uses_scaling_strokes},
                  {"shape",
                   {{"initial_styles", styles_json(v.start_fill_styles, v.start_line_styles, &v.end_fill_styles, &v.end_line_styles)},
                    {"records", morph_records_json(v.start_records, v.end_records)}}}};
          if (v.version >= 2) {
            j["edge_bounds"] = to_json(v.start_edge_bounds);
            j["morph_edge_bounds"] = to_json(v.end_edge_bounds);
          }
          return j;
        } else if constexpr (std::is_same_v<T, DefineFont>) {
          // Glyphs and codes are filled in one loop, so entry i of code_units belongs to glyph i.
          json glyphs = json::array(), codes = json::array();
          for (const auto& g : v.glyphs) {
            glyphs.push_back({{"records", records_json(g.records)}});
            codes.push_back(g.code);
          }
          json j{{"type", "DefineFont"}, {"id", v.id}, {"glyphs", glyphs}};
          // Version 1 fonts hold outlines only. Their names and codes come in DefineFontInfo, so
          // these keys are left out here. The em square is 1024 units in version 2 and 20 times
          // that, 20480, in version 3.
          if (v.version >= 2) {
            j.update({{"font_name", str(v.name)}, {"is_bold", v.is_bold}, {"is_italic", v.is_italic},
                      {"is_ansi", v.is_ansi}, {"is_small", v.is_small_text}, {"is_shift_jis", v.is_shift_jis},
                      {"em_square_size", v.version == 3 ? 20480 : 1024}, {"language", language_name(v.language)},
                      {"code_units", codes}});
          }
          return j;
        } else if constexpr (std::is_same_v<T, DefineFontInfo>) {
          return {{"type", "DefineFontInfo"}, {"font_id", v.id}, {"font_name", str(v.name)}, {"is_bold", v.is_bold},
                  {"is_italic", v.is_italic}, {"is_ansi", v.is_ansi}, {"is_small", v.is_small_text},
                  {"is_shift_jis", v.is_shift_jis}, {"code_units", v.codes}};
        } else if constexpr (std::is_same_v<T, DefineText>) {
          return {{"type", "DefineText"}, {"id", v.id}, {"bounds", to_json(v.bounds)}, {"matrix", to_json(v.matrix)},
                  {"records", text_records_json(v)}};
        } else if constexpr (std::is_same_v<T, DefineEditText>) {
          // Indexed by the numeric value of TextAlign, so the order must follow the enum.
          static const char* kAlign[] = {"Left", "Right", "Center", "Justify"};
          json j{{"type", "DefineDynamicText"}, {"id", v.id}, {"bounds", to_json(v.bounds)},
                 {"word_wrap", v.word_wrap}, {"multiline", v.multiline}, {"password", v.password},
                 {"readonly", v.read_only}, {"auto_size", v.auto_size}, {"no_select", v.no_select},
                 {"border", v.border}, {"was_static", v.was_static}, {"html", v.html},
                 {"use_glyph_font", v.use_outlines}};
          if (v.font_id) j["font_id"] = *v.font_id;
          // A height is written when the font is given by either id or class name, though font_id
          // itself needs the id.
          if (v.font_id || v.font_class) j["font_size"] = v.height;
          if (v.color) j["color"] = color(*v.color);
          if (v.layout) {
            j.update({{"align", kAlign[static_cast<int>(v.layout->align)]}, {"margin_left", v.layout->left_margin},
                      {"margin_right", v.layout->right_margin}, {"indent", v.layout->indent},
                      {"leading", v.layout->leading}});
          }
          if (v.initial_text) j["text"] = str(*v.initial_text);
          return j;
        } else if constexpr (std::is_same_v<T, PlaceObject>) {
          json j{{"type", "PlaceObject"}, {"is_update", v.is_move}, {"depth", v.depth}};
          if (v.character_id) j["character_id"] = *v.character_id;
          if (v.matrix) j["matrix"] = to_json(*v.matrix);
          if (v.color_transform) j["color_transform"] = to_json(*v.color_transform);
          if (v.ratio) j["ratio"] = *v.ratio;
          if (v.name) j["name"] = str(*v.name);
          if (v.clip_depth) j["clip_depth"] = *v.clip_depth;
          if (!v.filters.empty()) {
            // Indexed by the filter's type number, 0 to 7, so the order is fixed by the file
            // format. Only the kind of filter is written; its parameters are not compared.
            static const char* kFilter[] = {"DropShadow", "Blur", "Glow", "Bevel", "GradientGlow", "Convolution", "ColorMatrix", "GradientBevel"};
            json fs = json::array();
            for (const auto& f : v.filters) fs.push_back({{"filter", kFilter[f.type]}});
            j["filters"] = fs;
          }
          return j;
        } else if constexpr (std::is_same_v<T, RemoveObject>) {
          json j{{"type", "RemoveObject"}, {"depth", v.depth}};
          if (v.character_id) j["character_id"] = *v.character_id;
          return j;
        } else if constexpr (std::is_same_v<T, DefineSprite>) {
          return {{"type", "DefineSprite"}, {"id", v.id}, {"frame_count", v.frame_count}, {"tags", tags_to_json(v.tags)}};
        } else if constexpr (std::is_same_v<T, DefineButton>) {
          json recs = json::array();
          for (const auto& r : v.records) {
            json j{{"state_up", r.state_up}, {"state_over", r.state_over}, {"state_down", r.state_down},
                   {"state_hit_test", r.state_hit_test}, {"character_id", r.character_id}, {"depth", r.depth},
                   {"matrix", to_json(r.matrix)}};
            // Version 1 button records store no colour transform.
            if (v.version >= 2) j["color_transform"] = to_json(r.color_transform);
            recs.push_back(j);
          }
          return {{"type", "DefineButton"}, {"id", v.id}, {"track_as_menu", v.track_as_menu}, {"records", recs}};
        } else if constexpr (std::is_same_v<T, DefineBitsLossless>) {
          // The data is the raw body after the two-byte id, so it includes the format, width and
          // height bytes as well as the compressed pixels. The parser has already read the id, so
          // the body has at least those two bytes.
          return {{"type", "DefineBitmap"}, {"id", v.id}, {"width", v.width}, {"height", v.height},
                  {"media_type", v.version == 1 ? "image/x-swf-lossless1" : "image/x-swf-lossless2"},
                  {"data", hex(tag.body.subspan(2))}};
        } else if constexpr (std::is_same_v<T, DefineBits> || std::is_same_v<T, DefineBitsJpeg>) {
          // Only the id is compared for JPEG bitmaps; the image bytes are not written.
          return {{"type", "DefineBitmap"}, {"id", v.id}};
        } else if constexpr (std::is_same_v<T, DefineSound>) {
          // The rate is the nominal 5500 doubled per step, so code 3 gives 44000, not the 44100
          // that the format's sample_rate() gives.
          return {{"type", "DefineSound"}, {"id", v.id}, {"sound_type", v.format.is_stereo ? "Stereo" : "Mono"},
                  {"sound_size", v.format.is_16bit ? 16 : 8}, {"sound_rate", v.format.rate == 0 ? 5500 : 5500 << v.format.rate},
                  {"format", sound_format_name(v.format.compression)}, {"sample_count", v.sample_count},
                  {"data", hex(v.data)}};
        } else if constexpr (std::is_same_v<T, StartSound>) {
          json info{{"sync_stop", v.info.stop}, {"sync_no_multiple", v.info.no_multiple}};
          if (v.info.in_point) info["in_point"] = *v.info.in_point;
          if (v.info.out_point) info["out_point"] = *v.info.out_point;
          if (v.info.loop_count) info["loop_count"] = *v.info.loop_count;
          if (!v.info.envelope.empty()) {
            json env = json::array();
            for (const auto& p : v.info.envelope) env.push_back({{"pos44", p.sample}, {"left_level", p.left}, {"right_level", p.right}});
            info["envelope_records"] = env;
          }
          json j{{"type", "StartSound"}, {"sound_info", info}};
          // Only version 1 names its sound by id.
          if (v.version == 1) j["sound_id"] = v.id;
          return j;
        } else if constexpr (std::is_same_v<T, SetBackgroundColor>) {
          return {{"type", "SetBackgroundColor"}, {"color", color(v.color, false)}};
        } else if constexpr (std::is_same_v<T, DoAbc>) {
          return {{"type", "DoAbc"}, {"data", hex(v.data)}};
        } else if constexpr (std::is_same_v<T, DoAction>) {
          return {{"type", "DoAction"}};
        } else if constexpr (std::is_same_v<T, ExportAssets>) {
          json a = json::array();
          for (const auto& e : v.assets) a.push_back({{"id", e.id}, {"name", str(e.name)}});
          return {{"type", "ExportAssets"}, {"assets", a}};
        } else if constexpr (std::is_same_v<T, FrameLabel>) {
          return {{"type", "FrameLabel"}, {"name", str(v.label)}, {"is_anchor", v.is_anchor}};
        } else if constexpr (std::is_same_v<T, FileAttributes>) {
          return {{"type", "FileAttributes"}, {"use_network", v.use_network}, {"use_as3", v.actionscript3},
                  {"has_metadata", v.has_metadata}, {"use_gpu", v.use_gpu}, {"use_direct_blit", v.use_direct_blit}};
        } else if constexpr (std::is_same_v<T, Metadata>) {
          return {{"type", "Metadata"}, {"metadata", str(v.xml)}};
        } else {
          // ShowFrame has no data type of its own and is recognised by its code.
          if (tag.kind() == TagCode::ShowFrame) return {{"type", "ShowFrame"}};
          // Kept raw: the comparison checks nothing of it.
          return {{"type", nullptr}};
        }
      },
      d);
}

}  // namespace

nlohmann::json to_json(const Rect& r) {
  return {{"x_min", r.x_min}, {"x_max", r.x_max}, {"y_min", r.y_min}, {"y_max", r.y_max}};
}

nlohmann::json to_json(const Matrix& m) {
  return {{"scale_x", m.a}, {"scale_y", m.d}, {"rotate_skew0", m.b}, {"rotate_skew1", m.c},
          {"translate_x", m.tx}, {"translate_y", m.ty}};
}

nlohmann::json to_json(const ColorTransform& c) {
  return {{"red_mult", c.r_mult}, {"green_mult", c.g_mult}, {"blue_mult", c.b_mult}, {"alpha_mult", c.a_mult},
          {"red_add", c.r_add}, {"green_add", c.g_add}, {"blue_add", c.b_add}, {"alpha_add", c.a_add}};
}

nlohmann::json to_json(const Tag& tag) {
  if (tag.kind() == TagCode::End) return nullptr;
  return data_json(tag.data, tag);
}

// A raw tag is an object with a null type, not a null value, so it keeps its place in the array.
// Only End tags are dropped, which keeps positions and lengths comparable.
nlohmann::json tags_to_json(const std::vector<Tag>& tags) {
  json out = json::array();
  for (const auto& t : tags) {
    json j = to_json(t);
    if (!j.is_null()) out.push_back(std::move(j));
  }
  return out;
}

nlohmann::json header_to_json(const SwfBuffer& swf) {
  return {{"swf_version", swf.version}, {"frame_size", to_json(swf.frame_size)}, {"frame_rate", swf.frame_rate},
          {"frame_count", swf.num_frames}};
}

// Goes depth first and stops at the first difference. Keys found only in expected are ignored, at
// every level.
std::string subset_mismatch(const json& ours, const json& expected, const std::string& path) {
  auto diff = [&](const std::string& p) { return p + ": ours " + ours.dump() + ", expected " + expected.dump(); };
  if (ours.is_object()) {
    if (!expected.is_object()) return diff(path);
    for (const auto& [k, v] : ours.items()) {
      if (k == "type" && v.is_null()) continue;  // raw tag: type not compared
      if (!expected.contains(k)) {
        // swf-types leaves out default values (empty lists, false flags).
        if ((v.is_array() && v.empty()) || (v.is_boolean() && !v.get<bool>())) continue;
        return path + "." + k + ": missing in expected (ours " + v.dump().substr(0, 200) + ")";
      }
      // The contains check above must come first: indexing a const json object with a missing key
      // is not allowed.
      std::string m = subset_mismatch(v, expected[k], path + "." + k);
      if (!m.empty()) return m;
    }
    return {};
  }
  // Arrays are not treated as subsets: a length difference is reported before any element is
  // compared.
  if (ours.is_array()) {
    if (!expected.is_array() || expected.size() != ours.size())
      return path + ": length " + std::to_string(ours.size()) + " vs " +
             (expected.is_array() ? std::to_string(expected.size()) : expected.dump());
    for (std::size_t i = 0; i < ours.size(); ++i) {
      std::string m = subset_mismatch(ours[i], expected[i], path + "[" + std::to_string(i) + "]");
      if (!m.empty()) return m;
    }
    return {};
  }
  // Numbers are compared as doubles, so 1 and 1.0 match. The tolerance is 1e-6 up to a size of 1
  // and relative above it: 0.001 for an expected 1000. Integers below a million must therefore
  // match exactly.
  if (ours.is_number() && expected.is_number()) {
    const double a = ours.get<double>(), b = expected.get<double>();
    return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(b)) ? std::string() : diff(path);
  }
  return ours == expected ? std::string() : diff(path);
}

}  // namespace vorlux::swf::test

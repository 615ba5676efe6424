// PlaceObject 1-4, RemoveObject 1-2, DefineButton 1-2, DefineButtonCxform
// and filter lists.
#include "swf/parse_util.h"
#include "swf/tag_body.h"

namespace vorlux::swf {

using namespace detail;

namespace detail {

namespace {

// The values are the type bytes found in the file, so the order of the names must not change.
enum FilterType : std::uint8_t {
  kDropShadow = 0, kBlur, kGlow, kBevel, kGradientGlow, kConvolution, kColorMatrix, kGradientBevel,
};
constexpr std::size_t kDropShadowBytes = 23;
constexpr std::size_t kBlurBytes = 9;
constexpr std::size_t kGlowBytes = 15;
constexpr std::size_t kBevelBytes = 27;
constexpr std::size_t kColorMatrixBytes = 80;
constexpr std::size_t kGradientTailBytes = 19;   // after the colours and ratios
constexpr std::size_t kGradientStopBytes = 5;    // RGBA + ratio
constexpr std::size_t kConvolutionHeadBytes = 10;  // sizes, divisor, bias
constexpr std::size_t kConvolutionTailBytes = 5;   // default colour, flags

// The size of one filter's fields after its type byte, or 0 for an
// unknown type. The reader stays at the filter's start.
std::size_t filter_size(std::uint8_t type, const ByteReader& r) {
  // The counts are read from a copy, so the span that read_filters takes afterwards still begins
  // with them.
  ByteReader peek = r;
  switch (type) {
    case kDropShadow: return kDropShadowBytes;
    case kBlur: return kBlurBytes;
    case kGlow: return kGlowBytes;
    case kBevel: return kBevelBytes;
    case kColorMatrix: return kColorMatrixBytes;
    case kGradientGlow:
    case kGradientBevel: {
      const std::size_t n = peek.u8();
      // The leading 1 is the count byte itself: two stops give 1 + 2 * 5 + 19 = 30 bytes.
      return 1 + n * kGradientStopBytes + kGradientTailBytes;
    }
    case kConvolution: {
      const std::size_t x = peek.u8();
      const std::size_t y = peek.u8();
      // The two size bytes are part of the head: a 3 by 3 matrix gives 10 + 36 + 5 = 51 bytes.
      return kConvolutionHeadBytes + x * y * 4 + kConvolutionTailBytes;
    }
  }
  return 0;
}

}  // namespace

// Splits the list into filters without decoding their fields; each data span points into the tag
// body. False means an unknown type only. Data that ends early returns true with the reader
// failed, so callers must test r.ok() as well.
bool read_filters(ByteReader& r, std::vector<Filter>& out) {
  const std::size_t n = r.u8();
  // Blur is the shortest known filter, so 10 bytes is the least one entry can take.
  reserve_bounded(out, n, r, 1 + kBlurBytes);
  for (std::size_t i = 0; i < n && r.ok(); ++i) {
    Filter f;
    f.type = r.u8();
    const std::size_t size = filter_size(f.type, r);
    if (size == 0 && r.ok()) return false;
    f.data = r.bytes(size);
    out.push_back(f);
  }
  return true;
}

}  // namespace detail

namespace {

constexpr const char* kBadFilter = "Invalid data: Invalid filter type";

BlendMode blend_of(std::uint8_t v) {
  // 0 and 1 both mean Normal, and values above HardLight fall back to it instead of becoming an
  // enum value without a name.
  return v <= 1 || v > static_cast<std::uint8_t>(BlendMode::HardLight) ? BlendMode::Normal
                                                                       : static_cast<BlendMode>(v);
}

}  // namespace

Result<TagData> parse_place_object(std::uint16_t code, Bytes body, int version) {
  ByteReader r(body);
  PlaceObject p;
  p.version = static_cast<std::uint8_t>(version);
  if (version == 1) {
    p.character_id = r.u16();
    p.depth = r.u16();
    p.matrix = read_matrix(r);
    // Tested before the optional transform, since a failed read moves the reader to the end and
    // would look like a tag that simply has none.
    if (!r.ok()) return tag_error(code, kShortReadText);
    if (!r.at_end()) p.color_transform = read_cxform(r, false);
    if (!r.ok()) return tag_error(code, kShortReadText);
    return TagData(std::move(p));
  }
  const std::uint8_t f1 = r.u8();
  // Version 2 has no second flag byte; the 0 switches off every f2 field below.
  const std::uint8_t f2 = version >= 3 ? r.u8() : 0;
  const bool has_clip_actions = f1 & 0x80;
  p.is_move = f1 & 0x01;
  // The optional fields have no markers of their own, so they must be read in exactly this order:
  // f1 = 0x06 means depth, character id, matrix.
  p.depth = r.u16();
  if ((f2 & 0x08) != 0) p.class_name = r.cstring();
  if (f1 & 0x02) p.character_id = r.u16();
  if (f1 & 0x04) p.matrix = read_matrix(r);
  if (f1 & 0x08) p.color_transform = read_cxform(r, true);
  if (f1 & 0x10) p.ratio = r.u16();
  if (f1 & 0x20) p.name = r.cstring();
  if (f1 & 0x40) p.clip_depth = r.u16();
  if (f2 & 0x01) {
    if (!read_filters(r, p.filters)) return tag_error(code, kBadFilter);
  }
  if (f2 & 0x02) p.blend_mode = blend_of(r.u8());
  if (f2 & 0x04) p.bitmap_cache = r.u8();
  if (f2 & 0x20) p.visible = r.u8() != 0;
  if (f2 & 0x40) p.background_color = read_rgba(r);
  if (!r.ok()) return tag_error(code, kShortReadText);
  // What is left is kept undecoded. It goes to clip_actions when their flag is set, and to
  // amf_data only without that flag.
  if (has_clip_actions) p.clip_actions = r.rest();
  else if (version >= 4) p.amf_data = r.rest();
  return TagData(std::move(p));
}

Result<TagData> parse_remove_object(std::uint16_t code, Bytes body, int version) {
  ByteReader r(body);
  RemoveObject o;
  o.version = static_cast<std::uint8_t>(version);
  if (version == 1) o.character_id = r.u16();
  o.depth = r.u16();
  if (!r.ok()) return tag_error(code, kShortReadText);
  return TagData(o);
}

Result<TagData> parse_define_button(std::uint16_t code, Bytes body, int version) {
  ByteReader r(body);
  DefineButton b;
  b.version = static_cast<std::uint8_t>(version);
  b.id = r.u16();
  std::size_t actions_at = 0;
  if (version >= 2) {
    b.track_as_menu = r.u8() & 0x01;
    const std::size_t offset = r.u16();
    // The offset counts from its own field, hence the - 2. That field sits at byte 3, so an offset
    // of 20 leads to byte 23; 0 means no actions.
    actions_at = offset == 0 ? 0 : r.pos() - 2 + offset;
  }
  while (r.ok()) {
    const std::uint8_t flags = r.u8();
    // A zero flag byte ends the records. A read past the end also yields 0, so cut data leaves the
    // loop too and is caught by the test after it.
    if (flags == 0) break;
    ButtonRecord& rec = b.records.emplace_back();
    rec.state_hit_test = flags & 0x08;
    rec.state_down = flags & 0x04;
    rec.state_over = flags & 0x02;
    rec.state_up = flags & 0x01;
    rec.character_id = r.u16();
    rec.depth = r.u16();
    rec.matrix = read_matrix(r);
    if (version >= 2) {
      rec.color_transform = read_cxform(r, true);
      if ((flags & 0x10) && !read_filters(r, rec.filters)) return tag_error(code, kBadFilter);
      if (flags & 0x20) rec.blend_mode = blend_of(r.u8());
    }
  }
  if (!r.ok()) return tag_error(code, kShortReadText);
  if (version == 1) {
    // Version 1 has a single action block without conditions, which runs to the end of the tag.
    b.actions.push_back({0, r.rest()});
    return TagData(std::move(b));
  }
  if (actions_at == 0) return TagData(std::move(b));
  // Keeps subspan within the body. An offset exactly at the end is accepted and gives no actions.
  if (actions_at > body.size()) return tag_error(code, kShortReadText);
  ByteReader a(body.subspan(actions_at));
  while (a.ok() && !a.at_end()) {
    const std::size_t size = a.u16();
    ButtonAction act;
    act.conditions = a.u16();
    // Size 0 marks the last block, which takes all remaining bytes. A size cut off by the end also
    // reads as 0, but then a.ok() is false and the tag is refused below.
    if (size == 0) {
      act.actions = a.rest();
      b.actions.push_back(act);
      break;
    }
    // The size includes the 4 bytes of size and conditions, so 10 leaves 6 bytes of actions;
    // anything below 4 would wrap around in the subtraction.
    if (size < 4) return tag_error(code, "Invalid data: Invalid button action size");
    act.actions = a.bytes(size - 4);
    b.actions.push_back(act);
  }
  if (!a.ok()) return tag_error(code, kShortReadText);
  return TagData(std::move(b));
}

Result<TagData> parse_define_button_cxform(std::uint16_t code, Bytes body) {
  ByteReader r(body);
  DefineButtonCxform c;
  c.id = r.u16();
  c.color_transform = read_cxform(r, false);
  // Bytes after the transform are ignored; only missing ones are an error.
  if (!r.ok()) return tag_error(code, kShortReadText);
  return TagData(c);
}

}  // namespace vorlux::swf

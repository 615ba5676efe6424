// Internal helpers of the tag parsers: the common SWF structures read from a
// ByteReader. Each leaves the reader failed (ok() false) on short data.
#pragma once

#include <algorithm>
#include <vector>

#include "swf/byte_reader.h"
#include "swf/tag_body.h"
#include "swf/shape_records.h"
#include "swf/tags.h"
#include "swf/types.h"

namespace vorlux::swf::detail {

Rect read_rect(ByteReader& r);
Matrix read_matrix(ByteReader& r);
ColorTransform read_cxform(ByteReader& r, bool with_alpha);
inline Rgba read_rgb(ByteReader& r) {
  Rgba c;
  c.r = r.u8();
  c.g = r.u8();
  c.b = r.u8();
  return c;
}
inline Rgba read_rgba(ByteReader& r) {
  Rgba c = read_rgb(r);
  c.a = r.u8();
  return c;
}

// Reserves room for count items of at least min_bytes each, never more than
// the remaining data could hold: counts from the file are not trusted.
template <class T>
void reserve_bounded(std::vector<T>& v, std::size_t count, const ByteReader& r, std::size_t min_bytes) {
  v.reserve(std::min(count, r.remaining() / std::max<std::size_t>(min_bytes, 1) + 1));
}

// Shapes. version is the DefineShape version (1 to 4) the styles follow.
// A false return means invalid data (the reader may still be ok()) or, with
// ctx.exhausted, an allowance used up.
bool read_fill_styles(ByteReader& r, int version, std::vector<FillStyle>& out, ParseContext& ctx);
bool read_line_styles(ByteReader& r, int version, std::vector<LineStyle>& out, ParseContext& ctx);
bool read_fill_style(ByteReader& r, int version, FillStyle& out);
// SHAPE or SHAPEWITHSTYLE records up to and including the end record; the
// fill and line index widths are read first when read_bits is set.
bool read_shape_records(ByteReader& r, int version, unsigned fill_bits, unsigned line_bits,
                        std::vector<ShapeRecord>& out, ParseContext& ctx);
bool read_shape(ByteReader& r, int version, std::vector<ShapeRecord>& out, ParseContext& ctx);

// The text of a failed structure read: the allowance, a short read, or what.
inline const char* failure_text(const ParseContext& ctx, const ByteReader& r, const char* what) {
  return ctx.exhausted ? kTooLargeText : !r.ok() ? kShortReadText : what;
}

// A filter list: count byte, then each filter.
bool read_filters(ByteReader& r, std::vector<Filter>& out);

}  // namespace vorlux::swf::detail

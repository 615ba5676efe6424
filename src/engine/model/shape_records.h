// The reader's shape data as the movie model keeps it: records with
// coordinates in twips (edges relative, move-to absolute) and style arrays.
#pragma once

#include <vector>

#include "swf/shape_records.h"

namespace vorlux::engine {

using ShapeRecords = std::vector<swf::ShapeRecord>;
using FillStyles = std::vector<swf::FillStyle>;
using LineStyles = std::vector<swf::LineStyle>;

// The records with every coordinate divided by `divisor` and rounded to the
// nearest unit (halves away from zero). Points are divided where they lie,
// not edge by edge, so rounding does not add up along an outline.
ShapeRecords scale_down_records(const ShapeRecords& records, std::int32_t divisor);

// a / b rounded to the nearest integer, halves away from zero; b > 0.
std::int64_t divide_rounded(std::int64_t a, std::int64_t b);

}  // namespace vorlux::engine

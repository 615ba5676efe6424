// The reader's shape-record types as the movie model keeps them.
#pragma once

#include <vector>

namespace vorlux::engine {

// Filled in from the reader's records.
struct ShapeRecordPlaceholder {};
using ShapeRecords = std::vector<ShapeRecordPlaceholder>;
using FillStyles = std::vector<ShapeRecordPlaceholder>;
using LineStyles = std::vector<ShapeRecordPlaceholder>;

}  // namespace vorlux::engine

// The format list that the page shows: every output format with its display
// name and file extension, in the list's own order (the two legacy video
// formats come before the two sound-only ones).
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/records.h"

namespace vorlux::commands {

struct OutputFormatInfo {
  std::string_view id;
  std::string_view name;
  std::string_view ext;
};

std::array<OutputFormatInfo, kOutputFormats.size()> output_format_list();

// The reply of get_output_formats: a JSON array of objects with the keys
// ext, id, name in that order.
std::string output_formats_json();

}  // namespace vorlux::commands

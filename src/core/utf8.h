// UTF-8 checks and lossy decoding. Paths and SWF strings are bytes; where
// text is needed, each invalid sequence becomes U+FFFD (maximal-subpart rule).
#pragma once

#include <string>
#include <string_view>

namespace vorlux {

bool is_valid_utf8(std::string_view bytes);
std::string utf8_lossy(std::string_view bytes);

}  // namespace vorlux

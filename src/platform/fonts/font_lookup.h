// Finding a font file for a piece of text through fontconfig, in place of a
// fixed list of files in a system fonts folder.
//
// Each call loads fontconfig's configuration afresh and releases it before
// returning: no state is kept between calls, so any thread may call.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace vorlux::platform {

// Font files to try for `text` (Unicode scalar values), best first: the
// first scalable sans-serif font whose character set covers every character,
// then DejaVu Sans. Either may be missing; the list may be empty.
std::vector<std::filesystem::path> font_files_for_text(std::u32string_view text);

}  // namespace vorlux::platform

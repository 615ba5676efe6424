// parse_movie: one pass over a movie's parsed main-timeline tags, in file
// order, into the ParsedMovie the renderer works from. It never fails: tags
// it cannot use are skipped, bitmaps that do not decode are left out. It
// writes the parse diagnostics to "vorlux_lib::engine::display_list".
// Keeps nothing between calls; several parses may run on different threads.
#pragma once

#include <cstdint>
#include <span>

#include "engine/model/movie.h"
#include "swf/tags.h"

namespace vorlux::engine {

// `width` and `height` are the stage size in pixels, `frame_rate` in frames
// per second, `header_frames` the frame count of the SWF header. The tags
// are only read; the movie copies what it keeps.
ParsedMovie parse_movie(std::span<const swf::Tag> tags, std::uint32_t width, std::uint32_t height, double frame_rate,
                        std::uint32_t header_frames);

// The Font entry of a DefineFont (1 to 3) or DefineFont4 tag, in units of a
// 1024 em square: DefineFont3 values are divided by 20 here.
FontCharacter font_character(const swf::DefineFont& font);
FontCharacter font_character(const swf::DefineFont4& font);

// The Text entry of a static or an edit text. The initial text of an edit
// text with the HTML flag is shown without its markup.
TextCharacter text_character(const swf::DefineText& text);
TextCharacter text_character(const swf::DefineEditText& text);

// The Button entry: the parts of the up state, or of every record when no
// record has it (logged as a warning).
ButtonCharacter button_character(const swf::DefineButton& button);

}  // namespace vorlux::engine

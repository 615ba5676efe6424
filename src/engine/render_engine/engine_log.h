// Log target and the Debug overview of a loaded movie, shared by the engine's
// source files.
#pragma once

#include "engine/model/movie.h"

namespace vorlux::engine {

inline constexpr const char* kEngineTarget = "vorlux_lib::engine::swf_render_engine";

// The Debug lines that describe a freshly parsed movie: its timeline, the
// first commands of frame 0 and the first characters. Nothing is built when
// Debug lines are off.
void log_movie_overview(const ParsedMovie& movie);

}  // namespace vorlux::engine

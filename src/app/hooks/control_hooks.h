// The test-hooks build's additions to the program: a control channel on
// standard input and output, scripted dialog and confirm answers, and
// uri-list drops handed to the window's real drop handler.
//
// The channel reads one JSON object a line from standard input and answers
// each with one line on standard output, {"id":ID,"ok":true,"value":V} or
// {"id":ID,"ok":false,"error":TEXT}. Operations ("op"):
//   script {body}            the awaited value of an async function body
//   facts                    the window's facts, plus "shown_after_setup_ms"
//                            (from setup_app to the window's mapping)
//   resize {width, height}   asks the window for a size
//   snapshot {path}          writes the visible page as PNG
//   close                    a close request, as the window manager's
//   open_answer {answer}     what the next open dialogs answer (null, or a
//                            list of paths)
//   confirm_answer {answer}  what confirm() answers (a boolean)
//   drop {uri_list}          a drop of that text/uri-list
// Everything runs on the main thread.
#pragma once

#include <memory>

#include "app/app.h"

namespace vorlux::app {

std::unique_ptr<AppHooks> make_control_hooks();

}  // namespace vorlux::app

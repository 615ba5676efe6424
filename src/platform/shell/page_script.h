// The script put into every page of the web view at document start: it
// defines `window.vorluxShell`, overrides `window.close()` to ask the shell,
// and hands qualifying `target="_blank"` link clicks to the link opener.
#pragma once

#include <string>
#include <string_view>

namespace vorlux::platform::shell {

// The name of the script-message handler the script posts to.
inline constexpr const char* kMessageHandlerName = "vorluxShell";
// The global function through which the shell delivers window events.
inline constexpr std::string_view kEmitFunction = "__vorluxShellEmit";

// The script, given the preview listener's origin and token, which
// `fileUrl` builds its URLs from.
std::string page_interface_script(std::string_view preview_origin, std::string_view token);

// The part every form of the page interface shares: it defines
// `listeners`, `emit(event, payload)` and `on(event, fn)` (which returns the
// unsubscribe) inside the interface's own function.
std::string_view page_listener_script();

// A script that delivers one event with its JSON payload to the page.
std::string event_script(std::string_view event, std::string_view payload_json);

}  // namespace vorlux::platform::shell

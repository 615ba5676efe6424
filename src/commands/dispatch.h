// The command dispatcher: the one entry through which the page's calls reach
// the back end.
//
// invoke_handler() is called on the shell's event-loop thread once per call.
// For a command name (exact, case-sensitive) it takes the call over and
// returns true; the call is then answered exactly once, later and on
// another thread for every command but the two locale ones, which are
// answered before it returns. For any other name it returns false and
// leaves `call` untouched, its reply unanswered: the caller answers it with
// not_found_text(name).
//
// The state must outlive every call it has taken over; destroying it stops
// the pools, which answers calls still queued with their fallback texts.
#pragma once

#include <string>
#include <string_view>

#include "core/command_call.h"

namespace vorlux {

struct AppState;

bool invoke_handler(AppState& state, CommandCall&& call);

// "Command {} not found" with the name as called.
std::string not_found_text(std::string_view name);

// The log target of the commands.
inline constexpr const char* kLogTargetCommands = "vorlux_lib::commands";

}  // namespace vorlux

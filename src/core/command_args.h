// The desktop shell's texts for command arguments that cannot be decoded.
// A command whose argument fails to decode does not run; it answers
//   invalid args `<key>` for command `<command>`: <inner message>
// where the inner message is the reader's message, or for a key that the
// arguments lack: command <command> missing required key <key>
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "core/result.h"

namespace vorlux {

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view inner);
std::string missing_key_text(std::string_view key, std::string_view command);

// The member `key` of a command's arguments, or the argument error (kind
// Message, the full invalid-args text) when the arguments are not an object
// or lack it. The pointer stays valid while `args` lives unchanged.
Result<const nlohmann::json*> command_arg(const nlohmann::json& args, std::string_view key,
                                          std::string_view command);

}  // namespace vorlux

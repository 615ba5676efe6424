/*
 * Looks up one command argument and words the error when it is absent.
 */
#include "core/command_args.h"

#include <fmt/format.h>

namespace vorlux {

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view inner) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, inner);
}

std::string missing_key_text(std::string_view key, std::string_view command) {
  return fmt::format("command {} missing required key {}", command, key);
}

Result<const nlohmann::json*> command_arg(const nlohmann::json& args, std::string_view key,
                                          std::string_view command) {
  if (args.is_object()) {
    auto it = args.find(key);
    // A key whose value is JSON null counts as present; judging the value is left to the caller.
    if (it != args.end()) return &*it;
  }
  // Key "url" of command "x" gives: invalid args `url` for command `x`: command x missing required
  // key url.
  return AppError::message(invalid_args_text(key, command, missing_key_text(key, command)));
}

}  // namespace vorlux

// The command table: every command the page may call, with the keys of its
// arguments in decoding order, where it runs and its body.
//
// A body receives the shared state and the decoded arguments and returns
// the reply as JSON text ("null" for no result) or the AppError whose
// display text is answered. Bodies never see undecoded arguments: the
// dispatcher decodes every declared key first and answers the argument
// error itself.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/records.h"
#include "core/result.h"
#include "core/settings.h"

namespace vorlux {
struct AppState;
}

namespace vorlux::commands {

enum class ArgType : std::uint8_t {
  Text,             // a JSON string
  TextList,         // an array of strings
  U32,              // an integer from 0 to 4294967295
  ByteList,         // an array of integers from 0 to 255
  ConvertSettings,  // a job's settings in their serialized form
  AppSettings,      // the settings record in its serialized form
};

struct ArgSpec {
  std::string_view key;
  ArgType type;
};

using ArgValue = std::variant<std::string, std::vector<std::string>, std::uint32_t, std::vector<std::uint8_t>,
                              ::vorlux::ConvertSettings, ::vorlux::AppSettings>;

// The decoded arguments of one call, by position in the command's ArgSpec
// list. Accessing a position with the wrong type is a programming error.
class CommandArgs {
 public:
  explicit CommandArgs(std::vector<ArgValue> values) : values_(std::move(values)) {}
  std::string& text(std::size_t i) { return std::get<std::string>(values_.at(i)); }
  std::vector<std::string>& text_list(std::size_t i) { return std::get<std::vector<std::string>>(values_.at(i)); }
  std::uint32_t u32(std::size_t i) const { return std::get<std::uint32_t>(values_.at(i)); }
  std::vector<std::uint8_t>& bytes(std::size_t i) { return std::get<std::vector<std::uint8_t>>(values_.at(i)); }
  ::vorlux::ConvertSettings& convert_settings(std::size_t i) {
    return std::get<::vorlux::ConvertSettings>(values_.at(i));
  }
  ::vorlux::AppSettings& app_settings(std::size_t i) { return std::get<::vorlux::AppSettings>(values_.at(i)); }

 private:
  std::vector<ArgValue> values_;
};

enum class RunsOn : std::uint8_t {
  Inline,    // on the dispatcher's own thread
  Task,      // on one of the command workers
  Blocking,  // decoded on a command worker, the body on the blocking pool
};

using Body = Result<std::string> (*)(AppState& state, CommandArgs& args);

struct CommandSpec {
  std::string_view name;
  std::span<const ArgSpec> args;
  RunsOn runs;
  Body body;
  // When the body ends abnormally (an exception escapes, or its task is
  // dropped unrun): the kind and message, "{}" filled with the failure's
  // text. Empty: System with the failure's text alone.
  ErrorKind abnormal_kind = ErrorKind::System;
  std::string_view abnormal_text = {};
};

// Every command, in declaration order.
std::span<const CommandSpec> command_table();
// Exact, case-sensitive match of the whole name; null for any other name.
const CommandSpec* find_command(std::string_view name);

// The answer of a body that ended abnormally with `what`.
std::string abnormal_reply(const CommandSpec& spec, std::string_view what);

// A reply of JSON null.
inline Result<std::string> null_reply() { return std::string("null"); }

}  // namespace vorlux::commands

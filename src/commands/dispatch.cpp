/*
 * Turns a named call with a JSON payload into a reply: the name picks a table entry, the payload
 * is decoded into typed values, and the body's result or error goes out through the call's reply
 * handle. Inline commands run all of this on the calling thread. Other calls are moved to the
 * workers, where decoding happens, and Blocking ones then move on to the blocking pool for the
 * body. The reply handle travels with the work, so whoever holds it has to answer.
 */
#include "commands/dispatch.h"

#include <fmt/format.h>

#include <exception>
#include <new>
#include <optional>
#include <utility>

#include "commands/app_state.h"
#include "commands/command_table.h"
#include "core/command_args.h"
#include "core/json_read.h"
#include "core/record_json.h"
#include "core/settings.h"

namespace vorlux {

namespace jr = json_read;
using nlohmann::json;
using commands::ArgSpec;
using commands::ArgType;
using commands::ArgValue;
using commands::CommandArgs;
using commands::CommandSpec;
using commands::RunsOn;

namespace {

constexpr std::string_view kDroppedText = "the task was dropped before it ran";

// Adds the key and the command name to a bare value error. The helpers that are given the command
// name themselves have their errors passed on unwrapped.
AppError arg_error(const CommandSpec& spec, std::string_view key, const AppError& inner) {
  return AppError::message(invalid_args_text(key, spec.name, inner.text()));
}

// The first bad element ends the read with its own error, which carries no index. An empty array
// gives an empty list.
template <class T, class F>
Result<std::vector<T>> read_list(const json& v, F read_one) {
  if (!v.is_array()) return jr::invalid_type(v, "a sequence");
  std::vector<T> out;
  out.reserve(v.size());
  for (const json& e : v) out.push_back(VX_TRY(read_one(e)));
  return out;
}

// The settings types fall through to the closing error, but decode_arg handles both before it
// calls this.
Result<ArgValue> decode_value(const json& v, ArgType type) {
  switch (type) {
    case ArgType::Text: return ArgValue(VX_TRY(jr::read_string(v)));
    case ArgType::TextList: return ArgValue(VX_TRY(read_list<std::string>(v, jr::read_string)));
    case ArgType::U32: return ArgValue(VX_TRY(jr::read_u32(v)));
    case ArgType::ByteList: return ArgValue(VX_TRY(read_list<std::uint8_t>(v, jr::read_u8)));
    case ArgType::ConvertSettings:
    case ArgType::AppSettings: break;  // decoded with the whole payload below
  }
  return AppError::message("unsupported argument type");
}

Result<ArgValue> decode_arg(const CommandSpec& spec, const ArgSpec& arg, const json& payload) {
  // A binary payload has no keys, so it is refused on behalf of the first declared argument. A
  // command that declares none never gets here and ignores its payload.
  if (payload.is_binary()) {
    return AppError::message(invalid_args_text(
        arg.key, spec.name,
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", spec.name,
                    arg.key)));
  }
  // The settings decoders receive the whole payload and not arg.key, so changing the key in the
  // table does not change what they read.
  if (arg.type == ArgType::ConvertSettings) {
    return ArgValue(VX_TRY(convert_settings_from_command_arg(spec.name, payload)));
  }
  if (arg.type == ArgType::AppSettings) return ArgValue(VX_TRY(settings_from_command_arg(spec.name, payload)));
  const json* v = VX_TRY(command_arg(payload, arg.key, spec.name));
  auto r = decode_value(*v, arg.type);
  if (!r.ok()) return arg_error(spec, arg.key, r.error());
  return std::move(r).value();
}

// Values are pushed in the order of spec.args, which is what lets a body use fixed positions: for
// a text followed by job settings it reads text(0) and convert_settings(1). The first failing
// argument ends the decoding.
Result<CommandArgs> decode_args(const CommandSpec& spec, const json& payload) {
  std::vector<ArgValue> values;
  values.reserve(spec.args.size());
  for (const ArgSpec& arg : spec.args) values.push_back(VX_TRY(decode_arg(spec, arg, payload)));
  return CommandArgs(std::move(values));
}

// Returns an owned copy of the message, because what() points into an exception that may be gone
// once the handler ends.
std::string exception_text(std::exception_ptr e) {
  try {
    std::rethrow_exception(std::move(e));
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
  }
  return "unknown exception";
}

// Runs the body and answers its result; an escaping exception answers the
// command's text for an abnormal end.
void run_body(AppState& state, const CommandSpec& spec, CommandArgs& args, ReplyHandle& reply) {
  std::optional<std::string> failure;
  try {
    Result<std::string> r = spec.body(state, args);
    if (r.ok()) {
      reply.ok_json(std::move(r).value());
    } else {
      reply.error(r.error().display());
    }
    return;
  } catch (...) {
    failure = exception_text(std::current_exception());
  }
  reply.error(commands::abnormal_reply(spec, *failure));
}

// The command's task on a worker: decode, then run the body here or hand it
// to the blocking pool.
void run_command(AppState& state, const CommandSpec& spec, CommandCall call) {
  // CommandArgs has no default constructor, and the value must outlive the try block, hence the
  // optional.
  std::optional<CommandArgs> args;
  try {
    auto decoded = decode_args(spec, call.args);
    if (!decoded.ok()) {
      call.reply.error(decoded.error().display());
      return;
    }
    args.emplace(std::move(decoded).value());
    call.args = json();  // the payload is no longer needed
  } catch (...) {
    call.reply.error(commands::abnormal_reply(spec, exception_text(std::current_exception())));
    return;
  }
  // Inline commands were handled in invoke_handler, so anything but Blocking here is a Task and
  // stays on this worker.
  if (spec.runs != RunsOn::Blocking) {
    run_body(state, spec, *args, call.reply);
    return;
  }
  ReplyHandle reply = std::move(call.reply);
  // The arguments and the reply move into the closure because this function returns before the
  // body runs. The spec can stay a reference since it names a table entry and not a local.
  state.blocking->submit([&state, &spec, args = std::move(*args), reply = std::move(reply)]() mutable {
    run_body(state, spec, args, reply);
  });
}

}  // namespace

std::string not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

bool invoke_handler(AppState& state, CommandCall&& call) {
  const CommandSpec* spec = commands::find_command(call.name);
  // This return must come before anything is moved out of the call, since the caller still needs
  // its name and reply.
  if (spec == nullptr) return false;
  if (spec->runs == RunsOn::Inline) {
    try {
      auto args = decode_args(*spec, call.args);
      if (!args.ok()) {
        call.reply.error(args.error().display());
      } else {
        run_body(state, *spec, *args, call.reply);
      }
    } catch (...) {
      call.reply.error(commands::abnormal_reply(*spec, exception_text(std::current_exception())));
    }
    return true;
  }
  CommandCall taken = std::move(call);
  // The fallback has to be set before submit, because from then on the closure owns the call and
  // may be destroyed without running.
  taken.reply.set_fallback(commands::abnormal_reply(*spec, kDroppedText));
  state.workers->submit([&state, spec, taken = std::move(taken)]() mutable {
    run_command(state, *spec, std::move(taken));
  });
  return true;
}

}  // namespace vorlux

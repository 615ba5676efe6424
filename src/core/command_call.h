// One call from the page: the command's name, its parsed arguments and the
// handle through which it is answered.
//
// A ReplyHandle answers exactly once. The first of ok_json(), error() or the
// destructor wins; later answers are ignored. The destructor of a handle that
// was never answered (a handler that returned early or threw) answers the
// fallback error text: set_fallback() chooses it, the default is
// "System error: unanswered call". A moved-from handle answers nothing.
//
// The sink runs on the thread that answers; it must not block for long and
// must not throw. It receives ok = true with the value as JSON text
// ("null" for no result), or ok = false with the error's display text.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace vorlux {

class ReplyHandle {
 public:
  using Sink = std::function<void(bool ok, std::string payload)>;

  ReplyHandle() = default;
  explicit ReplyHandle(Sink sink) : sink_(std::move(sink)) {}
  ReplyHandle(ReplyHandle&& other) noexcept;
  ReplyHandle& operator=(ReplyHandle&& other) noexcept;
  ReplyHandle(const ReplyHandle&) = delete;
  ReplyHandle& operator=(const ReplyHandle&) = delete;
  ~ReplyHandle();

  void ok_json(std::string json_text);
  void error(std::string text);
  void set_fallback(std::string text) { fallback_ = std::move(text); }
  // True once answered, or when the handle holds no sink.
  bool answered() const { return !sink_; }

 private:
  void answer(bool ok, std::string payload);

  Sink sink_;
  std::string fallback_ = "System error: unanswered call";
};

struct CommandCall {
  std::string name;
  nlohmann::json args;
  ReplyHandle reply;
};

}  // namespace vorlux

/*
 * Carries a call's single answer to its sink, with an empty sink_ marking a handle that has
 * nothing left to answer.
 */
#include "core/command_call.h"

#include <utility>

namespace vorlux {

ReplyHandle::ReplyHandle(ReplyHandle&& other) noexcept
    : sink_(std::exchange(other.sink_, nullptr)), fallback_(std::move(other.fallback_)) {}

ReplyHandle& ReplyHandle::operator=(ReplyHandle&& other) noexcept {
  if (this != &other) {
    // The call held so far gets its fallback before its sink is overwritten; otherwise it would
    // stay unanswered.
    if (sink_) answer(false, fallback_);
    sink_ = std::exchange(other.sink_, nullptr);
    fallback_ = std::move(other.fallback_);
  }
  return *this;
}

ReplyHandle::~ReplyHandle() {
  if (sink_) answer(false, fallback_);
}

void ReplyHandle::ok_json(std::string json_text) { answer(true, std::move(json_text)); }

void ReplyHandle::error(std::string text) { answer(false, std::move(text)); }

void ReplyHandle::answer(bool ok, std::string payload) {
  // Emptied before the sink runs, so a second answer finds nothing to call.
  Sink sink = std::exchange(sink_, nullptr);
  if (!sink) return;
  try {
    sink(ok, std::move(payload));
  } catch (...) {
    // A sink must not throw; an answer that cannot be delivered is dropped.
  }
}

}  // namespace vorlux

// A thread that drains one pipe into memory, so a child never stalls on a
// full output pipe however much it writes.
//
// Owned by one thread: `start` once, then `join` (or destroy, which joins).
// The pipe is closed when the reading ends.
#pragma once

#include <string>
#include <thread>

#include "platform/process.h"

namespace vorlux::platform {

class PipeReader {
 public:
  PipeReader() = default;
  ~PipeReader() { join(); }
  PipeReader(PipeReader&&) = delete;
  PipeReader& operator=(PipeReader&&) = delete;

  // Starts reading `fd` to its end. Returns 0, or the errno when no thread
  // could be started (the descriptor is then closed).
  int start(UniqueFd fd);
  bool running() const { return thread_.joinable(); }
  // Waits for the end of the pipe and hands over every byte read; a read
  // error ends the reading and keeps what was read. Empty when not started.
  std::string join();

 private:
  std::thread thread_;
  std::string buffer_;
};

}  // namespace vorlux::platform

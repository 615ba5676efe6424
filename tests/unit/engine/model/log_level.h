// Lets a test see the Debug lines of one log target, and captures them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/log.h"

namespace vorlux::test {

class DebugCapture {
 public:
  explicit DebugCapture(std::string_view target) : logger_(log::logger(target)), old_(logger_.level()) {
    logger_.set_level(spdlog::level::trace);
  }
  ~DebugCapture() { logger_.set_level(old_); }
  DebugCapture(const DebugCapture&) = delete;
  DebugCapture& operator=(const DebugCapture&) = delete;
  std::vector<std::string> lines() const { return capture_.lines(); }

 private:
  spdlog::logger& logger_;
  log::Level old_;
  log::LogCapture capture_;
};

}  // namespace vorlux::test

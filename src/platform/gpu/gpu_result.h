// The GPU layer's own outcome type. The platform layer sits below core and
// cannot use AppError; callers above turn the message into their own error.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace vorlux::platform::gpu {

// Success, or a one-line message saying what failed.
class [[nodiscard]] GpuStatus {
 public:
  GpuStatus() = default;
  static GpuStatus failure(std::string message) { return GpuStatus(std::move(message)); }
  bool ok() const { return !message_.has_value(); }
  explicit operator bool() const { return ok(); }
  const std::string& message() const { return *message_; }

 private:
  explicit GpuStatus(std::string m) : message_(std::move(m)) {}
  std::optional<std::string> message_;
};

// A value, or a failure message.
template <class T>
class [[nodiscard]] GpuResult {
 public:
  GpuResult(T value) : value_(std::move(value)) {}
  GpuResult(GpuStatus failed) : message_(failed.message()) {}
  static GpuResult failure(std::string message) { return GpuResult(GpuStatus::failure(std::move(message))); }

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  T& value() & { return *value_; }
  T&& value() && { return std::move(*value_); }
  const std::string& message() const { return message_; }

 private:
  std::optional<T> value_;
  std::string message_;
};

}  // namespace vorlux::platform::gpu

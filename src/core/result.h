// Result<T>: a value or an AppError. Status is Result<void>.
//
//   Result<int> parse(...);
//   auto n = VX_TRY(parse(...));      // returns the error from the caller
//   VX_TRY_STATUS(write(...));
#pragma once

#include <optional>
#include <utility>
#include <variant>

#include "core/error.h"

namespace vorlux {

// Holds either the value (index 0) or the error (index 1), never both. The constructors are
// implicit, so a function can return a T or an AppError directly.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(AppError err) : v_(std::in_place_index<1>, std::move(err)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // std::get throws std::bad_variant_access when the result holds an error, so test ok() first.
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  T& operator*() & { return std::get<0>(v_); }
  const T& operator*() const& { return std::get<0>(v_); }

  // Likewise throws on a success.
  const AppError& error() const { return std::get<1>(v_); }
  AppError take_error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, AppError> v_;
};

// Success is the empty optional, so "return {};" reports success.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(AppError err) : err_(std::move(err)) {}

  bool ok() const { return !err_.has_value(); }
  explicit operator bool() const { return ok(); }
  // Call only after ok() returned false: dereferencing an empty optional is undefined, whereas the
  // general template throws.
  const AppError& error() const { return *err_; }
  AppError take_error() && { return std::move(*err_); }

 private:
  std::optional<AppError> err_;
};

using Status = Result<void>;

}  // namespace vorlux

// Early return on failure; the value of the expression is the success value.
#define VX_TRY(expr)                                     \
  ({                                                     \
    auto&& vx_try_result_ = (expr);                      \
    if (!vx_try_result_.ok())                            \
      return std::move(vx_try_result_).take_error();     \
    std::move(vx_try_result_).value();                   \
  })

// Yields no value, so it fits Status, which has no value(). The do/while wrapper makes it one
// statement, usable under an if without braces. The enclosing function must return a type
// constructible from AppError.
#define VX_TRY_STATUS(expr)                              \
  do {                                                   \
    auto&& vx_try_result_ = (expr);                      \
    if (!vx_try_result_.ok())                            \
      return std::move(vx_try_result_).take_error();     \
  } while (0)

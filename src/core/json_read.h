// Building blocks of the record readers: the value readers by field type,
// the record walker for the object and array forms, and the reader's
// messages. Used by record_json.cpp and settings.cpp only.
//
// Messages name the problem and what was expected, for example
//   invalid type: string "x", expected u8
//   invalid value: integer `300`, expected u8
//   missing field `quality`
//   invalid length 3, expected struct CropConfig with 4 elements
//   unknown variant `none`, expected one of `h264`, `hevc`, ...
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace vorlux::json_read {

using Json = nlohmann::json;

// How a value shows in a message: "null", "boolean `true`", "integer `5`",
// "floating point `80.0`", "string \"x\"", "sequence", "map".
std::string unexpected(const Json& v);

AppError invalid_type(const Json& v, std::string_view expected);
AppError invalid_value(const Json& v, std::string_view expected);
AppError missing_field(std::string_view name);
AppError duplicate_field(std::string_view name);
AppError invalid_length(std::size_t n, std::string_view expected);
AppError unknown_variant(std::string_view name, std::span<const std::string_view> names);

// A JSON integer from 0 to max; a fraction or exponent, a negative or larger
// integer, or any other type fails.
Result<std::uint64_t> read_unsigned(const Json& v, std::uint64_t max, std::string_view expected);
Result<std::uint8_t> read_u8(const Json& v);
Result<std::uint32_t> read_u32(const Json& v);
Result<std::uint64_t> read_u64(const Json& v);
// Any JSON number, to the nearest 64-bit float.
Result<double> read_f64(const Json& v);
// Any JSON number: integers straight to the nearest 32-bit float, others via
// the 64-bit float; beyond the 32-bit range infinite, sign kept.
Result<float> read_f32(const Json& v);
Result<bool> read_bool(const Json& v);
Result<std::string> read_string(const Json& v);
Result<std::filesystem::path> read_path(const Json& v);

// An enumeration: one of `names` as a string, or an object whose one member
// is such a name with the value null. values[i] belongs to names[i].
template <class E, std::size_t N>
Result<E> read_enum(const Json& v, const std::array<E, N>& values, std::span<const std::string_view> names);

// Reads an optional field: null gives none, anything else goes to `read`.
template <class T, class F>
Status read_optional(const Json& v, std::optional<T>& out, F read) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  auto r = read(v);
  if (!r.ok()) return std::move(r).take_error();
  out = std::move(r).value();
  return {};
}

struct Field {
  std::string_view name;
  bool required;  // a missing member fails (object form)
  std::function<Status(const Json&)> read;
};

// Walks a record in object or array form. Object: members are matched by
// exact name and unknown ones skipped; the first failing member ends the
// walk; then the first required field that no member gave fails. Array: the
// elements go to the fields in order; fewer than `array_min` or more than
// fields.size() elements fail. Any other type fails with `expected`.
Status read_record(const Json& v, std::string_view expected, std::span<const Field> fields,
                   std::size_t array_min);

// ---- implementation of the template ----

AppError not_single_key_map();

template <class E, std::size_t N>
Result<E> read_enum(const Json& v, const std::array<E, N>& values, std::span<const std::string_view> names) {
  const std::string* name = v.get_ptr<const std::string*>();
  const Json* payload = nullptr;
  if (name == nullptr) {
    if (!v.is_object()) return invalid_type(v, "string or map");
    if (v.size() != 1) return not_single_key_map();
    name = &v.begin().key();
    payload = &v.begin().value();
  }
  for (std::size_t i = 0; i < N && i < names.size(); ++i) {
    if (names[i] != *name) continue;
    if (payload != nullptr && !payload->is_null()) return invalid_type(*payload, "unit variant");
    return values[i];
  }
  return unknown_variant(*name, names);
}

}  // namespace vorlux::json_read

/*
 * Turns parsed JSON values into typed C++ values, or into an error that tells what was found and
 * what was expected. The scalar readers probe the stored type with get_ptr, which gives a null
 * pointer on a mismatch, so a wrong type becomes an error return. read_record handles whole
 * records by passing each array element or known object member to its Field's callback, which may
 * itself be a scalar reader or another record's reader. The first error ends the walk and is
 * passed up unchanged, without the name of the member it came from.
 */
#include "core/json_read.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/json_number.h"
#include "core/json_text.h"

namespace vorlux::json_read {
namespace {

AppError fail(std::string msg) { return AppError::message(std::move(msg)); }

// Rounds a 64-bit float to 32 bits; magnitudes that round beyond the
// largest float become infinite with their sign (a plain cast would be
// undefined there).
float to_f32(double d) {
  constexpr double kMax = std::numeric_limits<float>::max();
  // Halfway between the largest float and the next power of two: from here
  // on, round-to-nearest-even gives infinity.
  constexpr double kOverflow = 0x1.ffffffp127;
  // NaN fails this comparison and stays NaN in the cast below, while an infinity passes it and
  // keeps its sign. For example, 3.4028235e38 lies just above the largest float but below
  // kOverflow, so it gives the largest float; 3.5e38 gives infinity.
  if (std::fabs(d) > kMax) {
    const float big = std::fabs(d) >= kOverflow ? std::numeric_limits<float>::infinity()
                                               : std::numeric_limits<float>::max();
    return std::signbit(d) ? -big : big;
  }
  return static_cast<float>(d);
}

}  // namespace

// Each case has already fixed the stored type, so its get_ptr result is not null.
std::string unexpected(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", *v.get_ptr<const bool*>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", *v.get_ptr<const Json::number_unsigned_t*>());
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", *v.get_ptr<const Json::number_integer_t*>());
    case Json::value_t::number_float: {
      std::string num;
      append_json_number(num, *v.get_ptr<const Json::number_float_t*>());
      return "floating point `" + num + "`";
    }
    // json_string adds the quotes and escapes control characters, so a line feed in the input
    // shows as \n and does not break the message in two.
    case Json::value_t::string: return "string " + json_string(*v.get_ptr<const std::string*>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "byte array";
    case Json::value_t::discarded: break;
  }
  return "value";
}

AppError invalid_type(const Json& v, std::string_view expected) {
  return fail(fmt::format("invalid type: {}, expected {}", unexpected(v), expected));
}
// For a value of the right JSON type that is out of range; a wrong type goes to invalid_type.
AppError invalid_value(const Json& v, std::string_view expected) {
  return fail(fmt::format("invalid value: {}, expected {}", unexpected(v), expected));
}
AppError missing_field(std::string_view name) { return fail(fmt::format("missing field `{}`", name)); }
AppError duplicate_field(std::string_view name) { return fail(fmt::format("duplicate field `{}`", name)); }
AppError invalid_length(std::size_t n, std::string_view expected) {
  return fail(fmt::format("invalid length {}, expected {}", n, expected));
}
AppError unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  std::string list;
  for (auto n : names) {
    // Each entry holds at least its two backquotes, so the list is empty only before the first
    // one.
    if (!list.empty()) list += ", ";
    list += fmt::format("`{}`", n);
  }
  return fail(fmt::format("unknown variant `{}`, expected one of {}", name, list));
}
// Outside the unnamed namespace because the read_enum template in the header calls it from
// whatever file instantiates it.
AppError not_single_key_map() { return fail("invalid value: map, expected map with a single key"); }

Result<std::uint64_t> read_unsigned(const Json& v, std::uint64_t max, std::string_view expected) {
  // The unsigned test must come first: the signed get_ptr also accepts unsigned values, and would
  // show 18446744073709551615 as -1.
  if (const auto* u = v.get_ptr<const Json::number_unsigned_t*>()) {
    if (*u > max) return invalid_value(v, expected);
    return std::uint64_t{*u};
  }
  if (const auto* i = v.get_ptr<const Json::number_integer_t*>()) {
    // The sign is tested before the cast, since -1 cast to 64 bits unsigned would pass a max of
    // 18446744073709551615.
    if (*i < 0 || static_cast<std::uint64_t>(*i) > max) return invalid_value(v, expected);
    return static_cast<std::uint64_t>(*i);
  }
  return invalid_type(v, expected);
}

Result<std::uint8_t> read_u8(const Json& v) {
  auto n = VX_TRY(read_unsigned(v, std::numeric_limits<std::uint8_t>::max(), "u8"));
  return static_cast<std::uint8_t>(n);
}

Result<std::uint32_t> read_u32(const Json& v) {
  auto n = VX_TRY(read_unsigned(v, std::numeric_limits<std::uint32_t>::max(), "u32"));
  return static_cast<std::uint32_t>(n);
}

Result<std::uint64_t> read_u64(const Json& v) {
  return read_unsigned(v, std::numeric_limits<std::uint64_t>::max(), "u64");
}

Result<double> read_f64(const Json& v) {
  // Integers beyond 2^53 may lose low digits: 9007199254740993 becomes 9007199254740992.
  if (const auto* u = v.get_ptr<const Json::number_unsigned_t*>()) return static_cast<double>(*u);
  if (const auto* i = v.get_ptr<const Json::number_integer_t*>()) return static_cast<double>(*i);
  if (const auto* f = v.get_ptr<const Json::number_float_t*>()) return *f;
  return invalid_type(v, "f64");
}

Result<float> read_f32(const Json& v) {
  // Going through double would round twice. 2^60 + 2^36 + 1 should give 2^60 + 2^37, but double
  // drops the final 1 and the resulting tie then falls to 2^60.
  if (const auto* u = v.get_ptr<const Json::number_unsigned_t*>()) return static_cast<float>(*u);
  if (const auto* i = v.get_ptr<const Json::number_integer_t*>()) return static_cast<float>(*i);
  if (const auto* f = v.get_ptr<const Json::number_float_t*>()) return to_f32(*f);
  return invalid_type(v, "f32");
}

Result<bool> read_bool(const Json& v) {
  if (const auto* b = v.get_ptr<const bool*>()) return *b;
  return invalid_type(v, "a boolean");
}

Result<std::string> read_string(const Json& v) {
  if (const auto* s = v.get_ptr<const std::string*>()) return *s;
  return invalid_type(v, "a string");
}

Result<std::filesystem::path> read_path(const Json& v) {
  if (const auto* s = v.get_ptr<const std::string*>()) return std::filesystem::path(*s);
  return invalid_type(v, "path string");
}

Status read_record(const Json& v, std::string_view expected, std::span<const Field> fields,
                   std::size_t array_min) {
  if (v.is_array()) {
    const std::size_t n = v.size();
    // Elements are read before the length is judged, so a bad element is reported ahead of a wrong
    // count. Surplus elements are not read.
    for (std::size_t i = 0; i < n && i < fields.size(); ++i) VX_TRY_STATUS(fields[i].read(v[i]));
    // The message gives the full field count, not array_min: 11 elements for a record of 15 fields
    // with a minimum of 12 report "invalid length 11" and "with 15 elements".
    if (n < array_min) return invalid_length(n, fmt::format("{} with {} elements", expected, fields.size()));
    if (n > fields.size()) return invalid_length(n, "fewer elements in array");
    return {};
  }
  if (!v.is_object()) return invalid_type(v, expected);
  std::vector<bool> seen(fields.size(), false);
  // A Json object holds each key once and iterates in sorted key order, so of several bad members
  // the alphabetically first is reported.
  for (const auto& [key, value] : v.items()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].name != key) continue;
      VX_TRY_STATUS(fields[i].read(value));
      seen[i] = true;
      break;
    }
  }
  // Runs only after all present members were read: {"x": -1} for a CropConfig reports the bad x,
  // not the missing y. An absent optional field is left untouched, so its target keeps its initial
  // value.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && !seen[i]) return missing_field(fields[i].name);
  }
  return {};
}

}  // namespace vorlux::json_read

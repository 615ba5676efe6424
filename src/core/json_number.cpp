#include "core/json_number.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace vorlux {
namespace {

// Lays out shortest digits d1 d2 ... dn with value 0.d1..dn * 10^point
// (point = position of the decimal point after the first digit's left).
// max_plain bounds the digit count before the point in plain form;
// min_point is the smallest point shown as 0.000ddd.
void layout(std::string& out, bool negative, std::string_view digits, int point, int max_plain,
            int min_point) {
  if (negative) out.push_back('-');
  const int n = static_cast<int>(digits.size());
  const int k = point - n;  // value = digits * 10^k
  if (k >= 0 && point <= max_plain) {
    out.append(digits);
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (point > 0 && point <= max_plain) {
    out.append(digits.substr(0, static_cast<std::size_t>(point)));
    out.push_back('.');
    out.append(digits.substr(static_cast<std::size_t>(point)));
  } else if (point > min_point && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out.append(digits);
  } else {
    out.push_back(digits[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(digits.substr(1));
    }
    out.push_back('e');
    char buf[8];
    auto r = std::to_chars(buf, buf + sizeof buf, point - 1);
    out.append(buf, r.ptr);
  }
}

template <class F>
void append_float(std::string& out, F v, int max_plain, int min_point) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  if (v == 0) {
    out += std::signbit(v) ? "-0.0" : "0.0";
    return;
  }
  // Scientific shortest form: "d.ddde-05" / "de+20".
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  const auto e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits.push_back(c);
  }
  int exp10 = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  if (!exp_text.empty() && exp_text[0] == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp10);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  layout(out, std::signbit(v), digits, exp10 + 1, max_plain, min_point);
}

}  // namespace

void append_json_number(std::string& out, double v) { append_float(out, v, 16, -5); }
void append_json_number(std::string& out, float v) { append_float(out, v, 13, -6); }

}  // namespace vorlux

/*
 * Checks the number text written into JSON: the fewest digits that read back to the same value,
 * with a fraction or an exponent that marks it as floating point, and null where JSON has no
 * number for it.
 */
#include "core/json_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vorlux {
namespace {

std::string f64(double v) {
  std::string s;
  append_json_number(s, v);
  return s;
}
// The argument stays a float so that the float overload is chosen. Widened to double, 0.3f would
// need many more digits than "0.3".
std::string f32(float v) {
  std::string s;
  append_json_number(s, v);
  return s;
}

TEST(JsonNumber, DoublesShortestInWriterForm) {
  struct Case {
    double v;
    const char* text;
  };
  // Doubles are written plainly from 0.00001 up to just below 1e16 and with an exponent outside
  // that range, without a plus sign. Whole numbers keep ".0", and the sign of negative zero
  // survives.
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {24.0, "24.0"},
      {30.0, "30.0"},
      {0.3, "0.3"},
      {-2.5, "-2.5"},
      {12.34, "12.34"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e16"},
      {1e17, "1e17"},
      {1.5e17, "1.5e17"},
      {1e20, "1e20"},
      {123456789012345680000.0, "1.2345678901234568e20"},
      {0.001, "0.001"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1e300, "1e300"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {3.3333333333333335, "3.3333333333333335"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(f64(c.v), c.text) << c.v;
}

TEST(JsonNumber, FloatsShortestAtTheirOwnWidth) {
  struct Case {
    float v;
    const char* text;
  };
  // Floats change form at other points than doubles: 1e12 is still plain and 1e13 is not, while
  // 0.000001 stays plain where the double is written as 1e-6.
  const Case cases[] = {
      {0.3f, "0.3"},
      {0.5f, "0.5"},
      {1.0f, "1.0"},
      {2.5f, "2.5"},
      {0.05f, "0.05"},
      {1e12f, "1000000000000.0"},
      {1e13f, "1e13"},
      {0.00001f, "0.00001"},
      {0.000001f, "0.000001"},
      {1e-7f, "1e-7"},
      {3.4028235e38f, "3.4028235e38"},
      {std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(f32(c.v), c.text) << c.v;
}

}  // namespace
}  // namespace vorlux

/*
 * Checks lossy UTF-8 conversion, UUID text and saturating casts against fixed expectations. The
 * tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>

#include "core/numeric.h"
#include "core/utf8.h"
#include "core/uuid.h"

namespace vorlux {
namespace {

TEST(Utf8, LossyReplacesEachMaximalInvalidSubpart) {
  struct Case {
    std::string in, out;
  };
  const std::string r = "\xEF\xBF\xBD";
  // The literal for the 0xFF case is split in two because a hex escape swallows the hex digits
  // after it, and b is one.
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xE2\x82", r},                       // truncated 3-byte sequence: one U+FFFD
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xED\xA0\x80", r + r + r},            // surrogate: each byte
      {"\xC0\xAF", r + r},                    // overlong
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.out);
    // In this table a string is left unchanged only if it was valid, so one table checks both
    // functions.
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
  }
}

TEST(Uuid, Version4Form) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const auto u = new_uuid_v4();
    ASSERT_EQ(u.size(), 36u);
    EXPECT_EQ(u[8], '-');
    EXPECT_EQ(u[14], '4');
    // The variant bits 10 at the top of this digit leave four values: 8, 9, a or b.
    EXPECT_NE(std::string("89ab").find(u[19]), std::string::npos);
    for (char c : u) EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(SaturateCast, ClampsAndZeroesNan) {
  EXPECT_EQ(saturate_cast<std::uint8_t>(300.0), 255);
  EXPECT_EQ(saturate_cast<std::uint8_t>(-3.0), 0);
  EXPECT_EQ(saturate_cast<std::int32_t>(std::numeric_limits<double>::quiet_NaN()), 0);
  // The fraction is dropped toward zero, so -1.9 gives -1 and not -2.
  EXPECT_EQ(saturate_cast<std::int32_t>(-1.9), -1);
  EXPECT_EQ(saturate_cast<std::int64_t>(1e30), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(saturate_cast<std::uint32_t>(std::numeric_limits<float>::infinity()), 4294967295u);
  EXPECT_EQ(saturate_cast<std::uint32_t>(4294967295.0), 4294967295u);
}

}  // namespace
}  // namespace vorlux

/*
 * Checks that matrix composition and colour transforms give exact results. Scale and skew are
 * 16.16 fixed point, so 65536 is 1.0, while translations are plain integers. Colours enter as
 * floats and leave as whole bytes over 255, except through the neutral transform, which changes
 * nothing.
 */
#include "engine/render/transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace vorlux::render {
namespace {

using swf::ColorTransform;
using swf::Matrix;

TEST(ComposeMatrix, ChildInsideScaledParent) {
  // The parent's doubling reaches the child's offset as well as its scale: 2 * 100 + 200 = 400.
  const Matrix parent{131072, 0, 0, 131072, 200, 0};
  const Matrix child{65536, 0, 0, 65536, 100, 0};
  const Matrix m = compose_matrix(parent, child);
  EXPECT_EQ(m, (Matrix{131072, 0, 0, 131072, 400, 0}));
}

TEST(ComposeMatrix, RotationAndShearTerms) {
  // Parent: 90 degree turn (a = 0, b = 1, c = -1, d = 0) moved by (20, 40).
  const Matrix parent{0, 65536, -65536, 0, 20, 40};
  const Matrix child{65536, 0, 0, 32768, 100, 60};
  // The turn swaps the child's offsets: x = -1 * 60 + 20 = -40, y = 1 * 100 + 40 = 140. The
  // child's d of 0.5 ends up in c as -0.5.
  EXPECT_EQ(compose_matrix(parent, child), (Matrix{0, 65536, -32768, 0, -40, 140}));
}

TEST(ComposeMatrix, RealParentTruncatesAndSaturates) {
  const RealMatrix stage{1280.0 / 550.0, 0, 0, 720.0 / 400.0, 0, 0};
  const Matrix m = compose_matrix(stage, Matrix{65536, 0, 0, 65536, 333, -333});
  EXPECT_EQ(m.a, std::int32_t(1280.0 / 550.0 * 65536.0));
  EXPECT_EQ(m.d, 117964);  // 1.8 * 65536 = 117964.8, truncated
  EXPECT_EQ(m.tx, 774);    // 333 * 2.3272... = 774.98
  EXPECT_EQ(m.ty, -599);   // toward zero
  // These products exceed 32 bits, so a, tx and ty must stop at the nearest limit instead of
  // wrapping.
  const Matrix huge{0x7fffffff, 0, 0, 0x7fffffff, 0x7fffffff, std::numeric_limits<std::int32_t>::min()};
  const Matrix h = compose_matrix(huge, huge);
  EXPECT_EQ(h.a, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(h.tx, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(h.ty, std::numeric_limits<std::int32_t>::min());
  const RealMatrix nan{std::nan(""), 0, 0, 1, 0, 0};
  EXPECT_EQ(compose_matrix(nan, Matrix{}).a, 0);
}

// Comparing representations tells 0.0 from -0.0, which == would not.
bool same_bits(const ColorF& a, const ColorF& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(ApplyColorTransform, NeutralIsBitForBit) {
  // 1.5 and -0.25 lie outside 0 to 1, so any clamping or rounding would show.
  const ColorF c{0.123456f, 0.987654f, 1.5f, -0.25f};
  EXPECT_TRUE(same_bits(apply_color_transform(c, ColorTransform::neutral()), c));
}

TEST(ApplyColorTransform, Table) {
  struct Case {
    const char* name;
    ColorF in;
    ColorTransform t;
    int expected[4];
  };
  // Multipliers count in 256ths and addends in bytes: 255 * 128 / 256 = 127.5, floored to 127.
  ColorTransform half_red;
  half_red.r_mult = 128;
  ColorTransform no_alpha;
  no_alpha.a_add = -255;
  ColorTransform negative;
  negative.r_mult = -1;
  negative.r_add = 5;
  negative.g_mult = -256;
  negative.g_add = 20;
  ColorTransform saturate;
  saturate.b_mult = 1024;
  saturate.r_add = 300;
  // In the negative case 1 * -1 / 256 floors to -1, and adding 5 gives 4. An input alpha of 0
  // skips the transform, so red 0.2 stays 51 instead of halving to 25.
  const Case cases[] = {
      {"red multiplier 128", {1, 1, 1, 1}, half_red, {127, 255, 255, 255}},
      {"alpha addend -255", {0.2f, 0.4f, 0.6f, 0.7f}, no_alpha, {51, 102, 153, 0}},
      {"multiplier floors toward minus infinity", {1 / 255.0f, 10 / 255.0f, 0, 1}, negative, {4, 10, 0, 255}},
      {"results clamp", {0, 0, 0.5f, 1}, saturate, {255, 0, 255, 255}},
      {"transparent colour keeps its rounded bytes", {0.2f, 0.5f, 2.0f, 0}, half_red, {51, 128, 255, 0}},
      {"bytes round halves away from zero", {0.5f, 0.3f, -1.0f, 1}, no_alpha, {128, 77, 0, 0}},
  };
  for (const Case& c : cases) {
    const ColorF out = apply_color_transform(c.in, c.t);
    const float got[4] = {out.r, out.g, out.b, out.a};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], float(c.expected[i]) / 255.0f) << c.name << " channel " << i;
  }
}

}  // namespace
}  // namespace vorlux::render

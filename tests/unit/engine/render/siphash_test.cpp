/*
 * Pins the SipHash functions to known digests for messages of counting bytes, then ties the
 * cache's shape key to them. The key test rebuilds by hand the 26 bytes a shape id and matrix
 * serialise to, so a change of field order, width or endianness shows up as a different digest.
 */
#include "engine/render/siphash.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/render/mesh_cache.h"

namespace vorlux::render {
namespace {

std::vector<std::uint8_t> counting(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = std::uint8_t(i);
  return v;
}

TEST(SipHash, ReferenceVectors24) {
  // Key 00 01 .. 0f, message 00 01 .. (n - 1): the published SipHash-2-4 outputs.
  const std::uint64_t k0 = 0x0706050403020100ull, k1 = 0x0f0e0d0c0b0a0908ull;
  // Entry n is the digest of an n-byte message, so lengths 0 to 15 cover the empty message, every
  // partial 8-byte word, and one full word with each possible tail.
  const std::uint64_t expected[] = {
      0x726fdb47dd0e0e31ull, 0x74f839c593dc67fdull, 0x0d6c8009d9a94f5aull, 0x85676696d7fb7e2dull,
      0xcf2794e0277187b7ull, 0x18765564cd99a68dull, 0xcbc9466e58fee3ceull, 0xab0200f58b01d137ull,
      0x93f5f5799a932462ull, 0x9e0082df0ba9e4b0ull, 0x7a5dbbc594ddb9f3ull, 0xf4b32f46226bada7ull,
      0x751e8fbc860ee5fbull, 0x14ea5627c0843d90ull, 0xf723ca908e7af2eeull, 0xa129ca6149be45e5ull,
  };
  for (std::size_t n = 0; n < std::size(expected); ++n) {
    EXPECT_EQ(siphash24(k0, k1, counting(n)), expected[n]) << "length " << n;
  }
  EXPECT_EQ(siphash24(k0, k1, counting(63)), 0x958a324ceb064572ull);
}

TEST(SipHash, OneThreeWithZeroKeys) {
  // Outputs of an independent SipHash-1-3 implementation, keys 0 and 0.
  const struct {
    std::size_t length;
    std::uint64_t digest;
  } cases[] = {
      {1, 0x68a914128e01e473ull},  {7, 0x2f098ab0c751325aull},  {8, 0xead411e67ebe2eeaull},
      {9, 0x75927f9d95124362ull},  {15, 0xf30eb725bb91c9eaull}, {16, 0x8972188433a5c5b7ull},
      {26, 0xed36ff242fe478b2ull}, {63, 0x385d3e39e5f37359ull},
  };
  for (const auto& c : cases) EXPECT_EQ(siphash13(0, 0, counting(c.length)), c.digest) << "length " << c.length;
}

TEST(ShapeKey, IsTheDigestOfIdAndMatrixLittleEndian) {
  const swf::Matrix m{0x05040302, 0x09080706, 0x0d0c0b0a, 0x11100f0e, 0x15141312, 0x19181716};
  // Id 0x0100 then the six fields give the bytes 00 01 .. 19.
  EXPECT_EQ(shape_key(0x0100, m), siphash13(0, 0, counting(26)));
  // A negative field is hashed as its two's complement, so -1 fills bytes 2 to 5 with ff. The
  // fourth field starts at 2 + 3 * 4 = 14, which puts the set byte of 65536 at 16.
  const swf::Matrix negative{-1, 0, 0, 65536, 0, 0};
  std::vector<std::uint8_t> bytes(26, 0);
  bytes[0] = 7;
  bytes[2] = bytes[3] = bytes[4] = bytes[5] = 0xff;
  bytes[16] = 0x01;  // d = 65536 is 00 00 01 00
  EXPECT_EQ(shape_key(7, negative), siphash13(0, 0, {bytes.data(), 26}));
  EXPECT_EQ(bytes[14], 0);
}

}  // namespace
}  // namespace vorlux::render

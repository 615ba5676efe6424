/*
 * Checks ByteReader against hand-written bytes and against bytes that SwfWriter packs from known
 * values. Each test reads in the order the data was laid out, because the reader only moves
 * forward. A read that runs past the end gives zero or an empty value and turns ok() false for
 * good, so a caller can read a whole structure and test ok() once.
 */
#include "swf/byte_reader.h"

#include <gtest/gtest.h>

#include "support/swf_writer.h"

namespace vorlux::swf {
namespace {

using test::SwfWriter;

TEST(ByteReader, ReadsLittleEndianAndFailsPastTheEnd) {
  const std::uint8_t data[] = {0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xff};
  ByteReader r(data);
  EXPECT_EQ(r.u16(), 0x1234);
  EXPECT_EQ(r.u32(), 0x12345678u);
  EXPECT_TRUE(r.ok());
  // The first two reads take six of the seven bytes. The 0xff left over is not returned as half a
  // number, and the failed reader then reports at_end(), so a loop on at_end() stops.
  EXPECT_EQ(r.u16(), 0);  // one byte left
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.u8(), 0);   // stays failed
  EXPECT_TRUE(r.at_end());
}

TEST(ByteReader, BitFieldsRoundTripWithTheWriter) {
  struct Case {
    std::int64_t value;
    unsigned bits;
    bool is_signed;
  };
  // 5 in three unsigned bits and -3 in three signed bits are both 101, so only sign extension
  // tells them apart. The 31 and 32 bit cases reach the edges of the result types.
  const Case cases[] = {{5, 3, false}, {-1, 1, true}, {-3, 3, true}, {1000, 11, false}, {-65536, 18, true},
                        {0x7fffffff, 31, false}, {0xffffffffLL, 32, false}, {-2147483647 - 1, 32, true}};
  SwfWriter w;
  for (const Case& c : cases) {
    if (c.is_signed) w.sb(static_cast<std::int32_t>(c.value), c.bits);
    else w.ub(static_cast<std::uint32_t>(c.value), c.bits);
  }
  // The fields take 131 bits, which is 16 bytes and 3 bits, so 5 padding bits lie before this
  // byte.
  w.u8(0xab);
  ByteReader r(w.data());
  for (const Case& c : cases) {
    const std::int64_t got = c.is_signed ? r.sb(c.bits) : static_cast<std::int64_t>(r.ub(c.bits));
    EXPECT_EQ(got, c.value) << c.bits << " bits";
  }
  EXPECT_EQ(r.u8(), 0xab);  // byte reads align
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(r.at_end());
}

TEST(ByteReader, StructuresRoundTrip) {
  const Rect rect{-20, 11000, 0, 8000};
  const Matrix m{131072, -65536, 32768, 65536, -400, 1234};
  const ColorTransform cx{128, 256, 512, 64, -255, 0, 10, 255};
  SwfWriter w;
  w.rect(rect).matrix(m).matrix(Matrix::identity()).cxform(cx, true);
  ByteReader r(w.data());
  const unsigned n = r.ub(5);
  // Braced initialisers run left to right, so the four reads follow the stream. Function arguments
  // would give no such order.
  EXPECT_EQ((Rect{r.sb(n), r.sb(n), r.sb(n), r.sb(n)}), rect);
  // MATRIX
  for (const Matrix& want : {m, Matrix::identity()}) {
    r.align();
    Matrix got;
    // A clear flag means the pair is absent from the stream, and `got` keeps its default values
    // for it.
    if (r.flag()) {
      const unsigned sbits = r.ub(5);
      got.a = r.fb(sbits);
      got.d = r.fb(sbits);
    }
    if (r.flag()) {
      const unsigned rbits = r.ub(5);
      got.b = r.fb(rbits);
      got.c = r.fb(rbits);
    }
    const unsigned tbits = r.ub(5);
    got.tx = r.sb(tbits);
    got.ty = r.sb(tbits);
    EXPECT_EQ(got, want);
  }
  r.align();
  // The add flag comes before the multiply flag, while the multiply terms come before the add
  // terms.
  const bool has_add = r.flag(), has_mult = r.flag();
  ASSERT_TRUE(has_add && has_mult);
  const unsigned cb = r.ub(4);
  ColorTransform got;
  got.r_mult = static_cast<std::int16_t>(r.sb(cb));
  got.g_mult = static_cast<std::int16_t>(r.sb(cb));
  got.b_mult = static_cast<std::int16_t>(r.sb(cb));
  got.a_mult = static_cast<std::int16_t>(r.sb(cb));
  got.r_add = static_cast<std::int16_t>(r.sb(cb));
  got.g_add = static_cast<std::int16_t>(r.sb(cb));
  got.b_add = static_cast<std::int16_t>(r.sb(cb));
  got.a_add = static_cast<std::int16_t>(r.sb(cb));
  EXPECT_EQ(got, cx);
  EXPECT_TRUE(r.ok());
}

TEST(ByteReader, StringsSpansAndVariableLengthNumbers) {
  SwfWriter w;
  // Seven bits go into each byte, lowest first: 300 becomes 0xAC 0x02, and 0xffffffff needs five
  // bytes.
  w.cstring("frame one").encoded_u32(0).encoded_u32(300).encoded_u32(0xffffffffu).bytes({1, 2, 3});
  w.u8('x');  // a string without terminator at the end
  ByteReader r(w.data());
  EXPECT_EQ(r.cstring(), "frame one");
  EXPECT_EQ(r.encoded_u32(), 0u);
  EXPECT_EQ(r.encoded_u32(), 300u);
  EXPECT_EQ(r.encoded_u32(), 0xffffffffu);
  // The sub-reader covers just the three bytes 1, 2, 3, and `r` moves past them to the 'x'.
  ByteReader sub = r.sub(3);
  EXPECT_EQ(sub.u8(), 1);
  EXPECT_EQ(sub.u16(), 0x0302);
  EXPECT_TRUE(sub.at_end());
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(r.cstring().empty());
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(r.bytes(1).empty());
}

TEST(ByteReader, HugeCountsFailWithoutReading) {
  const std::uint8_t data[] = {1, 2, 3};
  ByteReader r(data);
  EXPECT_TRUE(r.bytes(SIZE_MAX).empty());
  EXPECT_FALSE(r.ok());
  ByteReader r2(data);
  // 33 bits are more than the 32-bit result can hold and more than the 24 bits present. A new
  // reader is used because the first one stays failed.
  EXPECT_EQ(r2.ub(33), 0u);
  EXPECT_FALSE(r2.ok());
}

}  // namespace
}  // namespace vorlux::swf

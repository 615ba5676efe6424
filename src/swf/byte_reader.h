// Checked little-endian byte and bit reader over a span of SWF data.
//
// The reader never reads outside its span. A read past the end yields zero
// (or an empty span/string), and from then on ok() is false: callers read a
// whole structure and test ok() once at the end, or inside loops whose count
// comes from the data. The reader does not own the bytes; spans and string
// views it returns point into the caller's buffer and live as long as it.
//
// Byte reads are byte-aligned: any bit position left by ub()/sb()/fb() is
// dropped first, as the SWF format aligns every non-bit field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vorlux::swf {

using Bytes = std::span<const std::uint8_t>;

class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(Bytes data) : data_(data) {}

  bool ok() const { return ok_; }
  // Marks the reader as failed, e.g. when a value read is out of range.
  void fail() { ok_ = false; }
  std::size_t pos() const { return pos_; }
  std::size_t size() const { return data_.size(); }
  std::size_t remaining() const { return data_.size() - pos_; }
  bool at_end() const { return pos_ >= data_.size(); }

  std::uint8_t u8();
  std::uint16_t u16();
  std::uint32_t u32();
  std::uint64_t u64();
  std::int8_t i8() { return static_cast<std::int8_t>(u8()); }
  std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  float f32();
  double f64();
  // SWF's ECMA double: two little-endian 32-bit halves, high half first.
  double f64_swapped();
  // Half-precision float (1.5.10 bits).
  float f16();
  // Signed 8.8 fixed point as a float.
  float fixed8() { return static_cast<float>(i16()) / 256.0f; }
  // Signed 16.16 fixed point as a double.
  double fixed16() { return static_cast<double>(i32()) / 65536.0; }
  // Variable-length unsigned 32-bit (EncodedU32, 1 to 5 bytes).
  std::uint32_t encoded_u32();

  // n bytes as a span into the data; an empty span and failure when fewer remain.
  Bytes bytes(std::size_t n);
  // Everything from the current position to the end.
  Bytes rest();
  void skip(std::size_t n) { (void)bytes(n); }
  // A NUL-terminated string without its terminator; failure when no NUL follows.
  std::string_view cstring();
  // A string of n bytes, trailing NULs dropped (DefineFontInfo-style names).
  std::string_view fixed_string(std::size_t n);
  // A reader over the next n bytes, which this reader steps past.
  ByteReader sub(std::size_t n);

  // Bit fields, most significant bit first.
  std::uint32_t ub(unsigned bits);
  std::int32_t sb(unsigned bits);
  // Signed fixed-point bit field (16.16), returned raw.
  std::int32_t fb(unsigned bits) { return sb(bits); }
  bool flag() { return ub(1) != 0; }
  void align() {
    if (bit_pos_ != 0) {
      bit_pos_ = 0;
      ++pos_;
    }
  }

 private:
  bool need(std::size_t n);

  Bytes data_;
  std::size_t pos_ = 0;
  unsigned bit_pos_ = 0;  // bits of data_[pos_] already taken (0 = aligned)
  bool ok_ = true;
};

}  // namespace vorlux::swf

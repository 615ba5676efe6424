/*
 * Decodes integers, floats, strings and bit fields from a byte span with a sticky failure flag.
 * Byte-sized reads go through need(), which aligns, checks the bounds and on failure moves to the
 * end; wider values are built from the smaller reads. Bit reads keep their own place inside the
 * current byte in bit_pos_.
 */
#include "swf/byte_reader.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace vorlux::swf {

bool ByteReader::need(std::size_t n) {
  if (bit_pos_ != 0) {
    bit_pos_ = 0;
    ++pos_;
  }
  // Comparing with the bytes left, rather than adding n to pos_, cannot overflow, because pos_
  // never passes the size.
  if (!ok_ || n > data_.size() - pos_) {
    ok_ = false;
    pos_ = data_.size();
    return false;
  }
  return true;
}

std::uint8_t ByteReader::u8() {
  if (!need(1)) return 0;
  return data_[pos_++];
}

std::uint16_t ByteReader::u16() {
  if (!need(2)) return 0;
  std::uint16_t v = static_cast<std::uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
  pos_ += 2;
  return v;
}

std::uint32_t ByteReader::u32() {
  if (!need(4)) return 0;
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | data_[pos_ + static_cast<std::size_t>(i)];
  pos_ += 4;
  return v;
}

std::uint64_t ByteReader::u64() {
  std::uint64_t lo = u32();
  std::uint64_t hi = u32();
  return lo | (hi << 32);
}

float ByteReader::f32() { return std::bit_cast<float>(u32()); }

double ByteReader::f64() { return std::bit_cast<double>(u64()); }

double ByteReader::f64_swapped() {
  // Separate statements fix the read order. 1.0 is stored as 00 00 F0 3F 00 00 00 00.
  std::uint64_t hi = u32();
  std::uint64_t lo = u32();
  return std::bit_cast<double>(lo | (hi << 32));
}

float ByteReader::f16() {
  std::uint16_t h = u16();
  const int sign = (h >> 15) ? -1 : 1;
  const int exp = (h >> 10) & 0x1f;
  const int mant = h & 0x3ff;
  float v;
  if (exp == 0) {
    v = std::ldexp(static_cast<float>(mant), -24);
  } else if (exp == 0x1f) {
    v = mant == 0 ? INFINITY : NAN;
  } else {
    // Normal values regain their hidden bit: 0x3C00 has exp 15 and mant 0, so 1024 * 2^-10 = 1.
    v = std::ldexp(static_cast<float>(mant | 0x400), exp - 25);
  }
  return static_cast<float>(sign) * v;
}

std::uint32_t ByteReader::encoded_u32() {
  std::uint32_t v = 0;
  for (unsigned i = 0; i < 5; ++i) {
    std::uint8_t b = u8();
    // Seven bits per byte, lowest group first: AC 02 gives 44 + (2 << 7) = 300. A failed read
    // returns 0, which also ends the loop.
    v |= static_cast<std::uint32_t>(b & 0x7f) << (7 * i);
    if ((b & 0x80) == 0) break;
  }
  return v;
}

Bytes ByteReader::bytes(std::size_t n) {
  if (!need(n)) return {};
  Bytes out = data_.subspan(pos_, n);
  pos_ += n;
  return out;
}

Bytes ByteReader::rest() {
  // Aligns by hand instead of calling need(), so ok_ is neither tested nor changed here.
  if (bit_pos_ != 0) {
    bit_pos_ = 0;
    if (pos_ < data_.size()) ++pos_;
  }
  Bytes out = data_.subspan(pos_);
  pos_ = data_.size();
  return out;
}

std::string_view ByteReader::cstring() {
  if (!need(1)) return {};
  const std::uint8_t* start = data_.data() + pos_;
  const void* nul = std::memchr(start, 0, data_.size() - pos_);
  if (nul == nullptr) {
    ok_ = false;
    pos_ = data_.size();
    return {};
  }
  std::size_t len = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - start);
  pos_ += len + 1;
  return {reinterpret_cast<const char*>(start), len};
}

std::string_view ByteReader::fixed_string(std::size_t n) {
  Bytes b = bytes(n);
  while (!b.empty() && b.back() == 0) b = b.first(b.size() - 1);
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

ByteReader ByteReader::sub(std::size_t n) {
  Bytes b = bytes(n);
  ByteReader r(b);
  // Passes the failure on; otherwise the child would look like a valid empty reader.
  if (!ok_) r.ok_ = false;
  return r;
}

std::uint32_t ByteReader::ub(unsigned bits) {
  if (bits == 0) return 0;
  if (bits > 32 || !ok_) {
    ok_ = false;
    return 0;
  }
  std::uint32_t v = 0;
  while (bits > 0) {
    if (pos_ >= data_.size()) {
      ok_ = false;
      bit_pos_ = 0;
      return 0;
    }
    // Takes what the current byte still offers, high bits first. On B3 40, ub(5) gives 22; the
    // next ub(5) takes the last three bits (3) and two of the next byte (1), giving 3 * 4 + 1 =
    // 13.
    const unsigned avail = 8 - bit_pos_;
    const unsigned take = bits < avail ? bits : avail;
    const unsigned shift = avail - take;
    const std::uint32_t chunk = (data_[pos_] >> shift) & ((1u << take) - 1u);
    v = take == 32 ? chunk : (v << take) | chunk;
    bits -= take;
    bit_pos_ += take;
    if (bit_pos_ == 8) {
      bit_pos_ = 0;
      ++pos_;
    }
  }
  return v;
}

std::int32_t ByteReader::sb(unsigned bits) {
  if (bits == 0) return 0;
  std::uint32_t v = ub(bits);
  // Copies the sign bit upwards: 22 in 5 bits becomes -10. The test for bits < 32 comes first
  // because shifting by 32 or more is undefined.
  if (bits < 32 && (v & (1u << (bits - 1)))) v |= ~0u << bits;
  return static_cast<std::int32_t>(v);
}

}  // namespace vorlux::swf

// Small generated inputs for the encoder tests: PCM WAV files and RGBA frames.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace vorlux::test {

// A 16-bit PCM WAV of a 440 Hz tone.
inline void write_wav(const std::filesystem::path& path, std::uint32_t rate, std::uint16_t channels, double seconds) {
  const auto frames = static_cast<std::uint32_t>(rate * seconds);
  const std::uint32_t data_bytes = frames * channels * 2;
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.put(static_cast<char>(v >> (8 * i)));
  };
  auto u16 = [&](std::uint16_t v) {
    out.put(static_cast<char>(v));
    out.put(static_cast<char>(v >> 8));
  };
  out.write("RIFF", 4);
  u32(36 + 12 + data_bytes);
  out.write("WAVE", 4);
  // An extra chunk before "fmt ", as some writers put one.
  out.write("JUNK", 4);
  u32(3);
  out.write("abc", 3);
  out.put('\0');  // the pad byte of an odd-sized chunk
  out.write("fmt ", 4);
  u32(16);
  u16(1);
  u16(channels);
  u32(rate);
  u32(rate * channels * 2);
  u16(static_cast<std::uint16_t>(channels * 2));
  u16(16);
  out.write("data", 4);
  u32(data_bytes);
  for (std::uint32_t i = 0; i < frames; ++i) {
    auto s = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440.0 * i / rate));
    for (std::uint16_t c = 0; c < channels; ++c) u16(static_cast<std::uint16_t>(s));
  }
}

// Frame `n` of a moving gradient, RGBA with partial alpha.
inline std::vector<std::uint8_t> make_frame(std::uint32_t w, std::uint32_t h, std::uint32_t n) {
  std::vector<std::uint8_t> f(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &f[(std::size_t{y} * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 4 + n * 8);
      p[1] = static_cast<std::uint8_t>(y * 5);
      p[2] = static_cast<std::uint8_t>(128 + n * 16);
      p[3] = static_cast<std::uint8_t>(x < w / 2 ? 255 : 128);
    }
  return f;
}

}  // namespace vorlux::test

// The size check that PNG, TIFF and JPEG frames share.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace vorlux::engine {

// width × height × 4 when it fits in 64 bits (a larger product is larger than
// any frame).
inline std::optional<std::uint64_t> frame_bytes(std::uint32_t width, std::uint32_t height) {
  const unsigned __int128 need = static_cast<unsigned __int128>(width) * height * 4;
  if (need > UINT64_MAX) return std::nullopt;
  return static_cast<std::uint64_t>(need);
}

// The "{kind} frame too small" error when `have` bytes do not hold the frame.
inline std::optional<AppError> frame_too_small(std::string_view kind, std::uint32_t width, std::uint32_t height,
                                               std::size_t have) {
  const auto need = frame_bytes(width, height);
  if (need && *need <= have) return std::nullopt;
  const std::string need_text =
      need ? std::to_string(*need)
           : fmt::format("{}", static_cast<unsigned __int128>(width) * height * 4);
  return AppError::encoder(fmt::format("{} frame too small: expected {} bytes, got {}", kind, need_text, have));
}

}  // namespace vorlux::engine

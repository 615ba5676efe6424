// Front-end files embedded in the program: each stored brotli-compressed at
// build time, served decompressed at the page's origin.
// Immutable after start-up; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorlux::platform::shell {

struct Asset {
  std::string_view path;  // from the origin, "/index.html"
  std::string_view mime;
  std::span<const unsigned char> compressed;  // brotli stream
  std::size_t size = 0;                       // bytes once decompressed
};

// The asset served at `path`; "/" means "/index.html". None when unknown.
const Asset* find_asset(std::span<const Asset> assets, std::string_view path);

// The decompressed bytes, or none when the stream is damaged or its length
// is not the recorded size.
std::optional<std::string> decompress_asset(const Asset& asset);

}  // namespace vorlux::platform::shell

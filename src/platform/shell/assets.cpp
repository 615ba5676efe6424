/*
 * Finds an embedded asset by a linear scan for its exact path, and decompresses it in one call
 * into a buffer sized beforehand.
 */
#include "platform/shell/assets.h"

#include <brotli/decode.h>

namespace vorlux::platform::shell {

const Asset* find_asset(std::span<const Asset> assets, std::string_view path) {
  if (path == "/") path = "/index.html";
  for (const Asset& a : assets) {
    if (a.path == path) return &a;
  }
  return nullptr;
}

std::optional<std::string> decompress_asset(const Asset& asset) {
  std::string out(asset.size, '\0');
  // Holds the buffer's capacity going in and the bytes written coming out, so the check below also
  // catches short output.
  std::size_t decoded = out.size();
  const BrotliDecoderResult r =
      BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &decoded,
                              reinterpret_cast<std::uint8_t*>(out.data()));
  if (r != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) return std::nullopt;
  return out;
}

}  // namespace vorlux::platform::shell

// Fuzz target: the whole reader over arbitrary bytes, as read_swf_header
// runs it (signature check, decompression, every tag, sprites included), and
// the reader's own entry points, which also take GFX/CFX.
#include <cstddef>
#include <cstdint>

#include "swf/swf_header.h"
#include "swf/tag_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vorlux::swf::Bytes bytes(data, size);
  (void)vorlux::swf::read_swf_header(bytes);
  auto swf = vorlux::swf::read_swf(bytes);
  if (swf.ok()) {
    // Tag bodies alone, as if each were a whole tag list.
    for (const auto& tag : swf->tags) (void)vorlux::swf::parse_tag_list(tag.body, 0);
  }
  return 0;
}

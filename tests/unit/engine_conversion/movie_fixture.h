// Generated movies whose every frame is one known colour: frame i shows a
// rectangle over the whole stage in frame_color(i).
#pragma once

#include <cstdint>
#include <vector>

#include "support/swf_writer.h"

namespace vorlux::pipeline::test {

inline std::uint32_t frame_color(std::uint32_t i) {
  const std::uint32_t r = (40 + i * 37) & 0xFF, g = (200 - i * 23) & 0xFF, b = (90 + i * 11) & 0xFF;
  return r << 16 | g << 8 | b;
}

// w x h stage pixels, `fps` whole frames a second, `frames` frames. With
// `sprite`, each frame's rectangle sits inside a one-frame sprite.
inline std::vector<std::uint8_t> color_movie(std::uint16_t w, std::uint16_t h, std::uint16_t fps,
                                             std::uint16_t frames,
                                             vorlux::test::Packing packing = vorlux::test::Packing::None,
                                             bool sprite = false) {
  using namespace vorlux::test;
  SwfBuilder b;
  b.stage({0, w * 20, 0, h * 20}).frame_rate(static_cast<std::uint16_t>(fps << 8)).frames(frames);
  b.set_background(0x000000);
  for (std::uint16_t i = 0; i < frames; ++i) {
    const std::uint16_t shape_id = static_cast<std::uint16_t>(1 + 2 * i);
    b.tag(swf::TagCode::DefineShape, rect_shape_body(shape_id, {0, w * 20, 0, h * 20}, frame_color(i)));
    std::uint16_t shown = shape_id;
    if (sprite) {
      shown = static_cast<std::uint16_t>(shape_id + 1);
      ByteVec inner = tag_bytes(swf::TagCode::PlaceObject2, place_object2_body(1, shape_id));
      ByteVec show = tag_bytes(swf::TagCode::ShowFrame, {});
      ByteVec end = tag_bytes(swf::TagCode::End, {});
      inner.insert(inner.end(), show.begin(), show.end());
      inner.insert(inner.end(), end.begin(), end.end());
      b.tag(swf::TagCode::DefineSprite, define_sprite_body(shown, 1, inner));
    }
    if (i == 0) {
      b.tag(swf::TagCode::PlaceObject2, place_object2_body(1, shown));
    } else {
      SwfWriter replace;  // move + character: replaces what is at the depth
      replace.u8(0x03).u16(1).u16(shown);
      b.tag(swf::TagCode::PlaceObject2, replace);
    }
    b.show_frame();
  }
  return b.build(packing);
}

}  // namespace vorlux::pipeline::test

// Generated movies whose every frame is one known colour: frame i shows a
// rectangle over the whole stage in frame_color(i).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "support/sound_swf.h"
#include "support/swf_writer.h"

namespace vorlux::pipeline::test {

inline std::uint32_t frame_color(std::uint32_t i) {
  const std::uint32_t r = (40 + i * 37) & 0xFF, g = (200 - i * 23) & 0xFF, b = (90 + i * 11) & 0xFF;
  return r << 16 | g << 8 | b;
}

// The tags of frame i's picture: its rectangle (inside a one-frame sprite
// when `sprite`), placed at depth 1 over the previous frame's.
inline void add_color_frame(vorlux::test::SwfBuilder& b, std::uint16_t i, std::uint16_t w, std::uint16_t h,
                            bool sprite) {
  using namespace vorlux::test;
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
}

// w x h stage pixels, `fps` whole frames a second, `frames` frames. With
// `sprite`, each frame's rectangle sits inside a one-frame sprite. With
// `pcm_rate`, the movie has stream sound: 16-bit mono PCM at that rate
// (a SWF rate: 5512, 11025, 22050 or 44100), one block a frame.
inline std::vector<std::uint8_t> color_movie(std::uint16_t w, std::uint16_t h, std::uint16_t fps,
                                             std::uint16_t frames,
                                             vorlux::test::Packing packing = vorlux::test::Packing::None,
                                             bool sprite = false, std::uint32_t pcm_rate = 0) {
  using namespace vorlux::test;
  SwfBuilder b;
  b.stage({0, w * 20, 0, h * 20}).frame_rate(static_cast<std::uint16_t>(fps << 8)).frames(frames);
  b.set_background(0x000000);
  const std::uint32_t per_block = pcm_rate / fps;
  std::vector<std::int16_t> pcm;
  if (pcm_rate) {
    StreamFormat f;
    f.rate_code = pcm_rate == 5512 ? 0 : pcm_rate == 11025 ? 1 : pcm_rate == 22050 ? 2 : 3;
    b.tag(swf::TagCode::SoundStreamHead2, stream_head_body(f, static_cast<std::uint16_t>(per_block)));
    pcm = tone_samples(per_block * frames, pcm_rate, 1);
  }
  for (std::uint16_t i = 0; i < frames; ++i) {
    add_color_frame(b, i, w, h, sprite);
    if (pcm_rate) {
      std::vector<std::int16_t> block(pcm.begin() + std::ptrdiff_t{i} * per_block,
                                      pcm.begin() + std::ptrdiff_t{i + 1} * per_block);
      b.tag(swf::TagCode::SoundStreamBlock, pcm16_bytes(block), true);
    }
    b.show_frame();
  }
  return b.build(packing);
}

// The tags of an uncompressed movie after its header, each with its own
// header bytes; none when it cannot be walked.
inline std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> swf_tags(
    const std::vector<std::uint8_t>& fws) {
  std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> tags;
  if (fws.size() < 9 || fws[0] != 'F') return tags;
  const std::size_t rect_bits = 5 + 4 * (fws[8] >> 3);
  std::size_t at = 8 + (rect_bits + 7) / 8 + 4;
  while (at + 2 <= fws.size()) {
    const std::uint16_t head = static_cast<std::uint16_t>(fws[at] | fws[at + 1] << 8);
    std::size_t len = head & 0x3F, hdr = 2;
    if (len == 0x3F) {
      if (at + 6 > fws.size()) break;
      len = fws[at + 2] | fws[at + 3] << 8 | fws[at + 4] << 16 | std::size_t{fws[at + 5]} << 24;
      hdr = 6;
    }
    if (at + hdr + len > fws.size()) break;
    tags.emplace_back(head >> 6, std::vector<std::uint8_t>(fws.begin() + at, fws.begin() + at + hdr + len));
    at += hdr + len;
    if ((head >> 6) == 0) break;
  }
  return tags;
}

// A colour movie carrying the sound of an SWF that FFmpeg wrote (its
// SoundStreamHead and blocks, at its frame rate): frame i of that movie
// gets frame i's rectangle.
inline std::vector<std::uint8_t> color_movie_with_sound_of(const std::vector<std::uint8_t>& ffmpeg_swf,
                                                           std::uint16_t w, std::uint16_t h,
                                                           vorlux::test::Packing packing) {
  using namespace vorlux::test;
  const std::size_t rect_bits = 5 + 4 * (ffmpeg_swf[8] >> 3);
  const std::size_t rate_at = 8 + (rect_bits + 7) / 8;
  const std::uint16_t rate = static_cast<std::uint16_t>(ffmpeg_swf[rate_at] | ffmpeg_swf[rate_at + 1] << 8);
  SwfBuilder b;
  b.stage({0, w * 20, 0, h * 20}).frame_rate(rate).set_background(0x000000);
  std::uint16_t frame = 0;
  for (const auto& [code, bytes] : swf_tags(ffmpeg_swf)) {
    const auto tc = static_cast<swf::TagCode>(code);
    if (tc == swf::TagCode::SoundStreamHead || tc == swf::TagCode::SoundStreamHead2 ||
        tc == swf::TagCode::SoundStreamBlock) {
      b.raw(bytes);
    } else if (tc == swf::TagCode::ShowFrame) {
      add_color_frame(b, frame++, w, h, false);
      b.show_frame();
    }
  }
  b.frames(frame);
  return b.build(packing);
}

}  // namespace vorlux::pipeline::test

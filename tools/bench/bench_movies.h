// The generated movies the throughput benchmarks share, at 1280 x 720 and
// 30 frames a second:
//  - moving_shapes_movie: 60 flowers of 8 curved petals in solid colours,
//    each moving along its own line every frame;
//  - painted_shapes_movie: 24 flowers filled with linear and radial
//    gradients and stroked, moving and turning, under 6 moving masks (each
//    clipping the four flowers above it);
//  - blended_sprites_movie: 12 sprites of three flowers each, placed with a
//    blend mode apiece (every mode but normal, a layer holding an erasing
//    flower among them) over 20 moving flowers, each sprite moving.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "support/swf_writer.h"

namespace vorlux::bench {

// In pixels. Placements use twips, 20 to a pixel, so the stage measures 25600 x 14400 of them.
inline constexpr std::int32_t kMovieWidth = 1280;
inline constexpr std::int32_t kMovieHeight = 720;
inline constexpr std::uint16_t kMovieFps = 30;

// A closed flower of curved petals around its origin, radius in twips.
inline test::Outline flower(int petals, std::int32_t radius) {
  // The outline starts at angle 0, and the last petal ends after a full turn on the same point,
  // which closes it.
  test::Outline o{radius, 0, {}};
  for (int i = 1; i <= petals; ++i) {
    const double a = 2 * std::numbers::pi * i / petals;
    // The control point lies halfway between two petal ends, at 1.6 times the radius. With 8
    // petals the first curve runs from 0 to 45 degrees with its control point at 22.5, and bulges
    // out to about 1.26 times the radius.
    const double mid = a - std::numbers::pi / petals;
    test::Segment s;
    s.curve = true;
    s.cx = std::int32_t(std::lround(1.6 * radius * std::cos(mid)));
    s.cy = std::int32_t(std::lround(1.6 * radius * std::sin(mid)));
    s.x = std::int32_t(std::lround(radius * std::cos(a)));
    s.y = std::int32_t(std::lround(radius * std::sin(a)));
    o.segments.push_back(s);
  }
  return o;
}

inline test::SwfBuilder stage_of(std::uint16_t frames, std::uint32_t background) {
  test::SwfBuilder movie;
  // The rectangle is given as x range, then y range. The frame rate is 8.8 fixed point, so 30
  // becomes 7680. The frame count must match the number of show_frame calls the caller makes.
  movie.stage({0, kMovieWidth * 20, 0, kMovieHeight * 20}).frame_rate(kMovieFps << 8).frames(frames);
  movie.set_background(background);
  return movie;
}

// The matrix of a placement at (x, y) twips turned by `angle` radians.
inline swf::Matrix turned(std::int32_t x, std::int32_t y, double angle) {
  // Only the translation of this matrix is kept; the four other terms are overwritten below.
  swf::Matrix m = test::scale_translate(1.0, 1.0, x, y);
  // The terms are 16.16 fixed point, where 65536 is 1. A quarter turn gives a and d 0, b 65536 and
  // c -65536, so the shape turns without changing size.
  m.a = std::int32_t(std::lround(65536 * std::cos(angle)));
  m.d = m.a;
  m.b = std::int32_t(std::lround(65536 * std::sin(angle)));
  m.c = -m.b;
  return m;
}

inline std::vector<std::uint8_t> moving_shapes_movie(std::uint16_t frames) {
  constexpr int kShapes = 60;
  test::SwfBuilder movie = stage_of(frames, 0x202040);
  for (int i = 0; i < kShapes; ++i) {
    // The colour terms stay within a byte up to the last shape, i = 59, which gets 217, 82 and
    // 149. A larger kShapes needs this checked again.
    const swf::Rgba c{std::uint8_t(40 + i * 3), std::uint8_t(200 - i * 2), std::uint8_t(90 + i), 255};
    movie.tag(swf::TagCode::DefineShape3, test::shape_body(std::uint16_t(i + 1), 3, {c}, {flower(8, 400 + 10 * i)}));
  }
  for (int f = 0; f < frames; ++f) {
    for (int i = 0; i < kShapes; ++i) {
      test::Place p;
      p.depth = std::uint16_t(i + 1);
      // Only the first frame names the character. Later placements give just the depth and a
      // matrix, which moves what is already there.
      if (f == 0) p.id = std::uint16_t(i + 1);
      // Each shape has its own speed and wraps round at the stage edge. Shape 59 in frame 100 is
      // at x = 2000 + 23600 + 9900 = 35500, which wraps to 9900.
      p.matrix = test::translate((2000 + i * 400 + f * (40 + i)) % (kMovieWidth * 20),
                                 (1500 + i * 217 + f * (25 + i % 7)) % (kMovieHeight * 20));
      movie.tag(swf::TagCode::PlaceObject2, test::place_body(p));
    }
    movie.show_frame();
  }
  return movie.build();
}

// DefineShape4 of one flower with a gradient fill and a stroke.
inline test::ByteVec painted_flower(std::uint16_t id, int i) {
  swf::DefineShape s;
  s.id = id;
  s.version = 4;
  const std::int32_t radius = 900 + 40 * i;
  const test::Outline outline = flower(6 + i % 4, radius);
  s.shape_bounds = test::outline_bounds({outline});
  // A stroke is centred on its outline, so 30 of these 60 twips fall outside it. Growing the
  // bounds by the full width covers that with room to spare.
  constexpr std::int32_t kStroke = 60;
  s.shape_bounds.x_min -= kStroke;
  s.shape_bounds.y_min -= kStroke;
  s.shape_bounds.x_max += kStroke;
  s.shape_bounds.y_max += kStroke;
  s.edge_bounds = s.shape_bounds;
  swf::FillStyle fill;
  fill.type = i % 2 ? swf::FillStyleType::RadialGradient : swf::FillStyleType::LinearGradient;
  // A gradient spans -16384 to 16384 in its own units, so this scale stretches it to 1.4 times the
  // radius each way, past the petal tips. For radius 900 the scale is about 0.077.
  fill.gradient.matrix = test::scale_translate(radius / 16384.0 * 1.4, radius / 16384.0 * 1.4, 0, 0);
  // The middle stop is not fully opaque, so what lies beneath shows through and the fill has to be
  // blended.
  fill.gradient.records = {{0, {std::uint8_t(250 - i * 5), std::uint8_t(60 + i * 7), 40, 255}},
                           {128, {240, 220, std::uint8_t(30 + i * 8), 230}},
                           {255, {std::uint8_t(30 + i * 4), 90, std::uint8_t(230 - i * 3), 255}}};
  s.fill_styles = {fill};
  swf::LineStyle line;
  line.width = kStroke;
  line.color = {20, 20, std::uint8_t(40 + i * 6), 255};
  s.line_styles = {line};
  s.records = test::outline_records({outline}, 1);
  // The outline helper sets only the fill, so the stroke is switched on in the first record. Style
  // indices count from 1, and std::get throws if that record is not a style change.
  std::get<swf::StyleChange>(s.records.front()).line_style = 1;
  return test::define_shape_body(s);
}

inline std::vector<std::uint8_t> painted_shapes_movie(std::uint16_t frames) {
  constexpr int kMasks = 6, kPerMask = 4;
  test::SwfBuilder movie = stage_of(frames, 0x102030);
  for (int i = 0; i < kMasks * kPerMask; ++i) movie.tag(swf::TagCode::DefineShape4, painted_flower(std::uint16_t(i + 1), i));
  // Well clear of the flowers, which use ids 1 to 24.
  constexpr std::uint16_t kMaskId = 100;
  movie.tag(swf::TagCode::DefineShape3,
            test::shape_body(kMaskId, 3, {{255, 255, 255, 255}}, {flower(5, 6000)}));
  // Each mask and its four flowers take five depths in a row: mask 0 is at depth 1 with flowers at
  // 2 to 5, and mask 1 is at 6 with flowers at 7 to 10.
  auto depth_of_mask = [](int m) { return std::uint16_t(1 + m * (kPerMask + 1)); };
  for (int f = 0; f < frames; ++f) {
    for (int m = 0; m < kMasks; ++m) {
      test::Place mask;
      mask.depth = depth_of_mask(m);
      if (f == 0) {
        mask.id = kMaskId;
        // The mask clips everything above it up to and including this depth, which is its last
        // flower. It is set once, as later moves leave it in place.
        mask.clip_depth = std::uint16_t(mask.depth + kPerMask);
      }
      // Even and odd masks run in two rows 7000 twips apart, and each starts at a different angle
      // because m is added in radians.
      mask.matrix = turned((4000 + m * 3600 + f * 30) % (kMovieWidth * 20), 3000 + (m % 2) * 7000 + (f * 11) % 2000,
                           0.02 * f + m);
      movie.tag(swf::TagCode::PlaceObject2, test::place_body(mask));
      for (int k = 0; k < kPerMask; ++k) {
        const int i = m * kPerMask + k;
        test::Place p;
        p.depth = std::uint16_t(depth_of_mask(m) + 1 + k);
        if (f == 0) p.id = std::uint16_t(i + 1);
        p.matrix = turned((2500 + i * 1100 + f * (35 + i)) % (kMovieWidth * 20),
                          (1500 + i * 590 + f * (20 + i % 5)) % (kMovieHeight * 20), 0.05 * f * (1 + i % 3));
        movie.tag(swf::TagCode::PlaceObject2, test::place_body(p));
      }
    }
    movie.show_frame();
  }
  return movie.build();
}

inline std::vector<std::uint8_t> blended_sprites_movie(std::uint16_t frames) {
  constexpr int kBackdrop = 20, kSprites = 12, kPerSprite = 3;
  // The order matters: the last two entries, both Layer, belong to the sprite that is made
  // translucent and to the one that holds the erasing flower.
  constexpr swf::BlendMode kModes[kSprites] = {
      swf::BlendMode::Multiply, swf::BlendMode::Screen,   swf::BlendMode::Lighten,    swf::BlendMode::Darken,
      swf::BlendMode::Difference, swf::BlendMode::Add,    swf::BlendMode::Subtract,   swf::BlendMode::Invert,
      swf::BlendMode::Overlay,  swf::BlendMode::HardLight, swf::BlendMode::Layer,     swf::BlendMode::Layer};
  test::SwfBuilder movie = stage_of(frames, 0x304050);
  for (int i = 0; i < kBackdrop; ++i) {
    const swf::Rgba c{std::uint8_t(60 + i * 9), std::uint8_t(180 - i * 5), std::uint8_t(90 + i * 7), 255};
    movie.tag(swf::TagCode::DefineShape3, test::shape_body(std::uint16_t(i + 1), 3, {c}, {flower(7, 900 + 30 * i)}));
  }
  // Ids 50 to 52 are the sprites' flowers, between the backdrop's 1 to 20 and the sprites' 60 and
  // 61.
  constexpr std::uint16_t kPetalId = 50;
  for (int k = 0; k < kPerSprite; ++k) {
    const swf::Rgba c{std::uint8_t(230 - k * 70), std::uint8_t(90 + k * 60), std::uint8_t(40 + k * 90), 220};
    movie.tag(swf::TagCode::DefineShape3,
              test::shape_body(std::uint16_t(kPetalId + k), 3, {c}, {flower(6 + k, 1400 - 250 * k)}));
  }
  // Builds a version 3 placement because the older tags cannot carry a blend mode. Without a mode
  // the flower is drawn normally.
  const auto petal = [](int depth, int k, std::int32_t x, std::int32_t y, std::optional<swf::BlendMode> mode) {
    swf::PlaceObject p;
    p.version = 3;
    p.depth = std::uint16_t(depth);
    p.character_id = std::uint16_t(kPetalId + k);
    p.matrix = test::translate(x, y);
    p.blend_mode = mode;
    return std::pair{swf::TagCode::PlaceObject3, test::place_object_body(p)};
  };
  auto sprite_body = [&](std::uint16_t id, bool erase_last) {
    std::vector<std::pair<swf::TagCode, test::ByteVec>> tags;
    for (int k = 0; k < kPerSprite; ++k) {
      // The three flowers overlap around the sprite's origin, at (-500, -200), (0, 200) and (500,
      // -200) twips.
      tags.push_back(petal(k + 1, k, k * 500 - 500, (k % 2) * 400 - 200, std::nullopt));
    }
    // The last flower again, erasing what the sprite's own layer holds under it.
    if (erase_last) tags.push_back(petal(kPerSprite + 1, kPerSprite - 1, 0, 0, swf::BlendMode::Erase));
    // Ends the sprite's single frame, matching the frame count of 1 passed below.
    tags.push_back({swf::TagCode::ShowFrame, {}});
    return test::define_sprite_body(id, 1, test::tag_stream(tags));
  };
  constexpr std::uint16_t kSpriteId = 60, kErasingSpriteId = 61;
  // The sprites come after the flowers because a placement can refer only to characters already
  // defined.
  movie.tag(swf::TagCode::DefineSprite, sprite_body(kSpriteId, false));
  movie.tag(swf::TagCode::DefineSprite, sprite_body(kErasingSpriteId, true));
  for (int f = 0; f < frames; ++f) {
    for (int i = 0; i < kBackdrop; ++i) {
      test::Place p;
      p.depth = std::uint16_t(i + 1);
      if (f == 0) p.id = std::uint16_t(i + 1);
      p.matrix = test::translate((1000 + i * 1300 + f * (30 + i)) % (kMovieWidth * 20),
                                 (1200 + i * 690 + f * (15 + i % 4)) % (kMovieHeight * 20));
      movie.tag(swf::TagCode::PlaceObject2, test::place_body(p));
    }
    for (int i = 0; i < kSprites; ++i) {
      swf::PlaceObject p;
      p.version = 3;
      // Depths 21 to 32 keep the sprites above the whole backdrop, which their blend modes need to
      // have something to act on.
      p.depth = std::uint16_t(kBackdrop + 1 + i);
      if (f == 0) {
        // The erasing sprite gets the last mode, Layer, so the erase works on the sprite's own
        // layer and not on the backdrop.
        p.character_id = i == kSprites - 1 ? kErasingSpriteId : kSpriteId;
        p.blend_mode = kModes[i];
      } else {
        // Changes the sprite already at this depth, which keeps its character and blend mode from
        // the first frame.
        p.is_move = true;
      }
      p.matrix = turned((2000 + i * 2100 + f * (25 + i)) % (kMovieWidth * 20),
                        (2500 + (i % 3) * 4200 + f * (10 + i % 5)) % (kMovieHeight * 20), 0.03 * f + i);
      // Factors are out of 256, so the colours stay as they are and alpha drops to 160/256, about
      // 63 percent. The layer must then be faded as a whole when it is drawn.
      if (i == kSprites - 2) p.color_transform = swf::ColorTransform{256, 256, 256, 160, 0, 0, 0, 0};
      movie.tag(swf::TagCode::PlaceObject3, test::place_object_body(p));
    }
    movie.show_frame();
  }
  return movie.build();
}

}  // namespace vorlux::bench

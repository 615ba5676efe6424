// Device fonts: edit texts without embedded outlines are drawn in a system
// sans-serif face, found through fontconfig as the text mark finds its font
// and read with FreeType. Glyph outlines come out as shape records in the
// units of embedded fonts (a 1024 em square, y down, twips when scaled by
// em height / 1024), so they are drawn like any embedded glyph.
//
// Faces and outlines are loaded on first use and kept for the engine's life.
// One engine thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/shape_records.h"

namespace vorlux::engine {

struct DeviceGlyph {
  ShapeRecords outline;  // empty for a blank glyph
  float advance = 0.0f;  // 1024-em units
};

class DeviceFace {
 public:
  virtual ~DeviceFace() = default;
  // The glyph of a character (the face's missing-glyph box for one it lacks).
  virtual const DeviceGlyph& glyph(char32_t c) = 0;
  virtual float ascent() const = 0;   // 1024-em units above the baseline
  virtual float descent() const = 0;  // below it
};

class DeviceFonts {
 public:
  DeviceFonts();
  ~DeviceFonts();
  DeviceFonts(const DeviceFonts&) = delete;
  DeviceFonts& operator=(const DeviceFonts&) = delete;

  // The face that shows these characters: the first sans-serif face that
  // covers them all, else DejaVu Sans; null when no face can be loaded.
  DeviceFace* face_for(std::u32string_view chars);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vorlux::engine

/*
 * Turns a watermark image into an overlay sized for the frame, and blends overlays onto RGBA
 * frames. load_image_watermark decodes, scales, fits and resamples the picture, then asks
 * watermark_placement for its corner; the text mark uses the same placement. Overlays keep
 * straight alpha, so blend_watermark applies both the pixel's alpha and the overall opacity. No
 * state is kept between calls: the overlay carries what blending needs, and it must have been
 * prepared for the same frame size to sit where intended.
 */
#include "engine/frame/watermark.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <system_error>

#include "core/log.h"
#include "core/numeric.h"
#include "core/utf8.h"
#include "engine/frame/image_decode.h"

namespace vorlux::engine {
namespace fs = std::filesystem;
namespace {

constexpr const char* kLog = "vorlux_lib::engine::watermark";
constexpr std::uint32_t kMargin = 10;
constexpr std::uint32_t kMinWidth = 8;
constexpr std::uint32_t kMinHeight = 1;
constexpr float kMinScale = 0.05f;
constexpr float kMaxScale = 1.0f;
constexpr float kInvisibleAlpha = 0.001f;

// Subtraction that stops at 0, because an unsigned difference would otherwise wrap to a huge
// position.
std::uint32_t sub0(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : 0; }

std::uint32_t trunc_px(float v) { return saturate_cast<std::uint32_t>(v); }

}  // namespace

std::pair<std::uint32_t, std::uint32_t> watermark_placement(WatermarkPosition position, std::uint32_t w,
                                                            std::uint32_t h, std::uint32_t frame_w,
                                                            std::uint32_t frame_h) {
  // A 200-pixel mark on a 1920-pixel frame gives 1920 - 200 - 10 = 1710; a mark too wide for the
  // frame gives 0.
  const std::uint32_t right = sub0(sub0(frame_w, w), kMargin);
  const std::uint32_t bottom = sub0(sub0(frame_h, h), kMargin);
  switch (position) {
    case WatermarkPosition::TopLeft:
      return {kMargin, kMargin};
    case WatermarkPosition::TopRight:
      return {right, kMargin};
    case WatermarkPosition::BottomLeft:
      return {kMargin, bottom};
    case WatermarkPosition::BottomRight:
      return {right, bottom};
    case WatermarkPosition::Center:
      break;
  }
  return {sub0(frame_w, w) / 2, sub0(frame_h, h) / 2};
}

Result<WatermarkOverlay> load_image_watermark(const WatermarkConfig& config, std::uint32_t frame_width,
                                              std::uint32_t frame_height) {
  const std::string shown = utf8_lossy(config.image_path.native());
  // With an error_code, a failed lookup becomes an error result instead of an exception.
  std::error_code ec;
  (void)fs::status(config.image_path, ec);
  if (ec) return AppError::pipeline(fmt::format("Watermark image not found: {}", shown));

  DecodedImage image;
  std::string error;
  if (!decode_image_file(config.image_path, image, error))
    return AppError::pipeline(fmt::format("Failed to load watermark {}: {}", shown, error));

  const float opacity = std::clamp(config.opacity, 0.0f, 1.0f);
  const float scale = std::clamp(config.scale, kMinScale, kMaxScale);
  // The minimums keep both sides above 0, as resize_linear requires, even for tiny images at the
  // smallest scale.
  std::uint32_t w = std::max(trunc_px(static_cast<float>(image.width) * scale), kMinWidth);
  std::uint32_t h = std::max(trunc_px(static_cast<float>(image.height) * scale), kMinHeight);
  // Both margins come off the frame, but the limit never drops below the minimum. On very small
  // frames the mark can therefore overhang, and blending clips it.
  const std::uint32_t max_w = std::max(sub0(frame_width, 2 * kMargin), kMinWidth);
  const std::uint32_t max_h = std::max(sub0(frame_height, 2 * kMargin), kMinHeight);
  // A 500 by 250 mark on a 320 by 120 frame has limits of 300 by 100: this step makes it 300 by
  // 150, and the next makes it 200 by 100.
  if (w > max_w) {
    h = std::max(trunc_px(static_cast<float>(h) * (static_cast<float>(max_w) / static_cast<float>(w))), kMinHeight);
    w = max_w;
  }
  // Runs on the already reduced size. It can only narrow the mark or leave it at the minimum
  // width, so the width limit still holds afterwards.
  if (h > max_h) {
    w = std::max(trunc_px(static_cast<float>(w) * (static_cast<float>(max_h) / static_cast<float>(h))), kMinWidth);
    h = max_h;
  }

  WatermarkOverlay overlay;
  try {
    DecodedImage scaled = resize_linear(image, w, h);
    overlay.rgba = std::move(scaled.rgba);
  } catch (const std::bad_alloc&) {
    return AppError::pipeline(fmt::format("Failed to load watermark {}: out of memory", shown));
  }
  overlay.width = w;
  overlay.height = h;
  std::tie(overlay.x, overlay.y) = watermark_placement(config.position, w, h, frame_width, frame_height);
  overlay.opacity = opacity;
  VX_LOG_INFO(kLog, "[Watermark] image {}x{} at ({}, {}), opacity={:.0f}%", w, h, overlay.x, overlay.y,
              opacity * 100.0f);
  return overlay;
}

void blend_watermark(const WatermarkOverlay& overlay, std::span<std::uint8_t> frame, std::uint32_t frame_width,
                     std::uint32_t frame_height) {
  // The negated test also turns away a NaN opacity, which std::clamp lets through.
  if (!(overlay.opacity > 0.0f) || overlay.width == 0 || overlay.height == 0) return;
  // Must come before the clipping below, where the unsigned subtractions would wrap for an overlay
  // starting outside the frame.
  if (overlay.x >= frame_width || overlay.y >= frame_height) return;
  if (frame.size() < std::uint64_t{frame_width} * frame_height * 4) return;  // not a whole frame
  if (overlay.rgba.size() < std::uint64_t{overlay.width} * overlay.height * 4) return;
  const std::uint32_t cols = std::min(overlay.width, frame_width - overlay.x);
  const std::uint32_t rows = std::min(overlay.height, frame_height - overlay.y);
  for (std::uint32_t i = 0; i < rows; ++i) {
    const std::uint8_t* src = overlay.rgba.data() + static_cast<std::size_t>(i) * overlay.width * 4;
    std::uint8_t* dst = frame.data() + (static_cast<std::size_t>(overlay.y + i) * frame_width + overlay.x) * 4;
    for (std::uint32_t j = 0; j < cols; ++j, src += 4, dst += 4) {
      const float a = (static_cast<float>(src[3]) / 255.0f) * overlay.opacity;
      // At full opacity only alpha 0 is skipped, since 1/255 is about 0.0039; at opacity 0.25
      // alpha 1 falls below the limit as well.
      if (a <= kInvisibleAlpha) continue;
      for (int c = 0; c < 3; ++c) {
        // With a at 0.5, a frame value of 100 under an overlay value of 200 becomes 150.
        const float v = std::round(static_cast<float>(dst[c]) * (1.0f - a) + static_cast<float>(src[c]) * a);
        dst[c] = static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
      }
    }
  }
}

}  // namespace vorlux::engine

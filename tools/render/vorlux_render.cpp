// vorlux-render: renders frames of a movie to numbered PNG files, through a
// render engine set up exactly as the program sets one up, so a person can
// look at what the engine draws.
//
//   vorlux-render FILE [--frames A:B] [--size WxH] --out DIR
//
// Frames are 0-based with an exclusive end (default: all); the size defaults
// to the movie's stage. Any failure prints its text and exits non-zero.
#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "engine/imageseq/image_sequence.h"
#include "engine/render_engine/swf_render_engine.h"
#include "swf/swf_header.h"

namespace {

using vorlux::AppError;
using vorlux::Result;
using vorlux::Status;

constexpr const char* kUsage = "usage: vorlux-render FILE [--frames A:B] [--size WxH] --out DIR\n";

struct Options {
  std::filesystem::path file;
  std::filesystem::path out;
  std::optional<std::uint32_t> first, end;
  std::optional<std::uint32_t> width, height;
};

bool parse_u32(std::string_view s, std::uint32_t& out) {
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

// "A:B", either side may be empty.
bool parse_range(std::string_view s, Options& o) {
  const auto colon = s.find(':');
  if (colon == std::string_view::npos) return false;
  std::uint32_t v = 0;
  if (colon > 0) {
    if (!parse_u32(s.substr(0, colon), v)) return false;
    o.first = v;
  }
  if (colon + 1 < s.size()) {
    if (!parse_u32(s.substr(colon + 1), v)) return false;
    o.end = v;
  }
  return true;
}

bool parse_size(std::string_view s, Options& o) {
  const auto x = s.find('x');
  std::uint32_t w = 0, h = 0;
  if (x == std::string_view::npos || !parse_u32(s.substr(0, x), w) || !parse_u32(s.substr(x + 1), h)) return false;
  if (w == 0 || h == 0) return false;
  o.width = w;
  o.height = h;
  return true;
}

std::optional<Options> parse_args(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--frames" && has_value) {
      if (!parse_range(argv[++i], o)) return std::nullopt;
    } else if (a == "--size" && has_value) {
      if (!parse_size(argv[++i], o)) return std::nullopt;
    } else if (a == "--out" && has_value) {
      o.out = argv[++i];
    } else if (!a.starts_with("--") && o.file.empty()) {
      o.file = a;
    } else {
      return std::nullopt;
    }
  }
  if (o.file.empty() || o.out.empty()) return std::nullopt;
  return o;
}

Status run(const Options& o) {
  auto bytes = VX_TRY(vorlux::swf::read_file_bytes(o.file));
  const vorlux::swf::SwfHeader header = VX_TRY(vorlux::swf::read_swf_header(bytes));
  const std::uint32_t width = o.width.value_or(header.width);
  const std::uint32_t height = o.height.value_or(header.height);

  auto engine = VX_TRY(vorlux::engine::RenderEngine::create(width, height));
  VX_TRY_STATUS(engine.load_swf(bytes));

  const std::uint32_t total = engine.total_frames;
  const std::uint32_t first = std::min(o.first.value_or(0), total);
  const std::uint32_t end = std::max(first, std::min(o.end.value_or(total), total));

  std::error_code ec;
  std::filesystem::create_directories(o.out, ec);
  if (ec) return AppError::io(ec);

  // The conversion's order: a start beyond 0 resets and prepares it once.
  if (first > 0) {
    engine.reset();
    const std::uint32_t t = std::min(first, total == 0 ? 0 : total - 1);
    VX_TRY_STATUS(engine.prepare_frame(t));
    engine.prepare_cursor = t;
  }
  for (std::uint32_t i = first; i < end; ++i) {
    VX_TRY_STATUS(engine.prepare_frame(engine.prepare_cursor));
    if (engine.prepare_cursor < total) ++engine.prepare_cursor;
    const vorlux::render::RgbaFrame frame = VX_TRY(engine.render_frame(i));
    const std::filesystem::path path = o.out / fmt::format("frame_{:06}.png", i);
    VX_TRY_STATUS(vorlux::engine::write_png_file(path, frame.rgba, frame.width, frame.height));
  }
  std::fprintf(stdout, "%u frames of %ux%u written to %s\n", end - first, engine.renderer->size().width,
               engine.renderer->size().height, o.out.string().c_str());
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse_args(argc, argv);
  if (!options) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const Status status = run(*options);
  if (!status) {
    std::fprintf(stderr, "vorlux-render: %s\n", status.error().display().c_str());
    return 1;
  }
  return 0;
}

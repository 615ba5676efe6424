/*
 * Collects picture tests from a directory tree and renders each requested comparison beside its
 * expected picture. A directory counts as a case when it holds a test.toml, from which a small
 * line-based reader takes the frame count and the comparisons with their triggers, turned into
 * zero-based frames. Rendering then takes one case and one of its comparisons, sizes an engine to
 * the expected picture, loads the movie, and prepares and renders the frame. It does not judge the
 * pixels: the result carries both pictures, or the reason why a step stopped.
 */
#include "visual_cases.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>

#include "engine/model/bitmap_decode.h"
#include "engine/render_engine/swf_render_engine.h"

namespace vorlux::test {
namespace {

namespace fs = std::filesystem;

std::string trimmed(std::string s) {
  // On an all-blank string the search finds nothing and the erase empties it; below, the not-found
  // value plus one wraps to 0, so that erase is harmless too.
  s.erase(0, s.find_first_not_of(" \t\r"));
  s.erase(s.find_last_not_of(" \t\r") + 1);
  return s;
}

// The whole text must be a number: an empty value, a quoted word, a sign, trailing characters or a
// value beyond 32 bits give none.
std::optional<std::uint32_t> number_of(const std::string& value) {
  std::uint32_t v = 0;
  const char* end = value.data() + value.size();
  auto [p, ec] = std::from_chars(value.data(), end, v);
  if (ec != std::errc() || p != end) return std::nullopt;
  return v;
}

// The comparison a table header names: "image_comparisons.output",
// "image_comparisons.\"output.10\"" and the same with ".checks" after it.
std::optional<std::string> comparison_of(std::string header) {
  const std::string prefix = "image_comparisons.";
  if (!header.starts_with(prefix)) return std::nullopt;
  header.erase(0, prefix.size());
  std::string name;
  // Quotes protect dots: "output.10" in quotes stays one name, while an unquoted name ends at its
  // first dot.
  if (!header.empty() && header.front() == '"') {
    const auto close = header.find('"', 1);
    if (close == std::string::npos) return std::nullopt;
    name = header.substr(1, close - 1);
  } else {
    name = header.substr(0, header.find('.'));
  }
  return name.empty() ? std::nullopt : std::optional<std::string>(name);
}

// A file that cannot be opened gives an empty vector, which render_comparison takes as a missing
// picture.
std::vector<std::uint8_t> read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

VisualCase read_case(const fs::path& root, const fs::path& dir) {
  VisualCase c;
  c.dir = dir;
  c.name = fs::relative(dir, root).string();
  std::ifstream in(dir / "test.toml");
  std::string line;
  std::optional<std::uint32_t> frames;
  std::vector<std::pair<std::string, std::optional<std::uint32_t>>> images;
  constexpr std::size_t kNone = SIZE_MAX;
  std::size_t current = kNone;  // the comparison whose table is open
  while (std::getline(in, line)) {
    line = trimmed(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    if (line.front() == '[') {
      const bool array = line.starts_with("[[");
      const std::size_t open = array ? 2 : 1;
      const std::string header = trimmed(line.substr(open, line.find(']') - open));
      current = kNone;
      if (auto name = comparison_of(header)) {
        // A comparison can be named by its own table and again by its checks, so an existing entry
        // is reused; the order of first mention is kept.
        auto it = std::find_if(images.begin(), images.end(), [&](const auto& e) { return e.first == *name; });
        if (it == images.end()) it = images.insert(images.end(), {*name, std::nullopt});
        // Keys inside a checks entry belong to the check, not the comparison.
        if (!header.ends_with(".checks")) current = std::size_t(it - images.begin());
      }
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = trimmed(line.substr(0, eq));
    const std::string value = trimmed(line.substr(eq + 1));
    // Counts only ahead of the first comparison, so such keys in later tables cannot change it.
    // Either key serves, and the last one read wins.
    if (current == kNone && images.empty() && (key == "num_frames" || key == "num_ticks")) frames = number_of(value);
    if (current != kNone && key == "trigger") images[current].second = number_of(value);
  }
  c.num_frames = frames.value_or(1);
  for (const auto& [name, trigger] : images) {
    // Triggers count from 1, frames from 0: trigger 10 gives frame 9. Without a numeric trigger
    // the last frame is taken. The lower limit of 1 keeps a 0 from wrapping round to a huge frame
    // number.
    c.images.push_back({name, std::max<std::uint32_t>(trigger.value_or(c.num_frames), 1) - 1});
  }
  return c;
}

}  // namespace

std::vector<VisualCase> read_visual_cases(const fs::path& root) {
  std::vector<fs::path> dirs;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.path().filename() == "test.toml") dirs.push_back(e.path().parent_path());
  }
  // Directory iteration has no fixed order; sorting keeps the list of cases the same from run to
  // run.
  std::sort(dirs.begin(), dirs.end());
  std::vector<VisualCase> cases;
  for (const fs::path& dir : dirs) cases.push_back(read_case(root, dir));
  return cases;
}

// Stops at the first step that fails: a missing picture sets skipped, other failures set error.
RenderedComparison render_comparison(const VisualCase& c, const VisualComparison& image) {
  RenderedComparison out;
  const auto expected_png = read_bytes(c.dir / (image.name + ".expected.png"));
  if (expected_png.empty()) {
    out.skipped = "no picture " + image.name + ".expected.png";
    return out;
  }
  auto expected = engine::decode_jpeg_alpha(expected_png, {});
  if (!expected) {
    out.error = "the picture does not decode";
    return out;
  }
  out.expected = render::RgbaFrame{std::move(expected->rgba), 0.0, 0, expected->width, expected->height};
  // The engine takes its size from the expected picture, so both images have the same dimensions.
  auto created = engine::RenderEngine::create(out.expected.width, out.expected.height);
  if (!created) {
    out.error = "no engine";
    return out;
  }
  engine::RenderEngine engine = std::move(created).value();
  if (Status s = engine.load_swf(read_bytes(c.dir / "test.swf")); !s) {
    out.error = "load failed: " + s.error().display();
    return out;
  }
  // A player loops the main timeline: the picture of tick t shows frame t
  // modulo the frame count.
  const std::uint32_t n = engine.total_frames == 0 ? 0 : image.frame % engine.total_frames;
  if (Status s = engine.prepare_frame(n); !s) {
    out.error = "prepare failed: " + s.error().display();
    return out;
  }
  auto frame = engine.render_frame(n);
  if (!frame) {
    out.error = "render failed: " + frame.error().display();
    return out;
  }
  out.ours = std::move(frame).value();
  out.background = engine.background;
  return out;
}

}  // namespace vorlux::test

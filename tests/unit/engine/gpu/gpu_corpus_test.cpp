// Movies of the visual corpus with gradients, bitmap fills, colour
// transforms and masks through the whole engine on both renderers: the GPU
// renderer (llvmpipe) draws the first and last frames itself (those of the
// movie in blend modes it hands to the software rasteriser) and agrees with
// the software renderer. Skipped without the corpus.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "gpu_support.h"
#include "support/corpus.h"
#include "unit/engine/render_engine/engine_support.h"

namespace vorlux::test {
namespace {

std::vector<std::uint8_t> read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(GpuCorpus, PaintedAndMaskedMoviesMatchTheSoftwareRenderer) {
  VX_REQUIRE_CORPUS(corpus);
  const char* const movies[] = {
      "visual/simple_shapes/gradients/gradients", "visual/simple_shapes/gradients/repeat",
      "visual/simple_shapes/gradients/focal_radial", "visual/simple_shapes/masks",
      "visual/simple_shapes/masks_equal_clipdepth", "from_shumway/acid/acid-gradient-0",
      "from_shumway/acid/acid-bitmap-fill",        "from_shumway/acid/acid-blend",
      "from_shumway/acid/acid-clip-2",             "from_shumway/acid/acid-color-0",
  };
  int compared = 0;
  for (const char* name : movies) {
    const std::filesystem::path path = corpus / "ruffle-visual" / name / "test.swf";
    if (!std::filesystem::exists(path)) {
      ADD_FAILURE() << name << " missing from the corpus";
      continue;
    }
    const ByteVec swf = read_all(path);
    // At the stage's size.
    RenderEngine probe = load_engine(swf, 1, 1);
    ASSERT_NE(probe.movie, nullptr) << name;
    const render::FrameSize size{probe.movie->width, probe.movie->height};
    ASSERT_GT(size.width * size.height, 0u) << name;
    RenderEngine cpu = load_engine(swf, size.width, size.height);
    cpu.renderer = std::make_unique<render::SwfCpuRenderer>(size.width, size.height);
    RenderEngine gpu = load_engine(swf, size.width, size.height);
    auto renderer = render::test_gpu::software_gpu(size.width, size.height);
    ASSERT_TRUE(renderer);
    const render::SwfGpuRenderer* drawn_by = renderer.get();
    gpu.renderer = std::move(renderer);
    const std::uint32_t last = cpu.total_frames > 0 ? cpu.total_frames - 1 : 0;
    for (std::uint32_t n : {0u, last}) {
      render::test_gpu::expect_close(frame_at(gpu, n), frame_at(cpu, n),
                                     std::string(name) + " frame " + std::to_string(n));
      ++compared;
    }
    const bool blended = std::string_view(name) == "from_shumway/acid/acid-blend";
    EXPECT_EQ(drawn_by->software_frames(), blended ? 2u : 0u) << name;
  }
  EXPECT_EQ(compared, 2 * int(std::size(movies)));
}

}  // namespace
}  // namespace vorlux::test

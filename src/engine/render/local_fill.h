// Pieces shared by the tessellation's files: filling one path in the shape's
// own pixels, placing such a mesh, and the fill-region tessellation.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/render/tessellator.h"

namespace vorlux::render {

// The tessellator's sink for a tessellation in the shape's own pixels: keeps
// every position as given; triangles naming one vertex twice are reported on
// standard error ("bad triangle i j k"), recorded and kept.
class LocalSink final : public platform::FillSink {
 public:
  LocalSink(Mesh& mesh, std::vector<std::array<std::uint32_t, 3>>& bad, ColorF color)
      : mesh_(mesh), bad_(bad), color_(color) {}

  void begin_geometry() override {
    vertex_mark_ = mesh_.vertices.size();
    index_mark_ = mesh_.indices.size();
  }
  std::optional<std::uint32_t> add_vertex(float x, float y) override {
    if (mesh_.vertices.size() >= kMaxVertices) return std::nullopt;
    mesh_.vertices.push_back({color_, {x, y}, {0.0f, 0.0f}});
    return std::uint32_t(mesh_.vertices.size() - 1);
  }
  void add_triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) override {
    if (a == b || b == c || a == c) {
      std::fprintf(stderr, "bad triangle %u %u %u\n", a, b, c);
      bad_.push_back({a, b, c});
    }
    mesh_.indices.insert(mesh_.indices.end(), {a, b, c});
  }
  void end_geometry() override {}
  void abort_geometry() override {
    mesh_.vertices.resize(std::min(mesh_.vertices.size(), vertex_mark_));
    mesh_.indices.resize(std::min(mesh_.indices.size(), index_mark_));
  }

 private:
  static constexpr std::size_t kMaxVertices = 0xFFFFFFFFu;
  Mesh& mesh_;
  std::vector<std::array<std::uint32_t, 3>>& bad_;
  ColorF color_;
  std::size_t vertex_mark_ = 0;
  std::size_t index_mark_ = 0;
};

enum class LocalFill : std::uint8_t { kFilled, kEmpty, kFailed };

// Fills the path into `mesh` at the tolerances 0.5, 0.1 and 0.01 pixels in
// turn, with one batch of the colour. Otherwise the mesh is empty: kEmpty
// when every tolerance succeeded without a vertex, else kFailed.
LocalFill fill_local(const platform::Path& path, platform::FillRule rule, ColorF color, Mesh& mesh,
                     std::vector<std::array<std::uint32_t, 3>>& bad_triangles);

// The mesh with every position mapped through the matrix.
Mesh place_mesh(const Mesh& local, const MeshMatrix& m);

// The fill regions and strokes of the style groups (tessellator.h).
std::optional<ShapeTessellation> region_tessellation(const ShapeInput& shape, std::span<const StyleGroup> groups);

}  // namespace vorlux::render

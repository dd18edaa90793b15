// The machinery every piece of the authored cathedral is built with. Builders describe the building in
// plan coordinates (y up); to_model_space maps them into the GLB's model space (plan point (24.5, 0,
// 20.5) at the origin, 1/0.75 model units per plan unit). Polygons are flat-shaded and emitted into one
// MeshAccumulator per material: positions, face normals, tangents with handedness, texture coordinates
// and a grey shade as vertex colour, fan-triangulated. Everything is computed in double precision and
// becomes single precision only in float_accessor.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "error.hpp"
#include "gltf/gltf.hpp"

namespace v2a_convert::cathedral {

template <class T>
using Result = std::expected<T, Error>;
using Vec3 = std::array<double, 3>;
using Uv = std::array<double, 2>;

struct MeshAccumulator {
  std::vector<double> positions;  // 3 per vertex, model space
  std::vector<double> normals;    // 3 per vertex
  std::vector<double> tangents;   // 4 per vertex: unit tangent and handedness
  std::vector<double> uvs;        // 2 per vertex
  std::vector<double> colors;     // 4 per vertex: shade, shade, shade, 1
  std::vector<std::uint32_t> indices;
  std::size_t vertices() const { return positions.size() / 3; }
};

// The corner coordinates a polygon gets when it brings none: an inset region of the texture.
inline constexpr std::array<Uv, 4> DEFAULT_UVS{{{0.07, 0.9}, {0.92, 0.9}, {0.92, 0.17}, {0.07, 0.17}}};

Vec3 to_model_space(const Vec3& plan);

// A planar convex polygon in model space, turned so that its normal does not point against `facing`.
// Fewer than three points or collinear first points add nothing. Without uvs the first k default
// corner coordinates are used (k at most 4).
void add_polygon(MeshAccumulator& mesh, std::vector<Vec3> points, std::optional<Vec3> facing,
                 std::optional<std::vector<Uv>> uvs, double shade);
// Four plan-space corners, default coordinates.
void add_quad(MeshAccumulator& mesh, const std::array<Vec3, 4>& corners, std::optional<Vec3> facing, double shade);
// An axis-aligned box between two plan-space corners: six outward faces.
void add_box(MeshAccumulator& mesh, const Vec3& min, const Vec3& max, double shade);
// A square prism of side `width` from start to end.
void add_beam(MeshAccumulator& mesh, const Vec3& start, const Vec3& end, double width, double shade);

// A float accessor (vertex-attribute target) over values / components elements; bounds, when asked for,
// are the double-precision extremes of the whole elements, NaN passed over.
Result<std::size_t> float_accessor(gltf::Gltf& document, std::span<const double> values, std::uint32_t components,
                                   bool bounds);

}  // namespace v2a_convert::cathedral

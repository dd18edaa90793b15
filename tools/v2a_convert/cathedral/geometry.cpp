/*
 * Reduces boxes, beams and quads to planar polygons and appends these to an accumulator as
 * vertices with their own normal, tangent and uvs plus a triangle fan. add_quad, add_box and
 * add_beam take plan coordinates and convert the corners just before add_polygon, which works in
 * model space, so a point must be converted exactly once. float_accessor later turns one of the
 * collected streams into a document accessor.
 */
#include "cathedral/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "model/helpers.hpp"

namespace v2a_convert::cathedral {
namespace {

Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 mul(const Vec3& a, double k) { return {a[0] * k, a[1] * k, a[2] * k}; }
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double length(const Vec3& a) { return std::sqrt(dot(a, a)); }

}  // namespace

// A shift and one uniform scale without rotation, so a direction given in plan coordinates also
// serves as facing in model space. Plan x 30.35 becomes 5.85 / 0.75 = 7.8.
Vec3 to_model_space(const Vec3& plan) { return {(plan[0] - 24.5) / 0.75, plan[1] / 0.75, (plan[2] - 20.5) / 0.75}; }

void add_polygon(MeshAccumulator& mesh, std::vector<Vec3> points, std::optional<Vec3> facing,
                 std::optional<std::vector<Uv>> uvs, double shade) {
  const std::size_t k = points.size();
  if (k < 3) return;
  // Own uvs must come one per point: the fan below counts points, while vertices are written only
  // as far as both lists reach.
  std::vector<Uv> coordinates =
      uvs ? std::move(*uvs) : std::vector<Uv>(DEFAULT_UVS.begin(), DEFAULT_UVS.begin() + std::min<std::size_t>(k, 4));
  Vec3 e1 = sub(points[1], points[0]);
  Vec3 e2 = sub(points[2], points[0]);
  Vec3 n = cross(e1, e2);
  if (length(n) < 1e-10) return;
  // Points and uvs are reversed together so that each corner keeps its texture coordinate. The
  // edges are taken again because the first three corners have changed, and the tangent is built
  // from them.
  if (facing && dot(n, *facing) < 0) {
    std::reverse(points.begin(), points.end());
    std::reverse(coordinates.begin(), coordinates.end());
    n = mul(n, -1);
    e1 = sub(points[1], points[0]);
    e2 = sub(points[2], points[0]);
  }
  const double n_length = length(n);
  const Vec3 unit_n = n_length > 1e-12 ? mul(n, 1 / n_length) : Vec3{0, 1, 0};
  const Uv d1{coordinates[1][0] - coordinates[0][0], coordinates[1][1] - coordinates[0][1]};
  const Uv d2{coordinates[2][0] - coordinates[0][0], coordinates[2][1] - coordinates[0][1]};
  // Solves e1 = d1.u * T + d1.v * B and e2 = d2.u * T + d2.v * B for T and B. Unreversed default
  // uvs give d1 = (0.85, 0), d2 = (0.85, -0.73) and det = -0.6205, so T is e1 / 0.85. With det
  // near zero the first edge stands in for T.
  const double det = d1[0] * d2[1] - d2[0] * d1[1];
  const bool mapped = std::fabs(det) > 1e-10;
  Vec3 tangent = e1;
  Vec3 bitangent{0, 0, 0};
  if (mapped) {
    tangent = mul(sub(mul(e1, d2[1]), mul(e2, d1[1])), 1 / det);
    bitangent = mul(sub(mul(e2, d1[0]), mul(e1, d2[0])), 1 / det);
  }
  const Vec3 orthogonal = sub(tangent, mul(unit_n, dot(unit_n, tangent)));
  const double t_length = length(orthogonal);
  const Vec3 unit_t = t_length > 1e-12 ? mul(orthogonal, 1 / t_length) : Vec3{0, 1, 0};
  // glTF readers rebuild the bitangent as cross(normal, tangent) * w, so w records whether the
  // texture is mirrored. Unreversed default uvs on a rectangle give -1.
  const double w = mapped && dot(cross(unit_n, unit_t), bitangent) < 0 ? -1.0 : 1.0;

  // Must be read before the vertices are appended. With base 8 a quad yields the triangles 8, 9,
  // 10 and 8, 10, 11.
  const auto base = static_cast<std::uint32_t>(mesh.vertices());
  const std::size_t m = std::min(points.size(), coordinates.size());
  for (std::size_t i = 0; i < m; ++i) {
    mesh.positions.insert(mesh.positions.end(), points[i].begin(), points[i].end());
    mesh.normals.insert(mesh.normals.end(), unit_n.begin(), unit_n.end());
    mesh.tangents.insert(mesh.tangents.end(), {unit_t[0], unit_t[1], unit_t[2], w});
    mesh.uvs.insert(mesh.uvs.end(), coordinates[i].begin(), coordinates[i].end());
    mesh.colors.insert(mesh.colors.end(), {shade, shade, shade, 1.0});
  }
  for (std::size_t i = 1; i + 1 < k; ++i) {
    mesh.indices.insert(mesh.indices.end(),
                        {base, base + static_cast<std::uint32_t>(i), base + static_cast<std::uint32_t>(i + 1)});
  }
}

void add_quad(MeshAccumulator& mesh, const std::array<Vec3, 4>& corners, std::optional<Vec3> facing, double shade) {
  std::vector<Vec3> points;
  for (const Vec3& c : corners) points.push_back(to_model_space(c));
  add_polygon(mesh, std::move(points), facing, std::nullopt, shade);
}

// lo must not exceed hi on any axis, or faces end up pointing inward. A box flattened on one axis
// loses its four zero-area sides in add_polygon.
void add_box(MeshAccumulator& mesh, const Vec3& lo, const Vec3& hi, double shade) {
  const auto [x0, y0, z0] = lo;
  const auto [x1, y1, z1] = hi;
  const std::array<std::pair<std::array<Vec3, 4>, Vec3>, 6> faces{{
      {{{{x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}}}, {-1, 0, 0}},
      {{{{x1, y0, z1}, {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}}}, {1, 0, 0}},
      {{{{x1, y0, z0}, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}}}, {0, 0, -1}},
      {{{{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}}}, {0, 0, 1}},
      {{{{x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}}}, {0, 1, 0}},
      {{{{x0, y0, z1}, {x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}}}, {0, -1, 0}},
  }};
  for (const auto& [corners, facing] : faces) add_quad(mesh, corners, facing, shade);
}

void add_beam(MeshAccumulator& mesh, const Vec3& a, const Vec3& b, double width, double shade) {
  const Vec3 axis = sub(b, a);
  const double axis_length = length(axis);
  const Vec3 d = axis_length > 1e-12 ? mul(axis, 1 / axis_length) : Vec3{0, 1, 0};
  // Horizontal and at right angles to the axis, so the axis must not be vertical, where this
  // vector has no length. For an axis along +x, s is +z and u is +y.
  const Vec3 side{-d[2], 0, d[0]};
  const double side_length = length(side);
  const Vec3 s = side_length > 1e-12 ? mul(side, 1 / side_length) : Vec3{0, 1, 0};
  const Vec3 u = cross(s, d);
  const double h = width / 2;
  std::array<Vec3, 8> corner{};
  const double signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (int end = 0; end < 2; ++end) {
    const Vec3& e = end == 0 ? a : b;
    for (int i = 0; i < 4; ++i)
      corner[4 * end + i] = to_model_space(add(e, mul(add(mul(s, signs[i][0]), mul(u, signs[i][1])), h)));
  }
  // Corners 0 to 3 surround the start and 4 to 7 the end. The winding alone makes each face point
  // outward, since no facing is passed; keep it when changing the order of signs.
  const int faces[6][4] = {{0, 1, 2, 3}, {4, 7, 6, 5}, {0, 4, 5, 1}, {1, 5, 6, 2}, {2, 6, 7, 3}, {3, 7, 4, 0}};
  for (const auto& f : faces) {
    add_polygon(mesh, {corner[f[0]], corner[f[1]], corner[f[2]], corner[f[3]]}, std::nullopt, std::nullopt, shade);
  }
}

Result<std::size_t> float_accessor(gltf::Gltf& document, std::span<const double> values, std::uint32_t components,
                                   bool bounds) {
  const std::uint64_t count = values.size() / components;
  std::optional<gltf::Bounds> declared;
  if (bounds) {
    // With no elements these infinities would remain as the bounds; convert_cathedral skips empty
    // buckets before calling.
    gltf::Bounds b{std::vector<double>(components, std::numeric_limits<double>::infinity()),
                   std::vector<double>(components, -std::numeric_limits<double>::infinity())};
    for (std::uint64_t e = 0; e < count; ++e) {
      for (std::uint32_t c = 0; c < components; ++c) {
        const double v = values[static_cast<std::size_t>(e * components + c)];
        if (std::isnan(v)) continue;
        b.min[c] = std::min(b.min[c], v);
        b.max[c] = std::max(b.max[c], v);
      }
    }
    declared = std::move(b);
  }
  return document.accessor(model::f32bytes(values), gltf::FLOAT, count, components, false, declared,
                           model::ARRAY_BUFFER);
}

}  // namespace v2a_convert::cathedral

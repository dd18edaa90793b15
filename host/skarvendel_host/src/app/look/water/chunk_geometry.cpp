/*
 * Turns a river's cell mask or a basin's radius into triangle meshes with depth, pin and flow in
 * the vertices. For a river, two distance fields are relaxed and joined into one signed shore
 * distance; RiverField samples it, and the sub-squares of each chunk are clipped against it. A
 * basin is laid out in polar rings instead. Both paths end in append_triangle, which settles
 * winding and gives triangles their own vertices. The summary and the proxy copy are then derived
 * from a finished mesh.
 */
#include "app/look/water/chunk_geometry.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "app/world/scene_routines/scene_routines.hpp"
#include "app/look/water/shore_distance.hpp"

namespace skarvendel_host::app::water {

namespace {

constexpr float kDiagonal = 1.4142135f;

// Flat at both ends, so the finite differences taken of it fade to zero there. The edges must
// differ, as their gap is the divisor.
float smoothstep(float edge0, float edge1, float x) {
  const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

// One chamfer distance field in two passes over the seeds.
void chamfer(std::vector<float>& d, std::size_t side) {
  // Values only fall, and they change in place, so a distance travels many cells within one pass.
  // Neighbours outside the grid are skipped and add no seed at the border.
  const auto relax = [&](std::size_t i, std::ptrdiff_t x, std::ptrdiff_t z, float weight) {
    const auto s = static_cast<std::ptrdiff_t>(side);
    if (x < 0 || z < 0 || x >= s || z >= s) return;
    d[i] = std::min(d[i], d[static_cast<std::size_t>(z * s + x)] + weight);
  };
  // Reads the four neighbours already visited in this order. From a lone seed of 0 at (0,0), cell
  // (2,1) gets 1 + 1.414 = 2.414, where the straight distance is 2.236.
  for (std::size_t i = 0; i < d.size(); ++i) {
    const auto x = static_cast<std::ptrdiff_t>(i % side), z = static_cast<std::ptrdiff_t>(i / side);
    relax(i, x - 1, z, 1.0f);
    relax(i, x, z - 1, 1.0f);
    relax(i, x - 1, z - 1, kDiagonal);
    relax(i, x + 1, z - 1, kDiagonal);
  }
  // Reverse order carries distances from seeds to the right of or below a cell, which the first
  // pass could not reach.
  for (std::size_t i = d.size(); i-- > 0;) {
    const auto x = static_cast<std::ptrdiff_t>(i % side), z = static_cast<std::ptrdiff_t>(i / side);
    relax(i, x + 1, z, 1.0f);
    relax(i, x, z + 1, 1.0f);
    relax(i, x + 1, z + 1, kDiagonal);
    relax(i, x - 1, z + 1, kDiagonal);
  }
}

// Bilinear sampling of a per-cell field; cell centres lie at integer + 0.5.
struct Grid {
  // Held by reference: the vector must outlive the Grid and hold side * side values, since the
  // lookups are unchecked.
  const std::vector<float>& values;
  std::size_t side;
  // At x = 2.0, u is 1.5, so cells 1 and 2 count half each. At x = 0.2 both columns clamp to cell
  // 0, so the edge value continues outward.
  float at(float x, float z) const {
    const float u = x - 0.5f, v = z - 0.5f;
    const float fu = std::floor(u), fv = std::floor(v);
    const float tu = u - fu, tv = v - fv;
    const auto last = static_cast<std::ptrdiff_t>(side) - 1;
    const auto cell = [&](float c) { return std::clamp<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(c), 0, last); };
    const std::ptrdiff_t x0 = cell(fu), x1 = cell(fu + 1), z0 = cell(fv), z1 = cell(fv + 1);
    const auto value = [&](std::ptrdiff_t cx, std::ptrdiff_t cz) {
      return values[static_cast<std::size_t>(cz) * side + static_cast<std::size_t>(cx)];
    };
    const float top = value(x0, z0) + (value(x1, z0) - value(x0, z0)) * tu;
    const float bottom = value(x0, z1) + (value(x1, z1) - value(x0, z1)) * tu;
    return top + (bottom - top) * tv;
  }
};

struct Vertex {
  engine::Vec4 color;  // optical depth, pin x-derivative, pin z-derivative, pin
  engine::Vec2 flow;
  engine::Vec3 position;
};

void append_triangle(ChunkMesh& mesh, Vertex a, Vertex b, Vertex c) {
  // Twice the signed area seen from above, positive when the normal points to +y. Near-zero
  // triangles are dropped, such as those made when a clipped corner lies exactly on h = 0 and
  // enters the polygon twice.
  const float cross = (c.position.x - a.position.x) * (b.position.z - a.position.z) -
                      (c.position.z - a.position.z) * (b.position.x - a.position.x);
  if (std::fabs(cross) < 1e-8f) return;
  if (cross <= 0) std::swap(b, c);
  for (const Vertex& v : {a, b, c}) {
    mesh.indices.push_back(static_cast<std::uint32_t>(mesh.positions.size()));
    mesh.positions.push_back(v.position);
    mesh.uv0.push_back({v.position.x, v.position.z});
    mesh.uv1.push_back(v.flow);
    mesh.colors.push_back(v.color);
  }
}

struct RiverField {
  Grid shore, heights;
  // The two sines shift the waterline by at most 0.024, so it lies where the shore distance is
  // between 0.011 and 0.059. The wobble depends on position alone, so neighbouring chunks agree
  // along their common edge.
  float h(float x, float z) const {
    return shore.at(x, z) - 0.035f - 0.012f * (std::sin(5.1f * x) + std::sin(4.3f * z));
  }
  // Slopes are central differences over 0.01 cells each way. The flow is the gradient of h turned
  // a quarter turn, which runs along the shore instead of across it.
  Vertex vertex(float x, float z) const {
    constexpr float e = 0.01f;
    const auto pin = [&](float px, float pz) { return smoothstep(0.0f, 0.45f, h(px, pz)); };
    const float here = h(x, z);
    Vertex v;
    v.position = {x, kRiverHeight, z};
    // The larger of a shore ramp and the real drop to the ground, capped at 1.4. With h = 1 and
    // ground at -0.5, the ramp gives 0.315 and the drop 0.53, so 0.53 is used.
    const float depth = std::min(
        1.4f, std::max(0.035f + 0.28f * std::max(here, 0.0f), std::max(kRiverHeight - heights.at(x, z), 0.0f)));
    v.color = {depth, (pin(x + e, z) - pin(x - e, z)) / (2 * e), (pin(x, z + e) - pin(x, z - e)) / (2 * e), pin(x, z)};
    // Along the shoreline's contour.
    v.flow = river_flow(-(h(x, z + e) - h(x, z - e)) / (2 * e), (h(x + e, z) - h(x - e, z)) / (2 * e));
    return v;
  }
};

// The part of a triangle where h >= 0, as a fan.
void clip_and_append(ChunkMesh& mesh, const RiverField& field, const std::array<engine::Vec2, 3>& corners) {
  // Round three corners the sign of h changes twice or not at all, so at most two corners and two
  // crossings are kept.
  std::array<engine::Vec2, 4> polygon;
  std::size_t count = 0;
  for (std::size_t k = 0; k < 3; ++k) {
    const engine::Vec2 a = corners[k], b = corners[(k + 1) % 3];
    const float ha = field.h(a.x, a.y), hb = field.h(b.x, b.y);
    if (ha >= 0) polygon[count++] = a;
    if ((ha >= 0) != (hb >= 0) && count < polygon.size()) {
      // The signs differ here, so the divisor is not zero. With ha = 0.3 and hb = -0.1, t is 0.75.
      const float t = ha / (ha - hb);
      polygon[count++] = a + (b - a) * t;
    }
  }
  for (std::size_t i = 1; i + 1 < count; ++i)
    append_triangle(mesh, field.vertex(polygon[0].x, polygon[0].y), field.vertex(polygon[i].x, polygon[i].y),
                    field.vertex(polygon[i + 1].x, polygon[i + 1].y));
}

}  // namespace

std::vector<ChunkMesh> build_river_chunks(const River& river, std::uint32_t subdivisions) {
  const std::size_t side = river.side;
  // Grid indexes without checks, so mismatched sizes must be turned away before any sampling.
  if (side == 0 || river.mask.size() != side * side || river.heights.size() != side * side) return {};
  std::vector<float> to_land = shore_distance_seed(river.mask, false, static_cast<std::uint32_t>(side), 0);
  std::vector<float> to_water = shore_distance_seed(river.mask, true, static_cast<std::uint32_t>(side), 0);
  chamfer(to_land, side);
  chamfer(to_water, side);
  const std::vector<float> shore = signed_shore_distance(river.mask, to_land, to_water);
  const RiverField field{{shore, side}, {river.heights, side}};

  const std::uint32_t n = std::max<std::uint32_t>(subdivisions, 1);
  const float step = 1.0f / static_cast<float>(n);
  // Rounded up: side 20 gives 3 chunks a row, the last 4 cells wide. Its centre is still that of a
  // full 8 x 8 block.
  const std::size_t chunks = (side + 7) / 8;
  std::vector<ChunkMesh> out;
  for (std::size_t cz = 0; cz < chunks; ++cz)
    for (std::size_t cx = 0; cx < chunks; ++cx) {
      ChunkMesh mesh;
      mesh.center = {static_cast<float>(cx * 8) + 4.0f, kRiverHeight, static_cast<float>(cz * 8) + 4.0f};
      for (std::size_t z = cz * 8; z < std::min(side, cz * 8 + 8); ++z)
        for (std::size_t x = cx * 8; x < std::min(side, cx * 8 + 8); ++x)
          for (std::uint32_t sr = 0; sr < n; ++sr)
            for (std::uint32_t sc = 0; sc < n; ++sc) {
              const float x0 = static_cast<float>(x) + static_cast<float>(sc) * step;
              const float z0 = static_cast<float>(z) + static_cast<float>(sr) * step;
              const engine::Vec2 p0{x0, z0}, p1{x0 + step, z0}, p2{x0 + step, z0 + step}, p3{x0, z0 + step};
              clip_and_append(mesh, field, {p0, p2, p1});
              clip_and_append(mesh, field, {p0, p3, p2});
            }
      // Dry chunks are left out, so a position in the result does not tell the chunk's grid place;
      // its centre does.
      if (!mesh.indices.empty()) out.push_back(std::move(mesh));
    }
  return out;
}

ChunkMesh build_basin_chunk(const BasinShape& basin, std::uint32_t subdivisions) {
  const float radius = basin.radius, depth = basin.depth;
  // Any value other than 2 selects the finer layout. A basin of ordinary size gets 32 + 2 * 64 =
  // 160 triangles with 2, otherwise 48 + 5 * 96 = 528.
  const int rings = subdivisions == 2 ? 3 : 6, segments = subdivisions == 2 ? 32 : 48;
  const auto pin_at = [&](float x, float z) {
    return smoothstep(0.0f, 0.26f * radius, radius - std::sqrt(x * x + z * z));
  };
  const auto vertex = [&](float r, float theta) {
    const float x = r * std::cos(theta), z = r * std::sin(theta), rim = radius - r;
    constexpr float e = 0.0005f;
    Vertex v;
    v.position = {x, 0.0f, z};
    // With radius 1 and r = 0.85, rim is 0.15, halfway up the 0.3 ramp, so the vertex has half the
    // depth.
    v.color = {depth * smoothstep(0.0f, 0.3f * radius, rim), (pin_at(x + e, z) - pin_at(x - e, z)) / (2 * e),
               (pin_at(x, z + e) - pin_at(x, z - e)) / (2 * e), smoothstep(0.0f, 0.26f * radius, rim)};
    v.flow = {1.0f, 0.0f};
    return v;
  };
  Vertex centre;
  centre.position = {0, 0, 0};
  centre.color = {depth, 0, 0, 1};
  centre.flow = {1.0f, 0.0f};

  ChunkMesh mesh;
  const float turn = 2.0f * std::numbers::pi_v<float> / static_cast<float>(segments);
  for (int i = 0; i < rings; ++i) {
    const float r_in = radius * static_cast<float>(i) / static_cast<float>(rings);
    const float r_out = radius * static_cast<float>(i + 1) / static_cast<float>(rings);
    for (int j = 0; j < segments; ++j) {
      const float t0 = turn * static_cast<float>(j), t1 = turn * static_cast<float>(j + 1);
      // The innermost ring has inner radius 0, so its quads shrink to single triangles round the
      // centre.
      if (i == 0) {
        append_triangle(mesh, centre, vertex(r_out, t1), vertex(r_out, t0));
      } else {
        append_triangle(mesh, vertex(r_in, t0), vertex(r_in, t1), vertex(r_out, t0));
        append_triangle(mesh, vertex(r_in, t1), vertex(r_out, t1), vertex(r_out, t0));
      }
    }
  }
  return mesh;
}

ChunkSummary finish_chunk(const ChunkMesh& mesh, bool basin) {
  ChunkSummary s;
  s.basin = basin;
  s.amplitude = basin ? kBasinAmplitude : kRiverAmplitude;
  s.center = mesh.center;
  s.triangles = mesh.indices.size() / 3;
  // Guards front() below; an empty mesh keeps its default bounds and sample.
  if (mesh.positions.empty()) return s;
  s.bounds_min = s.bounds_max = mesh.positions.front();
  for (const engine::Vec3& p : mesh.positions) {
    s.bounds_min = engine::Vec3::min(s.bounds_min, p);
    s.bounds_max = engine::Vec3::max(s.bounds_max, p);
  }
  // The mesh is flat and the waves are not in it: a river at 0.03 gets a box from 0.012 to 0.048.
  s.bounds_min.y -= s.amplitude;
  s.bounds_max.y += s.amplitude;
  if (mesh.indices.size() < 3) return s;
  std::vector<engine::Vec3> corners;
  corners.reserve(mesh.indices.size());
  for (const std::uint32_t i : mesh.indices) corners.push_back(mesh.positions[i]);
  // From a start farther than any centroid, so that the nearest triangle's centroid is taken.
  constexpr float kFar = std::numeric_limits<float>::infinity();
  s.sample = scene_routines::well_water_centroid(corners, {kFar, kFar, kFar});
  return s;
}

std::vector<engine::Vec3> proxy_positions(const ChunkMesh& mesh, float amplitude) {
  std::vector<engine::Vec3> out = mesh.positions;
  // Pass the amplitude finish_chunk uses for the same surface: a river's copy then lies at 0.009,
  // below its trough at 0.012. Vertex order is kept, so the mesh's indices fit the copy.
  for (engine::Vec3& p : out) p.y -= amplitude + 0.003f;
  return out;
}

engine::Vec2 river_flow(float fx, float fz) {
  const float inverse = 1.0f / std::sqrt(fx * fx + fz * fz);
  // A zero vector gives infinity and an overflowing square gives 0; both, like NaN, take the fixed
  // direction.
  if (std::isfinite(inverse) && inverse > 0) {
    fx *= inverse;
    fz *= inverse;
  } else {
    fx = 0.6f;
    fz = -0.8f;
  }
  // The whole river flows one way.
  if (0.8f * fz > 0.6f * fx) return {-fx, -fz};
  return {fx, fz};
}

}  // namespace skarvendel_host::app::water

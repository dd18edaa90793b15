#pragma once
// Seeded scenes and rays for the ray-tracing tests: the 12-triangle unit box, a soup of small random
// triangles, instanced copies flattened into world-space triangles (what Embree is given), and rays
// aimed at a scene's bounds from around it.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "gpu/bvh.hpp"

namespace ray_test {

using Triangle9 = std::array<float, 9>;

// The box [-1, 1]^3, two triangles a face.
inline std::vector<Triangle9> box_triangles() {
  const float c[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                         {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
  const int faces[6][4] = {{0, 1, 2, 3}, {4, 7, 6, 5}, {0, 4, 5, 1}, {3, 2, 6, 7}, {0, 3, 7, 4}, {1, 5, 6, 2}};
  std::vector<Triangle9> out;
  for (const auto& f : faces) {
    for (const auto& tri : {std::array<int, 3>{f[0], f[1], f[2]}, std::array<int, 3>{f[0], f[2], f[3]}}) {
      Triangle9 t;
      for (int k = 0; k < 3; ++k)
        for (int a = 0; a < 3; ++a) t[k * 3 + a] = c[tri[k]][a];
      out.push_back(t);
    }
  }
  return out;
}

// `count` triangles with corners within `size` of a centre spread over [-extent, extent]^3.
inline std::vector<Triangle9> triangle_soup(std::uint32_t count, std::uint32_t seed, float extent = 10,
                                            float size = 0.4f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> centre(-extent, extent), corner(-size, size);
  std::vector<Triangle9> out(count);
  for (auto& t : out) {
    const float cx = centre(rng), cy = centre(rng), cz = centre(rng);
    for (int k = 0; k < 3; ++k) {
      t[k * 3 + 0] = cx + corner(rng);
      t[k * 3 + 1] = cy + corner(rng);
      t[k * 3 + 2] = cz + corner(rng);
    }
  }
  return out;
}

// 48-byte vertex records (position, normal, uv, tangent) and 32-bit indices of a triangle list.
struct PackedMesh {
  std::vector<std::byte> vertices;
  std::vector<std::uint32_t> indices;
};
inline PackedMesh packed_mesh(const std::vector<Triangle9>& tris) {
  PackedMesh m;
  m.vertices.resize(tris.size() * 3 * gpu::bvh::kVertexStride);
  for (std::size_t t = 0; t < tris.size(); ++t) {
    for (int k = 0; k < 3; ++k) {
      float record[12] = {tris[t][k * 3], tris[t][k * 3 + 1], tris[t][k * 3 + 2], 0, 0, 1, 0.5f, 0.5f, 1, 0, 0, 1};
      std::memcpy(m.vertices.data() + (t * 3 + k) * gpu::bvh::kVertexStride, record, sizeof record);
      m.indices.push_back(static_cast<std::uint32_t>(t * 3 + k));
    }
  }
  return m;
}

// Rotation by `angle` radians about the unit axis, then uniform scale, then translation.
inline gpu::bvh::Affine rotate_scale_translate(std::array<float, 3> axis, float angle, float scale,
                                               std::array<float, 3> move) {
  const float c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  const float x = axis[0], y = axis[1], z = axis[2];
  const float r[3][3] = {{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
                         {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
                         {t * x * z - s * y, t * y * z + s * x, t * z * z + c}};
  gpu::bvh::Affine m{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m[i][j] = r[i][j] * scale;
    m[i][3] = move[i];
  }
  return m;
}

inline std::vector<Triangle9> transformed(const std::vector<Triangle9>& tris, const gpu::bvh::Affine& m) {
  std::vector<Triangle9> out(tris.size());
  for (std::size_t t = 0; t < tris.size(); ++t)
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < 3; ++i)
        out[t][k * 3 + i] =
            m[i][0] * tris[t][k * 3] + m[i][1] * tris[t][k * 3 + 1] + m[i][2] * tris[t][k * 3 + 2] + m[i][3];
  return out;
}

struct Ray {
  std::array<float, 3> origin, direction;
  float t_min = 0, t_max = 1e4f;
};

// Rays from points on a sphere of `radius` about `centre` towards points within `spread` of it; the
// direction is not normalised (its length between 0.5 and 2) so that distances are checked in its units;
// a tenth of the rays have a t_max that ends them short.
inline std::vector<Ray> seeded_rays(std::uint32_t count, std::uint32_t seed, std::array<float, 3> centre, float radius,
                                    float spread) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> gauss(0, 1);
  std::uniform_real_distribution<float> unit(0, 1), around(-spread, spread), length(0.5f, 2.0f);
  std::vector<Ray> out(count);
  for (auto& r : out) {
    std::array<float, 3> p{gauss(rng), gauss(rng), gauss(rng)};
    const float n = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) + 1e-12f;
    std::array<float, 3> target{centre[0] + around(rng), centre[1] + around(rng), centre[2] + around(rng)};
    for (int k = 0; k < 3; ++k) r.origin[k] = centre[k] + p[k] / n * radius;
    std::array<float, 3> d{target[0] - r.origin[0], target[1] - r.origin[1], target[2] - r.origin[2]};
    const float dl = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const float scale = length(rng) / dl;
    for (int k = 0; k < 3; ++k) r.direction[k] = d[k] * scale;
    if (unit(rng) < 0.1f) r.t_max = radius * unit(rng) / (dl * scale);
  }
  return out;
}

}  // namespace ray_test

#pragma once
// Test meshes for the model levels of detail: a UV sphere of radius 3 with `rings` x `segments` quads
// (two triangles each) and its unit normals.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "app/model_lod/lod_chain.hpp"

namespace skarvendel_host::app::model_lod {

struct LodSphere {
  std::vector<Vec3f> positions, normals;
  std::vector<std::uint32_t> indices;
};

inline LodSphere lod_sphere(std::uint32_t rings, std::uint32_t segments) {
  LodSphere m;
  for (std::uint32_t r = 0; r <= rings; ++r)
    for (std::uint32_t s = 0; s <= segments; ++s) {
      const float th = std::numbers::pi_v<float> * float(r) / float(rings);
      const float ph = 2 * std::numbers::pi_v<float> * float(s) / float(segments);
      const Vec3f p{std::sin(th) * std::cos(ph), std::cos(th), std::sin(th) * std::sin(ph)};
      m.positions.push_back({p[0] * 3, p[1] * 3, p[2] * 3});
      m.normals.push_back(p);
    }
  const std::uint32_t row = segments + 1;
  for (std::uint32_t r = 0; r < rings; ++r)
    for (std::uint32_t s = 0; s < segments; ++s) {
      const std::uint32_t a = r * row + s, b = a + row;
      m.indices.insert(m.indices.end(), {a, b, a + 1, a + 1, b, b + 1});
    }
  return m;
}

}  // namespace skarvendel_host::app::model_lod

#pragma once
// Test meshes for the model levels of detail: a UV sphere of radius 3 with `rings` x `segments` quads
// (two triangles each) and its unit normals, as raw lists or as an engine mesh.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

#include "app/assets/model_lod/lod_chain.hpp"
#include "engine/mesh/mesh.hpp"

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

// The sphere as a mesh with positions and normals whose outside is the front (the raw triangles wind
// clockwise seen from outside, so each is turned round).
inline engine::Mesh lod_sphere_mesh(std::uint32_t rings, std::uint32_t segments) {
  const auto s = lod_sphere(rings, segments);
  std::vector<engine::Vec3> positions, normals;
  for (const auto& p : s.positions) positions.push_back({p[0], p[1], p[2]});
  for (const auto& n : s.normals) normals.push_back({n[0], n[1], n[2]});
  engine::Mesh m(engine::PrimitiveTopology::TriangleList);
  m.insert_attribute(engine::Mesh::ATTRIBUTE_POSITION, std::move(positions));
  m.insert_attribute(engine::Mesh::ATTRIBUTE_NORMAL, std::move(normals));
  std::vector<std::uint32_t> indices(s.indices);
  for (std::size_t i = 0; i + 2 < indices.size(); i += 3) std::swap(indices[i + 1], indices[i + 2]);
  m.insert_indices(engine::Indices::u32(std::move(indices)));
  return m;
}

}  // namespace skarvendel_host::app::model_lod

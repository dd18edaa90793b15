#pragma once
// The world-space triangles of a parsed glTF file, for comparing traced images of converted models with
// Embree's.

#include <vector>

#include "engine/gltf/gltf.hpp"
#include "ray_scenes.hpp"

namespace ray_test {

// The triangles of every mesh node of a glTF file, under the node's transforms and its parents'.
inline std::vector<Triangle9> model_triangles(const engine::ParsedGltf& gltf) {
  std::vector<Triangle9> out;
  for (const auto& node : gltf.nodes) {
    if (!node.mesh) continue;
    engine::Affine3 world = node.transform.compute_affine();
    for (auto p = node.parent; p; p = gltf.nodes[*p].parent) world = gltf.nodes[*p].transform.compute_affine() * world;
    for (const auto& prim : gltf.meshes[*node.mesh].primitives) {
      const auto positions = prim.mesh.attribute_values<engine::Vec3>(engine::Mesh::ATTRIBUTE_POSITION);
      const auto* indices = prim.mesh.indices();
      if (!positions || !indices) continue;
      for (std::size_t i = 0; i + 2 < indices->len(); i += 3) {
        Triangle9 t;
        for (int k = 0; k < 3; ++k) {
          const auto v = world.transform_point((*positions)[indices->get(i + k)]);
          t[k * 3] = v.x, t[k * 3 + 1] = v.y, t[k * 3 + 2] = v.z;
        }
        out.push_back(t);
      }
    }
  }
  return out;
}

}  // namespace ray_test

#pragma once
// The world-space triangles of a parsed glTF file, for comparing traced images of converted models with
// Embree's.

#include <filesystem>
#include <fstream>
#include <iterator>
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

// The world-space triangles of the glTF file at `path` (its buffers read from beside it); empty when it
// cannot be read.
inline std::vector<Triangle9> file_triangles(const std::filesystem::path& path) {
  const auto read = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  };
  const auto bytes = read(path);
  const engine::GltfFileReader beside =
      [&](std::string_view relative) -> std::expected<std::vector<std::uint8_t>, std::string> {
    auto b = read(path.parent_path() / relative);
    if (b.empty()) return std::unexpected("cannot read " + std::string(relative));
    return b;
  };
  const auto gltf = engine::parse_gltf(bytes, {}, beside);
  return gltf ? model_triangles(*gltf) : std::vector<Triangle9>{};
}

}  // namespace ray_test

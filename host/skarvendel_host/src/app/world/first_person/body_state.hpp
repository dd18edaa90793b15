#pragma once
// The first-person lower body's state: the bodies cut from the hero's skinned meshes (one per source
// mesh entity, current while the source's mesh, inverse binds and joints stay), the meshes it refused
// under the same key, the shared body and cap materials, and what this frame changed on the hero's own
// model (render layers, turned scene roots), undone at the start of the next frame. The heroes whose lower body shows this frame go into the
// camera's `FirstPersonShownHeroes`, so that the camera leaves their model visible.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/engine.hpp"
#include "engine/mesh/mesh.hpp"
#include "engine/mesh/skinning.hpp"
#include "engine/pbr/material.hpp"
#include "engine/render/visibility.hpp"

namespace skarvendel_host::app::first_person {

// The set of the lower body's PostUpdate system; the camera hides the hero's model after it.
struct FirstPersonBodySystems {};

// Marker of the lower-body and closed-waist entities; other modules leave them alone.
struct FirstPersonBodyProxy {};

struct CapEntry {
  std::vector<engine::Vec2> source_uvs;
  engine::Handle<engine::Mesh> mesh;
  ecs::Entity entity;
};

struct BodyEntry {
  std::vector<std::string> joint_names;
  std::vector<ecs::Entity> joints;
  std::optional<CapEntry> cap;
  engine::Handle<engine::SkinnedMeshInverseBindposes> source_inverse_binds;
  engine::Handle<engine::SkinnedMeshInverseBindposes> body_inverse_binds;
  engine::Handle<engine::Mesh> body_mesh;
  ecs::Entity body_entity;
  engine::AssetId<engine::Mesh> source_mesh;
};

struct RejectedEntry {
  engine::AssetId<engine::Mesh> source_mesh;
  engine::AssetId<engine::SkinnedMeshInverseBindposes> inverse_binds;
  std::vector<ecs::Entity> joints;
};

struct CapMaterialKey {
  engine::AssetId<engine::StandardMaterial> material;
  engine::AssetId<engine::Mesh> mesh;
  friend bool operator==(const CapMaterialKey&, const CapMaterialKey&) = default;
};
struct CapMaterialKeyHash {
  std::size_t operator()(const CapMaterialKey& k) const {
    return std::hash<engine::AssetId<engine::StandardMaterial>>()(k.material) * 31u ^
           std::hash<engine::AssetId<engine::Mesh>>()(k.mesh);
  }
};

struct FirstPersonBodyState {
  std::vector<std::pair<ecs::Entity, std::optional<engine::RenderLayers>>> changed_layers;
  std::vector<std::pair<ecs::Entity, engine::Transform>> saved_transforms;
  std::unordered_map<std::uint64_t, BodyEntry> bodies;  // by source mesh entity bits
  std::unordered_map<engine::AssetId<engine::StandardMaterial>, engine::Handle<engine::StandardMaterial>>
      body_materials;
  std::unordered_map<CapMaterialKey, engine::Handle<engine::StandardMaterial>, CapMaterialKeyHash> cap_materials;
  std::unordered_map<std::uint64_t, RejectedEntry> rejected;  // by source mesh entity bits
};

}  // namespace skarvendel_host::app::first_person

#pragma once
// The crowd's materials: the standard material extended by CrowdSkinExtension, which binds a model's
// pose buffer (binding 100) and its layout (binding 101: slots per frame, the skin's palette offset, the
// rigid node's slot, unused), and the material sets of one ready model, one list of crowd materials
// (one per captured primitive) per appearance.
//   crowd_material_set  the cached list for an override list (pairs of material name and image path,
//                       equal when equal pair by pair, in order), or a new one made from the model's
//                       materials, double sided, with the first matching pair's image as base colour;
//                       none for a 33rd appearance, or while a material of the model is still loading
//                       (nothing is cached then).
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/asset/assets.hpp"
#include "engine/asset/server.hpp"
#include "engine/pbr/material_plugin.hpp"
#include "engine/render/storage_buffer.hpp"

namespace skarvendel_host::app::crowd_gpu {

struct CrowdSkinExtension {
  engine::Handle<engine::ShaderStorageBuffer> crowd_poses;
  std::array<std::uint32_t, 4> crowd_layout{0, 0, 0, 0};
  // The vertex stage stays the standard one until the crowd's own pose stage is there.
  static engine::MaterialShaders shaders() { return {}; }
  void write_bindings(engine::MaterialBindings& b) const {
    b.storage(100, crowd_poses);
    b.uniform_value(101, crowd_layout);
  }
  friend bool operator==(const CrowdSkinExtension&, const CrowdSkinExtension&) = default;
};
using CrowdMaterial = engine::ExtendedMaterial<engine::StandardMaterial, CrowdSkinExtension>;

// Material name in the model's file, image asset path.
using CrowdOverrides = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::size_t kMaxCrowdMaterialSets = 32;

struct CrowdMaterialSets {
  std::map<CrowdOverrides, std::vector<engine::Handle<CrowdMaterial>>> sets;
};

struct CrowdReady;

std::optional<std::vector<engine::Handle<CrowdMaterial>>> crowd_material_set(
    CrowdReady& model, const CrowdOverrides& overrides, const engine::Assets<engine::StandardMaterial>& materials,
    engine::Assets<CrowdMaterial>& crowd_materials, const engine::AssetServer& server);

}  // namespace skarvendel_host::app::crowd_gpu

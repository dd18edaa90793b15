#pragma once
// The material sets of one ready model: one list of crowd skin materials (skin_material.hpp), one per
// captured primitive, per appearance.
//   crowd_material_set  the cached list for an override list (pairs of material name and image path,
//                       equal when equal pair by pair, in order), or a new one made from the model's
//                       materials as a monster's model wears them (the character surface of the class
//                       of the material's name, else of the primitive's entity name, with the material's
//                       own sidedness), with the first matching pair's image as base colour;
//                       none for a 33rd appearance, or while a material of the model is still loading
//                       (nothing is cached then).
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/look/character_material/character_material.hpp"
#include "engine/asset/assets.hpp"
#include "engine/asset/server.hpp"
#include "app/crowd/crowd_gpu/skin_material.hpp"

namespace skarvendel_host::app::crowd_gpu {

// Material name in the model's file, image asset path.
using CrowdOverrides = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::size_t kMaxCrowdMaterialSets = 32;

struct CrowdMaterialSets {
  std::map<CrowdOverrides, std::vector<engine::Handle<CrowdMaterial>>> sets;
};

struct CrowdReady;

// The character surface class of the model's primitive `i` (character_material.hpp), as a monster's own
// model wears it: by its material's name, or by the primitive's entity name when the material has none.
character_material::SurfaceClass crowd_surface_class(const CrowdReady& model, std::size_t i);

std::optional<std::vector<engine::Handle<CrowdMaterial>>> crowd_material_set(
    CrowdReady& model, const CrowdOverrides& overrides, const engine::Assets<engine::StandardMaterial>& materials,
    engine::Assets<CrowdMaterial>& crowd_materials, const engine::AssetServer& server);

}  // namespace skarvendel_host::app::crowd_gpu

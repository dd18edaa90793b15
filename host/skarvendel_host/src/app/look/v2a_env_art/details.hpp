#pragma once
// The lights and small furnishings the converted levels carry beside their ground, walls and models:
//   place_environment_details   a placed model's details (house_details.hpp finds where): light fixtures
//                               at its windows and doorways (at most 8; crimson for the cathedral, warm
//                               elsewhere), the forge's embers, fuel and spent fuel, a cottage's kindling,
//                               the lit chamber behind a measured doorway with its votive basket and paired
//                               lights, and the cathedral's window sources, lancets and threshold lamps
//   place_light_fixtures        the dungeon walls' masonry bays, piers, cornices and reveals with fallen
//                               masonry, moonlit lancets, sconces or fire baskets and framed niches
//   spawn_light_anchor          a named light anchor under a parent (level art)
//   level_topology              the analysed level's floor grid as the wall finders read it, water blocked
// Each fixture is an EnvironmentLightAnchor with its bracket and flame meshes (the lights module lights the
// nearest anchors); all are nodes of the application (V2aEnvEntity). The meshes and materials are the
// shared detail asset set (EnvironmentDetailAssets).
// The dungeon decor's sets of converted props are decor.hpp's.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/assets/v2a_env/captured_level.hpp"
#include "app/assets/v2a_env/env_manifest.hpp"
#include "app/assets/v2a_env/light_anchors.hpp"
#include "app/look/v2a_env_art/analysis.hpp"
#include "app/look/v2a_env_art/detail_assets.hpp"
#include "app/look/v2a_env_art/detail_rules.hpp"
#include "app/look/v2a_env_art/models.hpp"
#include "engine/engine.hpp"
#include "engine/mesh/mesh.hpp"
#include "engine/pbr/material.hpp"

namespace skarvendel_host::app::v2a_env_art {

// A level-art entity under `parent` carrying the light anchor.
ecs::Entity spawn_light_anchor(ecs::World& world, ecs::Entity parent, engine::Transform t, const std::string& name,
                               v2a_env::EnvironmentLightAnchor anchor);
// The analysed level's floor grid with its water cells blocked.
LevelTopology level_topology(const LevelAnalysis& analysis);

// One physical light fixture: an anchor facing (facing_x, facing_z) with its light (EnvironmentLightAnchor;
// a torch also gives off embers, AtmosphereEmitter) and two children named "V2A physical light fixture":
// the bracket in iron and the flame core, in the torch's flame, the crimson flame when the colour's green is
// below 0.35, else the warm one.
ecs::Entity spawn_light_fixture(ecs::World& world, ecs::Entity parent, engine::Vec3 position, float facing_x,
                                float facing_z, std::uint8_t kind, std::array<float, 3> colour, float radius,
                                const EnvironmentDetailAssets& assets, const std::string& name);

// The details of one placed model (`s` metres per model unit; `model_path` its GLB, absent without the
// environment's folder; `wall_material` replaces the doorway chamber's masonry). Returns the aperture
// fixtures placed.
std::uint32_t place_environment_details(ecs::World& world, ecs::Entity root, const v2a_env::Place& place,
                                        const v2a_env::EnvModel& model,
                                        const std::optional<std::filesystem::path>& model_path, float s,
                                        const EnvironmentDetailAssets& assets,
                                        std::optional<engine::Handle<engine::StandardMaterial>> wall_material);

// The masonry and lights of the first two dungeon types (nothing elsewhere, nor without the detail assets),
// in this order: textured wall bays when the environment folder has "env/cand/wall01.glb", topology sockets
// with up to six fallen-masonry groups at chipped piers, a moonlit lancet at each niche anchor, a sconce
// (the environment's "decor_wall_torch" model, else a fire basket) at each sconce anchor 3.8 clear of the
// lancets, and framed niches at the first 24 sconce anchors; the wall material, when given, replaces the
// masonry of the sockets, chips and niches. Logs what it placed.
struct FixtureCounts {
  std::uint32_t bays = 0, sockets = 0, debris = 0, lancets = 0, sconces = 0, niches = 0;
  friend bool operator==(const FixtureCounts&, const FixtureCounts&) = default;
};
FixtureCounts place_light_fixtures(const EnvModelContext& ctx, const LevelAnalysis& analysis,
                                   const v2a_env::CapturedLevel& captured);

// SKARVENDEL_V2A_DECOR: only exactly "0" turns the dungeon decor off.
bool v2a_decor_enabled();
// SKARVENDEL_V2A_DETAILS: only exactly "0" turns the placed models' details off.
bool v2a_details_enabled();

}  // namespace skarvendel_host::app::v2a_env_art

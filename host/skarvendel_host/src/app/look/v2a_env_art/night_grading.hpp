#pragma once
// The converted town art was made for daylight while the town is shown at night. Every converted town
// mesh is given a graded copy of its material (a darker, slightly blue base colour and a reflectance that
// follows the town look's `v2a_specular`); the source materials, shared with other levels and the
// material caches, stay as they are. Under ray-traced lighting the converted town ground glows with the
// town look's `rt_ground_fill`, so that it lights the scene through the traced bounce light.
//   grade_town_night_standard / grade_town_night_blended   each frame, after apply_env and the model levels
//   apply_ground_fill                                       each frame, after apply_env
// Both act only while the captured level is the town (level type 0).
#include <array>
#include <unordered_map>
#include <unordered_set>

#include "app/frame/look/look_settings.hpp"
#include "app/assets/v2a_env/captured_level.hpp"
#include "app/look/v2a_env_art/apply.hpp"
#include "app/look/v2a_env_art/terrain.hpp"
#include "app/look/v2a_env_art/textures.hpp"
#include "engine/asset/assets.hpp"
#include "engine/pbr/material.hpp"

namespace skarvendel_host::app::v2a_env_art {

// The base colour's multiplier at night (red, green, blue).
inline constexpr std::array<float, 3> kNightColour{0.4f, 0.4f, 0.42f};

// The graded copies of one material kind (the standard material or the blended ground's).
template <class M>
struct NightGraded {
  std::unordered_map<engine::AssetId<M>, engine::Handle<M>> copies;  // source material -> its graded copy
  std::unordered_set<engine::AssetId<M>> graded_ids;                 // every copy, never graded again
  float last_specular = 1.0f;                                        // the level the copies were graded with
};

// The town look's `v2a_specular`, values not above 0 (NaN too) taken as 0; 1 without look settings.
float night_specular_level(const look::LookSettings* look);
// The reflectance multiplier at specular level t: the square root of t times the night colour's luminance.
float night_reflectance_factor(float t);
// A material's night copy at specular level t (the blended kind also darkens its under and bottom tints).
engine::StandardMaterial night_graded(const engine::StandardMaterial& source, float t);
TerrainMaterial night_graded(const TerrainMaterial& source, float t);

void grade_town_night_standard(ecs::OptRes<v2a_env::CapturedLevel> captured, ecs::OptRes<look::LookSettings> look,
                               ecs::ResMut<NightGraded<engine::StandardMaterial>> graded,
                               ecs::OptResMut<EnvTextures> textures,
                               ecs::OptResMut<engine::Assets<engine::StandardMaterial>> materials,
                               ecs::Query<ecs::Entity, ecs::Mut<engine::MeshMaterial3d<engine::StandardMaterial>>,
                                          ecs::Changed<engine::MeshMaterial3d<engine::StandardMaterial>>>
                                   changed,
                               ecs::Query<const ecs::ChildOf&> parents,
                               ecs::Query<ecs::Entity, ecs::With<V2aEnvEntity>> converted);

void grade_town_night_blended(ecs::OptRes<v2a_env::CapturedLevel> captured, ecs::OptRes<look::LookSettings> look,
                              ecs::ResMut<NightGraded<TerrainMaterial>> graded,
                              ecs::OptResMut<engine::Assets<TerrainMaterial>> materials,
                              ecs::Query<ecs::Entity, ecs::Mut<engine::MeshMaterial3d<TerrainMaterial>>,
                                         ecs::Changed<engine::MeshMaterial3d<TerrainMaterial>>>
                                  changed,
                              ecs::Query<const ecs::ChildOf&> parents,
                              ecs::Query<ecs::Entity, ecs::With<V2aEnvEntity>> converted);

void apply_ground_fill(
    ecs::OptRes<look::LookSettings> look, ecs::OptRes<v2a_env::CapturedLevel> captured,
    ecs::Query<const engine::MeshMaterial3d<engine::StandardMaterial>&, ecs::With<V2aGround>> standard_ground,
    ecs::Query<const engine::MeshMaterial3d<TerrainMaterial>&, ecs::With<V2aGround>> blended_ground,
    ecs::OptResMut<engine::Assets<engine::StandardMaterial>> standard,
    ecs::OptResMut<engine::Assets<TerrainMaterial>> blended);

}  // namespace skarvendel_host::app::v2a_env_art

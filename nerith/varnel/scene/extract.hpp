#pragma once
// What the ray-traced scene takes from the main world each frame, incrementally:
//   extract_material_assets: the standard materials' asset events since the last run become this
//   frame's changed and removed lists, and the copies follow them.
//   update_raytracing_instance_transforms: the moved instances' transforms go straight into the
//   instance table's transform arrays (equal rows are not rewritten, so unmoved ones upload nothing).
//   extract_environment_map_light: the one environment light of the scene, from the active cameras.
// The callers read the main world (the asset store and its events, the moved instances, the cameras)
// and hand the values in.

#include <optional>
#include <span>
#include <string_view>

#include "ecs/message.hpp"
#include "ecs/raw_store.hpp"
#include "engine/asset/assets.hpp"
#include "engine/math/math.hpp"
#include "engine/pbr/material.hpp"
#include "varnel/scene/binder/assets.hpp"
#include "varnel/scene/binder/instances.hpp"
#include "varnel/scene/environment_light.hpp"

namespace varnel::scene::extract {

inline constexpr std::string_view kMultipleEnvironmentLightsWarning =
    "varnel only supports a single environment light for the whole scene, but multiple cameras have "
    "differing environment lights. Using the first one found.";

// Empties `changed` and `removed`, then applies the unread events in order: an added or modified
// material still in the store is copied and listed (repeats included); a removal drops the copy and is
// listed whether or not there was one; other events are ignored.
void extract_material_assets(ecs::MessageCursor<engine::AssetEvent<engine::StandardMaterial>>& cursor,
                             const ecs::Messages<engine::AssetEvent<engine::StandardMaterial>>& events,
                             const engine::Assets<engine::StandardMaterial>& materials,
                             binder::ExtractedMaterials& out);

// A moved instance: its render-world entity, world transform and previous-frame world transform
// (none: the world transform again).
struct MovedInstance {
  ecs::Entity entity;
  engine::Affine3 world;
  std::optional<engine::Affine3> previous_world;
};
// Writes both transforms at each known instance's slot; instances the table does not hold yet are
// skipped (their first transforms come with their creation).
void update_raytracing_instance_transforms(std::span<const MovedInstance> moved,
                                           binder::instances::SceneInstances& instances);

// One camera's environment lights: the generated one (from one environment image) and the one with a
// prepared diffuse and specular map, whose specular map is what is traced.
struct CameraEnvironment {
  bool active = true;
  std::optional<EnvironmentLightValue> generated;
  std::optional<EnvironmentLightValue> prepared;  // image = the specular map
};
// The first active camera's light (the generated one when it has both); a later active camera with a
// different light is ignored and warned about once per process.
void extract_environment_map_light(std::span<const CameraEnvironment> cameras, ExtractedEnvironmentMapLight& out);

}  // namespace varnel::scene::extract

#pragma once
// What the ray-traced scene takes from the main world each frame, incrementally:
//   extract_material_assets: the standard materials' asset events since the last run become this
//   frame's changed and removed lists, and the copies follow them.
//   update_raytracing_instance_transforms: the moved instances' transforms go straight into the
//   instance table's transform arrays (equal rows are not rewritten, so unmoved ones upload nothing).
//   extract_environment_map_light: the one environment light of the scene, from the active cameras.
// The callers read the main world (the asset store and its events, the moved instances, the cameras)
// and hand the values in. The extraction systems below are those callers; the plugin registers them in
// the render world's extraction, in this order:
//   extract_raytracing_meshes: the engine mirrors only cameras into the render world, so each main-world
//   entity with RaytracingMesh3d gets a render-world entity of its own here, holding copies of the
//   component, its standard-material handle and its global transform; the entity goes when the main
//   entity or its RaytracingMesh3d goes. Both are noted in RaytracingRenderEntities for the instance
//   table (changed, removed), kept until the scene preparation takes them.
//   extract_instance_transforms: a global transform that differs from the render copy is copied, the
//   copy it replaces becoming the entity's PreviousGlobalTransform, and both are written into the
//   instance table's transform arrays (update_raytracing_instance_transforms); an entity that moved in
//   the last extraction and stands still now gets its current transform as the previous one.
//   extract_mesh_material_changes: a changed mesh or material handle replaces the render copy and notes
//   the entity as changed.
//   extract_materials: ExtractedMaterials from the standard materials' asset events
//   (extract_material_assets).
//   extract_environment_map_light: ExtractedEnvironmentMapLight from the main world's cameras (their
//   engine::EnvironmentMapLight: its specular map, intensity and rotation).

#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ecs/message.hpp"
#include "ecs/raw_store.hpp"
#include "ecs/world.hpp"
#include "engine/asset/assets.hpp"
#include "engine/math/math.hpp"
#include "engine/pbr/material.hpp"
#include "varnel/scene/binder/assets.hpp"
#include "varnel/scene/binder/instances.hpp"
#include "varnel/scene/environment_light.hpp"
#include "varnel/scene/scene_instance_services.hpp"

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
void update_raytracing_instance_transforms(std::span<const MovedInstance> moved, RaytracingSceneInstances& instances);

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

// Render-world resource: the render-world entity of each main-world entity with RaytracingMesh3d, and
// the render entities whose instance must be refreshed or removed since the scene preparation last ran.
struct RaytracingRenderEntities {
  std::unordered_map<std::uint64_t, ecs::Entity> to_render;  // by main-world entity bits
  std::vector<ecs::Entity> changed, removed;
  // The render entities that moved in the last extraction: their previous-frame transform catches up
  // with the current one in the next, whether or not they move again.
  std::vector<ecs::Entity> moved;
};

// Render-world resource: where extract_materials stopped reading the material events.
struct MaterialExtractionState {
  ecs::MessageCursor<engine::AssetEvent<engine::StandardMaterial>> cursor;
};

// The extraction systems (render world; the main world of the frame through engine::MainWorld).
void extract_raytracing_meshes(ecs::World& render);
void extract_instance_transforms(ecs::World& render);
void extract_mesh_material_changes(ecs::World& render);
void extract_materials(ecs::World& render);
void extract_environment_map_light_system(ecs::World& render);

}  // namespace varnel::scene::extract

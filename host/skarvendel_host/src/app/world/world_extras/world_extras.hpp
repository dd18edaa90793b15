#pragma once
// The 3D pack's placed meshes and the scene lighting and object models of the core's placement snapshot.
// The core driver copies the snapshot into `WorldExtras` after every tick in the 3D world view
// (`refresh_world_extras`; in the HD 2D view only the object models); `WorldExtrasPlugin` spawns one scene
// root per placement under the world root whenever the placements or the model sources change
// (`sync_placement_meshes`), leaving out placements whose game object is drawn with a converted model, and
// then hands the core's hero class models to the sources "hd3d" and "free3d" (`install_class_model_packs`,
// class_models.hpp). The 3D pack choice between those two sources (`select_3d_pack`) does nothing yet.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.hpp"
#include "host_interface/host_api.hpp"

namespace skarvendel_host::app::world_extras {

struct PlacementEntry {
  engine::Transform transform;
  std::string mesh_path;  // the resolved path, '/' separators
  std::uint32_t mesh_id = 0;
  std::uint32_t object_link = 0;  // 0, or the object's core entity id
  friend bool operator==(const PlacementEntry&, const PlacementEntry&) = default;
};

struct PlacementLighting {
  std::uint32_t flags = 0;  // bit 0 ambient, 1 exposure, 2 moon direction, 3 moon strength
  std::array<float, 6> values{};
  std::uint32_t unused = 0;
  friend bool operator==(const PlacementLighting&, const PlacementLighting&) = default;
};

struct WorldExtras {
  std::vector<PlacementEntry> placements;
  std::map<std::uint32_t, std::pair<std::uint32_t, std::string>> object_models;
  PlacementLighting lighting;
  std::uint32_t revision = 0;
  std::uint8_t placements_dirty = 0;
  std::uint8_t models_dirty = 0;  // set when the object models changed; their consumers clear it
  std::optional<std::uint64_t> placement_sources_revision;  // of the model sources at the last placement rebuild
};

// On each placement root.
struct PlacementMesh {};

// Splits a column-major mesh-to-world matrix into scale (x carrying the sign of the determinant),
// rotation and translation.
engine::Transform placement_transform(const float (&matrix)[16]);
// The cache's entry of one snapshot instance: its transform, its resolved path (invalid UTF-8 replaced
// by U+FFFD) and ids; none without a resolved path or with a non-finite value in the matrix's axes or
// translation, so that no NaN transform reaches the scene.
std::optional<PlacementEntry> placement_instance_entry(const PlacementSnapshotEntry& instance);
// The ground point (x, z) of each entry, in order.
std::vector<std::array<float, 2>> placement_ground_points(const std::vector<PlacementEntry>& entries);
// "abs://" and the path without its leading slashes.
std::string placement_asset_path(std::string_view mesh_path);

void refresh_world_extras(WorldExtras& extras, const PlacementSnapshot& snapshot);
// The object models alone (the HD 2D view).
void refresh_object_models(WorldExtras& extras, const PlacementSnapshot& snapshot);

void sync_placement_meshes(ecs::World& world);

struct WorldExtrasPlugin : engine::NamedPlugin<WorldExtrasPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::world_extras::WorldExtrasPlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::world_extras

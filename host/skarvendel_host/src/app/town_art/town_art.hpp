#pragma once
// The classic town's own art laid out in 3D beside the level mesh. `TownArtMesh` marks its entities, which
// the level module despawns with the level mesh. Still least here: `spawn_town_art` spawns nothing yet; the
// core's town art (the level upload's second part) is not made into its building and floor meshes.
#include <optional>

#include "engine/asset/handle.hpp"
#include "engine/asset/image.hpp"
#include "engine/engine.hpp"
#include "engine/pbr/material.hpp"

namespace skarvendel_host::app::level {
struct LevelUpload;
}

namespace skarvendel_host::app::town_art {

struct TownArtMesh {};

// Called by the level module after each build, with the upload, the level atlas, the level's material and
// the world root.
void spawn_town_art(ecs::World& world, const level::LevelUpload& upload,
                    const std::optional<engine::Handle<engine::Image>>& atlas,
                    const engine::Handle<engine::StandardMaterial>& material, ecs::Entity root);

}  // namespace skarvendel_host::app::town_art

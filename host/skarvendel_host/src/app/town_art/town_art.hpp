#pragma once
// The classic town's own art laid out in 3D beside the level mesh. `TownArtMesh` marks its entities, which
// the level module despawns with the level mesh. Still least here: the core builds no town art mesh yet,
// so `spawn_town_art` spawns nothing; the split into the building and floor parts comes with the core's
// town geometry.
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

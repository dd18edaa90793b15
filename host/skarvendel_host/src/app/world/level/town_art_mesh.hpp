#pragma once
// The town's original art from the level upload's second part (the classic town only).
//   spawn_town_art   the second part -> "Harrowmere art" (the triangles with a vertex flagged 0x08: the
//                    buildings' reliefs; a rough copy of the level material, no shadows received) and
//                    "Harrowmere art floor" (the rest, the level material itself), both `TownArtMesh`,
//                    hidden, casting no shadow, left out of ray tracing, faded as architecture, under the
//                    level's root; second texture coordinates (2, 0) mark them as the art for the fade.
//                    Logs "town art: N triangles"; nothing for an empty part or a material not in the store.
#include <optional>

#include "app/world/town_art/town_art.hpp"
#include "engine/asset/handle.hpp"
#include "engine/asset/image.hpp"
#include "engine/engine.hpp"
#include "engine/pbr/material.hpp"

namespace skarvendel_host::app::level {

struct LevelUpload;

// Called by the level module after each build, with the upload, the level atlas (held by the material
// already), the level's material and the world root.
void spawn_town_art(ecs::World& world, const level::LevelUpload& upload,
                    const std::optional<engine::Handle<engine::Image>>& atlas,
                    const engine::Handle<engine::StandardMaterial>& material, ecs::Entity root);

}  // namespace skarvendel_host::app::level

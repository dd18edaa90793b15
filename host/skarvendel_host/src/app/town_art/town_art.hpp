#pragma once
// The classic town's own art laid out in 3D beside the level mesh. `TownArtMesh` marks its entities, which
// the level module despawns with the level mesh and the town-art switch shows and hides.
//   spawn_town_art   the level upload's second part -> "Harrowmere art" (the triangles with a vertex flagged
//                    0x08: the buildings' reliefs; a rough copy of the level material, no shadows received)
//                    and "Harrowmere art floor" (the rest, the level material itself), both hidden, casting
//                    no shadow, left out of ray tracing, faded as architecture, under the level's root;
//                    second texture coordinates (2, 0) mark them as the art for the fade. Logs
//                    "town art: N triangles"; nothing for an empty part or a material not in the store.
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/asset/handle.hpp"
#include "engine/asset/image.hpp"
#include "engine/engine.hpp"
#include "engine/pbr/material.hpp"

namespace skarvendel_host::app::level {
struct LevelUpload;
}

namespace skarvendel_host::app::town_art {

struct TownArtMesh {};

inline constexpr std::uint8_t kBuildingFlag = 0x08;  // vertex flag (byte 32) of the buildings' reliefs
inline constexpr float kArtRole = 2.0f;              // second texture coordinate x: the town's original art
inline constexpr std::string_view kBuildingName = "Harrowmere art";
inline constexpr std::string_view kFloorName = "Harrowmere art floor";

// Called by the level module after each build, with the upload, the level atlas (held by the material
// already), the level's material and the world root.
void spawn_town_art(ecs::World& world, const level::LevelUpload& upload,
                    const std::optional<engine::Handle<engine::Image>>& atlas,
                    const engine::Handle<engine::StandardMaterial>& material, ecs::Entity root);

}  // namespace skarvendel_host::app::town_art

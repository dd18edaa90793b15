#pragma once
// The classic town's own art laid out in 3D beside the level mesh. `TownArtMesh` marks its entities, which
// the level module builds (app/world/level/town_art_mesh.hpp) and despawns with the level mesh, and the town-art
// switch shows and hides; the names and values below are what the two share.
#include <cstdint>
#include <string_view>

namespace skarvendel_host::app::town_art {

struct TownArtMesh {};

inline constexpr std::uint8_t kBuildingFlag = 0x08;  // vertex flag (byte 32) of the buildings' reliefs
inline constexpr float kArtRole = 2.0f;              // second texture coordinate x: the town's original art
inline constexpr std::string_view kBuildingName = "Harrowmere art";
inline constexpr std::string_view kFloorName = "Harrowmere art floor";

}  // namespace skarvendel_host::app::town_art

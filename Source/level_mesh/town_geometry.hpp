#pragma once
// The town in 3D. The town's art is one large isometric picture cut into pieces, so the builder first
// classes its tiles: houses (compact solid regions with wall-like pieces), the cathedral (the house around
// the stairs down), thin structures (fences and walls one tile wide) and small props. It then lays a floor
// on every open tile, rebuilds each house (level_mesh/town_houses.hpp), turns trees and props into cut-out
// cards (level_mesh/tree_cards.hpp) and shows the classic art of the buildings as a relief
// (level_mesh/town_art_relief.hpp) in the overlay builder. Environment switches: MVL_W3D_NO_TOWN_ART,
// MVL_W3D_NO_TOWN_CARDS, and MVL_W3D_DUMP_TOWN for the tile table and the builder's log lines.
#include "level_mesh/level_mesh.hpp"

namespace morvellian {

/// `packed` flags of the town: the floor of a thin structure, a floor under the town art, a rebuilt house.
inline constexpr uint32_t TownThinFloorFlag = 16;
inline constexpr uint32_t TownArtFloorFlag = 64;
inline constexpr uint32_t TownHouseFlag = 0x80;

void BuildTownGeometry(LevelMeshState &state, LevelMeshBuilder &main, LevelMeshBuilder &overlay);

} // namespace morvellian

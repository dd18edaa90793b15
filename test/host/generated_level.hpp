#pragma once
// A level of the core's generator for host tests: the standard pieces for a cathedral layout's tiles.
#include "core/level_mesh/level_mesh_fixture.hpp"

namespace host_test {

// The standard pieces for the cathedral's layout tiles: floor, rock, and a wall along y or x for the rest.
inline void install_mega_tiles(int floor_tile, int rock_tile) {
  using namespace morvellian;
  using namespace level_art_fixture::piece;
  MegaTileTable.assign(255, {});
  for (int t = 1; t <= 255; ++t) {
    const auto make = [](int tl, int tr, int bl, int br) {
      return MegaTile{
          {static_cast<uint16_t>(tl), static_cast<uint16_t>(tr), static_cast<uint16_t>(bl), static_cast<uint16_t>(br)}};
    };
    if (t == floor_tile)
      MegaTileTable[t - 1] = make(Floor, Floor, Floor, Floor);
    else if (t == rock_tile)
      MegaTileTable[t - 1] = make(Void, Void, Void, Void);
    else
      MegaTileTable[t - 1] = t % 2 == 0 ? make(WallA, Floor, WallA, Floor) : make(WallB, WallB, Floor, Floor);
  }
}

}  // namespace host_test

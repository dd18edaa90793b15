#pragma once
// The caves' lava and fences, laid after the cave tiles: lava pools in enclosed rock (a caves attempt
// without one is rejected), lava rivers that leave a pool and end in a wall, and fences along straight
// walls and across open floor. Every draw comes from the game generator in the order given.
#include <cstdint>

namespace morvellian {

/// Turns each enclosed rock region of more than 4 cells into lava with a 25 % chance; true when at least
/// one pool was made.
bool AddLavaPools();
/// The pool search from an interior (rock) cell and from an edge cell: true when the region reaches the
/// grid's edge, grows beyond 40 cells or touches a tile that forbids a pool. `size` counts the cells
/// marked.
bool SpreadPoolInterior(int x, int y, int &size);
bool SpreadPoolEdge(int x, int y, int &size);
/// Up to 4 rivers from a pool's edge across the floor into a wall, each with a bridge.
void AddLavaRivers();
/// Wall fences, floor fences with one gap each, then FillFenceGaps and RemoveLooseFences.
void AddCaveFences();
void FillFenceGaps();
void RemoveLooseFences();
/// Tiles 130..152 carry a fence.
[[nodiscard]] bool IsFenceTile(int tile);

} // namespace morvellian

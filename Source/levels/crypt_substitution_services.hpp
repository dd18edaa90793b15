#pragma once
// What the crypt's dressing takes from the crypt tile substitutions (the two scatterings of the variants
// of tiles 1 to 17 and the renumbering of tile 13 beside its key tiles), under the names the dressing uses
// for them. Each entry hands straight to the substitution.
#include "levels/crypt.hpp"

namespace morvellian {

/// Tiles 1 to 17 become 112 to 128, each matching cell with the chance in percent.
inline void SwapCryptTileSetA(int chance)
{
	ScatterCryptTileVariants112(chance);
}

/// Tiles 1 to 17 become 129 to 145, each matching cell with the chance in percent.
inline void SwapCryptTileSetB(int chance)
{
	ScatterCryptTileVariants129(chance);
}

/// Renumbers the tile-13 cells west, north-west and north of the key tiles.
inline void AddCryptShadows()
{
	FixCryptTile13Neighbours();
}

} // namespace morvellian

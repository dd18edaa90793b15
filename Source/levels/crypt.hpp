#pragma once
// The crypt variant of the cathedral generator: its two set pieces (the cornerstone room on level 21,
// the sealed chamber on level 24), stairs, wall ends, dressing by tile substitutions with level-dependent
// chances, special pieces, light-giving pieces and the two marker pieces found after expansion.
#include <cstdint>

#include "utils/rectangle.hpp"

namespace morvellian {

/// The world tile of the cornerstone; the sealed chamber's is SealedRoomTile (level_grids.hpp).
extern Point CornerstoneTile;
/// The sealed chamber's state, cleared when the chamber is placed.
extern uint8_t SealedRoomOpened;
extern uint8_t SealedRoomLeverPulled;

void PlaceCornerstonePiece();
void PlaceSealedRoomPiece();
/// Up stairs (level 21's own on level 21), then down stairs except on level 24; false when a needed
/// staircase found no place.
bool PlaceCryptStairs(uint8_t entry);
void SubstituteCryptWallEnds();
void DecorateCryptLevel();

// The substitution lists, each scattered with one chance in percent.
void SwapCryptFloorSet(int chance);
void ScatterCryptTileVariants112(int chance);
void ScatterCryptTileVariants129(int chance);
void SwapCryptTileSetC(int chance);
void SwapCryptDetails(int chance);
void SwapCryptFloorDecor(int chance);
void FixCryptTile13Neighbours();

// After expansion.
void MarkCryptSpecialPieces();
/// A radius-3 light on every piece of the light list.
void LightCryptPieces();
/// The sealed chamber and cornerstone tiles from their marker pieces (the last one in scan order wins).
void FindCryptMarkerPieces();

} // namespace morvellian

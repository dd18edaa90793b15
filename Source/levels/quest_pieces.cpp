/*
 * Makes the map changes that the current level's quests ask for, at one reserved layout cell.
 * ApplyQuestSetPieces walks the quest ids upwards and, for a quest available here, marks a
 * transparency region, sets single tiles, stamps a piece file or records a quest position. Layout
 * cells are half as fine as map tiles, so map positions come from 2 * cell plus an offset.
 */
#include "levels/quest_pieces.hpp"

#include "engine/fatal_error.hpp"
#include "levels/dun_piece.hpp"
#include "levels/layout_services.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_services.hpp"
#include "levels/transparency.hpp"
#include "world/world_ids.hpp"

namespace morvellian {

namespace {

/// The banner room goes into the saved layout only, for the quest code to swap in later.
void PlaceBannerRoom(Point cell)
{
	const DunPiece piece = DunPiece::LoadOrFail("levels\\l1data\\banner1.dun");
	PlacedPieceRect = { static_cast<uint8_t>(cell.x), static_cast<uint8_t>(cell.y), static_cast<uint8_t>(piece.Width()),
		static_cast<uint8_t>(piece.Height()) };
	// The fit is checked before the copy because the writes below have no bounds test of their
	// own.
	if (auto fits = piece.CheckFits(cell); !fits)
		FatalError(fits.error());
	for (int j = 0; j < piece.Height(); ++j) {
		for (int i = 0; i < piece.Width(); ++i) {
			// Tile 0 leaves the saved layout's cell as it was.
			if (piece.Tile(i, j) != 0)
				SavedLayoutGrid[cell.x + i][cell.y + j] = piece.Tile(i, j);
		}
	}
}

} // namespace

void ApplyQuestSetPieces(Point cell)
{
	LevelServices &services = GetLevelServices();
	for (int quest = 0; quest < QuestIdCount; ++quest) {
		if (!services.QuestAvailableHere(quest))
			continue;
		switch (quest) {
		case Q_BUTCHER:
			// Relies on PlacedPieceRect already describing the placed room: x 10 gives a region
			// starting at 2 * 10 + 19 = 39.
			FillTransparencyRect({ static_cast<uint8_t>(2 * PlacedPieceRect.x + 19), static_cast<uint8_t>(2 * PlacedPieceRect.y + 19), 7, 7 });
			break;
		case Q_LTBANNER:
			PlaceBannerRoom(cell);
			break;
		case Q_BLIND:
			SetLayoutTile(cell.x, cell.y + 1, 154);
			SetLayoutTile(cell.x + 10, cell.y + 8, 154);
			break;
		case Q_BLOOD:
			StampSetPieceOrFail("levels\\l2data\\blood2.dun", cell, 0);
			break;
		case Q_WARLORD:
			StampSetPieceOrFail("levels\\l4data\\warlord2.dun", cell, 6);
			break;
		case Q_SKELKING:
			// Cell (5, 6) gives the position (38, 35).
			services.SetQuestPosition(quest, { 2 * cell.x + 28, 2 * cell.y + 23 });
			break;
		case Q_SCHAMB:
			StampSetPieceOrFail("levels\\l2data\\bonestr1.dun", cell, 3);
			services.SetQuestPosition(quest, { 2 * cell.x + 22, 2 * cell.y + 23 });
			break;
		default:
			break;
		}
	}
}

} // namespace morvellian

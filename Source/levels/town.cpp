/*
 * Builds the town's world tiles by laying four sector maps into PieceMap, then writing pieces over
 * them for closed entrances, the expansion entrances and the fountain. Later writes win, so the
 * patches must follow the sectors, and the special pieces are derived last from the finished
 * PieceMap. IsTownEntranceOpen decides which entrances are patched shut, and the town's triggers
 * ask it too, so picture and function agree. An expansion entrance is opened in two halves: a
 * network command with a quest state change, and the Apply functions, which patch the pieces and
 * rebuild the triggers.
 */
#include "levels/town.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "engine/fatal_error.hpp"
#include "engine/random.hpp"
#include "levels/dun_piece.hpp"
#include "levels/layout_services.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_services.hpp"
#include "levels/triggers.hpp"
#include "world/world_ids.hpp"

namespace morvellian {

namespace {

struct PieceCell {
	int x;
	int y;
	uint16_t piece;
};

constexpr PieceCell HiveCommon[] = { { 78, 62, 1261 }, { 78, 63, 1263 }, { 84, 61, 279 }, { 84, 62, 280 }, { 84, 63, 279 }, { 84, 64, 10 },
	{ 85, 60, 11 }, { 85, 61, 12 }, { 85, 62, 13 }, { 85, 63, 14 }, { 86, 60, 16 }, { 86, 61, 17 } };
constexpr PieceCell HiveCommonLast { 85, 64, 15 };
// Pieces 1306 to 1309, at (80..81, 62..63), are the ones the hover check in triggers.cpp accepts
// as the way down to the hive. Renumbering them here means changing TownHive there as well.
constexpr PieceCell HiveOpen[] = { { 78, 60, 1161 }, { 78, 61, 1163 }, { 79, 60, 1162 }, { 79, 61, 1293 }, { 79, 62, 1295 },
	{ 79, 63, 1296 }, { 79, 64, 1297 }, { 79, 65, 284 }, { 78, 64, 281 }, { 78, 65, 283 }, { 80, 60, 1298 }, { 80, 61, 1300 },
	{ 81, 61, 1301 }, { 81, 62, 1307 }, { 82, 60, 1302 }, { 82, 61, 1304 }, { 83, 60, 1303 }, { 83, 61, 1305 }, { 80, 62, 1306 },
	{ 80, 63, 1308 }, { 81, 63, 1309 }, { 81, 64, 1311 }, { 80, 64, 1310 }, { 80, 65, 1312 }, { 81, 65, 1313 }, { 82, 64, 1318 },
	{ 82, 65, 1320 }, { 83, 64, 1319 }, { 83, 65, 1321 }, { 82, 62, 1314 }, { 82, 63, 1316 }, { 83, 62, 1315 }, { 83, 63, 1317 } };
constexpr PieceCell HiveClosed[] = { { 78, 60, 1161 }, { 78, 61, 1259 }, { 79, 60, 1258 }, { 79, 61, 1260 }, { 79, 62, 1262 },
	{ 79, 63, 1264 }, { 78, 64, 1265 }, { 78, 65, 1267 }, { 79, 64, 1266 }, { 80, 60, 1268 }, { 80, 61, 1270 }, { 81, 60, 1269 },
	{ 81, 61, 1271 }, { 82, 60, 1272 }, { 82, 61, 1274 }, { 83, 60, 1273 }, { 83, 61, 1275 }, { 80, 62, 1276 }, { 80, 63, 1278 },
	{ 81, 62, 1277 }, { 81, 63, 1279 }, { 80, 64, 1280 }, { 80, 65, 1282 }, { 81, 64, 1281 }, { 81, 65, 1283 }, { 82, 64, 1288 },
	{ 82, 65, 1290 }, { 83, 64, 1289 }, { 83, 65, 1291 }, { 82, 62, 1284 }, { 82, 63, 1286 }, { 83, 62, 1285 }, { 83, 63, 1287 } };
constexpr PieceCell CryptCommon[] = { { 35, 21, 1338 }, { 34, 21, 1339 } };
// Covers the same eight tiles as CryptClosed, so opening the crypt replaces each closed piece. Its
// pieces 1330 to 1337 are exactly the TownCrypt range of the hover check; the closed ones, 1322 to
// 1329, lie outside it.
constexpr PieceCell CryptOpen[] = { { 36, 21, 1330 }, { 36, 22, 1332 }, { 37, 21, 1331 }, { 37, 22, 1333 }, { 36, 23, 1334 },
	{ 36, 24, 1336 }, { 37, 23, 1335 }, { 37, 24, 1337 } };
constexpr PieceCell CryptClosed[] = { { 36, 21, 1322 }, { 36, 22, 1324 }, { 37, 21, 1323 }, { 37, 22, 1325 }, { 36, 23, 1326 },
	{ 36, 24, 1328 }, { 37, 23, 1327 }, { 37, 24, 1329 } };

// The array size is deduced, so the whole table is written. Coordinates are not tested here: every
// table entry must lie inside PieceMap.
template <size_t N>
void SetPieces(const PieceCell (&cells)[N])
{
	for (const PieceCell &cell : cells)
		PieceMap[cell.x][cell.y] = cell.piece;
	NotePieceGridsWritten();
}

/// Fills the 2 x 2 tiles from (x, y) with mega tile t (counted from 1). A tile outside the level's table
/// is fatal.
void FillMegaTile(int t, int x, int y)
{
	const int size = static_cast<int>(MegaTileTable.size());
	if (t < 1 || t > size)
		FatalError(fmt::format("The town uses mega tile {}; the level has {} mega tiles.", t, size));
	// A bad tile number stops the game, but a bad position is just skipped. The two corners tested
	// cover the other two tiles, so a block that is partly outside the grid writes nothing at all.
	if (!InWorldGrid(x, y) || !InWorldGrid(x + 1, y + 1))
		return;
	// Tile numbers start at 1 and the table at 0. The four pieces go along x first, then along y.
	const MegaTile &tile = MegaTileTable[t - 1];
	PieceMap[x][y] = tile.pieces[0];
	PieceMap[x + 1][y] = tile.pieces[1];
	PieceMap[x][y + 1] = tile.pieces[2];
	PieceMap[x + 1][y + 1] = tile.pieces[3];
	NotePieceGridsWritten();
}

/// A sector's cells fill 2 x 2 tiles each from the sector's corner; empty cells become piece 218.
void FillSector(const char *path, int px, int py)
{
	const DunPiece sector = DunPiece::LoadOrFail(path);
	// Tested once for the whole sector, because the empty cells below write PieceMap without a
	// bounds test of their own.
	if (px + 2 * sector.Width() > MapSize || py + 2 * sector.Height() > MapSize)
		FatalError(fmt::format("The town sector {} of {} x {} cells does not fit the town at ({}, {}).", path, sector.Width(),
		    sector.Height(), px, py));
	for (int j = 0; j < sector.Height(); ++j) {
		for (int i = 0; i < sector.Width(); ++i) {
			// Each cell is two tiles wide: in a sector placed at (46, 46), cell (3, 2) fills tiles
			// (52..53, 50..51).
			const int x = px + 2 * i;
			const int y = py + 2 * j;
			const int t = sector.TileWord(i, j);
			if (t != 0) {
				FillMegaTile(t, x, y);
			} else {
				PieceMap[x][y] = PieceMap[x + 1][y] = PieceMap[x][y + 1] = PieceMap[x + 1][y + 1] = 218;
			}
		}
	}
	// FillMegaTile reports its own writes, but the direct writes of piece 218 are reported only
	// here.
	NotePieceGridsWritten();
}

// Writes unconditionally over what the grids hold, so it serves both while the town is being built
// and later, when the entrance opens in a finished town.
void PatchHiveEntrance(bool open)
{
	SetPieces(HiveCommon);
	if (open) {
		LayoutGrid[36][27] = 47;
		SetPieces(HiveOpen);
	} else {
		LayoutGrid[35][27] = 18;
		LayoutGrid[36][27] = 63;
		SetPieces(HiveClosed);
	}
	PieceMap[HiveCommonLast.x][HiveCommonLast.y] = HiveCommonLast.piece;
	NotePieceGridsWritten();
}

void PatchCryptEntrance(bool open)
{
	SetPieces(CryptCommon);
	if (open) {
		LayoutGrid[14][7] = 47;
		LayoutGrid[14][8] = 47;
		SetPieces(CryptOpen);
	} else {
		SetPieces(CryptClosed);
	}
}

// Returns the special piece that goes with a town piece, 0 for none. None of the pieces in the
// hive and crypt tables has one.
int8_t TownSpecialCode(uint16_t piece)
{
	switch (piece) {
	case 359: return 1;
	case 357: return 2;
	case 128: return 6;
	case 129: return 7;
	case 127: return 8;
	case 116: return 9;
	case 156: return 10;
	case 157: return 11;
	case 155: return 12;
	case 161: return 13;
	case 159: return 14;
	case 213: return 15;
	case 211: return 16;
	case 216: return 17;
	case 215: return 18;
	default: return 0;
	}
}

void BuildTownPieces()
{
	// Tiles that no sector covers keep this piece.
	for (auto &column : PieceMap)
		std::fill(std::begin(column), std::end(column), uint16_t { 426 });
	FillSector("levels\\towndata\\sector1s.dun", 46, 46);
	FillSector("levels\\towndata\\sector2s.dun", 46, 0);
	FillSector("levels\\towndata\\sector3s.dun", 0, 46);
	FillSector("levels\\towndata\\sector4s.dun", 0, 0);

	const DunPiece automap = DunPiece::LoadOrFail("levels\\towndata\\automap.dun");
	if (auto stamped = StampDunTiles(automap, { 0, 0 }, 0); !stamped)
		FatalError(stamped.error());

	// From here on closed entrances are covered over. A sector writes all its tiles, empty cells
	// included, so doing this before FillSector would lose the patch. The block at (48, 20)
	// reaches (49, 21), the tile where the catacombs trigger lies when that entrance is open.
	if (!IsTownEntranceOpen(TownEntranceCatacombs)) {
		LayoutGrid[20][6] = 8;
		LayoutGrid[20][7] = 10;
		FillMegaTile(320, 48, 20);
	}
	if (!IsTownEntranceOpen(TownEntranceCaves)) {
		LayoutGrid[4][30] = 8;
		FillMegaTile(332, 16, 68);
		FillMegaTile(331, 16, 70);
	}
	if (!IsTownEntranceOpen(TownEntranceHell)) {
		LayoutGrid[15][35] = 7;
		LayoutGrid[16][35] = 7;
		LayoutGrid[17][35] = 7;
		// The column advances by one while a mega tile is two wide, so each block overwrites the
		// right half of the one before; together they cover columns 36 to 46 of rows 78 and 79.
		// The ten draws, each giving tile 1 to 4, happen only while hell is closed, so the game
		// generator's state afterwards depends on this entrance.
		for (int x = 36; x <= 45; ++x)
			FillMegaTile(1 + GameRandomBelow(4), x, 78);
	}
	LevelServices &services = GetLevelServices();
	if (services.IsExpansionGame()) {
		PatchHiveEntrance(IsTownEntranceOpen(TownEntranceHive));
		PatchCryptEntrance(IsTownEntranceOpen(TownEntranceCrypt));
	}
	const int water = services.QuestState(Q_PWATER);
	// Tile 342 shows while the quest is in a state other than 0 and 3; otherwise it is tile 71,
	// the one CleanTownFountain writes.
	FillMegaTile(water != 0 && water != 3 ? 342 : 71, 60, 70);

	for (int x = 0; x < MapSize; ++x) {
		for (int y = 0; y < MapSize; ++y) {
			// Only non-zero codes are written; a tile without one keeps what SpecialPieceMap
			// already held.
			if (const int8_t code = TownSpecialCode(PieceMap[x][y]); code != 0)
				SpecialPieceMap[x][y] = code;
		}
	}
	NotePieceGridsWritten();
}

void OpenTownEntrance(uint8_t command, int quest)
{
	LevelServices &services = GetLevelServices();
	services.SendNetCommand(false, command);
	// State 3 is what IsTownEntranceOpen looks for in both expansion quests, so this is what makes
	// the entrance count as open.
	services.SetQuestState(quest, 3);
	if (services.IsMultiplayerGame())
		services.SendQuestCommand(true, quest);
}

} // namespace

void BuildTownLevel(uint8_t entry)
{
	DungeonMinTile = { 10, 10 };
	DungeonMaxPosition = { 84, 84 };
	if (entry == EntryFromAbove) {
		EntryViewPoint = { 75, 68 };
	} else if (entry == EntryFromBelow) {
		EntryViewPoint = { 25, 31 };
	} else if (entry == EntryTownWarpUp) {
		// TownWarpOrigin is the level the hero warped up from. Each arrival tile is next to that
		// entrance's trigger, not on it: (49, 22) beside (49, 21) for level 5. A hero standing on
		// the trigger would be sent straight down again. Another origin leaves EntryViewPoint as
		// it was.
		switch (TownWarpOrigin) {
		case 5: EntryViewPoint = { 49, 22 }; break;
		case 9: EntryViewPoint = { 18, 69 }; break;
		case 13: EntryViewPoint = { 41, 81 }; break;
		case 17: EntryViewPoint = { 79, 62 }; break;
		case 21: EntryViewPoint = { 36, 25 }; break;
		default: break;
		}
	}
	BuildTownPieces();
}

bool IsTownEntranceOpen(int type)
{
	LevelServices &services = GetLevelServices();
	const LocalPlayerState player = services.LocalPlayer();
	if (services.IsMultiplayerGame()) {
		// In multiplayer only the hive goes on to the quest test below.
		if (type != TownEntranceHive)
			return true;
	} else if (type >= TownEntranceCatacombs && type <= TownEntranceHell) {
		// One bit per entrance, counted from the catacombs: hell is type 4, so bit 2, mask 4.
		if ((player.openedTownEntrances & (1 << (type - TownEntranceCatacombs))) != 0)
			return true;
	}
	// What follows, opening by character level or by quest, applies to the expansion alone.
	if (!services.IsExpansionGame())
		return false;
	switch (type) {
	case TownEntranceCatacombs: return player.characterLevel >= 10;
	case TownEntranceCaves: return player.characterLevel >= 15;
	case TownEntranceHell: return player.characterLevel >= 20;
	case TownEntranceHive: {
		const int state = services.QuestState(Q_FARMER);
		return state == 3 || state == 10;
	}
	case TownEntranceCrypt: return services.QuestState(Q_GRAVE) == 3;
	default: return false;
	}
}

void OpenFirstTownEntrance()
{
	OpenTownEntrance(OpenCryptCommand, Q_GRAVE);
}

void OpenSecondTownEntrance()
{
	OpenTownEntrance(OpenHiveCommand, Q_FARMER);
}

// The pieces alone open nothing: the trigger is added only if IsTownEntranceOpen agrees when
// BuildTownTriggers asks it.
void ApplyHiveEntranceOpened()
{
	ShowOpenHiveEntrance();
	BuildTownTriggers();
}

void ApplyCryptEntranceOpened()
{
	ShowOpenCryptEntrance();
	BuildTownTriggers();
	if (CurrentLevelType == DTYPE_TOWN)
		GetLevelServices().PlaySfx(54);
}

bool IsInHiveEntranceArea(Point tile)
{
	return tile.x >= 79 && tile.x <= 82 && tile.y >= 61 && tile.y <= 64;
}

bool IsInCryptEntranceArea(Point tile)
{
	return tile.x >= 35 && tile.x <= 38 && tile.y >= 20 && tile.y <= 24;
}

void ShowOpenHiveEntrance()
{
	PatchHiveEntrance(true);
}

void ShowOpenCryptEntrance()
{
	PatchCryptEntrance(true);
}

// Swaps the four fountain tiles in place, so the town need not be rebuilt. MegaTileTable must hold
// the town's tiles at that time.
void CleanTownFountain()
{
	FillMegaTile(71, 60, 70);
}

} // namespace morvellian

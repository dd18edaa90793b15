#pragma once
// Theme rooms: closed rooms of a generated level that become shrines, libraries, camps, fountains and
// the other themes, with their objects, items and monsters placed inside the room's transparency region.
// Rooms are chosen once the layout, the triggers and the level's monster types exist, protected before
// the level's own monsters are placed, and furnished after them. Every draw is from the game generator.
#include <cstdint>

#include "utils/rectangle.hpp"

namespace morvellian {

enum ThemeType : int8_t {
	THEME_NONE = -1,
	THEME_BARREL = 0,
	THEME_SHRINE = 1,
	THEME_MONSTPIT = 2,
	THEME_SKELROOM = 3,
	THEME_TREASURE = 4,
	THEME_LIBRARY = 5,
	THEME_TORTURE = 6,
	THEME_BLOODFOUNTAIN = 7,
	THEME_DECAPITATED = 8,
	THEME_PURIFYINGFOUNTAIN = 9,
	THEME_ARMORSTAND = 10,
	THEME_GOATSHRINE = 11,
	THEME_CAULDRON = 12,
	THEME_MURKYFOUNTAIN = 13,
	THEME_TEARFOUNTAIN = 14,
	THEME_BRNCROSS = 15,
	THEME_WEAPONRACK = 16,
};

struct ThemeEntry {
	int8_t type = THEME_NONE;
	uint8_t region = 0; ///< a TransparencyMap id
};

constexpr int MaxThemes = 50;
extern ThemeEntry ThemeList[MaxThemes];
extern int32_t ThemeCount;
/// The library room kept for the Q_DUVE quest, -1 for none.
extern int32_t DuveThemeIndex;
/// The tile found by the last spot search, and its detail: 1 or 2 for a wall on the north or west of
/// shrines and libraries, a level monster type index for goat shrines and skeleton rooms.
extern Point ThemeSpot;
extern int64_t ThemeVariant;

// Themes a level can have only once.
extern bool TreasureAvailable;
extern bool BloodFountainAvailable;
extern bool PurifyingFountainAvailable;
extern bool MurkyFountainAvailable;
extern bool TearFountainAvailable;
extern bool CauldronAvailable;
extern bool ArmorStandPending;
extern bool WeaponRackPending;

void SelectThemeRooms();
void ProtectThemeRooms();
void PopulateThemeRooms();

/// A cathedral region can be a theme room: no trigger or set piece in it, 9 to 100 tiles, and closed.
bool IsRegionFitForTheme(int region);
/// Whether room n can take the type; may set ThemeSpot and ThemeVariant and use up a once-per-level theme.
bool IsThemeTypeAllowed(int room, int type);
/// The 3 x 3 tiles around the tile are free floor of the region; with a chance, each tile also survives a
/// roll of 1 in chance.
bool CheckThemeArea3x3(Point tile, int region, int chance);
bool FindFree3x3Spot(int region);
bool FindFountainSpot(int room);
bool FindWallShrineSpot(int room);
bool FindGoatShrineSpot(int room);
bool FindSkeletonRoomSpot(int room);
/// Monsters of one scatterable type of the level on free tiles of the room, each with chance 1 in
/// frequency.
void ScatterThemeMonsters(int room, int frequency);
void FurnishLibraryTheme(int room);
void FurnishSkeletonRoomTheme(int room);

} // namespace morvellian

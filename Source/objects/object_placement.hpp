#pragma once
// The objects of a newly generated dungeon level: doors from the level's pieces, torches, barrels, chests,
// sarcophagi, wall traps, hell's decorations and, at fixed points of the order, the arrangements of quests
// and set pieces. Every choice is drawn from the game random generator in the order given here, so every
// machine that builds the level from the same seed gets the same objects in the same slots.
//
// Random positions are x first, then y, each 16 + a draw below 80. A search for a free position gives up
// after 20,001 draws; the step then places nothing more (a generated level has free floor enough for
// every count here, so it never gives up there).
#include <cstdint>
#include <optional>

#include "utils/rectangle.hpp"

namespace morvellian {

/// The quest and set-piece arrangements, in the order the placement reaches them.
enum class QuestObjectStep : uint8_t {
	Seals,              ///< dungeon level 16, then nothing else
	SlainHero,          ///< dungeon level 9 with full quests
	MushroomPatch,      ///< Q_MUSHROOM
	StoryBook,          ///< dungeon levels 4, 8 and 12
	CryptStoryBooks,    ///< levels 21 to 23
	CryptLeverAndBooks, ///< level 24
	Butcher,            ///< cathedral, Q_BUTCHER
	PoisonedWater,      ///< cathedral, Q_PWATER
	Banner,             ///< cathedral, Q_LTBANNER
	Blind,              ///< catacombs, Q_BLIND
	Blood,              ///< catacombs, Q_BLOOD
	Warlord,            ///< hell, Q_WARLORD
	BetrayerStand,      ///< hell, Q_BETRAYER with full quests
};

/// Builds the objects of the current dungeon level.
void InitLevelObjects();

/// min + a draw below (max - min) objects of the type, each where its 3 x 3 block is free.
void PlaceRandomObjects(int min, int max, int type);
/// The same with a block 3 wide and 4 tall (y - 2 .. y + 1).
void PlaceRandomLargeObjects(int min, int max, int type);
/// min + a draw below (max - min) objects, each at a free 5 x 5 area; stops when none is found.
void PlaceRandomObjectsWithRoom(int min, int max, int type);
/// A tile whose block of half-sizes (halfWidth, halfHeight) is free, or none after 20,001 draws.
std::optional<Point> FindRandomFreeArea(int halfWidth, int halfHeight);

/// The doors (and the cathedral's wall lights) of the level type's pieces in [x1, x2) x [y1, y2), rows
/// outer.
void AddDoorsFromPieces(int8_t levelType, int x1, int y1, int x2, int y2);
void AddCatacombTorches();
void AddTraps();
void AddBarrels();
void AddHellDecorations();
/// On catacomb, cave, hell and nest levels: some untrapped chests become trapped chests.
void AddTrappedChests();
/// The mega cell lies within two cells of a theme room of the layout.
[[nodiscard]] bool IsNearThemeRoom(int megaX, int megaY);

} // namespace morvellian

#pragma once
// The level globals, the dungeon types and the per-tile maps of the current level.
//
// This is the least that the level transitions and the level loading need: the globals, the dungeon
// type of a level number, the flag map and the mega-tile table. `GenerateLevelLayout` only clears the
// level's maps: the dungeon generators, .dun stamping, theme rooms and transparency regions are not here.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace morvellian {

enum DungeonType : int8_t {
	DTYPE_NONE = -1,
	DTYPE_TOWN = 0,
	DTYPE_CATHEDRAL = 1,
	DTYPE_CATACOMBS = 2,
	DTYPE_CAVES = 3,
	DTYPE_HELL = 4,
	DTYPE_HIVE = 5,
	DTYPE_CRYPT = 6,
};

/// 0 the town, 1-24 the dungeon levels, a set level's id while on a set level.
extern uint8_t CurrentLevel;
extern int8_t CurrentLevelType;
extern bool OnSetLevel;
extern uint8_t SetLevelId;
extern int8_t SetLevelType;

/// 0 the town; 1-4 (and every negative level) the cathedral; 5-8 catacombs; 9-12 caves; 13-16 hell;
/// 17-20 the hive; 21-24 the crypt; above 24 none.
[[nodiscard]] int8_t GetDungeonTypeForLevel(int level);

/// The town, on no set level (a new game).
void ResetLevelState();

inline constexpr int DungeonSize = 112;
/// Per-tile flags of the level, indexed [x][y].
extern uint8_t DungeonFlagMap[DungeonSize][DungeonSize];

/// The level's mega tiles: four piece numbers each (top-left, top-right, bottom-left, bottom-right).
struct MegaTile {
	uint16_t pieces[4];
};
/// Takes over `words` (4 per mega tile, `count` mega tiles) as the level's table, freeing the previous one.
void SetMegaTileTable(std::unique_ptr<uint16_t[]> words, size_t count);
void FreeMegaTileTable();
[[nodiscard]] size_t MegaTileCount();
[[nodiscard]] MegaTile GetMegaTile(size_t index);

/// Clears the level's maps for a new layout.
void GenerateLevelLayout(uint32_t seed, uint8_t entry);

} // namespace morvellian

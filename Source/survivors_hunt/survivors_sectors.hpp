#pragma once
// The Survivors sectors. With rolling sectors (the default) an act's level becomes a 112 x 112 window onto
// an endless floor drawn from the level seed: when the party's middle comes near an edge the window moves
// 32 tiles that way, every per-tile grid scrolls, everything on the level moves with it, and what falls
// off the window is parked in world coordinates until the window covers it again (the guardian and the
// Soul Reaper follow the party while parked). World features (chests, shrines, barrels, banners and other
// decorations) are placed once per world tile. With `SKARVENDEL_LEGACY_SURVIVORS_SECTORS` set to "1" the
// level stays as generated and the party travels to the neighbouring sector at an edge instead.
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "data/survivors_tiles.hpp"
#include "floor/floor_items.hpp"
#include "missiles/missile.hpp"
#include "objects/object.hpp"
#include "survivors_hunt/survivors_run.hpp"
#include "view/animation.hpp"

namespace morvellian {

struct ParkedMonster {
	ActorPosition position;
	MonsterMode mode = MonsterMode::Stand;
	uint8_t facing = 0;
	uint8_t drawFacing = 0;
	int64_t originX = 0;
	int64_t originY = 0;
	bool hasLight = false;
	uint8_t lightRadius = 0;
	Point lightTile;
	Displacement lightOffset;
	/// Held only while a missile refers to it.
	bool ordinary = false;
	bool inUse = false;
};

struct ParkedMissile {
	Missile missile;
	int64_t originX = 0;
	int64_t originY = 0;
	bool hasLight = false;
	uint8_t lightRadius = 0;
	Displacement lightOffset;
};

struct ParkedItem {
	Item item;
	int64_t x = 0;
	int64_t y = 0;
};

struct ParkedObject {
	DungeonObject object;
	int64_t x = 0;
	int64_t y = 0;
};

struct ParkedSoul {
	uint32_t value = 0;
	int64_t x = 0;
	int64_t y = 0;
};

struct ParkedHunter {
	ActorPosition position;
	int64_t originX = 0;
	int64_t originY = 0;
	bool inUse = false;
};

struct WorldTile {
	int64_t x = 0;
	int64_t y = 0;
	bool operator==(const WorldTile &) const = default;
};

struct WorldTileHash {
	size_t operator()(const WorldTile &tile) const;
};

/// The sector map of the current act's level with its off-window stores.
struct SurvivorsSectorState {
	bool built = false;
	/// Carried items wait to be dropped near the local hero.
	bool carryItems = false;
	uint32_t passes = 0;
	uint32_t hints = 0;
	/// +1 at every window shift; -1 stops all shifting.
	int64_t mapId = 0;
	uint32_t seed = 0;
	SurvivorsTilePalette tiling;
	std::vector<ParkedItem> parkedItems;
	/// Items carried from one act's level to the next.
	std::vector<Item> carriedItems;
	std::vector<ParkedObject> parkedObjects;
	/// World tiles whose feature was placed and later parked: never placed again.
	std::unordered_set<WorldTile, WorldTileHash> takenFeatures;
	std::vector<SurvivorsSectorFeature> pendingFeatures;
	bool featureRetry = false;
	std::vector<ParkedSoul> parkedSouls;
	std::vector<ParkedMissile> parkedMissiles;
	std::array<ParkedMonster, MaxMonsters> parkedMonsters {};
	std::array<ParkedHunter, 4> parkedHunters {};
};

[[nodiscard]] SurvivorsSectorState &GetSurvivorsSectors();
/// Clears the whole record (run start and end).
void ResetSurvivorsSectors();
/// False when `SKARVENDEL_LEGACY_SURVIVORS_SECTORS` is exactly "1"; else true while a run is active and the
/// game is solo or runs the host-authoritative protocol.
[[nodiscard]] bool IsRollingSectorsEnabled();
/// On entering an act's level: turns its floor into the rolling window at origin (0, 0).
void BuildSurvivorsSectorMap();
/// Once per run tick: the off-window upkeep, the travel decision and the window shift it asks for.
void ProcessSurvivorsSector(std::vector<SoulDrop> &souls, int32_t actBoss, int32_t soulReaper);
/// On a cooperative client: every 100th call, the regroup message when the party could not follow the
/// local hero's edge.
void ShowCoopTravelHint();
/// A client takes the authority's origin and map id; false when refused.
bool ApplyAuthoritativeSector(int64_t x, int64_t y, int64_t id);
/// Before the party leaves an act's level: cooperative parked hunters are placed beside a living one;
/// otherwise the parked and the floor items become carried items for the next act's level.
void PrepareSectorLevelExit();
/// With the map built, appends the items of the parked and then the carried items.
void CollectSectorItems(std::vector<Item> &items);
/// Parked hunters come back to their tile, or beside a living hunter when alive.
void ReturnParkedHunters();
/// Carried items are dropped around the local hero while room remains.
void DropCarriedItems();
/// Moves the window by (sx, sy), each -32, 0 or 32, not both 0; false when the tiling refused.
bool ShiftSurvivorsWindow(int sx, int sy, std::vector<SoulDrop> &souls, int32_t actBoss, int32_t soulReaper);

// What the window shift asks of an actor's tiles: its tile and future tile, and each further tile that is
// not (0, 0), moved by (-sx, -sy), stay inside the map.
[[nodiscard]] bool PositionFitsWindow(const ActorPosition &position, int sx, int sy);
void ShiftPositionBlock(ActorPosition &position, int sx, int sy);

/// The missile classes of the window shift (which tiles and variables move), 0 to 6.
[[nodiscard]] int GetMissileShiftClass(int kind);
[[nodiscard]] bool IsMissileKindAllowed(int kind);
void PrepareMissileShift(Missile &missile, int sx, int sy);
[[nodiscard]] bool MissileFitsWindow(const Missile &missile, int sx, int sy);
void ShiftMissileTiles(Missile &missile, int sx, int sy);

/// The parked monster entry is in use.
[[nodiscard]] bool IsMonsterMarkedForSector(int monster);
/// Parked missiles count down (kinds 89 to 93 wait without limit).
void CountDownParkedMissiles();
void UpdateParkedMonsters(int32_t actBoss, int32_t soulReaper);
void ReturnParkedMissiles();
/// Places the world features of the window (full) or retries the pending ones.
void RefreshSectorFeatures(bool full);
/// 0 spawned, 1 not now or never, 2 retry later.
int TrySpawnSectorFeature(const SurvivorsSectorFeature &feature);
/// The object type of a feature on the current level type.
[[nodiscard]] int SectorFeatureObjectType(uint8_t kind, uint8_t variant, int levelType);
/// The sum of the parked souls' values (saturating); the store is emptied.
uint32_t TakeParkedSouls();

// Legacy sector travel.
/// The N key's request; false when refused.
bool RequestPartyTravel();
/// Once per run tick; true when a travel started.
bool TryPartyTravel();
/// The level seed mixed with the run's sector coordinates; sector (0, 0) and no run keep it.
[[nodiscard]] uint32_t MixSectorLevelSeed(uint32_t seed);
/// The 40 x 40 layout cell a party arrives on after a step of (stepX, stepY) sectors: the middle without a
/// step, near the south or north edge after a step north or south, and three cells inside the open rows
/// 18..22 of the mask (indexed [a][b]) on the side it came from after a step west or east.
[[nodiscard]] Point FindSectorArrivalCell(const bool (&mask)[40][40], int32_t stepX, int32_t stepY);
/// The hero's entry tile on a freshly travelled-to sector, on the side the party came from.
[[nodiscard]] Point PickSectorArrivalTile(Point position, uint32_t seed);

} // namespace morvellian

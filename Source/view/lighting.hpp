#pragma once
// Per-tile lighting and the players' vision of the 112 x 112 level grid.
//
// `LightMap` holds a light level per tile (0 fully lit ... 15 black); `PreLightMap` the level's static
// lighting. Up to 32 dynamic lights are created, moved, resized and removed at will; `ProcessLightList`
// applies the changes once per game tick: it restores every area a changed light covered from
// `PreLightMap`, then stamps each live light with a distance falloff that honours its sub-tile offset.
// Vision works alike for the four players: `ProcessVisionList` casts rays that mark the tiles a player
// sees, explore the automap and turn on wall transparency for the regions they reach.
//
// The falloff, cone and shade tables are built for each level by `BuildLightTables`. Radii are kept to 0 ... 15
// and offsets to -7 ... 7 whatever the callers pass.
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "view/animation.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

constexpr int MapSize = 112;
constexpr int MaxLights = 32;
constexpr int MaxVisionPlayers = 4;
constexpr int NoLight = -1;

extern uint8_t LightMap[MapSize][MapSize];
extern uint8_t PreLightMap[MapSize][MapSize];

/// Falloff: [radius][distance in eighths of a tile] -> light level.
extern uint8_t LightFalloffTable[16][128];
/// Cone: [offset x][offset y][column][row] -> distance in eighths of a tile.
extern uint8_t ConeDistanceTable[8][8][16][16];
/// Shade tables: [light level][colour] -> colour.
extern uint8_t ShadeTables[16][256];
/// Shade 0 and shade 15, or null when the level type's brightest shade changes colours (hell) or its
/// darkest is not black (the nest and the crypt).
extern const uint8_t *BrightestShadeTable;
extern const uint8_t *DarkestShadeTable;

/// Builds the shade, falloff and cone tables for the level type, after its tile graphics are loaded.
void BuildLightTables(int levelType);

/// One wall-transparency flag per region; set for every region a vision ray reaches.
extern std::array<bool, 256> TransparencyList;

struct Light {
	WorldTilePosition tile;
	int8_t offsetX = 0;
	int8_t offsetY = 0;
	WorldTilePosition oldTile;
	uint8_t radius = 0;
	uint8_t oldRadius = 0;
	bool removalPending = false;
	bool changed = false;
};
static_assert(sizeof(Light) == 10);
using VisionRecord = Light;

extern Light Lights[MaxLights];
extern uint8_t ActiveLights[MaxLights];
extern int ActiveLightCount;
extern VisionRecord VisionRecords[MaxVisionPlayers];
extern bool VisionActive[MaxVisionPlayers];

/// DungeonFlagMap bits this module sets and clears.
constexpr uint8_t TileVisible = 0x02;
constexpr uint8_t TileLit = 0x40;
constexpr uint8_t TileExplored = 0x80;

/// The four tile tests of a vision ray cast.
struct VisionTileTests {
	std::function<void(Point)> markSeen;
	std::function<void(Point)> markTransparent;
	std::function<bool(Point)> passesLight;
	std::function<bool(Point)> inBounds;
};

/// A player as the vision pass sees it.
struct VisionPlayer {
	/// In use and on the level being shown.
	bool onShownLevel = false;
	bool changingLevel = false;
	bool isLocal = false;
	bool friendly = false;
};

/// What lighting and vision need of the level, the players, the automap, the ray caster and the
/// Survivors mode; the owners install these. A hook that is not installed does nothing or answers
/// false (no level grid: nothing is solid, nothing blocks light, no flags are written).
struct LightingHooks {
	uint8_t (*levelType)() = nullptr;
	/// True while the level's map objects are placed: lights then go into `PreLightMap`.
	bool (*mapObjectLoading)() = nullptr;
	bool (*pieceIsSolid)(Point tile) = nullptr;
	bool (*pieceBlocksLight)(Point tile) = nullptr;
	uint8_t (*transparencyRegion)(Point tile) = nullptr;
	/// The level's DungeonFlagMap, indexed [x][y].
	uint8_t (*dungeonFlags)[MapSize] = nullptr;
	void (*setAutomapView)(Point tile, int exploreKind) = nullptr;
	bool (*hasSurvivorsSectorMap)() = nullptr;
	VisionPlayer (*visionPlayer)(int id) = nullptr;
	void (*castVisionRays)(Point origin, int radius, const VisionTileTests &tests) = nullptr;
};
LightingHooks SetLightingHooks(const LightingHooks &hooks);

/// Returns the new light's id, or `NoLight` when 32 lights are active.
int AddLight(Point tile, int radius);
void RemoveLight(int id);
void MoveAndResizeLight(int id, Point tile, int radius);
void ChangeLightOffset(int id, Displacement offset);
void ChangeLightRadius(int id, int radius);
void ChangeLightPosition(int id, Point tile);
void ProcessLightList();
/// Stamps one light; offsets in eighths of a tile.
void ApplyLightToMap(Point tile, int radius, Displacement offset);
/// Restores the square of side 2 radius + 5 around the tile from `PreLightMap`.
void RestoreLightArea(Point tile, int radius);
void ResetLighting();
[[nodiscard]] bool IsLightingChanged();
/// The lights are recomputed at the next `ProcessLightList` (after a light was stamped directly).
void MarkLightingChanged();
/// True when `ProcessVisionList` has changes to apply.
[[nodiscard]] bool IsVisionChanged();
/// Puts both change marks back as a saved running game had them (the host's state restore).
void RestoreLightingChangeMarks(bool lighting, bool vision);

void StartVision(Point tile, int radius, int id);
void ChangeVisionRadius(int id, int radius);
void ChangeVisionPosition(int id, Point tile);
void ProcessVisionList();
void ApplyVision(Point tile, int radius, int exploreKind, bool lit);
void ClearVisionArea(Point tile, int radius);

/// Reads the infravision, stone and pause translation tables.
std::expected<void, std::string> LoadColourTranslations();
const uint8_t *GetInfravisionTrn();
const uint8_t *GetStoneTrn();
const uint8_t *GetPauseTrn();

} // namespace morvellian

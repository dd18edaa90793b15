/*
 * Keeps the light levels and the tiles seen by players in step with changes to lights and vision
 * records. The functions that take an id edit a record and set a change mark; ProcessLightList and
 * ProcessVisionList do the map work later, and return at once while their mark is clear. Both
 * first undo old areas and then redraw all that remains, because an undone square can cut into a
 * neighbour's. The falloff and cone tables must be built before lights are stamped. Level grid,
 * players and ray caster are reached through the installed hooks.
 */
#include "view/lighting.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include <SDL.h>

#include "engine/assets.hpp"

namespace morvellian {

uint8_t LightMap[MapSize][MapSize];
uint8_t PreLightMap[MapSize][MapSize];
uint8_t LightFalloffTable[16][128];
uint8_t ConeDistanceTable[8][8][16][16];
uint8_t ShadeTables[16][256];
std::array<bool, 256> TransparencyList;
Light Lights[MaxLights];
// A permutation of all light ids: the first ActiveLightCount entries are live, the rest are free.
// Adding and removing keep every id in it exactly once.
uint8_t ActiveLights[MaxLights];
int ActiveLightCount;
VisionRecord VisionRecords[MaxVisionPlayers];
bool VisionActive[MaxVisionPlayers];

namespace {

LightingHooks lightingHooks;
bool LightsChanged;
bool visionChanged;

uint8_t InfravisionTable[256];
uint8_t StoneTable[256];
uint8_t PauseTable[256];

bool InGrid(int x, int y)
{
	return x >= 0 && x < MapSize && y >= 0 && y < MapSize;
}

/// Radii index the 16 rows of the falloff table; ray casts reach at most 15 tiles.
uint8_t ClampRadius(int radius)
{
	return static_cast<uint8_t>(std::clamp(radius, 0, 15));
}

/// Offsets index the 8 x 8 cone once normalised into the tile to their lower left.
int8_t ClampOffset(int offset)
{
	return static_cast<int8_t>(std::clamp(offset, -7, 7));
}

// Checks the range alone, so NoLight gives null, while the id of a removed light still gives its
// record.
Light *LightById(int id)
{
	if (id < 0 || id >= MaxLights)
		return nullptr;
	return &Lights[id];
}

bool TileIsSolid(Point tile)
{
	return lightingHooks.pieceIsSolid != nullptr && InGrid(tile.x, tile.y) && lightingHooks.pieceIsSolid(tile);
}

// Must run before the new values are written: the area noted here is the one the next list pass
// restores.
void RememberOld(Light &light)
{
	light.oldTile = light.tile;
	light.oldRadius = light.radius;
}

uint8_t (*TargetMap())[MapSize]
{
	const bool loading = lightingHooks.mapObjectLoading != nullptr && lightingHooks.mapObjectLoading();
	return loading ? PreLightMap : LightMap;
}

/// Visits the in-grid tiles of the square of side 2 radius + 5 around a tile; the corner is computed in
/// 8 bits, so coordinates left of or above the grid wrap out of it.
template <typename Visit>
void ForSquare(Point tile, int radius, Visit visit)
{
	// The margin of 2 covers the whole stamp: light reaches up to radius + 1 tiles, and a negative
	// offset moves its base one tile further.
	const int side = 2 * radius + 5;
	// For tile 1 and radius 3 the start is -4, stored as 252. Steps 0..3 give 252..255 and are
	// skipped, and step 4 wraps to column 0.
	const auto startX = static_cast<uint8_t>(tile.x - (radius + 2));
	const auto startY = static_cast<uint8_t>(tile.y - (radius + 2));
	for (int i = 0; i < side; ++i) {
		const auto x = static_cast<uint8_t>(startX + i);
		if (x >= MapSize)
			continue;
		for (int j = 0; j < side; ++j) {
			const auto y = static_cast<uint8_t>(startY + j);
			if (y < MapSize)
				visit(x, y);
		}
	}
}

} // namespace

LightingHooks SetLightingHooks(const LightingHooks &hooks)
{
	const LightingHooks previous = lightingHooks;
	lightingHooks = hooks;
	return previous;
}

int AddLight(Point tile, int radius)
{
	if (ActiveLightCount >= MaxLights)
		return NoLight;
	// Takes the first free id, just past the live ones. The record may hold values of an earlier
	// light, so offsets and flags are reset; the old tile can stay, as it is read only when
	// `changed` is set.
	const int id = ActiveLights[ActiveLightCount++];
	Light &light = Lights[id];
	light.tile = ToTile(tile);
	light.offsetX = 0;
	light.offsetY = 0;
	light.radius = ClampRadius(radius);
	light.removalPending = false;
	light.changed = false;
	LightsChanged = true;
	return id;
}

void RemoveLight(int id)
{
	Light *light = LightById(id);
	if (light == nullptr)
		return;
	// The id stays live and counts towards the limit until ProcessLightList has restored its area
	// and freed it.
	light->removalPending = true;
	LightsChanged = true;
}

void MoveAndResizeLight(int id, Point tile, int radius)
{
	Light *light = LightById(id);
	if (light == nullptr)
		return;
	RememberOld(*light);
	light->tile = ToTile(tile);
	light->radius = ClampRadius(radius);
	light->changed = true;
	LightsChanged = true;
}

void ChangeLightOffset(int id, Displacement offset)
{
	Light *light = LightById(id);
	if (light == nullptr)
		return;
	const int8_t x = ClampOffset(offset.x);
	const int8_t y = ClampOffset(offset.y);
	// Compares the clamped values, so an offset of 9 on a light already at 7 causes no
	// recomputation.
	if (light->offsetX == x && light->offsetY == y)
		return;
	RememberOld(*light);
	light->changed = true;
	light->offsetX = x;
	light->offsetY = y;
	LightsChanged = true;
}

void ChangeLightRadius(int id, int radius)
{
	Light *light = LightById(id);
	if (light == nullptr)
		return;
	RememberOld(*light);
	light->changed = true;
	light->radius = ClampRadius(radius);
	LightsChanged = true;
}

void ChangeLightPosition(int id, Point tile)
{
	Light *light = LightById(id);
	if (light == nullptr)
		return;
	RememberOld(*light);
	light->tile = ToTile(tile);
	light->changed = true;
	LightsChanged = true;
}

void ApplyLightToMap(Point tile, int radius, Displacement offset)
{
	const uint8_t r = ClampRadius(radius);
	int ox = ClampOffset(offset.x);
	int oy = ClampOffset(offset.y);
	// Moves a negative offset into the tile before it: -3 becomes 5 on tile x - 1, the same point,
	// since 8(x - 1) + 5 = 8x - 3. The cone table has no negative index.
	if (ox < 0) {
		ox += 8;
		tile.x -= 1;
	}
	if (oy < 0) {
		oy += 8;
		tile.y -= 1;
	}

	uint8_t(*map)[MapSize] = TargetMap();
	const uint8_t *falloff = LightFalloffTable[r];

	if (InGrid(tile.x, tile.y)) {
		const uint8_t type = lightingHooks.levelType != nullptr ? lightingHooks.levelType() : 0;
		uint8_t &own = map[tile.x][tile.y];
		// The loops below never visit the light's own tile, so it is set here: fully lit, or in
		// level types 5 and 6 no brighter than the centre of the falloff.
		own = (type == 5 || type == 6) ? std::min(own, falloff[0]) : 0;
	}

	// Four quadrants, each the first turned by -90 degrees times q, with the light's sub-tile point turned
	// along with the grid.
	int blockX = 0;
	int blockY = 0;
	// (ax, ay) is the light's point and (bx, by) the tile's origin, both turned together after
	// each quadrant; their difference is the offset for the next one.
	int ax = ox;
	int ay = oy;
	int bx = 0;
	int by = 0;
	for (int q = 0; q < 4; ++q) {
		// Every quadrant walks the full 15 x 15 reach; tiles off the grid are skipped one by one, so a
		// light near an edge lights the same tiles on every side that lies inside.
		const int rowBound = 15;
		const int columnBound = 15;
		const auto &cone = ConeDistanceTable[ox][oy];
		for (int row = 0; row < rowBound; ++row) {
			// Starting at column 1 leaves out the light's own tile and gives each half-axis to one
			// quadrant, so no tile is visited twice. The top index, 14 plus a block of 1, just
			// fits the cone's 16 entries.
			for (int column = 1; column < columnBound; ++column) {
				const uint8_t distance = cone[column + blockX][row + blockY];
				// A falloff row has 128 entries, so larger distances must not index it.
				if (distance >= 128)
					continue;
				int x = column;
				int y = row;
				switch (q) {
				case 1: x = row, y = -column; break;
				case 2: x = -column, y = -row; break;
				case 3: x = -row, y = column; break;
				default: break;
				}
				const int tx = tile.x + x;
				const int ty = tile.y + y;
				if (!InGrid(tx, ty))
					continue;
				const uint8_t level = falloff[distance];
				// Lower is brighter, so overlapping lights keep the brightest level whatever order
				// they are stamped in.
				if (level < map[tx][ty])
					map[tx][ty] = level;
			}
		}
		// One turn takes offset (ox, oy) to (-oy, ox). From (3, 2) comes (-2, 3): ox becomes 6
		// with blockX 1, and cone column c + 1 then measures 8(c + 1) - 6 = 8c + 2, the true
		// distance on that side.
		const int nextAx = 7 - ay;
		ay = ax;
		ax = nextAx;
		const int nextBx = 7 - by;
		by = bx;
		bx = nextBx;
		ox = ax - bx;
		oy = ay - by;
		blockX = 0;
		blockY = 0;
		if (ox < 0) {
			ox += 8;
			blockX = 1;
		}
		if (oy < 0) {
			oy += 8;
			blockY = 1;
		}
	}
}

void RestoreLightArea(Point tile, int radius)
{
	ForSquare(tile, ClampRadius(radius), [](int x, int y) { LightMap[x][y] = PreLightMap[x][y]; });
}

void ProcessLightList()
{
	if (!LightsChanged)
		return;
	// All areas are restored before any light is stamped; in a single loop, a later restore would
	// wipe out light that an earlier entry had just drawn.
	for (int i = 0; i < ActiveLightCount; ++i) {
		Light &light = Lights[ActiveLights[i]];
		if (light.removalPending)
			RestoreLightArea(ToPoint(light.tile), light.radius);
		if (light.changed) {
			RestoreLightArea(ToPoint(light.oldTile), light.oldRadius);
			light.changed = false;
		}
	}
	for (int i = 0; i < ActiveLightCount;) {
		Light &light = Lights[ActiveLights[i]];
		if (light.removalPending) {
			--ActiveLightCount;
			// The last live id moves into this slot, so `i` is not advanced and that light is
			// handled next. The removed id lands just past the live ones, ready for AddLight.
			std::swap(ActiveLights[i], ActiveLights[ActiveLightCount]);
			continue;
		}
		// A light inside a solid tile stays in the list but is not drawn until it moves or the
		// tile stops being solid.
		if (!TileIsSolid(ToPoint(light.tile)))
			ApplyLightToMap(ToPoint(light.tile), light.radius, { light.offsetX, light.offsetY });
		++i;
	}
	LightsChanged = false;
}

void ResetLighting()
{
	ActiveLightCount = 0;
	LightsChanged = false;
	visionChanged = false;
	for (int i = 0; i < MaxLights; ++i)
		ActiveLights[i] = static_cast<uint8_t>(i);
	std::fill(std::begin(VisionActive), std::end(VisionActive), false);
	TransparencyList.fill(false);
}

namespace {
// The active list starts as the ids 0 ... 31 in order.
const bool LightingInitialised = (ResetLighting(), true);
} // namespace

void MarkLightingChanged()
{
	LightsChanged = true;
}

bool IsLightingChanged()
{
	return LightsChanged;
}

bool IsVisionChanged()
{
	return visionChanged;
}

void RestoreLightingChangeMarks(bool lighting, bool vision)
{
	LightsChanged = lighting;
	visionChanged = vision;
}

void StartVision(Point tile, int radius, int id)
{
	if (id < 0 || id >= MaxVisionPlayers)
		return;
	VisionRecord &record = VisionRecords[id];
	record.tile = ToTile(tile);
	record.radius = ClampRadius(radius);
	record.removalPending = false;
	record.changed = false;
	VisionActive[id] = true;
	visionChanged = true;
}

void ChangeVisionRadius(int id, int radius)
{
	if (id < 0 || id >= MaxVisionPlayers)
		return;
	VisionRecord &record = VisionRecords[id];
	record.changed = true;
	RememberOld(record);
	record.radius = ClampRadius(radius);
	visionChanged = true;
}

void ChangeVisionPosition(int id, Point tile)
{
	if (id < 0 || id >= MaxVisionPlayers)
		return;
	VisionRecord &record = VisionRecords[id];
	RememberOld(record);
	record.tile = ToTile(tile);
	record.changed = true;
	visionChanged = true;
}

void ClearVisionArea(Point tile, int radius)
{
	uint8_t(*flags)[MapSize] = lightingHooks.dungeonFlags;
	if (flags == nullptr)
		return;
	// TileExplored is kept, so what a player has discovered outlasts the moment of seeing it.
	ForSquare(tile, ClampRadius(radius), [flags](int x, int y) { flags[x][y] &= static_cast<uint8_t>(~(TileVisible | TileLit)); });
}

void ApplyVision(Point tile, int radius, int exploreKind, bool lit)
{
	if (lightingHooks.castVisionRays == nullptr)
		return;
	VisionTileTests tests;
	tests.markSeen = [exploreKind, lit](Point t) {
		uint8_t(*flags)[MapSize] = lightingHooks.dungeonFlags;
		if (flags == nullptr || !InGrid(t.x, t.y))
			return;
		uint8_t &cell = flags[t.x][t.y];
		if (exploreKind != 0) {
			const bool survivors = lightingHooks.hasSurvivorsSectorMap != nullptr && lightingHooks.hasSurvivorsSectorMap();
			// Tests the flags before this visit adds its own: a tile with none set is just marked
			// explored here and can reach the automap on a later visit, unless the survivors map
			// is present.
			if ((cell != 0 || survivors) && lightingHooks.setAutomapView != nullptr)
				lightingHooks.setAutomapView(t, exploreKind);
			cell |= TileExplored;
		}
		if (lit)
			cell |= TileLit;
		cell |= TileVisible;
	};
	tests.markTransparent = [](Point t) {
		if (lightingHooks.transparencyRegion == nullptr || !InGrid(t.x, t.y))
			return;
		const uint8_t region = lightingHooks.transparencyRegion(t);
		// Region 0 never turns transparent.
		if (region != 0)
			TransparencyList[region] = true;
	};
	tests.passesLight = [](Point t) {
		if (!InGrid(t.x, t.y))
			return false;
		// Rays stop at the grid's edge; without the hook, nothing inside it blocks them.
		return lightingHooks.pieceBlocksLight == nullptr || !lightingHooks.pieceBlocksLight(t);
	};
	tests.inBounds = [](Point t) { return InGrid(t.x, t.y); };
	lightingHooks.castVisionRays(tile, ClampRadius(radius), tests);
}

void ProcessVisionList()
{
	if (!visionChanged)
		return;
	// The flags are rebuilt from nothing, so regions that no ray reaches any more become opaque
	// again.
	TransparencyList.fill(false);
	VisionPlayer players[MaxVisionPlayers];
	// Clears for every player before any rays are cast, so one player's clearing cannot erase what
	// another has just seen. The player answers are kept for the second loop, which then works
	// from the same state.
	for (int id = 0; id < MaxVisionPlayers; ++id) {
		if (!VisionActive[id])
			continue;
		players[id] = lightingHooks.visionPlayer != nullptr ? lightingHooks.visionPlayer(id) : VisionPlayer {};
		VisionRecord &record = VisionRecords[id];
		const VisionPlayer &player = players[id];
		// The local player keeps vision while changing level; others lose theirs at once.
		if (player.onShownLevel && (!player.changingLevel || player.isLocal)) {
			if (record.changed) {
				ClearVisionArea(ToPoint(record.oldTile), record.oldRadius);
				record.changed = false;
			}
		} else {
			ClearVisionArea(ToPoint(record.tile), record.radius);
			VisionActive[id] = false;
		}
	}
	for (int id = 0; id < MaxVisionPlayers; ++id) {
		if (!VisionActive[id])
			continue;
		const VisionPlayer &player = players[id];
		// Kind 0 makes the tiles visible without exploring them, and only the local player's rays
		// set TileLit.
		const int kind = player.isLocal ? 4 : (player.friendly ? 3 : 0);
		ApplyVision(ToPoint(VisionRecords[id].tile), VisionRecords[id].radius, kind, player.isLocal);
	}
	visionChanged = false;
}

// Stops at the first file that fails; tables read before it keep their new contents.
std::expected<void, std::string> LoadColourTranslations()
{
	struct File {
		std::string_view name;
		uint8_t *table;
	};
	for (const File &file : { File { "plrgfx\\infra.trn", InfravisionTable }, File { "plrgfx\\stone.trn", StoneTable },
	         File { "gendata\\pause.trn", PauseTable } }) {
		SDL_RWops *stream = OpenAssetRwops(file.name);
		if (stream == nullptr)
			return std::unexpected(FormatFailedToOpenFileMessage(file.name, SDL_GetError()));
		// Cleared first so that the text copied after the read belongs to this read; the copy is
		// made before closing, which could replace it.
		SDL_ClearError();
		const size_t read = SDL_RWread(stream, file.table, 1, 256);
		const std::string error = SDL_GetError();
		SDL_RWclose(stream);
		if (read < 256)
			return std::unexpected(FormatFailedToReadFileMessage(file.name, 256, error));
	}
	return {};
}

const uint8_t *GetInfravisionTrn()
{
	return InfravisionTable;
}

const uint8_t *GetStoneTrn()
{
	return StoneTable;
}

const uint8_t *GetPauseTrn()
{
	return PauseTable;
}

} // namespace morvellian

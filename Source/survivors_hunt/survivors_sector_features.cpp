// The world features of the window (chests, shrines, barrels, banners and other decorations), placed once
// per world tile, and the objects parked off the window.
#include "survivors_hunt/sector_tiling_services.hpp"
#include "survivors_hunt/survivors_sectors.hpp"

#include <algorithm>
#include <cstdlib>

#include "engine/random.hpp"
#include "levels/level_pieces.hpp"
#include "players/player_map.hpp"
#include "survivors_hunt/sector_window.hpp"
#include "survivors_hunt/world_services.hpp"
#include "view/lighting.hpp"
#include "world/object_data.hpp"

namespace morvellian {

using namespace sector_window;

namespace {

// Only types with a light radius use param1 as light state, where 1 means that lightId is held.
// For other types param1 has its own meaning and must stay untouched.
void ClearObjectLight(DungeonObject &object)
{
	if (ObjectLightRadius(object.type) <= 0)
		return;
	if (object.param1 == 1)
		RemoveLight(object.lightId);
	// Both fields are reset so that a copy made afterwards cannot refer to a light that has been
	// given back.
	object.param1 = 0;
	object.lightId = 0;
}

// Objects are not looked at here; callers check ObjectMap themselves. Any nonzero map entry counts
// as taken, negative ones too.
bool IsTileTaken(Point tile)
{
	return FloorItemSlotAt(tile) >= 0 || PlayerMap[tile.x][tile.y] != 0 || MonsterMap[tile.x][tile.y] != 0;
}

// Piece 0 is no floor, even if the solidity test would let it pass.
bool IsPieceFloor(Point tile)
{
	const uint16_t piece = PieceMap[tile.x][tile.y];
	return piece != 0 && !IsTileSolid(tile);
}

/// Spawns an object without touching the game's random sequence.
DungeonObject *SpawnObjectAside(int type, Point tile, std::optional<uint32_t> seed)
{
	// Spawning may draw random numbers. The state is saved and put back so that the time at which
	// an object is placed does not shift later rolls of the game.
	const uint32_t saved = GetGameRandomState();
	if (seed)
		SetGameRandomSeed(*seed);
	DungeonObject *object = SpawnObject(type, tile);
	SetGameRandomSeed(saved);
	return object;
}

// Puts parked objects back on the map where their world tile lies in the window again. Those
// outside simply wait, as only another shift can bring them in.
void ReturnParkedObjects()
{
	// Starts cleared and is set again only by an object whose tile is in the window but blocked,
	// which makes RefreshSectorFeatures try again without a full pass.
	Sectors.featureRetry = false;
	for (auto it = Sectors.parkedObjects.begin(); it != Sectors.parkedObjects.end();) {
		if (ActiveObjectCount >= MaxObjects)
			return;
		const std::optional<Point> tile = WindowTileOf(it->x, it->y);
		if (!tile) {
			++it;
			continue;
		}
		if (ObjectMap[tile->x][tile->y] != 0 || IsTileTaken(*tile) || !IsPieceFloor(*tile)) {
			Sectors.featureRetry = true;
			++it;
			continue;
		}
		// A fresh object is spawned for its slot, sprites and light; the parked state is then
		// copied over it, so an opened chest stays opened.
		DungeonObject *object = SpawnObjectAside(it->object.type, *tile, std::nullopt);
		if (object == nullptr)
			return;
		// These must be saved before the copy below: the parked object has no sprites, and its
		// light was cleared when it was parked.
		const std::optional<ClxSpriteList> sprites = object->sprites;
		const int32_t lightId = object->lightId;
		const int32_t lightState = object->param1;
		*object = it->object;
		object->position = *tile;
		object->sprites = sprites;
		if (ObjectLightRadius(object->type) > 0) {
			object->lightId = lightId;
			object->param1 = lightState;
		}
		// The mark can go because the object now stands in ObjectMap, where TrySpawnSectorFeature
		// finds it.
		Sectors.takenFeatures.erase({ it->x, it->y });
		it = Sectors.parkedObjects.erase(it);
	}
}

} // namespace

namespace sector_window {

void ShiftOrParkObjects(int sx, int sy)
{
	// The index moves on only when an object stays; after a removal the same position is looked at
	// again.
	for (int i = 0; i < ActiveObjectCount;) {
		const int slot = ActiveObjects[static_cast<size_t>(i)];
		DungeonObject &object = Objects[static_cast<size_t>(slot)];
		if (InWindow(object.position.x - sx, object.position.y - sy)) {
			object.position = { object.position.x - sx, object.position.y - sy };
			++i;
			continue;
		}
		// Actions aimed at this slot are dropped before it is freed, or they could hit whatever
		// object takes the slot next.
		ClearActionsTargeting({ 13, 14, 18 }, slot);
		ClearObjectLight(object);
		// The world tile is the origin plus the window tile, both from before the shift: origin
		// 160 and tile 5 give 165. This must therefore run before the origin changes.
		ParkedObject parked { object, OriginX() + object.position.x, OriginY() + object.position.y };
		parked.object.sprites = std::nullopt;
		Sectors.parkedObjects.push_back(std::move(parked));
		// The mark keeps the feature at this world tile from being spawned a second time while its
		// object is parked. The coordinates come from back() because parked has been moved from.
		Sectors.takenFeatures.insert({ Sectors.parkedObjects.back().x, Sectors.parkedObjects.back().y });
		DeleteObjectEntry(i);
	}
}

} // namespace sector_window

int SectorFeatureObjectType(uint8_t kind, uint8_t variant, int levelType)
{
	const bool hell = levelType == DTYPE_HELL;
	const bool caves = levelType == DTYPE_CAVES || levelType == DTYPE_HIVE;
	const int v = variant;
	switch (kind) {
	case 0:
		// Of the 256 variants, 0 to 178 give the first chest, 179 to 234 the second and 235 to 255
		// the third.
		return v > 234 ? OBJ_CHEST3 : v > 178 ? OBJ_CHEST2
		                                      : OBJ_CHEST1;
	case 1:
		return v % 2 == 0 ? OBJ_SHRINEL : OBJ_SHRINER;
	case 2:
		return OBJ_L1LIGHT;
	case 3:
		return OBJ_CANDLE2;
	case 4:
		return OBJ_BOOKCANDLE;
	case 5: {
		static constexpr int Hell[] { OBJ_TNUDEM1, OBJ_TNUDEM2, OBJ_TNUDEM3, OBJ_TNUDEM4, OBJ_TNUDEW1, OBJ_TNUDEW2, OBJ_TNUDEW3, OBJ_SKPILE };
		if (hell)
			return Hell[v % 8];
		return v < 200 ? OBJ_SKPILE : OBJ_DECAP;
	}
	case 6:
		if (hell)
			return v % 2 == 1 ? OBJ_SKPILE : OBJ_BARRELEX;
		// Variants 0 to 189 give a plain barrel and the other 66 an exploding one.
		return v < 190 ? OBJ_BARREL : OBJ_BARRELEX;
	case 7: {
		static constexpr int Hell[] { OBJ_NUDEW2R, OBJ_TNUDEM2, OBJ_TNUDEW1 };
		static constexpr int Banners[] { OBJ_BANNERL, OBJ_BANNERM, OBJ_BANNERR };
		if (hell)
			return Hell[v % 3];
		return caves ? OBJ_SKPILE : Banners[v % 3];
	}
	case 8:
		if (hell)
			return v % 2 == 0 ? OBJ_GOATSHRINE : OBJ_BLOODFTN;
		if (caves)
			return v % 2 == 0 ? OBJ_GOATSHRINE : OBJ_TEARFTN;
		return v % 2 == 0 ? OBJ_BLOODFTN : OBJ_GOATSHRINE;
	default:
		return OBJ_SKPILE;
	}
}

// Returns 0 when the object was placed, 1 when the feature is dropped for this window and 2 when
// something passing is in the way and the caller should try again.
int TrySpawnSectorFeature(const SurvivorsSectorFeature &feature)
{
	// The subtraction runs on unsigned numbers because signed overflow is undefined for far-off
	// coordinates. For near ones it is the plain difference: 200 with origin 160 gives 40.
	const int64_t wx = static_cast<int64_t>(static_cast<uint64_t>(feature.x) - static_cast<uint64_t>(OriginX()));
	const int64_t wy = static_cast<int64_t>(static_cast<uint64_t>(feature.y) - static_cast<uint64_t>(OriginY()));
	// The margin keeps the neighbour lookups below within the maps.
	if (wx < 4 || wx > 107 || wy < 4 || wy > 107)
		return 1;
	if (Sectors.takenFeatures.contains({ feature.x, feature.y }))
		return 1;
	const Point tile { static_cast<int>(wx), static_cast<int>(wy) };
	// Looks at the tile and its eight neighbours, so features never stand side by side; of two
	// close ones, the first tried wins. A feature already standing is also caught here.
	for (int dx = -1; dx <= 1; ++dx) {
		for (int dy = -1; dy <= 1; ++dy) {
			if (ObjectMap[tile.x + dx][tile.y + dy] != 0)
				return 1;
		}
	}
	if (!IsPieceFloor(tile))
		return 1;
	if (IsTileTaken(tile))
		return 2;
	// Near means at most 6 tiles on the longer axis: an offset of (6, 3) blocks the spawn, (7, 0)
	// does not.
	bool hunterNear = false;
	ForEachPlayerHere([&](const Player &player) {
		const Point at = TileOf(player);
		hunterNear = hunterNear || (IsAliveHere(player) && std::max(std::abs(at.x - tile.x), std::abs(at.y - tile.y)) <= 6);
	});
	if (hunterNear || ActiveObjectCount >= 121)
		return 2;
	const int type = SectorFeatureObjectType(feature.kind, feature.variant, CurrentLevelType);
	if (type < 0 || static_cast<size_t>(type) >= ObjectDataTable.size())
		return 1;
	// The seed depends only on the world tile and the run's sector seed, so the object rolls the
	// same contents whenever it is placed.
	const auto ux = static_cast<uint64_t>(feature.x);
	const auto uy = static_cast<uint64_t>(feature.y);
	const uint32_t seed = ((static_cast<uint32_t>(uy >> 32) ^ static_cast<uint32_t>(uy)) * 0x9E3779B9U) ^ static_cast<uint32_t>(ux >> 32)
	    ^ static_cast<uint32_t>(ux) ^ Sectors.seed;
	return SpawnObjectAside(type, tile, seed) != nullptr ? 0 : 2;
}

void RefreshSectorFeatures(bool full)
{
	if (!Sectors.built || (IsCooperative() && !IsWorldAuthority()))
		return;
	// Parked objects go first, so that a new feature cannot take their tile or a tile beside it.
	if (full || Sectors.featureRetry)
		ReturnParkedObjects();
	if (full) {
		Sectors.pendingFeatures.clear();
		// Eight steps per axis, from -16 to 96, so 64 cells are asked for. Features beyond the
		// usable tiles are dropped by TrySpawnSectorFeature.
		for (int64_t cx = OriginX() - 16; cx <= OriginX() + 96; cx += 16) {
			for (int64_t cy = OriginY() - 16; cy <= OriginY() + 96; cy += 16) {
				const SurvivorsSectorFeatures list = GetSectorFeatures(Sectors.seed, cx, cy);
				for (const SurvivorsSectorFeature &feature : list.View()) {
					if (TrySpawnSectorFeature(feature) != 2)
						continue;
					const bool known = std::any_of(Sectors.pendingFeatures.begin(), Sectors.pendingFeatures.end(),
					    [&](const SurvivorsSectorFeature &pending) { return pending.x == feature.x && pending.y == feature.y; });
					if (!known)
						Sectors.pendingFeatures.push_back(feature);
				}
			}
		}
		return;
	}
	// The predicate does the spawning itself: placed and dropped features leave the list, and only
	// those answering 2 stay for the next call.
	std::erase_if(Sectors.pendingFeatures, [](const SurvivorsSectorFeature &feature) { return TrySpawnSectorFeature(feature) != 2; });
}

} // namespace morvellian

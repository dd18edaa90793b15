/*
 * Keeps the rolling 112 x 112 level window around the party and moves entities between the live
 * game arrays and the parked stores in Sectors. ProcessSurvivorsSector is the tick entry: it first
 * does the upkeep of the parked stores, then measures the party and, when its middle is far enough
 * out, calls ShiftSurvivorsWindow. A shift parks what would fall off, scrolls the grids, moves the
 * origin, rebases what stayed and only then brings parked things back. A world coordinate is the
 * window origin plus a window tile, so anything parked must be recorded before the origin moves
 * and restored after it has moved.
 */
#include "survivors_hunt/survivors_sectors.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/lifecycle.hpp"
#include "engine/path_finding.hpp"
#include "hud/player_messages.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "missiles/missile_processing.hpp"
#include "monsters/monster_movement.hpp"
#include "multiplayer/async_net.hpp"
#include "multiplayer/game_data.hpp"
#include "player_actions/walk_paths.hpp"
#include "players/player.hpp"
#include "players/player_map.hpp"
#include "survivors/survivors_services.hpp"
#include "survivors_hunt/coop_channel.hpp"
#include "survivors_hunt/floor_item_services.hpp"
#include "survivors_hunt/sector_tiling_services.hpp"
#include "survivors_hunt/sector_window.hpp"
#include "survivors_hunt/world_services.hpp"
#include "text/ui_flags.hpp"
#include "view/lighting.hpp"
#include "view/view_geometry.hpp"

namespace morvellian {

namespace sector_window {

SurvivorsSectorState Sectors;

} // namespace sector_window

using namespace sector_window;

namespace {

constexpr int ShiftStep = 32;
constexpr const char *RegroupMessage = "Hunters are too far apart to travel farther. Regroup to continue.";

// A source number names a monster only when the missile targets players, so the target kind has to
// be tested together with the index.
bool IsMonsterCaster(const Missile &missile, int monster)
{
	return missile.targetKind == TargetKind::Players && missile.source == monster;
}

// Missiles with id 30 can also hold a monster index in aux2, so the source test alone would miss
// them and their monster could be dropped while still referred to.
bool MissileRefersTo(const Missile &missile, int monster)
{
	return IsMonsterCaster(missile, monster) || (static_cast<int>(missile.missileId) == 30 && missile.aux2 == monster);
}

bool LiveMissileRefersTo(int monster)
{
	return std::any_of(Missiles.begin(), Missiles.end(), [&](const Missile &missile) { return !missile.deleteFlag && MissileRefersTo(missile, monster); });
}

bool ParkedMissileRefersTo(int monster)
{
	return std::any_of(Sectors.parkedMissiles.begin(), Sectors.parkedMissiles.end(),
	    [&](const ParkedMissile &parked) { return MissileRefersTo(parked.missile, monster); });
}

// Cell (x, y) takes the old value at (x + sx, y + sy). With sx = 32, column 10 receives old column
// 42, while column 90 would need column 122, which is outside, and gets the fill value. The copy
// is needed because source and target overlap; it is static, so one call must finish before
// another with the same type starts.
template <typename T>
void ScrollTileGrid(T (&grid)[MapSize][MapSize], int sx, int sy, T fill)
{
	static T old[MapSize][MapSize];
	std::memcpy(old, grid, sizeof(old));
	for (int x = 0; x < MapSize; ++x) {
		for (int y = 0; y < MapSize; ++y)
			grid[x][y] = InWindow(x + sx, y + sy) ? old[x + sx][y + sy] : fill;
	}
}

// The first four monster slots count as idle while they stand on the holding tile. ParkMonster
// puts parked monsters on that same tile, so a parked golem in one of these slots matches as well.
bool IsUnsummonedGolem(size_t index, const Monster &monster)
{
	return index < 4 && monster.position.tile == GolemHoldingTile;
}

// Publishes the window state to the rest of the game. It has to run after each change of
// Sectors.built or of the tiling's origin, or the published origin would no longer match the
// grids; reset, build, shift and ApplyAuthoritativeSector all end their origin change with it.
void SetOriginFlags()
{
	SurvivorsSectorMapActive = Sectors.built;
	SurvivorsSectorOriginX = Sectors.built ? OriginX() : 0;
	SurvivorsSectorOriginY = Sectors.built ? OriginY() : 0;
}

bool IsCandidatePiece(uint16_t piece)
{
	// The range test stands before the PieceFlags lookup, so an out-of-range piece number is
	// refused without being used as an index.
	return piece != 0 && piece < MaxPieces && (PieceFlags[piece] & (PieceSolid | PieceBlocksMissiles)) == 0;
}

// Saves only what parking overwrites or must restore: position, mode, facings and light. The other
// fields stay in the monster's slot, which is why the entry uses the same index. The position must
// be copied before the holding tile replaces it, and the origin is stored with it so that the two
// together give a world position.
void ParkMonster(uint32_t index, Monster &monster, bool kept)
{
	ParkedMonster &entry = Sectors.parkedMonsters[index];
	entry = ParkedMonster {};
	entry.position = monster.position;
	entry.mode = monster.mode;
	entry.facing = monster.facing;
	entry.drawFacing = monster.drawFacing;
	entry.originX = OriginX();
	entry.originY = OriginY();
	ParkLight(monster.lightId, entry);
	entry.ordinary = !kept;
	entry.inUse = true;
	monster.position.tile = GolemHoldingTile;
	monster.position.future = GolemHoldingTile;
	monster.position.old = GolemHoldingTile;
	monster.finished = 1;
}

// Monsters that stay inside the moved window are left for ShiftMonstersOnMap. Of the rest, the act
// boss, the Soul Reaper and golems are parked, as is an ordinary monster that a live missile still
// refers to; others are finished for good. Only the live Missiles list is searched, so this runs
// before the missiles are shifted or parked. A negative actBoss or soulReaper matches no monster.
void ParkOrDropMonsters(int sx, int sy, int32_t actBoss, int32_t soulReaper)
{
	for (size_t i = 0; i < ActiveMonsterCount; ++i) {
		const uint32_t index = ActiveMonsters[i];
		Monster &monster = Monsters[index];
		if (IsUnsummonedGolem(index, monster) || Sectors.parkedMonsters[index].inUse || monster.finished != 0
		    || PositionFitsWindow(monster.position, sx, sy))
			continue;
		// Players' pending actions against this monster are cleared first, since its index is
		// about to stop naming a monster on the map.
		ClearActionsTargeting({ 20, 22, 24 }, static_cast<int>(index));
		RemoveMonsterFromMap(monster);
		const bool kept = static_cast<int32_t>(index) == actBoss || static_cast<int32_t>(index) == soulReaper || monster.hasFlag(MFLAG_GOLEM);
		if (!kept && !LiveMissileRefersTo(static_cast<int>(index))) {
			if (monster.lightId >= 0) {
				RemoveLight(monster.lightId);
				monster.lightId = -1;
			}
			monster.finished = 1;
			continue;
		}
		ParkMonster(index, monster, kept);
	}
}

void ShiftOrParkItems(int sx, int sy)
{
	// The index advances only past an item that stays. DeleteFloorItemEntry changes the active
	// list being walked, so position i has to be looked at again after a deletion.
	for (int i = 0; i < FloorItems.ActiveFloorItemCount;) {
		const int slot = FloorItems.ActiveFloorItems[static_cast<size_t>(i)];
		Item &item = FloorItems.FloorItemSlots[static_cast<size_t>(slot)];
		if (InWindow(item.position.x - sx, item.position.y - sy)) {
			item.position = { item.position.x - sx, item.position.y - sy };
			++i;
			continue;
		}
		ClearActionsTargeting({ 15, 16 }, slot);
		Sectors.parkedItems.push_back({ item, OriginX() + item.position.x, OriginY() + item.position.y });
		if (InFloorItemMap(item.position))
			FloorItems.FloorItemMap[item.position.x][item.position.y] = 0;
		DeleteFloorItemEntry(i);
	}
}

void ShiftOrParkSouls(std::vector<SoulDrop> &souls, int sx, int sy)
{
	std::erase_if(souls, [&](SoulDrop &soul) {
		if (InWindow(soul.x - sx, soul.y - sy)) {
			soul.x -= sx;
			soul.y -= sy;
			return false;
		}
		// A negative value is raised to 0 before the cast; otherwise -1 would be stored as
		// 4294967295 souls.
		Sectors.parkedSouls.push_back({ static_cast<uint32_t>(std::max(soul.value, 0)), OriginX() + soul.x, OriginY() + soul.y });
		return true;
	});
}

void ScrollLevelGrids(int sx, int sy)
{
	ScrollTileGrid<uint8_t>(DungeonFlagMap, sx, sy, 0);
	ScrollTileGrid<int8_t>(PlayerMap, sx, sy, 0);
	ScrollTileGrid<int8_t>(ObjectMap, sx, sy, 0);
	ScrollTileGrid<int8_t>(FloorItems.FloorItemMap, sx, sy, 0);
	ScrollTileGrid<int16_t>(MonsterMap, sx, sy, 0);
	ScrollTileGrid<uint8_t>(CorpseMap, sx, sy, 0);
	ScrollTileGrid<uint8_t>(TransparencyMap, sx, sy, 0);
	ScrollTileGrid<int8_t>(SpecialPieceMap, sx, sy, 0);
	ScrollTileGrid<uint8_t>(LightMap, sx, sy, 15);
	ScrollTileGrid<uint8_t>(PreLightMap, sx, sy, 15);
	NotePieceGridsWritten();
	NoteCorpseMapWritten();
}

// The new pieces are worked out in a separate grid and copied back only on success, so a refusal
// leaves PieceMap as it was. The static_assert keeps the two raw copies the same size.
bool ShiftPieceMap(int sx, int sy)
{
	static_assert(sizeof(SurvivorsTileGrid) == sizeof(PieceMap));
	static SurvivorsTileGrid grid;
	std::memcpy(grid.data(), PieceMap, sizeof(PieceMap));
	if (!ShiftSectorTiling(Sectors.tiling, sx, sy, grid))
		return false;
	std::memcpy(PieceMap, grid.data(), sizeof(PieceMap));
	NotePieceGridsWritten();
	return true;
}

bool IsHunterParked(const Player &player)
{
	const size_t index = PlayerIndexOf(player);
	return index < Sectors.parkedHunters.size() && Sectors.parkedHunters[index].inUse;
}

// Parks only fallen hunters, those with hit points below 64, whose tiles would leave the window.
// Living hunters are not handled here, because ProcessSurvivorsSector gives up the shift when one
// of those it counted would not fit.
void ParkFallenHunters(int sx, int sy)
{
	for (size_t index = 0; index < std::min<size_t>(PlayerTable.size(), Sectors.parkedHunters.size()); ++index) {
		Player &player = PlayerTable[index];
		if (!IsPlayerHere(player) || CurrentLevelType == DTYPE_TOWN || player._pHitPoints >= 64 || Sectors.parkedHunters[index].inUse
		    || PositionFitsWindow(player.position, sx, sy))
			continue;
		Sectors.parkedHunters[index] = { player.position, OriginX(), OriginY(), true };
		RemovePlayerFromMap(player);
		// The position is emptied only after it was saved in the slot; ShiftPlayers skips parked
		// hunters, so it stays empty until the hunter is put back.
		player.position = {};
	}
}

/// Puts the player on a tile: every tile of its position, offsets cleared, and onto the player map.
void PlaceHunterAt(Player &player, Point tile)
{
	RemovePlayerFromMap(player);
	const WorldTilePosition at = ToTile(tile);
	player.position.tile = player.position.future = player.position.last = player.position.old = player.position.temp = at;
	ActorPositionClearOffsets(player.position);
	SetPlayerMapCell(player, tile, false);
}

/// The nearest tile around the first living hunter on the level (other than the player) where it can stand.
std::optional<Point> TileBesideLivingHunter(const Player &player)
{
	for (const Player &other : PlayerTable) {
		if (&other == &player || !IsAliveHere(other))
			continue;
		// Only the first living hunter found is tried. When there is no free tile around that one
		// the result is empty, and the caller can try again on a later pass.
		return FindTileByCrawl([&](Point tile) { return IsPositionFreeForPlayer(player, tile); }, TileOf(other), 1, 50);
	}
	return std::nullopt;
}

void ShiftPlayers(int sx, int sy)
{
	ForEachPlayerHere([&](Player &player) {
		if (IsHunterParked(player))
			return;
		ShiftPositionBlock(player.position, sx, sy);
		const int action = player._pDestAction;
		// For these four actions the two parameters are a window tile, so they move with the
		// window. If the tile falls outside, the action is cancelled rather than left pointing at
		// a different place.
		if (action == 9 || action == 10 || action == 12 || action == 26) {
			player._pDestParam1 -= sx;
			player._pDestParam2 -= sy;
			if (!InWindow(player._pDestParam1, player._pDestParam2))
				player._pDestAction = -1;
		}
	});
}

/// The scavenger remembers the corpse it walks to as its tile + 1 in its first two goal variables: the tile
/// moves with the window, or is forgotten (0) when it leaves it.
void ShiftRememberedCorpse(Monster &monster, int sx, int sy)
{
	if (monster.aiId() != MonsterAiId::Scavenger || (monster.goalData1 == 0 && monster.goalData2 == 0))
		return;
	// A corpse at column 50 is stored as 51; with sx = 32 it becomes 51 - 1 - 32 = 18 and is
	// stored as 19. The offset of one leaves 0 free to mean that nothing is remembered.
	const int x = monster.goalData1 - 1 - sx;
	const int y = monster.goalData2 - 1 - sy;
	if (InWindow(x, y)) {
		monster.goalData1 = static_cast<int16_t>(x + 1);
		monster.goalData2 = static_cast<int8_t>(y + 1);
	} else {
		monster.goalData1 = 0;
		monster.goalData2 = 0;
	}
}

void ShiftMonstersOnMap(int sx, int sy)
{
	const Player *local = LocalPlayer();
	for (size_t i = 0; i < ActiveMonsterCount; ++i) {
		const uint32_t index = ActiveMonsters[i];
		Monster &monster = Monsters[index];
		if (Sectors.parkedMonsters[index].inUse || monster.finished != 0 || IsUnsummonedGolem(index, monster))
			continue;
		ShiftPositionBlock(monster.position, sx, sy);
		// An enemy tile that leaves the window is replaced by the local player's future tile.
		// ShiftPlayers must have run already, so that this tile is in the new window's
		// coordinates.
		if (TileFits(monster.enemyTile, sx, sy))
			MoveTile(monster.enemyTile, sx, sy);
		else if (local != nullptr)
			monster.enemyTile = local->position.future;
		ShiftRememberedCorpse(monster, sx, sy);
	}
}

void ShiftLights(int sx, int sy)
{
	for (int i = 0; i < ActiveLightCount; ++i) {
		Light &light = Lights[ActiveLights[i]];
		if (light.removalPending)
			continue;
		if (!TileFits(light.tile, sx, sy)) {
			light.removalPending = true;
			continue;
		}
		MoveTile(light.tile, sx, sy);
		// The old tile and radius are set to the new values, because the light map has scrolled as
		// well and the former tile number now means another place.
		light.oldTile = light.tile;
		light.oldRadius = light.radius;
		light.changed = true;
	}
	MarkLightingChanged();
	for (int id = 0; id < MaxVisionPlayers; ++id) {
		if (!VisionActive[id])
			continue;
		VisionRecord &vision = VisionRecords[id];
		if (!TileFits(vision.tile, sx, sy))
			continue;
		MoveTile(vision.tile, sx, sy);
		vision.oldTile = vision.tile;
		ChangeVisionPosition(id, ToPoint(vision.tile));
	}
}

// An item stays parked while the floor list is full, its world tile is outside the window or
// another item lies there. It is tried again after each later shift.
void ReturnParkedItems()
{
	std::erase_if(Sectors.parkedItems, [](const ParkedItem &parked) {
		if (FloorItems.ActiveFloorItemCount >= MaxFloorItems)
			return false;
		const std::optional<Point> tile = WindowTileOf(parked.x, parked.y);
		if (!tile || FloorItemSlotAt(*tile) >= 0)
			return false;
		PlaceItemOnGround(parked.item, *tile);
		return true;
	});
}

void ReturnParkedSouls(std::vector<SoulDrop> &souls)
{
	std::erase_if(Sectors.parkedSouls, [&](const ParkedSoul &parked) {
		const std::optional<Point> tile = WindowTileOf(parked.x, parked.y);
		if (!tile)
			return false;
		// Parked values are unsigned and live ones signed, so a larger value is cut to the int32_t
		// maximum instead of turning negative.
		souls.push_back({ tile->x, tile->y, static_cast<int32_t>(std::min<uint32_t>(parked.value, std::numeric_limits<int32_t>::max())) });
		return true;
	});
}

// Compares from with to but changes value, which lets UpdateParkedMonsters move an entry's origin
// by comparing world positions. With origin 0, tile 100 and a target at world 132, the origin
// becomes 1 and the monster's world column 101. Equal positions change nothing.
void StepToward(int64_t &value, int64_t from, int64_t to)
{
	if (to > from)
		value += 1;
	else if (to < from)
		value -= 1;
}

// Prefers the player the monster already fights. The enemy field is read as a player index only
// without MFLAG_TARGETS_MONSTER, and only if that player is alive here. Otherwise the first living
// player is taken; the result is null when nobody qualifies.
const Player *PursuitTarget(const Monster &monster)
{
	if (!monster.hasFlag(MFLAG_TARGETS_MONSTER) && monster.enemy < PlayerTable.size() && IsAliveHere(PlayerTable[monster.enemy]))
		return &PlayerTable[monster.enemy];
	for (const Player &player : PlayerTable) {
		if (IsAliveHere(player))
			return &player;
	}
	const Player *local = LocalPlayer();
	return local != nullptr && IsAliveHere(*local) ? local : nullptr;
}

bool HasOwnChargeMissile(int monster)
{
	return std::any_of(Missiles.begin(), Missiles.end(),
	    [&](const Missile &missile) { return !missile.deleteFlag && static_cast<int>(missile.missileId) == 20 && missile.source == monster; });
}

// Puts a parked monster back once its tiles are covered by the window and its cell is free. The
// move is the difference between the present origin and the stored one: parked on tile 5 at origin
// 32 (world 37), it returns at origin 0 with a difference of -32, on tile 37. Each refusal happens
// before the monster is changed, so the entry stays in use and can be retried.
bool ReturnParkedMonster(uint32_t index, ParkedMonster &entry)
{
	const std::optional<Point> difference = OriginDifference(entry.originX, entry.originY);
	if (!difference || !PositionFitsWindow(entry.position, difference->x, difference->y))
		return false;
	ActorPosition position = entry.position;
	ShiftPositionBlock(position, difference->x, difference->y);
	const Point tile = ToPoint(position.tile);
	if (MonsterMap[tile.x][tile.y] != 0 || PlayerMap[tile.x][tile.y] != 0)
		return false;
	Monster &monster = Monsters[index];
	// The light is created before the monster's own fields are written, so that a full light list
	// leaves the monster parked and unchanged.
	if (entry.hasLight) {
		const int light = AddLight(tile, entry.lightRadius);
		if (light == NoLight)
			return false;
		ChangeLightOffset(light, entry.lightOffset);
		monster.lightId = static_cast<int8_t>(light);
	}
	monster.position = position;
	monster.mode = entry.mode;
	monster.facing = entry.facing;
	monster.drawFacing = entry.drawFacing;
	const Player *local = LocalPlayer();
	// With the local player fallen, the monster turns to the first living player. Otherwise just
	// its enemy tile is renewed, since the stored one was measured in an older window.
	if (local != nullptr && CurrentLevelType != DTYPE_TOWN && local->_pHitPoints < 64) {
		for (size_t p = 0; p < PlayerTable.size(); ++p) {
			if (IsAliveHere(PlayerTable[p])) {
				monster.enemy = static_cast<uint8_t>(p);
				monster.enemyTile = PlayerTable[p].position.future;
				break;
			}
		}
	} else if (local != nullptr) {
		monster.enemyTile = local->position.future;
	}
	monster.finished = 0;
	// A charge depends on its missile. If that is gone, the monster is set standing instead of
	// resuming the saved mode.
	if (monster.mode == MonsterMode::Charge && !HasOwnChargeMissile(static_cast<int>(index)))
		StartMonsterStand(monster, monster.facing);
	SetMonsterMapCell(monster, tile, false);
	entry.inUse = false;
	return true;
}

} // namespace

// Multiplying and folding the high bits down spreads neighbouring tiles over the buckets. Negative
// world coordinates are fine, as the unsigned casts wrap in a defined way.
size_t WorldTileHash::operator()(const WorldTile &tile) const
{
	uint64_t h = static_cast<uint64_t>(tile.x) * 0x9E3779B97F4A7C15ULL ^ (static_cast<uint64_t>(tile.y) + 0x632BE59BD9B4E019ULL);
	h ^= h >> 29;
	h *= 0xBF58476D1CE4E5B9ULL;
	h ^= h >> 32;
	return static_cast<size_t>(h);
}

SurvivorsSectorState &GetSurvivorsSectors()
{
	return Sectors;
}

void ResetSurvivorsSectors()
{
	Sectors = SurvivorsSectorState {};
	Sectors.takenFeatures.max_load_factor(1.0F);
	Sectors.takenFeatures.rehash(8);
	SetOriginFlags();
}

uint32_t GetSurvivorsSectorSeed()
{
	return Sectors.built ? Sectors.seed : 0;
}

bool IsRollingSectorsEnabled()
{
	// The variable is read at each call, but the window code here goes by Sectors.built, so for it
	// the setting counts at the moment the level is built.
	const char *legacy = std::getenv("SKARVENDEL_LEGACY_SURVIVORS_SECTORS");
	if (legacy != nullptr && std::strcmp(legacy, "1") == 0)
		return false;
	return SurvivorsModeActive && (!IsCooperative() || IsAsyncNetActive());
}

void BuildSurvivorsSectorMap()
{
	// Carried items have to be moved out before the reset wipes the record and put back before the
	// early returns. They therefore survive entering the town or a level whose tiling could not be
	// built.
	std::vector<Item> carried = std::move(Sectors.carriedItems);
	const bool carry = Sectors.carryItems;
	ResetSurvivorsSectors();
	if (carry) {
		Sectors.carriedItems = std::move(carried);
		Sectors.carryItems = true;
	}
	if (!IsRollingSectorsEnabled() || CurrentLevelType == DTYPE_TOWN)
		return;
	std::vector<SurvivorsTilePattern> candidates;
	// Samples the generated floor in 2 x 2 blocks, covering tiles 16 to 95 on both axes, 40 x 40
	// blocks in all. A block counts only if all four pieces are open to walking and missiles;
	// repeated patterns are kept. These blocks are the material for the endless floor.
	for (int x = 17; x <= 95; x += 2) {
		for (int y = 17; y <= 95; y += 2) {
			const SurvivorsTilePattern block { PieceMap[x - 1][y - 1], PieceMap[x][y - 1], PieceMap[x - 1][y], PieceMap[x][y] };
			if (std::all_of(block.begin(), block.end(), IsCandidatePiece))
				candidates.push_back(block);
		}
	}
	const uint32_t seed = LevelSeeds.seeds[std::min<int>(CurrentLevel, MaxLevelNumber)];
	// On failure built stays false, the generated level remains in PieceMap and the other window
	// methods do nothing or fall back.
	if (!BuildSectorTiling(Sectors.tiling, seed, candidates))
		return;
	Sectors.seed = seed;
	static SurvivorsTileGrid grid;
	FillSectorPieces(Sectors.tiling, grid);
	std::memcpy(PieceMap, grid.data(), sizeof(PieceMap));
	std::memset(TransparencyMap, 0, sizeof(TransparencyMap));
	std::memset(SpecialPieceMap, 0, sizeof(SpecialPieceMap));
	NotePieceGridsWritten();
	Sectors.built = true;
	SetOriginFlags();
	RefreshSectorFeatures(true);
}

bool PositionFitsWindow(const ActorPosition &position, int sx, int sy)
{
	if (!TileFits(position.tile, sx, sy) || !TileFits(position.future, sx, sy))
		return false;
	for (const WorldTilePosition tile : { position.last, position.old, position.temp }) {
		if (!IsZero(tile) && !TileFits(tile, sx, sy))
			return false;
	}
	return true;
}

// Makes no range check, so callers test PositionFitsWindow with the same shift first. An unset (0,
// 0) tile must stay zero; moving it would turn it into a real-looking tile.
void ShiftPositionBlock(ActorPosition &position, int sx, int sy)
{
	MoveTile(position.tile, sx, sy);
	MoveTile(position.future, sx, sy);
	for (WorldTilePosition *tile : { &position.last, &position.old, &position.temp }) {
		if (!IsZero(*tile))
			MoveTile(*tile, sx, sy);
	}
}

bool IsMonsterMarkedForSector(int monster)
{
	return monster >= 0 && monster < static_cast<int>(MaxMonsters) && Sectors.parkedMonsters[static_cast<size_t>(monster)].inUse;
}

// Raises the pass counter, which also times the regroup messages, then handles each parked
// monster. It runs once in the tick's upkeep and again inside a shift, so a tick that shifts
// counts two passes.
void UpdateParkedMonsters(int32_t actBoss, int32_t soulReaper)
{
	Sectors.passes += 1;
	for (uint32_t index = 0; index < MaxMonsters; ++index) {
		ParkedMonster &entry = Sectors.parkedMonsters[index];
		if (!entry.inUse)
			continue;
		const int monsterIndex = static_cast<int>(index);
		// An ordinary monster was held just for the missiles naming it. When neither a live nor a
		// parked one does, the entry is released without restoring the monster, which stays
		// finished.
		if (entry.ordinary && !LiveMissileRefersTo(monsterIndex) && !ParkedMissileRefersTo(monsterIndex)) {
			entry.inUse = false;
			continue;
		}
		const Monster &monster = Monsters[index];
		const bool pursues = monsterIndex == actBoss || monsterIndex == soulReaper || monster.hasFlag(MFLAG_GOLEM);
		// On every fifth pass a pursuer moves one tile per axis towards its target. The stored
		// origin is changed, not the position, so the tiles of the position keep their distances
		// to one another.
		if (pursues && Sectors.passes % 5 == 0) {
			const Player *target = PursuitTarget(monster);
			if (target == nullptr)
				continue;
			const int64_t worldX = entry.originX + entry.position.tile.x;
			const int64_t worldY = entry.originY + entry.position.tile.y;
			StepToward(entry.originX, worldX, OriginX() + target->position.tile.x);
			StepToward(entry.originY, worldY, OriginY() + target->position.tile.y);
		}
		ReturnParkedMonster(index, entry);
	}
}

// Handles three cases: a hunter no longer here just frees its slot; a fallen one returns to its
// own world tile once the window covers it and no player stands there; one that is alive again is
// placed beside a living hunter. Without a suitable tile the slot stays in use for the next pass.
void ReturnParkedHunters()
{
	for (size_t index = 0; index < std::min<size_t>(PlayerTable.size(), Sectors.parkedHunters.size()); ++index) {
		ParkedHunter &slot = Sectors.parkedHunters[index];
		if (!slot.inUse)
			continue;
		Player &player = PlayerTable[index];
		if (!IsPlayerHere(player)) {
			slot.inUse = false;
			continue;
		}
		if (CurrentLevelType != DTYPE_TOWN && player._pHitPoints < 64) {
			const std::optional<Point> difference = OriginDifference(slot.originX, slot.originY);
			if (!difference || !PositionFitsWindow(slot.position, difference->x, difference->y))
				continue;
			ActorPosition position = slot.position;
			ShiftPositionBlock(position, difference->x, difference->y);
			const Point tile = ToPoint(position.tile);
			if (PlayerMap[tile.x][tile.y] != 0)
				continue;
			RemovePlayerFromMap(player);
			player.position = position;
			SetPlayerMapCell(player, tile, false);
			slot.inUse = false;
			continue;
		}
		if (const std::optional<Point> tile = TileBesideLivingHunter(player)) {
			PlaceHunterAt(player, *tile);
			slot.inUse = false;
		}
	}
}

void DropCarriedItems()
{
	const Player *local = LocalPlayer();
	if (!Sectors.carryItems || local == nullptr)
		return;
	// Stops when the floor list is full or no free tile is found. What is left keeps carryItems
	// set, so the next pass goes on with it.
	while (FloorItems.ActiveFloorItemCount < MaxFloorItems && !Sectors.carriedItems.empty()) {
		const std::optional<Point> tile = FindTileByCrawl([](Point t) { return CanPutItemAt(t); }, TileOf(*local), 1, 50);
		if (!tile)
			break;
		PlaceItemOnGround(Sectors.carriedItems.back(), *tile);
		Sectors.carriedItems.pop_back();
	}
	Sectors.carryItems = !Sectors.carriedItems.empty();
}

void PrepareSectorLevelExit()
{
	if (!Sectors.built)
		return;
	if (IsCooperative()) {
		// The party is about to leave, so parked hunters are placed beside the first living one
		// whether or not the window covers their own tile. With nobody alive they stay parked.
		const Player *anchor = nullptr;
		for (const Player &player : PlayerTable) {
			if (IsAliveHere(player)) {
				anchor = &player;
				break;
			}
		}
		if (anchor == nullptr)
			return;
		for (size_t index = 0; index < std::min<size_t>(PlayerTable.size(), Sectors.parkedHunters.size()); ++index) {
			ParkedHunter &slot = Sectors.parkedHunters[index];
			if (!slot.inUse)
				continue;
			Player &player = PlayerTable[index];
			const std::optional<Point> tile
			    = FindTileByCrawl([&](Point t) { return IsPositionFreeForPlayer(player, t); }, TileOf(*anchor), 1, 50);
			if (!tile)
				continue;
			PlaceHunterAt(player, *tile);
			slot.inUse = false;
		}
		return;
	}
	for (ParkedItem &parked : Sectors.parkedItems)
		Sectors.carriedItems.push_back(std::move(parked.item));
	Sectors.parkedItems.clear();
	for (int i = 0; i < FloorItems.ActiveFloorItemCount; ++i)
		Sectors.carriedItems.push_back(ActiveFloorItem(i));
	Sectors.carryItems = true;
}

// Copies the items and leaves both stores as they are. Items lying on the floor are not included,
// so a caller that wants them must collect them itself.
void CollectSectorItems(std::vector<Item> &items)
{
	if (!Sectors.built)
		return;
	for (const ParkedItem &parked : Sectors.parkedItems)
		items.push_back(parked.item);
	items.insert(items.end(), Sectors.carriedItems.begin(), Sectors.carriedItems.end());
}

void ShowCoopTravelHint()
{
	const Player *local = LocalPlayer();
	if (!Sectors.built || !IsCooperative() || IsWorldAuthority() || local == nullptr || !IsAliveHere(*local))
		return;
	// Only calls that pass the checks above are counted, so a dead or absent local hero does not
	// use up the interval.
	Sectors.hints += 1;
	if (Sectors.hints % 100 != 0)
		return;
	const WorldTilePosition tile = local->position.tile;
	const int hx = tile.x < 23 ? -ShiftStep : tile.x >= 90 ? ShiftStep
	                                                       : 0;
	const int hy = tile.y < 23 ? -ShiftStep : tile.y >= 90 ? ShiftStep
	                                                       : 0;
	if (hx == 0 && hy == 0)
		return;
	for (const Player &player : PlayerTable) {
		// With the local hero at column 95 the wanted shift is 32; a living companion at column 20
		// would land on -12, so the party cannot follow and the message is shown once.
		if (IsAliveHere(player) && !PositionFitsWindow(player.position, hx, hy)) {
			Message(RegroupMessage);
			return;
		}
	}
}

bool ApplyAuthoritativeSector(int64_t x, int64_t y, int64_t id)
{
	if (!Sectors.built)
		return x == 0 && y == 0 && id == 0;
	const bool sameOrigin = x == OriginX() && y == OriginY();
	// Holding map id 4, an update with id 3 is stale and refused, id 4 is accepted only with the
	// same origin, and id 6 is accepted even though 5 was never seen.
	if (id < Sectors.mapId || (id == Sectors.mapId && !sameOrigin))
		return false;
	if (!SetSectorOrigin(Sectors.tiling, x, y))
		return false;
	Sectors.mapId = id;
	SetOriginFlags();
	return true;
}

uint32_t TakeParkedSouls()
{
	uint32_t total = 0;
	// The room left is compared before adding, because an unsigned sum would wrap. With a total 5
	// below the maximum, a value of 10 gives the maximum.
	for (const ParkedSoul &soul : Sectors.parkedSouls)
		total = soul.value > std::numeric_limits<uint32_t>::max() - total ? std::numeric_limits<uint32_t>::max() : total + soul.value;
	Sectors.parkedSouls.clear();
	return total;
}

// The order matters. Everything up to ShiftPieceMap works in the old window's tiles and stores
// them with the old origin; everything after it uses the new origin. Returning parked things comes
// after the grids and live actors have moved, since it looks for free cells in the new maps.
// Players move before monsters, which may take over the local player's tile.
bool ShiftSurvivorsWindow(int sx, int sy, std::vector<SoulDrop> &souls, int32_t actBoss, int32_t soulReaper)
{
	if (IsCooperative())
		ParkFallenHunters(sx, sy);
	ParkOrDropMonsters(sx, sy, actBoss, soulReaper);
	ShiftOrParkMissiles(sx, sy);
	ShiftOrParkItems(sx, sy);
	ShiftOrParkSouls(souls, sx, sy);
	ShiftOrParkObjects(sx, sy);
	DeleteRemovedMonsters();
	ProcessLightList();
	ScrollLevelGrids(sx, sy);
	if (!ShiftPieceMap(sx, sy))
		return false;
	Sectors.mapId += 1;
	// The clients' pending worlds hold the window before the shift: the next world goes out anew.
	if (IsCooperative())
		ResetAuthoritativeBaseline();
	SetOriginFlags();
	ShiftPlayers(sx, sy);
	ViewPosition = { ViewPosition.x - sx, ViewPosition.y - sy };
	CursorTargets &cursor = GetItemServices().targets;
	cursor.tileX -= sx;
	cursor.tileY -= sy;
	ShiftMonstersOnMap(sx, sy);
	ShiftLights(sx, sy);
	ReturnParkedItems();
	RefreshSectorFeatures(true);
	ReturnParkedSouls(souls);
	UpdateParkedMonsters(actBoss, soulReaper);
	ReturnParkedMissiles();
	UpdateMissileTileFlags();
	return true;
}

void ProcessSurvivorsSector(std::vector<SoulDrop> &souls, int32_t actBoss, int32_t soulReaper)
{
	Player *local = LocalPlayer();
	if (!Sectors.built || local == nullptr)
		return;
	const bool dungeon = CurrentLevelType != DTYPE_TOWN;
	// Hit points below 64 count as dead outside the town. A solo game then stops here; a
	// cooperative one carries on while another hunter lives.
	const bool localDead = dungeon && local->_pHitPoints < 64;
	if (localDead) {
		if (!IsCooperative())
			return;
		bool otherAlive = false;
		ForEachPlayerHere([&](const Player &player) { otherAlive = otherAlive || (&player != local && IsAliveHere(player)); });
		if (!otherAlive)
			return;
	}
	CountDownParkedMissiles();
	UpdateParkedMonsters(actBoss, soulReaper);
	ReturnParkedHunters();
	RefreshSectorFeatures(false);
	DropCarriedItems();

	// Only living, unparked hunters steer the window. The local player stands in when there are
	// none, so the list is never empty and the limits below always become real tiles.
	std::vector<const Player *> counted;
	if (IsCooperative()) {
		for (const Player &player : PlayerTable) {
			if (IsAliveHere(player) && !IsHunterParked(player))
				counted.push_back(&player);
		}
	}
	if (counted.empty())
		counted.push_back(local);
	int minX = Window;
	int maxX = -1;
	int minY = Window;
	int maxY = -1;
	for (const Player *player : counted) {
		minX = std::min<int>(minX, player->position.tile.x);
		maxX = std::max<int>(maxX, player->position.tile.x);
		minY = std::min<int>(minY, player->position.tile.y);
		maxY = std::max<int>(maxY, player->position.tile.y);
	}
	// The sum is twice the middle of the party, so the window moves when the middle is below 40 or
	// at least 73. A lone hunter at 73 gives 146 and lands on 41, sum 82; one at 39 gives 78 and
	// lands on 71, sum 142. Neither triggers the shift back. Thresholds closer together than the
	// step allows would make the window swing to and fro.
	const auto axisShift = [](int sum) { return sum < 80 ? -ShiftStep : sum >= 146 ? ShiftStep
		                                                                           : 0; };
	const int sx = axisShift(minX + maxX);
	const int sy = axisShift(minY + maxY);
	const bool regroupPass = Sectors.passes % 100 == 0;
	// No shift can still mean a party pulled apart: hunters at columns 10 and 100 sum to 110,
	// which keeps the window still although both are near an edge.
	if (sx == 0 && sy == 0) {
		if (IsCooperative() && regroupPass) {
			const bool spread = std::any_of(counted.begin(), counted.end(), [](const Player *player) {
				const WorldTilePosition t = player->position.tile;
				return t.x <= 22 || t.y <= 22 || t.x >= 90 || t.y >= 90;
			});
			if (spread)
				Message(RegroupMessage);
		}
		return;
	}
	if ((!localDead || !dungeon) && !IsHunterParked(*local) && !PositionFitsWindow(local->position, sx, sy))
		return;
	if (Sectors.mapId == -1)
		return;
	if (IsCooperative()) {
		// On tiles 0 to 111, a sum of 146 needs both extremes at 35 or more and a sum below 80
		// needs them at 79 or less, so the current tiles fit after a 32-tile move. The check still
		// matters for the future, last, old and temp tiles, which the sums ignore.
		for (const Player *player : counted) {
			if (!PositionFitsWindow(player->position, sx, sy)) {
				if (regroupPass)
					Message(RegroupMessage);
				return;
			}
		}
	}
	ShiftSurvivorsWindow(sx, sy, souls, actBoss, soulReaper);
}

} // namespace morvellian

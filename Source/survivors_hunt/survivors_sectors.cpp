#include "survivors_hunt/survivors_sectors.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/lifecycle.hpp"
#include "engine/path_finding.hpp"
#include "engine/random.hpp"
#include "first_person/first_person_services.hpp"
#include "hud/player_messages.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "missiles/missile_processing.hpp"
#include "monsters/monster_movement.hpp"
#include "multiplayer/async_net.hpp"
#include "multiplayer/game_data.hpp"
#include "player_actions/level_changes.hpp"
#include "player_actions/walk_paths.hpp"
#include "players/player.hpp"
#include "players/player_map.hpp"
#include "survivors/survivors_services.hpp"
#include "survivors_hunt/coop_channel.hpp"
#include "text/ui_flags.hpp"
#include "view/lighting.hpp"
#include "view/view_geometry.hpp"
#include "world/object_data.hpp"

namespace morvellian {

namespace {

SurvivorsSectorState Sectors;

constexpr int Window = MapSize;
constexpr int ShiftStep = 32;
constexpr const char *RegroupMessage = "Hunters are too far apart to travel farther. Regroup to continue.";

void Message(const char *text)
{
	AddPlayerMessageTimed(text, UiFlags::ColorWhitegold);
}

bool IsCooperative()
{
	return MultiplayerFlag;
}

bool InWindow(int64_t x, int64_t y)
{
	return x >= 0 && x < Window && y >= 0 && y < Window;
}

bool TileFits(WorldTilePosition tile, int sx, int sy)
{
	return InWindow(tile.x - sx, tile.y - sy);
}

void MoveTile(WorldTilePosition &tile, int sx, int sy)
{
	tile = { static_cast<uint8_t>(tile.x - sx), static_cast<uint8_t>(tile.y - sy) };
}

bool IsZero(WorldTilePosition tile)
{
	return tile.x == 0 && tile.y == 0;
}

int64_t OriginX()
{
	return Sectors.tiling.originX;
}

int64_t OriginY()
{
	return Sectors.tiling.originY;
}

/// The difference between two origins, when it lies within the window size on both axes.
std::optional<Point> OriginDifference(int64_t fromX, int64_t fromY)
{
	const int64_t dx = static_cast<int64_t>(static_cast<uint64_t>(OriginX()) - static_cast<uint64_t>(fromX));
	const int64_t dy = static_cast<int64_t>(static_cast<uint64_t>(OriginY()) - static_cast<uint64_t>(fromY));
	if (dx < -Window || dx > Window || dy < -Window || dy > Window)
		return std::nullopt;
	return Point { static_cast<int>(dx), static_cast<int>(dy) };
}

/// The window tile of a world tile, when the window covers it.
std::optional<Point> WindowTileOf(int64_t x, int64_t y)
{
	const int64_t wx = static_cast<int64_t>(static_cast<uint64_t>(x) - static_cast<uint64_t>(OriginX()));
	const int64_t wy = static_cast<int64_t>(static_cast<uint64_t>(y) - static_cast<uint64_t>(OriginY()));
	if (!InWindow(wx, wy))
		return std::nullopt;
	return Point { static_cast<int>(wx), static_cast<int>(wy) };
}

bool IsPlayerHere(const Player &player)
{
	return player._pActive && player.plrlevel == CurrentLevel && player._pOnSetLevel == OnSetLevel;
}

bool IsAliveHere(const Player &player)
{
	return IsPlayerHere(player) && (CurrentLevelType == DTYPE_TOWN || player._pHitPoints >= 64);
}

/// The players on the level: the local hero first, then the other active ones.
template <typename Fn>
void ForEachPlayerHere(Fn &&fn)
{
	Player *local = LocalPlayer();
	if (local != nullptr)
		fn(*local);
	for (Player &player : PlayerTable) {
		if (&player != local && IsPlayerHere(player))
			fn(player);
	}
}

/// Clears the queued action of every player whose action is one of the kinds and names the target.
void ClearActionsTargeting(std::initializer_list<int> actions, int target)
{
	ForEachPlayerHere([&](Player &player) {
		if (player._pDestParam1 == target && std::find(actions.begin(), actions.end(), player._pDestAction) != actions.end())
			ClearPlayerWalkPathAndAction(player);
	});
}

bool IsMonsterCaster(const Missile &missile, int monster)
{
	return missile.targetKind == TargetKind::Players && missile.source == monster;
}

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

bool IsUnsummonedGolem(size_t index, const Monster &monster)
{
	return index < 4 && monster.position.tile == GolemHoldingTile;
}

void SetOriginFlags()
{
	SurvivorsSectorMapActive = Sectors.built;
	SurvivorsSectorOriginX = Sectors.built ? OriginX() : 0;
	SurvivorsSectorOriginY = Sectors.built ? OriginY() : 0;
}

bool IsCandidatePiece(uint16_t piece)
{
	return piece != 0 && piece < MaxPieces && (PieceFlags[piece] & (PieceSolid | PieceBlocksMissiles)) == 0;
}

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
	if (monster.lightId >= 0 && monster.lightId < MaxLights) {
		const Light &light = Lights[monster.lightId];
		entry.hasLight = true;
		entry.lightRadius = light.radius;
		entry.lightOffset = { light.offsetX, light.offsetY };
		RemoveLight(monster.lightId);
		monster.lightId = -1;
	}
	entry.ordinary = !kept;
	entry.inUse = true;
	monster.position.tile = GolemHoldingTile;
	monster.position.future = GolemHoldingTile;
	monster.position.old = GolemHoldingTile;
	monster.finished = 1;
}

void ParkOrDropMonsters(int sx, int sy, int32_t actBoss, int32_t soulReaper)
{
	for (size_t i = 0; i < ActiveMonsterCount; ++i) {
		const uint32_t index = ActiveMonsters[i];
		Monster &monster = Monsters[index];
		if (IsUnsummonedGolem(index, monster) || Sectors.parkedMonsters[index].inUse || monster.finished != 0
		    || PositionFitsWindow(monster.position, sx, sy))
			continue;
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

void ParkMissile(Missile &missile)
{
	ParkedMissile parked;
	parked.missile = missile;
	parked.originX = OriginX();
	parked.originY = OriginY();
	if (missile.lightId >= 0 && missile.lightId < MaxLights) {
		const Light &light = Lights[missile.lightId];
		parked.hasLight = true;
		parked.lightRadius = light.radius;
		parked.lightOffset = { light.offsetX, light.offsetY };
		RemoveLight(missile.lightId);
		parked.missile.lightId = -1;
	}
	const int kind = static_cast<int>(missile.missileId);
	if (kind >= 89 && kind <= 93)
		parked.missile.position.start = parked.missile.position.tile;
	Sectors.parkedMissiles.push_back(std::move(parked));
}

void ShiftOrParkMissiles(int sx, int sy)
{
	for (auto it = Missiles.begin(); it != Missiles.end();) {
		PrepareMissileShift(*it, sx, sy);
		if (MissileFitsWindow(*it, sx, sy)) {
			ShiftMissileTiles(*it, sx, sy);
			++it;
			continue;
		}
		ParkMissile(*it);
		it = Missiles.erase(it);
	}
}

void ShiftOrParkItems(int sx, int sy)
{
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
		ReleaseActiveFloorItem(i);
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
		Sectors.parkedSouls.push_back({ static_cast<uint32_t>(std::max(soul.value, 0)), OriginX() + soul.x, OriginY() + soul.y });
		return true;
	});
}

void ClearObjectLight(DungeonObject &object)
{
	if (ObjectLightRadius(object.type) <= 0)
		return;
	if (object.param1 == 1)
		RemoveLight(object.lightId);
	object.param1 = 0;
	object.lightId = 0;
}

void ShiftOrParkObjects(int sx, int sy)
{
	for (int i = 0; i < ActiveObjectCount;) {
		const int slot = ActiveObjects[static_cast<size_t>(i)];
		DungeonObject &object = Objects[static_cast<size_t>(slot)];
		if (InWindow(object.position.x - sx, object.position.y - sy)) {
			object.position = { object.position.x - sx, object.position.y - sy };
			++i;
			continue;
		}
		ClearActionsTargeting({ 13, 14, 18 }, slot);
		ClearObjectLight(object);
		ParkedObject parked { object, OriginX() + object.position.x, OriginY() + object.position.y };
		parked.object.sprites = std::nullopt;
		Sectors.parkedObjects.push_back(std::move(parked));
		Sectors.takenFeatures.insert({ Sectors.parkedObjects.back().x, Sectors.parkedObjects.back().y });
		DeleteObject(slot, i);
	}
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

bool ShiftPieceMap(int sx, int sy)
{
	static_assert(sizeof(SurvivorsTileGrid) == sizeof(PieceMap));
	static SurvivorsTileGrid grid;
	std::memcpy(grid.data(), PieceMap, sizeof(PieceMap));
	if (!ShiftSurvivorsTiles(Sectors.tiling, sx, sy, grid))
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

void ParkFallenHunters(int sx, int sy)
{
	for (size_t index = 0; index < std::min<size_t>(PlayerTable.size(), Sectors.parkedHunters.size()); ++index) {
		Player &player = PlayerTable[index];
		if (!IsPlayerHere(player) || CurrentLevelType == DTYPE_TOWN || player._pHitPoints >= 64 || Sectors.parkedHunters[index].inUse
		    || PositionFitsWindow(player.position, sx, sy))
			continue;
		Sectors.parkedHunters[index] = { player.position, OriginX(), OriginY(), true };
		RemovePlayerFromMap(player);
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
		souls.push_back({ tile->x, tile->y, static_cast<int32_t>(std::min<uint32_t>(parked.value, std::numeric_limits<int32_t>::max())) });
		return true;
	});
}

bool IsTileTaken(Point tile)
{
	return FloorItemSlotAt(tile) >= 0 || PlayerMap[tile.x][tile.y] != 0 || MonsterMap[tile.x][tile.y] != 0;
}

bool IsPieceFloor(Point tile)
{
	const uint16_t piece = PieceMap[tile.x][tile.y];
	return piece != 0 && !IsTileSolid(tile);
}

/// Spawns an object without touching the game's random sequence.
DungeonObject *SpawnObjectAside(int type, Point tile, std::optional<uint32_t> seed)
{
	const uint32_t saved = GetGameRandomState();
	if (seed)
		SetGameRandomSeed(*seed);
	DungeonObject *object = SpawnObject(type, tile);
	SetGameRandomSeed(saved);
	return object;
}

void ReturnParkedObjects()
{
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
		DungeonObject *object = SpawnObjectAside(it->object.type, *tile, std::nullopt);
		if (object == nullptr)
			return;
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
		Sectors.takenFeatures.erase({ it->x, it->y });
		it = Sectors.parkedObjects.erase(it);
	}
}

void StepToward(int64_t &value, int64_t from, int64_t to)
{
	if (to > from)
		value += 1;
	else if (to < from)
		value -= 1;
}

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
	if (monster.mode == MonsterMode::Charge && !HasOwnChargeMissile(static_cast<int>(index)))
		StartMonsterStand(monster, monster.facing);
	SetMonsterMapCell(monster, tile, false);
	entry.inUse = false;
	return true;
}

} // namespace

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
	const char *legacy = std::getenv("SKARVENDEL_LEGACY_SURVIVORS_SECTORS");
	if (legacy != nullptr && std::strcmp(legacy, "1") == 0)
		return false;
	return SurvivorsModeActive && (!IsCooperative() || IsAsyncNetActive());
}

void BuildSurvivorsSectorMap()
{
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
	for (int x = 17; x <= 95; x += 2) {
		for (int y = 17; y <= 95; y += 2) {
			const SurvivorsTilePattern block { PieceMap[x - 1][y - 1], PieceMap[x][y - 1], PieceMap[x - 1][y], PieceMap[x][y] };
			if (std::all_of(block.begin(), block.end(), IsCandidatePiece))
				candidates.push_back(block);
		}
	}
	const uint32_t seed = LevelSeeds.seeds[std::min<int>(CurrentLevel, MaxLevelNumber)];
	if (!BuildSurvivorsTilePalette(Sectors.tiling, seed, candidates))
		return;
	Sectors.seed = seed;
	static SurvivorsTileGrid grid;
	FillSurvivorsTiles(Sectors.tiling, grid);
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

void ShiftPositionBlock(ActorPosition &position, int sx, int sy)
{
	MoveTile(position.tile, sx, sy);
	MoveTile(position.future, sx, sy);
	for (WorldTilePosition *tile : { &position.last, &position.old, &position.temp }) {
		if (!IsZero(*tile))
			MoveTile(*tile, sx, sy);
	}
}

int GetMissileShiftClass(int kind)
{
	static constexpr int Class0[] { 0, 2, 3, 5, 8, 9, 11, 12, 14, 20, 23, 25, 26, 36, 48, 52, 58, 59, 62, 64, 66, 76, 78 };
	static constexpr int Class1[] { 1, 4, 6, 7, 15, 21, 22, 24, 27, 41, 42, 49, 53, 56, 57, 70, 77, 81 };
	if (std::find(std::begin(Class0), std::end(Class0), kind) != std::end(Class0) || (kind >= 89 && kind <= 95) || (kind >= 103 && kind <= 107))
		return 0;
	if (std::find(std::begin(Class1), std::end(Class1), kind) != std::end(Class1) || (kind >= 72 && kind <= 75) || (kind >= 98 && kind <= 102))
		return 1;
	if (kind == 61 || kind == 63)
		return 2;
	if (kind == 38 || kind == 71)
		return 3;
	if (kind == 44)
		return 4;
	if (kind == 30 || kind == 39 || kind == 43 || kind == 85)
		return 5;
	return 6;
}

bool IsMissileKindAllowed(int kind)
{
	static constexpr int Exempt[] { 13, 33, 37, 40, 45, 46, 47, 54, 55, 60, 67, 68, 69, 79, 80, 82, 83, 96, 97 };
	if (!HasSurvivorsSectorMap() || !Sectors.built || GetMissileShiftClass(kind) != 6)
		return true;
	return std::find(std::begin(Exempt), std::end(Exempt), kind) != std::end(Exempt);
}

namespace {

bool VariablesSet(const Missile &missile)
{
	return missile.aux1 != 0 || missile.aux2 != 0;
}

bool PairFits(int32_t a, int32_t b, int sx, int sy)
{
	return InWindow(a - sx, b - sy);
}

} // namespace

void PrepareMissileShift(Missile &missile, int sx, int sy)
{
	MissilePosition &p = missile.position;
	const int kind = static_cast<int>(missile.missileId);
	const bool tileFits = TileFits(p.tile, sx, sy);
	if (tileFits && (!TileFits(p.renderTile, sx, sy) || IsZero(p.renderTile)))
		p.renderTile = p.tile;
	if ((kind == 8 || kind == 23) && tileFits && !TileFits(p.start, sx, sy))
		p.start = { static_cast<uint8_t>(p.tile.x - sx + 1 > 111 ? p.tile.x - 1 : p.tile.x + 1), p.tile.y };
	if (kind >= 103)
		return;
	static constexpr int Restart[] { 0, 1, 4, 6, 7, 14, 21, 22, 24, 27, 49, 52, 53, 56, 57, 61, 63, 73, 74, 75, 77 };
	const bool restarts = std::find(std::begin(Restart), std::end(Restart), kind) != std::end(Restart) || (kind >= 98 && kind <= 102);
	if (!restarts || !tileFits)
		return;
	if (!TileFits(p.start, sx, sy)) {
		const WorldTilePosition moved = kind == 14 ? WorldTilePosition { static_cast<uint8_t>(p.tile.x - 1), static_cast<uint8_t>(p.tile.y - 1) } : p.tile;
		if (!TileFits(moved, sx, sy))
			return;
		const int dx = moved.x - p.start.x;
		const int dy = moved.y - p.start.y;
		// The travelled distance from the new start keeps the missile at the same screen position.
		p.traveled.x += ((dy - dx) * 32) << 16;
		p.traveled.y += (-(dx + dy) * 16) << 16;
		p.start = moved;
	}
	if (!TileFits(p.renderTile, sx, sy))
		p.renderTile = p.tile;
	const int shiftClass = GetMissileShiftClass(kind);
	if ((shiftClass == 1 || shiftClass == 2) && VariablesSet(missile) && !PairFits(missile.aux1, missile.aux2, sx, sy)) {
		missile.aux1 = p.tile.x;
		missile.aux2 = p.tile.y;
	}
}

bool MissileFitsWindow(const Missile &missile, int sx, int sy)
{
	const int shiftClass = GetMissileShiftClass(static_cast<int>(missile.missileId));
	if (shiftClass == 5)
		return true;
	if (shiftClass == 6)
		return false;
	const MissilePosition &p = missile.position;
	if (!TileFits(p.tile, sx, sy) || !TileFits(p.start, sx, sy) || !TileFits(p.renderTile, sx, sy))
		return false;
	if (shiftClass >= 1 && shiftClass <= 3 && VariablesSet(missile) && !PairFits(missile.aux1, missile.aux2, sx, sy))
		return false;
	return shiftClass != 3 || PairFits(missile.aux5, missile.aux6, sx, sy);
}

void ShiftMissileTiles(Missile &missile, int sx, int sy)
{
	MissilePosition &p = missile.position;
	const int kind = static_cast<int>(missile.missileId);
	const int shiftClass = GetMissileShiftClass(kind);
	if (shiftClass == 5) {
		if (kind == 30 && TileFits(p.tile, sx, sy) && TileFits(p.start, sx, sy) && TileFits(p.renderTile, sx, sy)) {
			MoveTile(p.tile, sx, sy);
			MoveTile(p.start, sx, sy);
			MoveTile(p.renderTile, sx, sy);
			return;
		}
		const Player *caster = LocalPlayer();
		if (missile.targetKind != TargetKind::Players && missile.source >= 0 && static_cast<size_t>(missile.source) < PlayerTable.size()
		    && PlayerTable[static_cast<size_t>(missile.source)]._pActive)
			caster = &PlayerTable[static_cast<size_t>(missile.source)];
		if (caster == nullptr)
			return;
		// The players move later in the shift: the caster's tile is still the one before it.
		WorldTilePosition anchor = caster->position.tile;
		MoveTile(anchor, sx, sy);
		p.tile = p.start = p.renderTile = anchor;
		return;
	}
	if (shiftClass == 6)
		return;
	MoveTile(p.tile, sx, sy);
	MoveTile(p.start, sx, sy);
	MoveTile(p.renderTile, sx, sy);
	if (shiftClass >= 1 && shiftClass <= 3) {
		if (VariablesSet(missile)) {
			missile.aux1 -= sx;
			missile.aux2 -= sy;
		} else {
			missile.aux1 = p.tile.x;
			missile.aux2 = p.tile.y;
		}
	}
	if (shiftClass == 2) {
		missile.aux4 -= sx;
		missile.aux5 -= sy;
	}
	if (shiftClass == 3) {
		missile.aux5 -= sx;
		missile.aux6 -= sy;
	}
	if (shiftClass == 4) {
		missile.aux2 = std::clamp(missile.aux2 - sy, 1, 111);
		missile.aux3 = std::clamp(missile.aux3 - sy, 1, 111);
		missile.aux4 = std::clamp(missile.aux4 - sx, 1, 111);
		missile.aux5 = std::clamp(missile.aux5 - sx, 1, 111);
		missile.aux6 = std::clamp(missile.aux6 - sx, 1, 111);
	}
}

bool IsMonsterMarkedForSector(int monster)
{
	return monster >= 0 && monster < static_cast<int>(MaxMonsters) && Sectors.parkedMonsters[static_cast<size_t>(monster)].inUse;
}

void CountDownParkedMissiles()
{
	std::erase_if(Sectors.parkedMissiles, [](ParkedMissile &parked) {
		const int kind = static_cast<int>(parked.missile.missileId);
		if (kind >= 89 && kind <= 93)
			return false;
		if (parked.missile.range > 0)
			parked.missile.range -= 1;
		return parked.missile.range <= 0;
	});
}

void UpdateParkedMonsters(int32_t actBoss, int32_t soulReaper)
{
	Sectors.passes += 1;
	for (uint32_t index = 0; index < MaxMonsters; ++index) {
		ParkedMonster &entry = Sectors.parkedMonsters[index];
		if (!entry.inUse)
			continue;
		const int monsterIndex = static_cast<int>(index);
		if (entry.ordinary && !LiveMissileRefersTo(monsterIndex) && !ParkedMissileRefersTo(monsterIndex)) {
			entry.inUse = false;
			continue;
		}
		const Monster &monster = Monsters[index];
		const bool pursues = monsterIndex == actBoss || monsterIndex == soulReaper || monster.hasFlag(MFLAG_GOLEM);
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

void ReturnParkedMissiles()
{
	for (auto it = Sectors.parkedMissiles.begin(); it != Sectors.parkedMissiles.end();) {
		const std::optional<Point> difference = OriginDifference(it->originX, it->originY);
		if (!difference) {
			++it;
			continue;
		}
		Missile copy = it->missile;
		PrepareMissileShift(copy, difference->x, difference->y);
		if (!MissileFitsWindow(copy, difference->x, difference->y)) {
			++it;
			continue;
		}
		ShiftMissileTiles(copy, difference->x, difference->y);
		if (it->hasLight) {
			const int light = AddLight(ToPoint(copy.position.tile), it->lightRadius);
			if (light == NoLight) {
				++it;
				continue;
			}
			ChangeLightOffset(light, it->lightOffset);
			copy.lightId = light;
		}
		Missiles.push_back(std::move(copy));
		it = Sectors.parkedMissiles.erase(it);
	}
}

int SectorFeatureObjectType(uint8_t kind, uint8_t variant, int levelType)
{
	const bool hell = levelType == DTYPE_HELL;
	const bool caves = levelType == DTYPE_CAVES || levelType == DTYPE_HIVE;
	const int v = variant;
	switch (kind) {
	case 0:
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

int TrySpawnSectorFeature(const SurvivorsSectorFeature &feature)
{
	const int64_t wx = static_cast<int64_t>(static_cast<uint64_t>(feature.x) - static_cast<uint64_t>(OriginX()));
	const int64_t wy = static_cast<int64_t>(static_cast<uint64_t>(feature.y) - static_cast<uint64_t>(OriginY()));
	if (wx < 4 || wx > 107 || wy < 4 || wy > 107)
		return 1;
	if (Sectors.takenFeatures.contains({ feature.x, feature.y }))
		return 1;
	const Point tile { static_cast<int>(wx), static_cast<int>(wy) };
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
	if (full || Sectors.featureRetry)
		ReturnParkedObjects();
	if (full) {
		Sectors.pendingFeatures.clear();
		for (int64_t cx = OriginX() - 16; cx <= OriginX() + 96; cx += 16) {
			for (int64_t cy = OriginY() - 16; cy <= OriginY() + 96; cy += 16) {
				const SurvivorsSectorFeatures list = GenerateSurvivorsSectorFeatures(Sectors.seed, cx, cy);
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
	std::erase_if(Sectors.pendingFeatures, [](const SurvivorsSectorFeature &feature) { return TrySpawnSectorFeature(feature) != 2; });
}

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
	if (id < Sectors.mapId || (id == Sectors.mapId && !sameOrigin))
		return false;
	if (!SetSurvivorsTileOrigin(Sectors.tiling, x, y))
		return false;
	Sectors.mapId = id;
	SetOriginFlags();
	return true;
}

uint32_t TakeParkedSouls()
{
	uint32_t total = 0;
	for (const ParkedSoul &soul : Sectors.parkedSouls)
		total = soul.value > std::numeric_limits<uint32_t>::max() - total ? std::numeric_limits<uint32_t>::max() : total + soul.value;
	Sectors.parkedSouls.clear();
	return total;
}

bool ShiftSurvivorsWindow(int sx, int sy, std::vector<SoulDrop> &souls, int32_t actBoss, int32_t soulReaper)
{
	if (IsCooperative())
		ParkFallenHunters(sx, sy);
	ParkOrDropMonsters(sx, sy, actBoss, soulReaper);
	ShiftOrParkMissiles(sx, sy);
	ShiftOrParkItems(sx, sy);
	ShiftOrParkSouls(souls, sx, sy);
	ShiftOrParkObjects(sx, sy);
	DeleteMonsterList();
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
	const auto axisShift = [](int sum) { return sum < 80 ? -ShiftStep : sum >= 146 ? ShiftStep
		                                                                           : 0; };
	const int sx = axisShift(minX + maxX);
	const int sy = axisShift(minY + maxY);
	const bool regroupPass = Sectors.passes % 100 == 0;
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

namespace morvellian {

namespace {

bool IsAsyncCoopGame()
{
	return IsCooperative() && IsAsyncNetActive();
}

} // namespace

bool RequestPartyTravel()
{
	SurvivorsRun &run = GetSurvivorsRun();
	if (!SurvivorsModeActive || IsSurvivorsCampMode() || run.runOver || run.travelPending || GetFirstPersonServices().IsGameMenuOpen())
		return false;
	if (Sectors.built)
		return true;
	if (IsAsyncNetActive() && !IsWorldAuthority()) {
		Message("The party leader chooses when to travel.");
		return true;
	}
	run.travelRequested = true;
	return true;
}

bool TryPartyTravel()
{
	SurvivorsRun &run = GetSurvivorsRun();
	if (!run.travelRequested)
		return false;
	run.travelRequested = false;
	if (run.guardianDue || run.actBoss >= 0 || run.travelPending || GetFirstPersonServices().IsGameMenuOpen()
	    || run.runTick < run.arrivalTick + 3 * run.tickRate) {
		Message("Cannot travel yet. Defeat the guardian or wait after arriving.");
		return false;
	}
	bool west = true;
	bool east = true;
	bool north = true;
	bool south = true;
	uint32_t counted = 0;
	for (uint32_t slot = 0; slot < run.hunters.size(); ++slot) {
		const Player *player = GetSurvivorsHunterPlayer(slot);
		if (!run.hunters[slot].inRun || player == nullptr || !IsSurvivorsHunterHere(slot))
			continue;
		if (CurrentLevelType != DTYPE_TOWN && player->_pHitPoints <= 63)
			continue;
		if (run.hunters[slot].draftOpen) {
			Message("Wait for every hunter to finish choosing a gift.");
			return false;
		}
		const WorldTilePosition tile = player->position.tile;
		west = west && tile.x < 43;
		east = east && tile.x > 69;
		north = north && tile.y < 37;
		south = south && tile.y > 75;
		++counted;
	}
	if (counted == 0)
		return false;
	if (IsAsyncCoopGame() && !GetSurvivorsServices().SurvivorsAuthorityGate())
		return false;
	int32_t x = run.sectorX;
	int32_t y = run.sectorY;
	if (west) {
		--x;
	} else if (east) {
		++x;
	} else if (north) {
		--y;
	} else if (south) {
		++y;
	} else {
		Message(IsAsyncCoopGame() ? "Gather all living hunters at the same edge to travel." : "Move near an edge to travel.");
		return false;
	}
	if (x < -32767 || x > 32767 || y < -32767 || y > 32767 || run.levelSequence == UINT32_MAX)
		return false;
	for (const SoulDrop &soul : run.souls) {
		for (SurvivorsHunter &hunter : run.hunters) {
			if (hunter.inRun)
				hunter.soulExperience += static_cast<uint32_t>(std::max(soul.value, 0));
		}
	}
	run.souls.clear();
	run.lastStepX = x - run.sectorX;
	run.lastStepY = y - run.sectorY;
	run.sectorX = x;
	run.sectorY = y;
	run.levelSequence += 1;
	run.travelPending = true;
	run.sectorArrivalPending = true;
	run.soulReaper = -1;
	// The clients are to learn of this travel reliably, as of the act's first one.
	ForgetReliableCoopTransition();
	const uint8_t level = HuntActDungeonLevel(run.act);
	if (Player *hero = LocalPlayer(); hero != nullptr) {
		if (level < NumLevels)
			hero->_pVisitedLevels[level] = false;
		ClearPlayerWalkPathAndAction(*hero);
		StartNewLvl(*hero, LevelChangeEvent::NextLevel, level);
	}
	return true;
}

uint32_t MixSectorLevelSeed(uint32_t seed)
{
	const SurvivorsRun &run = GetSurvivorsRun();
	if (!SurvivorsModeActive || (run.sectorX == 0 && run.sectorY == 0))
		return seed;
	uint32_t x = seed ^ (run.act * 0xC2B2AE35U) ^ (static_cast<uint32_t>(run.sectorX) * 0x9E3779B9U) ^ (static_cast<uint32_t>(run.sectorY) * 0x85EBCA6BU);
	x ^= x >> 16;
	x *= 0x7FEB352DU;
	x ^= x >> 15;
	x *= 0x846CA68BU;
	x ^= x >> 16;
	return x;
}

Point FindSectorArrivalCell(const bool (&mask)[40][40], int32_t stepX, int32_t stepY)
{
	Point cell { 20, 20 };
	if (stepX == 0) {
		cell.y = stepY == 0 ? 20 : stepY < 0 ? 32
		                                     : 7;
		return cell;
	}
	int highestLow = 0;
	int lowestHigh = 39;
	for (int b = 18; b <= 22; ++b) {
		int low = 40;
		int high = -1;
		for (int a = 0; a < 40; ++a) {
			if (mask[a][b]) {
				low = std::min(low, a);
				high = std::max(high, a);
			}
		}
		highestLow = std::max(highestLow, low);
		lowestHigh = std::min(lowestHigh, high);
	}
	cell.x = stepX < 0 ? lowestHigh - 3 : highestLow + 3;
	return cell;
}

Point PickSectorArrivalTile(Point position, uint32_t seed)
{
	const SurvivorsRun &run = GetSurvivorsRun();
	if (!SurvivorsModeActive || !run.sectorArrivalPending)
		return position;
	bool mask[40][40] {};
	uint32_t s = seed;
	for (int k = 0; k < 6; ++k) {
		const int i = 34 * k;
		const uint32_t a1 = s * 1664525U + 1013904223U;
		const uint32_t a2 = a1 * 1664525U + 1013904223U;
		s = a2;
		const uint32_t first = 3 + ((a1 ^ (a1 >> 16)) % 9);
		const uint32_t last = 28 + ((a2 ^ (a2 >> 16)) % 9);
		for (uint32_t a = first; a <= last; ++a) {
			for (int b = i / 6 + 3; b <= (i + 34) / 6 + 2; ++b)
				mask[a][b] = true;
		}
	}
	const Point cell = FindSectorArrivalCell(mask, run.lastStepX, run.lastStepY);
	return { 2 * cell.x + 16, 2 * cell.y + 16 };
}

} // namespace morvellian

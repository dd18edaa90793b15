/*
 * Advances the active level objects by one tick: a first pass gives each object its own behaviour
 * (door state, light, trap, flame hole, magic circle) and then moves its animation, and a second
 * pass deletes flagged objects. The order matters, since a behaviour can set the frame or counter
 * that the animation step then reads. The param fields change meaning with the type: param1 is a
 * light state for candles and torches but a group number for flame holes.
 */
#include "object_actions/object_actions.hpp"

#include <cstdlib>

#include "levels/level_grids.hpp"
#include "levels/level_services.hpp"
#include "missiles/missile.hpp"
#include "missiles/missile_hits.hpp"
#include "missiles/missile_services.hpp"
#include "monsters/monster.hpp"
#include "object_actions/action_support.hpp"
#include "objects/doors.hpp"
#include "objects/map_changes.hpp"
#include "players/player_map.hpp"
#include "players/player_modes.hpp"
#include "survivors/survivors_services.hpp"
#include "view/lighting.hpp"
#include "world/item_creation_services.hpp"
#include "world/missile_data.hpp"
#include "world/quest_data.hpp"

namespace morvellian {

namespace {

/// Damage of burning crosses and flame holes by level type (hit points, before fire resistance).
int LevelTypeDamage()
{
	switch (CurrentLevelType) {
	case DTYPE_CATHEDRAL: return 6;
	case DTYPE_CATACOMBS: return 8;
	case DTYPE_CAVES: return 10;
	case DTYPE_HELL: return 12;
	case DTYPE_HIVE: return 10;
	case DTYPE_CRYPT: return 12;
	default: return 0;
	}
}

bool IsPlayerOnThisLevel(const Player &player)
{
	return IsPlayerOnActiveLevel(player);
}

void BurnNearCross(const DungeonObject &cross)
{
	Player *local = LocalPlayer();
	if (local == nullptr || local->_pMode == PlayerModeDeath)
		return;
	if (TileOf(*local) != Point { cross.position.x, cross.position.y - 1 })
		return;
	int damage = LevelTypeDamage();
	// Integer division rounds the reduction down: 12 damage at 75 resistance loses 9 and leaves 3.
	// A zero or negative resistance changes nothing.
	if (local->_pFireResist > 0)
		damage -= damage * local->_pFireResist / 100;
	MissileServices &services = GetMissileServices();
	services.ApplyPlayerDamage(DamageType::Fire, *local, 0, 0, damage, false);
	if (CurrentLevelType == DTYPE_TOWN || local->_pHitPoints >= 64)
		services.PlayerSpeak(*local, 67);
}

bool IsDoorwayTaken(Point tile)
{
	if (!InWorldGrid(tile.x, tile.y))
		return false;
	return CorpseMap[tile.x][tile.y] != 0 || MonsterMap[tile.x][tile.y] != 0 || PlayerMap[tile.x][tile.y] != 0
	    || GetItemCreationServices().HasFloorItemAt(tile);
}

void ActOnce(DungeonObject &object)
{
	if (IsDoorType(object.type)) {
		// A closed door (0) stays 0. An open one is judged anew each tick, 2 while its tile is
		// taken and 1 once it is free.
		if (object.param4 != 0)
			object.param4 = IsDoorwayTaken(object.position) ? 2 : 1;
		return;
	}
	switch (object.type) {
	case OBJ_L1LIGHT:
	case OBJ_SKFIRE:
	case OBJ_CANDLE1:
	case OBJ_CANDLE2:
	case OBJ_BOOKCANDLE: UpdateObjectLight(object, 5); break;
	case OBJ_STORYCANDLE:
	case OBJ_L5CANDLE: UpdateObjectLight(object, 3); break;
	case OBJ_TORCHL:
	case OBJ_TORCHR:
	case OBJ_TORCHL2:
	case OBJ_TORCHR2: UpdateObjectLight(object, 8); break;
	case OBJ_BCROSS:
	case OBJ_TBCROSS:
		UpdateObjectLight(object, 5);
		BurnNearCross(object);
		break;
	case OBJ_CRUX1:
	case OBJ_CRUX2:
	case OBJ_CRUX3:
	case OBJ_BARREL:
	case OBJ_BARRELEX:
	case OBJ_SHRINEL:
	case OBJ_SHRINER:
	case OBJ_POD:
	case OBJ_PODEX:
	case OBJ_URN:
	case OBJ_URNEX:
		// Holds the last frame of an object that stays animated: the counter is zeroed here each
		// tick and Animate raises it to 1, short of the delay of 1000, so the frame does not wrap
		// to 1.
		if (object.frame == object.animLen) {
			object.animDelay = 1000;
			object.animCounter = 0;
		}
		break;
	case OBJ_SARC:
	case OBJ_L5SARC:
		if (object.frame == object.animLen)
			object.animated = false;
		break;
	case OBJ_FLAMEHOLE: UpdateFlameHole(object); break;
	case OBJ_TRAPL:
	case OBJ_TRAPR: FireWallTrap(object); break;
	case OBJ_MCIRCLE1:
	case OBJ_MCIRCLE2: UpdateMagicCircle(object); break;
	default: break;
	}
}

void Animate(DungeonObject &object)
{
	if (!object.animated)
		return;
	++object.animCounter;
	if (object.animCounter < object.animDelay)
		return;
	++object.frame;
	object.animCounter = 0;
	if (object.frame > object.animLen)
		object.frame = 1;
}

void IgniteGroup(const DungeonObject &hole)
{
	ForEachLiveObject([&](DungeonObject &other) {
		if (other.type != hole.type || other.param1 != hole.param1)
			return;
		other.param4 = 1;
		other.animated = true;
		other.animDelay = 1;
		other.lightId = AddLight(other.position, 1);
	});
}

} // namespace

void RunObjectTick()
{
	for (int position = 0; position < ActiveObjectCount; ++position) {
		DungeonObject &object = Objects[static_cast<std::size_t>(ActiveObjects[static_cast<std::size_t>(position)])];
		ActOnce(object);
		Animate(object);
	}
	// After a delete the position stays, so the entry that then stands there is tested too; the
	// loop relies on DeleteObject to shrink the active list.
	for (int position = 0; position < ActiveObjectCount;) {
		const int slot = ActiveObjects[static_cast<std::size_t>(position)];
		if (Objects[static_cast<std::size_t>(slot)].deleteFlag)
			DeleteObject(slot, position);
		else
			++position;
	}
}

// Keeps a light only while a player on this level is near. param1 is -1 for an object that stays
// dark, 0 for unlit and 1 for lit. The distance is the larger of the x and y offsets: with radius
// 5 a player 14 tiles away lights it, one at 15 does not.
void UpdateObjectLight(DungeonObject &object, int radius)
{
	if (object.param1 == -1)
		return;
	for (const Player &player : PlayerTable) {
		if (!IsPlayerOnThisLevel(player))
			continue;
		const Point tile = TileOf(player);
		if (std::max(std::abs(tile.x - object.position.x), std::abs(tile.y - object.position.y)) >= radius + 10)
			continue;
		if (object.param1 == 0) {
			// Leaving with param1 still 0, here or when no light could be had, makes the next tick
			// try again.
			if (HasSurvivorsSectorMap() && ActiveLightCount >= 20)
				return;
			object.lightId = AddLight(object.position, radius);
			if (object.lightId == NoLight)
				return;
		}
		object.param1 = 1;
		return;
	}
	if (object.param1 == 1)
		RemoveLight(object.lightId);
	object.param1 = 0;
}

void UpdateFlameHole(DungeonObject &hole)
{
	// With param2 set the hole neither looks for targets nor burns them. If it was burning, its
	// frame steps down: the light shrinks with frames 4 to 2 and goes at 1, where param4 returns
	// to 0.
	if (hole.param2 != 0) {
		if (hole.param4 == 1) {
			--hole.frame;
			if (hole.frame == 1) {
				hole.param4 = 0;
				RemoveLight(hole.lightId);
			} else if (hole.frame <= 4) {
				ChangeLightRadius(hole.lightId, static_cast<int>(hole.frame));
			}
		}
		return;
	}
	if (hole.param4 == 0) {
		// Looks at five tiles centred on the hole: at (20, 30) with param3 2, from (18, 30) to
		// (22, 30).
		for (int d = -2; d <= 2; ++d) {
			const Point tile = hole.param3 == 2 ? Point { hole.position.x + d, hole.position.y } : Point { hole.position.x, hole.position.y + d };
			if (!InWorldGrid(tile.x, tile.y))
				continue;
			if (PlayerMap[tile.x][tile.y] != 0 || MonsterMap[tile.x][tile.y] != 0) {
				IgniteGroup(hole);
				return;
			}
		}
		return;
	}
	const int damage = LevelTypeDamage();
	const DamageType type = GetMissileData(MissileID::FireWallControl).damageType();
	if (Monster *monster = FindMonsterAtTile(hole.position, true); monster != nullptr)
		OtherMissileHitMonster(*monster, damage / 2, damage, 0, MissileID::FireWallControl, type, false);
	if (Player *player = FindPlayerAtTile(hole.position, true); player != nullptr) {
		bool blocked = false;
		MissileHitPlayer(*player, nullptr, 0, damage, 2 * damage, MissileID::FireWallControl, type, false, false, blocked);
	}
	// The burning loop restarts at frame 11, so the frames in which the flame rises are not
	// replayed; the light grows during the first 5 of those.
	if (hole.frame == hole.animLen)
		hole.frame = 11;
	else if (hole.frame <= 5)
		ChangeLightRadius(hole.lightId, static_cast<int>(hole.frame));
}

// Shows by its frame whether a player stands on the circle and leaves in param6 a code that
// depends on the circle's fixed tile. Only the one at (35, 36) with param5 at 3 goes on to change
// the map and move the hero.
void UpdateMagicCircle(DungeonObject &circle)
{
	Player *player = FindPlayerAtTile(circle.position, false);
	const bool first = circle.type == OBJ_MCIRCLE1;
	if (player == nullptr) {
		circle.frame = first ? 1 : 3;
		circle.param6 = 0;
		return;
	}
	circle.frame = first ? 2 : 4;
	if (circle.position == Point { 45, 47 }) {
		circle.param6 = 2;
		return;
	}
	if (circle.position == Point { 26, 46 }) {
		circle.param6 = 1;
		return;
	}
	circle.param6 = 0;
	if (circle.position != Point { 35, 36 } || circle.param5 != 3)
		return;
	circle.param6 = 4;
	Quest &betrayer = Quests[Q_BETRAYER];
	if (betrayer.progress1 <= 4) {
		const bool loading = MapObjectLoadingFlag;
		MapObjectLoadingFlag = true;
		ChangeMapRegion(circle.param1, circle.param2, circle.param3, circle.param4);
		MapObjectLoadingFlag = loading;
		betrayer.progress1 = 4;
		GetLevelServices().SendQuestCommand(true, Q_BETRAYER);
	}
	SpawnMissile(TileOf(*player), { 35, 46 }, 0, MissileID::Phasing, TargetKind::Both, PlayerIndexOf(*player), 0, 0);
	if (IsLocalPlayer(*player))
		GetMissileServices().ClearHeldMouseActions();
	ClearPlayerWalkPath(*player);
	StartStand(*player, Direction::South);
}

void DeleteObjectAtActivePosition(int position)
{
	if (position >= 0 && position < ActiveObjectCount)
		DeleteObject(ActiveObjects[static_cast<std::size_t>(position)], position);
}

} // namespace morvellian

/*
 * Toggles doors and levers by updating object records and the piece grids and, on request, sending
 * a command to the other players. A door's param4 holds its state: 0 closed, 1 open, 2 blocked.
 * OperateDoor reads it to pick the direction, and the functions in doors.cpp write the new state
 * along with the pieces.
 */
#include "objects/door_operations.hpp"

#include <algorithm>

#include "levels/level_grids.hpp"
#include "levels/level_services.hpp"
#include "monsters/monster.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "objects/doors.hpp"
#include "objects/object_state.hpp"
#include "objects/set_piece_objects.hpp"
#include "players/player_map.hpp"
#include "sound/effects.hpp"
#include "world/item_creation_services.hpp"
#include "world/quest_data.hpp"

namespace morvellian {

namespace {

constexpr uint8_t CmdOpenDoor = 39;
constexpr uint8_t CmdCloseDoor = 40;
constexpr uint8_t CmdOperateObject = 41;

bool IsCryptDoor(const DungeonObject &door)
{
	return door.type == OBJ_L5LDOOR || door.type == OBJ_L5RDOOR;
}

/// A dead body, a monster, a floor item or a player stands in the doorway.
bool IsDoorwayTaken(Point tile)
{
	if (!InWorldGrid(tile.x, tile.y))
		return false;
	return CorpseMap[tile.x][tile.y] != 0 || MonsterMap[tile.x][tile.y] != 0 || PlayerMap[tile.x][tile.y] != 0
	    || GetItemCreationServices().HasFloorItemAt(tile);
}

} // namespace

void OperateDoor(DungeonObject &door, bool send)
{
	const bool crypt = IsCryptDoor(door);
	// Kept because the calls below overwrite param4, while the command sent at the end depends on
	// the state before the toggle.
	const int old = door.param4;
	if (old != 0) {
		PlaySfxAtPosition(crypt ? 906 : 10, door.position, true);
		if (IsDoorwayTaken(door.position)) {
			door.param4 = 2;
			return;
		}
		// Undoes the 2 that opening adds. The blocked return comes first, so a door that stays
		// open keeps its open frame.
		door.frame -= 2;
		SetDoorClosedPieces(door);
	} else {
		PlaySfxAtPosition(crypt ? 905 : 11, door.position, true);
		door.frame += 2;
		SetDoorOpenPieces(door);
	}
	RefreshPlayerVisions();
	if (send)
		GetMultiplayerServices().SendLocationCommand(true, old != 0 ? CmdCloseDoor : CmdOpenDoor, door.position.x, door.position.y);
}

void MonsterOpenDoors(Monster &monster)
{
	const Point tile = monster.tile();
	constexpr Point Neighbours[] = { { 0, -1 }, { 0, 1 }, { -1, -1 }, { 1, -1 }, { 1, 1 }, { -1, 1 }, { -1, 0 }, { 1, 0 } };
	for (const Point offset : Neighbours) {
		DungeonObject *door = FindObjectAtTile({ tile.x + offset.x, tile.y + offset.y }, true);
		// OperateDoor toggles, so a door in state 1 or 2 would be closed by this call; only state
		// 0 may pass.
		if (door != nullptr && door->isDoor && door->param4 == 0)
			OperateDoor(*door, true);
	}
}

void OperateLever(DungeonObject &lever, bool send)
{
	if (lever.selectionRegion == 0)
		return;
	PlaySfxAtPosition(50, lever.position, true);
	PullLever(lever);
	if (CurrentLevel == 24 && !OnSetLevel) {
		PlaySfxAtPosition(905, DarazoDoorTile, true);
		Quests[Q_DARAZO].state = QuestDone;
		GetLevelServices().SendQuestCommand(true, Q_DARAZO);
	}
	if (send)
		GetMultiplayerServices().SendLocationCommand(false, CmdOperateObject, lever.position.x, lever.position.y);
}

void OperateFlameLever(DungeonObject &lever)
{
	PlaySfxAtPosition(50, lever.position, true);
	const bool switchOff = lever.frame == 1;
	if (switchOff)
		lever.frame = 2;
	else
		lever.frame -= 1;
	ForEachLiveObject([&](DungeonObject &hole) {
		// SetUpType gives the lever the object type to match in param2 and the group number in
		// param1.
		if (hole.type != lever.param2 || hole.param1 != lever.param1)
			return;
		if (switchOff) {
			hole.param2 = 1;
			hole.animated = false;
		} else {
			hole.param2 = 0;
			// Holes whose param4 is 0 lose the off mark but do not start animating.
			if (hole.param4 != 0)
				hole.animated = true;
		}
	});
}

} // namespace morvellian

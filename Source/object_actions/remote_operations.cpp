#include "object_actions/object_actions.hpp"

#include "engine/random.hpp"
#include "levels/level_grids.hpp"
#include "object_actions/action_support.hpp"
#include "objects/door_operations.hpp"
#include "players/player.hpp"
#include "world/item_creation_services.hpp"

namespace morvellian {

void OperateWeaponRack(DungeonObject &rack, bool sendCommand, bool sendItem)
{
	if (rack.selectionRegion == 0)
		return;
	SetGameRandomSeed(rack.seed);
	constexpr int WeaponTypes[] = { 1, 2, 3, 4 };
	const int pick = GameRandomBelow(4);
	const int type = WeaponTypes[pick >= 0 && pick < 4 ? pick : 0];
	rack.frame += 1;
	rack.selectionRegion = 0;
	GetItemCreationServices().SpawnRandomItemOfType(rack.position, CurrentLevelType != DTYPE_CATHEDRAL, type, 0, sendItem);
	if (sendCommand)
		SendObjectCommand(CmdOperateObject, rack);
}

void ApplyRemoteObjectOperation(Player &player, uint8_t command, DungeonObject &object)
{
	const bool local = IsLocalPlayer(player);
	if (object.isDoor) {
		// In a lockstep game this peer moves the door itself on the tick of the hero's operation (or of the
		// monster's step); the report, which can come before that tick, changes nothing.
		if (local || IsLockstepNetGame())
			return;
		// A door held open by what stands in it (2) is open too: an opening must not close it.
		if ((command == CmdCloseDoor && object.param4 == 0) || (command == CmdOpenDoor && object.param4 != 0))
			return;
		OperateDoor(object, false);
		return;
	}
	// Every lockstep peer on the level uses a shrine on the tick of the hero's use and gives its effect
	// there; the report, which can come before that tick, changes nothing.
	const bool shrine = object.type == OBJ_SHRINEL || object.type == OBJ_SHRINER || object.type == OBJ_GOATSHRINE || object.type == OBJ_CAULDRON;
	if (shrine && IsLockstepNetGame())
		return;
	RouteObjectOperation(player, object, OperationArrival::PeersReport);
}

void BreakObjectRemotely(Player &player, DungeonObject &object)
{
	switch (object.type) {
	case OBJ_CRUX1:
	case OBJ_CRUX2:
	case OBJ_CRUX3: BreakCross(object, false); break;
	case OBJ_BARREL:
	case OBJ_BARRELEX:
	case OBJ_POD:
	case OBJ_PODEX:
	case OBJ_URN:
	case OBJ_URNEX: BreakBarrel(player, object, true, false); break;
	default: break;
	}
}

} // namespace morvellian

/*
 * Answers the player actions' questions about the world by turning bare indices into object, floor
 * item and portal records and passing the work on to the code that owns them. Lookups give none
 * for an index that names nothing live, so callers can hold an index across ticks and test it on
 * use. Callers reach the current implementation through the service slot, which lets an installed
 * one override single methods and inherit the rest.
 */
#include "player_actions/action_world.hpp"

#include <algorithm>

#include "floor/floor_items.hpp"
#include "player_actions/auto_pickup.hpp"
#include "inventory/inventory_grid.hpp"
#include "levels/level_grids.hpp"
#include "object_actions/object_actions.hpp"
#include "objects/object.hpp"
#include "panels/panel_state.hpp"
#include "missiles/town_portals.hpp"
#include "monsters/monster_talk.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "towners/towners.hpp"
#include "utils/service_slot.hpp"

namespace morvellian {

namespace {

ServiceSlot<ActionWorldServices> slot;

} // namespace

ActionWorldServices &GetActionWorldServices()
{
	return slot.Get();
}

ActionWorldServices *SetActionWorldServices(ActionWorldServices *services)
{
	return slot.Set(services);
}

std::optional<Point> ActionWorldServices::FloorItemTile(int floorItem)
{
	if (floorItem < 0 || floorItem >= MaxFloorItems)
		return std::nullopt;
	// The slot's stored tile counts only while the floor map still names this slot there; after
	// the item is gone the old position may remain in the record.
	const Point tile = FloorItems.FloorItemSlots[floorItem].position;
	return FloorItemSlotAt(tile) == floorItem ? std::optional(tile) : std::nullopt;
}

void ActionWorldServices::AutoPickupAround(Player &player)
{
	// The namespace is needed here and in the other forwarding methods: the bare name would find
	// this member first and call itself without end.
	morvellian::AutoPickupAround(player);
}

void ActionWorldServices::PickUpFloorItem(Player &player, int floorItem, bool toHand, bool forRemotePlayer)
{
	if (!forRemotePlayer) {
		RequestFloorItemPickup(player, floorItem, toHand);
		return;
	}
	if (floorItem < 0 || floorItem >= MaxFloorItems)
		return;
	// Copied before the pick-up, which may empty the slot, because the identity is needed
	// afterwards. If the item is still found on the ground, it did not fit and nothing is
	// recorded.
	const Item item = FloorItems.FloorItemSlots[floorItem];
	if (toHand)
		PickUpGroundItem(player, floorItem);
	else
		AutoPickupItem(player, floorItem);
	// Taken here without a request (a lockstep peer or the authority): the level's delta learns it as the
	// grant would have told it.
	if (!item.isEmpty() && FindGroundItemIndex(item.seed, item.IDidx, item.createInfo) < 0)
		GetMultiplayerServices().RecordFloorItemTakenInDelta(item);
}

namespace {

DungeonObject *LiveObject(int object)
{
	if (object < 0 || object >= MaxObjects || Objects[static_cast<std::size_t>(object)].type == OBJ_NULL)
		return nullptr;
	return &Objects[static_cast<std::size_t>(object)];
}

} // namespace

std::optional<ActionObject> ActionWorldServices::ObjectForAction(int object)
{
	const DungeonObject *record = LiveObject(object);
	if (record == nullptr)
		return std::nullopt;
	const Point above { record->position.x, record->position.y - 1 };
	// An object's second tile holds its index plus one, negated, so object 0 stays distinct from
	// an empty cell. Object 6 on (20, 30) covers the tile above when cell (20, 29) holds -7.
	const bool coversAbove = InObjectMap(above) && ObjectMap[above.x][above.y] == -(object + 1);
	return ActionObject { record->position, record->breakState, record->trapped, coversAbove };
}

std::optional<int> ActionWorldServices::BreakableObjectAt(Point tile)
{
	const DungeonObject *object = FindObjectAtTile(tile, true);
	if (object == nullptr || object->breakState != 1)
		return std::nullopt;
	return ObjectIndexOf(*object);
}

void ActionWorldServices::BreakDungeonObject(Player &player, int object)
{
	if (DungeonObject *record = LiveObject(object); record != nullptr)
		morvellian::BreakObject(player, *record);
}

void ActionWorldServices::OperateDungeonObject(Player &player, int object, bool telekinesis)
{
	(void)telekinesis;
	if (DungeonObject *record = LiveObject(object); record != nullptr)
		morvellian::OperateObject(player, *record);
}

void ActionWorldServices::TalkToMonster(Player &player, Monster &monster)
{
	morvellian::TalkToMonster(player, monster);
}

// A wall trap stores the tile of its trigger in param1 and param2. It is disarmed when the object
// found there is this very record, so one object can disarm several traps. The clamp keeps the
// walk inside the active list.
void ActionWorldServices::DisarmTrapsOf(int object)
{
	DungeonObject *record = LiveObject(object);
	if (record == nullptr)
		return;
	for (int i = 0; i < std::clamp(ActiveObjectCount, 0, MaxObjects); ++i) {
		DungeonObject &trap = Objects[static_cast<std::size_t>(ActiveObjects[static_cast<std::size_t>(i)])];
		if ((trap.type == OBJ_TRAPL || trap.type == OBJ_TRAPR) && FindObjectAtTile({ trap.param1, trap.param2 }, true) == record)
			trap.param4 = 1;
	}
	if (record->type == OBJ_TCHEST1 || record->type == OBJ_TCHEST2 || record->type == OBJ_TCHEST3)
		record->trapped = false;
}

void ActionWorldServices::StartQuestTextBox(int text)
{
	morvellian::StartQuestTextBox(static_cast<int16_t>(text));
}

void ActionWorldServices::CloseQuestText()
{
	OpenPanels.questText = false;
}

void ActionWorldServices::TalkToTownerIfNear(Player &player, int towner)
{
	// A negative index would turn into a huge one in the unsigned conversion.
	if (towner >= 0)
		morvellian::TalkToTownerIfNear(player, static_cast<std::size_t>(towner));
}

bool ActionWorldServices::IsPortalTile(Point tile)
{
	return IsPortalAt(CurrentLevel, tile);
}

std::optional<ActionWorldServices::PortalTarget> ActionWorldServices::PortalDestination(int portal)
{
	// The range test must come first, since it guards the array access after it.
	if (portal < 0 || portal >= MaxPortals || !Portals[static_cast<std::size_t>(portal)].open)
		return std::nullopt;
	const Portal &record = Portals[static_cast<std::size_t>(portal)];
	return PortalTarget { static_cast<uint8_t>(record.level), record.setLevel };
}

void ActionWorldServices::SetCurrentPortal(int portal)
{
	// Sixteen bits keep the packed form that `StartWarpToPortal` reads, with a section level in
	// the high byte.
	SetPortalIndex(static_cast<uint16_t>(portal));
}

} // namespace morvellian

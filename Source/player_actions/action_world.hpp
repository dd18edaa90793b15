#pragma once
// What the player actions ask of the world: dungeon objects, floor items, towners, talking monsters,
// portals, the companions, the auto-pickup and the quest text.
//
// Callers reach them through `GetActionWorldServices()`. Real: the objects (object_actions/), the towners'
// talk trigger, the talking monsters (monsters/monster_talk.hpp), the portals (towners/towners.hpp,
// missiles/town_portals.hpp), the quest text box (panels/panel_state.hpp) and the floor items' pick-ups.
// Every other body is the least form that stands until its owner exists: nothing is picked up
// automatically, and companions think only where the game installs their behaviour (the game's start-up). Tests install a scripted implementation with
// `SetActionWorldServices`.
#include <cstdint>
#include <optional>

#include "view/animation.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

struct Monster;
struct Player;

/// What a destination action needs to know of an object.
struct ActionObject {
	Point tile;
	/// 1: breakable and not broken (a barrel), which is attacked rather than operated.
	int8_t breakable = 0;
	bool trapped = false;
	/// The object is two tiles high: it also covers the tile above (y - 1).
	bool coversTileAbove = false;
};

class ActionWorldServices {
public:
	virtual ~ActionWorldServices() = default;

	// Objects: the level's object table (objects/object.hpp).
	/// A live object's slot; none for a slot outside the table or an empty one.
	virtual std::optional<ActionObject> ObjectForAction(int object);
	/// The object on a tile that a melee strike breaks (breakable state 1), or none.
	virtual std::optional<int> BreakableObjectAt(Point tile);
	virtual void BreakDungeonObject(Player &player, int object);
	virtual void OperateDungeonObject(Player &player, int object, bool telekinesis);
	/// Disables the traps triggered by the object and clears the trap flags of trapped chests.
	virtual void DisarmTrapsOf(int object);

	// Floor items (floor/floor_items.hpp, inventory/inventory_grid.hpp) and towners.
	/// The tile of a floor item that still lies on the map, none otherwise.
	virtual std::optional<Point> FloorItemTile(int floorItem);
	/// The pick-up of a floor item: performed for a remote player on the authority, requested for the local
	/// player (to the hand or into the inventory).
	virtual void PickUpFloorItem(Player &player, int floorItem, bool toHand, bool forRemotePlayer);
	virtual void TalkToTownerIfNear(Player &player, int towner);
	/// Returns the cursor to the hand (a disarm from the local player).
	virtual void RestoreHandCursor() { }

	/// The monster's conversation with the player (monsters/monster_talk.hpp).
	virtual void TalkToMonster(Player &player, Monster &monster);

	// Portals.
	/// A portal stands on the tile of the current level (`IsPortalAt`).
	virtual bool IsPortalTile(Point tile);
	struct PortalTarget {
		uint8_t level = 0;
		bool setLevel = false;
	};
	/// The dungeon side of a player's open portal; none for a closed one or an index naming no portal.
	virtual std::optional<PortalTarget> PortalDestination(int portal);
	/// `SetPortalIndex`.
	virtual void SetCurrentPortal(int portal);

	// Companions of a solo party, the auto-pickup and the quest text.
	virtual void CompanionThink(Player &companion, int slot) { (void)companion, (void)slot; }
	/// Picks up the items around the player that the auto-pickup takes.
	virtual void AutoPickupAround(Player &player);
	virtual void StartQuestTextBox(int text);
	virtual void CloseQuestText();
	/// The summoned monsters of the player and the stone curses it cast end (it leaves the level).
	virtual void EndSummonsAndCursesOf(Player &player) { (void)player; }
};

ActionWorldServices &GetActionWorldServices();
/// Installs the services (null: the built-in least ones); returns the previous installed ones.
ActionWorldServices *SetActionWorldServices(ActionWorldServices *services);

} // namespace morvellian

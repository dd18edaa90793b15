#pragma once
// What the player actions ask of the Parts that are not built yet: the outcome of a player's melee strike,
// the missiles a player launches, dungeon objects, floor items, towners, talking monsters, portals, the
// companions, the auto-pickup and the quest text.
//
// Callers reach them through `GetActionWorldServices()`. Real: the towners' talk trigger and the portals
// (towners/towners.hpp, missiles/town_portals.hpp). Every other body is the least form that stands until
// its owner exists: a strike misses, no missile is created, there are no objects or floor items, no
// monster talks, companions neither think nor count their shots, nothing is picked up automatically and no
// quest text is shown. Tests install a scripted implementation with `SetActionWorldServices`.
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

	// Melee strikes. Least: every strike misses.
	/// The strike on a monster (`adjacent` for the two tiles beside a cleaving weapon's target); true on a hit.
	virtual bool PlayerHitsMonster(Player &attacker, Monster &monster, bool adjacent)
	{
		(void)attacker, (void)monster, (void)adjacent;
		return false;
	}
	/// The strike on a player; true when it hit or was blocked.
	virtual bool PlayerHitsPlayer(Player &attacker, Player &target)
	{
		(void)attacker, (void)target;
		return false;
	}

	/// Launches a missile from the player; true when one was created. Least: none is.
	virtual bool SpawnPlayerMissile(Player &player, Point from, Point to, Direction direction, int missile, int damage)
	{
		(void)player, (void)from, (void)to, (void)direction, (void)missile, (void)damage;
		return false;
	}

	// Objects. Least: there are none.
	virtual std::optional<ActionObject> ObjectForAction(int object)
	{
		(void)object;
		return std::nullopt;
	}
	/// The object on a tile that a melee strike breaks (breakable state 1), or none.
	virtual std::optional<int> BreakableObjectAt(Point tile)
	{
		(void)tile;
		return std::nullopt;
	}
	virtual void BreakObject(Player &player, int object) { (void)player, (void)object; }
	virtual void OperateObject(Player &player, int object, bool telekinesis) { (void)player, (void)object, (void)telekinesis; }
	/// Disables the traps triggered by the object and clears the trap flags of trapped chests.
	virtual void DisarmTrapsOf(int object) { (void)object; }

	// Floor items (least: there are none) and towners.
	virtual std::optional<Point> FloorItemTile(int floorItem)
	{
		(void)floorItem;
		return std::nullopt;
	}
	/// The pick-up of a floor item: performed for a remote player on the authority, requested from the
	/// others for the local player (to the hand or into the inventory).
	virtual void PickUpFloorItem(Player &player, int floorItem, bool toHand, bool forRemotePlayer)
	{
		(void)player, (void)floorItem, (void)toHand, (void)forRemotePlayer;
	}
	virtual void TalkToTownerIfNear(Player &player, int towner);
	/// Returns the cursor to the hand (a disarm from the local player).
	virtual void RestoreHandCursor() { }

	/// The monster's conversation with the player.
	virtual void TalkToMonster(Player &player, Monster &monster) { (void)player, (void)monster; }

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
	virtual void OnCompanionShotReleased(Player &player) { (void)player; }
	/// Picks up the items around the player that the auto-pickup takes.
	virtual void AutoPickupAround(Player &player) { (void)player; }
	virtual void StartQuestTextBox(int text) { (void)text; }
	virtual void CloseQuestText() { }
	/// The summoned monsters of the player and the stone curses it cast end (it leaves the level).
	virtual void EndSummonsAndCursesOf(Player &player) { (void)player; }
};

ActionWorldServices &GetActionWorldServices();
/// Installs the services (null: the built-in least ones); returns the previous installed ones.
ActionWorldServices *SetActionWorldServices(ActionWorldServices *services);

} // namespace morvellian

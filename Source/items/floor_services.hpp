#pragma once
// What the areas below the floor item table (item generation, the players) ask of it: taking and giving
// back a floor slot, placing an item on or near a tile, the two tile tests of dropped and created items,
// the search for an item by its key, and gold piles.
//
// Callers reach it through `GetFloorServices()`. The real table is the floor area's (floor/floor_items.hpp),
// which the start-up installs with `InstallFloorItems`; the bodies here are the least forms that stand
// while nothing is installed: the floor has no room, so nothing is created, no tile takes an item and
// every search finds nothing. Tests install the real table or a recording implementation with
// `SetFloorServices`.
#include <cstdint>
#include <optional>
#include <string_view>

#include "items/item.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// At most this many items lie on a level.
inline constexpr int MaxFloorItems = 127;

class FloorServices {
public:
	virtual ~FloorServices() = default;

	/// Items lying on the floor now (0..127).
	virtual int ActiveFloorItemCount() { return MaxFloorItems; }
	/// A free floor slot holding an empty item, or -1 when the level already holds 127 items.
	virtual int AllocateFloorItem() { return -1; }
	/// The item of a floor slot (0..126), null outside.
	virtual Item *FloorItem(int slot)
	{
		(void)slot;
		return nullptr;
	}
	/// Puts the slot's item on a free tile of the 3 x 3 block around the tile, else of growing squares.
	virtual bool PlaceFloorItemNear(int slot, Point tile)
	{
		(void)slot, (void)tile;
		return false;
	}
	/// Puts the slot's item exactly on the tile (its position and map cell).
	virtual void PlaceFloorItemAt(int slot, Point tile) { (void)slot, (void)tile; }
	/// A quest item at the tile (or at random where `randomArea` x `randomArea` tiles are free).
	virtual void PlaceQuestItem(int16_t base, Point tile, int randomArea, uint8_t selectionRegion, bool send)
	{
		(void)base, (void)tile, (void)randomArea, (void)selectionRegion, (void)send;
	}
	/// Gives back a slot whose item could not be made (or that is picked up).
	virtual void DeleteFloorItem(int slot) { (void)slot; }
	/// Starts the floor animation of a new item (the fall shown unless the local player is still entering
	/// the level) and clears `identified`.
	virtual void SetUpItemAnimation(Item &item) { item.identified = false; }
	/// Restarts the floor animation that the item's graphic (`curs`) chooses and clears `postDraw` and
	/// `request`: playing (`animFlag` set, selection region 0), or standing on its last frame (`animFlag`
	/// clear, selection region 1). The least form sets the flags without sprites.
	virtual void SetItemAnimation(Item &item, bool showAnimation)
	{
		item.postDraw = false;
		item.request = false;
		item.animFlag = showAnimation;
		item.selectionRegion = showAnimation ? 0 : 1;
	}

	/// The tile takes an item that a player drops.
	virtual bool CanPutItemAt(Point tile)
	{
		(void)tile;
		return false;
	}
	/// The tile takes a created item: on the map, walkable, and no item, monster, player or object there.
	virtual bool IsTileFreeForItem(Point tile)
	{
		(void)tile;
		return false;
	}
	/// A copy of the item on the floor at the tile, announced as a respawned item; -1 (nothing made) when
	/// 127 items lie on the floor.
	virtual int RespawnDeadItem(const Item &item, Point tile)
	{
		(void)item, (void)tile;
		return -1;
	}
	/// The first floor item with that key, as an index into the active list, or -1.
	virtual int FindGroundItemIndex(uint32_t seed, int16_t baseIndex, uint16_t createInfo)
	{
		(void)seed, (void)baseIndex, (void)createInfo;
		return -1;
	}
	/// An ear of the hero: base item 23 named after the hero, its graphic 19 + the top two bits of the ear
	/// byte and its value the low six bits. Least: an empty item.
	virtual void MakeEarItem(Item &item, uint16_t createInfo, uint32_t seed, uint8_t earByte, std::string_view heroName)
	{
		(void)createInfo, (void)seed, (void)earByte, (void)heroName;
		item.clear();
	}
	/// A gold pile of that many coins with a new seed and its graphic by size. Least: an empty item.
	virtual void InitGoldItem(Item &item, int amount)
	{
		(void)amount;
		item.clear();
	}
};

FloorServices &GetFloorServices();
/// Installs the services (null: the built-in least ones); returns the previous installed ones.
FloorServices *SetFloorServices(FloorServices *services);

} // namespace morvellian

#pragma once
// The floor items that world code creates: objects that give items, quest events, towners and monster
// drops ask for them here by item kind and tile; the item code's floor items answer.
//
// Callers reach them through `GetItemCreationServices()`. Least until the floor items are built: nothing is
// created (the floor has no room) and no tile takes an item. Tests install a recording implementation
// with `SetItemCreationServices`, which sees the calls and the game generator's state at each.
#include <cstdint>
#include <optional>

#include "utils/rectangle.hpp"

namespace morvellian {

class ItemCreationServices {
public:
	virtual ~ItemCreationServices() = default;

	/// A random item of the level's quality at or near the tile.
	virtual void SpawnRandomItemAt(Point tile, bool onlyGood, bool sendItem) { (void)tile, (void)onlyGood, (void)sendItem; }
	/// A random useful item (potion or scroll class) at or near the tile.
	virtual void SpawnUsefulItemAt(Point tile, bool sendItem) { (void)tile, (void)sendItem; }
	/// A random base item of the item type (and misc kind, -1 any) at or near the tile; gold needs no base.
	virtual void SpawnRandomItemOfType(Point tile, bool onlyGood, int itemType, int miscId, bool sendItem)
	{
		(void)tile, (void)onlyGood, (void)itemType, (void)miscId, (void)sendItem;
	}
	/// A base item by item id at the tile or, when `randomArea` is above 0, at a random free place.
	virtual void SpawnQuestItemAt(int itemId, Point tile, int randomArea, bool sendItem)
	{
		(void)itemId, (void)tile, (void)randomArea, (void)sendItem;
	}
	/// That unique item at the tile or the nearest free one; the level is given or derived from the level.
	virtual void SpawnUniqueItemAt(int uniqueIndex, Point tile, std::optional<int> itemLevel, bool announce, bool exactTile)
	{
		(void)uniqueIndex, (void)tile, (void)itemLevel, (void)announce, (void)exactTile;
	}
	/// An item of the id at the tile with the current item level.
	virtual void SpawnItemWithIdAt(int itemId, Point tile, bool sendItem) { (void)itemId, (void)tile, (void)sendItem; }
	/// The farmer's rune bomb at the tile (or the nearest free one).
	virtual void SpawnRuneBombAt(Point tile, bool sendItem) { (void)tile, (void)sendItem; }
	/// A random amulet of the item level at the tile (the girl's reward).
	virtual void SpawnAmuletAt(Point tile, int itemLevel, bool sendItem) { (void)tile, (void)itemLevel, (void)sendItem; }
	/// A magic item of the type with the cursor graphic (the slain hero's class item).
	virtual void SpawnMagicItemOfType(Point tile, int itemType, int cursorGraphic, bool sendItem)
	{
		(void)tile, (void)itemType, (void)cursorGraphic, (void)sendItem;
	}
	/// A spell book of the spell.
	virtual void SpawnSpellBookAt(Point tile, int spell, bool sendItem) { (void)tile, (void)spell, (void)sendItem; }
	/// The nearest tile, up to 50 tiles away, where an item can lie; none.
	virtual std::optional<Point> FindItemDropTileNear(Point tile)
	{
		(void)tile;
		return std::nullopt;
	}
	/// The number of floor items (at most 127).
	virtual int FloorItemCount() { return 0; }
	/// A floor item lies on the tile (the item grid).
	virtual bool HasFloorItemAt(Point tile)
	{
		(void)tile;
		return false;
	}
};

ItemCreationServices &GetItemCreationServices();
/// Installs the services (null: the built-in least ones); returns the previous installed ones.
ItemCreationServices *SetItemCreationServices(ItemCreationServices *services);

} // namespace morvellian

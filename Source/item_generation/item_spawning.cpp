// The functions that create items on the floor: an item of a base, a random one, one of a type, a useful
// one, a spell book, and the magic items of quests and objects, each put near its position and announced
// to the network as asked. Every creator stops before its first draw when the floor is full.
#include "item_generation/item_generation.hpp"

#include <algorithm>

#include "engine/random.hpp"
#include "item_generation/item_generation_support.hpp"
#include "items/floor_services.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "players/player.hpp"
#include "world/world_ids.hpp"

namespace morvellian {

using item_generation_support::MaxGenerationAttempts;
using item_generation_support::SkippedInSinglePlayer;

namespace {

/// Every creator stops before its first draw when 127 items lie on the floor.
bool FloorIsFull()
{
	return GetFloorServices().ActiveFloorItemCount() >= MaxFloorItems;
}

/// Announces a new floor item as asked.
void AnnounceFloorItem(int index, Item &item, bool send, bool delta, bool spawn)
{
	MultiplayerServices &network = GetMultiplayerServices();
	if (send)
		network.SendItemCommandAt(false, CmdNewFloorItem, item.position.x, item.position.y, item);
	if (delta)
		network.RecordFloorItemInLevelDelta(index);
	if (spawn)
		network.SendItemCommandAt(false, CmdSpawnItem, item.position.x, item.position.y, item);
}

/// Puts a repeatedly generated item on the floor and announces it, or gives its slot back when it could
/// not be made.
void PlaceOrGiveBack(int index, Point position, bool made, bool send, bool delta, bool spawn)
{
	FloorServices &floor = GetFloorServices();
	if (!made) {
		floor.DeleteFloorItem(index);
		return;
	}
	floor.PlaceFloorItemNear(index, position);
	AnnounceFloorItem(index, *floor.FloorItem(index), send, delta, spawn);
}

} // namespace

void SpawnItemFromBaseAt(Point position, int16_t base, bool onlyGood, bool send, bool delta, bool spawn)
{
	if (base < 0)
		return;
	FloorServices &floor = GetFloorServices();
	const int index = floor.AllocateFloorItem();
	if (index < 0)
		return;
	Item &item = *floor.FloorItem(index);
	floor.PlaceFloorItemNear(index, position);
	const int level = 2 * ItemLevelOfCurrentMap();
	const auto seed = static_cast<uint32_t>(NextGameRandom());
	GenerateItem(GeneratingPlayer(), item, base, seed, level, 1, onlyGood, delta);
	EnforceUniqueOncePerGame(item, base, level, 1, onlyGood, delta);
	if (item.isEmpty()) {
		floor.DeleteFloorItem(index);
		return;
	}
	floor.SetUpItemAnimation(item);
	AnnounceFloorItem(index, item, send, delta, spawn);
}

void SpawnRandomItemAt(Point position, bool onlyGood, bool send, bool delta)
{
	if (FloorIsFull())
		return;
	const int maxLevel = 2 * ItemLevelOfCurrentMap();
	int16_t base = IDI_GOLD;
	if (onlyGood)
		base = SelectRandomBaseItem(false, GoodItemPredicate(maxLevel));
	else if (GameRandomBelow(100) <= 25)
		base = SelectRandomBaseItem(false, AnyItemPredicate(maxLevel));
	SpawnItemFromBaseAt(position, base, onlyGood, send, delta, false);
}

void SpawnRandomItemOfType(Point position, bool onlyGood, ItemType type, int miscId, bool send, bool delta, bool spawn)
{
	if (FloorIsFull())
		return;
	const int16_t base = type == ItemType::Gold ? IDI_GOLD : SelectRandomBaseItem(false, ItemOfTypePredicate(2 * ItemLevelOfCurrentMap(), type, miscId));
	SpawnItemFromBaseAt(position, base, onlyGood, send, delta, spawn);
}

void SpawnUsefulItemAt(Point position, bool send)
{
	FloorServices &floor = GetFloorServices();
	const int index = floor.AllocateFloorItem();
	if (index < 0)
		return;
	Item &item = *floor.FloorItem(index);
	floor.PlaceFloorItemNear(index, position);
	GenerateUsefulItem(item, static_cast<uint32_t>(NextGameRandom()), ItemLevelOfCurrentMap());
	AnnounceFloorItem(index, item, send, false, false);
}

void SpawnSpellBookAt(Point position, SpellID spell, bool send, bool delta)
{
	if (FloorIsFull())
		return;
	int level = CurrentLevel;
	if (AshmournActive) {
		level = GetSpellBookLevel(static_cast<int>(spell)) + 1;
		if (level < 1)
			return;
	}
	const int16_t base = SelectRandomBaseItem(false, ItemOfTypePredicate(2 * level, ItemType::Misc, static_cast<int>(item_misc_id::Book)));
	FloorServices &floor = GetFloorServices();
	const int index = floor.AllocateFloorItem();
	if (index < 0)
		return;
	Item &item = *floor.FloorItem(index);
	// A book of the spell can only come when the book draw counts the spell at this level.
	const int bookLevel = GetSpellBookLevel(static_cast<int>(spell));
	bool made = base >= 0 && bookLevel != -1 && bookLevel <= std::max(level, 1) && !SkippedInSinglePlayer(static_cast<int>(spell));
	for (int attempt = 0; made; ++attempt) {
		if (attempt == MaxGenerationAttempts) {
			made = false;
			break;
		}
		item.clear();
		GenerateItem(GeneratingPlayer(), item, base, static_cast<uint32_t>(NextGameRandom()), 2 * level, 1, true, delta);
		floor.SetUpItemAnimation(item);
		if (item.miscId == item_misc_id::Book && item.spell == spell)
			break;
	}
	PlaceOrGiveBack(index, position, made, send, delta, false);
}

void SpawnMagicItemAt(Point position, int level, ItemType type, int miscId, uint8_t graphic, bool send, bool delta, bool spawn)
{
	if (FloorIsFull())
		return;
	FloorServices &floor = GetFloorServices();
	const int index = floor.AllocateFloorItem();
	if (index < 0)
		return;
	Item &item = *floor.FloorItem(index);
	// The picture must be one that a row of the type, or a unique of such a row, has.
	const ItemPredicate predicate = ItemOfTypePredicate(2 * level, type, miscId);
	bool made = false;
	for (std::size_t i = 0; i < ItemTable.size() && !made; ++i) {
		const ItemData &row = ItemTable[i];
		if (!IsItemAvailable(static_cast<int>(i)) || row.dropRate == 0 || !predicate(row))
			continue;
		made = row.cursorGraphic == graphic;
		for (const UniqueItemData &unique : UniqueItemTable)
			made = made || (unique.uniqueBaseItem == row.uniqueBaseItem && unique.cursorGraphic == graphic);
	}
	for (int attempt = 0; made; ++attempt) {
		const int16_t base = SelectRandomBaseItem(false, predicate);
		if (attempt == MaxGenerationAttempts || base < 0) {
			made = false;
			break;
		}
		item.clear();
		GenerateItem(GeneratingPlayer(), item, base, static_cast<uint32_t>(NextGameRandom()), 2 * level, 1, true, delta);
		EnforceUniqueOncePerGame(item, base, 2 * level, 1, true, delta);
		floor.SetUpItemAnimation(item);
		if (!item.isEmpty() && item.curs == graphic)
			break;
	}
	PlaceOrGiveBack(index, position, made, send, delta, spawn);
}

void SpawnAmuletAt(Point position, int level, bool send, bool delta, bool spawn)
{
	SpawnMagicItemAt(position, level, ItemType::Amulet, static_cast<int>(item_misc_id::Amulet), std::to_underlying(ItemCursorGraphic::Amulet), send, delta,
	    spawn);
}

void SpawnMagicArmorAt(Point position, ItemType type, uint8_t graphic, bool send, bool delta)
{
	SpawnMagicItemAt(position, ItemLevelOfCurrentMap(), type, 0, graphic, send, delta, false);
}

void SpawnMagicWeaponAt(Point position, ItemType type, uint8_t graphic, bool send, bool delta)
{
	const int miscId = type == ItemType::Staff ? static_cast<int>(item_misc_id::Staff) : 0;
	SpawnMagicItemAt(position, ItemLevelOfCurrentMap(), type, miscId, graphic, send, delta, false);
}

} // namespace morvellian

/*
 * Turns a monster's death or a request for a named unique into an item on the floor. Both entry
 * points reserve a floor slot, place it near or on the tile, generate the item there and delete
 * the slot if generation leaves it empty. Monster drops with a unique flag are handed to the
 * unique path. The random draws come from the game's shared generator, so their order affects
 * later results.
 */
#include "item_generation/item_drops.hpp"

#include <optional>

#include "engine/lifecycle.hpp"
#include "engine/path_finding.hpp"
#include "engine/random.hpp"
#include "item_generation/item_generation.hpp"
#include "items/floor_services.hpp"
#include "items/item_data.hpp"
#include "levels/level_services.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "players/player.hpp"
#include "world/world_ids.hpp"
#include "world/quest_data.hpp"

namespace morvellian {

namespace {

constexpr int16_t IdiBrain = 18;
constexpr int BrainDue = 5;
// Moving progress from 5 to 6 makes the due check fail for later kills, so the drop is triggered
// once.
constexpr int BrainDropped = 6;

/// The first base row that a unique's base names.
std::optional<int16_t> BaseRowOfUnique(int unique)
{
	const UniqueBaseItem wanted = UniqueItemTable[unique].uniqueBaseItem;
	// Scans upward, so the lowest matching row wins when several share a base.
	for (std::size_t i = 0; i < ItemTable.size(); ++i) {
		if (ItemTable[i].uniqueBaseItem == wanted)
			return static_cast<int16_t>(i);
	}
	return std::nullopt;
}

} // namespace

void DropMonsterItem(const MonsterDropFacts &monster, Point tile, bool send, bool announce)
{
	FloorServices &floor = GetFloorServices();
	MultiplayerServices &net = GetMultiplayerServices();
	// The low 12 bits carry the unique's index. Spawning is told not to send, because this branch
	// sends its own command; a failed spawn ends the drop with no ordinary item instead.
	if ((monster.treasure & TreasureSpecialUnique) != 0 && !GetLevelServices().LacksFullQuests()) {
		const Item *item = SpawnUniqueItem(monster.treasure & 0xFFF, tile, std::nullopt, false, false);
		if (item != nullptr && send)
			net.SendItemCommandAt(false, CmdNewFloorItem, item->position.x, item->position.y, *item);
		return;
	}
	const int uniqueChance = monster.unique ? 15 : 1;
	bool onlyGood = true;
	int16_t base = IDI_NONE;
	if (monster.unique || (monster.treasure & TreasureSpecialUnique) != 0) {
		base = SelectRandomBaseItem(false, GoodItemPredicate(monster.itemLevel));
	} else {
		bool brain = false;
		Quest &mushroom = Quests[Q_MUSHROOM];
		if (mushroom.state == QuestActive && mushroom.progress1 == BrainDue) {
			// In single player the quest item replaces the ordinary drop and skips the no-drop
			// flag. In multiplayer it is placed separately, only when sending, and the ordinary
			// roll still follows.
			if (!MultiplayerFlag) {
				mushroom.progress1 = BrainDropped;
				GetLevelServices().SendQuestCommand(false, Q_MUSHROOM);
				brain = true;
			} else if (send) {
				mushroom.progress1 = BrainDropped;
				GetLevelServices().SendQuestCommand(false, Q_MUSHROOM);
				const Point place = FindTileByCrawl([&](Point candidate) { return floor.IsTileFreeForItem(candidate); }, tile, 1, 50).value_or(Point {});
				floor.PlaceQuestItem(IdiBrain, place, 0, 0, true);
			}
		}
		if (brain) {
			base = IdiBrain;
		} else {
			if ((monster.treasure & TreasureNoDrop) != 0)
				return;
			onlyGood = false;
			// With rolls of 0 to 99, 41 in 100 go on; of those, 74 in 100 become gold, so about
			// 30% of kills give gold and 11% an item.
			if (GameRandomBelow(100) > 40)
				return;
			base = GameRandomBelow(100) > 25 ? IDI_GOLD : SelectRandomBaseItem(true, AnyItemPredicate(monster.itemLevel));
		}
	}
	if (base < 0)
		return;
	// Reserved only once a base is chosen, so a kill that drops nothing uses no slot.
	const int slot = floor.AllocateFloorItem();
	if (slot < 0)
		return;
	Item &item = *floor.FloorItem(slot);
	floor.PlaceFloorItemNear(slot, tile);
	const Player &player = GeneratingPlayer();
	GenerateItem(player, item, base, static_cast<uint32_t>(NextGameRandom()), monster.typeLevel, uniqueChance, onlyGood, false, 0, false);
	EnforceUniqueOncePerGame(item, base, monster.typeLevel, uniqueChance, onlyGood, false);
	if (item.isEmpty()) {
		floor.DeleteFloorItem(slot);
		return;
	}
	floor.SetUpItemAnimation(item);
	if (send)
		net.SendItemCommandAt(false, CmdNewFloorItem, item.position.x, item.position.y, item);
	if (announce)
		net.SendItemCommandAt(false, CmdSpawnItem, item.position.x, item.position.y, item);
}

Item *SpawnUniqueItem(int unique, Point tile, std::optional<int> level, bool send, bool exact)
{
	if (unique < 0 || static_cast<std::size_t>(unique) >= UniqueItemTable.size())
		return nullptr;
	FloorServices &floor = GetFloorServices();
	const int slot = floor.AllocateFloorItem();
	if (slot < 0)
		return nullptr;
	if (exact && floor.CanPutItemAt(tile))
		floor.PlaceFloorItemAt(slot, tile);
	else
		floor.PlaceFloorItemNear(slot, tile);
	Item &item = *floor.FloorItem(slot);
	// Kept aside because generation writes into this same item; restored below before the position
	// is sent.
	const Point position = item.position;
	const std::optional<int16_t> row = BaseRowOfUnique(unique);
	if (!row) {
		floor.DeleteFloorItem(slot);
		return nullptr;
	}
	const int mapLevel = ItemLevelOfCurrentMap();
	const Player &player = GeneratingPlayer();
	if (GameDifficulty == 0) {
		RollItemAttributes(item, *row, mapLevel);
		ApplyUnique(player, item, unique);
	} else {
		// Above difficulty 0 the result is a good item of the same type, not necessarily the named
		// unique. A level of 8 gives a drop level of 16.
		const int dropLevel = 2 * level.value_or(mapLevel);
		const int16_t base = SelectRandomBaseItem(false, SameItemTypePredicate(*row));
		GenerateItem(player, item, base, static_cast<uint32_t>(NextGameRandom()), dropLevel, 15, true, false, 0, false);
		EnforceUniqueOncePerGame(item, base, dropLevel, 15, true, false);
	}
	item.position = position;
	if (item.isEmpty()) {
		floor.DeleteFloorItem(slot);
		return nullptr;
	}
	floor.SetUpItemAnimation(item);
	if (send)
		GetMultiplayerServices().SendItemCommandAt(false, CmdSpawnItem, item.position.x, item.position.y, item);
	return &item;
}

} // namespace morvellian

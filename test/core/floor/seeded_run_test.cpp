// A seeded run of the whole core on the synthetic data folder: the hero goes down to the first cathedral
// level, kills monsters, picks up what they drop, equips one item and drops another. A probe writes the
// floor, the belongings and the generator's state as JSON; two runs of the same seed write the same.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/game/game_test_support.hpp"
#include "core/host_interface/fresh_process.hpp"
#include "core/host_interface/host_ticks.hpp"
#include "engine/random.hpp"
#include "fixtures/datatree/data_tree.hpp"
#include "fixtures/gamedata/game_data.hpp"
#include "floor/floor_items.hpp"
#include "host_interface/host_api.hpp"
#include "host_interface/host_interface.hpp"
#include "inventory/inventory_grid.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_ai_services.hpp"
#include "player_actions/level_changes.hpp"
#include "player_actions/walk_paths.hpp"
#include "players/player.hpp"
#include "players/player_inventory.hpp"
#include "players/player_item_bonuses.hpp"
#include "players/player_map.hpp"
#include "players/player_modes.hpp"

namespace morvellian {
namespace {

using test::TickUntil;

/// The hero moves to a free tile next to the target, as if it had walked there.
bool StepBeside(Player &hero, Point target)
{
	for (int dx = -1; dx <= 1; ++dx) {
		for (int dy = -1; dy <= 1; ++dy) {
			const Point tile { target.x + dx, target.y + dy };
			if ((dx == 0 && dy == 0) || !IsPositionFreeForPlayer(hero, tile))
				continue;
			RemovePlayerFromMap(hero);
			hero.position.tile = hero.position.future = hero.position.old = { static_cast<uint8_t>(tile.x), static_cast<uint8_t>(tile.y) };
			StartStand(hero, static_cast<Direction>(hero._pDir));
			return true;
		}
	}
	return false;
}

/// A live monster of the level that the hero can fight.
std::optional<int> NextFoe()
{
	for (size_t i = 0; i < ActiveMonsterCount; ++i) {
		const int index = static_cast<int>(ActiveMonsters[i]);
		const Monster &monster = Monsters[static_cast<size_t>(index)];
		if (index >= 4 && monster.life >= 64 && !IsMonsterTalking(monster))
			return index;
	}
	return std::nullopt;
}

std::string ItemJson(const Item &item)
{
	return fmt::format(R"({{"base":{},"seed":{},"createInfo":{},"value":{}}})", item.IDidx, item.seed, item.createInfo, item.value);
}

/// The probe: floor items in list order with their tiles, the belongings, and the generator's state.
std::string ProbeJson(const Player &hero, int kills, int pickedUp)
{
	std::string floor;
	for (int i = 0; i < FloorItems.ActiveFloorItemCount; ++i) {
		const Item &item = ActiveFloorItem(i);
		floor += fmt::format(R"({}{{"x":{},"y":{},"item":{}}})", i == 0 ? "" : ",", item.position.x, item.position.y, ItemJson(item));
	}
	std::string inventory;
	for (int i = 0; i < hero._pNumInv; ++i)
		inventory += (i == 0 ? "" : ",") + ItemJson(hero._pInventory[i]);
	std::string equipment;
	for (int i = 0; i < NumBodySlots; ++i)
		equipment += (i == 0 ? "" : ",") + ItemJson(hero._pEquipment[i]);
	return fmt::format(R"({{"level":{},"kills":{},"pickedUp":{},"gold":{},"random":{},"floor":[{}],"inventory":[{}],"equipment":[{}]}})",
	    static_cast<int>(CurrentLevel), kills, pickedUp, hero._pGold, GetGameRandomState(), floor, inventory, equipment);
}

/// One run of the seed, its probe written to the file.
void SeededRun(const test::DataTree &tree, const std::filesystem::path &probe)
{
	test::Args args = test::HeroArgs(tree);
	HostInitConfig config { 7, args.argc(), args.argv(), 640, 480 };
	ASSERT_TRUE(HostInit(&config)) << HostLastError();
	const test::ShutdownAtScopeEnd shutdown;
	// The town's loading (on the load thread, as long as it takes) ends before the next level change.
	ASSERT_TRUE(test::TickUntilRunning(test::LocalHeroStands));
	Player &hero = *LocalPlayer();

	// A level seed whose first level's fights drop a second item that goes to the inventory (the default
	// one's drops all go to the belt beside the one the hero wears).
	test::SeedLevelsAndGame(0x5EED0100U);
	StartNewLvl(hero, LevelChangeEvent::NextLevel, 1);
	ASSERT_TRUE(test::TickUntilRunning([&] { return CurrentLevel == 1 && hero.plrlevel == 1 && ModeOf(hero) == PlayerMode::Stand; }));
	// A strong hero that outlives the fights.
	hero._pBaseStr = 200;
	hero._pInvincible = true;
	RecalculatePlayerItems(hero, false);

	// Fights until the foes dropped two things other than gold, or no foe is left.
	int kills = 0;
	const auto countItems = [] {
		int items = 0;
		for (int i = 0; i < FloorItems.ActiveFloorItemCount; ++i)
			items += ActiveFloorItem(i).isGold() ? 0 : 1;
		return items;
	};
	const int itemsOfTheLevel = countItems();
	const auto holdsAnItem = [&] { return countItems() >= itemsOfTheLevel + 2; };
	for (int fight = 0; fight < 60 && !holdsAnItem(); ++fight) {
		const std::optional<int> foe = NextFoe();
		if (!foe)
			break;
		Monster &monster = Monsters[static_cast<size_t>(*foe)];
		if (!StepBeside(hero, monster.tile())) {
			monster.life = 0; // walled in: not a foe for this run
			continue;
		}
		hero._pDestParam1 = *foe;
		SetDestAction(hero, DestAction::AttackMonster);
		const bool killed = TickUntil([&] {
			if (monster.life < 64)
				return true;
			if (DestActionOf(hero) == DestAction::None && ModeOf(hero) == PlayerMode::Stand) {
				hero._pDestParam1 = *foe;
				SetDestAction(hero, DestAction::AttackMonster);
			}
			return false;
		},
		    300);
		if (killed)
			++kills;
		ASSERT_TRUE(TickUntil([&] { return ModeOf(hero) == PlayerMode::Stand; }, 60));
	}
	ASSERT_GT(kills, 0);
	ASSERT_TRUE(holdsAnItem()) << "the fights dropped no item";

	// Picks up everything the floor holds.
	int pickedUp = 0;
	std::vector<uint32_t> pickedSeeds;
	for (int guard = 0; guard < 40 && FloorItems.ActiveFloorItemCount > 0; ++guard) {
		const int slot = FloorItems.ActiveFloorItems[0];
		const Item &item = FloorItems.FloorItemSlots[static_cast<size_t>(slot)];
		const Point tile { item.position.x, item.position.y };
		if (!item.isGold())
			pickedSeeds.push_back(item.seed);
		ASSERT_TRUE(StepBeside(hero, tile)) << "no tile beside the item";
		hero._pDestParam1 = slot;
		SetDestAction(hero, DestAction::PickUpToInventory);
		ASSERT_TRUE(TickUntil([&] { return FloorItemSlotAt(tile) != slot; }, 100)) << "the hero did not pick up the item at " << tile.x << "," << tile.y;
		++pickedUp;
	}
	ASSERT_GT(pickedUp, 0);
	ASSERT_TRUE(hero._pHeldItem.isEmpty());

	// Equips the first picked-up item that can be worn; drops another picked-up item.
	const auto wasPickedUp = [&](const Item &item) { return std::find(pickedSeeds.begin(), pickedSeeds.end(), item.seed) != pickedSeeds.end(); };
	int equipped = -1;
	for (int i = 0; i < hero._pNumInv && equipped < 0; ++i) {
		const Item candidate = hero._pInventory[i];
		if (!wasPickedUp(candidate) || !IsEquippable(candidate) || !candidate.statFlag)
			continue;
		const BodySlot slot = candidate.loc == item_equip_type::Helm ? BodySlot::Head
		    : candidate.loc == item_equip_type::Armor                ? BodySlot::Chest
		    : candidate.loc == item_equip_type::Ring                 ? BodySlot::LeftRing
		    : candidate.loc == item_equip_type::Amulet               ? BodySlot::Amulet
		                                                             : BodySlot::LeftHand;
		RemoveInventoryItem(hero, i, true);
		const Item worn = hero._pEquipment[static_cast<size_t>(slot)];
		SetEquipment(hero, slot, candidate, true);
		if (!worn.isEmpty()) {
			ASSERT_TRUE(PlaceItemInInventory(hero, worn, true));
		}
		RecalculatePlayerItems(hero, false);
		equipped = static_cast<int>(candidate.seed);
	}
	int dropped = -1;
	for (int i = 0; i < hero._pNumInv && dropped < 0; ++i) {
		if (!wasPickedUp(hero._pInventory[i]) || static_cast<int>(hero._pInventory[i].seed) == equipped)
			continue;
		hero._pHeldItem = hero._pInventory[i];
		RemoveInventoryItem(hero, i, true);
		dropped = static_cast<int>(hero._pHeldItem.seed);
		ASSERT_TRUE(DropHeldItemNearPlayer());
	}
	ASSERT_TRUE(TickUntil([] { return false; }, 10) == false && !IsGameEnded());

	const std::string json = ProbeJson(hero, kills, pickedUp);
	std::ofstream(probe) << json << "\n"
	                     << equipped << " " << dropped << "\n";
}

std::string FileText(const std::filesystem::path &path)
{
	std::ifstream in(path);
	return { std::istreambuf_iterator<char>(in), {} };
}

TEST(SeededRun, TheHeroKillsPicksUpEquipsAndDropsAndTheProbeRepeats)
{
	test::DataTree tree;
	test::WriteGameDataFolder(tree.Dir("game"), 1);
	const std::filesystem::path first = tree.Dir("") / "probe-1.json";
	const std::filesystem::path second = tree.Dir("") / "probe-2.json";
	fresh_process::RunWithDeadline(std::chrono::seconds(120), [&] { SeededRun(tree, first); });
	fresh_process::RunWithDeadline(std::chrono::seconds(120), [&] { SeededRun(tree, second); });
	const std::string a = FileText(first);
	ASSERT_FALSE(a.empty());
	EXPECT_EQ(a, FileText(second)) << "the same seed plays the same";
	std::printf("%s", a.c_str());

	// The probe names the worn item among the equipment and the dropped one on the floor.
	const size_t end = a.find('\n');
	int equipped = 0;
	int dropped = 0;
	ASSERT_EQ(std::sscanf(a.c_str() + end + 1, "%d %d", &equipped, &dropped), 2);
	const std::string json = a.substr(0, end);
	const std::string equipment = json.substr(json.find("\"equipment\""));
	const std::string floor = json.substr(json.find("\"floor\""), json.find("\"inventory\"") - json.find("\"floor\""));
	ASSERT_NE(equipped, -1) << "nothing picked up could be worn";
	{
		EXPECT_NE(equipment.find(fmt::format("\"seed\":{},", static_cast<uint32_t>(equipped))), std::string::npos);
	}
	ASSERT_NE(dropped, -1) << "nothing to drop";
	EXPECT_NE(floor.find(fmt::format("\"seed\":{},", static_cast<uint32_t>(dropped))), std::string::npos);
}

} // namespace
} // namespace morvellian

/*
 * Gives each test a ready party built on process-wide state and puts that state back afterwards.
 * SetUp installs hooks, item services and world services owned by the fixture, hires two
 * companions through the real hiring call, then evens out their life, mana and orders. Tests move
 * time by writing `now` and `tick`, place figures with Place and AddMonster, and let a companion
 * act through Think or through ThinkingWorld. TearDown has to restore the earlier services,
 * because the installed ones are members that die with the fixture.
 */
#pragma once
// A solo party in the arena: the hero on the sample monster level with a hired Rogue in slot 1 and a
// companion of the chosen class in slot 2, a clock and a game tick the test turns, the companions
// thinking at the start of each tick, and helpers to place heroes and monsters.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "companions/companion_behaviour.hpp"
#include "companions/companion_hiring.hpp"
#include "companions/companion_orders.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "engine/gameplay_services.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"
#include "players/companion_party.hpp"
#include "players/player_inventory.hpp"
#include "players/player_map.hpp"
#include "players/player_modes.hpp"

namespace morvellian::test {

/// The arena's world with the companions' thinking.
class ThinkingWorld : public ActionWorldServices {
public:
	// The qualified name reaches the free function; unqualified, it would find this override
	// instead. The slot must be a valid index into CompanionOrders.
	void CompanionThink(Player &companion, int slot) override { morvellian::CompanionThink(companion, CompanionOrders[static_cast<size_t>(slot)]); }
};

class PartyTest : public ::testing::Test {
protected:
	// Static, so that the captureless hook lambdas in SetUp can read them. SetUp sets them again
	// because they outlive a single test.
	static inline uint32_t now = 10000;
	static inline uint32_t tick = 1000;
	static inline bool paused = false;

	explicit PartyTest(uint8_t secondClass = 0)
	    : secondClass_(secondClass)
	{
	}

	void SetUp() override
	{
		now = 10000;
		tick = 1000;
		paused = false;
		CompanionHooks hooks;
		hooks.clock = [] { return now; };
		hooks.gameRunning = [] { return true; };
		hooks.gamePaused = [] { return paused; };
		hooks.ctrlHeld = [] { return false; };
		hooks.gameTick = [] { return tick; };
		previousHooks_ = SetCompanionHooks(hooks);
		previousItems_ = SetItemServices(&items_);
		previousWorld_ = SetActionWorldServices(&world_);
		ResetCompanionOrders();
		ResetCompanionAddressee();
		// The slots are emptied before hiring so that the two hires land in slots 1 and 2, which
		// the loop below then fills in.
		ClearCompanionSlots();
		Hire(1);
		Hire(secondClass_);
		for (const int slot : { 1, 2 }) {
			Player &companion = PlayerTable[static_cast<size_t>(slot)];
			// 100 << 6 is 6400; current, base and maximum values are equal, so the companion
			// starts unhurt.
			companion._pHitPoints = companion._pHPBase = companion._pMaxHP = companion._pMaxHPBase = 100 << 6;
			companion._pMana = companion._pManaBase = companion._pMaxMana = companion._pMaxManaBase = 100 << 6;
			CompanionOrders[static_cast<size_t>(slot)] = InitialCompanionOrder();
		}
		Hero()._pHitPoints = Hero()._pMaxHP = 100 << 6;
		// Comes last, so that LastMessage cannot return something left over from the hiring.
		Messages().clear();
	}

	void TearDown() override
	{
		ResetCompanionOrders();
		ClearCompanionSlots();
		ResetCompanionAddressee();
		// Also restores the level type when a failed assertion left Hire early with the town still
		// set.
		CurrentLevelType = savedLevelType_;
		SetActionWorldServices(previousWorld_);
		SetItemServices(previousItems_);
		SetCompanionHooks(previousHooks_);
		Messages().clear();
	}

public:
	static uint32_t CurrentTick() { return tick; }

protected:
	static std::vector<PlayerMessage> &Messages() { return GetGameplayServices().playerMessages; }
	static std::string LastMessage() { return Messages().empty() ? std::string() : Messages().back().text; }
	Player &Hero() { return arena_.Hero(); }
	static Player &Companion(int slot) { return PlayerTable[static_cast<size_t>(slot)]; }
	static CompanionOrder &Order(int slot) { return CompanionOrders[static_cast<size_t>(slot)]; }
	Point HeroTile() { return { Hero().position.tile.x, Hero().position.tile.y }; }
	Point At(int dx, int dy) { return { HeroTile().x + dx, HeroTile().y + dy }; }

	/// The player stands on the tile, facing south.
	static void Place(Player &player, Point tile)
	{
		// Taken off the map while the position still names the old tile; the new tile is written
		// afterwards.
		RemovePlayerFromMap(player);
		ClearPlayerWalkPath(player);
		SetDestAction(player, DestAction::None);
		// The casts need coordinates from 0 to 255; -1 would become 255.
		player.position.tile = player.position.future = player.position.old = { static_cast<uint8_t>(tile.x), static_cast<uint8_t>(tile.y) };
		StartStand(player, Direction::South);
	}
	/// A monster that stays where it is put; its index.
	int AddMonster(Point tile)
	{
		Monster *monster = arena_.AddMonster(tile);
		return monster != nullptr ? static_cast<int>(MonsterIndexOf(*monster)) : -1;
	}
	static void Think(int slot) { CompanionThink(Companion(slot), Order(slot)); }

	test::Arena arena_ { 0, 5, 3 };
	test::SizedItemServices items_;
	ThinkingWorld world_;
	// Declared after arena_, so it is read once the arena has been built.
	int8_t savedLevelType_ = CurrentLevelType;

private:
	void Hire(uint8_t heroClass)
	{
		CurrentLevelType = DTYPE_TOWN;
		AddGoldToInventory(Hero(), CompanionHirePrice(Hero()._pLevel));
		Hero()._pGold = CountInventoryGold(Hero());
		ASSERT_EQ(HireCompanion(Hero(), heroClass), HireResult::Hired);
		CurrentLevelType = savedLevelType_;
	}

	uint8_t secondClass_;
	CompanionHooks previousHooks_;
	ItemServices *previousItems_ = nullptr;
	ActionWorldServices *previousWorld_ = nullptr;
};

} // namespace morvellian::test

// The authority's hireling flow in a host-authoritative room: hires at the tavern, refusals that leave
// the table alone, a human claiming a hireling's seat and a hireling's return, an owner's departure.
#include "companions/hireling_upkeep.hpp"

#include <gtest/gtest.h>

#include "companions/companion_hiring.hpp"
#include "engine/lifecycle.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "engine/gameplay_services.hpp"
#include "levels/level_grids.hpp"
#include "multiplayer/game_data.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "players/player_inventory.hpp"
#include "players/player_item_bonuses.hpp"
#include "towners/towners.hpp"

namespace morvellian {
namespace {

constexpr Point TavernKeeper { 20, 20 };
constexpr uint8_t Warrior = 0, Rogue = 1, Sorcerer = 2;

class HirelingUpkeepTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		MultiplayerFlag = true;
		AsyncMode.enabled = true;
		CurrentGameData.syncMode = HostAuthoritativeSyncMode;
		MyPlayerId = 0;
		previousQuery_ = SetLocalSlotQuery([] { return uint8_t { 0 }; });
		savedTowners_ = std::move(Towners);
		Towners.clear();
		Towner keeper;
		keeper.type = TownerType::Tavern;
		keeper.position = TavernKeeper;
		Towners.push_back(std::move(keeper));
		CurrentLevel = 0;
		CurrentLevelType = DTYPE_TOWN;
		for (uint32_t &status : GetMultiplayerServices().PlayerNetStatus)
			status = 0;
		RegisterHirelingHooks();
		ResetHirelings();
		// Records 2 and 3 free for hirelings.
		PlayerTable[2] = Player {};
		PlayerTable[3] = Player {};
		// Humans at 0 and 1, both in town by the tavern keeper with gold.
		for (const uint8_t human : { 0, 1 }) {
			Player &player = PlayerTable[human];
			player._pActive = true;
			player.plrlevel = 0;
			player._pOnSetLevel = false;
			player._pHitPoints = player._pMaxHP = 50 << 6;
			Stand(human, { TavernKeeper.x + 1 + human, TavernKeeper.y + 1 });
			AddGoldToInventory(player, 1000);
			player._pGold = CountInventoryGold(player);
		}
		GetMultiplayerServices().PlayerNetStatus[0] = GetMultiplayerServices().PlayerNetStatus[1] = PlayerStatusConnected;
		Messages().clear();
	}
	void TearDown() override
	{
		ResetHirelings();
		Towners = std::move(savedTowners_);
		MultiplayerFlag = false;
		AsyncMode.enabled = false;
		CurrentGameData.syncMode = savedSync_;
		CurrentLevel = savedLevel_;
		CurrentLevelType = savedLevelType_;
		for (uint32_t &status : GetMultiplayerServices().PlayerNetStatus)
			status = 0;
		SetLocalSlotQuery(previousQuery_);
		Messages().clear();
	}

	static std::vector<PlayerMessage> &Messages() { return GetGameplayServices().playerMessages; }
	static std::string LastMessage() { return Messages().empty() ? std::string() : Messages().back().text; }
	static void Stand(uint8_t index, Point tile) { PlayerTable[index].position.tile = PlayerTable[index].position.future = { static_cast<uint8_t>(tile.x), static_cast<uint8_t>(tile.y) }; }
	static std::vector<HirelingSlot> Table() { return { GetHirelingSlots().begin(), GetHirelingSlots().end() }; }

	static void Request(uint8_t requester, HirelingRequestKind kind, uint8_t hirelingClass, uint8_t index = HirelingBenched, uint8_t order = 0,
	    int32_t target = -1, uint8_t x = 0, uint8_t y = 0)
	{
		HirelingRequest request { kind, 7, hirelingClass, index, order, target, x, y };
		HandleHirelingRequest(PlayerTable[requester], WriteHirelingRequest(request));
	}
	/// The authority (player 0) hires the class; the seat it got.
	static uint8_t Hire(uint8_t hirelingClass)
	{
		const size_t before = GetHirelingSlots().size();
		Request(0, HirelingRequestKind::Hire, hirelingClass);
		EXPECT_EQ(GetHirelingSlots().size(), before + 1) << LastMessage();
		return GetHirelingSlots().empty() ? HirelingBenched : GetHirelingSlots().back().playerIndex;
	}

	test::Arena arena_ { 0, 5, 4 };

private:
	LocalSlotQuery previousQuery_ = nullptr;
	std::vector<Towner> savedTowners_;
	uint8_t savedSync_ = CurrentGameData.syncMode;
	uint8_t savedLevel_ = CurrentLevel;
	int8_t savedLevelType_ = CurrentLevelType;
};

TEST_F(HirelingUpkeepTest, AHireIsTakenOnlyWithinTheTavernKeepersReach)
{
	struct Row {
		const char *where;
		Point offset;
		bool hired;
	};
	const Row rows[] = {
		{ "three tiles diagonally", { 3, 3 }, true },
		{ "one tile outside the reach", { 4, 0 }, false },
		{ "one tile outside diagonally", { 4, -2 }, false },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.where);
		ResetHirelings();
		Messages().clear();
		Stand(0, { TavernKeeper.x + row.offset.x, TavernKeeper.y + row.offset.y });
		const int32_t gold = PlayerTable[0]._pGold;
		Request(0, HirelingRequestKind::Hire, Rogue);
		if (row.hired) {
			ASSERT_EQ(GetHirelingSlots().size(), 1U);
			EXPECT_EQ(GetHirelingSlots()[0].playerIndex, 3) << "seats fill from index 3";
			EXPECT_TRUE(PlayerTable[3]._pActive);
			EXPECT_EQ(PlayerTable[0]._pGold, gold - CompanionHirePrice(PlayerTable[0]._pLevel));
			EXPECT_EQ(LastMessage(), "The Rogue joins your party.");
		} else {
			EXPECT_TRUE(GetHirelingSlots().empty());
			EXPECT_EQ(PlayerTable[0]._pGold, gold);
			EXPECT_EQ(LastMessage(), "Hirelings are hired from Redez at the tavern.");
		}
	}
}

TEST_F(HirelingUpkeepTest, RefusedRequestsLeaveTheTable)
{
	ASSERT_EQ(Hire(Warrior), 3);
	const std::vector<HirelingSlot> before = Table();
	struct Row {
		const char *what;
		std::function<void()> send;
		std::string message;
	};
	const Row rows[] = {
		{ "a short request",
		    [] {
		        const auto bytes = WriteHirelingRequest({ HirelingRequestKind::Dismiss, 1, 0, 3, 0, -1, 0, 0 });
		        HandleHirelingRequest(PlayerTable[0], std::span(bytes).first(14));
		    },
		    "The hireling request was refused (malformed)." },
		{ "a second Warrior", [] { Request(0, HirelingRequestKind::Hire, Warrior); }, "You already have a hireling of that class." },
		{ "class 3", [] { Request(0, HirelingRequestKind::Hire, 3); }, "The hireling request was refused (bad-class)." },
		{ "another player's dismissal", [] { Request(1, HirelingRequestKind::Dismiss, 0, 3); }, "" },
		{ "a dismissal of an empty seat", [] { Request(0, HirelingRequestKind::Dismiss, 0, 2); }, "The hireling request was refused (no-such-hireling)." },
		{ "a move 21 tiles away",
		    [] { Request(0, HirelingRequestKind::Order, 0, 3, 5, -1, static_cast<uint8_t>(PlayerTable[0].position.tile.x + 21), 5); },
		    "The hireling request was refused (bad-order)." },
		{ "a move to x 112", [] { Request(0, HirelingRequestKind::Order, 0, 3, 5, -1, 112, 5); }, "The hireling request was refused (bad-order)." },
		{ "an attack on no monster", [] { Request(0, HirelingRequestKind::Order, 0, 3, 4, 250); }, "The hireling request was refused (bad-order)." },
	};
	for (const Row &row : rows) {
		Messages().clear();
		row.send();
		EXPECT_EQ(Table(), before) << row.what;
		if (!row.message.empty()) {
			EXPECT_EQ(LastMessage(), row.message) << row.what;
		}
	}
	Request(0, HirelingRequestKind::Dismiss, 0, 3);
	EXPECT_TRUE(GetHirelingSlots().empty());
	EXPECT_FALSE(PlayerTable[3]._pActive);
	EXPECT_EQ(LastMessage(), "The Warrior goes back to the tavern.");
}

TEST_F(HirelingUpkeepTest, AJoiningHumanBenchesTheHirelingUntilASeatFrees)
{
	ASSERT_EQ(Hire(Warrior), 3);
	ASSERT_EQ(Hire(Rogue), 2);
	const uint32_t rogue = GetHirelingSlots()[1].id;
	// A third human joins at index 2.
	GetMultiplayerServices().PlayerNetStatus[2] = PlayerStatusConnected;
	UpdateHirelings();
	EXPECT_EQ(Hirelings().FindById(rogue)->playerIndex, HirelingBenched);
	EXPECT_EQ(HirelingBench().count(rogue), 1U);
	EXPECT_EQ(LastMessage(), "A player joined in your Rogue's place. It waits at the tavern until a slot frees.");
	PlayerTable[2]._pActive = true;
	UpdateHirelings();
	EXPECT_EQ(Hirelings().FindById(rogue)->playerIndex, HirelingBenched) << "no seat is free yet";

	// The human at 1 leaves: the Rogue comes back there on the next upkeep, with its hero.
	PlayerTable[1]._pActive = false;
	GetMultiplayerServices().PlayerNetStatus[1] = 0;
	Messages().clear();
	UpdateHirelings();
	EXPECT_EQ(Hirelings().FindById(rogue)->playerIndex, 1);
	EXPECT_TRUE(HirelingBench().empty());
	EXPECT_TRUE(PlayerTable[1]._pActive);
	EXPECT_EQ(PlayerTable[1]._pClass, Rogue);
	EXPECT_EQ(LastMessage(), "Your Rogue is back from the tavern.");
}

TEST_F(HirelingUpkeepTest, AnOwnerWhoLeavesLosesBothHirelingsInOneUpkeep)
{
	Request(1, HirelingRequestKind::Hire, Rogue);
	Request(1, HirelingRequestKind::Hire, Sorcerer);
	ASSERT_EQ(GetHirelingSlots().size(), 2U);
	EXPECT_EQ(HirelingMaskToOwners(0b1100), 0b0010) << "the hirelings' shares go to their owner";
	PlayerTable[1]._pActive = false;
	GetMultiplayerServices().PlayerNetStatus[1] = 0;
	UpdateHirelings();
	EXPECT_TRUE(GetHirelingSlots().empty());
	EXPECT_FALSE(PlayerTable[2]._pActive);
	EXPECT_FALSE(PlayerTable[3]._pActive);
	EXPECT_EQ(Hirelings().FindFreeSlot(HumanPlayerMask()), 3);
}

TEST_F(HirelingUpkeepTest, AClientFlagsTheSeatsWhoseOccupantChanged)
{
	MyPlayerId = 1;
	HirelingSlot record;
	record.id = 5;
	record.playerIndex = 2;
	record.seatStamp = 1;
	PlayerTable[2]._pActive = true;
	EXPECT_EQ(ApplyHirelingTable(std::vector { record }), (std::array<bool, 4> { false, false, true, false }));
	EXPECT_EQ(ApplyHirelingTable(std::vector { record }), (std::array<bool, 4> {})) << "nothing changed";
	record.seatStamp = 2;
	EXPECT_EQ(ApplyHirelingTable(std::vector { record }), (std::array<bool, 4> { false, false, true, false })) << "a new seat stamp";
	record.playerIndex = 1;
	EXPECT_EQ(ApplyHirelingTable(std::vector { record }), (std::array<bool, 4> { false, false, true, false })) << "never the own index";
	HirelingSlot twin = record;
	twin.id = 6;
	EXPECT_EQ(ApplyHirelingTable(std::vector { record, twin }), (std::array<bool, 4> {})) << "an invalid list";
	EXPECT_EQ(GetHirelingSlots().size(), 1U);
}

TEST_F(HirelingUpkeepTest, ThePriceIsTakenFromTheGoldPilesInOrder)
{
	static int32_t price = 0;
	HirelingHooks hooks;
	hooks.price = [](const Player &, uint8_t) { return price; };
	hooks.create = [](const Player &owner, Player &hireling, uint8_t hirelingClass) { return CreateHirelingCompanion(owner, hireling, hirelingClass); };
	SetHirelingHooks(hooks);
	struct Row {
		const char *what;
		int32_t price;
		std::vector<int32_t> left;
	};
	const Row rows[] = {
		{ "100 from 60 and 60", 100, { 20 } },
		{ "exactly the first pile", 60, { 60 } },
		{ "less than the first pile", 10, { 50, 60 } },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.what);
		ResetHirelings();
		PlayerTable[3] = Player {};
		Player &hero = PlayerTable[0];
		while (hero._pNumInv > 0)
			RemoveInventoryItem(hero, 0, false);
		// Two piles of 60 (the second added after the first is full at the moment).
		AddGoldToInventory(hero, 60);
		hero._pInventory[0].value = GoldPileLimit;
		AddGoldToInventory(hero, 60);
		hero._pInventory[0].value = 60;
		hero._pGold = CountInventoryGold(hero);
		price = row.price;
		Messages().clear();
		Request(0, HirelingRequestKind::Hire, Warrior);
		ASSERT_EQ(GetHirelingSlots().size(), 1U) << LastMessage();
		std::vector<int32_t> left;
		for (int i = 0; i < hero._pNumInv; ++i)
			left.push_back(hero._pInventory[i].value);
		EXPECT_EQ(left, row.left);
		EXPECT_EQ(hero._pGold, 120 - row.price);
	}
}

TEST_F(HirelingUpkeepTest, ADeadHirelingLeftOnAnotherLevelIsRevivedInTown)
{
	ASSERT_EQ(Hire(Rogue), 3);
	Player &rogue = PlayerTable[3];
	// The party is in the dungeon; the Rogue died on another level.
	CurrentLevel = 5;
	CurrentLevelType = DTYPE_CATHEDRAL;
	PlayerTable[0].plrlevel = 5;
	rogue.plrlevel = 4;
	rogue._pHitPoints = 0;
	UpdateHirelings();
	EXPECT_FALSE(rogue._pActive);
	// Back in town: the first upkeep revives it next to its owner.
	CurrentLevel = 0;
	CurrentLevelType = DTYPE_TOWN;
	PlayerTable[0].plrlevel = 0;
	UpdateHirelings();
	EXPECT_TRUE(rogue._pActive);
	EXPECT_EQ(rogue.plrlevel, 0);
	EXPECT_EQ(rogue._pHitPoints, rogue._pMaxHP);
	EXPECT_LE(std::max(std::abs(rogue.position.tile.x - PlayerTable[0].position.tile.x), std::abs(rogue.position.tile.y - PlayerTable[0].position.tile.y)), 2);
}

} // namespace
} // namespace morvellian

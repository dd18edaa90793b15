// The companion party in the arena: how many records a game holds, hiring and its refusals, the party
// brought along (Survivors, a companion down in the dungeon, revived in town), the Ctrl+click orders, the
// focus an order keeps, the shot that ends a Fire order, the refusals of `SetCompanionOrder`, the order
// flash and the panel's lines.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "companions/companion_hiring.hpp"
#include "companions/companion_orders.hpp"
#include "companions/companion_panel.hpp"
#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "engine/surface.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "game/hero_start.hpp"
#include "engine/gameplay_services.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"
#include "players/companion_party.hpp"
#include "players/player_inventory.hpp"
#include "players/player_modes.hpp"
#include "survivors/survivors_services.hpp"

namespace morvellian {
namespace {

namespace HeroItem = test::HeroItem;

/// The clock, running state and modifier keys the orders read.
struct Controls {
	// Static, so that the hook lambdas can read them without capturing anything. Their values
	// outlive a test, which is why `SetUp` writes all four again.
	static inline uint32_t now = 10000;
	static inline bool running = true;
	static inline bool paused = false;
	static inline bool ctrl = false;
};

// Runs the companion code against an arena, a settable clock and its own item services. Orders,
// slots, hooks, services and messages are shared by the whole program, so `SetUp` clears or
// replaces them and `TearDown` puts back what was there.
class CompanionTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		Controls::now = 10000;
		Controls::running = true;
		Controls::paused = false;
		Controls::ctrl = false;
		CompanionHooks hooks;
		hooks.clock = [] { return Controls::now; };
		hooks.gameRunning = [] { return Controls::running; };
		hooks.gamePaused = [] { return Controls::paused; };
		hooks.ctrlHeld = [] { return Controls::ctrl; };
		previousHooks_ = SetCompanionHooks(hooks);
		previousItems_ = SetItemServices(&items_);
		ResetCompanionOrders();
		ResetCompanionAddressee();
		ClearCompanionSlots();
		Messages().clear();
	}
	void TearDown() override
	{
		ResetCompanionOrders();
		ClearCompanionSlots();
		// Tests change the mode and the level freely, and some end while still in town; both are
		// put back here and not in the tests.
		SurvivorsModeActive = false;
		CurrentLevelType = savedLevelType_;
		SetItemServices(previousItems_);
		SetCompanionHooks(previousHooks_);
		Messages().clear();
	}

	static std::vector<PlayerMessage> &Messages() { return GetGameplayServices().playerMessages; }
	static std::string LastMessage() { return Messages().empty() ? std::string() : Messages().back().text; }
	Player &Hero() { return arena_.Hero(); }
	Point HeroTile() { return { Hero().position.tile.x, Hero().position.tile.y }; }

	/// Hires a companion of the class in town with exactly its price in hand.
	void Hire(uint8_t heroClass)
	{
		// Hiring is refused outside town, so the level is switched for the call. If the ASSERT
		// fails, the level stays on town until `TearDown` restores it.
		CurrentLevelType = DTYPE_TOWN;
		AddGoldToInventory(Hero(), CompanionHirePrice(Hero()._pLevel));
		// The hero's gold total is a separate field from the coins in the inventory, so it is
		// counted again after adding some.
		Hero()._pGold = CountInventoryGold(Hero());
		ASSERT_EQ(HireCompanion(Hero(), heroClass), HireResult::Hired);
		CurrentLevelType = savedLevelType_;
	}
	/// A Ctrl+click with the cursor on the tile and the hovered player and monster.
	bool Click(Point tile, int player = -1, int monster = -1, bool right = false)
	{
		// The order code reads the cursor from these shared targets. -1 means that no player or
		// monster is hovered.
		CursorTargets &targets = GetItemServices().targets;
		targets.tileX = tile.x;
		targets.tileY = tile.y;
		targets.player = player;
		targets.monster = monster;
		return IssueCompanionOrderAtCursor(right);
	}

	test::Arena arena_ { 0, 5, 3 };
	test::SizedItemServices items_;
	// Initialised after `arena_`, because members are built in the order they are declared. It
	// holds the level type the arena leaves, before a test changes it.
	int8_t savedLevelType_ = CurrentLevelType;

private:
	CompanionHooks previousHooks_;
	ItemServices *previousItems_ = nullptr;
};

TEST(CompanionParty, AGameHoldsThreeRecordsExceptASurvivorsRunPlayedAlone)
{
	struct Row {
		const char *name;
		bool multiplayer;
		bool survivors;
		const char *soloParty; ///< SK_QUILLIMAR_SOLO_PARTY, null when unset
		size_t records;
	};
	// An empty value still counts as set, which the fourth row separates from the unset variable
	// in the second. The network game has its own length whatever the party setting.
	const Row rows[] = {
		{ "a solo game", false, false, nullptr, 3 },
		{ "a Survivors run alone", false, true, nullptr, 1 },
		{ "a Survivors run with the party asked for", false, true, "1", 3 },
		{ "a Survivors run with the variable set empty", false, true, "", 3 },
		{ "a network game", true, false, nullptr, MaxPlrs },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		MultiplayerFlag = row.multiplayer;
		SurvivorsModeActive = row.survivors;
		if (row.soloParty != nullptr)
			setenv("SK_QUILLIMAR_SOLO_PARTY", row.soloParty, 1);
		else
			unsetenv("SK_QUILLIMAR_SOLO_PARTY");
		EXPECT_EQ(GamePlayerTableLength(), row.records);
	}
	MultiplayerFlag = false;
	SurvivorsModeActive = false;
	unsetenv("SK_QUILLIMAR_SOLO_PARTY");
}

TEST(LocalSlotTest, TheChosenHeroMovesIntoTheSlotTheNetworkGameGaveThisMachine)
{
	// The hero was set up in slot 0 of a solo-sized table before the game gave this machine slot 3.
	ResetPlayerTable(3);
	// Recreates the state before joining: the hero is in slot 0, and both the id and the local
	// pointer refer to it.
	MyPlayerId = 0;
	SetLocalPlayer(&PlayerTable[0]);
	std::strcpy(PlayerTable[0]._pName, "Aria");
	PlayerTable[0]._pLevel = 7;

	MoveLocalHeroToSlot(3);
	// An ASSERT, because the checks below read record 3, which the table of three does not have.
	ASSERT_EQ(PlayerTable.size(), MaxPlrs) << "every network slot has a record";
	EXPECT_EQ(MyPlayerId, 3);
	EXPECT_EQ(LocalPlayer(), &PlayerTable[3]);
	EXPECT_STREQ(PlayerTable[3]._pName, "Aria");
	EXPECT_EQ(PlayerTable[3]._pLevel, 7);
	EXPECT_STREQ(PlayerTable[0]._pName, "") << "slot 0 belongs to the game's host until its record arrives";

	// A slot outside the table changes nothing.
	MoveLocalHeroToSlot(MaxPlrs);
	// `MaxPlrs` is one past the last index, so the request is ignored and both the id and the
	// pointer stay on slot 3.
	EXPECT_EQ(MyPlayerId, 3);
	EXPECT_EQ(LocalPlayer(), &PlayerTable[3]);

	// Has to run before the table shrinks back to three records, since slot 3 would vanish with
	// the local hero in it. Clearing record 0 then keeps the name and level from later tests.
	MoveLocalHeroToSlot(0);
	ResetPlayerTable(3);
	PlayerTable[0] = Player {};
	SetLocalPlayer(&PlayerTable[0]);
}

TEST_F(CompanionTest, HiringCostsByLevelAndRefusesWhatItCannotDo)
{
	for (const auto &[level, price] : { std::pair { 0, 80 }, std::pair { 1, 80 }, std::pair { 10, 1520 } })
		EXPECT_EQ(CompanionHirePrice(level), price) << level;

	Hero()._pLevel = 1;
	// The arena's hero starts with coins; from zero, the amounts below are exact.
	EXPECT_EQ(TakeGoldFromInventory(Hero(), CountInventoryGold(Hero()), false), 0) << "the starting coins go";
	EXPECT_EQ(CountInventoryGold(Hero()), 0);
	// The hero has no gold at all here, yet the answer is about the place, so gold is not what is
	// checked first. The same holds for the unknown class two lines on.
	EXPECT_EQ(HireCompanion(Hero(), 1), HireResult::NotPossibleHere) << "only in town";
	CurrentLevelType = DTYPE_TOWN;
	EXPECT_EQ(HireCompanion(Hero(), 3), HireResult::NotPossibleHere) << "only a warrior, rogue or sorcerer";
	// One short of the price of 80 at level 1.
	AddGoldToInventory(Hero(), 79);
	Hero()._pGold = 79;
	EXPECT_EQ(HireCompanion(Hero(), 1), HireResult::NotEnoughGold);
	EXPECT_EQ(Hero()._pGold, 79) << "nothing is taken";
	EXPECT_FALSE(IsCompanionSlotHired(1));

	// 79 + 81 makes 160, enough for exactly two hires: the rogue leaves 80 and the warrior takes
	// the rest.
	AddGoldToInventory(Hero(), 81);
	Hero()._pGold = 160;
	ASSERT_EQ(HireCompanion(Hero(), 1), HireResult::Hired);
	EXPECT_EQ(Hero()._pGold, 80);
	EXPECT_EQ(CountInventoryGold(Hero()), 80);
	const Player &rogue = PlayerTable[1];
	EXPECT_TRUE(IsCompanionSlotActive(1));
	EXPECT_TRUE(IsCompanionPlayer(rogue));
	EXPECT_STREQ(rogue._pName, "Rogue");
	EXPECT_EQ(rogue._pClass, 1);
	EXPECT_EQ(rogue._pGold, 0);
	EXPECT_EQ(rogue._pNumInv, 0);
	EXPECT_EQ(rogue._pEquipment[static_cast<int>(BodySlot::LeftHand)].IDidx, HeroItem::Bow) << "a rogue's kit is a bow";
	EXPECT_LE(std::max(std::abs(rogue.position.tile.x - HeroTile().x), std::abs(rogue.position.tile.y - HeroTile().y)), 1) << "next to the hero";
	EXPECT_EQ(CompanionOrders[1].kind, CompanionOrderKind::HoldOrder);
	EXPECT_EQ(CompanionOrders[1].action, "waiting-in-town");

	// 80 gold and a free slot remain, so only the class can be the reason.
	EXPECT_EQ(HireCompanion(Hero(), 1), HireResult::ClassAlreadyHired) << "a second rogue";
	ASSERT_EQ(HireCompanion(Hero(), 0), HireResult::Hired);
	const Player &warrior = PlayerTable[2];
	EXPECT_EQ(warrior._pEquipment[static_cast<int>(BodySlot::LeftHand)].IDidx, HeroItem::Sword) << "the best one-handed sword or mace, the earlier row on a tie";
	EXPECT_EQ(warrior._pEquipment[static_cast<int>(BodySlot::RightHand)].IDidx, HeroItem::Shield);
	EXPECT_EQ(warrior._pEquipment[static_cast<int>(BodySlot::Head)].IDidx, HeroItem::Cap);
	EXPECT_NE(warrior.position.tile, rogue.position.tile);
	EXPECT_EQ(HireCompanion(Hero(), 1), HireResult::ClassAlreadyHired) << "a second rogue with both slots used";
	// The gold is spent by now too, so the full party is reported ahead of the price, just as a
	// duplicate class is reported ahead of the full party.
	EXPECT_EQ(HireCompanion(Hero(), 2), HireResult::NoFreeSlot) << "the third class with both slots used";

	EXPECT_TRUE(DismissCompanion(Hero(), 1));
	EXPECT_FALSE(IsCompanionSlotHired(1));
	EXPECT_FALSE(PlayerTable[1]._pActive);
	EXPECT_FALSE(DismissCompanion(Hero(), 1)) << "nobody left in the slot";
}

TEST_F(CompanionTest, TheSurvivorsPartyAppearsNextToTheHero)
{
	SurvivorsModeActive = true;
	// Creating the records must not draw from the game's random sequence, or every later roll of a
	// seeded run would shift.
	const uint32_t randomState = GetGameRandomState();
	BringCompanionsAlong();
	EXPECT_EQ(GetGameRandomState(), randomState) << "creating the companions leaves the game's sequence";
	EXPECT_TRUE(IsCompanionPartyActive());
	for (const auto &[slot, name] : { std::pair { 1, "Rogue" }, std::pair { 2, "Sorcerer" } }) {
		const Player &companion = PlayerTable[static_cast<size_t>(slot)];
		EXPECT_TRUE(companion._pActive) << name;
		EXPECT_STREQ(companion._pName, name);
		// The two notions differ: the player records are active and the party exists, but no slot
		// counts as hired.
		EXPECT_FALSE(IsCompanionSlotActive(slot)) << "never hired";
		EXPECT_LE(std::max(std::abs(companion.position.tile.x - HeroTile().x), std::abs(companion.position.tile.y - HeroTile().y)), 1) << name;
	}
	EXPECT_NE(PlayerTable[1].position.tile, PlayerTable[2].position.tile);
}

TEST_F(CompanionTest, ADownCompanionStaysBehindInTheDungeonAndIsRevivedInTown)
{
	Hire(1);
	Player &rogue = PlayerTable[1];
	// Down before the party is brought along. In the dungeon that marks the slot instead of
	// healing the companion.
	rogue._pHitPoints = 0;
	BringCompanionsAlong();
	EXPECT_TRUE(IsCompanionSlotMarkedDown(1));
	EXPECT_TRUE(IsCompanionSlotDown(1));
	// Emptied as well, to show that the revival in town refills mana and base life and not just
	// the current life.
	rogue._pMana = 0;
	CurrentLevelType = DTYPE_TOWN;
	BringCompanionsAlong();
	EXPECT_FALSE(IsCompanionSlotMarkedDown(1));
	EXPECT_EQ(rogue._pHitPoints, rogue._pMaxHP);
	EXPECT_EQ(rogue._pMana, rogue._pMaxMana);
	EXPECT_EQ(rogue._pHPBase, rogue._pMaxHPBase);
}

TEST_F(CompanionTest, CtrlClicksGuardMoveAttackFollowOrSelect)
{
	// Hiring in this order gives the Rogue slot 1 and the Warrior slot 2; the clicks go to slot 1
	// until another companion is selected.
	Hire(1);
	Hire(0);
	Monster &monster = *arena_.AddMonster({ HeroTile().x + 4, HeroTile().y });
	const int monsterIndex = static_cast<int>(MonsterIndexOf(monster));
	const Point hero = HeroTile();
	struct Row {
		const char *name;
		Point tile;
		int player;
		int monster;
		bool right;
		CompanionOrderKind kind;
		bool hasTile;
	};
	// The second row's tile is five away from the hero, so it is the hovered player that makes it
	// a guard order. Likewise the monster's tile would be a move if no monster were hovered. The
	// right click uses the very tile that gave a move order and turns it into follow.
	const Row rows[] = {
		{ "on the hero's tile", hero, -1, -1, false, CompanionOrderKind::GuardOrder, false },
		{ "on the hero", { hero.x + 5, hero.y }, 0, -1, false, CompanionOrderKind::GuardOrder, false },
		{ "beside the hero", { hero.x + 1, hero.y - 1 }, -1, -1, false, CompanionOrderKind::GuardOrder, false },
		{ "two tiles off", { hero.x + 2, hero.y }, -1, -1, false, CompanionOrderKind::MoveOrder, true },
		{ "on a monster", { hero.x + 4, hero.y }, -1, monsterIndex, false, CompanionOrderKind::AttackOrder, false },
		{ "a right click", { hero.x + 2, hero.y }, -1, -1, true, CompanionOrderKind::FollowOrder, false },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		// Read again for each row, because the rows share one order and each adds one to its
		// serial.
		const int serial = CompanionOrders[1].serial;
		EXPECT_TRUE(Click(row.tile, row.player, row.monster, row.right));
		EXPECT_EQ(CompanionOrders[1].kind, row.kind);
		EXPECT_EQ(CompanionOrders[1].serial, serial + 1);
		EXPECT_EQ(CompanionOrders[1].hasTile, row.hasTile);
		if (row.hasTile) {
			EXPECT_EQ(CompanionOrders[1].tileX, row.tile.x);
			EXPECT_EQ(CompanionOrders[1].tileY, row.tile.y);
		}
		EXPECT_EQ(CompanionOrders[2].serial, 0) << "the warrior is not addressed";
	}
	EXPECT_EQ(LastMessage(), "Rogue: following you.");

	// A click on a companion selects it and gives no order.
	const int serial = CompanionOrders[2].serial;
	EXPECT_TRUE(Click({ PlayerTable[2].position.tile.x, PlayerTable[2].position.tile.y }, 2));
	EXPECT_EQ(ClickAddressee, 2);
	EXPECT_EQ(CompanionOrders[2].serial, serial);
	EXPECT_EQ(LastMessage(), "Orders go to the Warrior.");
	// The selection lasts: this plain tile click now reaches slot 2 without naming it.
	EXPECT_TRUE(Click({ hero.x + 2, hero.y }));
	EXPECT_EQ(CompanionOrders[2].kind, CompanionOrderKind::MoveOrder);
	EXPECT_EQ(LastMessage(), "Warrior: moving there and holding.");

	// A companion that cannot take the order says so; the click is still consumed.
	PlayerTable[2]._pHitPoints = 0;
	EXPECT_TRUE(Click({ hero.x + 2, hero.y }));
	EXPECT_EQ(LastMessage(), "Warrior cannot take that order now.");
}

TEST_F(CompanionTest, OrdersWithoutAMonsterKeepOrClearTheFocusAndAFiredShotEndsAFireOrder)
{
	Hire(1);
	Monster &monster = *arena_.AddMonster({ HeroTile().x + 4, HeroTile().y });
	const int index = static_cast<int>(MonsterIndexOf(monster));
	struct Row {
		CompanionOrderKind kind;
		std::optional<Point> tile;
		bool keepsFocus;
	};
	// Hold, aim and fire given without a monster keep the earlier focus, so they can refine an
	// attack. Follow, move and guard drop it and leave -1.
	const Row rows[] = {
		{ CompanionOrderKind::HoldOrder, std::nullopt, true },
		{ CompanionOrderKind::AimOrder, std::nullopt, true },
		{ CompanionOrderKind::FireOrder, std::nullopt, true },
		{ CompanionOrderKind::FollowOrder, std::nullopt, false },
		{ CompanionOrderKind::MoveOrder, Point { 35, 35 }, false },
		{ CompanionOrderKind::GuardOrder, std::nullopt, false },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(std::string(CompanionOrderWord(row.kind)));
		// Gives every row a focus to keep or lose; without it, -1 would be the result either way.
		ASSERT_TRUE(SetCompanionOrder(1, CompanionOrderKind::AttackOrder, index, std::nullopt, false));
		EXPECT_EQ(CompanionOrders[1].focusSeed, monster.dropSeed);
		ASSERT_TRUE(SetCompanionOrder(1, row.kind, -1, row.tile, false));
		EXPECT_EQ(CompanionOrders[1].focus, row.keepsFocus ? index : -1);
		EXPECT_EQ(CompanionOrders[1].action, row.kind == CompanionOrderKind::HoldOrder ? "holding" : "reassessing");
	}

	ASSERT_TRUE(SetCompanionOrder(1, CompanionOrderKind::FireOrder, -1, std::nullopt, true));
	EXPECT_EQ(LastMessage(), "Rogue: reassessing");
	// The shot turns Fire into Hold without raising the serial, so a step request quoting that
	// serial does not become stale.
	const int serial = CompanionOrders[1].serial;
	OnCompanionShotReleased(PlayerTable[1]);
	EXPECT_EQ(CompanionOrders[1].kind, CompanionOrderKind::HoldOrder);
	EXPECT_EQ(CompanionOrders[1].action, "shot-released");
	EXPECT_EQ(CompanionOrders[1].serial, serial) << "the same order";
	EXPECT_EQ(CompanionOrders[1].releases, 1);
	OnCompanionShotReleased(Hero());
	EXPECT_EQ(CompanionOrders[1].releases, 1) << "the hero's own shots are not counted";
}

TEST_F(CompanionTest, SetCompanionOrderRefusals)
{
	Hire(1);
	Monster &monster = *arena_.AddMonster({ HeroTile().x + 4, HeroTile().y });
	const int index = static_cast<int>(MonsterIndexOf(monster));
	struct Row {
		const char *name;
		std::function<void()> arrange;
		int slot;
		CompanionOrderKind kind;
		int monster;
		std::optional<Point> tile;
	};
	// Life is in 1/64 points, so 63 is less than one whole point and counts as dead for companion
	// and monster alike. On the map, 112 is the first tile past the edge.
	const Row rows[] = {
		{ "no game runs", [] { Controls::running = false; }, 1, CompanionOrderKind::FollowOrder, -1, std::nullopt },
		{ "the game is paused", [] { Controls::paused = true; }, 1, CompanionOrderKind::FollowOrder, -1, std::nullopt },
		{ "slot 0", [] {}, 0, CompanionOrderKind::FollowOrder, -1, std::nullopt },
		{ "slot 3", [] {}, 3, CompanionOrderKind::FollowOrder, -1, std::nullopt },
		{ "an empty slot", [] {}, 2, CompanionOrderKind::FollowOrder, -1, std::nullopt },
		{ "an inactive companion", [] { PlayerTable[1]._pActive = false; }, 1, CompanionOrderKind::FollowOrder, -1, std::nullopt },
		{ "a companion dead in the dungeon", [] { PlayerTable[1]._pHitPoints = 63; }, 1, CompanionOrderKind::FollowOrder, -1, std::nullopt },
		{ "an attack on no monster", [] {}, 1, CompanionOrderKind::AttackOrder, -1, std::nullopt },
		{ "an attack on a talking monster", [&] { monster.goal = MonsterGoal::Talking; }, 1, CompanionOrderKind::AttackOrder, index, std::nullopt },
		{ "an attack on a dying monster", [&] { monster.life = 63; }, 1, CompanionOrderKind::AttackOrder, index, std::nullopt },
		{ "an attack on an index past the table", [] {}, 1, CompanionOrderKind::AttackOrder, 200, std::nullopt },
		{ "a move without a tile", [] {}, 1, CompanionOrderKind::MoveOrder, -1, std::nullopt },
		{ "a move off the map", [] {}, 1, CompanionOrderKind::MoveOrder, -1, Point { 112, 40 } },
		{ "a move to a negative tile", [] {}, 1, CompanionOrderKind::MoveOrder, -1, Point { -1, 40 } },
	};
	Player &rogue = PlayerTable[1];
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		// Taken before `arrange`, which may lower the life, so that the row can be undone
		// afterwards.
		const int life = rogue._pHitPoints;
		row.arrange();
		// Copied after `arrange`, so the comparison covers only what the refused order itself did.
		const CompanionOrder before = CompanionOrders[1];
		EXPECT_FALSE(SetCompanionOrder(row.slot, row.kind, row.monster, row.tile, true));
		EXPECT_EQ(CompanionOrders[1].serial, before.serial);
		EXPECT_EQ(CompanionOrders[1].kind, before.kind);
		// Everything a row may have changed is put back, so that the next one is refused for its
		// own reason and not for a leftover.
		Controls::running = true;
		Controls::paused = false;
		rogue._pActive = true;
		rogue._pHitPoints = life;
		monster.goal = MonsterGoal::None;
		monster.life = monster.maxLife;
	}
	EXPECT_TRUE(Messages().empty()) << "refusals are silent";
	// Also shows that the companion can still take orders after all the refusals.
	EXPECT_TRUE(SetCompanionOrder(1, CompanionOrderKind::MoveOrder, -1, Point { 111, 111 }, false)) << "the map's last tile";
}

TEST_F(CompanionTest, TheOrderFlashShrinksAndEndsAndThePanelListsTheParty)
{
	// The size starts at 18 and loses one for each full 125 ms: 1374 holds ten of them and gives
	// 8, 1499 holds eleven and gives 7. At 1500 it drops straight to 0.
	for (const auto &[elapsed, size] : { std::pair { 0u, 18 }, std::pair { 124u, 18 }, std::pair { 125u, 17 }, std::pair { 1374u, 8 },
	         std::pair { 1499u, 7 }, std::pair { 1500u, 0 } })
		EXPECT_EQ(OrderFlashSize(elapsed), size) << elapsed;

	Hire(1);
	ASSERT_TRUE(SetCompanionOrder(1, CompanionOrderKind::GuardOrder, -1, std::nullopt, true));
	EXPECT_TRUE(OrderFlash.active);
	EXPECT_EQ(OrderFlash.tileX, HeroTile().x) << "a guard order flashes on the hero";
	// The flash ends while the panel is drawn, not by the clock alone, so both sides of the limit
	// need a draw: 1,499 ms keeps it and 1,500 ms ends it.
	Controls::now += 1499;
	// With 8-bit indexed pixels, a drawn colour can be read back as its palette index, which `row`
	// below relies on.
	SDL_Surface *sdl = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 8, SDL_PIXELFORMAT_INDEX8);
	ASSERT_NE(sdl, nullptr);
	const Surface frame(sdl);
	DrawCompanionPanel(frame);
	EXPECT_TRUE(OrderFlash.active);
	Controls::now += 1;
	DrawCompanionPanel(frame);
	EXPECT_FALSE(OrderFlash.active) << "gone after 1,500 ms";

	// A diamond of size 1 around a projected anchor: two 3-pixel strokes per row, 2 x (1 - |row|) out.
	SDL_FillRect(sdl, nullptr, 0);
	// Setting hooks returns the previous ones, so installing empty hooks is a way to read the
	// current set. A copy with a fixed projection goes in for the drawing, and the originals
	// return afterwards.
	CompanionHooks hooks = SetCompanionHooks({});
	CompanionHooks projected = hooks;
	// Each tile lands on the pixel 100, 100, so the tile passed to the drawing has no effect on
	// the result.
	projected.projectTile = [](Point) { return std::optional<Point>(Point { 100, 100 }); };
	SetCompanionHooks(projected);
	DrawTileDiamond(frame, { 3, 3 }, 1, 9);
	SetCompanionHooks(hooks);
	const auto row = [&](int y) {
		std::string marks;
		for (int x = 95; x <= 105; ++x)
			marks += *frame.at(x, y) == 9 ? '#' : '.';
		return marks;
	};
	// At offset 0 both strokes cover x 99 to 101 and look like one. In the middle row they are
	// centred on 98 and 102, which leaves x 100 empty between them.
	EXPECT_EQ(row(99), "....###....");
	EXPECT_EQ(row(100), "..###.###..");
	EXPECT_EQ(row(101), "....###....");
	EXPECT_EQ(row(102), "...........");
	// `frame` draws into this surface and `row` reads from it, so it is freed only after the last
	// check of its pixels.
	SDL_FreeSurface(sdl);

	std::vector<CompanionPanelLine> lines = CompanionPanelLines();
	// One hired companion gives one line, followed by the line about who decides and a single
	// hint.
	ASSERT_EQ(lines.size(), 3u);
	EXPECT_EQ(lines[0].text, "Rogue: Guard you");
	EXPECT_EQ(lines[0].colour, UiFlags::ColorGold) << "the click addressee";
	EXPECT_EQ(lines[1].text, "AI: built-in");
	EXPECT_EQ(lines[1].colour, UiFlags::ColorWhite) << "the second line drawn";
	EXPECT_EQ(lines[2].text, "Hold Ctrl to give orders");
	EXPECT_EQ(lines[2].colour, UiFlags::ColorBlue);
	// Holding Ctrl replaces the one hint by two, which makes four lines.
	Controls::ctrl = true;
	// The slot stays hired while its player is inactive, so the companion remains listed and is
	// shown as away.
	PlayerTable[1]._pActive = false;
	lines = CompanionPanelLines();
	ASSERT_EQ(lines.size(), 4u);
	EXPECT_EQ(lines[0].text, "Rogue: away");
	EXPECT_EQ(lines[2].text, "Click: attack / move here");
	EXPECT_EQ(lines[3].text, "On yourself: guard   Right: follow");
}

} // namespace
} // namespace morvellian

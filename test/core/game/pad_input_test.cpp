// The pad in a running game: the sticks' dead zone and directions, walking by the stick with the
// facing and diagonal rules, the targets the pad picks in hand-built scenes, and the focus moving through
// the inventory, stash and visual store cells.
#include <cmath>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "core/game/input_support.hpp"
#include "engine/path_finding.hpp"
#include "game/pad_walking.hpp"
#include "host_interface/host_input.hpp"
#include "engine/lifecycle.hpp"
#include "host_interface/game_thread_state.hpp"
#include "host_interface/world_queries.hpp"
#include "levels/level_pieces.hpp"
#include "players/player_map.hpp"
#include "player_actions/walk_paths.hpp"

namespace morvellian {
namespace {

TEST(PadInputTest, TheDeadZoneScalesTheSticksAndKeepsTheirDirection)
{
	struct Case {
		float x, y, deadzone;
		float wantX, wantY;
	};
	const float zone = 0.07F * 32767;
	// clang-format off
	const Case cases[] = {
		{ 32767, 0, 0, 1, 0 },               // no dead zone: only scaled into -1 to 1
		{ -16384, 8192, 0, -0.5F, 0.25F },
		{ 32767, 32767, 1, 0, 0 },           // a dead zone of 1 or more silences the sticks
		{ 1000, 1000, 0.07F, 0, 0 },         // inside the zone
		{ 32767, 0, 0.07F, 1, 0 },           // full deflection stays full
		{ 16384, 0, 0.07F, (16384 - zone) / (32767 - zone), 0 },
		{ 32767, 32767, 0.07F, 1, 1 },       // both over 1: divided by the larger, direction kept
	};
	// clang-format on
	for (const Case &c : cases) {
		float x = c.x;
		float y = c.y;
		ApplyStickDeadzone(x, y, c.deadzone);
		EXPECT_NEAR(x, c.wantX, 1e-4) << c.x << "," << c.y << " dz " << c.deadzone;
		EXPECT_NEAR(y, c.wantY, 1e-4) << c.x << "," << c.y << " dz " << c.deadzone;
	}
}

TEST(PadInputTest, TheStickGivesEightDirectionsOutsideItsInnerCircle)
{
	test::InputWorld world;
	struct Case {
		float x, y;
		AxisDirection want;
	};
	using X = AxisX;
	using Y = AxisY;
	const float r = 0.41421357F;
	// clang-format off
	const Case cases[] = {
		{ 1, 0, { X::Right, Y::None } }, { -1, 0, { X::Left, Y::None } }, { 0, 1, { X::None, Y::Up } }, { 0, -1, { X::None, Y::Down } },
		{ 0.7F, 0.7F, { X::Right, Y::Up } }, { -0.7F, -0.7F, { X::Left, Y::Down } },
		{ 0.9F, 0.9F * r, { X::Right, Y::None } },            // exactly 22.5 degrees: horizontal
		{ 0.9F, 0.9F * r * 1.01F, { X::Right, Y::Up } },      // just above: diagonal
		{ 0.3F, 0.3F * 2.4142134F, { X::None, Y::Up } },      // 67.5 degrees: vertical
		{ 0.35F, 0.1F, { X::None, Y::None } },                // inside the 0.4 radius
	};
	// clang-format on
	for (const Case &c : cases) {
		Sticks.leftX = c.x;
		Sticks.leftY = c.y;
		EXPECT_EQ(GetMoveDirection(false), c.want) << c.x << "," << c.y;
	}
	Sticks = {};
}

TEST(PadInputTest, TheStickWalksTheHeroAndADiagonalBetweenWallsOnlyTurnsIt)
{
	test::InputWorld world;
	Player &hero = world.Hero();
	ActiveInputMode = InputDeviceKind::Gamepad;
	const Point start { hero.position.tile.x, hero.position.tile.y };

	// Right on the stick is East, the step (+1, -1).
	Sticks.leftX = 1;
	WalkWithPad();
	ASSERT_EQ(world.Commands().size(), 1u);
	EXPECT_EQ(world.Commands()[0].id, 1);
	EXPECT_EQ(world.Commands()[0].x, start.x + 1);
	EXPECT_EQ(world.Commands()[0].y, start.y - 1);
	for (int tick = 0; tick < 12; ++tick) {
		WalkWithPad();
		world.arena.Tick();
	}
	EXPECT_NE(Point(hero.position.tile.x, hero.position.tile.y), start) << "the hero walked";
	Sticks = {};
	for (int tick = 0; tick < 12; ++tick) {
		WalkWithPad();
		world.arena.Tick();
	}
	ASSERT_EQ(ModeOf(hero), PlayerMode::Stand);

	// Walls on both sides of the South step (+1, +1): only the facing changes.
	const Point tile { hero.position.tile.x, hero.position.tile.y };
	const uint16_t floor = PieceMap[tile.x][tile.y];
	const uint16_t wall = PieceMap[16][16];
	PieceMap[tile.x + 1][tile.y] = wall;
	PieceMap[tile.x][tile.y + 1] = wall;
	world.Commands().clear();
	hero._pDir = 4;
	Sticks.leftY = -1;
	WalkWithPad();
	EXPECT_TRUE(world.Commands().empty());
	EXPECT_EQ(hero._pDir, 0) << "down on the stick faces South";
	// With one side open the diagonal walks.
	PieceMap[tile.x][tile.y + 1] = floor;
	WalkWithPad();
	EXPECT_EQ(world.Commands().size(), 1u);
	PieceMap[tile.x + 1][tile.y] = floor;
	Sticks = {};

	// While the game menu is open the pad does not walk.
	world.Commands().clear();
	OpenGameMenu();
	Sticks.leftX = 1;
	WalkWithPad();
	EXPECT_TRUE(world.Commands().empty());
	CloseGameMenu();
	Sticks = {};
}

TEST(PadInputTest, AnIdleStickStopsOnlyTheWalkItSteered)
{
	test::InputWorld world;
	Player &hero = world.Hero();
	// The stick at rest with nothing to stop ends whatever it steered before.
	Sticks = {};
	hero._pWalkPath[0] = -1;
	WalkWithPad();
	for (const InputDeviceKind mode : { InputDeviceKind::None, InputDeviceKind::Gamepad }) {
		ActiveInputMode = mode;
		// A walk that a script or a click started: the idle stick leaves it alone.
		hero._pWalkPath[0] = 1;
		hero._pDestAction = -1;
		world.Commands().clear();
		WalkWithPad();
		EXPECT_TRUE(world.Commands().empty()) << static_cast<int>(mode);
	}
	// A walk that the stick steered stops on the next tile once the stick is let go.
	Sticks.leftX = 1;
	WalkWithPad();
	Sticks = {};
	hero._pWalkPath[0] = 1;
	world.Commands().clear();
	WalkWithPad();
	ASSERT_EQ(world.Commands().size(), 1u);
	EXPECT_EQ(world.Commands()[0].x, hero.position.future.x);
	WalkWithPad();
	EXPECT_EQ(world.Commands().size(), 1u) << "only once";
	hero._pWalkPath[0] = -1;
}

TEST(PadInputTest, StandingGroundAttacksTheHeldDirectionOrTheTarget)
{
	test::InputWorld world;
	Player &hero = world.Hero();
	ActiveInputMode = InputDeviceKind::Gamepad;
	StandGroundToggled = true;
	const Point tile { hero.position.tile.x, hero.position.tile.y };
	Monster *monster = world.arena.AddMonster({ tile.x + 2, tile.y + 2 });
	ASSERT_NE(monster, nullptr);
	world.Targets().monster = static_cast<int>(MonsterIndexOf(*monster));
	hero._pGfxNum = 1;

	AttackPadTarget();
	ASSERT_EQ(world.Commands().size(), 1u);
	EXPECT_EQ(world.Commands()[0].id, 54);
	EXPECT_EQ(world.Commands()[0].x, tile.x + 2) << "no direction held: the monster's tile";
	world.Commands().clear();
	Sticks.leftX = -1; // West: (-1, +1)
	AttackPadTarget();
	ASSERT_EQ(world.Commands().size(), 1u);
	EXPECT_EQ(world.Commands()[0].x, tile.x - 1);
	EXPECT_EQ(world.Commands()[0].y, tile.y + 1);
	EXPECT_EQ(LastMouseCommand, MouseCommandAttack);
	Sticks = {};
	StandGroundToggled = false;
}

/// Towners for the town scene: two, one of them behind a fence.
struct TownQueries : HostWorldQueries {
	int TownerCount() override { return static_cast<int>(towners.size()); }
	Point TownerTile(int index) override { return towners[index]; }
	std::vector<Point> towners;
};

/// The tiles around the hero in the local player's sight, as the vision pass marks them.
void MarkLocalSight(Point centre, int radius)
{
	for (int x = centre.x - radius; x <= centre.x + radius; ++x)
		for (int y = centre.y - radius; y <= centre.y + radius; ++y)
			DungeonFlagMap[x][y] |= 0x40;
}

TEST(PadInputTest, PadTargetsFollowDistanceTurnsAndTalkingRules)
{
	test::InputWorld world;
	MarkLocalSight({ world.Hero().position.tile.x, world.Hero().position.tile.y }, 8);
	Player &hero = world.Hero();
	ActiveInputMode = InputDeviceKind::Gamepad;
	const Point tile { hero.position.tile.x, hero.position.tile.y };
	hero._pGfxNum = 1;
	hero._pReadySpell = 0;

	// Melee: a talking monster beside the hero loses against a non-talking one farther away.
	Monster *talker = world.arena.AddMonster({ tile.x + 1, tile.y });
	Monster *fighter = world.arena.AddMonster({ tile.x + 4, tile.y });
	ASSERT_NE(talker, nullptr);
	ASSERT_NE(fighter, nullptr);
	talker->goal = MonsterGoal::Talking;
	UpdatePadTargets();
	EXPECT_EQ(world.Targets().monster, static_cast<int>(MonsterIndexOf(*fighter)));

	// Of two non-talking monsters, the one fewer steps away.
	talker->goal = MonsterGoal::Normal;
	UpdatePadTargets();
	EXPECT_EQ(world.Targets().monster, static_cast<int>(MonsterIndexOf(*talker)));

	// With the keyboard and mouse in use the pad picks nothing.
	ActiveInputMode = InputDeviceKind::KeyboardAndMouse;
	world.Targets() = {};
	UpdatePadTargets();
	EXPECT_EQ(world.Targets().monster, -1);
	ActiveInputMode = InputDeviceKind::Gamepad;

	// In the town a towner two steps away is targeted, one behind a fence is not.
	TownQueries town;
	HostWorldQueries *previous = SetHostWorldQueries(&town);
	CurrentLevelType = DTYPE_TOWN;
	town.towners = { { tile.x + 2, tile.y } };
	UpdatePadTargets();
	EXPECT_EQ(world.Targets().monster, 0);
	const uint16_t wall = PieceMap[16][16];
	for (int y = tile.y - 3; y <= tile.y + 3; ++y)
		PieceMap[tile.x + 1][y] = wall;
	UpdatePadTargets();
	EXPECT_EQ(world.Targets().monster, -1);
	for (int y = tile.y - 3; y <= tile.y + 3; ++y)
		PieceMap[tile.x + 1][y] = PieceMap[tile.x][tile.y];
	SetHostWorldQueries(previous);
	CurrentLevelType = GetDungeonTypeForLevel(CurrentLevel);
}

// The one-step paths the pad asks for beside the hero (the items and objects it may take) are those the
// path search finds, around a standing hero with walls (a blocked diagonal among them) and a monster beside him.
TEST(PadInputTest, OneStepPadPathsAreThoseOfThePathSearch)
{
	test::InputWorld world;
	Player &hero = world.Hero();
	const Point own { hero.position.tile.x, hero.position.tile.y };
	const uint16_t wall = PieceMap[16][16];
	const uint16_t floor = PieceMap[own.x][own.y];
	const auto searched = [&hero, own](Point tile) {
		int8_t path[MaxPathLength];
		const int steps = FindPath([](Point from, Point to) { return IsStepClearOfCorners(from, to); },
		    [&hero](Point candidate) { return IsPositionFreeForPlayer(hero, candidate); }, own, tile, path, 1);
		return steps == 1 ? 1 : 0;
	};
	const auto expectAround = [&](const char *scene) {
		int reached = 0;
		for (int dx = -1; dx <= 1; ++dx) {
			for (int dy = -1; dy <= 1; ++dy) {
				const Point tile { own.x + dx, own.y + dy };
				const int steps = PadPathDistance(tile, 1);
				EXPECT_EQ(steps, searched(tile)) << scene << " at " << dx << "," << dy;
				reached += steps;
			}
		}
		return reached;
	};
	EXPECT_EQ(expectAround("open floor"), 8);
	// A wall east and north: the step north-east passes between them, which the corners rule out; a wall
	// tile itself is reached as a goal the hero cannot stand on.
	PieceMap[own.x + 1][own.y] = wall;
	PieceMap[own.x][own.y - 1] = wall;
	const int walled = expectAround("walls east and north");
	EXPECT_LT(walled, 8);
	// A wall north-east between them too: reached as a goal, which no corner rule stops.
	PieceMap[own.x + 1][own.y - 1] = wall;
	EXPECT_EQ(expectAround("three walls to the north-east"), walled + 1);
	PieceMap[own.x + 1][own.y - 1] = floor;
	Monster *beside = world.arena.AddMonster({ own.x - 1, own.y + 1 });
	ASSERT_NE(beside, nullptr);
	expectAround("a monster south-west");
	PieceMap[own.x + 1][own.y] = floor;
	PieceMap[own.x][own.y - 1] = floor;
}

TEST(PadInputTest, MeleeTargetsEndAtTheWalkLimitWhileABowTargetsBySight)
{
	test::InputWorld world;
	Player &hero = world.Hero();
	ActiveInputMode = InputDeviceKind::Gamepad;
	const Point tile { hero.position.tile.x, hero.position.tile.y };
	// A monster 27 tiles to the south (26 walking steps to stand beside it): past the melee walk's limit,
	// but in sight.
	Monster *far = world.arena.AddMonster({ tile.x, tile.y + 27 });
	ASSERT_NE(far, nullptr);
	for (int y = tile.y; y <= tile.y + 27; ++y)
		DungeonFlagMap[tile.x][y] |= 0x40;
	hero._pGfxNum = 1;
	UpdatePadTargets();
	EXPECT_EQ(world.Targets().monster, -1);
	hero._pGfxNum = 4;
	UpdatePadTargets();
	EXPECT_EQ(world.Targets().monster, static_cast<int>(MonsterIndexOf(*far)));
	// One tile nearer (25 steps to stand beside it) the melee walk reaches it.
	hero._pGfxNum = 1;
	hero.position.tile.y += 1;
	hero.position.future.y += 1;
	UpdatePadTargets();
	EXPECT_EQ(world.Targets().monster, static_cast<int>(MonsterIndexOf(*far)));
}

TEST(PadInputTest, AMeleeTargetMustBeInSight)
{
	test::InputWorld world;
	Player &hero = world.Hero();
	ActiveInputMode = InputDeviceKind::Gamepad;
	hero._pGfxNum = 1;
	hero._pReadySpell = 0;
	const Point tile { hero.position.tile.x, hero.position.tile.y };
	Monster *beside = world.arena.AddMonster({ tile.x + 2, tile.y });
	ASSERT_NE(beside, nullptr);
	// Out of sight, the only monster of the level is no target.
	UpdatePadTargets();
	EXPECT_EQ(world.Targets().monster, -1);
	// In sight it is.
	MarkLocalSight(tile, 3);
	UpdatePadTargets();
	EXPECT_EQ(world.Targets().monster, static_cast<int>(MonsterIndexOf(*beside)));
}

struct NavigationCase {
	const char *name;
	int from;
	AxisDirection direction;
	int to;
};

void Move(int &slot, AxisDirection direction)
{
	Focus.inventorySlot = slot;
	MoveInInventory({});
	MoveInInventory(direction);
	slot = Focus.inventorySlot;
}

TEST(PadInputTest, TheFocusMovesThroughTheInventoryCells)
{
	test::InputWorld world;
	test::SizedItemServices sizes;
	ItemServices *previousItems = SetItemServices(&sizes);
	Player &hero = world.Hero();
	for (int8_t &cell : hero._pInvGrid)
		cell = 0;
	// A bow (2 x 3) at columns 2 and 3 of rows 0 to 2: grid slots 9, 10, 19, 20, 29, 30.
	hero._pInventory[0].type = ItemType::Bow;
	hero._pInventory[0].IDidx = test::HeroItem::Bow;
	for (const int cell : { 2, 3, 12, 13, 22, 23 })
		hero._pInvGrid[cell] = cell == 22 ? 1 : -1;
	OpenPanels.InventoryOpen = true;
	using X = AxisX;
	using Y = AxisY;
	// clang-format off
	const NavigationCase cases[] = {
		{ "right from the bow's first cell skips the bow", 9, { X::Right, Y::None }, 11 },
		{ "left into the bow lands on its cell", 11, { X::Left, Y::None }, 10 },
		{ "left from column 0 stays", 17, { X::Left, Y::None }, 17 },
		{ "up from the top row at column 5 goes to the chest", 12, { X::None, Y::Up }, 6 },
		{ "down from the chest returns to column 5", 6, { X::None, Y::Down }, 12 },
		{ "up from column 1 goes to the left ring", 8, { X::None, Y::Up }, 1 },
		{ "down from the bottom row enters the belt", 38, { X::None, Y::Down }, 48 },
		{ "down from the belt stays", 48, { X::None, Y::Down }, 48 },
		{ "up from the belt goes to the grid", 50, { X::None, Y::Up }, 40 },
		{ "the body slots: right from the head is the amulet", 0, { X::Right, Y::None }, 3 },
		{ "left hand to chest", 4, { X::Right, Y::None }, 6 },
	};
	// clang-format on
	for (const NavigationCase &c : cases) {
		SCOPED_TRACE(c.name);
		int slot = c.from;
		if (c.from == 6)
			Focus.rememberedColumn = 5;
		Move(slot, c.direction);
		EXPECT_EQ(slot, c.to);
	}

	// With an item in hand: a ring goes up from the top row to the left ring for columns 0 to 4, to the
	// right ring otherwise; a 1 x 1 potion enters the belt, a 1 x 3 sword does not.
	for (int8_t &cell : hero._pInvGrid)
		cell = 0;
	hero._pHeldItem.type = ItemType::Ring;
	hero._pHeldItem.IDidx = test::HeroItem::Ring;
	int slot = 11;
	Move(slot, { X::None, Y::Up });
	EXPECT_EQ(slot, 1);
	slot = 14;
	Move(slot, { X::None, Y::Up });
	EXPECT_EQ(slot, 2);
	hero._pHeldItem.type = ItemType::Misc;
	hero._pHeldItem.IDidx = test::HeroItem::Potion;
	slot = 40;
	Move(slot, { X::None, Y::Down });
	EXPECT_EQ(slot, 50);
	hero._pHeldItem.type = ItemType::Sword;
	hero._pHeldItem.IDidx = test::HeroItem::Sword;
	slot = 17;
	Move(slot, { X::None, Y::Down });
	EXPECT_EQ(slot, 17) << "the sword's three rows do not fit below row 1";
	hero._pHeldItem.clear();

	// The pointer follows the focus: a belt slot's centre.
	slot = 38;
	Move(slot, { X::None, Y::Down });
	EXPECT_EQ(MousePosition, GetSlotCenter(48));
	SetItemServices(previousItems);
}

// Embedded, a held direction repeats on the time of the host's records: the passes a slow host frame runs
// between two records never take a tap as held long enough to repeat.
TEST(PadInputTest, AHeldDirectionRepeatsOnTheHostsRecordTimeNotBetweenRecords)
{
	test::InputWorld world;
	test::SizedItemServices sizes;
	ItemServices *previousItems = SetItemServices(&sizes);
	for (int8_t &cell : world.Hero()._pInvGrid)
		cell = 0;
	OpenPanels.InventoryOpen = true;
	EmbeddedFlag = true;
	SetHostContractVersion(HostCurrentContractVersion);
	ResetHostInput();
	HostInputRecord record {};
	record.hoverTileX = record.hoverTileY = -1;
	// SDL's clock starts at 0 on its first reading, and a repeater's time of 0 reads as never fired.
	for (int wait = 0; wait < 100 && SDL_GetTicks() == 0; ++wait)
		SDL_Delay(1);
	HostSubmitInput(record);
	const uint32_t submitted = SDL_GetTicks();
	const AxisDirection right { AxisX::Right, AxisY::None };
	Focus.inventorySlot = 11;
	MoveInInventory({});
	MoveInInventory(right);
	EXPECT_EQ(Focus.inventorySlot, 12) << "a direction goes through at once";
	for (int wait = 0; wait < 1000 && SDL_GetTicks() - submitted < 400; ++wait)
		SDL_Delay(2);
	ASSERT_GE(SDL_GetTicks() - submitted, 400U);
	MoveInInventory(right);
	EXPECT_EQ(Focus.inventorySlot, 12) << "no record came since the press: the held time has not grown";
	HostSubmitInput(record);
	MoveInInventory(right);
	EXPECT_EQ(Focus.inventorySlot, 13) << "the next record shows the direction held past the interval";
	ResetHostInput();
	EmbeddedFlag = false;
	SetItemServices(previousItems);
}

struct StoreTabInput : test::RecordingInput {
	int VisualStoreTab() override { return tab; }
	int tab = 0;
};

TEST(PadInputTest, TheStashAndTheStoreLeadIntoTheBeltOrTheGrid)
{
	test::InputWorld world;
	OpenPanels.StashOpen = true;
	// Down out of the stash from column 0 or 1 does nothing; from columns 2 to 9 it enters belt slots 47
	// to 54.
	for (int column = 0; column < 10; ++column) {
		SCOPED_TRACE(column);
		Focus = {};
		Focus.stashCell = { column, 9 };
		StashMove({});
		StashMove({ AxisX::None, AxisY::Down });
		if (column < 2) {
			EXPECT_EQ(Focus.inventorySlot, -1);
			EXPECT_EQ(Focus.stashCell, Point(column, 9));
		} else {
			EXPECT_EQ(Focus.inventorySlot, column + 45);
			EXPECT_TRUE(Focus.cameFromStash);
		}
	}
	OpenPanels.StashOpen = false;

	// On a tab other than the first, the store's lower button row leads only back to inventory slot 7.
	StoreTabInput input;
	InputServices *previous = SetInputServices(&input);
	input.tab = 1;
	Focus = {};
	Focus.storeCell = { 1, 9 };
	VisualStoreMove({});
	VisualStoreMove({ AxisX::Right, AxisY::None });
	EXPECT_EQ(Focus.inventorySlot, 7);
	Focus = {};
	Focus.storeCell = { 0, 9 };
	VisualStoreMove({});
	VisualStoreMove({ AxisX::None, AxisY::Down });
	EXPECT_EQ(Focus.inventorySlot, 7);
	input.tab = 0;
	Focus = {};
	Focus.storeCell = { 0, 9 };
	VisualStoreMove({});
	VisualStoreMove({ AxisX::None, AxisY::Down });
	EXPECT_EQ(Focus.inventorySlot, 47) << "on the first tab it leads into the belt";
	SetInputServices(previous);
}

} // namespace
} // namespace morvellian

// Mouse commands of a running game: what a left click over the game view sends for what lies under the
// pointer (floor, monster, object, item, player, towner), the Shift rules, the held buttons and what they
// repeat, the drop of a held item, and the Survivors draft's hit areas.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/game/input_support.hpp"
#include "fixtures/survivors/run_stand_in.hpp"
#include "engine/movement_geometry.hpp"
#include "objects/object.hpp"
#include "survivors/survivors_services.hpp"
#include "world/world_ids.hpp"

namespace morvellian {
namespace {

// Modifier mask handed to HandleGameMouseDown as its second argument; the right-button test
// expects it to reach the cast as the word "shift".
constexpr uint16_t Shift = 0x1;

/// What a click left under the pointer.
struct Scene {
	const char *name;
	bool shift;
	bool bow;
	// In this and the other index fields -1 means that nothing of that kind lies under the
	// pointer.
	int monster = -1;
	bool talking = false;
	int object = -1;
	// Tiles between the hero and the object along x. It is read only in rows that name an object;
	// the others point three tiles away.
	int objectDistance = 1;
	bool breakable = false;
	int floorItem = -1;
	bool inventoryOpen = false;
	int32_t cursor = CursorHand;
};
// The one command a row expects, its first parameter, and the value the click leaves in
// LastMouseCommand. MouseCommandNone there means that holding the button repeats nothing.
struct Sent {
	int id; ///< -1: nothing is sent
	int32_t param;
	int32_t lastCommand;
};

// All rows share one world, hero, monster and object slot, so the loop sets every input again
// before each click. Without that a row would inherit the bow, cursor or talking monster of the
// row before.
TEST(MouseCommandsTest, ALeftClickOverTheDungeonSendsTheCommandOfWhatLiesUnderThePointer)
{
	test::InputWorld world;
	Player &hero = world.Hero();
	const Point heroTile { hero.position.tile.x, hero.position.tile.y };
	Monster *monster = world.arena.AddMonster({ heroTile.x + 1, heroTile.y });
	ASSERT_NE(monster, nullptr);
	const int monsterIndex = static_cast<int>(MonsterIndexOf(*monster));
	const int object = 5;

	// clang-format off
	const std::vector<std::pair<Scene, Sent>> table {
		{ { "floor", false, false }, { 1, 0, MouseCommandWalk } },
		{ { "monster, melee", false, false, monsterIndex }, { 15, monsterIndex, MouseCommandAttackMonster } },
		{ { "monster, bow", false, true, monsterIndex }, { 17, monsterIndex, MouseCommandAttackMonster } },
		{ { "talking monster, bow", false, true, monsterIndex, true }, { 15, monsterIndex, MouseCommandNone } },
		{ { "object", false, false, -1, false, object }, { 13, 0, MouseCommandOperate } },
		{ { "object, disarm cursor", false, false, -1, false, object, 1, false, -1, false, CursorDisarm }, { 14, 0, MouseCommandOperate } },
		{ { "shift, barrel two tiles away", true, false, -1, false, object, 2, true }, { 54, 0, MouseCommandAttack } },
		{ { "shift, barrel beside", true, false, -1, false, object, 1, true }, { 13, 0, MouseCommandOperate } },
		{ { "shift, floor, melee", true, false }, { 54, 0, MouseCommandAttack } },
		{ { "shift, floor, bow", true, true }, { 11, 0, MouseCommandAttack } },
		{ { "shift, talking monster, melee", true, false, monsterIndex, true }, { 15, monsterIndex, MouseCommandNone } },
		{ { "item, inventory closed", false, false, -1, false, -1, 1, false, 7 }, { 38, 7, MouseCommandNone } },
		{ { "item, inventory open", false, false, -1, false, -1, 1, false, 7, true }, { 37, 7, MouseCommandNone } },
		{ { "item with shift: the tile is attacked", true, false, -1, false, -1, 1, false, 7 }, { 54, 0, MouseCommandAttack } },
	};
	// clang-format on
	for (const auto &[scene, sent] : table) {
		SCOPED_TRACE(scene.name);
		world.Commands().clear();
		LastMouseCommand = MouseCommandNone;
		// Graphics number 4 selects the bow rows and 1 the melee rows: the same monster gives id
		// 17 or 15, and the same floor tile with Shift gives 11 or 54.
		hero._pGfxNum = scene.bow ? 4 : 1;
		// A talking monster gets id 15 even from a hero with a bow, and the click leaves no
		// command to repeat.
		monster->goal = scene.talking ? MonsterGoal::Talking : MonsterGoal::Normal;
		// Breakability matters with Shift and distance: two tiles away the barrel's tile is
		// attacked (54), one tile away the barrel is operated (13).
		Objects[object].breakState = scene.breakable ? 1 : 0;
		OpenPanels.InventoryOpen = scene.inventoryOpen;
		// Has to be set in every row, since the disarm row changes the cursor and would turn a
		// later operate (13) into a disarm (14).
		GetItemServices().ChangeCursor(scene.cursor);
		CursorTargets &targets = world.Targets();
		targets = {};
		targets.monster = scene.monster;
		targets.object = scene.object;
		targets.floorItem = scene.floorItem;
		// With the barrel two tiles away this is heroTile.x + 2. Rows without an object use + 3,
		// so a monster row's tile is not the monster's own, and its command must go by the index.
		targets.tileX = heroTile.x + (scene.object >= 0 ? scene.objectDistance : 3);
		targets.tileY = heroTile.y;

		PrimaryClickCommand(scene.shift);
		if (sent.id < 0) {
			EXPECT_TRUE(world.Commands().empty());
			continue;
		}
		// An assertion rather than an expectation, because front() below must not be called on an
		// empty list.
		ASSERT_EQ(world.Commands().size(), 1u);
		const NetCommand &command = world.Commands().front();
		EXPECT_EQ(command.id, sent.id);
		EXPECT_TRUE(command.highPriority);
		EXPECT_EQ(command.params[0], sent.param);
		EXPECT_EQ(LastMouseCommand, sent.lastCommand);
		// These ids carry the clicked tile. The monster and item commands are checked by their
		// index in params[0] alone.
		if (sent.id == 1 || sent.id == 54 || sent.id == 11 || sent.id == 13 || sent.id == 14) {
			EXPECT_EQ(command.x, targets.tileX);
			EXPECT_EQ(command.y, targets.tileY);
		}
	}
}

// Sends a full press and release through the game's handlers, then lets the arena run, so both the
// command and the walk that follows from it are checked.
TEST(MouseCommandsTest, AClickOnAFloorTileWalksTheHeroThere)
{
	test::InputWorld world;
	Player &hero = world.Hero();
	const Point start { hero.position.tile.x, hero.position.tile.y };
	CursorTargets &targets = world.Targets();
	targets.tileX = start.x + 5;
	targets.tileY = start.y;
	// The expected destination is the tile set in the targets above, not one worked out from this
	// screen point.
	MousePosition = { 100, 100 };
	HandleGameMouseDown(SDL_BUTTON_LEFT, 0);
	HandleGameMouseUp(SDL_BUTTON_LEFT, 0);
	// One command for the press and release together: letting go of the button adds none.
	ASSERT_EQ(world.Commands().size(), 1u);
	EXPECT_EQ(world.Commands()[0].id, 1);
	// The walk is carried out on this machine too: the hero walks the five tiles and stands there.
	for (int tick = 0; tick < 60; ++tick)
		world.arena.Tick();
	// Sixty ticks leave twelve for each of the five tiles. The Stand check below makes sure the
	// walk has ended and the hero is not still on the move.
	EXPECT_EQ(hero.position.tile.x, start.x + 5);
	EXPECT_EQ(hero.position.tile.y, start.y);
	EXPECT_EQ(ModeOf(hero), PlayerMode::Stand);
}

TEST(MouseCommandsTest, PlayersAndTownersOnlyTakeTheirOwnCommands)
{
	test::InputWorld world;
	// Resizing may move the players in memory, so the local player is set again and the hero
	// reference taken only afterwards.
	PlayerTable.resize(2);
	SetLocalPlayer(&PlayerTable[0]);
	Player &hero = PlayerTable[0];
	// The target gets an active slot and positive hit points (64 * 20 = 1280) before it is put
	// under the pointer.
	PlayerTable[1]._pActive = true;
	PlayerTable[1]._pHitPoints = 64 * 20;
	CursorTargets &targets = world.Targets();
	targets.player = 1;
	targets.tileX = hero.position.tile.x + 1;
	targets.tileY = hero.position.tile.y;
	hero._pGfxNum = 1;

	// A friendly hero walks nowhere and attacks nobody.
	hero._pFriendlyMode = true;
	PrimaryClickCommand(false);
	EXPECT_TRUE(world.Commands().empty());
	// Only this flag changes between the two clicks, so it alone decides between no command and
	// the attack with id 16.
	hero._pFriendlyMode = false;
	PrimaryClickCommand(false);
	ASSERT_EQ(world.Commands().size(), 1u);
	EXPECT_EQ(world.Commands()[0].id, 16);
	EXPECT_EQ(world.Commands()[0].params[0], 1);
	EXPECT_EQ(LastMouseCommand, MouseCommandAttackPlayer);

	// In the town a towner is talked to, an item picked up, the floor walked on.
	world.Commands().clear();
	CurrentLevelType = DTYPE_TOWN;
	targets = {};
	// In town the monster field holds the towner's index: 2 here comes back as the parameter of
	// command 24.
	targets.monster = 2;
	targets.tileX = 40;
	targets.tileY = 41;
	PrimaryClickCommand(false);
	// Cleared before each click so that one kind of target at a time is under the pointer; a
	// towner left over could take the click from the item.
	targets = {};
	targets.floorItem = 3;
	PrimaryClickCommand(false);
	targets = {};
	targets.tileX = 42;
	targets.tileY = 43;
	PrimaryClickCommand(false);
	// The three town clicks are collected and checked in click order: towner, item, floor.
	ASSERT_EQ(world.Commands().size(), 3u);
	EXPECT_EQ(world.Commands()[0].id, 24);
	EXPECT_EQ(world.Commands()[0].params[0], 2);
	EXPECT_EQ(world.Commands()[1].id, 38);
	EXPECT_EQ(world.Commands()[2].id, 1);
	EXPECT_EQ(world.Commands()[2].x, 42);
	// The level type and player table are globals, so the dungeon type is worked out again and the
	// table cut back to one player. The resize comes before the pointer to its first entry is set.
	CurrentLevelType = GetDungeonTypeForLevel(CurrentLevel);
	PlayerTable.resize(1);
	SetLocalPlayer(&PlayerTable[0]);
}

TEST(MouseCommandsTest, TheRightButtonWhileTheLeftIsHeldCastsNothing)
{
	test::InputWorld world;
	// The readied spell 1 of type 0 is what shows up as "1 0" in the cast expected at the end.
	world.Hero()._pReadySpell = 1;
	world.Hero()._pReadySpellType = 0;
	MousePosition = { 100, 100 };
	HandleGameMouseDown(SDL_BUTTON_LEFT, 0);
	// The left press must have been taken as held, otherwise the checks below would pass without
	// testing anything.
	ASSERT_EQ(MouseButtonHeld, 1);
	HandleGameMouseDown(SDL_BUTTON_RIGHT, 0);
	HandleGameMouseUp(SDL_BUTTON_RIGHT, 0);
	EXPECT_EQ(MouseButtonHeld, 1) << "the right button's release goes to the key table, not the held command";
	// rfind with position 0 works as a "starts with" test: it gives 0 only when the call begins
	// with TryCastSpell, whatever arguments follow.
	for (const std::string &call : world.input.calls)
		EXPECT_NE(call.rfind("TryCastSpell", 0), 0u) << call;
	HandleGameMouseUp(SDL_BUTTON_LEFT, 0);
	EXPECT_EQ(MouseButtonHeld, 0);

	// Alone, the right button casts the readied spell.
	world.input.calls.clear();
	HandleGameMouseDown(SDL_BUTTON_RIGHT, Shift);
	// Comparing the whole list also rules out a second cast or another recorded call.
	EXPECT_EQ(world.input.calls, std::vector<std::string> { "TryCastSpell 1 0 shift" });
	HandleGameMouseUp(SDL_BUTTON_RIGHT, 0);
	// Other buttons reach the key table: the middle button swaps the camera shoulder.
	EXPECT_EQ(MouseButtonHeld, 0);
}

TEST(MouseCommandsTest, AHeldItemGoesDownBesideTheHeroInTheClicksDirection)
{
	test::InputWorld world;
	Player &hero = world.Hero();
	// A held item turns the left press into a drop; with an empty hand the same kind of press
	// walks.
	hero._pHeldItem.type = ItemType::Misc;
	hero._pHeldItem.IDidx = 6;
	const Point tile { hero.position.tile.x, hero.position.tile.y };
	CursorTargets &targets = world.Targets();
	targets.tileX = tile.x + 4;
	targets.tileY = tile.y + 4;
	// The answer the fixture gives to the search for a drop tile. It differs from the clicked tile
	// (+4, +4) so that the test can tell which of the two the command carries.
	world.input.dropTile = Point { tile.x + 1, tile.y + 1 };
	MousePosition = { 100, 100 };
	PressLeftMouse(0);
	// The direction runs from the hero's tile to the clicked tile, and the search must be asked
	// with exactly this value.
	const int direction = GetDirection(tile.x, tile.y, tile.x + 4, tile.y + 4);
	EXPECT_EQ(world.input.calls, std::vector<std::string> { "FindItemDropPosition " + std::to_string(direction) });
	ASSERT_EQ(world.Commands().size(), 1u);
	EXPECT_EQ(world.Commands()[0].id, 9);
	EXPECT_EQ(world.Commands()[0].x, tile.x + 1) << "the drop tile, not the clicked tile";
	EXPECT_EQ(world.Commands()[0].y, tile.y + 1);

	// With no free tile nothing is sent.
	world.Commands().clear();
	// With the optional empty the search finds no tile, and the press must then send no command.
	world.input.dropTile.reset();
	PressLeftMouse(0);
	EXPECT_TRUE(world.Commands().empty());
	hero._pHeldItem.clear();
}

// Presses with the same held item on two neighbouring tiles: (82, 62) opens the entrance and sends
// nothing, while (83, 62) takes the ordinary drop path and sends command 9.
TEST(MouseCommandsTest, TheEntranceKeyOpensTheEntranceOnlyOnItsTiles)
{
	test::InputWorld world;
	Player &hero = world.Hero();
	CurrentLevelType = DTYPE_TOWN;
	CursorTargets &targets = world.Targets();
	// A free tile is on offer in both rows, so the first row sends nothing because of the entrance
	// and not for want of a place.
	world.input.dropTile = Point { hero.position.tile.x + 1, hero.position.tile.y };
	MousePosition = { 100, 100 };
	const struct {
		Point tile;
		const char *call;
		size_t commands;
	} rows[] = { { { 82, 62 }, "OpenSecondTownEntrance", 0 }, { { 83, 62 }, "FindItemDropPosition", 1 } };
	for (const auto &row : rows) {
		SCOPED_TRACE(testing::Message() << row.tile.x << "," << row.tile.y);
		// Held again in every row, so the second does not depend on what the first press did with
		// the item.
		hero._pHeldItem.type = ItemType::Misc;
		hero._pHeldItem.IDidx = 39;
		targets.tileX = row.tile.x;
		targets.tileY = row.tile.y;
		world.input.calls.clear();
		world.Commands().clear();
		PressLeftMouse(0);
		ASSERT_EQ(world.input.calls.size(), 1u);
		// Compared as a prefix, because the drop search is recorded with its direction behind the
		// name.
		EXPECT_EQ(world.input.calls[0].rfind(row.call, 0), 0u) << world.input.calls[0];
		ASSERT_EQ(world.Commands().size(), row.commands);
		if (row.commands != 0) {
			EXPECT_EQ(world.Commands()[0].id, 9) << "the item is put down";
		}
	}
	hero._pHeldItem.clear();
	CurrentLevelType = GetDungeonTypeForLevel(CurrentLevel);
}

// One object stands in for both Survivors services and keeps a draft pending. Each choice is
// logged in one list, so the order of choices, and one that should not have happened, can be seen.
struct DraftSurvivors : SurvivorsServices, test::RunStandIn {
	bool IsSurvivorsDraftPending() override { return true; }
	bool SurvivorsDraftPick(int offer) override
	{
		calls.push_back("pick " + std::to_string(offer));
		return true;
	}
	bool SurvivorsDraftPickSecond(int offer) override
	{
		calls.push_back("second " + std::to_string(offer));
		return true;
	}
	bool SurvivorsDraftAction1() override
	{
		calls.emplace_back("action 1");
		return true;
	}
	bool SurvivorsDraftAction2() override
	{
		calls.emplace_back("action 2");
		return true;
	}
	std::vector<std::string> calls;
};

// Probes the first and last pixel of the areas and the pixel just outside. The first card starts
// at x 192 and is 293 wide, so 484 still hits and 485 falls in the gap.
TEST(MouseCommandsTest, TheDraftHitTestOfA1280By720Screen)
{
	// Card area 920 wide, cards (920 - 40) / 3 = 293 wide from x 192, 8 apart; the band's top at 195, the
	// buttons row from y 463 to 492.
	struct Case {
		Point point;
		// 0 to 2 are the cards, 3 and 4 the buttons in the row below, 5 to 7 the banish buttons of
		// cards 0 to 2, and -1 is a miss.
		int hit;
	};
	// clang-format off
	const Case cases[] = {
		{ { 192, 243 }, 0 }, { { 484, 450 }, 0 }, { { 485, 300 }, -1 }, { { 493, 300 }, 1 }, { { 794, 300 }, 2 }, { { 1086, 300 }, 2 },
		{ { 1087, 300 }, -1 }, { { 200, 419 }, 5 }, { { 199, 419 }, 0 }, { { 501, 430 }, 6 }, { { 192, 242 }, -1 },
		{ { 506, 463 }, 3 }, { { 633, 492 }, 3 }, { { 634, 470 }, -1 }, { { 646, 470 }, 4 }, { { 773, 470 }, 4 }, { { 774, 470 }, -1 },
		{ { 506, 493 }, -1 },
	};
	// clang-format on
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y);
		// A banish button lies inside its card and wins over it: (200, 419) gives 5, while (199,
		// 419), one pixel to the left, still gives card 0.
		EXPECT_EQ(SurvivorsDraftHitTest(c.point, 1280, 720), c.hit);
	}
}

TEST(MouseCommandsTest, DraftCardsAndBanishButtonsFollowTheScreenSize)
{
	struct Case {
		// An index past the last card is treated as the last: 7 gives the same rectangles as 2.
		uint32_t index;
		int width;
		int height;
		// The top moves by half the change in height: 243 at 720, 123 at 480. At 340 that would be
		// 53, but 60 is expected, so the top has a lower limit.
		Rectangle card;
		// Inset 8 from the card's sides and 176 below its top: card x 192, y 243, width 293 gives
		// x 200, y 419, width 277.
		Rectangle banish;
	};
	// clang-format off
	const Case cases[] = {
		{ 0, 1280, 720, { 192, 243, 293, 208 }, { 200, 419, 277, 24 } },
		{ 1, 1280, 720, { 493, 243, 293, 208 }, { 501, 419, 277, 24 } },
		{ 2, 1280, 720, { 794, 243, 293, 208 }, { 802, 419, 277, 24 } },
		{ 7, 1280, 720, { 794, 243, 293, 208 }, { 802, 419, 277, 24 } },
		{ 0, 640, 480, { 24, 123, 192, 208 }, { 32, 299, 176, 24 } },
		{ 0, 640, 340, { 24, 60, 192, 208 }, { 32, 236, 176, 24 } },
		{ 1, 641, 480, { 224, 123, 192, 208 }, { 232, 299, 176, 24 } },
	};
	// clang-format on
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.index << " on " << c.width << "x" << c.height);
		const Rectangle card = SurvivorsDraftCardRect(c.index, c.width, c.height);
		const Rectangle banish = SurvivorsDraftBanishButtonRect(c.index, c.width, c.height);
		EXPECT_EQ(card, c.card);
		EXPECT_EQ(banish, c.banish);
		// A click at the centre of what is drawn hits that element.
		const int k = static_cast<int>(std::min(c.index, 2U));
		// The card's centre lies above its banish button, so it hits the card: for card 0 at
		// 1280x720 it is (338, 347), and the button starts at y 419.
		EXPECT_EQ(SurvivorsDraftHitTest({ card.x + card.width / 2, card.y + card.height / 2 }, c.width, c.height), k);
		EXPECT_EQ(SurvivorsDraftHitTest({ banish.x + banish.width / 2, banish.y + banish.height / 2 }, c.width, c.height), 5 + k);
	}
}

// While a draft is pending, presses go to the offers and not to the game: right chooses by
// SurvivorsDraftPickSecond, left by SurvivorsDraftPick.
TEST(MouseCommandsTest, DuringADraftTheButtonsChooseOffers)
{
	test::InputWorld world;
	DraftSurvivors survivors;
	SurvivorsServices *previous = SetSurvivorsServices(&survivors);
	SurvivorsRunServices *previousRun = SetSurvivorsRunServices(&survivors);
	// The points below fit the 1280x720 layout, where the middle card covers x 493 to 785 and the
	// first gap 485 to 492.
	SetScreenSize(1280, 720);
	MousePosition = { 640, 300 }; // the middle card
	HandleGameMouseDown(SDL_BUTTON_RIGHT, 0);
	MousePosition = { 488, 300 }; // between the first two cards
	HandleGameMouseDown(SDL_BUTTON_LEFT, 0);
	MousePosition = { 300, 300 };
	HandleGameMouseDown(SDL_BUTTON_LEFT, 0);
	// Three presses but two entries: the left press in the gap chooses nothing.
	EXPECT_EQ(survivors.calls, (std::vector<std::string> { "second 1", "pick 0" }));
	// A press during the draft must not count as held, or the game would have a button to repeat.
	EXPECT_EQ(MouseButtonHeld, 0);
	EXPECT_TRUE(world.Commands().empty());
	SetScreenSize(640, 480);
	// survivors is a local object, so both services are put back before it is destroyed.
	SetSurvivorsRunServices(previousRun);
	SetSurvivorsServices(previous);
}

} // namespace
} // namespace morvellian

namespace morvellian {
namespace {

/// What a held button repeats, by the last mouse command and what still lies under the pointer.
struct Held {
	const char *name;
	int32_t last;
	int8_t mode = PlayerModeStand;
	// Compared with the hero's action frame, which the test sets to 9: an attack at frame 2 is too
	// early to repeat, at frame 9 it is repeated.
	int8_t frame = 0;
	bool monsterThere = false;
	int8_t objectType = -1;
	bool friendly = false;
	bool held = true;
	int sent = -1; ///< the command id, -1: nothing
};

// Sets the last command and the held button directly and calls the repeat step once per row, so no
// earlier click takes part.
TEST(MouseCommandsTest, AHeldButtonRepeatsTheLastCommandWhileTheHeroCanActAndTheTargetIsThere)
{
	test::InputWorld world;
	Player &hero = world.Hero();
	const Point heroTile { hero.position.tile.x, hero.position.tile.y };
	Monster *monster = world.arena.AddMonster({ heroTile.x + 1, heroTile.y });
	ASSERT_NE(monster, nullptr);
	const int monsterIndex = static_cast<int>(MonsterIndexOf(*monster));
	const int object = 5;
	const auto attack = static_cast<int8_t>(PlayerMode::Attack);
	// clang-format off
	const Held table[] = {
		{ "walk, standing", MouseCommandWalk, PlayerModeStand, 0, false, -1, false, true, 1 },
		{ "walk, button released", MouseCommandWalk, PlayerModeStand, 0, false, -1, false, false, -1 },
		{ "attack a monster", MouseCommandAttackMonster, PlayerModeStand, 0, true, -1, false, true, 15 },
		{ "the monster is gone", MouseCommandAttackMonster, PlayerModeStand, 0, false, -1, false, true, -1 },
		{ "attack, before the action frame", MouseCommandAttackMonster, attack, 2, true, -1, false, true, -1 },
		{ "attack, at the action frame", MouseCommandAttackMonster, attack, 9, true, -1, false, true, 15 },
		{ "attack the tile", MouseCommandAttack, PlayerModeStand, 0, false, -1, false, true, 54 },
		{ "operate a chest", MouseCommandOperate, PlayerModeStand, 0, false, OBJ_CHEST1, false, true, 13 },
		{ "a door is not operated again", MouseCommandOperate, PlayerModeStand, 0, false, OBJ_L1LDOOR, false, true, -1 },
		{ "nothing to repeat", MouseCommandNone, PlayerModeStand, 0, true, -1, false, true, -1 },
	};
	// clang-format on
	for (const Held &c : table) {
		SCOPED_TRACE(c.name);
		world.Commands().clear();
		// Each row is a tick of its own: a command repeated within one tick is sent once.
		GetMultiplayerServices().ResetLastSentCommand();
		GetItemServices().ChangeCursor(CursorHand);
		MouseButtonHeld = c.held ? 1 : 0;
		LastMouseCommand = c.last;
		// The melee graphics number, so that a repeated monster attack has id 15 and not the bow's
		// 17.
		hero._pGfxNum = 1;
		hero._pMode = c.mode;
		// No action is left waiting from the row before, so the mode and frame alone tell whether
		// the hero can act.
		hero._pDestAction = static_cast<int8_t>(DestAction::None);
		hero._pAttackActionFrame = 9;
		hero._pAnimInfo.frame = c.frame;
		hero._pAnimInfo.frameCount = 16;
		hero._pFriendlyMode = c.friendly;
		CursorTargets &targets = world.Targets();
		targets = {};
		targets.monster = c.monsterThere ? monsterIndex : -1;
		// The object slot is shared, so its type is written only for rows that have an object: a
		// chest is operated again, a door is not.
		if (c.objectType >= 0) {
			Objects[object].type = c.objectType;
			targets.object = object;
		}
		targets.tileX = heroTile.x + 3;
		targets.tileY = heroTile.y;

		RepeatHeldMouseAction();
		if (c.sent < 0) {
			EXPECT_TRUE(world.Commands().empty());
			continue;
		}
		ASSERT_EQ(world.Commands().size(), 1u);
		EXPECT_EQ(world.Commands()[0].id, c.sent);
		if (c.sent == 15) {
			EXPECT_EQ(world.Commands()[0].params[0], monsterIndex);
		}
	}
	// The hero's mode and the held button outlast the loop, so both go back to rest.
	hero._pMode = PlayerModeStand;
	MouseButtonHeld = 0;
}

TEST(MouseCommandsTest, AFriendlyHeroNeverRepeatsAttacksOnPlayers)
{
	test::InputWorld world;
	Player &hero = world.Hero();
	GetItemServices().ChangeCursor(CursorHand);
	MouseButtonHeld = 1;
	LastMouseCommand = MouseCommandAttackPlayer;
	hero._pMode = PlayerModeStand;
	hero._pDestAction = static_cast<int8_t>(DestAction::None);
	world.Targets() = {};
	world.Targets().player = 1;
	hero._pFriendlyMode = true;
	RepeatHeldMouseAction();
	EXPECT_TRUE(world.Commands().empty());
	hero._pFriendlyMode = false;
	// Only the friendly flag has changed. The first call sent nothing, so no earlier command of
	// this tick can suppress this one.
	RepeatHeldMouseAction();
	ASSERT_EQ(world.Commands().size(), 1u);
	EXPECT_EQ(world.Commands()[0].id, 16);
	EXPECT_EQ(world.Commands()[0].params[0], 1);
	MouseButtonHeld = 0;
}

} // namespace
} // namespace morvellian

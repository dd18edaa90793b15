// The running game's event handler: events of unknown kinds, the wheel's rules, Escape while dead, the
// full-screen key, pad buttons that become keys, and the local side of the hero's commands.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/game/input_support.hpp"
#include "game/game_loop.hpp"
#include "game/local_commands.hpp"
#include "players/player.hpp"

namespace morvellian {
namespace {

SDL_Event Wheel(int x, int y)
{
	SDL_Event event {};
	event.type = SDL_MOUSEWHEEL;
	event.wheel.x = x;
	event.wheel.y = y;
	return event;
}

TEST(GameEventsTest, EventsOfUnknownKindsChangeNothing)
{
	test::InputWorld world;
	SDL_Event event {};
	for (const uint32_t type : { 0x7777U, static_cast<uint32_t>(SDL_USEREVENT + 40), static_cast<uint32_t>(SDL_JOYBALLMOTION),
	         static_cast<uint32_t>(SDL_DROPFILE), 0xFFFFU }) {
		event.type = type;
		GameEventHandler(event, 0);
	}
	// A joystick that no one opened, and controller events of a controller that is not open.
	event = {};
	event.type = SDL_JOYHATMOTION;
	event.jhat.which = 99;
	event.jhat.value = SDL_HAT_UP;
	GameEventHandler(event, 0);
	event = {};
	event.type = SDL_CONTROLLERBUTTONDOWN;
	event.cbutton.which = 99;
	event.cbutton.button = SDL_CONTROLLER_BUTTON_A;
	GameEventHandler(event, 0);
	EXPECT_FALSE(OpenPanels.inventory || OpenPanels.spellSelect || IsGameMenuOpen());
	EXPECT_TRUE(world.Commands().empty());
	EXPECT_TRUE(world.input.calls.empty());
}

TEST(GameEventsTest, TheWheelScrollsTheOpenScreenOrZoomsWithCtrl)
{
	test::InputWorld world;
	// Ctrl zooms even with the automap shown; the stash turns its page instead.
	OpenPanels.automap = true;
	GameEventHandler(Wheel(0, 1), 0x40);
	GameEventHandler(Wheel(0, -1), 0x80);
	OpenPanels.stash = true;
	GameEventHandler(Wheel(0, 1), 0x40);
	OpenPanels.stash = false;
	OpenPanels.help = true;
	GameEventHandler(Wheel(0, -2), 0);
	OpenPanels.help = false;
	EXPECT_EQ(world.input.calls, (std::vector<std::string> { "StepZoom+1", "StepZoom-1", "StashPreviousPage", "HelpScrollDown" }));
	// Without a screen the wheel steps are key actions: no hotkey holds a spell, so nothing changes.
	world.input.calls.clear();
	GameEventHandler(Wheel(0, 1), 0);
	GameEventHandler(Wheel(1, 0), 0);
	EXPECT_TRUE(world.input.calls.empty());
}

TEST(GameEventsTest, EscapeWhileDeadLoadsLeavesOrRestartsInTown)
{
	test::InputWorld world;
	GameRunning = true;
	ReturnToMainMenu = false;
	LocalPlayerDeadFlag = true;
	// Single player without a saved game: back to the main menu, without the return flag.
	test::Tap(SDLK_ESCAPE);
	EXPECT_FALSE(GameRunning);
	EXPECT_FALSE(ReturnToMainMenu);
	EXPECT_FALSE(IsGameMenuOpen());
	// In a network game: command 67.
	GameRunning = true;
	LocalPlayerDeadFlag = true;
	MultiplayerFlag = true;
	world.Commands().clear();
	test::Tap(SDLK_ESCAPE);
	ASSERT_EQ(world.Commands().size(), 1u);
	EXPECT_EQ(world.Commands()[0].id, 67);
	EXPECT_TRUE(world.Commands()[0].highPriority);
	MultiplayerFlag = false;
	LocalPlayerDeadFlag = false;
	GameRunning = false;
	for (Player &player : PlayerTable) {
		SetMode(player, PlayerMode::Stand);
		player._pInvincible = false;
	}
}

TEST(GameEventsTest, AltReturnTogglesFullScreenWhilePausedAndWhileDead)
{
	test::InputWorld world;
	OptionEntryBoolean &fullscreen = OptionsInstance().Graphics.fullscreen;
	fullscreen.SetValue(false);
	PauseMode = 2;
	test::Tap(SDLK_RETURN, 0x100);
	EXPECT_TRUE(*fullscreen) << "the window is not full screen, so the option turns on";
	PauseMode = 0;
	LocalPlayerDeadFlag = true;
	fullscreen.SetValue(false);
	test::Tap(SDLK_RETURN, 0x100);
	EXPECT_TRUE(*fullscreen);
	LocalPlayerDeadFlag = false;
	fullscreen.SetValue(false);
}

TEST(GameEventsTest, APadButtonThatBecomesAKeyRunsOnceAsThatKey)
{
	test::InputWorld world;
	test::TestPad pad;
	ASSERT_TRUE(pad.opened);
	// With the menu open, A sends Return: the selected entry ("Options") runs once.
	OpenGameMenu();
	pad.Press(SDL_CONTROLLER_BUTTON_A);
	pad.Release(SDL_CONTROLLER_BUTTON_A);
	EXPECT_EQ(GameMenuItemCount(), 6) << "the options page";
	// B sends Escape, which closes the menu.
	pad.Press(SDL_CONTROLLER_BUTTON_B);
	pad.Release(SDL_CONTROLLER_BUTTON_B);
	EXPECT_FALSE(IsGameMenuOpen());
	EXPECT_EQ(ActiveInputMode, InputDeviceKind::Gamepad);
	// Start and Select together toggle the game menu (Select+Start).
	pad.Press(SDL_CONTROLLER_BUTTON_START);
	pad.Press(SDL_CONTROLLER_BUTTON_BACK);
	EXPECT_TRUE(IsGameMenuOpen());
	pad.Release(SDL_CONTROLLER_BUTTON_BACK);
	pad.Release(SDL_CONTROLLER_BUTTON_START);
	EXPECT_FALSE(MenuNavigatorHeld);
	CloseGameMenu();
}

TEST(GameEventsTest, TheLocalHeroCarriesOutItsOwnCommandsWithTheirChecks)
{
	test::InputWorld world;
	Player &hero = world.Hero();
	const Point tile { hero.position.tile.x, hero.position.tile.y };
	// A walk sets the path, an attack on a tile queues the action, tiles off the map and indices out of
	// range change nothing.
	ApplyLocalPlayerCommand({ 1, true, tile.x + 3, tile.y, {} });
	EXPECT_NE(hero._pWalkPath[0], -1);
	EXPECT_EQ(hero._pDestAction, -1);
	ApplyLocalPlayerCommand({ 54, true, tile.x + 1, tile.y, {} });
	EXPECT_EQ(hero._pDestAction, static_cast<int8_t>(DestAction::AttackTile));
	EXPECT_EQ(hero._pDestParam1, tile.x + 1);
	hero._pDestAction = -1;
	for (const NetCommand &bad : { NetCommand { 1, true, 112, 5, {} }, NetCommand { 1, true, -1, 5, {} }, NetCommand { 15, true, 0, 0, { 200 } },
	         NetCommand { 15, true, 0, 0, { -1 } }, NetCommand { 16, true, 0, 0, { 4 } }, NetCommand { 38, true, 10, 10, { 128 } },
	         NetCommand { 250, true, 10, 10, {} } }) {
		ClearPlayerWalkPath(hero);
		ApplyLocalPlayerCommand(bad);
		EXPECT_EQ(hero._pWalkPath[0], -1) << int { bad.id };
		EXPECT_EQ(hero._pDestAction, -1) << int { bad.id };
	}
	// No attack in the town.
	CurrentLevelType = DTYPE_TOWN;
	ApplyLocalPlayerCommand({ 54, true, tile.x + 1, tile.y, {} });
	EXPECT_EQ(hero._pDestAction, -1);
	CurrentLevelType = GetDungeonTypeForLevel(CurrentLevel);
}

} // namespace
} // namespace morvellian

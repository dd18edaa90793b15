// The in-game menu: opening with Escape, the entry tables and their selection, keyboard and mouse
// handling with the sliders' arithmetic, and the actions behind the entries through the save stand-in.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/game/input_support.hpp"
#include "engine/lifecycle.hpp"
#include "engine/ui_layout.hpp"
#include "floor/floor_items.hpp"
#include "sound/music.hpp"
#include "game/game_loop.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "options/options.hpp"
#include "options/settings_file.hpp"
#include "panels/panel_layout.hpp"

namespace morvellian {
namespace {

/// Installed for the life of the object.
struct RecordingSaves : SaveServices {
	RecordingSaves()
	    : previous(SetSaveServices(this))
	{
	}
	~RecordingSaves() override { SetSaveServices(previous); }
	SaveServices *previous;
	void SaveHeroToArchive(bool withLevelData) override { calls.push_back(withLevelData ? "save with level" : "save"); }
	std::expected<void, std::string> LoadSavedGame(bool firstLoad) override
	{
		calls.push_back(firstLoad ? "load first" : "load");
		return {};
	}
	std::vector<std::string> calls;
};

std::string SelectedText()
{
	const int selected = SelectedGameMenuItem();
	return selected >= 0 ? CurrentGameMenuItems()[selected].text : "";
}

TEST(GameMenuTest, TheSlidersStepsAndValuesRoundAsTheTableSays)
{
	GameMenuItem item { MenuItemEnabled | MenuItemSlider, "x", [](bool) {} };
	SetSliderSteps(item, 64);
	SetSliderValue(item, -1600, 0, -800);
	EXPECT_EQ(GetSliderStep(item), 32);
	EXPECT_EQ(GetSliderValue(item, -1600, 0), -800);
	SetSliderSteps(item, 46);
	SetSliderValue(item, 20, 50, 35);
	EXPECT_EQ(GetSliderStep(item), 23);
	EXPECT_EQ(item.flags & (MenuItemEnabled | MenuItemSlider), MenuItemEnabled | MenuItemSlider) << "the flags stay";
	// Fewer than 2 steps count as 2.
	SetSliderSteps(item, 0);
	SetSliderValue(item, 0, 100, 100);
	EXPECT_EQ(GetSliderValue(item, 0, 100), 100);
}

TEST(GameMenuTest, EscapeOpensTheMenuAndItsKeysWalkAndRunTheEntries)
{
	test::InputWorld world;
	RecordingSaves saves;
	GameRunning = true;
	KeepRunningAfterGame = true;

	test::Tap(SDLK_ESCAPE);
	ASSERT_TRUE(IsGameMenuOpen());
	EXPECT_TRUE(GameMenuOpenFlag);
	EXPECT_EQ(GameMenuItemCount(), 5);
	EXPECT_EQ(SelectedText(), "Options");
	// "Load Game" is off without a saved game: Down twice skips it.
	test::Tap(SDLK_DOWN);
	EXPECT_EQ(SelectedText(), "Save Game");
	test::Tap(SDLK_DOWN);
	EXPECT_EQ(SelectedText(), "Exit to Main Menu");
	test::Tap(SDLK_UP);
	test::Tap(SDLK_UP);
	EXPECT_EQ(SelectedText(), "Options");
	test::Tap(SDLK_UP);
	EXPECT_EQ(SelectedText(), "Quit Game") << "the selection wraps";

	// Save Game: the hero is saved through the stand-in and a saved game now exists.
	test::Tap(SDLK_UP);
	test::Tap(SDLK_UP);
	ASSERT_EQ(SelectedText(), "Save Game");
	test::Tap(SDLK_RETURN);
	EXPECT_FALSE(IsGameMenuOpen());
	EXPECT_EQ(saves.calls, std::vector<std::string> { "save with level" });
	EXPECT_TRUE(saves.hasLoadableSave);

	// Load Game, now enabled. The first Escape dismisses the "Game saved" message.
	test::Tap(SDLK_ESCAPE);
	EXPECT_FALSE(IsGameMenuOpen());
	test::Tap(SDLK_ESCAPE);
	test::Tap(SDLK_DOWN);
	test::Tap(SDLK_DOWN);
	ASSERT_EQ(SelectedText(), "Load Game");
	test::Tap(SDLK_RETURN);
	EXPECT_EQ(saves.calls.back(), "load");

	// Escape closes the menu (the open flag stays as it was).
	test::Tap(SDLK_ESCAPE);
	ASSERT_TRUE(IsGameMenuOpen());
	test::Tap(SDLK_ESCAPE);
	EXPECT_FALSE(IsGameMenuOpen());

	// Exit to Main Menu ends the game loop; Quit Game ends the program too.
	test::Tap(SDLK_ESCAPE);
	test::Tap(SDLK_UP);
	test::Tap(SDLK_UP);
	ASSERT_EQ(SelectedText(), "Exit to Main Menu");
	test::Tap(SDLK_RETURN);
	EXPECT_FALSE(GameRunning);
	EXPECT_TRUE(KeepRunningAfterGame);
	EXPECT_EQ(ModeOf(world.Hero()), PlayerMode::Quit);
	GameRunning = true;
	SetMode(world.Hero(), PlayerMode::Stand);
	world.Hero()._pInvincible = false;
	test::Tap(SDLK_ESCAPE);
	test::Tap(SDLK_UP);
	ASSERT_EQ(SelectedText(), "Quit Game");
	test::Tap(SDLK_RETURN);
	EXPECT_FALSE(GameRunning);
	EXPECT_FALSE(KeepRunningAfterGame);

	SetMode(world.Hero(), PlayerMode::Stand);
	world.Hero()._pInvincible = false;
	GameRunning = false;
}

// A hero that is down is never saved: neither the menu's entry nor the quick-save key nor the action that a
// host's save request runs. Life below one point on a dungeon level counts (its death starts at its next tick).
TEST(GameMenuTest, AHeroThatIsDownIsNotOfferedASaveNorSaved)
{
	const struct {
		const char *name;
		int32_t life;
		PlayerMode mode;
		bool deathEnded;
	} cases[] = {
		{ "life below one point, its death not started", 63, PlayerMode::Stand, false },
		{ "its death started", 0, PlayerMode::Death, false },
		{ "its death animation ended", 0, PlayerMode::Death, true },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		test::InputWorld world;
		RecordingSaves saves;
		GetItemServices().ChangeCursor(CursorHand);
		Player &hero = world.Hero();
		ASSERT_NE(hero.plrlevel, 0) << "on a dungeon level";
		const int32_t life = hero._pHitPoints;
		hero._pHitPoints = c.life;
		SetMode(hero, c.mode);
		LocalPlayerDeadFlag = c.deathEnded;

		OpenGameMenu();
		ASSERT_STREQ(CurrentGameMenuItems()[1].text, "Save Game");
		EXPECT_EQ(CurrentGameMenuItems()[1].flags & MenuItemEnabled, 0u);
		EXPECT_EQ((CurrentGameMenuItems()[0].flags & MenuItemEnabled) != 0, c.mode != PlayerMode::Death)
		    << "Options is off once the death has started";
		GameMenuSave();
		EXPECT_FALSE(IsGameMenuOpen());
		EXPECT_TRUE(saves.calls.empty()) << "the menu's action";
		test::Tap(SDLK_F2);
		EXPECT_TRUE(saves.calls.empty()) << "the quick-save key";

		hero._pHitPoints = life;
		SetMode(hero, PlayerMode::Stand);
		hero._pInvincible = false;
		LocalPlayerDeadFlag = false;
		OpenGameMenu();
		EXPECT_NE(CurrentGameMenuItems()[1].flags & MenuItemEnabled, 0u) << "alive again";
		CloseGameMenu();
		test::Tap(SDLK_F2);
		EXPECT_EQ(saves.calls, std::vector<std::string> { "save with level" });
	}
}

TEST(GameMenuTest, ASaveKeepsThePedestalsItemInTheSettingsUntilALoadOrTheMainMenuForgetsItWasBrought)
{
	test::InputWorld world;
	RecordingSaves saves;
	SetCornerStoneHooks({ [](const Item &, bool, uint8_t(&record)[19]) {
		                     std::memset(record, 0xA5, sizeof(record));
		                     return true;
	                     },
	    nullptr, nullptr });
	char *stored = OptionsInstance().Ashmourn.szItem;
	const auto bring = [] {
		CornerStone.loaded = true;
		CornerStone.item.clear();
		CornerStone.item.type = ItemType::Ring;
		CornerStone.item.IDidx = 7;
	};
	const auto save = [&] {
		GetItemServices().ChangeCursor(CursorHand);
		std::strcpy(stored, "unchanged");
		GetOptionsIni().SetString("Ashmourn", "SItem", "unchanged");
		GameMenuSave();
	};

	// Not brought onto the pedestal in this game: the save leaves the setting.
	ForgetCornerStoneItem();
	save();
	EXPECT_STREQ(stored, "unchanged");

	// Brought: the save stores it and writes the settings.
	bring();
	save();
	std::string expected;
	for (int i = 0; i < 19; ++i)
		expected += "A5";
	EXPECT_EQ(std::string(stored), expected);
	EXPECT_EQ(GetOptionsIni().GetString("Ashmourn", "SItem", ""), expected);
	EXPECT_EQ(saves.calls, (std::vector<std::string> { "save with level", "save with level" }));

	// A load and the way back to the main menu each forget it was brought.
	const struct {
		const char *name;
		void (*action)(bool);
	} forgetters[] = { { "a load", GameMenuLoad }, { "the main menu", GameMenuExitToMainMenu } };
	for (const auto &forget : forgetters) {
		SCOPED_TRACE(forget.name);
		bring();
		forget.action(false);
		EXPECT_FALSE(CornerStone.loaded);
		save();
		EXPECT_STREQ(stored, "unchanged");
	}

	stored[0] = '\0';
	ForgetCornerStoneItem();
	SetCornerStoneHooks({});
	GameRunning = false;
}

TEST(GameMenuTest, EscapeFirstClosesTheScreensThatAreOpen)
{
	test::InputWorld world;
	OpenPanels.inventory = true;
	OpenPanels.help = true;
	test::Tap(SDLK_ESCAPE);
	EXPECT_FALSE(OpenPanels.inventory);
	EXPECT_FALSE(OpenPanels.help);
	EXPECT_FALSE(IsGameMenuOpen());
	test::Tap(SDLK_ESCAPE);
	EXPECT_TRUE(IsGameMenuOpen());
}

TEST(GameMenuTest, TheMultiplayerMenuHasThreeEntriesAndTheSpeedKeepsItsText)
{
	test::InputWorld world;
	MultiplayerFlag = true;
	OpenGameMenu();
	EXPECT_EQ(GameMenuItemCount(), 3);
	EXPECT_EQ(SelectedText(), "Options");
	OptionsInstance().Gameplay.tickRate.SetValue(25);
	HandleGameMenuKey(SDLK_RETURN);
	ASSERT_EQ(GameMenuItemCount(), 6);
	const GameMenuItem &speed = CurrentGameMenuItems()[3];
	EXPECT_EQ(speed.flags & (MenuItemEnabled | MenuItemSlider), 0u) << "no speed change in a network game";
	const std::string before = speed.text;
	EXPECT_TRUE(before == "Speed" || before.starts_with("Speed")) << before;
	OptionsInstance().Gameplay.tickRate.SetValue(50);
	CloseGameMenu();
	OpenGameMenu();
	HandleGameMenuKey(SDLK_RETURN);
	EXPECT_STREQ(CurrentGameMenuItems()[3].text, "Speed: Fastest");
	CloseGameMenu();
	MultiplayerFlag = false;
	OptionsInstance().Gameplay.tickRate.SetValue(20);
}

/// Embedded, the music and sound entries are sliders even without a sound device of the core's own.
struct Embedded {
	Embedded() { EmbeddedFlag = true; }
	~Embedded() { EmbeddedFlag = false; }
};

TEST(GameMenuTest, EnterOnTheSpeedSwitchesBetweenNormalAndFastest)
{
	test::InputWorld world;
	Embedded embedded;
	OptionsInstance().Gameplay.tickRate.SetValue(20);
	OpenGameMenu();
	HandleGameMenuKey(SDLK_RETURN); // Options
	for (int i = 0; i < 3; ++i)
		HandleGameMenuKey(SDLK_DOWN);
	ASSERT_STREQ(CurrentGameMenuItems()[SelectedGameMenuItem()].text, "Speed");
	HandleGameMenuKey(SDLK_RETURN);
	EXPECT_EQ(*OptionsInstance().Gameplay.tickRate, 50);
	HandleGameMenuKey(SDLK_RETURN);
	EXPECT_EQ(*OptionsInstance().Gameplay.tickRate, 20);
	OptionsInstance().Gameplay.tickRate.SetValue(30);
	HandleGameMenuKey(SDLK_RETURN);
	EXPECT_EQ(*OptionsInstance().Gameplay.tickRate, 20);
	// Right steps the slider up by one: 20 + 30 / 46 rounds to 21.
	HandleGameMenuKey(SDLK_RIGHT);
	EXPECT_EQ(*OptionsInstance().Gameplay.tickRate, 21);
	CloseGameMenu();
	OptionsInstance().Gameplay.tickRate.SetValue(20);
}

TEST(GameMenuTest, TheMouseHitsEntriesRowByRowAndDragsSliders)
{
	test::InputWorld world;
	Embedded embedded;
	SetScreenSize(640, 480);
	const Rectangle &ui = GetScaledUiRectangle();
	OpenGameMenu();
	// One pixel above the first entry: consumed, nothing selected anew.
	MousePosition = { 320, ui.y + 116 };
	EXPECT_TRUE(OnGameMenuMouseButton(true));
	EXPECT_TRUE(IsGameMenuOpen());
	// At or below the main panel's top: not the menu's.
	MousePosition = { 320, MainPanelRect().y };
	EXPECT_FALSE(OnGameMenuMouseButton(true));

	// The options page: the music slider's row; a click at UI left + 262 selects without dragging, at
	// 263 it drags and takes the lowest step, at 545 the highest.
	HandleGameMenuKey(SDLK_RETURN);
	ASSERT_EQ(GameMenuItemCount(), 6);
	const int musicRow = ui.y + 117 + 10;
	MousePosition = { ui.x + 262, musicRow };
	EXPECT_TRUE(OnGameMenuMouseButton(true));
	EXPECT_EQ(SelectedGameMenuItem(), 0);
	EXPECT_FALSE(GameMenuMouseMove()) << "no drag";
	MousePosition = { ui.x + 263, musicRow };
	EXPECT_TRUE(OnGameMenuMouseButton(true));
	EXPECT_EQ(GetSliderStep(CurrentGameMenuItems()[0]), 0);
	EXPECT_EQ(GetOrSetMusicVolume(1), -1600);
	MousePosition = { ui.x + 545, musicRow };
	EXPECT_TRUE(GameMenuMouseMove());
	EXPECT_EQ(GetSliderStep(CurrentGameMenuItems()[0]), 64);
	EXPECT_EQ(GetOrSetMusicVolume(1), 0);
	EXPECT_TRUE(OnGameMenuMouseButton(false));
	EXPECT_FALSE(OnGameMenuMouseButton(false)) << "the drag ended";
	CloseGameMenu();
}

TEST(GameMenuTest, TheUiScaleLabelShowsQuartersAsFractions)
{
	test::InputWorld world;
	SetScreenSize(1920, 1440);
	for (const auto &[quarters, label] : { std::pair { 4, "UI Scale 1x" }, std::pair { 6, "UI Scale 1.5x" }, std::pair { 7, "UI Scale 1.75x" } }) {
		OptionsInstance().Graphics.uiScale.SetValue(quarters);
		OpenGameMenu();
		HandleGameMenuKey(SDLK_RETURN);
		EXPECT_EQ(UiScaleLabel(), label);
		CloseGameMenu();
	}
	OptionsInstance().Graphics.uiScale.SetValue(4);
	SetScreenSize(640, 480);
}

} // namespace
} // namespace morvellian

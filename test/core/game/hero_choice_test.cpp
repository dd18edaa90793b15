// The hero's choice before a game, with scripted dialogs over a scratch save folder.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/lifecycle.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "fixtures/saves/save_fixtures.hpp"
#include "game/hero_choice.hpp"
#include "engine/gameplay_services.hpp"
#include "host_interface/start_arguments.hpp"
#include "menus/frontend_screen.hpp"
#include "options/options.hpp"
#include "survivors/survivors_services.hpp"

namespace morvellian {
namespace {

/// Dialogs that record how they were started and answer as the test says.
struct ScriptedDialogs : HeroSelectionDialogs {
	int RunHeroSelectMultiDialog(const HeroDialogCallbacks &callbacks, uint32_t &slot) override
	{
		return Run("multi", callbacks, slot);
	}
	int RunHeroSelectSingleDialog(const HeroDialogCallbacks &callbacks, uint32_t &slot, int32_t &difficulty) override
	{
		// Set whatever the answer is, so a test can see which branches of the caller take it over.
		difficulty = answerDifficulty;
		return Run("single", callbacks, slot);
	}
	// Both dialogs end here, so one list shows which of them ran and in what order.
	int Run(const char *which, const HeroDialogCallbacks &callbacks, uint32_t &slot)
	{
		calls.push_back(which);
		// Must be read before the answer overwrites it: slot comes in as the hero to start on and
		// goes out as the hero chosen.
		startSlots.push_back(slot);
		heroesListed = 0;
		// Returning true asks for the next hero, so the count ends at the number the caller's
		// callback offers.
		callbacks.listHeroes([&](const HeroSummary &) {
			++heroesListed;
			return true;
		});
		// Written even for a Back answer, which lets a test check that the caller ignores the slot
		// in that case.
		slot = answerSlot;
		return answer;
	}
	int answer = HeroDialogNewGame;
	uint32_t answerSlot = 0;
	int32_t answerDifficulty = 0;
	std::vector<std::string> calls;
	std::vector<uint32_t> startSlots;
	int heroesListed = 0;
};

struct ModeServices : SurvivorsServices {
	bool IsSurvivorsMode() override { return survivors; }
	bool survivors = false;
};

struct DemoServices : GameplayServices {
	bool IsDemoActive() override { return demo; }
	bool demo = false;
};

class HeroChoiceTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		CurrentSaveSlot = {};
		MultiplayerFlag = false;
		AshmournActive = false;
		previousDialogs_ = SetHeroSelectionDialogs(&dialogs);
		previousSurvivors_ = SetSurvivorsServices(&mode);
		previousGameplay_ = SetGameplayServices(&demo);
		// A bare program name replaces a hero named by an earlier test's arguments, and arming
		// after the parse makes the request follow them. A request left over would answer in place
		// of the dialogs.
		const char *args[] = { "prog" };
		ParseHostArguments(1, args);
		ArmHostHeroRequest();
		// Slot 0 holds no hero in these tests, so a remembered 0 means that nothing was stored.
		// The casts give both elements the one type that a braced list in a range-for needs.
		for (GameSpecificOptions *game : { static_cast<GameSpecificOptions *>(&OptionsInstance().Vhorak), static_cast<GameSpecificOptions *>(&OptionsInstance().Ashmourn) }) {
			game->lastSinglePlayerHero.SetValue(0);
			game->lastMultiplayerHero.SetValue(0);
		}
		// Aldric in slot 2 has a saved game, Brenna in slot 5 has none.
		test::WriteSavedHero(2, "Aldric", 0, true);
		test::WriteSavedHero(5, "Brenna", 1, false);
	}
	void TearDown() override
	{
		SetHeroSelectionDialogs(previousDialogs_);
		SetSurvivorsServices(previousSurvivors_);
		SetGameplayServices(previousGameplay_);
		AshmournActive = false;
	}
	// Reads one of four separate options: two games, each with a single-player and a multiplayer
	// hero.
	static unsigned Remembered(bool expansion, bool multiplayer)
	{
		GameSpecificOptions &game = expansion ? static_cast<GameSpecificOptions &>(OptionsInstance().Ashmourn) : OptionsInstance().Vhorak;
		return multiplayer ? *game.lastMultiplayerHero : *game.lastSinglePlayerHero;
	}

	// Built before SetUp runs, so the heroes written there land in the scratch folder.
	test::ScratchPrefPath prefPath;
	test::HeroTables tables;
	ScriptedDialogs dialogs;
	ModeServices mode;
	DemoServices demo;

private:
	HeroSelectionDialogs *previousDialogs_ = nullptr;
	SurvivorsServices *previousSurvivors_ = nullptr;
	GameplayServices *previousGameplay_ = nullptr;
};

TEST_F(HeroChoiceTest, EachBranchRunsItsDialogAndRemembersItsOwnSlot)
{
	// The rows build on each other, since the remembered heroes are not reset between them: the
	// first row stores 2 for single player, the second moves it to 5, and the Survivors row must
	// leave that 5 alone.
	const struct {
		const char *what;
		bool survivors, demo, expansion, multiplayer;
		int answer;
		uint32_t answerSlot;
		std::vector<std::string> calls;
		bool continues;
		int difficulty;
		bool remembers;
	} rows[] = {
		{ "single player continues", false, false, false, false, HeroDialogContinue, 2, { "single" }, true, 2, true },
		{ "single player, new game", false, false, false, false, HeroDialogNewGame, 5, { "single" }, false, 2, true },
		{ "multiplayer", false, false, false, true, HeroDialogNewGame, 5, { "multi" }, false, 0, true },
		{ "expansion single player", false, false, true, false, HeroDialogContinue, 2, { "single" }, true, 2, true },
		{ "Survivors, single", true, false, false, false, HeroDialogContinue, 5, { "single" }, false, 0, false },
		{ "Survivors, multiplayer", true, false, false, true, HeroDialogNewGame, 5, { "multi" }, false, 0, false },
		{ "demo playback", false, true, false, false, HeroDialogBack, 9, {}, true, 0, false },
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.what);
		mode.survivors = row.survivors;
		demo.demo = row.demo;
		AshmournActive = row.expansion;
		dialogs.calls.clear();
		dialogs.answer = row.answer;
		dialogs.answerSlot = row.answerSlot;
		dialogs.answerDifficulty = 2;
		CurrentSaveSlot = {};
		const unsigned before = Remembered(row.expansion, row.multiplayer);
		NewGameSettings settings;
		// Neither the dialog's 2 nor the 0 expected for Survivors, so a checked difficulty must
		// have been written by the call.
		settings.difficulty = 1;
		// Anything but GameStart, so that the last check of the row shows the choice publishing
		// that screen itself.
		SetFrontendScreen(FrontendScreenKind::HeroSelection);
		EXPECT_TRUE(ChooseHeroForGame(settings, row.multiplayer));
		EXPECT_EQ(dialogs.calls, row.calls);
		// The dialog's answer does not always decide this: in Survivors a Continue still starts a
		// new game, and demo playback continues although the scripted answer is Back.
		EXPECT_EQ(CurrentSaveSlot.ContinueSavedGame, row.continues);
		// Plain multiplayer and demo rows take neither branch, so the difficulty in their rows is
		// not compared.
		if (row.survivors) {
			EXPECT_EQ(settings.difficulty, 0);
		} else if (!row.multiplayer && !row.demo) {
			EXPECT_EQ(settings.difficulty, row.difficulty);
		}
		EXPECT_EQ(Remembered(row.expansion, row.multiplayer), row.remembers ? row.answerSlot : before);
		// Demo playback opens no dialog, so its answerSlot of 9 must not be expected anywhere.
		if (!row.calls.empty()) {
			EXPECT_EQ(CurrentSaveSlot.slot, row.answerSlot);
			EXPECT_EQ(dialogs.heroesListed, row.survivors ? 0 : 2) << "the save storage's heroes, or none for the Survivors";
		}
		EXPECT_EQ(PublishedFrontend().kind, FrontendScreenKind::GameStart);
	}
	// The four remembered heroes are apart: only those the rows chose moved.
	EXPECT_EQ(Remembered(false, false), 5u);
	// Row by row: multiplayer stored 5, the expansion's single player stored 2, and no row played
	// the expansion in multiplayer, so that one keeps the 0 from SetUp.
	EXPECT_EQ(Remembered(false, true), 5u);
	EXPECT_EQ(Remembered(true, false), 2u);
	EXPECT_EQ(Remembered(true, true), 0u);
}

TEST_F(HeroChoiceTest, TheDialogStartsOnTheRememberedHeroAndBackingOutKeepsIt)
{
	OptionsInstance().Vhorak.lastSinglePlayerHero.SetValue(5);
	OptionsInstance().Vhorak.lastMultiplayerHero.SetValue(2);
	for (const bool multiplayer : { false, true }) {
		dialogs.startSlots.clear();
		dialogs.answer = HeroDialogBack;
		dialogs.answerSlot = 7;
		// Slot 1 is neither a remembered hero (5 or 2) nor the dialog's answer (7), so finding it
		// afterwards shows that backing out left the current slot alone.
		CurrentSaveSlot = { 1, false };
		NewGameSettings settings;
		EXPECT_FALSE(ChooseHeroForGame(settings, multiplayer));
		EXPECT_EQ(dialogs.startSlots, (std::vector<uint32_t> { multiplayer ? 2u : 5u }));
		EXPECT_EQ(Remembered(false, multiplayer), multiplayer ? 2u : 5u) << "nothing remembered";
		EXPECT_EQ(CurrentSaveSlot.slot, 1u);
	}
}

TEST_F(HeroChoiceTest, AHeroNamedByTheHostNeedsNoDialog)
{
	const char *args[] = { "prog", "--host-hero", "Aldric" };
	ParseHostArguments(3, args);
	ArmHostHeroRequest();
	NewGameSettings settings;
	// The name leads to slot 2, where Aldric was saved, while the remembered slot stays at the 0
	// from SetUp.
	EXPECT_TRUE(ChooseHeroForGame(settings, false));
	EXPECT_TRUE(dialogs.calls.empty());
	EXPECT_EQ(CurrentSaveSlot.slot, 2u);
	EXPECT_EQ(Remembered(false, false), 0u) << "the host's hero is not remembered";
}

} // namespace
} // namespace morvellian

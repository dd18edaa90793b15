// The hero selection dialogs over a scratch save folder, driven frame by frame as the host drives them
// (front-end commands) and as a player types (SDL events): the hero list with the selected hero, a saved
// game or a new one, delete with its confirmation, and a new hero's class and name.
#include <deque>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "engine/back_buffer.hpp"
#include "frontend_script.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "fixtures/saves/save_fixtures.hpp"
#include "game/hero_dialogs.hpp"
#include "menus/frontend_screen.hpp"
#include "saves/hero_slots.hpp"

namespace morvellian {
namespace {

using test::FrontendStepScript;
using test::Labels;
using test::PresentScripted;
using test::RunningScript;

// Reads the names back from the save storage, so a test compares what was really saved or deleted
// and not what a dialog shows.
std::vector<std::string> SavedNames()
{
	std::vector<std::string> names;
	ForEachSavedHero([&](const HeroSummary &hero) {
		names.emplace_back(hero.name);
		return true;
	});
	return names;
}

// A dialog runs its own loop until it has an answer, so a test queues all of its steps first and
// then makes one call. The presenter installed here feeds the steps in while the dialog draws its
// frames, and keeps the published screens for the checks.
class HeroDialogsTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// Typed keys and text arrive as SDL events, so the event subsystem has to be up before a
		// dialog runs.
		ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
		// The presenter gets at the script through this global. It is set before the presenter
		// goes in and cleared after the old one is back, so no frame is presented without a
		// script.
		RunningScript = &script;
		previousPresenter = SetFramePresenter(PresentScripted);
		// These go to the real save functions over the scratch folder, so creating or deleting a
		// hero in a dialog changes what SavedNames returns.
		callbacks = {
			[](const std::function<bool(const HeroSummary &)> &report) { ForEachSavedHero(report); },
			[](HeroSummary &hero) { return CreateHero(hero); },
			[](const HeroSummary &hero) { return DeleteHero(hero); },
		};
	}
	void TearDown() override
	{
		SetFramePresenter(previousPresenter);
		RunningScript = nullptr;
		SDL_QuitSubSystem(SDL_INIT_EVENTS);
	}
	void Command(FrontendCommandType type, uint32_t index = 0) { script.steps.push_back(FrontendCommand { 0, type, index }); }
	void Key(SDL_Keycode key) { script.steps.push_back(test::KeyStep(key)); }
	void Type(const char *text) { script.steps.push_back(test::TextStep(text)); }
	int Single(uint32_t &slot, int32_t *chosenDifficulty = nullptr)
	{
		// Stands for the difficulty of the last game, here Nightmare. The dialog preselects it
		// when the hero has it open.
		int32_t difficulty = 1;
		const int result = dialogs.RunHeroSelectSingleDialog(callbacks, slot, difficulty);
		if (chosenDifficulty != nullptr)
			*chosenDifficulty = difficulty;
		// A step left over means that the dialog ended sooner than the test intended, so its
		// result came from only part of the script.
		EXPECT_TRUE(script.steps.empty()) << script.steps.size() << " steps left";
		return result;
	}
	std::vector<FrontendPublished> Screens() const { return script.Screens(); }

	test::ScratchPrefPath prefPath;
	test::HeroTables tables;
	FrontendStepScript script;
	FramePresenter previousPresenter = nullptr;
	HeroDialogCallbacks callbacks;
	ListHeroSelectionDialogs dialogs;
};

TEST_F(HeroDialogsTest, TheHeroListShowsTheSelectedHeroAndOffersItsSavedGame)
{
	test::WriteSavedHero(2, "Aldric", 0, true);
	test::WriteSavedHero(5, "Brenna", 1, false);
	// The list opens on Brenna, the hero in slot 5. The focus moves to Aldric in row 0, the first
	// Choose picks him, and the second picks "Load Game".
	Command(FrontendCommandType::Focus, 0);
	Command(FrontendCommandType::Choose, 0);
	Command(FrontendCommandType::Choose, 0);
	uint32_t slot = 5;
	EXPECT_EQ(Single(slot), HeroDialogContinue);
	EXPECT_EQ(slot, 2u);

	const std::vector<FrontendPublished> screens = Screens();
	// Moving the focus changes the published list but does not count as another screen. The single
	// states are in script.seen, whose first entry is the list as it opened.
	ASSERT_EQ(screens.size(), 2u);
	const FrontendPublished &list = script.seen.front();
	EXPECT_EQ(list.kind, FrontendScreenKind::HeroSelection);
	EXPECT_EQ(list.title, "Single Player Characters");
	EXPECT_EQ(Labels(list), (std::vector<std::string> { "Aldric", "Brenna", "New Hero" }));
	// A row's value is the save slot, not the position: Brenna stands in row 1 with value 5. "New
	// Hero" has no slot and carries -1.
	EXPECT_EQ(list.entries[1].value, 5);
	EXPECT_EQ(list.entries[2].value, -1);
	EXPECT_TRUE(list.hasDeleteAction);
	// The list starts on the hero of the slot it was given, and shows that hero.
	EXPECT_EQ(list.selected, 1);
	EXPECT_EQ(list.heroName, "Brenna");
	EXPECT_EQ(list.heroClass, 1);
	// After the focus moved, the list shows the hero of the focused row.
	const auto focused = std::find_if(script.seen.begin(), script.seen.end(), [](const FrontendPublished &p) { return p.selected == 0; });
	ASSERT_NE(focused, script.seen.end());
	EXPECT_EQ(focused->heroName, "Aldric");
	EXPECT_EQ(focused->heroClass, 0);
	// Aldric has a saved game: the dialog asks whether to continue it.
	EXPECT_EQ(Labels(screens[1]), (std::vector<std::string> { "Load Game", "New Game" }));
	EXPECT_EQ(screens[1].title, "Aldric");
	EXPECT_FALSE(screens[1].hasDeleteAction);
}

TEST_F(HeroDialogsTest, AHeroWithoutASavedGameOrInMultiplayerStartsANewGame)
{
	test::WriteSavedHero(2, "Aldric", 0, true);
	test::WriteSavedHero(5, "Brenna", 1, false);
	// Brenna has no saved game: her new game asks for its difficulty, which a level-1 hero has only one of.
	Command(FrontendCommandType::Choose, 1);
	Command(FrontendCommandType::Choose, 0);
	uint32_t slot = 2;
	// Not a valid difficulty, so the 0 below must have come out of the dialog.
	int32_t difficulty = -1;
	EXPECT_EQ(Single(slot, &difficulty), HeroDialogNewGame);
	EXPECT_EQ(slot, 5u);
	EXPECT_EQ(difficulty, 0);
	// A copy, because Screens() returns a temporary vector that is gone at the end of this
	// statement.
	const FrontendPublished question = Screens().back();
	EXPECT_EQ(question.title, "Choose Difficulty");
	EXPECT_EQ(Labels(question), (std::vector<std::string> { "Normal", "Nightmare", "Hell" }));
	EXPECT_EQ(question.selected, 0) << "the last difficulty (Nightmare) is not open to the hero";
	EXPECT_FALSE(question.entries[1].enabled);
	EXPECT_FALSE(question.entries[2].enabled);

	// Row 0 is Aldric, who has a saved game. One step is still enough, since multiplayer asks
	// neither about loading nor about the difficulty.
	Command(FrontendCommandType::Choose, 0);
	EXPECT_EQ(dialogs.RunHeroSelectMultiDialog(callbacks, slot), HeroDialogNewGame);
	EXPECT_EQ(slot, 2u) << "multiplayer never continues a saved game, and takes its game's difficulty";
	EXPECT_EQ(script.seen.back().title, "Multi Player Characters");
}

TEST_F(HeroDialogsTest, DeleteAsksFirstAndBackLeavesTheDialog)
{
	test::WriteSavedHero(2, "Aldric", 0, true);
	test::WriteSavedHero(5, "Brenna", 1, false);
	// Delete on "New Hero" does nothing; on Aldric the confirmation starts on "No"; the second time "Yes".
	Command(FrontendCommandType::Focus, 2);
	Command(FrontendCommandType::Delete);
	Command(FrontendCommandType::Focus, 0);
	Command(FrontendCommandType::Delete);
	Command(FrontendCommandType::Choose, 1);
	Command(FrontendCommandType::Delete);
	Command(FrontendCommandType::Choose, 0);
	Command(FrontendCommandType::Back);
	uint32_t slot = 2;
	EXPECT_EQ(Single(slot), HeroDialogBack);
	EXPECT_EQ(SavedNames(), (std::vector<std::string> { "Brenna" }));

	std::vector<std::string> titles;
	for (const FrontendPublished &screen : Screens())
		titles.push_back(screen.title);
	// Three Delete commands give only two confirmations, because the one on "New Hero" opens
	// nothing. Both "No" and "Yes" lead back to the hero list.
	EXPECT_EQ(titles, (std::vector<std::string> { "Single Player Characters", "Delete Hero", "Single Player Characters", "Delete Hero", "Single Player Characters" }));
	const std::vector<FrontendPublished> screens = Screens();
	EXPECT_EQ(Labels(screens[1]), (std::vector<std::string> { "Yes", "No" }));
	EXPECT_EQ(screens[1].selected, 1);
	EXPECT_NE(screens[1].body.find("\"Aldric\""), std::string::npos) << screens[1].body;
	EXPECT_EQ(Labels(screens.back()), (std::vector<std::string> { "Brenna", "New Hero" }));
	// The hero that was selected is gone, so the list has to move on to one that still exists.
	EXPECT_EQ(screens.back().heroName, "Brenna");
}

TEST_F(HeroDialogsTest, ANewHeroTakesAClassAndATypedNameThatNoHeroHas)
{
	test::WriteSavedHero(0, "Aldric", 0, false);
	// New Hero; class 1; its name prefilled and all of it selected, so typing replaces it; a name that a
	// hero has (in other capitals) is refused, and the screen stays until the name differs.
	Command(FrontendCommandType::Choose, 1);
	Command(FrontendCommandType::Choose, 1);
	Type("ALDRIC");
	Key(SDLK_RETURN);
	// After the refusal the text is still "ALDRIC" with nothing selected: backspace leaves
	// "ALDRI", and the typed letter makes "ALDRIa", which no hero has.
	Key(SDLK_BACKSPACE);
	Type("a");
	Key(SDLK_RETURN);
	// Answers the difficulty question that follows the name, with "Normal".
	Command(FrontendCommandType::Choose, 0);
	uint32_t slot = 0;
	EXPECT_EQ(Single(slot), HeroDialogNewGame);
	EXPECT_EQ(slot, 1u) << "the lowest free slot";
	std::vector<std::string> names;
	ForEachSavedHero([&](const HeroSummary &hero) {
		// Joins name, class and save slot so that one comparison covers all three: "ALDRIa/1/1" is
		// class 1 in slot 1.
		names.push_back(std::string(hero.name) + "/" + std::to_string(hero.heroClass) + "/" + std::to_string(hero.saveNumber));
		return true;
	});
	EXPECT_EQ(names, (std::vector<std::string> { "Aldric/0/0", "ALDRIa/1/1" }));

	const std::vector<FrontendPublished> screens = Screens();
	// Hero list, class, name and difficulty. The refused name adds no screen.
	ASSERT_EQ(screens.size(), 4u);
	EXPECT_EQ(screens[3].title, "Choose Difficulty");
	EXPECT_EQ(screens[1].title, "Choose Class");
	EXPECT_EQ(screens[1].entries.size(), 6u);
	EXPECT_EQ(screens[1].heroName, "");
	EXPECT_EQ(screens[2].kind, FrontendScreenKind::NotDrivable) << "the host leaves the name to the core";
	EXPECT_EQ(screens[2].heroClass, 1) << "the class chosen is the one shown";
	EXPECT_EQ(PublishedFrontend().heroName, "ALDRIa");
}

TEST_F(HeroDialogsTest, ANewGameTakesTheDifficultiesTheHeroHasOpened)
{
	const struct {
		const char *what;
		uint8_t level;
		bool savedGame;
		std::vector<bool> open; ///< Normal, Nightmare, Hell
		int32_t chosen;
		std::string_view locked; ///< the line telling what opens the locked ones
	} rows[] = {
		{ "level 19", 19, false, { true, false, false }, 0, "Nightmare opens at hero level 20, Hell at level 30." },
		{ "level 20: Nightmare", 20, false, { true, true, false }, 1, "Hell opens at hero level 30." },
		{ "level 30 with a saved game, its new game: Hell", 30, true, { true, true, true }, 2, "" },
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.what);
		// The fixture serves all rows, so the frames seen in the row before must go or Screens()
		// would return them too. Assigning in place keeps the object that RunningScript points to.
		script = {};
		SavedPlayerPack pack = test::MakeHeroPack("Corvin", 0);
		pack.level = row.level;
		// The same slot is written in each row, so the list holds one hero, in row 0.
		test::WriteSavedHero(3, pack, row.savedGame);
		// Backing out of the difficulty goes back to the hero list; then the hardest open one.
		Command(FrontendCommandType::Choose, 0);
		// With a saved game the load question comes in between, and its entry 1 is "New Game".
		if (row.savedGame)
			Command(FrontendCommandType::Choose, 1);
		Command(FrontendCommandType::Back);
		Command(FrontendCommandType::Choose, 0);
		if (row.savedGame)
			Command(FrontendCommandType::Choose, 1);
		Command(FrontendCommandType::Choose, static_cast<uint32_t>(row.chosen));
		uint32_t slot = 0;
		int32_t difficulty = -1;
		EXPECT_EQ(Single(slot, &difficulty), HeroDialogNewGame);
		EXPECT_EQ(slot, 3u);
		EXPECT_EQ(difficulty, row.chosen);
		std::vector<std::string> titles;
		for (const FrontendPublished &screen : Screens())
			titles.push_back(screen.title);
		std::vector<std::string> expected { "Single Player Characters", "Choose Difficulty", "Single Player Characters", "Choose Difficulty" };
		// Backing out of the difficulty returns to the hero list and not to the load question, so
		// the whole way is walked twice.
		if (row.savedGame)
			expected = { "Single Player Characters", "Corvin", "Choose Difficulty", "Single Player Characters", "Corvin", "Choose Difficulty" };
		EXPECT_EQ(titles, expected);
		const FrontendPublished question = Screens().back();
		std::vector<bool> open;
		for (const FrontendListItem &entry : question.entries)
			open.push_back(entry.enabled);
		EXPECT_EQ(open, row.open);
		// Single() passes 1 as the last difficulty. At level 19 only 0 is open, so the result is
		// min(1, 0) = 0. At level 30 it is min(1, 2) = 1: Nightmare is preselected although Hell
		// is open.
		EXPECT_EQ(question.selected, std::min<int32_t>(1, row.chosen)) << "the last difficulty, when it is open";
		EXPECT_EQ(question.body, row.locked) << "the levels that open the locked ones are told";
	}
}

TEST_F(HeroDialogsTest, WithoutHeroesTheDialogOpensOnTheClassChoiceAndBackLeavesIt)
{
	// Escape on the name goes back to the class choice; Back there leaves the dialog, creating nothing.
	Command(FrontendCommandType::Choose, 0);
	Key(SDLK_ESCAPE);
	Command(FrontendCommandType::Back);
	uint32_t slot = 0;
	EXPECT_EQ(Single(slot), HeroDialogBack);
	EXPECT_TRUE(SavedNames().empty());
	std::vector<std::string> titles;
	for (const FrontendPublished &screen : Screens())
		titles.push_back(screen.title);
	// With no hero saved, the hero list is not shown at all, neither at the start nor on the way
	// back.
	EXPECT_EQ(titles, (std::vector<std::string> { "Choose Class", "Enter Name", "Choose Class" }));
}

TEST(HeroNameProblemTest, BlankAndTakenNamesAreRefused)
{
	std::vector<HeroSummary> heroes(1);
	std::strcpy(heroes[0].name, "Aldric");
	// Capitals do not make a name different, but a trailing space does: "aldric" is refused and
	// "Aldric " is accepted. A name of spaces only counts as blank.
	const struct {
		const char *name;
		bool refused;
	} rows[] = { { "", true }, { "   ", true }, { "aldric", true }, { "ALDRIC", true }, { "Aldric ", false }, { "Brenna", false } };
	for (const auto &row : rows)
		EXPECT_EQ(HeroNameProblem(row.name, heroes).has_value(), row.refused) << '"' << row.name << '"';
}

TEST(HeroListScreenTest, NewHeroIsDisabledWhenEverySlotHoldsAHero)
{
	std::vector<HeroSummary> heroes(HeroSlotCount);
	// Different numbers matter here, since a slot counts as taken by the hero that carries its
	// number.
	for (uint32_t i = 0; i < HeroSlotCount; ++i)
		heroes[i].saveNumber = i;
	const ListScreen full = BuildHeroListScreen(heroes, false, 7);
	// One more than the slots: "New Hero" stays in the full list and is only disabled.
	ASSERT_EQ(full.entries.size(), HeroSlotCount + 1);
	EXPECT_EQ(full.entries.back().text, "New Hero");
	EXPECT_EQ(full.entries[98].value, 98);
	EXPECT_TRUE(HasAllOf(full.entries.back().flags, UiFlags::ElementDisabled));
	// The 7 passed in is a save slot. It is also the row here, because the heroes fill the slots
	// in order from 0.
	EXPECT_EQ(full.initialSelection, 7u);
	// One free slot is enough to enable the entry again.
	heroes.pop_back();
	EXPECT_FALSE(HasAllOf(BuildHeroListScreen(heroes, false, 7).entries.back().flags, UiFlags::ElementDisabled));
}

} // namespace
} // namespace morvellian

// The settings menu, the text screens and the small dialogs driven frame by frame as the host drives
// them (front-end commands) and as a player presses keys (SDL events), over a scratch settings folder;
// and the translations the menus' services load.
#include <algorithm>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "core/fatal_exit.hpp"
#include "core/game/frontend_script.hpp"
#include "controls/game_controller.hpp"
#include "core/options/settings_fixture.hpp"
#include "engine/assets.hpp"
#include "engine/back_buffer.hpp"
#include "engine/lifecycle.hpp"
#include "fixtures/mo/mo_writer.hpp"
#include "menus/dialogs.hpp"
#include "menus/menu_services.hpp"
#include "menus/settings_action.hpp"
#include "menus/settings_menu.hpp"
#include "menus/text_screens.hpp"
#include "options/options.hpp"
#include "options/settings_file.hpp"
#include "text/translate.hpp"

namespace morvellian {
namespace {

using test::FrontendStepScript;
using test::Labels;
using test::PresentScripted;
using test::RunningScript;

/// Counts the front end's art reloads.
struct CountingMenus : MenuServices {
	// Counts without touching any art, so a test can tell how often a setting asked for a reload.
	void UnloadFrontendArt() override { ++unloads; }
	void InitFrontendArt() override { ++inits; }
	int unloads = 0;
	int inits = 0;
};

int showMonsterTypeChanges = 0;
void CountShowMonsterType() { ++showMonsterTypeChanges; }

bool importRan = false;
bool importRanInMenu = false;
// Bound to a settings entry. It does not act at once but hands the work to RunSettingsAction, and
// the work notes whether the menu was still running when its turn came.
void ImportLater()
{
	RunSettingsAction([] {
		importRan = true;
		importRanInMenu = IsSettingsMenuRunning();
	});
}

// The key and pad bindings need something to call. The tests look at the bindings and never
// trigger them.
void NoAction() { }

// Runs the real menu from a script of steps. A test queues its commands and keys, calls Run, and
// then examines the screens the script recorded and the options that changed.
class SettingsMenuTest : public test::SettingsFolderTest {
protected:
	void SetUp() override
	{
		// The base class goes first, because LoadOptions below reads the settings from the folder
		// it prepares.
		test::SettingsFolderTest::SetUp();
		ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
		// The script is a member of the fixture, so TearDown clears this pointer before the object
		// goes away.
		RunningScript = &script;
		previousPresenter_ = SetFramePresenter(PresentScripted);
		previousMenus_ = SetMenuServices(&menus);
		AshmournActive = false;
		LoadOptions();
	}
	void TearDown() override
	{
		SetMenuServices(previousMenus_);
		SetFramePresenter(previousPresenter_);
		RunningScript = nullptr;
		AshmournActive = false;
		SDL_QuitSubSystem(SDL_INIT_EVENTS);
		test::SettingsFolderTest::TearDown();
	}
	// Steps are used up in the order they are queued. The index is a row for Choose and Focus and
	// stays 0 for Back.
	void Command(FrontendCommandType type, uint32_t index = 0) { script.steps.push_back(FrontendCommand { 0, type, index }); }
	void Key(SDL_Keycode key) { script.steps.push_back(test::KeyStep(key)); }
	/// Chooses the row with the label (or, with `prefix`, the first beginning with it) of the screen the
	/// menu will show then: its index as the menu lists it.
	static uint32_t RowOf(const std::vector<std::string> &labels, std::string_view label)
	{
		// Rows carry their value after the label, so a prefix is enough: "Store UI" finds "Store
		// UI: Text-only list". The first match wins.
		const auto found = std::find_if(labels.begin(), labels.end(), [&](const std::string &text) { return text.starts_with(label); });
		// This does not stop the test. A missing label returns the number of rows, an index one
		// past the last.
		EXPECT_NE(found, labels.end()) << label;
		return static_cast<uint32_t>(found - labels.begin());
	}
	/// The rows of a category as the menu lists them.
	static std::vector<std::string> CategoryRows(OptionCategoryBase &category)
	{
		// Uses the menu's own test of what is listed, so the indices stay right when an entry is
		// hidden. The labels show the values at the time of the call, so a list taken before a run
		// can differ in its text from the screens after it.
		std::vector<std::string> rows;
		for (const OptionEntryBase *entry : category.GetEntries()) {
			if (IsSettingsEntryListed(*entry))
				rows.push_back(SettingsEntryLabel(*entry));
		}
		// The menu puts this row after the entries, which makes a screen one row longer than its
		// category.
		rows.emplace_back("Previous Menu");
		return rows;
	}
	void Run()
	{
		// Returns when the menu closes, so the steps have to be queued beforehand. Steps left over
		// mean that the menu closed earlier than the test planned.
		ShowSettingsMenu();
		EXPECT_TRUE(script.steps.empty()) << script.steps.size() << " steps left";
	}

	FrontendStepScript script;
	CountingMenus menus;

private:
	FramePresenter previousPresenter_ = nullptr;
	MenuServices *previousMenus_ = nullptr;
};

// The rows of the first screen while no key or pad action exists. A test that adds one inserts its
// category before the last row, at index 7.
const std::vector<std::string> Categories { "Language", "Mods", "Start Up", "Graphics", "Audio", "Gameplay", "Network", "Previous Menu" };

TEST_F(SettingsMenuTest, TheCategoriesAndTheirEntriesAreListedAsTheirFlagsAllow)
{
	Options &options = OptionsInstance();
	for (const bool expansion : { false, true }) {
		SCOPED_TRACE(expansion ? "the expansion" : "the classic game");
		AshmournActive = expansion;
		// Drops the screens recorded for the classic game, so the indices below count from this
		// round's first screen.
		script = {};
		const uint32_t gameplay = RowOf(Categories, "Gameplay");
		// Opens Gameplay. The first Back returns to the categories and the second closes the menu,
		// which gives the three screens checked below.
		Command(FrontendCommandType::Choose, gameplay);
		Command(FrontendCommandType::Back);
		Command(FrontendCommandType::Back);
		Run();
		const std::vector<FrontendPublished> screens = script.Screens();
		ASSERT_EQ(screens.size(), 3u);
		EXPECT_EQ(screens[0].kind, FrontendScreenKind::List);
		EXPECT_EQ(screens[0].title, "Settings");
		EXPECT_EQ(Labels(screens[0]), Categories) << "the settings' order, without the categories that show nothing";
		EXPECT_EQ(screens[1].title, "Gameplay");
		const std::vector<std::string> rows = Labels(screens[1]);
		EXPECT_EQ(rows, CategoryRows(options.Gameplay));
		// With the "Previous Menu" row that makes 39 rows in the classic game and 44 with the
		// expansion.
		EXPECT_EQ(rows.size(), (expansion ? 43u : 38u) + 1) << "the expansion's entries only with the expansion";
		EXPECT_EQ(std::count(rows.begin(), rows.end(), "Theo Quest: OFF"), expansion ? 1 : 0);
		EXPECT_EQ(rows.front(), "Friendly Fire: ON") << "the hidden speed is not listed";
		EXPECT_EQ(screens[1].body, std::string(options.Gameplay.friendlyFire.GetDescription())) << "the selected entry's description";
		// Gameplay is row 5 of the categories, and that row is selected again rather than the
		// first.
		EXPECT_EQ(screens[2].selected, static_cast<int32_t>(gameplay)) << "back on the category it came from";
	}
}

TEST_F(SettingsMenuTest, ABooleanToggledAndAListItemChosenGoThroughTheirSettersAndAreSaved)
{
	Options &options = OptionsInstance();
	options.Gameplay.showMonsterType.SetValueChangedCallback(CountShowMonsterType);
	showMonsterTypeChanges = 0;
	const std::vector<std::string> rows = CategoryRows(options.Gameplay);
	const uint32_t monsterType = RowOf(rows, "Show Monster Type");
	const uint32_t storeUi = RowOf(rows, "Store UI");
	Command(FrontendCommandType::Choose, RowOf(Categories, "Gameplay"));
	// A boolean changes in place and opens no screen, so the next Choose still refers to a row of
	// Gameplay.
	Command(FrontendCommandType::Choose, monsterType);
	// Opens the list of items. Choosing item 2 there sets the visual grid and returns to Gameplay,
	// so two Backs are enough to leave.
	Command(FrontendCommandType::Choose, storeUi);
	Command(FrontendCommandType::Choose, 2);
	Command(FrontendCommandType::Back);
	Command(FrontendCommandType::Back);
	// No file exists yet, so the one read after the run must have been written by it.
	EXPECT_FALSE(std::filesystem::exists(IniPath()));
	Run();
	EXPECT_TRUE(*options.Gameplay.showMonsterType);
	EXPECT_EQ(showMonsterTypeChanges, 1);
	EXPECT_EQ(*options.Gameplay.storeUi, StoreUi::VisualGrid);
	const std::vector<FrontendPublished> screens = script.Screens();
	const auto items = std::find_if(screens.begin(), screens.end(), [](const FrontendPublished &p) { return p.title == "Store UI"; });
	ASSERT_NE(items, screens.end());
	EXPECT_EQ(Labels(*items), (std::vector<std::string> { "Text-only list", "List with item graphics", "Visual grid", "Previous Menu" }));
	EXPECT_EQ(items->selected, 0) << "the item list opens on the current value";
	// Searches from the item list onwards, since Gameplay was also on screen before it, with the
	// old values.
	const auto back = std::find_if(items, screens.end(), [](const FrontendPublished &p) { return p.title == "Gameplay"; });
	ASSERT_NE(back, screens.end());
	EXPECT_EQ(back->entries[storeUi].text, "Store UI: Visual grid");
	EXPECT_EQ(back->entries[monsterType].text, "Show Monster Type: ON");
	EXPECT_EQ(back->selected, static_cast<int32_t>(storeUi));
	// Leaving wrote the settings file.
	const std::string text = ReadIni();
	EXPECT_NE(text.find("\r\nShow Monster Type=1\r\n"), std::string::npos);
	EXPECT_NE(text.find("\r\nStore UI=2\r\n"), std::string::npos);
	// The options outlive the test, so the changed values are set back for the tests after it.
	options.Gameplay.showMonsterType.SetValue(false);
	options.Gameplay.storeUi.SetValue(StoreUi::TextList);
}

TEST_F(SettingsMenuTest, LeftAndRightStepAnEntryInPlaceAndAnEntryThatAsksReloadsTheArt)
{
	Options &options = OptionsInstance();
	const uint32_t storeUi = RowOf(CategoryRows(options.Gameplay), "Store UI");
	Command(FrontendCommandType::Choose, RowOf(Categories, "Gameplay"));
	// Moves the selection to the row without choosing it, so no item list opens and the arrow keys
	// act on the entry itself.
	Command(FrontendCommandType::Focus, storeUi);
	// From item 0, Right goes to 1, Left back to 0, and the second Left wraps round to 2, the
	// visual grid.
	Key(SDLK_RIGHT);
	Key(SDLK_LEFT);
	Key(SDLK_LEFT);
	Command(FrontendCommandType::Back);
	// Audio: the resampler (an entry that reloads the art) switched to SDL hides its quality at once.
	const std::vector<std::string> audio = CategoryRows(options.Audio);
	const uint32_t resampler = RowOf(audio, "Resampler");
	Command(FrontendCommandType::Choose, RowOf(Categories, "Audio"));
	Command(FrontendCommandType::Choose, resampler);
	Command(FrontendCommandType::Choose, 1);
	Command(FrontendCommandType::Back);
	Command(FrontendCommandType::Back);
	Run();
	EXPECT_EQ(*options.Gameplay.storeUi, StoreUi::VisualGrid) << "right, left, left: wrapped to the last item";
	EXPECT_EQ(*options.Audio.resampler, 1);
	// One reload in the whole run: the resampler asked for it, and the three steps of Store UI did
	// not.
	EXPECT_EQ(menus.unloads, 1);
	EXPECT_EQ(menus.inits, 1);
	const std::vector<FrontendPublished> screens = script.Screens();
	// Searched from the end, because the Audio screen from before the change still lists the
	// quality.
	const auto after = std::find_if(screens.rbegin(), screens.rend(), [](const FrontendPublished &p) { return p.title == "Audio"; });
	ASSERT_NE(after, screens.rend());
	const std::vector<std::string> shown = Labels(*after);
	EXPECT_EQ(std::count_if(shown.begin(), shown.end(), [](const std::string &row) { return row.starts_with("Resampling Quality"); }), 0);
	// Exactly one row fewer than before, so nothing but the quality was hidden.
	EXPECT_EQ(shown.size(), audio.size() - 1);
	options.Gameplay.storeUi.SetValue(StoreUi::TextList);
	options.Audio.resampler.SetActiveListIndex(0);
}

TEST_F(SettingsMenuTest, AKeyBindingTakesTheNextBindableKeyAndEscapeKeepsIt)
{
	KeymapperOptions &keys = OptionsInstance().Keymapper;
	if (keys.GetEntries().empty()) {
		keys.AddAction("TestAction", "Test action", "An action of the test.", 'Q', NoAction);
		keys.CommitActions();
		// SetUp had loaded the options before this action was added, so its binding is loaded
		// separately.
		keys.GetEntries().front()->LoadFromIni("Keymapping");
	}
	std::vector<std::string> listed = Categories;
	listed.insert(listed.end() - 1, "Keymapping");
	Command(FrontendCommandType::Choose, RowOf(listed, "Keymapping"));
	// Opens the screen that waits for a key. Up leaves it waiting, and M ends it and returns to
	// the list.
	Command(FrontendCommandType::Choose, 0);
	Key(SDLK_UP); // no name in the key map: refused
	Key(SDLK_m);
	Command(FrontendCommandType::Choose, 0);
	// Here Escape ends the wait for a key and not the category, so both Backs below are still
	// needed.
	Key(SDLK_ESCAPE);
	Command(FrontendCommandType::Back);
	Command(FrontendCommandType::Back);
	Run();
	EXPECT_EQ(keys.KeyNameForAction("TestAction"), "M") << "a letter binds as its capital";
	const std::vector<FrontendPublished> screens = script.Screens();
	const auto capture = std::find_if(screens.begin(), screens.end(), [](const FrontendPublished &p) { return p.title == "Test action"; });
	ASSERT_NE(capture, screens.end());
	EXPECT_TRUE(capture->entries.empty()) << "no list: the host hands the screen every key";
	// The last Keymapping screen is the one drawn after both attempts.
	const auto rows = std::find_if(screens.rbegin(), screens.rend(), [](const FrontendPublished &p) { return p.title == "Keymapping"; });
	ASSERT_NE(rows, screens.rend());
	EXPECT_EQ(rows->entries.front().text, "Test action: M") << "Escape kept the binding";
}

TEST_F(SettingsMenuTest, APadBindingTakesAButtonOrAHeldButtonWithAnother)
{
	PadmapperOptions &pad = OptionsInstance().Padmapper;
	if (pad.GetEntries().empty()) {
		// The binding 0 stands for no button, which the row shows as "none".
		pad.AddAction("TestPadAction", "Test pad action", "A pad action of the test.", 0, NoAction);
		pad.CommitActions();
	}
	const auto button = [&](uint8_t sdlButton, bool down) {
		SDL_Event event {};
		event.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
		event.cbutton.button = sdlButton;
		script.steps.push_back(event);
	};
	std::vector<std::string> listed = Categories;
	listed.insert(listed.end() - 1, "Padmapping");
	// A: pressed and released alone. Then the left shoulder held while A is pressed.
	Command(FrontendCommandType::Choose, RowOf(listed, "Padmapping"));
	Command(FrontendCommandType::Choose, 0);
	// A press alone does not settle the binding, as the button might be the held half of a pair.
	// The release that follows binds A by itself.
	button(SDL_CONTROLLER_BUTTON_A, true);
	button(SDL_CONTROLLER_BUTTON_A, false);
	Command(FrontendCommandType::Choose, 0);
	button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
	// A second button pressed while the first is down completes the pair at once, so no release is
	// scripted.
	button(SDL_CONTROLLER_BUTTON_A, true);
	Command(FrontendCommandType::Back);
	Command(FrontendCommandType::Back);
	Run();
	// The button pressed last is shifted up by 8 and the held one stays in the low bits, while the
	// label names the held one first: "LB+A".
	EXPECT_EQ(pad.ButtonComboForAction("TestPadAction"), static_cast<uint16_t>(static_cast<uint16_t>(PadButton::A) << 8 | static_cast<uint16_t>(PadButton::LeftShoulder)));
	const std::vector<FrontendPublished> screens = script.Screens();
	std::vector<std::string> rows;
	for (const FrontendPublished &screen : screens) {
		if (screen.title == "Padmapping")
			rows.push_back(screen.entries.front().text);
	}
	// One screen when the category opens and one after each of the two bindings.
	ASSERT_EQ(rows.size(), 3u);
	EXPECT_EQ(rows[0], "Test pad action: none");
	EXPECT_EQ(rows[1], "Test pad action: A");
	EXPECT_EQ(rows[2], "Test pad action: LB+A");
}

TEST_F(SettingsMenuTest, AnActionHandedToTheMenuRunsWhenTheMenuCloses)
{
	AudioOptions &audio = OptionsInstance().Audio;
	audio.importVhorak2Sounds.SetValueChangedCallback(ImportLater);
	importRan = importRanInMenu = false;
	Command(FrontendCommandType::Choose, RowOf(Categories, "Audio"));
	// Choosing this row calls the callback but leaves the menu open, so it still takes two Backs
	// to close it.
	Command(FrontendCommandType::Choose, RowOf(CategoryRows(audio), "Import Vhorak II sounds"));
	Command(FrontendCommandType::Back);
	Command(FrontendCommandType::Back);
	Run();
	EXPECT_TRUE(importRan);
	// The work ran after the menu had stopped counting as running, not from within the callback.
	EXPECT_FALSE(importRanInMenu);
	EXPECT_FALSE(IsSettingsMenuRunning());
}

// The texts are pages of lines, none of which can be chosen; the first line shown is published as the
// selection.
TEST_F(SettingsMenuTest, TheTextScreensScrollTheirLinesAndReturn)
{
	for (const bool support : { false, true }) {
		script = {};
		Key(SDLK_END);
		// A key that the screen passes over: SDL may hold an event back for one frame.
		Key(SDLK_F12);
		Key(SDLK_ESCAPE);
		support ? ShowSupportScreen() : ShowCreditsScreen();
		const std::vector<FrontendPublished> screens = script.Screens();
		// Scrolling does not count as a new screen here, although the script also saw the later
		// frames with a different first line.
		ASSERT_EQ(screens.size(), 1u);
		const FrontendPublished &shown = screens.front();
		EXPECT_EQ(shown.kind, FrontendScreenKind::List);
		EXPECT_EQ(shown.title, support ? "Support" : "Credits");
		const std::vector<std::string> lines = TextScreenLines(support ? SupportParagraphs() : CreditsParagraphs());
		EXPECT_EQ(Labels(shown), lines);
		// A paragraph may be wrapped into several lines, so there can be more lines than
		// paragraphs but not fewer.
		EXPECT_GE(lines.size(), (support ? SupportParagraphs() : CreditsParagraphs()).size());
		EXPECT_TRUE(std::none_of(shown.entries.begin(), shown.entries.end(), [](const FrontendListItem &e) { return e.enabled; }));
		EXPECT_EQ(script.seen.back().selected, static_cast<int32_t>(lines.size() > 12 ? lines.size() - 12 : 0)) << "End shows the last page of 12 lines";
		EXPECT_EQ(PublishedFrontend().kind, FrontendScreenKind::None);
	}
}

TEST_F(SettingsMenuTest, TheYesNoDialogAndTheStartUpGameChoice)
{
	// Row 0 is "Yes" and row 1 is "No". Going back counts as no, so leaving the dialog never
	// agrees to anything.
	const struct {
		const char *what;
		std::vector<FrontendCommand> steps;
		bool answer;
	} rows[] = {
		{ "yes", { { 0, FrontendCommandType::Choose, 0 } }, true },
		{ "no", { { 0, FrontendCommandType::Choose, 1 } }, false },
		{ "back", { { 0, FrontendCommandType::Back, 0 } }, false },
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.what);
		script = {};
		for (const FrontendCommand &step : row.steps)
			script.steps.push_back(step);
		SetFrontendScreen(FrontendScreenKind::MainMenu);
		EXPECT_EQ(ShowYesNoDialog("Usage statistics", "Share anonymous statistics?"), row.answer);
		// The first frame the script saw, before its step was carried out.
		const FrontendPublished &shown = script.seen.front();
		EXPECT_EQ(shown.title, "Usage statistics");
		EXPECT_EQ(shown.body, "Share anonymous statistics?");
		EXPECT_EQ(Labels(shown), (std::vector<std::string> { "Yes", "No" }));
		EXPECT_EQ(shown.selected, 0);
		EXPECT_EQ(PublishedFrontend().kind, FrontendScreenKind::None) << "the screen before it is back (published at its next frame)";
	}

	// The expansion's mod has to be in the list before the choice below can switch it on.
	OptionsInstance().Mods.AddModEntry("am");
	script = {};
	Command(FrontendCommandType::Choose, 1);
	GetMenuServices().AskStartUpGameMode();
	EXPECT_EQ(Labels(script.seen.front()), (std::vector<std::string> { "Vhorak", "Ashmourn" }));
	EXPECT_EQ(*OptionsInstance().GameMode.gameMode, StartUpGameMode::Ashmourn);
	const std::vector<std::string_view> active = OptionsInstance().Mods.GetActiveModList();
	EXPECT_NE(std::find(active.begin(), active.end(), "am"), active.end()) << "the expansion's mod is switched on";
	OptionsInstance().GameMode.gameMode.SetValue(StartUpGameMode::None);
}

TEST_F(SettingsMenuTest, TheServicesLoadTheActiveLanguagesCatalogue)
{
	test::WriteMoCatalogue(folder_ / "pl.mo", { { "Single Player", "Jeden gracz" } });
	OverrideFolders = { folder_.string() + "\\" };
	// With no archives and just the scratch folder, a catalogue or font can come from nowhere
	// else.
	LoadedMpqArchives.clear();
	SetForcedLanguageCode("pl");
	GetMenuServices().InitTranslations();
	EXPECT_EQ(TranslateText("Single Player"), "Jeden gracz");
	// The Polish catalogue is still loaded at this point. Getting the English text back shows that
	// it was dropped and not kept as a fallback.
	SetForcedLanguageCode("de");
	GetMenuServices().InitTranslations();
	EXPECT_EQ(TranslateText("Single Player"), "Single Player") << "no German catalogue: the built-in text";
	SetForcedLanguageCode("ja");
	// Japanese cannot do without its font archive, so the missing file ends in a fatal error,
	// whose message is caught here.
	EXPECT_NE(test::FatalMessageOf([] { GetMenuServices().InitTranslations(); }).find("Missing fonts.mpq"), std::string::npos);
	// The language, the folders and the catalogue are global and would otherwise carry over into
	// later tests.
	SetForcedLanguageCode("");
	OverrideFolders.clear();
	SetTranslationCatalogue(nullptr);
}

} // namespace
} // namespace morvellian

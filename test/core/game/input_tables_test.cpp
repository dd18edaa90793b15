// The keyboard and gamepad action tables: every action with its identifier, name, default binding and
// enable condition in registration order, rebinding through the settings file, the pad's modifier
// combinations, and the panel toggles that the actions run.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/game/input_support.hpp"

namespace morvellian {
namespace {

// Holds the registered keyboard and pad actions against tables written out by hand, then drives
// the same actions with simulated events. The first test walks both option lists by index in five
// game states, so the order of the expected rows matters as much as their content. The other tests
// send key, button and axis events through the game's handler and read the result from global
// panel flags, the pointer position and the recorded service calls. Each test builds an InputWorld
// first, because its constructor registers the tables, binds the defaults and resets the globals
// that the tests share. Tests that load other bindings bind the defaults again at their end.
constexpr uint32_t F(int n)
{
	// The function keys lie in two separate runs of SDL key codes, so one offset can't serve them
	// all: F(12) gives 0x40000045, while F(13) starts again at 0x40000068.
	return n <= 12 ? 0x4000003AU + static_cast<uint32_t>(n - 1) : 0x40000068U + static_cast<uint32_t>(n - 13);
}

/// When an action may run: able (a living, unpaused hero), free (able, and no screen blocks gameplay),
/// unpaused, always, never, and the quick save and load rules.
enum class When : char {
	Able = 'a',
	Free = 'f',
	Unpaused = 'u',
	Always = '*',
	Never = 'n',
	Save = 's',
	Load = 'l',
	// Depends on open panels rather than on a State, so Expected can't answer for it and the table
	// test checks it separately.
	Cancel = 'c',
};

// One expected action. Its index in the returned vector is the place the action must have in the
// registered list, and a binding of 0 means that it has no default. The binding is a key code in
// the keyboard table and a Combo value in the pad table.
struct ActionRow {
	std::string id;
	std::string name;
	uint32_t binding;
	When when;
};

// Builds the 66 keyboard rows in registration order: 8 belt items, 12 quick spells, 18 middle
// rows, 10 quick messages and 18 last rows. A new action must be inserted at its registered
// position, or every row after it fails.
std::vector<ActionRow> KeyboardTable()
{
	std::vector<ActionRow> rows;
	for (int i = 1; i <= 8; ++i)
		rows.push_back({ "BeltItem" + std::to_string(i), "Belt item " + std::to_string(i), static_cast<uint32_t>('0' + i), When::Able });
	// Only the first four spells have a key: i = 1 gives F(5) and i = 4 gives F(8). Spells 5 to 12
	// expect 0.
	for (int i = 1; i <= 12; ++i)
		rows.push_back({ "QuickSpell" + std::to_string(i), "Quick spell " + std::to_string(i), i <= 4 ? F(i + 4) : 0, When::Able });
	// Letter bindings are upper-case codes, although SDL reports letter keys in lower case; the
	// handler folds them, as the settings test below shows.
	const std::vector<ActionRow> middle {
		{ "QuickSpellPrevious", "Previous quick spell", WheelUpKey, When::Able },
		{ "QuickSpellNext", "Next quick spell", WheelDownKey, When::Able },
		{ "UseHealthPotion", "Use health potion", 0, When::Able },
		{ "UseManaPotion", "Use mana potion", 0, When::Able },
		{ "DisplaySpells", "Speedbook", 'S', When::Able },
		{ "QuickSave", "Quick save", F(2), When::Save },
		{ "QuickLoad", "Quick load", F(3), When::Load },
		{ "QuitGame", "Quit game", 0, When::Always },
		{ "StopHero", "Stop hero", 0, When::Able },
		{ "ItemHighlighting", "Item highlighting", 0x400000E2, When::Always },
		{ "ToggleItemHighlighting", "Toggle item highlighting", 0x400000E4, When::Always },
		{ "ToggleAutomap", "Toggle automap", 9, When::Unpaused },
		{ "CycleAutomapType", "Cycle map type", 'M', When::Unpaused },
		{ "Inventory", "Inventory", 'I', When::Able },
		{ "Character", "Character", 'C', When::Able },
		{ "Party", "Party", 'Y', When::Able },
		{ "QuestLog", "Quest log", 'Q', When::Able },
		{ "SpellBook", "Spellbook", 'B', When::Able },
	};
	rows.insert(rows.end(), middle.begin(), middle.end());
	// Messages 1 to 4 take F(9) to F(12), directly after the quick spells' F(5) to F(8), so the
	// two groups share no key. Messages 5 to 10 expect 0.
	for (int i = 1; i <= 10; ++i)
		rows.push_back({ "QuickMessage" + std::to_string(i), "Quick Message " + std::to_string(i), i <= 4 ? F(i + 8) : 0, When::Always });
	const std::vector<ActionRow> last {
		{ "HideInfoScreens", "Hide Info Screens", 32, When::Unpaused },
		{ "Zoom", "Zoom", 'Z', When::Able },
		{ "ZoomIn", "Zoom in", 0, When::Unpaused },
		{ "ZoomOut", "Zoom out", 0, When::Unpaused },
		{ "ToggleHdGraphics", "Toggle HD Graphics", 'H', When::Never },
		{ "PauseGame", "Pause Game", 'P', When::Always },
		{ "PauseGameAlternate", "Pause Game (Alternate)", 0x40000048, When::Always },
		{ "DecreaseBrightness", "Decrease Brightness", 'F', When::Able },
		{ "IncreaseBrightness", "Increase Brightness", 0, When::Able },
		{ "ToggleFirstPerson", "First person view", 'G', When::Unpaused },
		{ "CycleCameraMode", "Cycle camera mode", 'T', When::Unpaused },
		{ "SwapShoulder", "Swap shoulder", 0x80000002, When::Unpaused },
		{ "FirstPersonInteract", "Interact (first person)", 'E', When::Able },
		{ "Help", "Help", F(1), When::Able },
		{ "Screenshot", "Screenshot", 0x40000046, When::Always },
		{ "GameInfo", "Game info", 'V', When::Able },
		{ "ChatLog", "Chat Log", 'L', When::Always },
		{ "SortInv", "Sort Inventory", 'R', When::Always },
	};
	rows.insert(rows.end(), last.begin(), last.end());
	return rows;
}

// The button that triggers comes first and the one held with it second, so Pad(B::LeftTrigger,
// B::Select) is LT pressed while Select is held. A settings string puts them the other way round,
// as in "LB+RB".
constexpr uint32_t Pad(PadButton button, PadButton modifier = PadButton::None)
{
	return Combo(button, modifier);
}

// Builds the pad rows in registration order, which differs from the keyboard's. The 20 belt and
// quick spell rows come first, so the row at index k of the rest stands at 20 + k in the full
// table.
std::vector<ActionRow> PadTable()
{
	using B = PadButton;
	std::vector<ActionRow> rows;
	for (int i = 1; i <= 8; ++i)
		rows.push_back({ "BeltItem" + std::to_string(i), "Belt item " + std::to_string(i), 0, When::Able });
	// Quick spells are Free here but Able on the keyboard, so with the help screen shown the pad's
	// are refused and the keyboard's still run.
	for (int i = 1; i <= 12; ++i)
		rows.push_back({ "QuickSpell" + std::to_string(i), "Quick spell " + std::to_string(i), 0, When::Free });
	// Two actions may share a combination when their conditions tell them apart: A belongs to both
	// CancelAction and DisplaySpells, and the open panels decide which one runs.
	const std::vector<ActionRow> rest {
		{ "PrimaryAction", "Primary action", Pad(B::B), When::Able },
		{ "SecondaryAction", "Secondary action", Pad(B::Y), When::Able },
		{ "SpellAction", "Spell action", Pad(B::X), When::Free },
		{ "CancelAction", "Cancel action", Pad(B::A), When::Cancel },
		{ "MoveUp", "Move up", Pad(B::DpadUp), When::Always },
		{ "MoveDown", "Move down", Pad(B::DpadDown), When::Always },
		{ "MoveLeft", "Move left", Pad(B::DpadLeft), When::Always },
		{ "MoveRight", "Move right", Pad(B::DpadRight), When::Always },
		{ "StandGround", "Stand ground", 0, When::Always },
		{ "ToggleStandGround", "Toggle stand ground", 0, When::Able },
		{ "UseHealthPotion", "Use health potion", Pad(B::LeftShoulder), When::Able },
		{ "UseManaPotion", "Use mana potion", Pad(B::RightShoulder), When::Able },
		{ "Character", "Character", Pad(B::LeftTrigger), When::Free },
		{ "Inventory", "Inventory", Pad(B::RightTrigger), When::Free },
		{ "QuestLog", "Quest log", Pad(B::LeftTrigger, B::Select), When::Free },
		{ "SpellBook", "Spellbook", Pad(B::RightTrigger, B::Select), When::Free },
		{ "DisplaySpells", "Speedbook", Pad(B::A), When::Free },
		{ "ToggleAutomap", "Toggle automap", Pad(B::LeftStick), When::Always },
		{ "AutomapMoveUp", "Automap Move Up", 0, When::Always },
		{ "AutomapMoveDown", "Automap Move Down", 0, When::Always },
		{ "AutomapMoveLeft", "Automap Move Left", 0, When::Always },
		{ "AutomapMoveRight", "Automap Move Right", 0, When::Always },
		{ "MouseUp", "Move mouse up", Pad(B::DpadUp, B::Select), When::Always },
		{ "MouseDown", "Move mouse down", Pad(B::DpadDown, B::Select), When::Always },
		{ "MouseLeft", "Move mouse left", Pad(B::DpadLeft, B::Select), When::Always },
		{ "MouseRight", "Move mouse right", Pad(B::DpadRight, B::Select), When::Always },
		{ "LeftMouseClick1", "Left mouse click", Pad(B::RightStick), When::Always },
		{ "LeftMouseClick2", "Left mouse click", Pad(B::LeftShoulder, B::Select), When::Always },
		{ "RightMouseClick1", "Right mouse click", Pad(B::RightStick, B::Select), When::Always },
		{ "RightMouseClick2", "Right mouse click", Pad(B::RightShoulder, B::Select), When::Always },
		{ "PadHotspellMenu", "Gamepad hotspell menu", Pad(B::Select), When::Always },
		{ "PadMenuNavigator", "Gamepad menu navigator", Pad(B::Start), When::Always },
		{ "ToggleGameMenu1", "Toggle game menu", Pad(B::Start, B::Select), When::Always },
		{ "ToggleGameMenu2", "Toggle game menu", Pad(B::Select, B::Start), When::Always },
		{ "QuickSave", "Quick save", 0, When::Save },
		{ "QuickLoad", "Quick load", 0, When::Load },
		{ "ItemHighlighting", "Item highlighting", 0, When::Always },
		{ "ToggleItemHighlighting", "Toggle item highlighting", 0, When::Always },
		{ "HideInfoScreens", "Hide Info Screens", 0, When::Unpaused },
		{ "Zoom", "Zoom", 0, When::Able },
		{ "ToggleHdGraphics", "Toggle HD Graphics", 0, When::Never },
		{ "PauseGame", "Pause Game", 0, When::Always },
		{ "DecreaseBrightness", "Decrease Brightness", 0, When::Able },
		{ "IncreaseBrightness", "Increase Brightness", 0, When::Able },
		{ "Help", "Help", 0, When::Able },
		{ "Screenshot", "Screenshot", 0, When::Always },
		{ "GameInfo", "Game info", 0, When::Able },
		{ "SortInv", "Sort Inventory", 0, When::Always },
		{ "ChatLog", "Chat Log", 0, When::Always },
		{ "ToggleFirstPerson", "First person view", 0, When::Unpaused },
		{ "CycleCameraMode", "Cycle camera mode", 0, When::Unpaused },
		{ "SwapShoulder", "Swap shoulder", 0, When::Unpaused },
		{ "FirstPersonInteract", "Interact (first person)", 0, When::Able },
	};
	rows.insert(rows.end(), rest.begin(), rest.end());
	return rows;
}

/// The game states the enable conditions are read in.
enum class State {
	Playing,
	Dead,
	Paused,
	// The one state in which Able and Free give different answers.
	HelpShown,
	Multiplayer,
};

// Works out by hand whether an action of the given kind is enabled, without calling the game's own
// conditions, so that the test compares two independent answers.
bool Expected(When when, State state)
{
	// Leaves out just Dead and Paused; a shown help screen and a multiplayer game still count as
	// able.
	const bool able = state == State::Playing || state == State::HelpShown || state == State::Multiplayer;
	switch (when) {
	case When::Able: return able;
	case When::Free: return able && state != State::HelpShown;
	// Accepts a dead hero, unlike Able: the automap, for example, can still be toggled after
	// death.
	case When::Unpaused: return state != State::Paused;
	case When::Always: return true;
	case When::Never: return false;
	case When::Save: return able && state != State::Multiplayer;
	// Loading is allowed to a dead hero where saving is not. This answer also presumes that a
	// loadable save exists, which the caller has to arrange.
	case When::Load: return state != State::Multiplayer && state != State::Paused;
	// A placeholder that the table test never compares, since it skips the Cancel row.
	case When::Cancel: return false;
	}
	return false;
}

// Puts the globals into one state. All four are written on every call, so nothing of the state
// before remains and the states can be entered in any order.
void Enter(State state)
{
	LocalPlayerDeadFlag = state == State::Dead;
	PauseMode = state == State::Paused ? 2 : 0;
	OpenPanels.help = state == State::HelpShown;
	MultiplayerFlag = state == State::Multiplayer;
}

TEST(InputTablesTest, EveryKeyAndPadActionHasItsPlaceNameBindingAndCondition)
{
	test::InputWorld world;
	// InputWorld starts with no loadable save. Expected has no case for that, so a save is
	// declared present for the whole loop.
	GetSaveServices().hasLoadableSave = true;
	const std::vector<OptionEntryBase *> keys = OptionsInstance().Keymapper.GetEntries();
	const std::vector<ActionRow> keyRows = KeyboardTable();
	// Fatal on purpose: the loops below index both lists by the row count, and a shorter
	// registered list would be read past its end.
	ASSERT_EQ(keys.size(), keyRows.size());
	const std::vector<OptionEntryBase *> pads = OptionsInstance().Padmapper.GetEntries();
	const std::vector<ActionRow> padRows = PadTable();
	ASSERT_EQ(pads.size(), padRows.size());

	for (const State state : { State::Playing, State::Dead, State::Paused, State::HelpShown, State::Multiplayer }) {
		Enter(state);
		SCOPED_TRACE(static_cast<int>(state));
		for (size_t i = 0; i < keyRows.size(); ++i) {
			// The list hands out base pointers, and the static_cast isn't checked at run time; it
			// relies on Keymapper holding nothing but its own Action entries.
			const auto &action = static_cast<const KeymapperOptions::Action &>(*keys[i]);
			const ActionRow &row = keyRows[i];
			SCOPED_TRACE(row.id);
			EXPECT_EQ(action.GetKey(), row.id);
			EXPECT_EQ(action.GetName(), row.name);
			EXPECT_EQ(action.GetDefaultKey(), row.binding);
			EXPECT_EQ(action.GetBoundKey(), row.binding) << "bound to the default with no setting";
			EXPECT_EQ(action.IsEnabled(), Expected(row.when, state));
		}
		for (size_t i = 0; i < padRows.size(); ++i) {
			const auto &action = static_cast<const PadmapperOptions::Action &>(*pads[i]);
			const ActionRow &row = padRows[i];
			SCOPED_TRACE(row.id);
			EXPECT_EQ(action.GetKey(), row.id);
			EXPECT_EQ(action.GetName(), row.name);
			EXPECT_EQ(action.GetDefaultInput(), row.binding);
			EXPECT_EQ(action.GetBoundInput(), row.binding);
			if (row.when != When::Cancel) {
				EXPECT_EQ(action.IsEnabled(), Expected(row.when, state));
			}
		}
	}
	// The loop ends in Multiplayer, so the state is set back before the cancel action is tried.
	Enter(State::Playing);
	// The cancel action waits for a panel to close.
	const auto &cancel = static_cast<const PadmapperOptions::Action &>(*pads[23]);
	// Index 23 is CancelAction: 8 belt items, 12 quick spells, then the fourth of the remaining
	// rows, 8 + 12 + 3. An action registered before it shifts this number.
	EXPECT_FALSE(cancel.IsEnabled());
	OpenPanels.inventory = true;
	EXPECT_TRUE(cancel.IsEnabled());
}

TEST(InputTablesTest, ASettingsFileBindingReplacesTheDefaultKey)
{
	test::InputWorld world;
	GetOptionsIni().SetString("Keymapping", "Inventory", "J");
	GetOptionsIni().SetString("Keymapping", "Character", "");
	// Writing to the settings doesn't touch the live bindings; each entry takes its new value when
	// it loads, so the reload must come before the taps.
	for (OptionEntryBase *entry : OptionsInstance().Keymapper.GetEntries())
		entry->LoadFromIni("Keymapping");

	test::Tap(SDLK_i);
	EXPECT_FALSE(OpenPanels.inventory) << "I is no longer bound";
	test::Tap(SDLK_j);
	EXPECT_TRUE(OpenPanels.inventory) << "lower-case keys fold to the bound upper-case code";
	test::Tap(SDLK_c);
	EXPECT_FALSE(OpenPanels.character) << "an empty setting unbinds";
	// InputWorld's destructor leaves settings and bindings as they are, so the changed keys are
	// cleared here.
	test::InputWorld::BindDefaults();
}

TEST(InputTablesTest, KeysOutsideTheTableAndBlockedActionsDoNothing)
{
	test::InputWorld world;
	// Keys with no action, code 0 and codes far outside the tables change nothing.
	for (const SDL_Keycode key : std::initializer_list<SDL_Keycode> { SDLK_UNKNOWN, SDLK_KP_9, 0x7FFFFFFF, static_cast<SDL_Keycode>(0x80020000) })
		test::Tap(key);
	EXPECT_FALSE(OpenPanels.inventory || OpenPanels.character || OpenPanels.spellbook || OpenPanels.questLog || IsGameMenuOpen());

	// A dead hero's keys are refused where the action needs a living hero.
	LocalPlayerDeadFlag = true;
	test::Tap(SDLK_i);
	EXPECT_FALSE(OpenPanels.inventory);
	LocalPlayerDeadFlag = false;
	// "ToggleHdGraphics" keeps its key but never runs; the screenshot runs on the release only.
	test::Tap(SDLK_h);
	GameEventHandler(test::KeyEvent(SDLK_PRINTSCREEN, true), 0);
	// The list has been filling since the world was built, so this also shows that none of the
	// earlier taps reached a recorded service.
	EXPECT_TRUE(world.input.calls.empty());
	GameEventHandler(test::KeyEvent(SDLK_PRINTSCREEN, false), 0);
	EXPECT_EQ(world.input.calls, std::vector<std::string> { "RequestScreenshot" });
}

TEST(InputTablesTest, EachPanelToggleOpensAndClosesExactlyItsPanel)
{
	test::InputWorld world;
	// Pairs a key with the flag it should flip. The member pointers document the pairing; the
	// comparison itself goes by index, so toggles and openFlags must keep the same order.
	struct Toggle {
		SDL_Keycode key;
		bool OpenPanelFlags::*panel;
	};
	const Toggle toggles[] = {
		{ SDLK_i, &OpenPanelFlags::inventory },
		{ SDLK_c, &OpenPanelFlags::character },
		{ SDLK_b, &OpenPanelFlags::spellbook },
		{ SDLK_q, &OpenPanelFlags::questLog },
		{ SDLK_s, &OpenPanelFlags::spellSelect },
		{ SDLK_F1, &OpenPanelFlags::help },
		{ SDLK_l, &OpenPanelFlags::chatLog },
		{ SDLK_TAB, &OpenPanelFlags::automap },
	};
	const auto openFlags = [] {
		return std::vector<bool> { OpenPanels.inventory, OpenPanels.character, OpenPanels.spellbook, OpenPanels.questLog, OpenPanels.spellSelect,
			OpenPanels.help, OpenPanels.chatLog, OpenPanels.automap };
	};
	// Compares all eight flags after each tap, so a key that also opens a second panel fails. For
	// i = 2, the B key, only the third flag may be set.
	for (size_t i = 0; i < std::size(toggles); ++i) {
		SCOPED_TRACE(i);
		OpenPanels = {};
		test::Tap(toggles[i].key);
		std::vector<bool> expected(std::size(toggles), false);
		expected[i] = true;
		EXPECT_EQ(openFlags(), expected);
		test::Tap(toggles[i].key);
		EXPECT_EQ(openFlags(), std::vector<bool>(std::size(toggles), false));
	}
	// The party panel flag flips with "Y", and back.
	OpenPanels = {};
	// This flag lives outside OpenPanels, so the reset above doesn't reach it; it gets a known
	// start value here and ends with the same one.
	PartyPanelOpen = true;
	test::Tap(SDLK_y);
	EXPECT_FALSE(PartyPanelOpen);
	test::Tap(SDLK_y);
	EXPECT_TRUE(PartyPanelOpen);

	// Opening the spell book closes the inventory (the two share the right side).
	OpenPanels = {};
	test::Tap(SDLK_i);
	test::Tap(SDLK_b);
	EXPECT_TRUE(OpenPanels.spellbook);
	EXPECT_FALSE(OpenPanels.inventory);
}

TEST(InputTablesTest, ThePointerFollowsTheSidePanelsOnTheClassicScreenOnly)
{
	test::InputWorld world;
	// 640 x 480: the inventory closing with the pointer at x 300 over the view moves it to 460.
	SetScreenSize(640, 480);
	// Set directly rather than with the key, so that only the closing can move the pointer.
	OpenPanels.inventory = true;
	MousePosition = { 300, 100 };
	test::Tap(SDLK_i);
	EXPECT_EQ(MousePosition, Point(460, 100));
	// Opening the spell book with the inventory open moves nothing.
	test::Tap(SDLK_i);
	// Reopening the inventory may itself have moved the pointer, so the position is read again
	// here instead of reusing 460.
	const Point before = MousePosition;
	test::Tap(SDLK_b);
	EXPECT_EQ(MousePosition, before);

	// On a larger screen the pointer stays.
	SetScreenSize(1280, 720);
	OpenPanels = {};
	OpenPanels.inventory = true;
	MousePosition = { 300, 100 };
	test::Tap(SDLK_i);
	EXPECT_EQ(MousePosition, Point(300, 100));
	SetScreenSize(640, 480);
}

TEST(InputTablesTest, AHeldModifierSelectsItsCombinationAndIsSwallowedUntilReleased)
{
	test::InputWorld world;
	test::TestPad pad;
	ASSERT_TRUE(pad.opened);
	// Select alone triggers the hotspell hold; with LT pressed under it, the quest log (Select+LT) wins
	// over the character panel (LT).
	pad.Press(SDL_CONTROLLER_BUTTON_BACK);
	EXPECT_TRUE(HotspellMenuHeld);
	// Triggers arrive as axis motion rather than as buttons: 32767 is a full pull and 0 lets go.
	pad.Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
	EXPECT_TRUE(OpenPanels.questLog);
	EXPECT_FALSE(OpenPanels.character);
	// Once a combination has used Select as its modifier, Select is marked as suppressed until it
	// is released.
	EXPECT_EQ(SuppressedPadButton, PadButton::Select);
	pad.Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0);
	// Select's release clears the suppression and still ends the hold its own press began.
	pad.Release(SDL_CONTROLLER_BUTTON_BACK);
	EXPECT_EQ(SuppressedPadButton, PadButton::None);
	EXPECT_FALSE(HotspellMenuHeld);

	// Without Select, LT opens the character panel.
	OpenPanels = {};
	pad.Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
	pad.Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0);
	EXPECT_TRUE(OpenPanels.character);
	EXPECT_FALSE(OpenPanels.questLog);

	// A opens the speedbook with everything closed, and closes the inventory when it is open.
	OpenPanels = {};
	pad.Press(SDL_CONTROLLER_BUTTON_A);
	pad.Release(SDL_CONTROLLER_BUTTON_A);
	EXPECT_TRUE(OpenPanels.spellSelect);
	// The press before left the speedbook open; without this reset the last check would read that
	// old flag.
	OpenPanels = {};
	OpenPanels.inventory = true;
	pad.Press(SDL_CONTROLLER_BUTTON_A);
	pad.Release(SDL_CONTROLLER_BUTTON_A);
	EXPECT_FALSE(OpenPanels.inventory);
	EXPECT_FALSE(OpenPanels.spellSelect);
}

TEST(InputTablesTest, ARebindOfAPadActionTakesItsNewCombination)
{
	test::InputWorld world;
	test::TestPad pad;
	// The held button is named first: LB is the modifier and RB the trigger, the same as
	// Pad(B::RightShoulder, B::LeftShoulder).
	GetOptionsIni().SetString("Padmapping", "Inventory", "LB+RB");
	for (OptionEntryBase *entry : OptionsInstance().Padmapper.GetEntries())
		entry->LoadFromIni("Padmapping");
	// RT no longer opens the inventory; RB with LB held does (LB's own health potion runs first).
	pad.Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
	pad.Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);
	EXPECT_FALSE(OpenPanels.inventory);
	// LB has to go down first, since a modifier counts only if it is already held when the other
	// button is pressed.
	pad.Press(SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
	pad.Press(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
	EXPECT_TRUE(OpenPanels.inventory);
	pad.Release(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
	pad.Release(SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
	test::InputWorld::BindDefaults();
}

TEST(InputTablesTest, PadButtonsOutsideTheTablesAreNeverUsedAsAnIndex)
{
	test::InputWorld world;
	test::TestPad pad;
	// SDL's extra buttons (guide, paddles, touchpad, and numbers past them) map to no pad button.
	for (const int button : std::initializer_list<int> { SDL_CONTROLLER_BUTTON_GUIDE, SDL_CONTROLLER_BUTTON_PADDLE1, SDL_CONTROLLER_BUTTON_TOUCHPAD, 40, 255 }) {
		// ButtonEvent narrows the number to uint8_t, so 255 is the largest that gets through
		// unchanged.
		pad.Press(button);
		pad.Release(button);
	}
	// An axis past the controller's six.
	pad.Axis(17, 32767);
	EXPECT_FALSE(OpenPanels.inventory || OpenPanels.character || IsGameMenuOpen());
	// Every press above was followed by its release, so no slot may still hold an action.
	for (const PadmapperOptions::Action *action : PadPressedActions)
		EXPECT_EQ(action, nullptr);
	// Release operations and names with codes outside the 18 buttons.
	ReleasePadAction(static_cast<PadButton>(200), true);
	// These functions are called directly because no SDL event yields a PadButton of 200; each has
	// to cope with the code itself, here by returning an empty name.
	EXPECT_TRUE(TriggeredPadActionName({ static_cast<PadButton>(200), false }).empty());
	EXPECT_FALSE(IsPadButtonHeld(static_cast<PadButton>(200)));
}

} // namespace
} // namespace morvellian

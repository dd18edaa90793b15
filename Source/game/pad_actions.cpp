/*
 * Binds gamepad buttons to game actions and decides what each button press and release does.
 * InitPadmapActions fills the padmapper's table with handlers and enable conditions, and
 * RoutePadButtonEvent then takes translated button events through suppression, the release of a
 * recorded action, the key mapping for menus and at last PressPadButton. A press that triggers an
 * action stores it in PadPressedActions, so the release ends that same action even if the modifier
 * or the open screens have changed since. The two hold flags, the suppressed modifier and
 * PadHeldCommand are shared state that handlers set and clear, so code that drops the records must
 * reset them too. RunControllerCommand carries out the panel toggles for bound actions, the menu
 * navigator and outside callers alike.
 */
#include "game/pad_actions.hpp"

#include "game/controller_input.hpp"
#include "game/game_events.hpp"
#include "game/game_menu.hpp"
#include "game/game_ticks.hpp"
#include "game/option_services.hpp"
#include "game/save_game_services.hpp"
#include "item_labels/item_labels.hpp"
#include "game/input_services.hpp"
#include "game/key_actions.hpp"
#include "game/mouse_commands.hpp"
#include "game/pad_navigation.hpp"
#include "game/pad_walking.hpp"
#include "hud/side_panels.hpp"
#include "hud/spell_list.hpp"
#include "store_screen/store_screen.hpp"
#include "items/item_services.hpp"
#include "loadsave/save_services.hpp"
#include "engine/lifecycle.hpp"
#include "options/options.hpp"
#include "panels/panel_state.hpp"
#include "players/player.hpp"
#include "players/player_modes.hpp"

namespace morvellian {

// Indexed by the numeric value of the button. The pointers do not own the actions, which belong to
// the padmapper's list.
const PadmapperOptions::Action *PadPressedActions[PadButtonCount] = {};
PadButton SuppressedPadButton = PadButton::None;
// While either hold flag is set, MapEventToCommand sends no keys and PressPadButton reads buttons
// as shortcuts before it looks at the bindings. A flag left set would therefore keep the pad from
// driving menus and stores.
bool HotspellMenuHeld = false;
bool MenuNavigatorHeld = false;
bool StandGroundToggled = false;
uint8_t PadHeldCommand = 0;

namespace {

using Button = PadButton;

// The stricter condition, for panels and spells. Belt items and the primary and secondary actions
// ask just for a hero able to act, so blocked input alone does not disable them.
bool AbleAndFree()
{
	return IsLocalPlayerAbleToAct() && !IsGameplayInputBlocked();
}

// Must name the same screens as CancelAction, or the action would be enabled with nothing to
// close. It matters because A is by default bound to both CancelAction and DisplaySpells, and this
// condition decides when the cancel is a candidate.
bool IsCancelActionEnabled()
{
	return GetInputServices().IsTownMapOpen() || OpenPanels.SpellListOpen || OpenPanels.InventoryOpen || OpenPanels.SpellBookOpen || OpenPanels.questLog
	    || OpenPanels.CharacterPanelOpen;
}

void RunCommand(ControllerCommandKind kind)
{
	RunControllerCommand({ kind });
}

// Handles the first open screen in a fixed order and leaves the rest for later presses. The
// toggles close here because each runs with its panel open; the speedbook toggle also closes the
// character panel, quest log and spellbook along the way.
void CancelAction()
{
	if (GetInputServices().IsTownMapOpen()) {
		GetInputServices().CloseTownMap();
		return;
	}
	if (OpenPanels.SpellListOpen)
		RunCommand(ControllerCommandKind::ToggleSpeedbook);
	else if (OpenPanels.InventoryOpen)
		RunCommand(ControllerCommandKind::ToggleInventory);
	else if (OpenPanels.SpellBookOpen)
		RunCommand(ControllerCommandKind::ToggleSpellbook);
	else if (OpenPanels.questLog)
		RunCommand(ControllerCommandKind::ToggleQuestLog);
	else if (OpenPanels.CharacterPanelOpen)
		RunCommand(ControllerCommandKind::ToggleCharacterPanel);
}

// Turns standing ground into a held Shift for the simulated left click.
uint16_t ClickModifier()
{
	return IsStandingGroundForClicks() ? ShiftModifiers : 0;
}

void ToggleGameMenuFromPad()
{
	// Read before the screens are closed, so that the closing cannot change whether this press
	// opens the menu.
	const bool wasOpen = IsGameMenuOpen();
	CloseInformationScreens();
	LastMouseCommand = MouseCommandNone;
	// Both flags must go before the menu opens: the combination is pressed with Select or Start
	// held, and a set flag would stop MapEventToCommand from sending keys to the menu.
	HotspellMenuHeld = false;
	MenuNavigatorHeld = false;
	if (!wasOpen)
		OpenGameMenu();
}

bool CanQuickSave()
{
	return !MultiplayerFlag && IsLocalPlayerAbleToAct();
}

// Does not ask for a hero able to act, as the quick save does, but for a loadable save, no open
// store and an unpaused game.
bool CanQuickLoad()
{
	return !MultiplayerFlag && HasLoadableSave() && !IsStoreOpen() && IsGameUnpaused();
}

/// A hotspell slot of a face button: A 2, B 3, X 0, Y 1.
int HotspellSlot(Button button)
{
	switch (button) {
	case Button::A: return 2;
	case Button::B: return 3;
	case Button::X: return 0;
	case Button::Y: return 1;
	// A negative slot tells PressPadButton to go on to the navigator and the bindings.
	default: return -1;
	}
}

// Relies on the four D-pad values being contiguous, with DpadUp the lowest and DpadRight the
// highest.
bool IsDpad(ControllerButton button)
{
	return button >= static_cast<ControllerButton>(Button::DpadUp) && button <= static_cast<ControllerButton>(Button::DpadRight);
}

// With a non-negative `only`, resets the cursor just when it is that one. Otherwise it resets the
// cursors strictly between the hand and the first item, so an item held on the cursor is not lost.
void ResetSpecialCursor(int32_t only = -1)
{
	ItemServices &items = GetItemServices();
	const int32_t cursor = items.CurrentCursor();
	if (only >= 0 ? cursor == only : cursor > CursorHand && cursor < CursorFirstItem)
		items.ChangeCursor(CursorHand);
}

// The first state that applies decides alone, so a button without a key there does not fall to the
// next state. For example, B is Escape in a menu, a store or blocked play, but Space in the quest
// log. A result of 0 means no key, and the button goes on to PressPadButton.
SDL_Keycode SendKeyFor(Button button, bool menuOrStore, bool blocked, bool questLog)
{
	if (menuOrStore) {
		switch (button) {
		case Button::A:
		case Button::Y: return SDLK_RETURN;
		case Button::B:
		case Button::Start:
		case Button::Select: return SDLK_ESCAPE;
		case Button::LeftStick: return SDLK_TAB;
		default: return 0;
		}
	}
	// Tested before the quest log: with both true, A sends Space, not Return. This is also the one
	// state in which the D-pad sends arrow keys.
	if (blocked) {
		switch (button) {
		case Button::A: return SDLK_SPACE;
		case Button::Y: return SDLK_RETURN;
		case Button::B:
		case Button::Start:
		case Button::Select: return SDLK_ESCAPE;
		case Button::LeftStick: return SDLK_TAB;
		case Button::DpadUp: return SDLK_UP;
		case Button::DpadDown: return SDLK_DOWN;
		case Button::DpadLeft: return SDLK_LEFT;
		case Button::DpadRight: return SDLK_RIGHT;
		default: return 0;
		}
	}
	if (questLog) {
		switch (button) {
		case Button::A:
		case Button::Y: return SDLK_RETURN;
		case Button::B: return SDLK_SPACE;
		case Button::LeftStick: return SDLK_TAB;
		default: return 0;
		}
	}
	return 0;
}

} // namespace

// The StandGround action has an empty handler, so its hold is read here from its bound
// combination; the toggle works independently of it.
bool IsStandingGroundForClicks()
{
	return StandGroundToggled || IsPadComboHeld(OptionsInstance().Padmapper.ButtonComboForAction("StandGround"));
}

// Empties the records without running release callables, unlike ReleaseAllPadActions. The hold
// flags and PadHeldCommand are therefore cleared by hand, since no later release would find a
// record to clear them. StandGroundToggled is a toggle, not a held state, and keeps its value.
void ResetPadDispatch()
{
	for (const PadmapperOptions::Action *&slot : PadPressedActions)
		slot = nullptr;
	SuppressedPadButton = PadButton::None;
	HotspellMenuHeld = false;
	MenuNavigatorHeld = false;
	PadHeldCommand = 0;
}

void InitPadmapActions()
{
	PadmapperOptions &pad = OptionsInstance().Padmapper;
	const ActionEnabled able = IsLocalPlayerAbleToAct;
	const ActionEnabled free = AbleAndFree;
	const ActionEnabled unpaused = IsGameUnpaused;
	const ActionEnabled never = [] { return false; };
	// Numbers start at 1 because index 0 means an unnumbered action, while slots start at 0:
	// "BeltItem3" uses slot 2. The handler captures `i` by value, as it outlives the loop.
	for (uint32_t i = 1; i <= 8; ++i)
		RegisterAction(
		    pad,
		    "BeltItem{}", "Belt item {}", "Use Belt item.", 0, [i] { UseBeltSlot(static_cast<int>(i - 1)); }, nullptr, able, i);
	// PressPadButton recognises these by the prefix "QuickSpell", so the identifier cannot change
	// here alone.
	for (uint32_t i = 1; i <= 12; ++i)
		RegisterAction(
		    pad,
		    "QuickSpell{}", "Quick spell {}", "Hotkey for skill or spell.", 0, [i] { QuickSpellHotkey(static_cast<int>(i - 1)); }, nullptr, free, i);
	// Builds a press handler that notes the held command and clears the last mouse command before
	// acting. Both parameters are captured by value because the handler outlives this call.
	const auto worldAction = [](uint8_t command, void (*act)()) {
		return [command, act] {
			PadHeldCommand = command;
			LastMouseCommand = MouseCommandNone;
			act();
		};
	};
	const ActionHandler endWorldAction = [] {
		PadHeldCommand = 0;
		LastMouseCommand = MouseCommandNone;
	};
	RegisterAction(pad, "PrimaryAction", "Primary action", "Attack monsters, talk to towners, lift and place inventory items.", Combo(Button::B),
	    worldAction(3, DoPadPrimaryAction), endWorldAction, able);
	RegisterAction(pad, "SecondaryAction", "Secondary action", "Open chests, interact with doors, pick up items.", Combo(Button::Y),
	    worldAction(4, DoPadSecondaryAction), endWorldAction, able);
	RegisterAction(pad, "SpellAction", "Spell action", "Cast the active spell.", Combo(Button::X), worldAction(5, DoPadSpellAction), endWorldAction, free);
	RegisterAction(pad, "CancelAction", "Cancel action", "Close menus.", Combo(Button::A), CancelAction, nullptr, IsCancelActionEnabled);
	// For actions whose effect lies in being held. The press is still recorded, so IsPadActionHeld
	// can report it.
	const ActionHandler nothing = [] {};
	RegisterAction(pad, "MoveUp", "Move up", "Moves the player character up.", Combo(Button::DpadUp), nothing);
	RegisterAction(pad, "MoveDown", "Move down", "Moves the player character down.", Combo(Button::DpadDown), nothing);
	RegisterAction(pad, "MoveLeft", "Move left", "Moves the player character left.", Combo(Button::DpadLeft), nothing);
	RegisterAction(pad, "MoveRight", "Move right", "Moves the player character right.", Combo(Button::DpadRight), nothing);
	RegisterAction(pad, "StandGround", "Stand ground", "Hold to prevent the player from moving.", 0, nothing);
	RegisterAction(
	    pad,
	    "ToggleStandGround", "Toggle stand ground", "Toggle whether the player moves.", 0, [] { StandGroundToggled = !StandGroundToggled; }, nullptr, able);
	RegisterAction(
	    pad,
	    "UseHealthPotion", "Use health potion", "Use health potions from belt.", Combo(Button::LeftShoulder), [] { UseBeltPotion(0); }, nullptr, able);
	RegisterAction(
	    pad,
	    "UseManaPotion", "Use mana potion", "Use mana potions from belt.", Combo(Button::RightShoulder), [] { UseBeltPotion(1); }, nullptr, able);
	RegisterAction(
	    pad,
	    "Character", "Character", "Open Character screen.", Combo(Button::LeftTrigger), [] { RunCommand(ControllerCommandKind::ToggleCharacterPanel); },
	    nullptr, free);
	RegisterAction(
	    pad,
	    "Inventory", "Inventory", "Open Inventory screen.", Combo(Button::RightTrigger), [] { RunCommand(ControllerCommandKind::ToggleInventory); },
	    nullptr, free);
	RegisterAction(
	    pad,
	    "QuestLog", "Quest log", "Open Quest log.", Combo(Button::LeftTrigger, Button::Select), [] { RunCommand(ControllerCommandKind::ToggleQuestLog); },
	    nullptr, free);
	RegisterAction(
	    pad,
	    "SpellBook", "Spellbook", "Open Spellbook.", Combo(Button::RightTrigger, Button::Select),
	    [] { RunCommand(ControllerCommandKind::ToggleSpellbook); }, nullptr, free);
	RegisterAction(
	    pad,
	    "DisplaySpells", "Speedbook", "Open Speedbook.", Combo(Button::A), [] { RunCommand(ControllerCommandKind::ToggleSpeedbook); }, nullptr, free);
	RegisterAction(pad, "ToggleAutomap", "Toggle automap", "Toggles if automap is displayed.", Combo(Button::LeftStick), [] { GetInputServices().ToggleAutomap(); });
	RegisterAction(pad, "AutomapMoveUp", "Automap Move Up", "Moves the automap up when active.", 0, nothing);
	RegisterAction(pad, "AutomapMoveDown", "Automap Move Down", "Moves the automap down when active.", 0, nothing);
	RegisterAction(pad, "AutomapMoveLeft", "Automap Move Left", "Moves the automap left when active.", 0, nothing);
	RegisterAction(pad, "AutomapMoveRight", "Automap Move Right", "Moves the automap right when active.", 0, nothing);
	RegisterAction(pad, "MouseUp", "Move mouse up", "Simulates upward mouse movement.", Combo(Button::DpadUp, Button::Select), nothing);
	RegisterAction(pad, "MouseDown", "Move mouse down", "Simulates downward mouse movement.", Combo(Button::DpadDown, Button::Select), nothing);
	RegisterAction(pad, "MouseLeft", "Move mouse left", "Simulates leftward mouse movement.", Combo(Button::DpadLeft, Button::Select), nothing);
	RegisterAction(pad, "MouseRight", "Move mouse right", "Simulates rightward mouse movement.", Combo(Button::DpadRight, Button::Select), nothing);
	// The held button is set before the press is simulated. Both left-click actions share these
	// handlers, since one action has one default combination.
	const ActionHandler leftPress = [] {
		MouseButtonHeld = 1;
		PressLeftMouse(ClickModifier());
	};
	// The modifier is worked out again at release, so it follows the stand-ground state of that
	// moment and may differ from the press.
	const ActionHandler leftRelease = [] {
		LastMouseCommand = MouseCommandNone;
		MouseButtonHeld = 0;
		ReleaseLeftMouse(ClickModifier());
	};
	RegisterAction(pad, "LeftMouseClick1", "Left mouse click", "Simulates the left mouse button.", Combo(Button::RightStick), leftPress, leftRelease);
	RegisterAction(pad, "LeftMouseClick2", "Left mouse click", "Simulates the left mouse button.", Combo(Button::LeftShoulder, Button::Select), leftPress, leftRelease);
	const ActionHandler rightPress = [] {
		LastMouseCommand = MouseCommandNone;
		MouseButtonHeld = 2;
		PressRightMouse(IsStandingGroundForClicks(), false);
	};
	const ActionHandler rightRelease = [] {
		LastMouseCommand = MouseCommandNone;
		MouseButtonHeld = 0;
	};
	RegisterAction(pad, "RightMouseClick1", "Right mouse click", "Simulates the right mouse button.", Combo(Button::RightStick, Button::Select), rightPress, rightRelease);
	RegisterAction(pad, "RightMouseClick2", "Right mouse click", "Simulates the right mouse button.", Combo(Button::RightShoulder, Button::Select), rightPress,
	    rightRelease);
	// Select is also the modifier of several combinations, so this action is normally active while
	// they are pressed. Its flag ends through the release callable, which is why
	// RoutePadButtonEvent lets a suppressed button's release through.
	RegisterAction(
	    pad,
	    "PadHotspellMenu", "Gamepad hotspell menu", "Hold to set or use spell hotkeys.", Combo(Button::Select), [] { HotspellMenuHeld = true; },
	    [] { HotspellMenuHeld = false; });
	RegisterAction(
	    pad,
	    "PadMenuNavigator", "Gamepad menu navigator", "Hold to access gamepad menu navigation.", Combo(Button::Start),
	    [] { MenuNavigatorHeld = true; }, [] { MenuNavigatorHeld = false; });
	// Two entries cover both orders of pressing: the button pressed second is the trigger and the
	// one already held is the modifier.
	RegisterAction(pad, "ToggleGameMenu1", "Toggle game menu", "Opens the game menu.", Combo(Button::Start, Button::Select), ToggleGameMenuFromPad);
	RegisterAction(pad, "ToggleGameMenu2", "Toggle game menu", "Opens the game menu.", Combo(Button::Select, Button::Start), ToggleGameMenuFromPad);
	RegisterAction(
	    pad,
	    "QuickSave", "Quick save", "Saves the game.", 0, [] { GameMenuSave(); }, nullptr, CanQuickSave);
	RegisterAction(
	    pad,
	    "QuickLoad", "Quick load", "Loads the game.", 0, [] { GameMenuLoad(); }, nullptr, CanQuickLoad);
	RegisterAction(
	    pad,
	    "ItemHighlighting", "Item highlighting", "Show/hide items on ground.", 0, [] { GetInputServices().showAllItemLabels = true; },
	    [] { GetInputServices().showAllItemLabels = false; });
	// Acts on release, as Screenshot does. A null press callable is skipped in TriggerPadAction,
	// but the action is still recorded for the release to find.
	RegisterAction(pad, "ToggleItemHighlighting", "Toggle item highlighting", "Permanent show/hide items on ground.", 0, nullptr, ToggleItemLabels);
	RegisterAction(pad, "HideInfoScreens", "Hide Info Screens", "Hide all info screens.", 0, HideInformationScreens, nullptr, unpaused);
	RegisterAction(
	    pad,
	    "Zoom", "Zoom", "Zoom Game Screen.", 0, [] { GetInputServices().ToggleZoom(); }, nullptr, able);
	// The condition is always false, so a button bound to this entry never triggers it.
	RegisterAction(pad, "ToggleHdGraphics", "Toggle HD Graphics", "Switch between the HD art pack and the classic graphics (Graphics > HD Graphics).", 0, nothing,
	    nullptr, never);
	RegisterAction(pad, "PauseGame", "Pause Game", "Pauses the game.", 0, TogglePause);
	RegisterAction(
	    pad,
	    "DecreaseBrightness", "Decrease Brightness", "Reduce screen brightness.", 0, [] { GetInputServices().LowerBrightness(); }, nullptr, able);
	RegisterAction(
	    pad,
	    "IncreaseBrightness", "Increase Brightness", "Increase screen brightness.", 0, [] { GetInputServices().RaiseBrightness(); }, nullptr, able);
	RegisterAction(pad, "Help", "Help", "Open Help Screen.", 0, ToggleHelp, nullptr, able);
	RegisterAction(pad, "Screenshot", "Screenshot", "Takes a screenshot.", 0, nullptr, [] { GetInputServices().RequestScreenshot(); });
	RegisterAction(pad, "GameInfo", "Game info", "Displays game infos.", 0, ShowGameVersion, nullptr, able);
	RegisterAction(pad, "SortInv", "Sort Inventory", "Sorts the inventory.", 0, [] { GetInputServices().SortInventory(); });
	RegisterAction(pad, "ChatLog", "Chat Log", "Displays chat log.", 0, ToggleChatLog);
	RegisterAction(
	    pad,
	    "ToggleFirstPerson", "First person view", "Switch between the isometric and the first-person view (WebGPU builds).", 0,
	    [] { GetInputServices().ToggleFirstPersonView(); }, nullptr, unpaused);
	RegisterAction(
	    pad,
	    "CycleCameraMode", "Cycle camera mode", "Cycle the camera: isometric, first person, third person (WebGPU builds).", 0,
	    [] { GetInputServices().CycleCameraView(); }, nullptr, unpaused);
	RegisterAction(
	    pad,
	    "SwapShoulder", "Swap shoulder", "Move the over-the-shoulder third-person camera to the other side.", 0,
	    [] { GetInputServices().SwapCameraShoulder(); }, nullptr, unpaused);
	RegisterAction(
	    pad,
	    "FirstPersonInteract", "Interact (first person)", "Use, open, pick up or talk to what the first-person crosshair is on.", 0,
	    [] { GetInputServices().InteractFirstPerson(); }, nullptr, able);
	// Closes the list, after which registrations are ignored. It must stay last, and it makes a
	// repeated call harmless.
	pad.CommitActions();
}

const PadmapperOptions::Action *FindPadAction(PadButton button)
{
	// The callable tells the padmapper whether an input is held. The mask keeps the low byte,
	// where a combination stores its modifier: 0x0704 asks about button 4.
	return OptionsInstance().Padmapper.FindAction(static_cast<ControllerButton>(button),
	    [](uint16_t input) { return IsPadButtonHeld(static_cast<PadButton>(input & 0xFF)); });
}

// Does no range check, so the button must be a valid index. The action is kept by address and must
// outlive the press.
void TriggerPadAction(PadButton button, const PadmapperOptions::Action &action)
{
	if (action.actionPressed)
		action.actionPressed();
	// Recorded after the press callable has run, so the record stands even if the callable resets
	// the pad state.
	PadPressedActions[static_cast<int>(button)] = &action;
	// An action without a modifier stores none here, which also ends an earlier suppression.
	SuppressedPadButton = static_cast<PadButton>(action.GetModifier());
}

void ReleasePadAction(PadButton button, bool invoke)
{
	const int index = static_cast<int>(button);
	if (index < 0 || index >= PadButtonCount)
		return;
	const PadmapperOptions::Action *action = PadPressedActions[index];
	// Emptied before the release callable runs, so a callable that itself releases actions cannot
	// run this one twice.
	PadPressedActions[index] = nullptr;
	if (invoke && action != nullptr && action->actionReleased && action->IsEnabled())
		action->actionReleased();
}

// Ends held state through the release callables, such as the hold flags and simulated mouse
// buttons, where ResetPadDispatch would just forget the records.
void ReleaseAllPadActions()
{
	for (int button = 0; button < PadButtonCount; ++button)
		ReleasePadAction(static_cast<PadButton>(button), true);
}

std::string_view TriggeredPadActionName(const PadButtonEvent &event)
{
	const int index = static_cast<int>(event.button);
	if (event.button == PadButton::None || index >= PadButtonCount)
		return {};
	// A release looks at the record, not the bindings. If LeftTrigger was pressed with Select held
	// and Select is let go first, LeftTrigger's release still names "QuestLog".
	const PadmapperOptions::Action *action = event.up ? PadPressedActions[index] : FindPadAction(event.button);
	return action != nullptr ? action->GetKey() : std::string_view {};
}

bool IsPadActionHeld(std::string_view identifier)
{
	for (int button = 0; button < PadButtonCount; ++button) {
		const PadmapperOptions::Action *action = PadPressedActions[button];
		// The record counts only while the action is still bound to the button that triggered it,
		// so rebinding a held action ends its held state here.
		if (action != nullptr && action->GetButton() == button && action->GetKey() == identifier)
			return true;
	}
	return false;
}

bool MapEventToCommand(const SDL_Event &event, const PadButtonEvent &padEvent, ControllerCommand &command)
{
	(void)event;
	// The hold modes come first, so their shortcuts reach PressPadButton even where the button
	// would otherwise send a key.
	if (HotspellMenuHeld || MenuNavigatorHeld || padEvent.button == PadButton::None)
		return false;
	const SDL_Keycode key = SendKeyFor(padEvent.button, IsGameMenuOpen() || IsStoreOpen(), IsGameplayInputBlocked(), OpenPanels.questLog);
	if (key == 0)
		return false;
	// Filled for press and release alike, with `up` telling them apart. On a false result
	// `command` is left untouched.
	command = { ControllerCommandKind::SendKey, key, padEvent.up };
	return true;
}

bool RoutePadButtonEvent(const SDL_Event &event, const PadButtonEvent &padEvent, ControllerCommand &command)
{
	// Comes before the guard below, so an ignored event changes no record and no input device.
	if (padEvent.button == PadButton::Ignore)
		return false;
	// Its destructor empties the released button's slot on every return below, including those
	// that never reach ReleasePadAction. Otherwise a stale record could make the action look held.
	struct EmptySlotOnRelease {
		const PadButtonEvent &padEvent;
		~EmptySlotOnRelease()
		{
			if (padEvent.up && padEvent.button != PadButton::None)
				PadPressedActions[static_cast<int>(padEvent.button)] = nullptr;
		}
	} emptySlot { padEvent };

	if (IsStickMotionEvent(event)) {
		UpdateInputDevice(event, padEvent);
		return true;
	}
	// Done before the suppression check, so a modifier press that is swallowed below still counts
	// for the pointer and the input device.
	SimulatePointerWithDpad(padEvent);
	UpdateInputDevice(event, padEvent);

	// After Select and LeftTrigger open the quest log, Select is suppressed: further presses of it
	// do nothing. Its release lifts the suppression and falls through, so that the hotspell menu's
	// own release callable still runs.
	if (padEvent.button != PadButton::None && padEvent.button == SuppressedPadButton) {
		if (!padEvent.up)
			return true;
		SuppressedPadButton = PadButton::None;
	}
	// Comes before the key mapping, so a button whose action opened a menu ends that action on
	// release instead of sending a key to the menu.
	if (padEvent.up && padEvent.button != PadButton::None) {
		const PadmapperOptions::Action *action = PadPressedActions[static_cast<int>(padEvent.button)];
		if (action != nullptr) {
			// Runs while the action is still recorded and before its release callable clears
			// PadHeldCommand.
			if (action->GetKey() == "PrimaryAction")
				ReleasePrimaryInVisualStore();
			ReleasePadAction(padEvent.button, true);
			return true;
		}
	}
	if (MapEventToCommand(event, padEvent, command)) {
		// RunControllerCommand does nothing for SendKey; the key itself is left to the caller in
		// `command`.
		RunControllerCommand(command);
		return true;
	}
	if (padEvent.button != PadButton::None) {
		// A release that found no record has nothing to end, but it still counts as handled; only
		// an event without a button is reported as unhandled.
		if (!padEvent.up)
			PressPadButton(padEvent.button);
		return true;
	}
	return false;
}

// Tries the stash, the hotspell menu, the navigator and then the bindings. Shortcuts of the first
// three return without recording an action, so their release finds nothing to end.
void PressPadButton(PadButton button)
{
	InputServices &input = GetInputServices();
	// With the stash open the shoulders turn pages instead of drinking potions, and Select asks
	// for gold instead of starting the hotspell menu.
	if (OpenPanels.StashOpen) {
		switch (button) {
		case Button::LeftShoulder: input.StashPreviousPage(); return;
		case Button::RightShoulder: input.StashNextPage(); return;
		case Button::Select: input.OpenGoldWithdrawBox(); return;
		default: break;
		}
	}
	if (HotspellMenuHeld) {
		// A gives slot 2, the same as the action "QuickSpell3". Other buttons go on, so
		// combinations with Select still work.
		if (const int slot = HotspellSlot(button); slot >= 0) {
			QuickSpellHotkey(slot);
			return;
		}
	}
	if (MenuNavigatorHeld) {
		switch (button) {
		case Button::A: RunCommand(ControllerCommandKind::ToggleSpellbook); return;
		case Button::X: RunCommand(ControllerCommandKind::ToggleQuestLog); return;
		// Swallowed, so that B and Y do not start their world actions while the navigator is held.
		case Button::B:
		case Button::Y: return;
		// Clears the hold flags for the same reason as ToggleGameMenuFromPad, but opens the menu
		// without asking whether it was open.
		case Button::DpadUp:
			CloseInformationScreens();
			LastMouseCommand = MouseCommandNone;
			HotspellMenuHeld = false;
			MenuNavigatorHeld = false;
			OpenGameMenu();
			return;
		case Button::DpadDown: input.CycleAutomapType(); return;
		case Button::DpadLeft: RunCommand(ControllerCommandKind::ToggleCharacterPanel); return;
		case Button::DpadRight: RunCommand(ControllerCommandKind::ToggleInventory); return;
		default: break;
		}
	}
	const PadmapperOptions::Action *action = FindPadAction(button);
	if (action == nullptr)
		return;
	// While a panel navigator is active, plain D-pad actions such as MoveUp are dropped and not
	// recorded. Combinations such as Select with the D-pad pass, and so does a quick spell bound
	// to the D-pad while the speedbook is open.
	if (GetPanelNavigator() != nullptr && action->GetModifier() == 0) {
		const bool quickSpellInSpeedbook = OpenPanels.SpellListOpen && action->GetKey().starts_with("QuickSpell");
		if (!quickSpellInSpeedbook && IsDpad(action->GetButton()))
			return;
	}
	TriggerPadAction(button, *action);
}

// Checks blocked input just for the spell. For the other commands the caller must decide whether
// they are allowed, as the enable conditions do for bound actions.
void RunControllerCommand(const ControllerCommand &command)
{
	InputServices &input = GetInputServices();
	switch (command.kind) {
	case ControllerCommandKind::UseHealthPotion: UseBeltPotion(0); break;
	case ControllerCommandKind::UseManaPotion: UseBeltPotion(1); break;
	case ControllerCommandKind::PrimaryAction: DoPadPrimaryAction(); break;
	case ControllerCommandKind::SecondaryAction: DoPadSecondaryAction(); break;
	case ControllerCommandKind::CastSpell:
		if (!IsGameplayInputBlocked())
			DoPadSpellAction();
		break;
	case ControllerCommandKind::ToggleInventory:
		if (OpenPanels.InventoryOpen) {
			TryCloseInventoryForPad();
			break;
		}
		// The spellbook and the speedbook give way to the inventory.
		OpenPanels.SpellBookOpen = false;
		OpenPanels.SpellListOpen = false;
		OpenPanels.InventoryOpen = true;
		ResetSpecialCursor(CursorDisarm);
		// The focus must be set before the pointer is placed, since the pointer goes to the
		// focused slot.
		Focus.inventorySlot = 7;
		PlacePointerOnFocusedSlot();
		break;
	case ControllerCommandKind::ToggleCharacterPanel:
		if (OpenPanels.CharacterPanelOpen) {
			CloseCharacterPanel();
			break;
		}
		OpenCharacterPanel();
		OpenPanels.SpellListOpen = false;
		ResetSpecialCursor(CursorDisarm);
		input.FocusStatButton();
		break;
	case ControllerCommandKind::ToggleSpeedbook:
		// If the inventory refuses to close, the command stops here and the other panels stay as
		// they are.
		if (OpenPanels.InventoryOpen && !TryCloseInventoryForPad())
			break;
		if (OpenPanels.SpellListOpen)
			OpenPanels.SpellListOpen = false;
		else
			PlaceCursorOnSelectedSpell();
		// From here on the steps run whether the speedbook was opened or closed, so either way the
		// other panels are closed and a held item is returned.
		if (OpenPanels.CharacterPanelOpen)
			CloseCharacterPanel();
		CloseQuestLog();
		OpenPanels.SpellBookOpen = false;
		input.StopGoldWithdrawInput();
		input.ReturnHeldItem();
		break;
	case ControllerCommandKind::ToggleSpellbook:
		// Closing the inventory comes first; when that fails, neither the speedbook nor the
		// spellbook changes.
		if (!TryCloseInventoryForPad())
			break;
		OpenPanels.SpellListOpen = false;
		OpenPanels.SpellBookOpen = !OpenPanels.SpellBookOpen;
		break;
	case ControllerCommandKind::ToggleQuestLog:
		if (OpenPanels.questLog) {
			CloseQuestLog();
			break;
		}
		OpenQuestLog();
		if (OpenPanels.CharacterPanelOpen)
			CloseCharacterPanel();
		input.StopGoldWithdrawInput();
		input.ReturnHeldItem();
		OpenPanels.SpellListOpen = false;
		break;
	// None and SendKey end here without effect.
	default: break;
	}
}

} // namespace morvellian

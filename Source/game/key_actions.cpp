/*
 * Builds the table of keyboard actions and runs them as keys go down and up. InitKeymapActions
 * fills the keymapper once; after that a press or release folds the key code, looks up the action,
 * asks its enable condition and calls its callable. Presses that ran are remembered in HeldKeys,
 * so ReleaseHeldInputActions can release them together. The condition is asked anew at press and
 * at release, so an action that was enabled when its key went down may be refused when it comes
 * up.
 */
#include "game/key_actions.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "first_person/first_person.hpp"
#include "game/game_events.hpp"
#include "game/game_menu.hpp"
#include "game/game_ticks.hpp"
#include "game/gameplay_module_services.hpp"
#include "game/option_services.hpp"
#include "game/save_game_services.hpp"
#include "item_labels/item_labels.hpp"
#include "game/input_services.hpp"
#include "game/mouse_commands.hpp"
#include "game/pad_walking.hpp"
#include "engine/gameplay_services.hpp"
#include "hud/side_panels.hpp"
#include "hud/spell_list.hpp"
#include "levels/level_grids.hpp"
#include "messages/game_messages.hpp"
#include "inventory/item_use.hpp"
#include "inventory/inventory_panel.hpp"
#include "inventory/item_use.hpp"
#include "store_screen/store_screen.hpp"
#include "loadsave/save_services.hpp"
#include "engine/lifecycle.hpp"
#include "options/options.hpp"
#include "panels/panel_state.hpp"
#include "players/player.hpp"
#include "players/player_modes.hpp"
#include "player_actions/walk_paths.hpp"
#include "text/translate.hpp"
#include "text/ui_flags.hpp"

namespace morvellian {

namespace {

// SDL numbers the function keys in two separate runs, so the offset restarts at F13: KeyF(5) is
// 0x4000003A + 4 = 0x4000003E, while KeyF(13) is 0x40000068. Counting starts at 1.
constexpr uint32_t KeyF(int n)
{
	return n <= 12 ? 0x4000003AU + static_cast<uint32_t>(n - 1) : 0x40000068U + static_cast<uint32_t>(n - 13);
}

/// Letters are bound by their upper-case codes.
uint32_t FoldKey(uint32_t key)
{
	// Only a to z move, so 'a' (97) becomes 'A' (65); digits, function keys and mouse codes pass
	// unchanged.
	return key >= 'a' && key <= 'z' ? key - ('a' - 'A') : key;
}

bool IsChatTypingKey(uint32_t key)
{
	// The range 32 to 122 runs from space to 'z' and takes in digits and both letter cases, so
	// folded and unfolded codes give the same answer.
	return key == SDLK_BACKSPACE || key == SDLK_RETURN || key == SDLK_ESCAPE || key == SDLK_KP_ENTER || key == SDLK_UP || key == SDLK_DOWN
	    || (key >= 32 && key <= 122);
}

bool CanQuickSave()
{
	return !MultiplayerFlag && IsLocalPlayerAbleToAct();
}

bool CanQuickLoad()
{
	// Unlike quick save, this does not ask for a living player, so a game can be loaded after
	// death.
	return !MultiplayerFlag && HasLoadableSave() && !IsStoreOpen() && IsGameUnpaused();
}

} // namespace

bool IsLocalPlayerAbleToAct()
{
	const Player *player = LocalPlayer();
	if (player == nullptr)
		return false;
	// Either sign of death is enough to block, the player's mode or the local flag. Only pause
	// mode 2 counts here; another nonzero pause mode still lets the player act.
	return player->_pMode != PlayerModeDeath && !localPlayerDead && PauseMode != 2;
}

bool IsGameUnpaused()
{
	return PauseMode != 2;
}

namespace {

/// The keys whose action was pressed and not yet released, in the order they went down.
std::vector<uint32_t> HeldKeys;

} // namespace

void PressKeymapperAction(uint32_t key)
{
	const KeymapperOptions::Action *action = OptionsInstance().Keymapper.FindAction(FoldKey(key));
	if (action == nullptr || !action->actionPressed || OpenPanels.chatOpen || !action->IsEnabled())
		return;
	action->actionPressed();
	// A repeated press runs the action again but keeps one entry here. Keys that returned early
	// above are not recorded, so ReleaseHeldInputActions leaves them alone.
	if (std::find(HeldKeys.begin(), HeldKeys.end(), FoldKey(key)) == HeldKeys.end())
		HeldKeys.push_back(FoldKey(key));
}

void ReleaseHeldInputActions()
{
	// The list is emptied before the loop because each release erases from HeldKeys; walking the
	// live vector would invalidate the loop's iterators.
	for (const uint32_t key : std::exchange(HeldKeys, {}))
		ReleaseKeymapperAction(key);
}

void ReleaseKeymapperAction(uint32_t key)
{
	// Comes before the early returns, so a key let go while chat or a gold box claims it does not
	// stay listed as held.
	std::erase(HeldKeys, FoldKey(key));
	// Keys that type nothing still get through with chat open, so the default item highlighting
	// key can clear its flag.
	if (OpenPanels.chatOpen && IsChatTypingKey(key))
		return;
	if ((OpenPanels.goldDrop || OpenPanels.goldWithdraw) && (key == SDLK_BACKSPACE || (key >= '0' && key <= '9')))
		return;
	const KeymapperOptions::Action *action = OptionsInstance().Keymapper.FindAction(FoldKey(key));
	if (action == nullptr || !action->actionReleased || !action->IsEnabled())
		return;
	action->actionReleased();
}

void UseBeltSlot(int slot)
{
	Player *player = LocalPlayer();
	if (player == nullptr || slot < 0 || slot >= MaxBeltItems)
		return;
	const Item &item = player->_pBelt[slot];
	if (item.isEmpty() || item.isGold())
		return;
	UseInventoryItem(InvLocBeltFirst + slot);
	// Aimed along the view there is no click to place a targeted item's action: it goes at once.
	ApplyCursorActionInFirstPerson();
}

void QuickSpellHotkey(int slot)
{
	// The open speedbook is tested first, so a hotkey can be assigned even with Quick Cast on.
	if (OpenPanels.SpellListOpen)
		AssignQuickSpellHotkey(slot);
	else if (*OptionsInstance().Gameplay.quickCast)
		CastHotkeySpell(slot);
	else
		SelectQuickSpellSlot(slot);
}

void CycleQuickSpell(bool next)
{
	Player *player = LocalPlayer();
	if (player == nullptr)
		return;
	int usable[NumHotkeys];
	int count = 0;
	int current = -1;
	for (int slot = 0; slot < NumHotkeys; ++slot) {
		if (!IsQuickSpellSlotUsable(slot))
			continue;
		// The position in the packed usable list is kept, not the slot number, and both spell and
		// spell type must match.
		if (player->_pHotkeySpells[slot] == player->_pReadySpell && player->_pHotkeySpellTypes[slot] == player->_pReadySpellType)
			current = count;
		usable[count++] = slot;
	}
	// Also keeps the remainders below from dividing by zero.
	if (count == 0)
		return;
	// With usable slots 0, 3 and 7 and slot 3 readied, current is 1: next picks 2, slot 7, and
	// next again picks 3 % 3 = 0, slot 0. Back from there is (0 + 3 - 1) % 3 = 2, where adding
	// count keeps the value from going negative. If the readied spell is on no usable hotkey, next
	// starts at the first and previous at the last.
	int chosen;
	if (current < 0)
		chosen = next ? 0 : count - 1;
	else
		chosen = next ? (current + 1) % count : (current + count - 1) % count;
	SelectQuickSpellSlot(usable[chosen]);
}

void ToggleSpeedbook()
{
	if (IsStoreOpen())
		return;
	if (OpenPanels.CharacterPanelOpen)
		CloseCharacterPanel();
	OpenPanels.SpellBookOpen = false;
	CloseQuestLog();
	OpenPanels.InventoryOpen = false;
	if (OpenPanels.SpellListOpen)
		OpenPanels.SpellListOpen = false;
	else
		PlaceCursorOnSelectedSpell();
	LastMouseCommand = MouseCommandNone;
}

void HideInformationScreens()
{
	// Tested before anything is closed, since it must see the screens as they were at the key
	// press. Run after the closing calls, it could hide the automap along with the panels.
	if (NoInformationScreenOpen())
		OpenPanels.automap = false;
	CloseSidePanels();
	OpenPanels.help = false;
	OpenPanels.ChatHistoryOpen = false;
	OpenPanels.SpellListOpen = false;
	// Quest text is stopped only in town; on other level types it keeps running.
	if (QuestTextActive() && CurrentLevelType == DTYPE_TOWN)
		StopQuestText();
	DismissGameMessage();
	CloseGameMenu();
	GetInputServices().CloseTownMap();
}

const char *GameVersionText()
{
	return "1.0.0";
}

void ShowGameVersion()
{
	GetGameplayServices().AddPlayerMessageTimed(fmt::format("{:s} {:s}", "MorvellianZ", GameVersionText()), static_cast<uint32_t>(UiFlags::ColorWhite));
}

void InitKeymapActions()
{
	KeymapperOptions &keys = OptionsInstance().Keymapper;
	// Any existing entry counts as a filled table, so the actions are not registered twice.
	if (!keys.GetEntries().empty())
		return;
	// The first condition also needs a living player; the second lets actions such as the automap
	// and camera work after death.
	const ActionEnabled able = IsLocalPlayerAbleToAct;
	const ActionEnabled unpaused = IsGameUnpaused;
	// Labels and keys count from 1 but belt slots from 0, so key '3' uses slot 2. Each callable
	// holds its own copy of i, which outlives the loop.
	for (uint32_t i = 1; i <= 8; ++i)
		RegisterAction(
		    keys,
		    "BeltItem{}", "Belt item {}", "Use Belt item.", '0' + i, [i] { UseBeltSlot(static_cast<int>(i - 1)); }, nullptr, able, i);
	// Quick spells 1 to 4 get F5 to F8 and the other eight pass 0. The quick messages further down
	// take F9 to F12, so the two runs do not overlap.
	for (uint32_t i = 1; i <= 12; ++i) {
		RegisterAction(
		    keys,
		    "QuickSpell{}", "Quick spell {}", "Hotkey for skill or spell.", i <= 4 ? KeyF(static_cast<int>(i) + 4) : 0,
		    [i] { QuickSpellHotkey(static_cast<int>(i - 1)); }, nullptr, able, i);
	}
	RegisterAction(
	    keys,
	    "QuickSpellPrevious", "Previous quick spell", "Selects the previous quick spell (cycles).", WheelUpKey, [] { CycleQuickSpell(false); },
	    nullptr, able);
	RegisterAction(
	    keys,
	    "QuickSpellNext", "Next quick spell", "Selects the next quick spell (cycles).", WheelDownKey, [] { CycleQuickSpell(true); }, nullptr, able);
	RegisterAction(
	    keys,
	    "UseHealthPotion", "Use health potion", "Use health potions from belt.", 0, [] { UseBeltPotion(0); }, nullptr, able);
	RegisterAction(
	    keys,
	    "UseManaPotion", "Use mana potion", "Use mana potions from belt.", 0, [] { UseBeltPotion(1); }, nullptr, able);
	RegisterAction(keys, "DisplaySpells", "Speedbook", "Open Speedbook.", 'S', ToggleSpeedbook, nullptr, able);
	RegisterAction(
	    keys,
	    "QuickSave", "Quick save", "Saves the game.", KeyF(2), [] { GameMenuSave(); }, nullptr, CanQuickSave);
	RegisterAction(
	    keys,
	    "QuickLoad", "Quick load", "Loads the game.", KeyF(3), [] { GameMenuLoad(); }, nullptr, CanQuickLoad);
	RegisterAction(keys, "QuitGame", "Quit game", "Closes the game.", 0, [] { GameMenuQuit(); });
	RegisterAction(
	    keys,
	    "StopHero", "Stop hero", "Stops walking and cancel pending actions.", 0,
	    [] {
		    if (Player *player = LocalPlayer(); player != nullptr)
			    ClearPlayerWalkPathAndAction(*player);
	    },
	    nullptr, able);
	// Works only while held: press sets the flag and release clears it. No enable condition is
	// given, so dying or pausing with the key down is no reason here to refuse the release.
	RegisterAction(
	    keys,
	    "ItemHighlighting", "Item highlighting", "Show/hide items on ground.", 0x400000E2, [] { GetInputServices().showAllItemLabels = true; },
	    [] { GetInputServices().showAllItemLabels = false; });
	// Runs on release. With no press callable the key never enters HeldKeys, so
	// ReleaseHeldInputActions does not flip the setting.
	RegisterAction(keys, "ToggleItemHighlighting", "Toggle item highlighting", "Permanent show/hide items on ground.", 0x400000E4, nullptr, ToggleItemLabels);
	RegisterAction(
	    keys,
	    "ToggleAutomap", "Toggle automap", "Toggles if automap is displayed.", SDLK_TAB, [] { GetInputServices().ToggleAutomap(); }, nullptr,
	    unpaused);
	RegisterAction(
	    keys,
	    "CycleAutomapType", "Cycle map type", "Opaque -> Transparent -> Minimap -> None", 'M', [] { GetInputServices().CycleAutomapType(); },
	    nullptr, unpaused);
	RegisterAction(keys, "Inventory", "Inventory", "Open Inventory screen.", 'I', ToggleInventoryPanel, nullptr, able);
	RegisterAction(keys, "Character", "Character", "Open Character screen.", 'C', ToggleCharacterPanel, nullptr, able);
	RegisterAction(keys, "Party", "Party", "Open side Party panel.", 'Y', TogglePartyPanel, nullptr, able);
	RegisterAction(keys, "QuestLog", "Quest log", "Open Quest log.", 'Q', ToggleQuestLog, nullptr, able);
	RegisterAction(keys, "SpellBook", "Spellbook", "Open Spellbook.", 'B', ToggleSpellbook, nullptr, able);
	for (uint32_t i = 1; i <= 10; ++i) {
		RegisterAction(
		    keys,
		    "QuickMessage{}", "Quick Message {}", "Use Quick Message in chat.", i <= 4 ? KeyF(static_cast<int>(i) + 8) : 0,
		    [i] { GetInputServices().SendQuickMessage(static_cast<int>(i - 1)); }, nullptr, nullptr, i);
	}
	RegisterAction(keys, "HideInfoScreens", "Hide Info Screens", "Hide all info screens.", SDLK_SPACE, HideInformationScreens, nullptr, unpaused);
	RegisterAction(
	    keys,
	    "Zoom", "Zoom", "Zoom Game Screen.", 'Z', [] { GetInputServices().ToggleZoom(); }, nullptr, able);
	RegisterAction(
	    keys,
	    "ZoomIn", "Zoom in", "Zoom the game screen in one level (also Ctrl or, on macOS, Cmd + mouse wheel up).", 0,
	    [] { GetInputServices().StepZoom(1); }, nullptr, unpaused);
	RegisterAction(
	    keys,
	    "ZoomOut", "Zoom out", "Zoom the game screen out one level (also Ctrl or, on macOS, Cmd + mouse wheel down).", 0,
	    [] { GetInputServices().StepZoom(-1); }, nullptr, unpaused);
	RegisterAction(
	    keys,
	    "ToggleHdGraphics", "Toggle HD Graphics", "Switch between the HD art pack and the classic graphics (Graphics > HD Graphics).", 'H', [] {},
	    nullptr, [] { return false; });
	// Takes no condition, because one that needs an unpaused game would also block the press that
	// resumes it.
	RegisterAction(keys, "PauseGame", "Pause Game", "Pauses the game.", 'P', TogglePause);
	RegisterAction(keys, "PauseGameAlternate", "Pause Game (Alternate)", "Pauses the game.", SDLK_PAUSE, TogglePause);
	RegisterAction(
	    keys,
	    "DecreaseBrightness", "Decrease Brightness", "Reduce screen brightness.", 'F', [] { GetInputServices().LowerBrightness(); }, nullptr, able);
	RegisterAction(
	    keys,
	    "IncreaseBrightness", "Increase Brightness", "Increase screen brightness.", 0, [] { GetInputServices().RaiseBrightness(); }, nullptr, able);
	RegisterAction(
	    keys,
	    "ToggleFirstPerson", "First person view", "Switch between the isometric and the first-person view (WebGPU builds).", 'G',
	    [] { GetInputServices().ToggleFirstPersonView(); }, nullptr, unpaused);
	RegisterAction(
	    keys,
	    "CycleCameraMode", "Cycle camera mode", "Cycle the camera: isometric, first person, third person (WebGPU builds).", 'T',
	    [] { GetInputServices().CycleCameraView(); }, nullptr, unpaused);
	// Mouse buttons share the key code space with the top bit set: the middle button, 2, becomes
	// 0x80000002, which matches no keyboard code.
	RegisterAction(
	    keys,
	    "SwapShoulder", "Swap shoulder", "Move the over-the-shoulder third-person camera to the other side.", MouseButtonKey(SDL_BUTTON_MIDDLE),
	    [] { GetInputServices().SwapCameraShoulder(); }, nullptr, unpaused);
	RegisterAction(
	    keys,
	    "FirstPersonInteract", "Interact (first person)", "Use, open, pick up or talk to what the first-person crosshair is on.", 'E',
	    [] { GetInputServices().InteractFirstPerson(); }, nullptr, able);
	RegisterAction(keys, "Help", "Help", "Open Help Screen.", KeyF(1), ToggleHelp, nullptr, able);
	RegisterAction(keys, "Screenshot", "Screenshot", "Takes a screenshot.", SDLK_PRINTSCREEN, nullptr, [] { GetInputServices().RequestScreenshot(); });
	RegisterAction(keys, "GameInfo", "Game info", "Displays game infos.", 'V', ShowGameVersion, nullptr, able);
	RegisterAction(keys, "ChatLog", "Chat Log", "Displays chat log.", 'L', ToggleChatLog);
	RegisterAction(keys, "SortInv", "Sort Inventory", "Sorts the inventory.", 'R', [] { GetInputServices().SortInventory(); });
	// Called after the last registration, so it acts on the whole table.
	keys.CommitActions();
}

} // namespace morvellian

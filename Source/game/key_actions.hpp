#pragma once
// The keyboard action table of a running game and its dispatch: every keyboard command is an action of
// the keymapper (identifier, name, description, default key, press, release and enable callables),
// registered once before the settings are read, so that a binding in the settings file replaces the
// default key. The effects that the gamepad table shares live here too.
#include <cstdint>

namespace morvellian {

/// Key codes of the mouse buttons (0x80000000 + SDL button) and the wheel steps.
inline constexpr uint32_t MouseButtonKey(uint8_t sdlButton)
{
	return 0x80000000U | sdlButton;
}
inline constexpr uint32_t WheelUpKey = 0x80010000;
inline constexpr uint32_t WheelDownKey = 0x80010001;
inline constexpr uint32_t WheelLeftKey = 0x80010002;
inline constexpr uint32_t WheelRightKey = 0x80010003;

/// Registers the table; a second call adds nothing.
void InitKeymapActions();

/// The local player lives, is not dying and the game is not paused.
[[nodiscard]] bool IsLocalPlayerAbleToAct();
[[nodiscard]] bool IsGameUnpaused();

/// Runs the press callable of the action bound to the key (letters folded to upper case) when it is
/// enabled and the chat input line is closed.
void PressKeymapperAction(uint32_t key);
/// The release callable, under the same check; while the chat input line is open the keys it types are
/// not passed on, and while a gold-amount box is open neither are digits and Backspace.
void ReleaseKeymapperAction(uint32_t key);
/// Runs the release of every action whose key is held down (a key that went down and not up).
void ReleaseHeldInputActions();

/// Uses belt slot 0..7 (nothing for an empty or gold slot).
void UseBeltSlot(int slot);
/// Quick-spell hotkey 0..11: assigns in the speedbook, else casts at once ("Quick Cast") or readies.
void QuickSpellHotkey(int slot);
/// Readies the next (or previous) hotkeyed spell, wrapping.
void CycleQuickSpell(bool next);
/// Closes the other panels and opens or closes the speedbook.
void ToggleSpeedbook();
/// "HideInfoScreens": closes the information screens (and the automap when nothing else is open).
void HideInformationScreens();
/// Shows the product's name and version as a player message.
void ShowGameVersion();
/// The version text that "GameInfo" shows.
[[nodiscard]] const char *GameVersionText();

} // namespace morvellian

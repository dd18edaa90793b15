#pragma once
// The running game's event handling: every event the game takes goes to `GameEventHandler`, which turns
// controller events into pad buttons and commands, gives the text boxes the first look, answers keys,
// mouse motion, buttons and the wheel, and runs the level transitions that the game logic asks for with
// the core's own event. Also here: the keyboard command path, the Escape key, the side panels' toggles
// that the key actions call, and the closing of the information screens.
#include <cstdint>

#include <SDL.h>

#include "utils/rectangle.hpp"

namespace morvellian {

/// SDL modifier bits.
inline constexpr uint16_t ShiftModifiers = 0x3;
inline constexpr uint16_t CtrlModifiers = 0xC0;
inline constexpr uint16_t AltModifiers = 0x300;

/// Installs the game's part of the event poll (the controller layer sees every event, device events and
/// key events without a key code reach no handler), the local player's command handler and the game's
/// frame overlays.
void InstallGameInput();

/// The running game's handler: one event and the keyboard modifier state.
void GameEventHandler(const SDL_Event &event, uint16_t modState);
/// The reduced handler while the loading screen and saving run: the pointer moves, the left and right
/// buttons are held and let go; the rest goes to the window handler.
void InputLockedEventHandler(const SDL_Event &event, uint16_t modState);
/// The keyboard command path of a pressed key.
void HandleGameKeyDown(SDL_Keycode key, uint16_t modState);
/// The release path of a key: the first-person hook, then the key's action.
void HandleGameKeyUp(SDL_Keycode key);

/// A game tick that follows a level transition is treated as the first of its level.
extern bool LevelStartupPending;

// Panel toggles of the key actions.
void ToggleInventoryPanel();
void ToggleCharacterPanel();
void ToggleQuestLog();
void ToggleSpellbook();
void ToggleHelp();
void TogglePartyPanel();
/// Closes every side panel (moving the pointer with them on the classic view size).
void CloseSidePanels();
/// Closes the screens that Escape closes first; true when anything closed.
bool CloseInformationScreens();
/// No side panel, in-game menu, help, chat log, quest text or speedbook is shown.
[[nodiscard]] bool NoInformationScreenOpen();
/// Flips the graphics option "Fullscreen" and saves the settings unless a demo plays.
void ToggleFullscreen();

// Small panel operations the input paths share.
void OpenQuestLog();
void CloseQuestLog();
void OpenHelp();
void ToggleChatLog();
/// A store dialog is open.
[[nodiscard]] bool IsStoreDialogOpen();
/// Closes a quest text being read, with its speech.
void StopQuestText();

} // namespace morvellian

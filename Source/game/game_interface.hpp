#pragma once
// The running game's input, level and menu operations that the start-up, the game loop and the game
// ticks call, in the least form they have until their own code joins this area: the action tables, the
// game's event handlers, the input mode and the pad's pointer, walking and targets, the in-game menu, the
// level globals' reset, the quest text and the camera views; and what the host interface reads of them.
//
// Least forms, each noted below: nothing is registered, loaded or drawn; the in-game menu never opens;
// the quest text is never shown.
#include <cstdint>

#include <SDL.h>

namespace morvellian {

/// The input devices; `ActiveInputMode` is the one the interface follows.
enum class InputDeviceKind : uint8_t {
	None = 0,
	KeyboardAndMouse = 1,
	Gamepad = 2,
	VirtualGamepad = 3
};
extern InputDeviceKind ActiveInputMode;

/// The mouse button is held, and the command it repeats (0 none, 1 walk, 2 spell, 3 spell at a monster,
/// 4 spell at a player, 5 attack, 6 attack a monster, 7 attack a player, 8 operate an object).
extern bool MouseButtonHeld;
extern int32_t LastMouseCommand;

/// Registers the keyboard and gamepad action tables (least: the tables stay empty).
void InitKeymapActions();
void InitPadmapActions();

/// The event handler of a running game: a level change's event runs its transition (least: other events
/// are not acted on yet).
void GameEventHandler(const SDL_Event &event, uint16_t modState);
/// The reduced handler while the loading screen runs: mouse motion moves the pointer, a left or right
/// press holds the mouse button when none is held and a release lets it go; everything else goes to the
/// main window's handler (least: window events are the host's).
void InputLockedEventHandler(const SDL_Event &event, uint16_t modState);
/// The controller state that an event ends (least: there is no controller handling yet).
void ClearControllerInputForEvent(const SDL_Event &event);
void EndDpadMouseSimulationOnEvent(const SDL_Event &event);
/// Moves the system pointer (least: the host owns the pointer).
void SetCursorPosition(int32_t x, int32_t y);
/// Pointer and automap movement with the pad's stick; pad targets; walking with the pad (least: none).
void MovePointerWithStick();
void UpdatePadTargets();
void WalkWithPad();

/// The in-game menu (least: it never opens and has no art).
void LoadGameMenuArt();
void FreeGameMenuArt();
bool IsGameMenuOpen();
/// Ends the game back to the main menu.
void GameMenuExitToMainMenu();
/// Closes the in-game menu (least: it never opens).
void CloseGameMenu();

/// Hands the host interface the in-game menu, the pause and the special cursors' actions.
void InstallHostGameHooks();

/// Closes a quest text that is being shown.
void CloseQuestText();

/// Camera views (least: only the isometric view exists).
void FirstPersonFrameUpdate();
void LeaveFirstPersonView();

} // namespace morvellian

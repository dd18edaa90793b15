#pragma once
// The game ticks of a running game and the operations around them: the network-timeout overlay, the
// pause toggle, pausing on focus loss, the keyboard focus check and the special cursors' actions.
//
// `RunGameTicks` waits for the turns of all players (showing the timeout overlay while they are
// missing) and runs the due ticks; each advancing tick updates the world in a fixed order, and the
// game-logic phase says which update step is under way.
#include <cstdint>

namespace morvellian {

/// 0 running, 2 paused.
extern int32_t PauseMode;
/// 0 outside the world update, else the step under way: 1 players, 2 monsters, 3 objects, 4 missiles,
/// 5 ground items, lights and vision (dungeon); 6 towners, 7 ground items, 8 missiles (town).
extern uint8_t GameLogicPhase;

/// Runs the due game ticks; false when the network turns are missing.
bool RunGameTicks(bool startup);

/// Shows (timed out) or removes the network-timeout overlay; while timed out it draws the screen.
void PlayerTimeoutOverlay(bool timedOut);
/// The overlay is up (its saved cursor is kept).
bool IsTimeoutOverlayShown();
/// Forgets the overlay without restoring anything (a game starts).
void ClearTimeoutOverlay();

void TogglePause();
void PauseOnFocusLost();
void ResumeOnFocusGained();
bool WindowHasKeyboardFocus();

/// Carries out the current special cursor's action on what it points at; false when the click should be
/// handled normally.
bool UseCursorActionOnTarget();

/// The direction (0 to 7) from one tile to another.
int GetDirection(int32_t fromX, int32_t fromY, int32_t toX, int32_t toY);

} // namespace morvellian

#pragma once
// The game ticks of a running game and the operations around them: the network-timeout overlay, the
// pause toggle, pausing on focus loss, the keyboard focus check and the special cursors' actions.
//
// `RunGameTicks` waits for the turns of all players (showing the timeout overlay while they are
// missing) and runs the due ticks; each advancing tick updates the world in a fixed order, and the
// game-logic phase (`GameLogicPhase`, engine/lifecycle.hpp) says which update step is under way. The
// direction between tiles is `GetDirection` (engine/movement_geometry.hpp).
#include <cstdint>

#include "engine/lifecycle.hpp"
#include "engine/movement_geometry.hpp"

namespace morvellian {

/// 0 running, 2 paused.
extern int32_t PauseMode;
/// Runs the due game ticks; false when the network turns are missing.
bool RunGameTicks(bool startup);

/// The world's update of one advancing tick: the players, then on a dungeon level the monsters, objects,
/// missiles, floor items, lights and vision, in the town the towners, floor items and missiles.
void UpdateWorld();

/// A function run after the world's update in every advancing tick (the embedding host's diagnostic
/// switches); none by default.
using AdvancingTickHook = void (*)();
void SetAdvancingTickHook(AdvancingTickHook hook);
AdvancingTickHook GetAdvancingTickHook();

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

} // namespace morvellian

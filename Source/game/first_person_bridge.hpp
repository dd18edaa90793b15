#pragma once
// First-person control's services from the running game: what blocks world input (its panels, stores,
// menu, dialogs, death and pause), the Alt key, the level change, the hero's walking offset, the trigger
// under the cursor, blocked shrines, talking monsters, the cursor action and the held-button repeat's last
// action; the host interface supplies the 3D view, the running game, the pointer and the clock.
namespace morvellian {

/// Installs the game's first-person services (once; tests that installed their own keep them).
void InstallGameFirstPersonServices();

} // namespace morvellian

#pragma once
// Pending host requests: the host's pause menu changes options, volumes, gamepad bindings and the game
// menu's actions, and answers the Survivors draft, by posting checked requests; the core applies them on
// its own thread at its next event poll (`ApplyHostRequests`), and only while a level runs with the
// in-game menu open (the Survivors choice excepted). Posting and reading run on the host's thread while
// the game thread waits, so the pending record needs no lock.
//
// Also here: the host-menu flag (the host draws the in-game menu) and the read side of the options the
// requests change, the gamepad bindings among them.
namespace morvellian {

/// Applies every pending request; on the game thread only, never while a menu action is being applied.
void ApplyHostRequests();
/// Drops every pending request, the busy flag and the host-menu flag (`HostInit`, `HostShutdown`).
void ClearHostRequests();

/// A menu action is being applied (saving and loading poll events themselves).
[[nodiscard]] bool IsMenuRequestBusy();
/// A Survivors choice is posted and not yet applied.
[[nodiscard]] bool IsSurvivorsChoicePending();
/// While embedded: the host draws the in-game menu, so the core neither draws it nor lets it take input.
[[nodiscard]] bool IsHostDrawingGameMenu();

/// Sets every writable "permanent_cathedral_portal" mod switch and the "Cathedral Portal" option; refused
/// (false) in a multiplayer game.
bool SetCathedralPortal(bool enabled);

} // namespace morvellian

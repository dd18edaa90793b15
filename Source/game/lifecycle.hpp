#pragma once
// Game start-up and main loop: the state that other areas read and the way the game ends.
//
// So far this holds the multiplayer flag and `CleanupAndExit`; the start-up and the main loop join it.

namespace morvellian {

/// Set while a multiplayer game is set up.
extern bool MultiplayerFlag;

/// Ends the game with the exit status through the host's exit path; never returns.
[[noreturn]] void CleanupAndExit(int status);

} // namespace morvellian

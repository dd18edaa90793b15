#pragma once
// How the core's run ends, and the multiplayer flag and difficulty that many areas read.
//
// `CleanupAndExit` hands the exit status to the host's exit path, which records the end of the game and
// parks the game thread for good. Tests replace that path with `SetExitHandler` (a handler that throws
// lets a test observe the status; it must never return).
namespace morvellian {

/// Set while a multiplayer game is set up.
extern bool MultiplayerFlag;
/// The running game's difficulty: 0 normal, 1 nightmare, 2 hell.
extern int GameDifficulty;

/// Ends the run with the exit status through the host's exit path; never returns.
[[noreturn]] void CleanupAndExit(int status);

using ExitHandler = void (*)(int status);
/// Installs the exit path (null: the host's); returns the previous handler.
ExitHandler SetExitHandler(ExitHandler handler);

} // namespace morvellian

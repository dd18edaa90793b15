#pragma once
// How the core's run ends, and the game-wide flags that many areas read: multiplayer, difficulty, the
// active edition, the step of the game tick under way, the embedded run and the host's game clock.
//
// `CleanupAndExit` hands the exit status to the host's exit path, which records the end of the game and
// parks the game thread for good; the host interface installs that path when it starts the core
// (`SetHostExitPath`). Tests replace it with `SetExitHandler` (a handler that throws lets a test observe the
// status; it must never return). With neither installed the process exits with the status. Once the run
// is ending, threads that the exit path left blocked stay so for good: `HasRunEnded` tells their owners.
#include <cstdint>

namespace morvellian {

/// Set while a multiplayer game is set up.
extern bool MultiplayerFlag;
/// The running game's difficulty: 0 normal, 1 nightmare, 2 hell.
extern int GameDifficulty;
/// The expansion is the active game edition.
extern bool AshmournActive;

/// 0 outside the world update of a game tick, else the step under way: 1 players, 2 monsters, 3 objects,
/// 4 missiles, 5 ground items, lights and vision (dungeon); 6 towners, 7 ground items, 8 missiles (town).
extern uint8_t GameLogicPhase;

/// Set from a successful start of `HostInit` until `HostShutdown`; the core tests it for embedded behaviour.
extern bool EmbeddedFlag;
/// Milliseconds of game time the host granted so far (each `HostTick` adds its share); the core's game
/// pacing reads it while embedded.
int32_t HostClockMs();
void AdvanceHostClock(int32_t milliseconds);
/// The game's millisecond tick count: the host's game clock while embedded, else SDL's tick counter.
uint32_t GameTickCountMs();

/// Ends the run with the exit status through the installed exit path; never returns.
[[noreturn]] void CleanupAndExit(int status);
/// `CleanupAndExit` was called in this process (on any thread); never cleared.
bool HasRunEnded();

using ExitHandler = void (*)(int status);
/// Installs the exit path that takes precedence over the host's (null: the host's); returns the previous.
ExitHandler SetExitHandler(ExitHandler handler);

/// Installs the host's exit path; returns the previous one.
ExitHandler SetHostExitPath(ExitHandler path);

} // namespace morvellian

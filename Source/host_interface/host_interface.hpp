#pragma once
// The core's side of the host embedding: what the rest of the core calls while it runs on the game
// thread that `HostInit` started (the entry functions themselves are in host_interface/host_api.hpp).
//
// The host and the game thread pass the turn back and forth: `HostTick` lets the core run until its next
// `PresentFrame`, whose `GameThreadYield` hands the turn back. Only one of the two runs core code at a
// time. Game time is the host's: `HostClockMs` grows by what each `HostTick` grants. The clock and the
// embedded flag `EmbeddedFlag` are engine/lifecycle.hpp's, since the game pacing below reads them too.
#include <cstdint>
#include <string>
#include <string_view>

namespace morvellian {

/// The contract version the host passed to `HostInit` (0 before).
uint32_t HostContractVersion();

/// Ends every presented frame while embedded: updates the host's interface layer and, on the game
/// thread, hands the turn to the host and returns at its next tick. On another thread only the layer.
void GameThreadYield();

/// The core's exit path while embedded: logs, marks the game ended and blocks the calling thread for
/// good; the host decides when the process ends. Called on another core thread while the game thread has
/// the turn (and is not in a fatal error of its own), it leaves the end pending instead: the game thread
/// ends the game at its next `GameThreadYield` or `EndGameIfExitPending`, so that the host is woken only
/// once no core thread runs game code any more.
[[noreturn]] void OnEmbeddedGameExit(int32_t status);

/// On the game thread, when another core thread has taken the exit path: ends the game (waking the host)
/// and blocks for good. Otherwise returns at once. Loops of the game thread that wait for another core
/// thread call it on every pass.
void EndGameIfExitPending();

/// Shows a fatal error while embedded (the engine's fatal-error reporter). Before the first frame the first
/// one becomes "title: message", the reason `HostInit` reports, which the host shows: the core does not log
/// it as well. A later one before the first frame goes to the log; after it, the error dialog shows it.
void RecordEmbeddedStartupError(std::string_view title, std::string_view message);
/// Before the first frame, a reason for ending the start that is no fatal error (a command-line error):
/// the first one becomes the reason `HostInit` reports. Ignored after the first frame.
void RecordEmbeddedStartFailure(std::string_view text);

/// Called by the game-tick loop after each step that received its network turn.
void CountGameFrame();
/// Frames counted since start: the tick number in log lines and host records.
uint32_t TotalGameFrames();
/// Returns and zeroes the frames counted since the last `HostTick`.
uint32_t TakeFramesSinceTick();

/// Video start-up of the core while embedded (on the game thread): SDL's timer and event subsystems and
/// the core's custom event type, the output surfaces at the size the host asked for (640 x 480 when either
/// is 0), the HD pack choice, and the "Render Mode" option made visible and applied.
void InitEmbeddedDisplay();
/// The size `InitEmbeddedDisplay` uses: a width of 0 becomes 640, a height of 0 becomes 480.
void SetHostRequestedSize(int32_t width, int32_t height);

/// The calling thread is the game thread.
bool IsGameThread();
/// The game ended (`CoreMain` returned or the exit path ran).
bool IsGameEnded();
/// The status the game ended with.
int32_t GameExitStatus();
/// The fatal error that ended the game after its first frame ("caption: message"), empty when none.
std::string GameEndErrorText();
/// The game thread presented at least one frame.
bool IsFirstFramePresented();
/// A game level runs with a live local player under the host.
bool IsGameRunningEmbedded();
/// Embedded and the render mode is 0 ("3D world").
bool IsHost3DView();
/// The host asked the core never to draw its own cursor ("--host-hide-cursor").
bool IsHostCursorHidden();

/// The render mode: 0 "3D world", 1 "Original graphics", 2 "HD 2D".
uint32_t CurrentRenderMode();
/// The host's choice of render mode: a value above 2 is ignored. While the game thread runs the "Host Render
/// Mode" option takes it (without reporting the change back to the host); before the start or after the end
/// it becomes the current mode at once and the option takes it when the core starts.
void ApplyRenderMode(uint32_t mode);
/// The option's change callback, installed when the game thread starts: makes the option's value current;
/// when embedded the change hook runs and the interface redraws; a change the host did not ask for is
/// reported in the next tick result once a frame was presented.
void OnRenderModeChanged();
/// The game's work on a change of render mode while embedded, before the interface redraws (the HD view
/// drops its caches); null: none.
using RenderModeChangeHook = void (*)();
void SetRenderModeChangeHook(RenderModeChangeHook hook);
/// Takes and clears the render-mode change flag of the tick result.
bool TakeRenderModeChanged();

/// Set while the host hides the classic panels.
extern bool ClassicHudHidden;

} // namespace morvellian

#pragma once
// Demo recording and playback: "--record N" writes the first game session after start-up into demo N
// (with "--create-reference" the final game state is saved as its reference), "--demo N" replays it
// ("--timedemo" as fast as it runs) and reports at its end whether the replay reached the same state.
//
// The game loop calls the hooks through the gameplay services (`InstallDemoGameplay` in world_bridges):
// the poll hands out the recorded events, `GetRunGameLoop` paces the recorded game ticks and rendering
// passes, and while recording both are written as they happen. A level transition, which takes its input
// by a loop of its own, records that input between two marks, and a replay hands it back to the transition
// from between them. The host's acts on the core from its own thread (first-person look, the commands of its
// inventory and store panels, view changes) are written when they happen, and a replay carries them out at
// the same place among the events, refusing the live host's. A replay reads and checks its whole file when
// it starts (engine/demo_file).
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <SDL.h>

#include "engine/demo_file.hpp"

namespace morvellian {

/// The clock the pacing reads, in milliseconds (the turn timing's clock unless a test sets one).
using DemoClock = uint32_t (*)();
DemoClock SetDemoClock(DemoClock clock);

/// Reads and checks demo `number`; the error line when it cannot be replayed.
std::optional<std::string> InitPlayBack(int32_t number, bool timedemo);
void InitRecording(int32_t number, bool createReference);
[[nodiscard]] bool IsDemoActive();
/// The replayed file recorded a new game (a version 6 file says so): the replay starts one with the recorded
/// hero and level seeds instead of continuing the hero's saved game.
[[nodiscard]] bool DemoPlaysNewGame();
/// The level seeds the replayed file recorded, while a replay runs and the file has them.
[[nodiscard]] std::optional<std::array<uint32_t, DemoLevelSeedCount>> ReplayedLevelSeeds();
[[nodiscard]] bool IsDemoRecording();
/// Forces the recorded settings and the options a replay needs.
void OverrideOptions();
void NotifyGameLoopStart();
/// Whether the game loop runs a game tick now; clears `drawGame`/`processInput` for a pass that waits.
bool GetRunGameLoop(bool &drawGame, bool &processInput);
void RecordGameLoopResult(bool runTick);
/// The next recorded event (with its modifiers); the replay's own keys (Escape, "+", "-") are read from
/// `pollLive`, which takes one live event.
bool FetchDemoEvent(SDL_Event &event, uint16_t &modState, bool (*pollLive)(SDL_Event &event));
/// Writes the event handed out while recording; events the file has no message for are skipped.
void RecordMessage(const SDL_Event &event, uint16_t modState);
/// Whether the host may act on the core from its thread now (its look, panel commands and view changes): not
/// while a replayed game loop runs, whose recorded acts come instead, nor while a recorded one runs with the
/// input locked.
[[nodiscard]] bool HostActsAllowed();
/// Writes an act of the host (a look, a panel command, a view change) while the recorded game loop runs;
/// the act stands before the events the game takes next, as it came before them. A look that changed no
/// state (`changedState` false) and repeats the last one written is left out.
void RecordHostAct(const DemoMessage &act, bool changedState);
void NotifyGameLoopEnd();
/// A level transition starts (after the events it handles first): a recording marks it in the file. A replay
/// of a file that marks its transitions takes the mark and answers true: the transition then takes its
/// input from `FetchDemoTransitionEvent` instead of the live input.
bool BeginDemoLevelTransition();
/// The next input event the recorded transition took; false once the file reaches the transition's end.
bool FetchDemoTransitionEvent(SDL_Event &event, uint16_t &modState);
/// An input event the transition takes while recording (not the load's own events).
void RecordDemoTransitionEvent(const SDL_Event &event, uint16_t modState);
/// The level transition has ended: a recording marks its end; a replay takes the mark.
void EndDemoLevelTransition();
/// Milliseconds of game time: 50 per game tick of this game loop.
[[nodiscard]] uint32_t GetDemoClock();
/// The progress toward the next game tick (0 to 128) that the replay set last.
[[nodiscard]] uint8_t DemoTickProgress();
/// Ends playback and recording and forgets their files (tests).
void ResetDemoState();

} // namespace morvellian

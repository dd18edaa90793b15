#pragma once
// The game sessions of one menu choice and the loop of one running game.
//
// `RunGameSessions` sets up the network game, prepares a new or loaded game and runs `RunGameLoop`,
// again for as long as the game asks for another one. `RunGameLoop` loads the first level, installs the
// game's event handler and then, pass by pass, polls events, runs the game ticks that are due at the game
// speed (`RunGameTicks`), cycles the palette and renders a frame; rendering hands control to the host
// until its next tick, and the turn timing takes its time from the host's clock.
#include <cstdint>

#include "game/game_interface.hpp"
#include "game/level_transition.hpp"

namespace morvellian {

/// True while the game loop runs; clearing it ends the loop after the current pass. It is the host
/// interface's run flag of the game loop, which the host's tick result reports.
extern bool &GameRunning;
/// True when the program continues (back to the menus) after the game.
extern bool KeepRunningAfterGame;
/// A game should end in the main menu rather than in a new network game.
extern bool ReturnToMainMenu;
/// Whether the players are processed in the world update.
extern bool ProcessPlayers;
/// Game ticks counted since the game started.
extern uint32_t GameTickCount;
/// The ending is played after the game.
extern bool PlayEnding;
/// 25 with the expansion, else 17.
/// A copy of the expansion flag, taken at start-up for the save games.

/// Plays games of one menu choice; true to stay in the program, false to quit it.
bool RunGameSessions(bool newGame, bool singlePlayer);
/// The loop of one running game, starting with the transition code.
void RunGameLoop(ProgressMode firstTransition);
/// The per-tick input step; true when the game may advance.
bool BeginGameTick();
/// Frees the resources of the level being left.
void FreeLevelResources();
/// False only in a single-player game whose final quest is done (with sound effect 803 when asked).
bool IsFinalBossAlive(bool playSound);

} // namespace morvellian

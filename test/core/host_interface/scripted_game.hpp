#pragma once
// A scripted running game for the host interface's records: the test host starts the pattern core with a
// hero in a level, and the game's own parts that sit above the host interface (the in-game menu, the
// pause, the menu actions) are plain flags the test sets between ticks.
#include <mutex>
#include <vector>

#include "fixtures/test_host/test_host.hpp"
#include "host_interface/game_hooks.hpp"
#include "players/player.hpp"

namespace scripted_game {

struct GameState {
	bool menuOpen = false;
	bool paused = false;
	bool levelTransition = false;
	bool cursorActionClaims = false;
	std::vector<morvellian::GameMenuAction> menuActions;
	/// Host game status flags seen while each menu action ran.
	std::vector<uint32_t> flagsDuringAction;
};

GameState &Game();

/// Installs hooks that answer from `Game()`.
void InstallGameHooks();

/// Starts the pattern core with a running level (the hero on tile 10, 20) and ticks once; the hero is
/// `LocalPlayer()` afterwards.
bool StartGame(test_host::TestHost &host, int32_t width = 0, int32_t height = 0, uint32_t version = HostCurrentContractVersion);

} // namespace scripted_game

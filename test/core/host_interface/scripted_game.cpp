/*
 * Answers the host's game hooks from one process-wide state and starts the pattern core with them.
 * The hooks read the state at each call, so a test's change shows at the next one. Nothing here
 * resets the state between starts.
 */
#include "scripted_game.hpp"

#include "host_interface/status_records.hpp"

namespace scripted_game {

using namespace morvellian;

GameState &Game()
{
	static GameState state;
	return state;
}

void InstallGameHooks()
{
	HostGameHooks hooks;
	hooks.isGameMenuOpen = [] { return Game().menuOpen; };
	hooks.isPaused = [] { return Game().paused; };
	hooks.runGameMenuAction = [](GameMenuAction action) {
		Game().menuActions.push_back(action);
		// Pushed right after the action, so equal indexes in both vectors describe the same call.
		Game().flagsDuringAction.push_back(GetHostGameStatus().flags);
	};
	hooks.useCursorActionOnTarget = [] { return Game().cursorActionClaims; };
	hooks.isLevelTransitionRunning = [] { return Game().levelTransition; };
	SetHostGameHooks(hooks);
}

bool StartGame(test_host::TestHost &host, int32_t width, int32_t height, uint32_t version)
{
	InstallGameHooks();
	test_host::SetCoreScript([](int, char **) { return test_host::RunPatternCore({ .ignoreQuit = false, .runGame = true, .queueSounds = false }); });
	if (!host.Start({ "prog" }, width, height, version))
		return false;
	return host.Tick().running == 1;
}

} // namespace scripted_game

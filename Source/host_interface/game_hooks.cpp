/*
 * Forwards the host interface's questions and requests to functions the game installs. The
 * wrappers share one hook set and test its pointer before calling, so they can be used before
 * SetHostGameHooks has run.
 */
#include "host_interface/game_hooks.hpp"

namespace morvellian {

namespace {

HostGameHooks hooks;

} // namespace

HostGameHooks SetHostGameHooks(const HostGameHooks &newHooks)
{
	const HostGameHooks previous = hooks;
	// The set is replaced whole: a hook left null in `newHooks` is uninstalled, not kept from
	// before.
	hooks = newHooks;
	return previous;
}

bool IsGameMenuOpenForHost()
{
	return hooks.isGameMenuOpen != nullptr && hooks.isGameMenuOpen();
}

bool IsGamePausedForHost()
{
	return hooks.isPaused != nullptr && hooks.isPaused();
}

void RunGameMenuActionForHost(GameMenuAction action)
{
	if (hooks.runGameMenuAction != nullptr)
		hooks.runGameMenuAction(action);
}

bool UseCursorActionForHost()
{
	return hooks.useCursorActionOnTarget != nullptr && hooks.useCursorActionOnTarget();
}

bool IsLevelTransitionRunningForHost()
{
	return hooks.isLevelTransitionRunning != nullptr && hooks.isLevelTransitionRunning();
}

void PrepareStateRestoreForHost()
{
	if (hooks.prepareStateRestore != nullptr)
		hooks.prepareStateRestore();
}

void FinishStateRestoreForHost()
{
	if (hooks.finishStateRestore != nullptr)
		hooks.finishStateRestore();
}

} // namespace morvellian

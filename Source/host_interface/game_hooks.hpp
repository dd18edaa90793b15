#pragma once
// What the host interface needs of the running game's own code, which sits above it: the in-game menu,
// the pause, the special cursors' actions, the level transition and the state restore. The game installs
// the hooks when it starts; a hook that is not installed answers false and does nothing.
#include <cstdint>

namespace morvellian {

/// The in-game menu's actions as the host requests them.
enum class GameMenuAction : uint32_t {
	Close = 1,
	Save = 2,
	Load = 3,
	MainMenu = 4,
	Quit = 5
};

struct HostGameHooks {
	bool (*isGameMenuOpen)() = nullptr;
	bool (*isPaused)() = nullptr;
	void (*runGameMenuAction)(GameMenuAction action) = nullptr;
	/// Carries out the current special cursor's action on what it points at; false when the click should
	/// be handled normally.
	bool (*useCursorActionOnTarget)() = nullptr;
	/// A level transition runs: its loading screen, or its fade once the level is in place.
	bool (*isLevelTransitionRunning)() = nullptr;
	/// Before a state restore: the open dialogs, the in-game menu, floating numbers and messages go.
	void (*prepareStateRestore)() = nullptr;
	/// After a state restore: the level's palette, the cursor and the views are made fresh and one frame is
	/// drawn.
	void (*finishStateRestore)() = nullptr;
};
/// Installs the hooks; returns the previous set.
HostGameHooks SetHostGameHooks(const HostGameHooks &hooks);

bool IsGameMenuOpenForHost();
bool IsGamePausedForHost();
void RunGameMenuActionForHost(GameMenuAction action);
bool UseCursorActionForHost();
bool IsLevelTransitionRunningForHost();
void PrepareStateRestoreForHost();
void FinishStateRestoreForHost();

} // namespace morvellian

#include "game/game_interface.hpp"

#include "engine/core_events.hpp"
#include "game/game_loop.hpp"
#include "game/game_ticks.hpp"
#include "game/level_transition.hpp"
#include "hostinterface/core_services.hpp"
#include "hostinterface/game_hooks.hpp"
#include "loadsave/save_services.hpp"
#include "startup_services/startup_services.hpp"
#include "multiplayer/multiplayer_services.hpp"

namespace morvellian {

InputDeviceKind ActiveInputMode = InputDeviceKind::KeyboardAndMouse;
bool MouseButtonHeld = false;
int32_t LastMouseCommand = 0;

void InitKeymapActions() { }
void InitPadmapActions() { }

void GameEventHandler(const SDL_Event &event, uint16_t modState)
{
	(void)modState;
	// A player's level change asks for the transition with the core's own event.
	if (IsCoreEventType(event.type)) {
		const ProgressMode code = GetCustomEventCode(event);
		if (code <= WM_RESTART_IN_TOWN)
			RunLevelTransition(code);
	}
}

void InputLockedEventHandler(const SDL_Event &event, uint16_t modState)
{
	(void)modState;
	switch (event.type) {
	case SDL_MOUSEMOTION: GetEngineServices().SetMousePosition(event.motion.x, event.motion.y); break;
	case SDL_MOUSEBUTTONDOWN:
		if (!MouseButtonHeld && (event.button.button == SDL_BUTTON_LEFT || event.button.button == SDL_BUTTON_RIGHT))
			MouseButtonHeld = true;
		break;
	case SDL_MOUSEBUTTONUP: MouseButtonHeld = false; break;
	default: break;
	}
}

void ClearControllerInputForEvent(const SDL_Event &event)
{
	(void)event;
}

void EndDpadMouseSimulationOnEvent(const SDL_Event &event)
{
	(void)event;
}

void SetCursorPosition(int32_t x, int32_t y)
{
	(void)x;
	(void)y;
}

void MovePointerWithStick() { }
void UpdatePadTargets() { }
void WalkWithPad() { }

void LoadGameMenuArt() { }
void FreeGameMenuArt() { }

bool IsGameMenuOpen()
{
	return false;
}

void GameMenuExitToMainMenu()
{
	GameRunning = false;
}

void CloseGameMenu() { }

void InstallHostGameHooks()
{
	HostGameHooks hooks;
	hooks.isGameMenuOpen = IsGameMenuOpen;
	hooks.isPaused = [] { return PauseMode == 2; };
	hooks.runGameMenuAction = [](GameMenuAction action) {
		switch (action) {
		case GameMenuAction::Close: CloseGameMenu(); break;
		case GameMenuAction::Save: GetSaveServices().SaveHeroToArchive(true); break;
		case GameMenuAction::Load: (void)GetSaveServices().LoadSavedGame(false); break;
		case GameMenuAction::MainMenu: GameMenuExitToMainMenu(); break;
		case GameMenuAction::Quit:
			KeepRunningAfterGame = false;
			GameMenuExitToMainMenu();
			break;
		}
	};
	hooks.useCursorActionOnTarget = UseCursorActionOnTarget;
	hooks.isLevelTransitionRunning = [] { return LoadingScreen.progressActive.load(); };
	SetHostGameHooks(hooks);
}

void CloseQuestText() { }

void FirstPersonFrameUpdate() { }
void LeaveFirstPersonView() { }

} // namespace morvellian

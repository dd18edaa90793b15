#include "game/game_interface.hpp"

#include "game/game_loop.hpp"
#include "hostinterface/core_services.hpp"
#include "multiplayer/multiplayer_services.hpp"

namespace morvellian {

InputDeviceKind ActiveInputMode = InputDeviceKind::KeyboardAndMouse;
bool MouseButtonHeld = false;
int32_t LastMouseCommand = 0;

void InitKeymapActions() { }
void InitPadmapActions() { }

void GameEventHandler(const SDL_Event &event, uint16_t modState)
{
	(void)event;
	(void)modState;
}

void SetCursorPosition(int32_t x, int32_t y)
{
	(void)x;
	(void)y;
}

void MovePointerWithStick() { }
void UpdatePadTargets() { }
void WalkWithPad() { }

void RunLevelTransition(ProgressMode mode)
{
	(void)mode;
	// A level load takes its time; the game starts ticking from the moment the level is in place.
	GetMultiplayerServices().ResetTurnTiming();
}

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

void ResetLevelState()
{
	CurrentLevel.levelType = 0;
	CurrentLevel.levelNumber = 0;
	CurrentLevel.setLevel = false;
	CurrentLevel.setLevelNumber = 0;
}

void CloseQuestText() { }

void FirstPersonFrameUpdate() { }
void LeaveFirstPersonView() { }

} // namespace morvellian

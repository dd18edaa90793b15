#include "game/game_interface.hpp"

#include "game/game_loop.hpp"
#include "game/game_ticks.hpp"
#include "hostinterface/game_hooks.hpp"
#include "inventory/store_screen.hpp"
#include "menus/menu_services.hpp"
#include "messages/game_messages.hpp"
#include "quests/quests.hpp"
#include "loadsave/save_services.hpp"
#include "startup_services/startup_services.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "items/item_services.hpp"
#include "players/player_modes.hpp"
#include "world_view/frame_overlay_services.hpp"

namespace morvellian {

namespace {

/// The overlays of the world view that belong to the game: the in-game menu, the pause and the dead
/// local player.
class GameFrameOverlays : public FrameOverlayServices {
public:
	bool IsLocalPlayerDead() override { return LocalPlayerDead; }
	bool IsPaused() override { return PauseMode == 2; }
	void DrawPauseOverlay(const Surface &ui) override { DrawPauseText(ui); }
	void DrawGameMenu(const Surface &ui) override { morvellian::DrawGameMenu(ui); }
	bool IsVisualStoreOpen() override { return GetItemServices().IsVisualStoreOpen(); }
};

GameFrameOverlays gameOverlays;

} // namespace

void InstallGameFrameOverlays()
{
	// Tests that installed their own overlays keep them.
	if (FrameOverlayServices *previous = SetFrameOverlayServices(&gameOverlays); previous != nullptr)
		SetFrameOverlayServices(previous);
}

void InstallHostGameHooks()
{
	HostGameHooks hooks;
	hooks.isGameMenuOpen = IsGameMenuOpen;
	hooks.isPaused = [] { return PauseMode == 2; };
	hooks.runGameMenuAction = [](GameMenuAction action) {
		switch (action) {
		case GameMenuAction::Close: CloseGameMenu(); break;
		case GameMenuAction::Save: GameMenuSave(); break;
		case GameMenuAction::Load: GameMenuLoad(); break;
		case GameMenuAction::MainMenu: GameMenuExitToMainMenu(); break;
		case GameMenuAction::Quit: GameMenuQuit(); break;
		}
	};
	hooks.useCursorActionOnTarget = UseCursorActionOnTarget;
	hooks.prepareStateRestore = [] {
		StoreScreen.active = 0;
		CloseQuestText();
		CloseGameMenu();
		GetMenuServices().ClearFloatingNumbers();
		ClearGameMessages();
	};
	hooks.finishStateRestore = [] {
		LoadSetLevelWaterPalette();
		GetMenuServices().RedrawEverything();
		GetEngineServices().RenderGameFrame();
	};
	SetHostGameHooks(hooks);
}

void CloseQuestText() { }

void FirstPersonFrameUpdate() { }
void LeaveFirstPersonView() { }

} // namespace morvellian

#include "game/game_interface.hpp"

#include "game/game_loop.hpp"
#include "game/game_ticks.hpp"
#include "hostinterface/game_hooks.hpp"
#include "hud/character_panel.hpp"
#include "hud/control_panel.hpp"
#include "hud/experience_bar.hpp"
#include "hud/monster_health_bar.hpp"
#include "hud/player_messages.hpp"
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

/// The overlays of the world view that belong to the game: the in-game menu, the pause, the dead local
/// player, the message list, the enemy health bar, the experience bar, the main panel with its flasks
/// and their values, and the character panel's background.
class GameFrameOverlays : public FrameOverlayServices {
public:
	bool IsLocalPlayerDead() override { return LocalPlayerDead; }
	bool IsPaused() override { return PauseMode == 2; }
	void DrawPauseOverlay(const Surface &ui) override { DrawPauseText(ui); }
	void DrawGameMenu(const Surface &ui) override { morvellian::DrawGameMenu(ui); }
	bool IsVisualStoreOpen() override { return GetItemServices().IsVisualStoreOpen(); }
	void DrawPlayerMessages(const Surface &ui) override { morvellian::DrawPlayerMessages(ui); }
	void DrawExperienceBar(const Surface &ui) override { morvellian::DrawExperienceBar(ui); }
	void DrawMonsterHealthBar(const Surface &ui) override { morvellian::DrawMonsterHealthBar(ui); }
	void UpdateFlaskLevels() override { UpdateFlaskFills(); }
	void DrawLifeFlaskUpper(const Surface &ui) override { DrawLifeFlaskDome(ui); }
	void DrawManaFlaskUpper(const Surface &ui) override { DrawManaFlaskDome(ui); }
	void DrawControlPanel(const Surface &ui) override { DrawMainPanel(ui); }
	void DrawLifeFlaskLower(const Surface &ui, bool notFull) override { DrawLifeFlaskBody(ui, notFull); }
	void DrawManaFlaskLower(const Surface &ui, bool notFull) override { DrawManaFlaskBody(ui, notFull); }
	void DrawFlaskValues(const Surface &ui, Point position, int current, int maximum) override
	{
		morvellian::DrawFlaskValues(ui, position, current, maximum);
	}
	void DrawCharacterPanel(const Surface &ui) override { morvellian::DrawCharacterPanel(ui); }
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

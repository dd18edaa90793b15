#include "game/game_interface.hpp"

#include <algorithm>

#include "game/core_hooks.hpp"
#include "game/hover_info.hpp"
#include "game/level_loading.hpp"
#include "game/quest_text.hpp"

#include "automap/automap_view.hpp"
#include "engine/back_buffer.hpp"
#include "engine/surface.hpp"
#include "automap/town_map.hpp"
#include "first_person/first_person.hpp"
#include "game/game_loop.hpp"
#include "game/game_menu.hpp"
#include "game/game_ticks.hpp"
#include "game/level_transition.hpp"
#include "game/option_callbacks.hpp"
#include "host_interface/game_hooks.hpp"
#include "host_interface/interaction.hpp"
#include "hud/character_panel.hpp"
#include "hud/control_panel.hpp"
#include "hud/controller_hints.hpp"
#include "hud/death_text.hpp"
#include "hud/equipment_icons.hpp"
#include "hud/help_screen.hpp"
#include "hud/info_box.hpp"
#include "hud/panel_controls.hpp"
#include "hud/party_panel.hpp"
#include "hud/text_panels.hpp"
#include "inventory/cursor.hpp"
#include "inventory/gold_split.hpp"
#include "hud/spell_book.hpp"
#include "hud/spell_list.hpp"
#include "hud/experience_bar.hpp"
#include "hud/inventory_drawing.hpp"
#include "hud/camera_view_overlay.hpp"
#include "hud/monster_health_bar.hpp"
#include "hud/player_messages.hpp"
#include "store_screen/store_screen.hpp"
#include "item_generation/item_info.hpp"
#include "menus/menu_services.hpp"
#include "render/clx_draw.hpp"
#include "messages/game_messages.hpp"
#include "quests/quests.hpp"
#include "loadsave/save_services.hpp"
#include "menus/engine_services.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "palette/blend_builder.hpp"
#include "palette/palette.hpp"
#include "items/item_services.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "players/player.hpp"
#include "players/player_modes.hpp"
#include "game/controller_input.hpp"
#include "game/pad_actions.hpp"
#include "world_view/floating_numbers.hpp"
#include "world_view/frame_overlay_services.hpp"
#include "levels/level_grids.hpp"
#include "view/lighting.hpp"
#include "world_view/game_frame.hpp"
#include "host_interface/host_interface.hpp"
#include "host_interface/host_queries.hpp"
#include "render/ui_canvas.hpp"
#include "survivors_hunt/survivors_overlay.hpp"
#include "view/view_geometry.hpp"
#include "hud/chat_box_view.hpp"
#include "inventory/stash_panel.hpp"
#include "stores/visual_store.hpp"

namespace morvellian {

namespace {

/// The store panel's art as the text panels loaded it.
StorePanelArt StoreArt()
{
	StorePanelArt art;
	if (!TextBoxArt.empty())
		art.narrowBox = TextBoxArt.list()[0];
	if (!WideTextBoxArt.empty())
		art.wideBox = WideTextBoxArt.list()[0];
	if (!TextSliderArt.empty() && !TextSliderArt.isSheet())
		art.slider = TextSliderArt.list();
	return art;
}

/// The overlays of the world view that belong to the game: the automap, the town map, the in-game menu, the pause, the dead local
/// player's tint and words, the help screen, the game's notices, the description box under the pointer's target and its floating
/// form, the wear warnings of the worn items, a held item on the cursor, the pad's hint boxes and the message list, the enemy health bar, the experience bar, the main
/// panel with its flasks, their values and the readied spell, the belt, the inventory panel, the character
/// panel's background, the spell book, the spell list, the party panel, the stash with its withdraw box and
/// the visual store.
class GameFrameOverlays : public FrameOverlayServices {
public:
	void DrawAutomap(const Surface &out) override { morvellian::DrawAutomap(out); }
	void DrawQuestText(const Surface &ui) override { DrawQuestTextBox(ui); }
	void DrawInfoBox(const Surface &ui, bool overStandingPanel) override
	{
		UpdateInfoBoxText();
		if (!overStandingPanel || !InfoBoxPanelShowsText())
			DrawInfoBoxPanel(ui);
	}
	void DrawFloatingInfoBox(const Surface &ui) override { DrawFloatingInfoText(ui); }
	bool IsFullViewPictureShown() override { return TownMapShown; }
	void DrawFullViewPicture(const Surface &out) override { DrawTownMap(out); }
	bool LocalPlayerDeadFlag() override { return localPlayerDead; }
	/// The 2D view is recoloured through the pause table; over the 3D view, which is not in the 8-bit
	/// buffer, the host darkens the world above the main panel.
	void DrawDeathTint(const Surface &ui) override
	{
		if (!UsesWorldView3D()) {
			DrawViewTint(ui, GetPauseTrn());
			return;
		}
		ShadeBehindUiRect({ 0, 0, ui.w(), std::clamp(MainPanelRect().y, 0, ui.h()) });
	}
	void DrawDeathText(const Surface &ui) override
	{
		DeathHint hint = DeathHint::MainMenu;
		if (MultiplayerFlag)
			hint = DeathHint::RestartInTown;
		else if (GetSaveServices().SavedGameAvailable)
			hint = DeathHint::LoadLastSave;
		morvellian::DrawDeathText(ui, hint);
	}
	void DrawHelpScreen(const Surface &ui) override { DrawHelpScreenBox(ui); }
	void DrawEquipmentStatusIcons(const Surface &ui) override { morvellian::DrawEquipmentStatusIcons(ui); }
	/// The game's notices ("Game saved", a shrine's words) over the view above the main panel.
	void DrawPanelEndOverlay(const Surface &ui) override
	{
		if (HasGameMessages())
			DrawGameMessage(ui.subregion(0, 0, ui.w(), std::clamp(MainPanelRect().y, 0, ui.h())));
	}
	/// The window system's pointer stands for the pointer graphics; an item held on the cursor is drawn
	/// centred on it.
	int CursorGraphic() override
	{
		const int cursor = GetItemServices().CurrentCursor();
		return cursor >= FirstItemCursor ? cursor : 0;
	}
	CursorSize CursorSpriteSize(int graphic) override
	{
		const SpriteSize size = GetCursorSpriteSize(graphic);
		return { size.width, size.height };
	}
	bool IsHoldingItem() override
	{
		const Player *local = LocalPlayer();
		return local != nullptr && !local->_pHeldItem.isEmpty();
	}
	void DrawCursorSprite(const Surface &out, Point bottomLeft, int graphic) override { morvellian::DrawCursorSprite(out, bottomLeft, graphic); }
	bool PausedFlag() override { return PauseMode == 2; }
	void DrawPauseOverlay(const Surface &ui) override
	{
		// Outside the town the paused view is tinted as a dead hero's is.
		if (CurrentLevelType != DTYPE_TOWN)
			DrawDeathTint(ui);
		DrawPauseText(ui);
	}
	void DrawGameMenu(const Surface &ui) override { morvellian::DrawGameMenu(ui); }
	bool IsVisualStoreOpen() override { return GetItemServices().IsVisualStoreOpen(); }
	void DrawStash(const Surface &ui) override { morvellian::DrawStash(ui); }
	void DrawVisualStore(const Surface &ui) override { morvellian::DrawVisualStore(ui); }
	void DrawGoldWithdrawDialog(const Surface &ui) override { DrawGoldWithdraw(ui); }
	void DrawChatInputPanel(const Surface &ui) override { DrawChatBox(ui); }
	void DrawPlayerMessages(const Surface &ui) override
	{
		DrawControllerHintBoxes(ui, MenuNavigatorHeld && !DpadSimulatesMouse, HotspellMenuHeld && !DpadSimulatesMouse);
		morvellian::DrawPlayerMessages(ui);
	}
	void DrawExperienceBar(const Surface &ui) override { morvellian::DrawExperienceBar(ui); }
	void DrawCameraViewOverlay(const Surface &ui) override { morvellian::DrawCameraViewOverlay(ui); }
	void DrawMonsterHealthBar(const Surface &ui) override { morvellian::DrawMonsterHealthBar(ui); }
	void UpdateFlaskLevels() override { UpdateFlaskFills(); }
	void DrawLifeFlaskUpper(const Surface &ui) override { DrawLifeFlaskDome(ui); }
	void DrawManaFlaskUpper(const Surface &ui) override { DrawManaFlaskDome(ui); }
	std::optional<FlaskDomesShown> FlaskDomes() override
	{
		const std::optional<uint64_t> state = FlaskDomesState();
		if (!state)
			return std::nullopt;
		return FlaskDomesShown { FlaskDomesArea(), *state };
	}
	/// The panel's art covers the description box the overlays drew: it is drawn again over it.
	void DrawControlPanel(const Surface &ui) override
	{
		DrawMainPanel(ui);
		if (!IsClassicHudHidden())
			DrawInfoBoxPanel(ui);
	}
	void DrawLifeFlaskLower(const Surface &ui, bool notFull) override { DrawLifeFlaskBody(ui, notFull); }
	void DrawManaFlaskLower(const Surface &ui, bool notFull) override { DrawManaFlaskBody(ui, notFull); }
	void DrawFlaskValues(const Surface &ui, Point position, int current, int maximum) override
	{
		morvellian::DrawFlaskValues(ui, position, current, maximum);
	}
	void DrawCharacterPanel(const Surface &ui) override { morvellian::DrawCharacterPanel(ui); }
	void DrawQuestLog(const Surface &ui) override { DrawQuestLogPanel(ui); }
	void DrawGoldSplitDialog(const Surface &ui) override { DrawGoldSplit(ui); }
	void DrawChatHistory(const Surface &ui) override { DrawChatHistoryPanel(ui); }
	void DrawControlButtons(const Surface &ui) override { DrawPanelButtons(ui); }
	void DrawLevelUpButton(const Surface &ui) override { morvellian::DrawLevelUpButton(ui); }
	void DrawRunButton(const Surface &ui) override { morvellian::DrawRunButton(ui); }
	void DrawSpellBook(const Surface &ui) override { DrawSpellBookPage(ui); }
	void DrawInventory(const Surface &ui) override { morvellian::DrawInventory(ui); }
	/// The host draws these panels itself while it has asked to (`HostSetNativePanels`).
	bool HostBlocksInventory() override { return IsHostDrawingInventory(); }
	bool HostBlocksStore() override { return IsHostDrawingStore(); }
	/// The store's panels are the text box art, the scroll bar's pieces are the slider's; the screen's
	/// shading, lines and gold go over the box.
	void DrawStoreScreen(const Surface &ui) override { DrawStore(ui, PentagramFrame(), StoreArt()); }
	void DrawBelt(const Surface &ui) override { morvellian::DrawBelt(ui); }
	void DrawSpellList(const Surface &ui) override { DrawSpellSelectionList(ui); }
	void DrawSpellIcon(const Surface &ui) override { DrawSelectedSpellIcon(ui); }
	bool IsItemInfoBoxShown() override { return ShowUniqueItemInfo; }
	/// The unique item box over the text box art.
	void DrawItemInfoBox(const Surface &ui) override
	{
		DrawUniqueItemInfo(ui, TextBoxArt.empty() ? std::nullopt : std::optional<ClxSprite>(TextBoxArt.list()[0]));
	}
	bool PartyInfoAvailableFlag() override { return PartyPanelOpen; }
	void DrawPartyInfo(const Surface &ui) override { DrawPartyPanel(ui); }
	/// The whole Survivors overlay: the camp shop's banner, or the hunt's markers, HUD and panels.
	void DrawSurvivorsCampShop(const Surface &ui) override
	{
		SurvivorsOverlayFrame frame;
		frame.classicHudHidden = IsClassicHudHidden();
		frame.gameMenuOpen = IsGameMenuOpen();
		frame.stashOpen = IsStashOpen();
		frame.projectTile = [](Point tile) { return TileMarkerAnchor(tile, 0.25F); };
		if (UsesWorldView3D()) {
			frame.shadeBehind = [](Rectangle panel) { ShadeBehindUiRect(panel); };
		} else {
			// The 2D views draw the world into the interface's own pixels: the panel shades them as the 3D
			// view's shade does, to a quarter of their brightness.
			frame.shadeBehind = [ui](Rectangle panel) {
				const std::array<uint8_t, 256> shade = QuarterBrightTable(LogicalPalette);
				TranslateSurfaceRect(ui, panel, shade.data());
			};
		}
		DrawSurvivorsOverlay(ui, frame);
	}
};

GameFrameOverlays gameOverlays;

/// The menus' services with the game's control panel (set up on the first level load of a game, torn
/// down when the game ends) and the text box art.
class GameMenuServices : public MenuServices {
public:
	/// A headless run draws no frames, so it loads no panel art.
	std::expected<void, std::string> InitControlPanel() override
	{
		if (GetEngineServices().IsHeadless())
			return {};
		return morvellian::InitControlPanel();
	}
	void FreeControlPanel() override
	{
		morvellian::FreeControlPanel();
		FreeEquipmentStatusIcons();
	}
	/// The text panels' art: the text box and its slider.
	void LoadGamePanelArt() override { LoadTextBoxArt(); }
	void FreeTextPanels() override { FreeTextBoxArt(); }
	const OwnedClxSpriteSet *TextBoxBorder() override { return &TextSliderArt; }
	void SelectDefaultSoundPack() override { morvellian::SelectDefaultSoundPack(); }
};

GameMenuServices gameMenus;

} // namespace

void InstallGameFrameOverlays()
{
	InstallHoverInfo();
	InstallQuestText();
	// Tests that installed their own overlays or menu services keep them.
	if (FrameOverlayServices *previous = SetFrameOverlayServices(&gameOverlays); previous != nullptr)
		SetFrameOverlayServices(previous);
	if (MenuServices *previous = SetMenuServices(&gameMenus); previous != nullptr)
		SetMenuServices(previous);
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
	hooks.isLevelTransitionRunning = [] { return LoadingScreen.progressActive.load(); };
	hooks.prepareStateRestore = [] {
		Store.activeScreen = StoreScreen::None;
		CloseQuestText();
		CloseGameMenu();
		ClearFloatingNumbers();
		ClearGameMessages();
	};
	hooks.finishStateRestore = [] {
		// The state's game file was read over the marks its level load gave the dead.
		MarkDeadPlayerTiles();
		LoadSetLevelWaterPalette();
		GetMenuServices().RedrawEverything();
		GetEngineServices().RenderGameFrame();
	};
	SetHostGameHooks(hooks);
}

void CloseQuestText()
{
	CloseQuestTextBox();
}

void FirstPersonFrameUpdate()
{
	UpdateFirstPersonControl();
}
void LeaveFirstPersonView() { }

} // namespace morvellian

#pragma once
// What a game frame draws over the world that other areas own: the panels and flasks, the in-game screens
// and dialogs with the flags that open them, the pause, death and full-view overlays, the cursor sprite and
// the per-frame steps of the tick progress and the script events.
//
// Callers reach them through `GetFrameOverlayServices()`. Real: which panels and dialogs are open
// (panels/panel_state.hpp), whether a store screen is and its drawing (store_screen/store_screen.hpp), and the floating
// numbers (world_view/floating_numbers.hpp). Least forms until the panels, inventory, stores, spell book, quests, chat,
// automap, Survivors camp and scripts draw themselves: nothing is drawn, the visual store, the item info box and the
// full-view picture never show, there is no cursor graphic, the local player is alive, the game is not paused and the
// host blocks nothing. The frame composition (world_view/game_frame.hpp) fixes only the order and the gating of these
// calls. Tests install a recording implementation with `SetFrameOverlayServices`.
#include <cstdint>
#include <optional>

#include "engine/surface.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

struct CursorSize {
	int width = 0;
	int height = 0;
};

/// Where the flasks' domes above the panel lie (one rectangle around both) and what they show: drawn again
/// with the same state into the same area, they write the same pixels.
struct FlaskDomesShown {
	Rectangle area;
	uint64_t state = 0;
};

class FrameOverlayServices {
public:
	virtual ~FrameOverlayServices() = default;

	// Per-frame steps.
	/// Sets the progress toward the next game tick (the multiplayer timing).
	virtual void UpdateTickProgress() { }
	/// Raises the script event "GameDrawComplete".
	virtual void RaiseGameDrawComplete();

	// The world's overlays.
	[[nodiscard]] virtual bool AutomapActive();
	virtual void DrawAutomap(const Surface &out) { (void)out; }
	virtual void DrawFloatingNumbers(const Surface &out, Point firstTile, Point offset);
	/// The floating numbers over the 3D view: each over the interface point that `place` gives its tile.
	virtual void DrawFloatingNumbersOverView(const Surface &ui, std::optional<Point> (*place)(Point tile));
	/// The crosshair, target and hints over the host's first- and third-person camera views.
	virtual void DrawCameraViewOverlay(const Surface &ui) { (void)ui; }
	virtual void DrawMonsterHealthBar(const Surface &ui) { (void)ui; }

	// Screens, panels and dialogs: whether each is open or flagged, and its drawing.
	[[nodiscard]] virtual bool IsStoreOpen();
	[[nodiscard]] virtual bool QuestTextActive();
	[[nodiscard]] virtual bool HostBlocksStore() { return false; }
	virtual void DrawStoreScreen(const Surface &ui);
	[[nodiscard]] virtual bool IsInventoryOpen();
	[[nodiscard]] virtual bool HostBlocksInventory() { return false; }
	virtual void DrawInventory(const Surface &ui) { (void)ui; }
	[[nodiscard]] virtual bool IsSpellBookOpen();
	virtual void DrawSpellBook(const Surface &ui) { (void)ui; }
	virtual void DrawEquipmentStatusIcons(const Surface &ui) { (void)ui; }
	virtual void DrawLevelUpButton(const Surface &ui) { (void)ui; }
	[[nodiscard]] virtual bool IsCharacterPanelOpen();
	virtual void DrawCharacterPanel(const Surface &ui) { (void)ui; }
	[[nodiscard]] virtual bool IsQuestLogOpen();
	virtual void DrawQuestLog(const Surface &ui) { (void)ui; }
	[[nodiscard]] virtual bool IsStashOpen();
	virtual void DrawStash(const Surface &ui) { (void)ui; }
	[[nodiscard]] virtual bool IsVisualStoreOpen() { return false; }
	virtual void DrawVisualStore(const Surface &ui) { (void)ui; }
	[[nodiscard]] virtual bool IsItemInfoBoxShown() { return false; }
	virtual void DrawItemInfoBox(const Surface &ui) { (void)ui; }
	virtual void DrawQuestText(const Surface &ui) { (void)ui; }
	[[nodiscard]] virtual bool IsSpellListShown();
	virtual void DrawSpellList(const Surface &ui) { (void)ui; }
	[[nodiscard]] virtual bool IsGoldSplitDialogShown();
	virtual void DrawGoldSplitDialog(const Surface &ui) { (void)ui; }
	/// Decides itself whether to draw.
	virtual void DrawGoldWithdrawDialog(const Surface &ui) { (void)ui; }
	[[nodiscard]] virtual bool IsHelpScreenShown();
	virtual void DrawHelpScreen(const Surface &ui) { (void)ui; }
	[[nodiscard]] virtual bool IsChatHistoryShown();
	virtual void DrawChatHistory(const Surface &ui) { (void)ui; }
	[[nodiscard]] virtual bool IsChatInputOpen();
	virtual void DrawChatInputPanel(const Surface &ui) { (void)ui; }

	// The overlays of a dead local player, a paused game and the full-view picture.
	[[nodiscard]] virtual bool LocalPlayerDeadFlag() { return false; }
	virtual void DrawDeathTint(const Surface &ui) { (void)ui; }
	virtual void DrawDeathText(const Surface &ui) { (void)ui; }
	[[nodiscard]] virtual bool PausedFlag() { return false; }
	virtual void DrawPauseOverlay(const Surface &ui) { (void)ui; }
	[[nodiscard]] virtual bool IsFullViewPictureShown() { return false; }
	virtual void DrawFullViewPicture(const Surface &out) { (void)out; }

	// The rest of the interface, in the frame's order.
	virtual void DrawPanelEndOverlay(const Surface &ui) { (void)ui; }
	virtual void DrawPlayerMessages(const Surface &ui) { (void)ui; }
	virtual void DrawGameMenu(const Surface &ui) { (void)ui; }
	virtual void DrawLevelSpriteOverlay(const Surface &ui) { (void)ui; }
	/// The panel's description box; over a panel that stands from the last frame only when what it says
	/// changed since it was last drawn.
	virtual void DrawInfoBox(const Surface &ui, bool overStandingPanel)
	{
		(void)ui;
		(void)overStandingPanel;
	}
	virtual void UpdateFlaskLevels() { }
	virtual void DrawLifeFlaskUpper(const Surface &ui) { (void)ui; }
	virtual void DrawManaFlaskUpper(const Surface &ui) { (void)ui; }
	/// What the two calls above would draw this frame, for a frame that may leave the domes of the last one
	/// standing; none (the least form): they are drawn on every frame.
	virtual std::optional<FlaskDomesShown> FlaskDomes() { return std::nullopt; }

	// The panels.
	virtual void DrawControlPanel(const Surface &ui) { (void)ui; }
	/// `notFull`: the panel background was not just drawn.
	virtual void DrawLifeFlaskLower(const Surface &ui, bool notFull) { (void)ui, (void)notFull; }
	virtual void DrawManaFlaskLower(const Surface &ui, bool notFull) { (void)ui, (void)notFull; }
	virtual void DrawSpellIcon(const Surface &ui) { (void)ui; }
	virtual void DrawControlButtons(const Surface &ui) { (void)ui; }
	virtual void DrawBelt(const Surface &ui) { (void)ui; }
	virtual void DrawExperienceBar(const Surface &ui) { (void)ui; }
	virtual void DrawRunButton(const Surface &ui) { (void)ui; }
	/// "current / maximum" at the point.
	virtual void DrawFlaskValues(const Surface &ui, Point position, int current, int maximum) { (void)ui, (void)position, (void)current, (void)maximum; }
	virtual void DrawFloatingInfoBox(const Surface &ui) { (void)ui; }
	[[nodiscard]] virtual bool PartyInfoAvailableFlag() { return false; }
	virtual void DrawPartyInfo(const Surface &ui) { (void)ui; }
	/// Each decides itself whether to draw.
	virtual void DrawSurvivorsCampShop(const Surface &ui) { (void)ui; }
	/// The companion panel with its order markers.
	virtual void DrawCompanionOrderTexts(const Surface &ui);

	// The cursor.
	/// The cursor graphic number, 0 for none.
	[[nodiscard]] virtual int CursorGraphic() { return 0; }
	[[nodiscard]] virtual CursorSize CursorSpriteSize(int graphic)
	{
		(void)graphic;
		return {};
	}
	/// The local player holds an item on the cursor.
	[[nodiscard]] virtual bool IsHoldingItem() { return false; }
	/// Draws the graphic with its bottom-left pixel at the position.
	virtual void DrawCursorSprite(const Surface &out, Point bottomLeft, int graphic) { (void)out, (void)bottomLeft, (void)graphic; }
};

FrameOverlayServices &GetFrameOverlayServices();
/// Installs the services (null: the built-in least ones); returns the previous installed ones.
FrameOverlayServices *SetFrameOverlayServices(FrameOverlayServices *services);

} // namespace morvellian

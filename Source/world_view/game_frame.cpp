#include "world_view/game_frame.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include <SDL.h>

#include "engine/back_buffer.hpp"
#include "engine/hd_capture.hpp"
#include "render/ui_canvas.hpp"
#include "menus/engine_services.hpp"
#include "view/frame_counter.hpp"
#include "view/view_geometry.hpp"
#include "world_view/frame_overlay_services.hpp"
#include "world_view/hd_view_services.hpp"
#include "world_view/main_loop_services.hpp"
#include "world_view/world_view.hpp"
#include "world_view/world_view_services.hpp"
#include "levels/level_grids.hpp"
#include "menus/menu_services.hpp"
#include "options/options.hpp"
#include "panels/panel_layout.hpp"
#include "players/player.hpp"
#include "text/ui_flags.hpp"
#include "utils/display.hpp"

namespace morvellian {

namespace {

GameFrameHooks frameHooks;

constexpr int ItemHeldCursorGraphic = 9;
constexpr int LifeComponent = 0;
constexpr int ManaComponent = 1;
constexpr int ButtonsComponent = 2;
constexpr int BeltComponent = 3;
constexpr int ComponentCount = 4;

DrawnCursorRecord drawnCursor;
Rectangle previousCursorRect;
bool companionOrdersShown = false;
bool recordedFrameWrites = true;
/// In the 3D view, whether the main panel drawn by the last frame stands in the back buffer untouched
/// since, and where.
bool panelStands = false;
Rectangle panelStandsAt;

/// The back buffer watch over the flasks' domes (the panel's is watch 0).
constexpr int DomesWatch = 1;
/// In the 3D view, whether the flasks' domes drawn by an earlier frame stand in the back buffer with
/// nothing else written into their area since it was last cleared, and what they show where.
bool domesStand = false;
FlaskDomesShown domesStandAs;
/// Whether this frame keeps the domes' area (then they are drawn only when written over), and whether
/// anything else wrote into it before they were drawn.
bool domesKept = false;
bool domesWrittenOver = false;

bool Ask(bool (*hook)())
{
	return hook != nullptr && hook();
}

bool IsHeadless()
{
	return GetEngineServices().IsHeadless();
}

/// Whole points of a value kept in 1/64 units.
int WholePoints(int32_t value)
{
	return value >> 6;
}

void DrawBothFlaskValues(const Surface &ui)
{
	FrameOverlayServices &overlays = GetFrameOverlayServices();
	const Player *local = LocalPlayer();
	if (local == nullptr)
		return;
	const Rectangle &panel = MainPanelRect();
	if (*OptionsInstance().Gameplay.showHealthValues)
		overlays.DrawFlaskValues(ui, { panel.x + 134, panel.y + 28 }, WholePoints(local->_pHitPoints), WholePoints(local->_pMaxHP));
	if (*OptionsInstance().Gameplay.showManaValues) {
		const Player *inspected = InspectedPlayer() != nullptr ? InspectedPlayer() : local;
		const bool noMana = (inspected->_pIFlags & ItemSpecialEffect::NoMana) != ItemSpecialEffect::None;
		const int current = noMana || local->_pMana <= 0 ? 0 : WholePoints(local->_pMana);
		const int maximum = noMana ? 0 : WholePoints(local->_pMaxMana);
		overlays.DrawFlaskValues(ui, { panel.x + panel.width - 138, panel.y + 28 }, current, maximum);
	}
}

void DrawFrameCounter(const Surface &ui)
{
	if (!IsFrameCounterOn() || WindowActiveFlag == 0)
		return;
	CountFrame(SDL_GetTicks());
	GetMenuServices().DrawString(ui, FrameCounterText(), { 8, 8, ui.w() - 8, ui.h() - 8 }, UiFlags::ColorRed, 1, -1);
}

bool OverlayCoversLeftSide()
{
	FrameOverlayServices &overlays = GetFrameOverlayServices();
	return overlays.IsCharacterPanelOpen() || overlays.IsQuestLogOpen() || overlays.IsStashOpen() || overlays.IsVisualStoreOpen();
}

bool OverlayCoversRightSide()
{
	FrameOverlayServices &overlays = GetFrameOverlayServices();
	return overlays.IsInventoryOpen() || overlays.IsSpellBookOpen();
}

/// The flasks' domes, unless they stand from an earlier frame as they are to be. Written over since they
/// were kept, they are drawn over what is there: with the same state they write the same pixels, so the
/// area shows what a frame that cleared it shows.
void DrawFlaskDomes(const Surface &ui)
{
	domesWrittenOver = TakeBackBufferWatchHit(DomesWatch);
	if (domesKept && !domesWrittenOver && KeptViewRectHeld())
		return;
	FrameOverlayServices &overlays = GetFrameOverlayServices();
	PauseBackBufferWatch(true, DomesWatch);
	overlays.DrawLifeFlaskUpper(ui);
	overlays.DrawManaFlaskUpper(ui);
	PauseBackBufferWatch(false, DomesWatch);
}

/// The smallest rectangle holding both.
Rectangle RectangleAround(const Rectangle &a, const Rectangle &b)
{
	const int left = std::min(a.x, b.x);
	const int top = std::min(a.y, b.y);
	const int right = std::max(a.x + a.width, b.x + b.width);
	const int bottom = std::max(a.y + a.height, b.y + b.height);
	return { left, top, right - left, bottom - top };
}

} // namespace

GameFrameHooks SetGameFrameHooks(const GameFrameHooks &hooks)
{
	const GameFrameHooks previous = frameHooks;
	frameHooks = hooks;
	return previous;
}

bool UsesWorldView3D()
{
	return Ask(frameHooks.usesWorldView3D);
}

void CollectHostItemLabels3D(int width, int rows)
{
	if (frameHooks.collectHostItemLabels != nullptr)
		frameHooks.collectHostItemLabels(width, rows);
}

bool IsClassicHudHidden()
{
	return Ask(frameHooks.classicHudHidden);
}

bool IsCursorShown()
{
	FrameOverlayServices &overlays = GetFrameOverlayServices();
	if (Ask(frameHooks.HostPointerFlag) || GetHdViewServices().IsMouseLookActive())
		return false;
	if (Ask(frameHooks.keyboardAndMouse) || overlays.CursorGraphic() == ItemHeldCursorGraphic || overlays.IsInventoryOpen())
		return true;
	if (!overlays.IsCharacterPanelOpen())
		return false;
	const Player *local = LocalPlayer();
	return local != nullptr && local->_pStatPts > 0;
}

void DrawCursorWithBackup(const Surface &target)
{
	FrameOverlayServices &overlays = GetFrameOverlayServices();
	drawnCursor.rect.width = 0;
	drawnCursor.rect.height = 0;
	const int graphic = overlays.CursorGraphic();
	if (graphic <= 0 || !IsCursorShown())
		return;
	const CursorSize size = overlays.CursorSpriteSize(graphic);
	if (size.width <= 0 || size.height <= 0)
		return;
	const bool holding = overlays.IsHoldingItem();
	const Point offset = holding ? Point { size.width / 2, size.height / 2 } : Point {};
	// The outline of a held item lies one pixel outside its sprite.
	const int margin = holding ? 1 : 0;

	const int left = std::max(MousePosition.x - offset.x - margin, 0);
	const int top = std::max(MousePosition.y - offset.y - margin, 0);
	const int right = std::min(MousePosition.x - offset.x + size.width + margin, target.w());
	int bottom = std::min(MousePosition.y - offset.y + size.height + margin, target.h());
	if (right <= left || bottom <= top)
		return;
	const int width = std::min<int>(right - left, CursorBackgroundSize);
	// The saved rows never run past the buffer; the cursor is drawn only where its background is saved.
	bottom = std::min<int>(bottom, top + static_cast<int>(CursorBackgroundSize) / width);
	const int height = bottom - top;
	for (int row = 0; row < height; ++row)
		std::memcpy(drawnCursor.background.data() + static_cast<size_t>(row) * width, target.at(left, top + row), static_cast<size_t>(width));
	drawnCursor.rect = { left, top, width, height };

	const Surface within = target.subregion(left, top, width, height);
	overlays.DrawCursorSprite(within, { MousePosition.x - offset.x - left, MousePosition.y - offset.y + size.height - 1 - top }, graphic);
}

void RestoreCursorBackground(const Surface &target)
{
	const Rectangle &rect = drawnCursor.rect;
	if (rect.width > 0 && rect.height > 0 && rect.x + rect.width <= target.w() && rect.y + rect.height <= target.h()) {
		for (int row = 0; row < rect.height; ++row)
			std::memcpy(target.at(rect.x, rect.y + row), drawnCursor.background.data() + static_cast<size_t>(row) * rect.width,
			    static_cast<size_t>(rect.width));
		NoteSurfaceWritten(target, rect);
	}
	previousCursorRect = rect;
}

void ResetPreviousCursorRect()
{
	previousCursorRect = {};
}

const DrawnCursorRecord &GetDrawnCursorRecord()
{
	return drawnCursor;
}

Rectangle PreviousCursorRect()
{
	return previousCursorRect;
}

void DrawViewTint(const Surface &ui, const uint8_t *table)
{
	const int rows = std::min<int>(GetViewportHeight(), ui.h());
	const int columns = std::min<int>(GetScreenWidth(), ui.w());
	if (table == nullptr || ui.surface == nullptr || UsesWorldView3D() || rows <= 0 || columns <= 0)
		return;
	HdViewServices &hd = GetHdViewServices();
	hd.HdCaptureViewBeforeTint(ui, rows);
	const uint8_t kept = CurrentLevelType == DTYPE_HELL ? 32 : 0;
	for (int y = 0; y < rows; ++y) {
		uint8_t *row = ui.at(0, y);
		for (int x = 0; x < columns; ++x) {
			if (row[x] >= kept)
				row[x] = table[row[x]];
		}
	}
	NoteSurfaceWritten(ui, { 0, 0, columns, rows });
	hd.HdCaptureViewAfterTint(ui);
}

Surface DrawWorldAndOverlays(const Surface &backBuffer, Point viewTile)
{
	FrameOverlayServices &overlays = GetFrameOverlayServices();
	HdViewServices &hd = GetHdViewServices();
	const bool hudHidden = IsClassicHudHidden();

	Point firstTile = viewTile;
	Point offset;
	ComputeViewOrigin(firstTile, offset);
	DrawWorldView(backBuffer, firstTile, offset);
	if (overlays.AutomapActive())
		overlays.DrawAutomap(backBuffer.subregion(0, 0, backBuffer.w(), std::min<int>(backBuffer.h(), GetViewportHeight())));
	if (!UsesWorldView3D())
		overlays.DrawFloatingNumbers(backBuffer, firstTile, offset);

	const Surface ui = PrepareScaledInterface(backBuffer);
	if (UsesWorldView3D() && frameHooks.floatingNumberAnchor != nullptr)
		overlays.DrawFloatingNumbersOverView(ui, frameHooks.floatingNumberAnchor);
	hd.DrawGroundItemLabels(ui);
	overlays.DrawCameraViewOverlay(ui);
	overlays.DrawMonsterHealthBar(ui);
	hd.Draw3DViewHints(ui);
	if (overlays.IsStoreOpen() && !overlays.QuestTextActive() && !overlays.HostBlocksStore()) {
		// The store lies in the 640x480 interface rectangle, as the side panels do and as its clicks are read.
		const Rectangle &area = GetUiRectangle();
		if (ui.w() >= area.x + area.width && ui.h() >= area.y + area.height)
			overlays.DrawStoreScreen(ui.subregion(area.x, area.y, area.width, area.height));
		else
			overlays.DrawStoreScreen(ui);
	}
	if (overlays.IsInventoryOpen()) {
		if (!overlays.HostBlocksInventory())
			overlays.DrawInventory(ui);
	} else if (overlays.IsSpellBookOpen()) {
		overlays.DrawSpellBook(ui);
	}
	overlays.DrawEquipmentStatusIcons(ui);
	overlays.DrawLevelUpButton(ui);
	if (overlays.IsCharacterPanelOpen())
		overlays.DrawCharacterPanel(ui);
	else if (overlays.IsQuestLogOpen())
		overlays.DrawQuestLog(ui);
	else if (overlays.IsStashOpen())
		overlays.DrawStash(ui);
	else if (overlays.IsVisualStoreOpen())
		overlays.DrawVisualStore(ui);
	if (overlays.IsItemInfoBoxShown())
		overlays.DrawItemInfoBox(ui);
	if (overlays.QuestTextActive())
		overlays.DrawQuestText(ui);
	if (overlays.IsSpellListShown())
		overlays.DrawSpellList(ui);
	if (overlays.IsGoldSplitDialogShown())
		overlays.DrawGoldSplitDialog(ui);
	overlays.DrawGoldWithdrawDialog(ui);
	if (overlays.IsHelpScreenShown())
		overlays.DrawHelpScreen(ui);
	if (overlays.IsChatHistoryShown())
		overlays.DrawChatHistory(ui);
	if (overlays.LocalPlayerDeadFlag()) {
		overlays.DrawDeathTint(ui);
		overlays.DrawDeathText(ui);
	} else if (overlays.PausedFlag()) {
		overlays.DrawPauseOverlay(ui);
	}
	if (overlays.IsFullViewPictureShown())
		overlays.DrawFullViewPicture(ui.subregion(0, 0, ui.w(), std::max(GetUiCanvasHeight() - GetMainPanelHeight(), 0)));
	overlays.DrawPanelEndOverlay(ui);
	overlays.DrawPlayerMessages(ui);
	overlays.DrawGameMenu(ui);
	overlays.DrawLevelSpriteOverlay(ui);
	if (!hudHidden) {
		// The box is the panel's own: its drawing does not count against a standing panel, and over one it
		// is drawn again only when its text changes.
		PauseBackBufferWatch(true);
		overlays.DrawInfoBox(ui, panelStands);
		PauseBackBufferWatch(false);
	}
	overlays.UpdateFlaskLevels();
	if (!hudHidden)
		DrawFlaskDomes(ui);
	return ui;
}

void RenderGameFrame()
{
	if (!Ask(frameHooks.gameRunning) || IsHeadless())
		return;
	ClearBackBufferShades();
	MenuServices &menus = GetMenuServices();
	FrameOverlayServices &overlays = GetFrameOverlayServices();

	const bool ordersShown = GetWorldViewServices().IsCompanionOrderOverlayShown();
	if (ordersShown || companionOrdersShown)
		menus.RedrawViewport();
	companionOrdersShown = ordersShown;

	uint32_t components = 0;
	for (int index = 0; index < ComponentCount; ++index) {
		if (menus.IsComponentRedrawPending(index))
			components |= 1U << index;
	}
	bool full = false;
	// A main panel narrower than the canvas lies within the world view's rows, which the 2D view redraws
	// every frame: the panel is drawn whole every frame. In the 3D view drawn through the write records at
	// 1x the view's clear and mark leave the panel's rectangle as it is, so that, as at the classic width,
	// the panel stands between frames and its parts are drawn when they change; it is drawn whole when
	// anything else wrote into its rectangle since it was last drawn.
	const Rectangle panel = MainPanelRect();
	const bool narrowPanel = panel.width < GetUiCanvasWidth();
	const bool keepPanel = narrowPanel && recordedFrameWrites && UsesWorldView3D() && GetUiScale() <= 4 && !IsClassicHudHidden();
	if (!keepPanel || panel != panelStandsAt)
		panelStands = false;
	// The flasks' domes above the panel stand with it while they would show the same and nothing else wrote
	// into their area since it was last cleared (the cursor included: the background it gives back does not
	// give back the view's tags); otherwise the frame clears the area and draws them again.
	const std::optional<FlaskDomesShown> domes = keepPanel ? overlays.FlaskDomes() : std::nullopt;
	const bool domesHit = TakeBackBufferWatchHit(DomesWatch);
	domesKept = keepPanel && panelStands && domesStand && !domesHit && domes && domes->area == domesStandAs.area
	    && domes->state == domesStandAs.state && !menus.IsFullRedrawPending();
	KeepViewRect(keepPanel && panelStands ? (domesKept ? RectangleAround(panel, domes->area) : panel) : Rectangle {});
	if ((narrowPanel && !keepPanel) || menus.IsFullRedrawPending()) {
		components = 0xF;
		full = true;
	}

	// Every frame starts without the host's view tags in force.
	ResetHdLightOverlay();
	// In the 3D view the frame is the interface alone, and every primitive notes what it writes; the 2D
	// view redraws the world, so the whole buffer counts as written.
	const Surface target = recordedFrameWrites && UsesWorldView3D() ? GetBackBufferForMarkedDrawing() : GetBackBufferSurface();
	if (GetUiScale() <= 4) {
		// The cursor gives back what lay under it.
		PauseBackBufferWatch(true);
		RestoreCursorBackground(target);
		PauseBackBufferWatch(false);
	}

	overlays.UpdateTickProgress();
	GetHdViewServices().UpdateViewProvider();
	// A frame that clears the domes' area watches it from here on: what else is written there stays with them.
	if (!domesKept)
		WatchBackBufferRect(domes ? domes->area : Rectangle {}, DomesWatch);
	domesWrittenOver = false;
	const Surface ui = DrawWorldAndOverlays(target, ViewTile);

	if (keepPanel && (!panelStands || !KeptViewRectHeld() || TakeBackBufferWatchHit())) {
		components = 0xF;
		full = true;
	}
	// The panel's own drawing from here on does not count against it.
	PauseBackBufferWatch(true);
	const auto component = [components](int index) { return (components & (1U << index)) != 0; };

	const bool hudHidden = IsClassicHudHidden();
	if (!hudHidden) {
		if (full)
			overlays.DrawControlPanel(ui);
		if (component(LifeComponent))
			overlays.DrawLifeFlaskLower(ui, !full);
		if (component(ManaComponent)) {
			overlays.DrawManaFlaskLower(ui, !full);
			overlays.DrawSpellIcon(ui);
		}
		if (component(ButtonsComponent) || full)
			overlays.DrawControlButtons(ui);
		if (component(BeltComponent) || full)
			overlays.DrawBelt(ui);
	}
	if (overlays.IsChatInputOpen())
		overlays.DrawChatInputPanel(ui);
	if (!hudHidden) {
		overlays.DrawExperienceBar(ui);
		overlays.DrawRunButton(ui);
		DrawBothFlaskValues(ui);
		if (*OptionsInstance().Gameplay.floatingInfoBox)
			overlays.DrawFloatingInfoBox(ui);
	}
	if (*OptionsInstance().Gameplay.showMultiplayerPartyInfo && overlays.PartyInfoAvailableFlag())
		overlays.DrawPartyInfo(ui);
	overlays.DrawSurvivorsCampShop(ui);
	overlays.DrawCompanionOrderTexts(ui);
	DrawCursorWithBackup(ui);
	DrawFrameCounter(ui);
	FinishScaledInterface(target, false);
	panelStands = keepPanel && !hudHidden;
	panelStandsAt = panel;
	domesStand = panelStands && domes && !domesWrittenOver;
	if (domes)
		domesStandAs = *domes;
	// Until the next frame's panel, every write into its rectangle counts.
	WatchBackBufferRect(panelStands ? panel : Rectangle {});
	overlays.RaiseGameDrawComplete();
	menus.MarkRedrawComplete();
	for (int index = 0; index < ComponentCount; ++index) {
		if (menus.IsComponentRedrawPending(index))
			menus.ClearComponentRedraw(index);
	}
	PresentFrame();
}

void SetRecordedFrameWrites(bool on)
{
	recordedFrameWrites = on;
}

void RenderModalFrame()
{
	if (IsHeadless())
		return;
	MenuServices &menus = GetMenuServices();
	if (menus.IsFullRedrawPending())
		menus.MarkRedrawComplete();
	if (GetUiScale() <= 4) {
		// Only the cursor moves: the back buffer records the two rectangles written. The cursor keeps what
		// lay under it, so a panel standing there still stands.
		const Surface target = GetBackBufferForMarkedDrawing();
		PauseBackBufferWatch(true);
		RestoreCursorBackground(target);
		DrawCursorWithBackup(target);
		for (const Rectangle &rect : { PreviousCursorRect(), GetDrawnCursorRecord().rect })
			MarkBackBufferTouched({ rect.x, rect.y, rect.width, rect.height });
		PauseBackBufferWatch(false);
	} else {
		const Surface target = GetBackBufferSurface();
		bool reused = false;
		const Surface canvas = ReuseOrPrepareUiCanvas(target, reused);
		if (reused)
			RestoreCursorBackground(canvas);
		DrawCursorWithBackup(canvas);
		FinishScaledInterface(target, true);
	}
	PresentFrame();
}

void ClearScreenBuffer()
{
	HdViewServices &hd = GetHdViewServices();
	hd.ResetHdSpriteFrame();
	hd.ResetHdTileAtlas();
	hd.RefreshHdUi();
	ClearUiCanvasUsed();
	if (IsHeadless())
		return;
	SDL_Surface *surface = GetBackBufferSdlSurface();
	if (surface != nullptr && surface->pixels != nullptr)
		std::memset(surface->pixels, 0, static_cast<size_t>(surface->pitch) * surface->h);
}

void InstallWorldFrame()
{
	SetGameFrameRenderers({ RenderGameFrame, RenderModalFrame, ClearScreenBuffer });
	ViewHooks hooks;
	hooks.hdTileSetUsable = [] { return GetHdViewServices().HdTileSetUsable(); };
	hooks.leftPanelOpen = OverlayCoversLeftSide;
	hooks.rightPanelOpen = OverlayCoversRightSide;
	hooks.localPlayerWalking = [] {
		const Player *local = LocalPlayer();
		return local != nullptr && local->IsWalking();
	};
	hooks.localPlayerDirection = [] {
		const Player *local = LocalPlayer();
		return local != nullptr ? static_cast<Direction>(local->_pDir) : Direction::NoDirection;
	};
	hooks.localPlayerWalkOffset = [] {
		const Player *local = LocalPlayer();
		if (local == nullptr)
			return Displacement {};
		return local->position.GetWalkOffset(local->IsWalking(), static_cast<Direction>(local->_pDir), local->_pAnimInfo);
	};
	hooks.viewTile = [] { return ViewTile; };
	SetViewHooks(hooks);
	OptionsInstance().Graphics.showFPS.SetValueChangedCallback(ApplyShowFpsOption);
}

} // namespace morvellian

// Whole game frames: the generated level drawn at two sizes and both zoom levels and read back through
// the host frame record, the overlays' order and gating, the cursor's saved background, the 3D view's
// tags under a frame's own drawing and the companion orders' last redraw.
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "core/world_view/frame_test_support.hpp"
#include "engine/back_buffer.hpp"
#include "engine/hd_capture.hpp"
#include "render/ui_canvas.hpp"
#include "engine/surface.hpp"
#include "world_view/frame_overlay_services.hpp"
#include "world_view/game_frame.hpp"
#include "world_view/hd_view_services.hpp"
#include "levels/level_grids.hpp"
#include "menus/menu_services.hpp"
#include "panels/panel_layout.hpp"
#include "players/player.hpp"
#include "utils/display.hpp"
#include "view/view_geometry.hpp"

namespace morvellian::test {
namespace {

struct GoldenRow {
	int width;
	int height;
	int zoom;
	uint64_t hash;
};

// The hashes are of reviewed frames: SK_WORLD_FRAME_PNG_DIR=<folder> writes each frame as a PNG.
constexpr GoldenRow GoldenRows[] = {
	{ 640, 480, 4, 0x87d5b116e0331408 },
	{ 640, 480, 8, 0xe29643ec882259b5 },
	{ 1280, 720, 4, 0x6f08f622e6d7f0bd },
	{ 1280, 720, 8, 0xdcc26fc53655d685 },
};

std::string GoldenName(const GoldenRow &row)
{
	return std::to_string(row.width) + "x" + std::to_string(row.height) + "_zoom" + std::to_string(row.zoom);
}

TEST(GameFrameGolden, TheLevelDrawsAtTwoSizesAndBothZooms)
{
	for (const GoldenRow &row : GoldenRows) {
		const std::string name = GoldenName(row);
		SCOPED_TRACE(name);
		WorldFrame frame(row.width, row.height, row.zoom);
		RenderGameFrame();
		const HostFrame &read = WorldFrame::ReadBack();
		ASSERT_EQ(read.uiWidth, static_cast<uint32_t>(row.width));
		ASSERT_EQ(read.uiHeight, static_cast<uint32_t>(row.height));
		WriteFramePngForReview(read, name);
		const uint64_t hash = HashFrame(read);
		EXPECT_EQ(hash, row.hash) << std::hex << hash;
		// Drawn again, the frame is the same: nothing of one frame leaks into the next.
		RenderGameFrame();
		EXPECT_EQ(HashFrame(WorldFrame::ReadBack()), hash);
	}
}

// A continued game's level start lies elsewhere than its saved view: the frame and the screen positions of
// tiles follow the view position, so the hero stays where the frame shows it.
TEST(GameFrameGolden, TheFrameFollowsTheViewPositionNotTheLevelStart)
{
	WorldFrame frame(640, 480, 4);
	const Point start = LevelViewStart;
	const Point viewOnScreen = GetScreenPositionOfTile(ViewPosition);
	LevelViewStart = { start.x - 20, start.y - 12 };
	RenderGameFrame();
	EXPECT_EQ(HashFrame(WorldFrame::ReadBack()), GoldenRows[0].hash);
	EXPECT_EQ(GetScreenPositionOfTile(ViewPosition), viewOnScreen);
	LevelViewStart = start;
}

// The object, the missiles and the player's effect icon put into the game's object table and map,
// missile list and missile tables draw the reviewed frames through the world view's own services.
TEST(GameFrameGolden, TheObjectAndTheMissilesFromTheGameTablesDrawTheReviewedFrames)
{
	for (const GoldenRow &row : GoldenRows) {
		const std::string name = GoldenName(row);
		SCOPED_TRACE(name);
		WorldFrame frame(row.width, row.height, row.zoom);
		frame.world.UseGameTables();
		RenderGameFrame();
		const HostFrame &read = WorldFrame::ReadBack();
		WriteFramePngForReview(read, name + "_game_tables");
		const uint64_t hash = HashFrame(read);
		EXPECT_EQ(hash, row.hash) << std::hex << hash;
	}
}

/// Logs every drawing and per-frame step; answers the open flags it is given; draws a cursor of the given
/// size as a filled rectangle of colour 250.
struct RecordingOverlays : FrameOverlayServices {
	std::vector<std::string> log;
	std::set<std::string> open;
	int cursorGraphic = 0;
	CursorSize cursorSize;
	bool holding = false;

	void Note(const std::string &name) { log.push_back(name); }
	bool Is(const char *name) const { return open.contains(name); }

	void UpdateTickProgress() override { Note("UpdateTickProgress"); }
	void RaiseGameDrawComplete() override { Note("RaiseGameDrawComplete"); }
	bool AutomapActive() override { return Is("automap"); }
	void DrawAutomap(const Surface &) override { Note("DrawAutomap"); }
	void DrawFloatingNumbers(const Surface &, Point, Point) override { Note("DrawFloatingNumbers"); }
	void DrawMonsterHealthBar(const Surface &) override { Note("DrawMonsterHealthBar"); }
	bool IsStoreOpen() override { return Is("store"); }
	bool QuestTextActive() override { return Is("quest text"); }
	bool HostBlocksStore() override { return Is("host blocks store"); }
	void DrawStoreScreen(const Surface &) override { Note("DrawStoreScreen"); }
	bool IsInventoryOpen() override { return Is("inventory"); }
	bool HostBlocksInventory() override { return Is("host blocks inventory"); }
	void DrawInventory(const Surface &) override { Note("DrawInventory"); }
	bool IsSpellBookOpen() override { return Is("spell book"); }
	void DrawSpellBook(const Surface &) override { Note("DrawSpellBook"); }
	void DrawEquipmentStatusIcons(const Surface &) override { Note("DrawEquipmentStatusIcons"); }
	void DrawLevelUpButton(const Surface &) override { Note("DrawLevelUpButton"); }
	bool IsCharacterPanelOpen() override { return Is("character"); }
	void DrawCharacterPanel(const Surface &) override { Note("DrawCharacterPanel"); }
	bool IsQuestLogOpen() override { return Is("quest log"); }
	void DrawQuestLog(const Surface &) override { Note("DrawQuestLog"); }
	bool IsStashOpen() override { return Is("stash"); }
	void DrawStash(const Surface &) override { Note("DrawStash"); }
	bool IsVisualStoreOpen() override { return Is("visual store"); }
	void DrawVisualStore(const Surface &) override { Note("DrawVisualStore"); }
	bool IsItemInfoBoxShown() override { return Is("item info"); }
	void DrawItemInfoBox(const Surface &) override { Note("DrawItemInfoBox"); }
	void DrawQuestText(const Surface &) override { Note("DrawQuestText"); }
	bool IsSpellListShown() override { return Is("spell list"); }
	void DrawSpellList(const Surface &) override { Note("DrawSpellList"); }
	bool IsGoldSplitDialogShown() override { return Is("gold split"); }
	void DrawGoldSplitDialog(const Surface &) override { Note("DrawGoldSplitDialog"); }
	void DrawGoldWithdrawDialog(const Surface &) override { Note("DrawGoldWithdrawDialog"); }
	bool IsHelpScreenShown() override { return Is("help"); }
	void DrawHelpScreen(const Surface &) override { Note("DrawHelpScreen"); }
	bool IsChatHistoryShown() override { return Is("chat history"); }
	void DrawChatHistory(const Surface &) override { Note("DrawChatHistory"); }
	bool IsChatInputOpen() override { return Is("chat input"); }
	void DrawChatInputPanel(const Surface &) override { Note("DrawChatInputPanel"); }
	bool LocalPlayerDeadFlag() override { return Is("dead"); }
	void DrawDeathTint(const Surface &) override { Note("DrawDeathTint"); }
	void DrawDeathText(const Surface &) override { Note("DrawDeathText"); }
	bool PausedFlag() override { return Is("paused"); }
	void DrawPauseOverlay(const Surface &) override { Note("DrawPauseOverlay"); }
	bool IsFullViewPictureShown() override { return Is("full view"); }
	void DrawFullViewPicture(const Surface &out) override { Note("DrawFullViewPicture " + std::to_string(out.h())); }
	void DrawPanelEndOverlay(const Surface &) override { Note("DrawPanelEndOverlay"); }
	void DrawPlayerMessages(const Surface &) override { Note("DrawPlayerMessages"); }
	void DrawGameMenu(const Surface &) override { Note("DrawGameMenu"); }
	void DrawLevelSpriteOverlay(const Surface &) override { Note("DrawLevelSpriteOverlay"); }
	void DrawInfoBox(const Surface &, bool) override { Note("DrawInfoBox"); }
	void UpdateFlaskLevels() override { Note("UpdateFlaskLevels"); }
	void DrawLifeFlaskUpper(const Surface &) override { Note("DrawLifeFlaskUpper"); }
	void DrawManaFlaskUpper(const Surface &) override { Note("DrawManaFlaskUpper"); }
	void DrawControlPanel(const Surface &) override { Note("DrawControlPanel"); }
	void DrawLifeFlaskLower(const Surface &, bool notFull) override { Note(notFull ? "DrawLifeFlaskLower part" : "DrawLifeFlaskLower"); }
	void DrawManaFlaskLower(const Surface &, bool notFull) override { Note(notFull ? "DrawManaFlaskLower part" : "DrawManaFlaskLower"); }
	void DrawSpellIcon(const Surface &) override { Note("DrawSpellIcon"); }
	void DrawControlButtons(const Surface &) override { Note("DrawControlButtons"); }
	void DrawBelt(const Surface &) override { Note("DrawBelt"); }
	void DrawExperienceBar(const Surface &) override { Note("DrawExperienceBar"); }
	void DrawRunButton(const Surface &) override { Note("DrawRunButton"); }
	void DrawFlaskValues(const Surface &, Point position, int current, int maximum) override
	{
		Note("DrawFlaskValues " + std::to_string(position.x) + "," + std::to_string(position.y) + " " + std::to_string(current) + "/"
		    + std::to_string(maximum));
	}
	void DrawFloatingInfoBox(const Surface &) override { Note("DrawFloatingInfoBox"); }
	bool PartyInfoAvailableFlag() override { return Is("party info"); }
	void DrawPartyInfo(const Surface &) override { Note("DrawPartyInfo"); }
	void DrawSurvivorsCampShop(const Surface &) override { Note("DrawSurvivorsCampShop"); }
	void DrawCompanionOrderTexts(const Surface &) override { Note("DrawCompanionOrderTexts"); }

	int CursorGraphic() override { return cursorGraphic; }
	CursorSize CursorSpriteSize(int) override { return cursorSize; }
	bool IsHoldingItem() override { return holding; }
	void DrawCursorSprite(const Surface &out, Point bottomLeft, int) override
	{
		FillSurfaceRectRows(out, bottomLeft.x, bottomLeft.y - cursorSize.height + 1, cursorSize.width, cursorSize.height, 250);
	}
};

class FrameOverlaysTest : public ::testing::Test {
protected:
	FrameOverlaysTest()
	    : frame_(640, 480, 4)
	{
	}
	void SetUp() override
	{
		previous_ = SetFrameOverlayServices(&overlays);
		OptionsInstance().Gameplay.showHealthValues.SetValue(true);
		OptionsInstance().Gameplay.showManaValues.SetValue(true);
		OptionsInstance().Gameplay.floatingInfoBox.SetValue(false);
		OptionsInstance().Gameplay.showMultiplayerPartyInfo.SetValue(true);
		GetMenuServices().MarkRedrawComplete();
		for (int component = LifeDisplay; component <= BeltDisplay; ++component)
			GetMenuServices().ClearComponentRedraw(component);
	}
	void TearDown() override { SetFrameOverlayServices(previous_); }

	WorldFrame frame_;
	RecordingOverlays overlays;

private:
	FrameOverlayServices *previous_ = nullptr;
};

TEST_F(FrameOverlaysTest, AFullRedrawWithNothingOpen)
{
	GetMenuServices().RedrawEverything();
	RenderGameFrame();
	const Rectangle &panel = MainPanelRect();
	const std::vector<std::string> expected {
		"UpdateTickProgress", "DrawFloatingNumbers", "DrawMonsterHealthBar", "DrawEquipmentStatusIcons", "DrawLevelUpButton",
		"DrawGoldWithdrawDialog", "DrawPanelEndOverlay", "DrawPlayerMessages", "DrawGameMenu", "DrawLevelSpriteOverlay", "DrawInfoBox",
		"UpdateFlaskLevels", "DrawLifeFlaskUpper", "DrawManaFlaskUpper", "DrawControlPanel", "DrawLifeFlaskLower", "DrawManaFlaskLower",
		"DrawSpellIcon", "DrawControlButtons", "DrawBelt", "DrawExperienceBar", "DrawRunButton",
		"DrawFlaskValues " + std::to_string(panel.x + 134) + "," + std::to_string(panel.y + 28) + " 10/10",
		"DrawFlaskValues " + std::to_string(panel.x + 640 - 138) + "," + std::to_string(panel.y + 28) + " 5/10", "DrawSurvivorsCampShop",
		"DrawCompanionOrderTexts", "RaiseGameDrawComplete"
	};
	EXPECT_EQ(overlays.log, expected);
	EXPECT_FALSE(GetMenuServices().IsFullRedrawPending());
}

TEST_F(FrameOverlaysTest, ScreensDialogsAndTheHiddenHud)
{
	static bool hudHidden = true;
	const GameFrameHooks previous = SetGameFrameHooks({ [] { return true; }, [] { return true; }, nullptr, [] { return hudHidden; }, nullptr });
	overlays.open = { "store", "quest text", "inventory", "host blocks inventory", "spell book", "character", "quest log", "help", "dead",
		"paused", "full view", "chat input", "party info" };
	GetMenuServices().RedrawComponent(ManaDisplay);
	GetMenuServices().RedrawComponent(BeltDisplay);
	RenderGameFrame();
	const std::vector<std::string> expected {
		"UpdateTickProgress", "DrawFloatingNumbers", "DrawMonsterHealthBar", "DrawEquipmentStatusIcons", "DrawLevelUpButton",
		"DrawCharacterPanel", "DrawQuestText", "DrawGoldWithdrawDialog", "DrawHelpScreen", "DrawDeathTint", "DrawDeathText",
		"DrawFullViewPicture " + std::to_string(GetUiCanvasHeight() - 128), "DrawPanelEndOverlay", "DrawPlayerMessages", "DrawGameMenu",
		"DrawLevelSpriteOverlay", "UpdateFlaskLevels", "DrawChatInputPanel", "DrawPartyInfo", "DrawSurvivorsCampShop",
		"DrawCompanionOrderTexts", "RaiseGameDrawComplete"
	};
	EXPECT_EQ(overlays.log, expected);
	// The frame took the component requests, drawn or not.
	EXPECT_FALSE(GetMenuServices().IsComponentRedrawPending(ManaDisplay));
	EXPECT_FALSE(GetMenuServices().IsComponentRedrawPending(BeltDisplay));

	// With the HUD shown: the panels of the two components only, and the store, the spell book and the
	// pause stay closed behind the quest text, the inventory and the death.
	hudHidden = false;
	overlays.log.clear();
	overlays.open = { "store", "spell book", "paused", "quest log", "stash", "item info", "spell list", "gold split", "chat history" };
	GetMenuServices().RedrawComponent(ManaDisplay);
	GetMenuServices().RedrawComponent(BeltDisplay);
	RenderGameFrame();
	// clang-format off
	const std::vector<std::string> shown {
		"UpdateTickProgress", "DrawFloatingNumbers", "DrawMonsterHealthBar", "DrawStoreScreen", "DrawSpellBook",
		"DrawEquipmentStatusIcons", "DrawLevelUpButton", "DrawQuestLog", "DrawItemInfoBox", "DrawSpellList", "DrawGoldSplitDialog",
		"DrawGoldWithdrawDialog", "DrawChatHistory", "DrawPauseOverlay", "DrawPanelEndOverlay", "DrawPlayerMessages", "DrawGameMenu",
		"DrawLevelSpriteOverlay", "DrawInfoBox", "UpdateFlaskLevels", "DrawLifeFlaskUpper", "DrawManaFlaskUpper",
		"DrawManaFlaskLower part", "DrawSpellIcon", "DrawBelt", "DrawExperienceBar", "DrawRunButton",
	};
	// clang-format on
	ASSERT_GE(overlays.log.size(), shown.size());
	EXPECT_EQ(std::vector<std::string>(overlays.log.begin(), overlays.log.begin() + static_cast<ptrdiff_t>(shown.size())), shown);
	SetGameFrameHooks(previous);
}

TEST_F(FrameOverlaysTest, NothingIsDrawnOutsideAGame)
{
	const GameFrameHooks previous = SetGameFrameHooks({ nullptr, nullptr, nullptr, nullptr, nullptr });
	RenderGameFrame();
	EXPECT_TRUE(overlays.log.empty());
	SetGameFrameHooks(previous);
}

class CursorTest : public FrameOverlaysTest {
protected:
	/// The back buffer after a frame without a cursor.
	std::vector<uint8_t> FrameWithoutCursor()
	{
		overlays.cursorGraphic = 0;
		RenderGameFrame();
		return Pixels();
	}
	static std::vector<uint8_t> Pixels()
	{
		const SDL_Surface *surface = GetBackBufferForReading();
		const auto *pixels = static_cast<const uint8_t *>(surface->pixels);
		return { pixels, pixels + static_cast<size_t>(surface->pitch) * surface->h };
	}
};

TEST_F(CursorTest, AHeldItemNearTheEdgeIsClippedAndItsBackgroundRestoredExactly)
{
	const std::vector<uint8_t> world = FrameWithoutCursor();
	overlays.cursorGraphic = 40;
	overlays.cursorSize = { 28, 28 };
	overlays.holding = true;
	MousePosition = { 5, 100 };
	RenderGameFrame();
	// Centred on the mouse with a one-pixel margin: x from -10, cut at the edge.
	EXPECT_EQ(GetDrawnCursorRecord().rect, (Rectangle { 0, 85, 20, 30 }));
	EXPECT_EQ(*GetBackBufferSurface().at(0, 100), 250);
	EXPECT_NE(Pixels(), world);
	// The next frame restores the background before it draws: exactly the world again.
	RestoreCursorBackground(GetBackBufferSurface());
	EXPECT_EQ(Pixels(), world);
	EXPECT_EQ(PreviousCursorRect(), (Rectangle { 0, 85, 20, 30 }));
}

TEST_F(CursorTest, TheSavedBackgroundNeverRunsPastItsBuffer)
{
	const std::vector<uint8_t> world = FrameWithoutCursor();
	overlays.cursorGraphic = 40;
	overlays.cursorSize = { 120, 100 };
	overlays.holding = true;
	MousePosition = { 300, 200 };
	RenderGameFrame();
	const Rectangle rect = GetDrawnCursorRecord().rect;
	EXPECT_EQ(rect.width, 122);
	EXPECT_EQ(rect.height, static_cast<int>(CursorBackgroundSize) / 122);
	EXPECT_LE(static_cast<size_t>(rect.width) * rect.height, CursorBackgroundSize);
	// The cursor is drawn only where its background was saved, so restoring leaves no trail.
	RestoreCursorBackground(GetBackBufferSurface());
	EXPECT_EQ(Pixels(), world);

	// A cursor wholly outside the target saves and draws nothing.
	MousePosition = { -500, -500 };
	RenderGameFrame();
	EXPECT_EQ(GetDrawnCursorRecord().rect.width * GetDrawnCursorRecord().rect.height, 0);
}

/// The interface layer as the host reads it.
std::vector<uint8_t> LayerPixels(const HostFrame &frame)
{
	return { frame.uiPixels, frame.uiPixels + static_cast<size_t>(frame.uiWidth) * frame.uiHeight * 4 };
}

/// The layer that a conversion of every pixel gives: a palette change converts the whole layer, so one
/// colour is changed for one update and restored for the next.
std::vector<uint8_t> WholeLayerConversion()
{
	SDL_Palette *palette = GetPaletteObject();
	const SDL_Color kept = palette->colors[1];
	const SDL_Color other { static_cast<uint8_t>(kept.r ^ 1), kept.g, kept.b, 255 };
	SDL_SetPaletteColors(palette, &other, 1, 1);
	UpdateHostUiLayer();
	SDL_SetPaletteColors(palette, &kept, 1, 1);
	return LayerPixels(WorldFrame::ReadBack());
}

TEST_F(CursorTest, ModalFramesMoveTheCursorInTheInterfaceLayerAsOnTheBackBuffer)
{
	FrameWithoutCursor();
	overlays.cursorGraphic = 40;
	overlays.cursorSize = { 28, 28 };
	overlays.holding = true;
	MousePosition = { 100, 100 };
	RenderGameFrame();
	WorldFrame::ReadBack();
	for (const Point mouse : { Point { 300, 200 }, Point { 310, 205 }, Point { 310, 205 }, Point { 2, 470 } }) {
		MousePosition = mouse;
		RenderModalFrame();
		ASSERT_GT(GetDrawnCursorRecord().rect.width, 0);
		const std::vector<uint8_t> layer = LayerPixels(WorldFrame::ReadBack());
		EXPECT_EQ(layer, WholeLayerConversion()) << "mouse at " << mouse.x << ", " << mouse.y;
	}
}

struct MouseLook : HdViewServices {
	bool looking = false;
	bool IsMouseLookActive() override { return looking; }
};

TEST_F(CursorTest, WhenTheCursorIsShown)
{
	static bool keyboard = false;
	static bool hostPointer = false;
	const GameFrameHooks previous = SetGameFrameHooks({ [] { return true; }, [] { return keyboard; }, nullptr, nullptr, [] { return hostPointer; } });
	MouseLook hd;
	HdViewServices *previousHd = SetHdViewServices(&hd);
	struct Row {
		const char *name;
		bool keyboard;
		bool hostPointer;
		bool mouseLook;
		int graphic;
		std::set<std::string> open;
		int statPoints;
		bool shown;
	};
	const Row rows[] = {
		{ "keyboard and mouse", true, false, false, 1, {}, 0, true },
		{ "the host's pointer", true, true, false, 1, {}, 0, false },
		{ "mouse look", true, false, true, 1, {}, 0, false },
		{ "pad, held-item graphic", false, false, false, 9, {}, 0, true },
		{ "pad, inventory", false, false, false, 1, { "inventory" }, 0, true },
		{ "pad", false, false, false, 1, {}, 5, false },
		{ "pad, character panel, points to spend", false, false, false, 1, { "character" }, 5, true },
		{ "pad, character panel", false, false, false, 1, { "character" }, 0, false },
	};
	for (const Row &row : rows) {
		keyboard = row.keyboard;
		hostPointer = row.hostPointer;
		hd.looking = row.mouseLook;
		overlays.cursorGraphic = row.graphic;
		overlays.open = row.open;
		PlayerTable[0]._pStatPts = row.statPoints;
		EXPECT_EQ(IsCursorShown(), row.shown) << row.name;
	}
	SetHdViewServices(previousHd);
	SetGameFrameHooks(previous);
}

TEST_F(CursorTest, InTheThreeDViewTheFramesOwnDrawingUntagsTheViewRows)
{
	const GameFrameHooks previous = SetGameFrameHooks({ [] { return true; }, [] { return true; }, [] { return true; }, nullptr, nullptr });
	overlays.cursorGraphic = 1;
	overlays.cursorSize = { 10, 12 };
	MousePosition = { 100, 50 };
	RenderGameFrame();
	const auto tag = [](int x, int y) { return HdLightCapture.tagPlane[static_cast<size_t>(y) * HdLightCapture.pitch + x]; };
	EXPECT_EQ(HdLightCapture.state, HdCaptureState::Overlay);
	EXPECT_EQ(tag(105, 55), 0);    // under the cursor
	EXPECT_EQ(tag(120, 55), 0x20); // beside it
	EXPECT_EQ(tag(105, GetViewportHeight() - 1), 0x20);
	EXPECT_EQ(tag(105, GetViewportHeight()), 0); // the panel's rows are not the view's
	EXPECT_EQ(*GetBackBufferSurface().at(120, 55), 0);
	SetGameFrameHooks(previous);

	// The next frame in 2D starts without the tags in force.
	overlays.cursorGraphic = 0;
	RenderGameFrame();
	EXPECT_EQ(HdLightCapture.state, HdCaptureState::Off);
}

/// A panel that paints its rectangle, and writers that paint over it.
struct PaintingOverlays : RecordingOverlays {
	bool foreignOverPanel = false;
	bool foreignBesidePanel = false;
	int panelsDrawn = 0;
	bool boxWrites = false;
	std::vector<bool> boxOverStandingPanel;

	void DrawInfoBox(const Surface &ui, bool overStandingPanel) override
	{
		RecordingOverlays::DrawInfoBox(ui, overStandingPanel);
		boxOverStandingPanel.push_back(overStandingPanel);
		const Rectangle &panel = MainPanelRect();
		if (boxWrites)
			FillSurfaceRectRows(ui, panel.x + 177, panel.y + 46, 288, 64, 11);
	}
	void DrawControlPanel(const Surface &ui) override
	{
		RecordingOverlays::DrawControlPanel(ui);
		const Rectangle &panel = MainPanelRect();
		FillSurfaceRectRows(ui, panel.x, panel.y, panel.width, panel.height, 7);
		++panelsDrawn;
	}
	void DrawPlayerMessages(const Surface &ui) override
	{
		RecordingOverlays::DrawPlayerMessages(ui);
		const Rectangle &panel = MainPanelRect();
		if (foreignOverPanel)
			FillSurfaceRectRows(ui, panel.x + 10, panel.y + 10, 20, 5, 9);
		if (foreignBesidePanel)
			FillSurfaceRectRows(ui, panel.x - 30, panel.y + 10, 20, 5, 9);
	}
};

class WidePanelTest : public ::testing::Test {
protected:
	WidePanelTest()
	    : frame_(1280, 720, 4)
	{
	}
	void SetUp() override
	{
		previous_ = SetFrameOverlayServices(&overlays);
		previousHooks_ = SetGameFrameHooks({ [] { return true; }, [] { return true; }, [] { return true; }, [] { return hudHidden; }, nullptr });
		hudHidden = false;
		GetMenuServices().MarkRedrawComplete();
		for (int component = LifeDisplay; component <= BeltDisplay; ++component)
			GetMenuServices().ClearComponentRedraw(component);
	}
	void TearDown() override
	{
		SetGameFrameHooks(previousHooks_);
		SetFrameOverlayServices(previous_);
		SetRecordedFrameWrites(true);
	}

	/// The colour at a point of the panel's rectangle relative to its corner.
	static uint8_t PanelPixel(int x, int y)
	{
		const Rectangle &panel = MainPanelRect();
		const SDL_Surface *buffer = GetBackBufferForReading();
		return static_cast<const uint8_t *>(buffer->pixels)[static_cast<size_t>(panel.y + y) * buffer->pitch + panel.x + x];
	}
	static uint8_t TagAt(int x, int y) { return HdLightCapture.tagPlane[static_cast<size_t>(y) * HdLightCapture.pitch + x]; }

	static inline bool hudHidden = false;
	WorldFrame frame_;
	PaintingOverlays overlays;

private:
	FrameOverlayServices *previous_ = nullptr;
	GameFrameHooks previousHooks_ {};
};

TEST_F(WidePanelTest, InTheThreeDViewAPanelNarrowerThanTheScreenStandsUntilSomethingElseWritesOverIt)
{
	const Rectangle &panel = MainPanelRect();
	ASSERT_LT(panel.width, GetUiCanvasWidth());
	ASSERT_EQ(GetViewportHeight(), 720); // the panel lies within the view's rows

	// The first frame draws the panel whole; it then stands, unchanged and untagged, while the frames draw
	// nothing over it.
	RenderGameFrame();
	EXPECT_EQ(overlays.panelsDrawn, 1);
	for (int frame = 0; frame < 3; ++frame)
		RenderGameFrame();
	EXPECT_EQ(overlays.panelsDrawn, 1);
	EXPECT_EQ(PanelPixel(0, 0), 7);
	EXPECT_EQ(PanelPixel(panel.width - 1, panel.height - 1), 7);
	EXPECT_EQ(TagAt(panel.x + 15, panel.y + 12), 0);
	EXPECT_EQ(TagAt(panel.x - 1, panel.y + 12), 0x20);
	EXPECT_EQ(overlays.boxOverStandingPanel, (std::vector<bool> { false, true, true, true }));

	// The description box is the panel's own: a box drawn on every frame leaves it standing.
	overlays.boxWrites = true;
	RenderGameFrame();
	RenderGameFrame();
	overlays.boxWrites = false;
	EXPECT_EQ(overlays.panelsDrawn, 1);
	EXPECT_EQ(PanelPixel(177 + 5, 46 + 5), 11);

	// A writer beside the panel is cleared the next frame and leaves the panel standing.
	overlays.foreignBesidePanel = true;
	RenderGameFrame();
	overlays.foreignBesidePanel = false;
	RenderGameFrame();
	EXPECT_EQ(overlays.panelsDrawn, 1);
	EXPECT_EQ(*GetBackBufferSurface().at(panel.x - 25, panel.y + 12), 0);
	EXPECT_EQ(TagAt(panel.x - 25, panel.y + 12), 0x20);

	// A writer over the panel: the panel is drawn whole over it that frame, and what it wrote is gone.
	overlays.foreignOverPanel = true;
	RenderGameFrame();
	EXPECT_EQ(overlays.panelsDrawn, 2);
	overlays.foreignOverPanel = false;
	RenderGameFrame();
	EXPECT_EQ(overlays.panelsDrawn, 2);
	EXPECT_EQ(PanelPixel(15, 12), 7);

	// A write of the whole buffer between frames counts as a write over it.
	(void)GetBackBufferSurface();
	RenderGameFrame();
	EXPECT_EQ(overlays.panelsDrawn, 3);

	// With the classic HUD hidden the view's rows clear it; shown again, it is drawn whole.
	hudHidden = true;
	RenderGameFrame();
	EXPECT_EQ(PanelPixel(15, 12), 0);
	EXPECT_EQ(TagAt(panel.x + 15, panel.y + 12), 0x20);
	hudHidden = false;
	RenderGameFrame();
	EXPECT_EQ(overlays.panelsDrawn, 4);
	RenderGameFrame();
	EXPECT_EQ(overlays.panelsDrawn, 4);

	// Drawn as whole frames, the panel is drawn every frame.
	SetRecordedFrameWrites(false);
	RenderGameFrame();
	RenderGameFrame();
	EXPECT_EQ(overlays.panelsDrawn, 6);
}

/// The panel painter with domes above it: the life dome paints a block whose width is its state, the rest
/// of their area is transparent; writers paint into that area before the domes and after them.
struct DomeOverlays : PaintingOverlays {
	static constexpr Rectangle Area(const Rectangle &panel) { return { panel.x + 100, panel.y - 13, 400, 13 }; }
	int state = 10;
	int domesDrawn = 0;
	bool foreignBeforeDomes = false;
	bool foreignAfterDomes = false;

	void DrawPlayerMessages(const Surface &ui) override
	{
		PaintingOverlays::DrawPlayerMessages(ui);
		const Rectangle area = Area(MainPanelRect());
		if (foreignBeforeDomes)
			FillSurfaceRectRows(ui, area.x + 20, area.y + 2, 3, 3, 9);
	}
	void DrawLifeFlaskUpper(const Surface &ui) override
	{
		const Rectangle area = Area(MainPanelRect());
		FillSurfaceRectRows(ui, area.x, area.y, state, 6, static_cast<uint8_t>(100 + state));
		++domesDrawn;
	}
	void DrawCompanionOrderTexts(const Surface &ui) override
	{
		const Rectangle area = Area(MainPanelRect());
		if (foreignAfterDomes)
			FillSurfaceRectRows(ui, area.x + 30, area.y + 2, 3, 3, 9);
	}
	std::optional<FlaskDomesShown> FlaskDomes() override { return FlaskDomesShown { Area(MainPanelRect()), static_cast<uint64_t>(state) }; }
};

class WideDomesTest : public WidePanelTest {
protected:
	void SetUp() override
	{
		WidePanelTest::SetUp();
		previousDomes_ = SetFrameOverlayServices(&domes);
	}
	void TearDown() override
	{
		SetFrameOverlayServices(previousDomes_);
		WidePanelTest::TearDown();
	}
	/// The colour and the tag of a point of the domes' area relative to its corner.
	static std::pair<int, int> AreaPixel(int x, int y)
	{
		const Rectangle area = DomeOverlays::Area(MainPanelRect());
		const SDL_Surface *buffer = GetBackBufferForReading();
		const int colour = static_cast<const uint8_t *>(buffer->pixels)[static_cast<size_t>(area.y + y) * buffer->pitch + area.x + x];
		return { colour, TagAt(area.x + x, area.y + y) };
	}

	DomeOverlays domes;

private:
	FrameOverlayServices *previousDomes_ = nullptr;
};

TEST_F(WideDomesTest, InTheThreeDViewTheDomesStandWhileTheyShowTheSameAndNothingElseWritesThere)
{
	const std::pair<int, int> clear { 0, 0x20 };
	const auto dome = [](int state) { return std::pair<int, int> { 100 + state, 0 }; };

	// Drawn by the first frame, then left standing.
	for (int frame = 0; frame < 5; ++frame)
		RenderGameFrame();
	EXPECT_EQ(domes.domesDrawn, 1);
	EXPECT_EQ(AreaPixel(9, 5), dome(10));
	EXPECT_EQ(AreaPixel(10, 5), clear);
	EXPECT_EQ(AreaPixel(9, 6), clear);

	// A narrower dome: the area is cleared and drawn again, so nothing of the wider one is left.
	domes.state = 4;
	RenderGameFrame();
	EXPECT_EQ(domes.domesDrawn, 2);
	EXPECT_EQ(AreaPixel(3, 5), dome(4));
	EXPECT_EQ(AreaPixel(4, 5), clear);
	RenderGameFrame();
	EXPECT_EQ(domes.domesDrawn, 2);

	// Written before the domes: drawn over it that frame, as a cleared area would show; the next frame clears
	// the area and draws them again, and they stand after.
	domes.foreignBeforeDomes = true;
	RenderGameFrame();
	domes.foreignBeforeDomes = false;
	EXPECT_EQ(domes.domesDrawn, 3);
	EXPECT_EQ(AreaPixel(21, 3), (std::pair<int, int> { 9, 0 }));
	EXPECT_EQ(AreaPixel(3, 3), dome(4));
	RenderGameFrame();
	EXPECT_EQ(domes.domesDrawn, 4);
	EXPECT_EQ(AreaPixel(21, 3), clear);
	EXPECT_EQ(AreaPixel(3, 3), dome(4));
	RenderGameFrame();
	EXPECT_EQ(domes.domesDrawn, 4);

	// Written after the domes: the next frame clears it.
	domes.foreignAfterDomes = true;
	RenderGameFrame();
	domes.foreignAfterDomes = false;
	EXPECT_EQ(AreaPixel(31, 3), (std::pair<int, int> { 9, 0 }));
	RenderGameFrame();
	EXPECT_EQ(domes.domesDrawn, 5);
	EXPECT_EQ(AreaPixel(31, 3), clear);
	EXPECT_EQ(AreaPixel(3, 3), dome(4));

	// A write of the whole buffer between frames, a full redraw, and the hidden HUD each draw them again.
	(void)GetBackBufferSurface();
	RenderGameFrame();
	EXPECT_EQ(domes.domesDrawn, 6);
	GetMenuServices().RedrawEverything();
	RenderGameFrame();
	EXPECT_EQ(domes.domesDrawn, 7);
	hudHidden = true;
	RenderGameFrame();
	EXPECT_EQ(AreaPixel(3, 3), clear);
	hudHidden = false;
	RenderGameFrame();
	EXPECT_EQ(domes.domesDrawn, 8);
	EXPECT_EQ(AreaPixel(3, 3), dome(4));
}

struct CountingMenus : MenuServices {
	int viewportRedraws = 0;
	void RedrawViewport() override
	{
		++viewportRedraws;
		MenuServices::RedrawViewport();
	}
};

TEST(CompanionOrders, SwitchingThemOffStillRedrawsTheViewportOnce)
{
	WorldFrame frame(640, 480, 4);
	CountingMenus menus;
	MenuServices *previous = SetMenuServices(&menus);
	frame.world.companionOrdersShown = true;
	RenderGameFrame();
	RenderGameFrame();
	EXPECT_EQ(menus.viewportRedraws, 2);
	frame.world.companionOrdersShown = false;
	RenderGameFrame();
	EXPECT_EQ(menus.viewportRedraws, 3);
	RenderGameFrame();
	EXPECT_EQ(menus.viewportRedraws, 3);
	SetMenuServices(previous);
}

} // namespace
} // namespace morvellian::test

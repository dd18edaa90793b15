// The overlay over the host's camera views on an 8-bit 640 x 480 surface: the crosshair's geometry, the
// swing arc's lifetime, the target label and bar against the "Enemy Health Bar" option, the use prompt
// in reach and that nothing is drawn while no camera view is active.
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "engine/assets.hpp"
#include "first_person/first_person.hpp"
#include "first_person/first_person_services.hpp"
#include "fixtures/fonts/font_folder.hpp"
#include "fonts/fonts.hpp"
#include "hud/camera_view_overlay.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_data.hpp"
#include "objects/object.hpp"
#include "options/options.hpp"
#include "panels/panel_layout.hpp"
#include "players/player.hpp"
#include "render/paletted_surface.hpp"
#include "utils/display.hpp"

namespace morvellian {
namespace {

// A pixel counts as drawn only when it differs from this index, so it must stay apart from the
// colours the tests look for (226, 228, 241 and 255).
constexpr uint8_t Backdrop = 3;

// The clock stands still at `now`, so tests place events by offsets from it. It starts well above
// the largest offset subtracted, 1000, because the unsigned subtraction would otherwise wrap.
class ViewServices : public FirstPersonServices {
public:
	bool IsHost3DView() override { return true; }
	bool IsGameRunning() override { return true; }
	uint32_t GetTicksMs() override { return now; }
	uint32_t now = 100000;
};

SdlSurfaceUniquePtr Blank(int width, int height)
{
	SdlSurfaceUniquePtr surface = CreatePalettedSurface(width, height);
	// Rows are filled one at a time because the pitch may be larger than the width.
	for (int y = 0; y < height; ++y)
		std::memset(static_cast<uint8_t *>(surface->pixels) + y * surface->pitch, Backdrop, static_cast<size_t>(width));
	return surface;
}

uint8_t PixelAt(const SdlSurfaceUniquePtr &surface, int x, int y)
{
	return static_cast<const uint8_t *>(surface->pixels)[y * surface->pitch + x];
}

// Copies only the visible width of each row. Padding up to the pitch is never set by `Blank`, so
// comparing it could make equal pictures look different.
std::vector<uint8_t> Bytes(const SdlSurfaceUniquePtr &surface)
{
	std::vector<uint8_t> bytes;
	for (int y = 0; y < surface->h; ++y) {
		const auto *row = static_cast<const uint8_t *>(surface->pixels) + y * surface->pitch;
		bytes.insert(bytes.end(), row, row + surface->w);
	}
	return bytes;
}

/// Pixels that differ from the backdrop in rows y0 .. y1 - 1.
int ChangedInRows(const SdlSurfaceUniquePtr &surface, int y0, int y1)
{
	int changed = 0;
	for (int y = y0; y < y1; ++y)
		for (int x = 0; x < surface->w; ++x)
			changed += PixelAt(surface, x, y) != Backdrop ? 1 : 0;
	return changed;
}

class CameraViewOverlayTest : public ::testing::Test {
protected:
	// The font files are written once for the whole suite, while each test switches to them in
	// `SetUp` and back in `TearDown`.
	static void SetUpTestSuite() { test::FontFolder::Write("overlay"); }
	static void TearDownTestSuite() { test::FontFolder::Remove(); }
	void SetUp() override
	{
		fonts_.Use();
		// Must match the surface size in `Draw`, since the tests expect positions such as the
		// centre (320, 240) on it.
		SetScreenSize(640, 480);
		ResetPlayerTable(1);
		MyPlayerId = 0;
		SetLocalPlayer(&PlayerTable[0]);
		PlayerTable[0].position.tile = ToTile({ 40, 40 });
		SetFirstPersonServices(&services);
		ResetFirstPersonState();
		OptionsInstance().Graphics.cameraMode.SetValue(CameraMode::FirstPerson);
		OptionsInstance().Gameplay.enemyHealthBar.SetValue(false);
		HostLook.look.flags = LookOn;
		CurrentLevelType = DTYPE_CATHEDRAL;
		// The monster's name is reached through two indices, all 0 here: the monster's slot, that
		// slot's type id, then this table.
		MonsterTypeTable.assign(1, MonsterTypeRecord {});
		MonsterTypeTable[0].name = "Fallen One";
		LevelMonsterTypes[0].typeId = 0;
		Monsters[0].typeSlot = 0;
		Monsters[0].uniqueId = 255;
		Monsters[0].maxLife = 640;
		// Half of the maximum, so the 120 pixel life bar should be filled for 60 pixels.
		Monsters[0].life = 320;
		Objects[0] = {};
		Objects[0].type = OBJ_CHEST2;
	}
	void TearDown() override
	{
		ResetFirstPersonState();
		// The services object is a member of the fixture, so the global pointer to it has to be
		// cleared before the fixture is destroyed.
		SetFirstPersonServices(nullptr);
		SetLocalPlayer(nullptr);
		OptionsInstance().Graphics.cameraMode.SetValue(CameraMode::Isometric);
		UnloadFonts();
		fonts_.Restore();
	}

	SdlSurfaceUniquePtr Draw()
	{
		// A new surface for each call keeps one picture's pixels out of the next, so two results
		// can be compared directly.
		SdlSurfaceUniquePtr screen = Blank(640, 480);
		DrawCameraViewOverlay(Surface(screen.get()));
		return screen;
	}

	test::FontFolder fonts_;
	ViewServices services;
};

TEST_F(CameraViewOverlayTest, TheCrosshairScalesWithTheSurfaceHeight)
{
	struct Case {
		int height;
		int scale;
	};
	// The scale is the number of whole 480s in the height: 959 still gives 1 and 960 gives 2.
	for (const Case c : { Case { 480, 1 }, Case { 959, 1 }, Case { 960, 2 }, Case { 1440, 3 } }) {
		SdlSurfaceUniquePtr screen = Blank(640, c.height);
		const Point centre { 320, c.height / 2 };
		DrawCrosshair(Surface(screen.get()), centre, 241);
		const int s = c.scale;
		const auto at = [&](int dx, int dy) { return PixelAt(screen, centre.x + dx, centre.y + dy); };
		// The centre square covers offsets 0 to s - 1, so equal gaps of 2 s make the offsets
		// uneven. With s = 2 the left arm runs from -5 to -12 and the right one from 6 to 13.
		for (int i = 0; i < 4 * s; ++i) {
			for (int k = 0; k < s; ++k) {
				EXPECT_EQ(at(-2 * s - 1 - i, k), 241) << c.height << " left arm " << i;
				EXPECT_EQ(at(3 * s + i, k), 241) << c.height << " right arm " << i;
				EXPECT_EQ(at(k, -2 * s - 1 - i), 241) << c.height << " upper arm " << i;
				EXPECT_EQ(at(k, 3 * s + i), 241) << c.height << " lower arm " << i;
			}
		}
		EXPECT_EQ(at(-6 * s - 1, 0), Backdrop) << c.height << " the arm ends after 4 s";
		EXPECT_EQ(at(-2 * s, 0), Backdrop) << c.height << " the gap of 2 s";
		EXPECT_EQ(at(-1, 0), Backdrop) << c.height;
		// Column -3 s lies within the left arm, whose rows are 0 to s - 1, so row s is the first
		// one below it.
		EXPECT_EQ(at(-3 * s, s), Backdrop) << c.height << " an arm is s thick";
		EXPECT_EQ(at(s - 1, s - 1), 241) << c.height << " the centre square";
		EXPECT_EQ(at(s, 0), Backdrop) << c.height;
		EXPECT_EQ(at(-2 * s - 1, -1), Backdrop) << c.height;
	}
}

TEST_F(CameraViewOverlayTest, NothingIsDrawnWhileNoCameraViewIsActive)
{
	// A swing 100 ms old, a target in reach, a hint and a message give the overlay plenty to draw,
	// so a blank result below can only come from the view being inactive.
	FirstPersonControl.timers = { services.now - 100, false, true, services.now + 1000 };
	CameraViewOverlay.target = { ViewTargetKind::Object, 0, true };
	CameraViewOverlay.hintUntilMs = services.now + 1000;
	CameraViewOverlay.message = "Saved";
	CameraViewOverlay.messageUntilMs = services.now + 1000;
	const std::vector<uint8_t> blank = Bytes(Blank(640, 480));
	EXPECT_NE(Bytes(Draw()), blank) << "drawn in the first-person view";
	OptionsInstance().Graphics.cameraMode.SetValue(CameraMode::Isometric);
	EXPECT_EQ(Bytes(Draw()), blank) << "the isometric view";
	// The camera mode is a valid one again, which leaves the cleared look flag as the only reason
	// for drawing nothing.
	OptionsInstance().Graphics.cameraMode.SetValue(CameraMode::ThirdPerson);
	HostLook.look.flags = 0;
	EXPECT_EQ(Bytes(Draw()), blank) << "host look off";
}

TEST_F(CameraViewOverlayTest, TheOverlayCrosshairHasItsShadowAndTurnsRedOnAnEnemyInReach)
{
	SdlSurfaceUniquePtr screen = Draw();
	EXPECT_EQ(PixelAt(screen, 320, 240), 241);
	EXPECT_EQ(PixelAt(screen, 314, 240), 241) << "the left arm's far end";
	EXPECT_EQ(PixelAt(screen, 313, 240), Backdrop);
	// At scale 1 the crosshair's own centre is the single pixel (320, 240), so this one can only
	// belong to the shadow.
	EXPECT_EQ(PixelAt(screen, 321, 241), 255) << "the shadow one pixel down and right";
	CameraViewOverlay.crosshairHidden = true;
	EXPECT_EQ(PixelAt(Draw(), 320, 240), Backdrop);
	CameraViewOverlay.crosshairHidden = false;
	CameraViewOverlay.target = { ViewTargetKind::Monster, 0, true };
	EXPECT_EQ(PixelAt(Draw(), 320, 240), 226);
	CameraViewOverlay.target.inReach = false;
	EXPECT_EQ(PixelAt(Draw(), 320, 240), 241);
}

TEST_F(CameraViewOverlayTest, TheSwingArcIsGone300MsAfterTheSwing)
{
	// With the crosshair hidden and no target set, any changed pixel counts as part of the arc.
	CameraViewOverlay.crosshairHidden = true;
	struct Case {
		uint32_t elapsed;
		bool drawn;
	};
	for (const Case c : { Case { 0, false }, Case { 60, true }, Case { 150, true }, Case { 250, true }, Case { 300, false }, Case { 1000, false } }) {
		FirstPersonControl.timers = { services.now - c.elapsed, false, true, 0 };
		EXPECT_EQ(ChangedInRows(Draw(), 0, 480) > 0, c.drawn) << c.elapsed;
	}
	// At 150 ms the arc was drawn in first person just above, so its absence now is due to the
	// view mode.
	FirstPersonControl.timers = { services.now - 150, false, true, 0 };
	OptionsInstance().Graphics.cameraMode.SetValue(CameraMode::ThirdPerson);
	EXPECT_EQ(ChangedInRows(Draw(), 0, 480), 0) << "the third-person view shows no 2D arc";
	OptionsInstance().Graphics.cameraMode.SetValue(CameraMode::FirstPerson);
	FirstPersonControl.timers = { services.now - 150, true, true, 0 };
	SdlSurfaceUniquePtr left = Draw();
	FirstPersonControl.timers = { services.now - 150, false, true, 0 };
	SdlSurfaceUniquePtr right = Draw();
	EXPECT_NE(Bytes(left), Bytes(right)) << "a left-hand swing is mirrored";
}

TEST_F(CameraViewOverlayTest, AMonsterGetsLabelAndBarOnlyWithoutTheEnemyHealthBar)
{
	CameraViewOverlay.crosshairHidden = true;
	// The target is out of reach, which must not hide a monster's name or bar.
	CameraViewOverlay.target = { ViewTargetKind::Monster, 0, false };
	EXPECT_EQ(BuildViewTargetLabel(CameraViewOverlay.target).text, "Fallen One");
	SdlSurfaceUniquePtr shown = Draw();
	// The range stops before row 22, so the bar's frame at row 23 cannot pass for the name.
	EXPECT_GT(ChangedInRows(shown, 6, 22), 0) << "the name";
	const int w = 120;
	// The bar starts at x = 260. With 320 of 640 life it is filled from 260 to 319, and 320 is the
	// first unfilled pixel.
	const int x = (640 - w) / 2;
	EXPECT_EQ(PixelAt(shown, x - 1, 23), 255) << "the bar's frame";
	EXPECT_EQ(PixelAt(shown, x, 24), 228) << "half the life filled";
	EXPECT_EQ(PixelAt(shown, x + w / 2 - 1, 24), 228);
	EXPECT_EQ(PixelAt(shown, x + w / 2, 24), 255);

	OptionsInstance().Gameplay.enemyHealthBar.SetValue(true);
	EXPECT_EQ(ChangedInRows(Draw(), 0, 480), 0) << "neither label nor bar";
	// `TearDown` does not reset this option, so it is put back here for tests outside this
	// fixture.
	OptionsInstance().Gameplay.enemyHealthBar.SetValue(false);
}

TEST_F(CameraViewOverlayTest, AChestInReachShowsTheUsePromptAndOutOfReachOnlyItsLabel)
{
	CameraViewOverlay.crosshairHidden = true;
	// The prompt sits 36 pixels above the main panel's top or the surface's bottom, whichever is
	// higher up.
	const int promptY = std::min(480, MainPanelRect().y) - 36;
	CameraViewOverlay.target = { ViewTargetKind::Object, 0, true };
	EXPECT_EQ(BuildViewTargetLabel(CameraViewOverlay.target).text, "Chest");
	SdlSurfaceUniquePtr near = Draw();
	EXPECT_GT(ChangedInRows(near, 6, 22), 0) << "the label";
	EXPECT_GT(ChangedInRows(near, promptY - 2, promptY + 14), 0) << "the prompt";
	CameraViewOverlay.target.inReach = false;
	SdlSurfaceUniquePtr far = Draw();
	EXPECT_GT(ChangedInRows(far, 6, 22), 0) << "the label";
	// Starts where the label's rows end, so a prompt drawn anywhere below the label would be
	// caught.
	EXPECT_EQ(ChangedInRows(far, 22, 480), 0) << "no prompt";
}

} // namespace
} // namespace morvellian

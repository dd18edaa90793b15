// The classic panels drawn on 8-bit surfaces: the flasks' rows, the message list and the experience bar.
#include <cstring>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "hud/control_panel.hpp"
#include "hud/experience_bar.hpp"
#include "hud/monster_health_bar.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_data.hpp"
#include "hud/player_messages.hpp"
#include "options/options.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "players/player.hpp"
#include "render/clx_draw.hpp"
#include "render/clx_encoding.hpp"
#include "render/paletted_surface.hpp"

namespace morvellian {
namespace {

// Draws HUD elements into in-memory 8-bit surfaces and reads single pixels back, so that the
// palette index found tells which image a pixel came from. Fill and layout calculations are also
// called directly and compared with worked numbers. The drawing reads shared globals (the local
// player, the open panels, the options, the art buffers), so a test has to set these before it
// draws, and the fixture or the test itself clears them afterwards. These three indices only have
// to differ from one another.
constexpr uint8_t Full = 7;
constexpr uint8_t Empty = 9;
constexpr uint8_t Backdrop = 3;

// Fills row by row because a surface's pitch can be larger than its width; the padding bytes are
// not written. The caller owns the surface returned.
SdlSurfaceUniquePtr Filled(int width, int height, uint8_t colour)
{
	SdlSurfaceUniquePtr surface = CreatePalettedSurface(width, height);
	for (int y = 0; y < height; ++y)
		std::memset(static_cast<uint8_t *>(surface->pixels) + y * surface->pitch, colour, static_cast<size_t>(width));
	return surface;
}

// Steps by the pitch, not the width, and does no bounds check, so the point has to lie on the
// surface.
uint8_t PixelAt(const SdlSurfaceUniquePtr &surface, int x, int y)
{
	return static_cast<const uint8_t *>(surface->pixels)[y * surface->pitch + x];
}

class HudTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// The screen size comes first because the tests take their expected positions from
		// MainPanelRect() and LeftPanelRect().
		SetScreenSize(640, 480);
		ResetPlayerTable(1);
		MyPlayerId = 0;
		// Taken after the table is reset, so that the pointer refers to the fresh entry.
		SetLocalPlayer(&PlayerTable[0]);
		OpenPanels = {};
	}
	// Clears the globals that would otherwise carry over into the next test. The options, the
	// cursor's monster and the health bar art are not covered here: the tests that use them switch
	// them off or free them at their own end.
	void TearDown() override
	{
		MainPanelBuffer.reset();
		EmptyLifeFlask.reset();
		ClearPlayerMessages();
		OpenPanels = {};
	}
};

TEST_F(HudTest, FlaskFillsFollowLifeAndManaAndAZeroMaximumGivesNone)
{
	Player &hero = *LocalPlayer();
	struct Case {
		int32_t current, maximum, fill;
	};
	// The scale runs from 0 to 81. Half life would be 40.5 and has to give 40, so the fill rounds
	// down. The last three cases are the edges: a maximum of 0 gives 0 without a division, life
	// above the maximum stops at 81, and negative life gives 0.
	for (const Case c : { Case { 64 * 50, 64 * 100, 40 }, Case { 64 * 100, 64 * 100, 81 }, Case { 0, 64 * 100, 0 }, Case { 64 * 10, 0, 0 },
	         Case { 64 * 200, 64 * 100, 81 }, Case { -64, 64 * 100, 0 } }) {
		hero._pHitPoints = c.current;
		hero._pMaxHP = c.maximum;
		// Mana gets the same pair of numbers as life, so one table checks both flasks.
		hero._pMana = c.current;
		hero._pMaxMana = c.maximum;
		UpdateFlaskFills();
		EXPECT_EQ(hero._pLifeOrbFill, c.fill) << c.current << " of " << c.maximum;
		EXPECT_EQ(hero._pManaOrbFill, c.fill) << c.current << " of " << c.maximum;
	}
}

TEST_F(HudTest, FlaskRowsShowTheEmptyImageAboveTheFill)
{
	// The panel buffer shows the flask full, the empty image empty; the body is 69 rows from the panel's
	// top, the dome 13 rows above it.
	const Rectangle &panel = MainPanelRect();
	MainPanelBuffer = Filled(640, 144, Full);
	EmptyLifeFlask = Filled(88, 88, Empty);
	struct Case {
		int fill;
		int emptyBodyRows;
		int emptyDomeRows;
	};
	// The expected rows follow two rules: the body shows 69 - fill empty rows and the dome 81 -
	// fill, each kept between 0 and its own height. Body and dome have 82 rows together on a scale
	// of 81, so going from 68 to 69 fills the last body row and the lowest dome row at once. A
	// fill of 75 leaves 81 - 75 = 6 empty dome rows.
	for (const Case c : { Case { 0, 69, 13 }, Case { 68, 1, 13 }, Case { 69, 0, 12 }, Case { 75, 0, 6 }, Case { 81, 0, 0 } }) {
		SdlSurfaceUniquePtr screen = Filled(640, 480, Backdrop);
		LocalPlayer()->_pLifeOrbFill = c.fill;
		DrawLifeFlaskBody(Surface(screen.get()), true);
		DrawLifeFlaskDome(Surface(screen.get()));
		// A column well inside the body, whose left edge is 96 pixels into the panel; the check at
		// panel.x + 95 below is the pixel just before that edge.
		const int bodyX = panel.x + 96 + 40;
		for (int row = 0; row < 69; ++row)
			ASSERT_EQ(PixelAt(screen, bodyX, panel.y + row), row < c.emptyBodyRows ? Empty : Full) << "fill " << c.fill << ", body row " << row;
		const int domeX = panel.x + 107 + 30;
		// The dome's rows count down from 13 above the panel, so row 12 is the one that touches
		// the body and the first to fill.
		for (int row = 0; row < 13; ++row)
			ASSERT_EQ(PixelAt(screen, domeX, panel.y - 13 + row), row < c.emptyDomeRows ? Empty : Full) << "fill " << c.fill << ", dome row " << row;
		EXPECT_EQ(PixelAt(screen, panel.x + 95, panel.y), Backdrop) << "nothing left of the flask";
	}

	// Without the filled rows only the drained part is drawn.
	SdlSurfaceUniquePtr screen = Filled(640, 480, Backdrop);
	// A fill of 40 leaves 69 - 40 = 29 drained rows, which are rows 0 to 28. Row 29 would be the
	// first filled one, and with false passed it keeps the backdrop.
	LocalPlayer()->_pLifeOrbFill = 40;
	DrawLifeFlaskBody(Surface(screen.get()), false);
	EXPECT_EQ(PixelAt(screen, panel.x + 100, panel.y + 28), Empty);
	EXPECT_EQ(PixelAt(screen, panel.x + 100, panel.y + 29), Backdrop);
}

TEST_F(HudTest, TheMessageListKeepsEightAndShowsThemForTenSeconds)
{
	for (int i = 0; i < 9; ++i)
		AddPlayerMessageTimed("message " + std::to_string(i), UiFlags::ColorRed);
	// Index 0 is the newest message and index 7 the oldest, so after nine additions "message 0" is
	// the one that went.
	EXPECT_EQ(PlayerMessages[0].text, "message 8");
	EXPECT_EQ(PlayerMessages[7].text, "message 1") << "the ninth message dropped the oldest";
	EXPECT_EQ(PlayerMessages[0].prefixLength, 0u) << "an event text has no prefix";
	EXPECT_EQ(PlayerMessages[0].style, UiFlags::ColorRed);

	// Ages are measured from the newest message's own time instead of the running clock, so the
	// results don't depend on how long the test takes.
	const uint32_t now = PlayerMessages[0].time;
	std::vector<PlayerMessageBand> bands = LayOutPlayerMessages(now, 640);
	ASSERT_EQ(bands.size(), 8u);
	EXPECT_EQ(bands[0].band.y + bands[0].band.height, MainPanelRect().y - 13) << "the newest lowest";
	EXPECT_LT(bands[1].band.y, bands[0].band.y);
	// The canvas is 640 wide and the band starts at 10, so 540 is the cap and not simply the room
	// that is left.
	EXPECT_EQ(bands[0].band.width, 540) << "the width is capped";
	EXPECT_EQ(bands[0].band.x, 10);

	// A message exactly 10000 ms old is gone, and the stack stops at it; at 9999 ms it shows.
	PlayerMessages[3].time = now - 10000;
	// Only messages 0 to 2 remain. Messages 4 to 7 are still young enough, but they sit above the
	// expired one and are dropped with it. The times are unsigned 32-bit values: if now is below
	// 10000 the stored time wraps, and subtracting it from now still gives 10000.
	EXPECT_EQ(LayOutPlayerMessages(now, 640).size(), 3u);
	PlayerMessages[3].time = now - 9999;
	EXPECT_EQ(LayOutPlayerMessages(now, 640).size(), 8u);
	// Moves every stored time 20000 ms back, which makes the messages look that much older against
	// the same now.
	ShiftPlayerMessageTimes(-20000);
	EXPECT_TRUE(LayOutPlayerMessages(now, 640).empty()) << "every message expired";
	OpenPanels.chatOpen = true;
	EXPECT_EQ(LayOutPlayerMessages(now, 640).size(), 8u) << "the open chat line shows every kept message";
	OpenPanels.chatOpen = false;
	// Undoes the shift, so that in the panel checks below an empty result can only come from the
	// lack of room and not from age.
	ShiftPlayerMessageTimes(20000);

	// A left panel moves the list beside it; with both side panels open on the classic canvas the room is
	// below 300 pixels and nothing shows.
	OpenPanels.CharacterPanelOpen = true;
	bands = LayOutPlayerMessages(now, 640);
	ASSERT_FALSE(bands.empty());
	EXPECT_EQ(bands[0].band.x, LeftPanelRect().x + LeftPanelRect().width + 10);
	OpenPanels.InventoryOpen = true;
	EXPECT_TRUE(LayOutPlayerMessages(now, 640).empty());

	ClearPlayerMessages();
	EXPECT_TRUE(LayOutPlayerMessages(now, 640).empty());
}

TEST_F(HudTest, AChatLineKeepsItsSenderPrefixApart)
{
	Player &sender = *LocalPlayer();
	std::strcpy(sender._pName, "Aria");
	sender._pLevel = 12;
	AddPlayerChatMessage(sender, "hello there");
	EXPECT_EQ(PlayerMessages[0].text, "Aria (lvl 12): hello there");
	// The prefix includes the colon and the space after it: 15 bytes here.
	EXPECT_EQ(PlayerMessages[0].prefixLength, std::string("Aria (lvl 12): ").size());
	EXPECT_EQ(PlayerMessages[0].style, UiFlags::ColorWhite);
	const std::vector<PlayerMessageBand> bands = LayOutPlayerMessages(PlayerMessages[0].time, 640);
	ASSERT_EQ(bands.size(), 1u);
	// Uses the band's own prefixBytes because wrapping can insert line breaks, after which an
	// offset into the stored text need not match one into the wrapped text.
	EXPECT_EQ(bands[0].wrapped.substr(0, bands[0].prefixBytes), "Aria (lvl 12): ");
}

TEST(ExperienceBar, TheFillingFollowsTheExperienceBetweenTheThresholds)
{
	struct Case {
		uint32_t experience, previous, next;
		int length;
	};
	// The full bar is 307 pixels and the length rounds down: 1000 of 2000 is 153.5 and gives 153,
	// and 4619 between 2000 and 4620 is 2619 / 2620 * 307 = 306.9 and gives 306. Only reaching the
	// next threshold gives the full 307.
	for (const Case c : { Case { 0, 0, 2000, 0 }, Case { 1000, 0, 2000, 153 }, Case { 1999, 0, 2000, 306 }, Case { 2000, 0, 2000, 307 },
	         Case { 4619, 2000, 4620, 306 }, Case { 307, 0, 307, 307 }, Case { 100, 0, 100000, 0 } }) {
		const std::optional<ExperienceBarFill> fill = ComputeExperienceBarFill(c.experience, c.previous, c.next);
		ASSERT_TRUE(fill.has_value()) << c.experience;
		EXPECT_EQ(fill->length, c.length) << c.experience << " between " << c.previous << " and " << c.next;
		// The ramp index has to stay within 0 to 11 even at an empty or a full bar, since it
		// selects a colour in the ramp.
		EXPECT_GE(fill->rampIndex, 0);
		EXPECT_LE(fill->rampIndex, 11);
	}
	// One point below the next threshold, with more than 307 points between them: the cap is near the
	// ramp's end.
	const std::optional<ExperienceBarFill> nearEnd = ComputeExperienceBarFill(4619, 2000, 4620);
	EXPECT_GE(nearEnd->rampIndex, 8);
	EXPECT_FALSE(ComputeExperienceBarFill(1999, 2000, 4620).has_value()) << "below the previous threshold";
}

TEST_F(HudTest, TheExperienceBarAtTheMaximumLevelIsFullInItsOwnColours)
{
	// Without an experience table every level is the maximum.
	OptionsInstance().Gameplay.experienceBar.SetValue(true);
	SdlSurfaceUniquePtr screen = Filled(640, 480, Backdrop);
	DrawExperienceBar(Surface(screen.get()));
	const Rectangle &panel = MainPanelRect();
	// The first filled column. The filling is 307 pixels wide, so x0 + 306 is its last column, and
	// the columns on both sides of it have to keep the backdrop.
	const int x0 = panel.x + panel.width / 2 - 155 + 3;
	const int bottom = panel.y + panel.height;
	const std::pair<int, uint8_t> rows[] { { bottom - 8, 199 }, { bottom - 7, 196 }, { bottom - 6, 202 } };
	for (const auto &[y, colour] : rows) {
		EXPECT_EQ(PixelAt(screen, x0 - 1, y), Backdrop);
		EXPECT_EQ(PixelAt(screen, x0, y), colour);
		EXPECT_EQ(PixelAt(screen, x0 + 306, y), colour);
		EXPECT_EQ(PixelAt(screen, x0 + 307, y), Backdrop);
	}
	OpenPanels.chatOpen = true;
	screen = Filled(640, 480, Backdrop);
	DrawExperienceBar(Surface(screen.get()));
	EXPECT_EQ(PixelAt(screen, x0, bottom - 8), Backdrop) << "hidden while the chat line is open";
	OptionsInstance().Gameplay.experienceBar.SetValue(false);
	OpenPanels.chatOpen = false;
	// Draws on the same screen again: the call with the chat line open left it untouched, so any
	// change now would come from this call.
	DrawExperienceBar(Surface(screen.get()));
	EXPECT_EQ(PixelAt(screen, x0, bottom - 8), Backdrop) << "the option is off";

	// The end cap: three pixels from the ramp, clipped to the surface.
	screen = Filled(8, 8, Backdrop);
	// The cap starts one row below the given point. For index 8 its rows use ramp entries 6, 8 and
	// 4, and for index 11 the first row uses entry 8. That fits three quarters of the index,
	// rounded down (8.25 gives 8), and not a fixed step of 2.
	DrawExperienceBarEndCap(Surface(screen.get()), { 2, 2 }, 8, ExperienceBarRamp);
	EXPECT_EQ(PixelAt(screen, 2, 3), ExperienceBarRamp[6]);
	EXPECT_EQ(PixelAt(screen, 2, 4), ExperienceBarRamp[8]);
	EXPECT_EQ(PixelAt(screen, 2, 5), ExperienceBarRamp[4]);
	// From y = 6 the cap covers rows 7, 8 and 9, of which only row 7 lies on the 8-pixel-high
	// surface.
	DrawExperienceBarEndCap(Surface(screen.get()), { 7, 6 }, 11, ExperienceBarRamp);
	EXPECT_EQ(PixelAt(screen, 7, 7), ExperienceBarRamp[8]) << "the rows below the surface are left out";
}

// An exact multiple of the maximum shows a full bar with the lower multiplier: 12800 of 6400 is
// 6400 with x1, not an empty bar with x2. Otherwise the multiplier counts the whole maximums and
// the bar shows the rest: 16000 - 2 * 6400 = 3200, which is 100 of 200 pixels.
TEST(MonsterHealthBar, LifeAboveTheMaximumShowsAsAMultiplier)
{
	struct Case {
		int32_t life, maximum;
		int32_t shown, multiplier;
		int width;
	};
	// clang-format off
	for (const Case c : {
	         Case { 6400, 6400, 6400, 0, 200 },   // full
	         Case { 3200, 6400, 3200, 0, 100 },   // half
	         Case { 12800, 6400, 6400, 1, 200 },  // twice the maximum: a full bar and x1
	         Case { 16000, 6400, 3200, 2, 100 },  // two and a half times: half a bar and x2
	         Case { 0, 6400, 0, 0, 0 },
	         Case { 100, 0, 0, 0, 0 },            // no maximum: nothing, and no division by zero
	     }) {
		// clang-format on
		const HealthBarFill fill = ComputeHealthBarFill(c.life, c.maximum, 200);
		EXPECT_EQ(fill.life, c.shown) << c.life << " of " << c.maximum;
		EXPECT_EQ(fill.multiplier, c.multiplier) << c.life << " of " << c.maximum;
		EXPECT_EQ(fill.width, c.width) << c.life << " of " << c.maximum;
	}
	const std::array<uint8_t, 256> colours = MultipliedBarColours();
	// Only 234 to 236 are moved, each down by 49; the entries checked on either side, 233 and 237,
	// map to themselves.
	EXPECT_EQ(colours[233], 233);
	EXPECT_EQ(colours[234], 185);
	EXPECT_EQ(colours[236], 187);
	EXPECT_EQ(colours[237], 237);
	EXPECT_EQ(MonsterClassFrameColour(0), 248);
	EXPECT_EQ(MonsterClassFrameColour(1), 232);
	EXPECT_EQ(MonsterClassFrameColour(2), 150);
}

TEST_F(HudTest, TheHealthBarOfTheMonsterUnderTheCursorOnAn8BitSurface)
{
	// A 40 x 16 box of colour 20 and a 32 x 8 bar of colour 235 (the multiplied copy: 186).
	SdlSurfaceUniquePtr boxArt = Filled(40, 16, 20);
	SdlSurfaceUniquePtr barArt = Filled(32, 8, 235);
	// Encodes a surface as a sprite and returns a set that owns its bytes. The encoded list is
	// local to the lambda, so its data is copied out before it is destroyed.
	const auto owned = [](const SdlSurfaceUniquePtr &art) {
		OwnedClxSpriteList list = EncodeSurfaceAsClx(Surface(art.get()), 1, std::nullopt);
		const size_t size = static_cast<size_t>(list.list().dataSize());
		auto bytes = std::make_unique<uint8_t[]>(size);
		std::memcpy(bytes.get(), list.data(), size);
		return OwnedClxSpriteSet(std::move(bytes), 0);
	};
	OptionsInstance().Gameplay.enemyHealthBar.SetValue(true);
	OptionsInstance().Gameplay.showMonsterType.SetValue(false);
	HealthBarArt.box = owned(boxArt);
	HealthBarArt.bar = owned(barArt);
	// Encoded a second time instead of shared with the plain bar, because the next line recolours
	// it in place and the plain bar has to keep 235.
	HealthBarArt.multipliedBar = owned(barArt);
	TranslateClxListColors(HealthBarArt.multipliedBar.list(), MultipliedBarColours().data());
	// One type record is enough: the monster's slot 0 leads to type 0, which has to exist in the
	// table.
	MonsterTypeTable.assign(1, MonsterTypeRecord {});
	LevelMonsterTypes[0].typeId = 0;
	Monster &monster = Monsters[0];
	monster.typeSlot = 0;
	monster.maxLife = 6400;
	// Monster 0 becomes the one under the cursor; -1, set at the end, means none.
	GetItemServices().targets.monster = 0;
	CurrentLevelType = 1;

	// The box is centred, so it starts at x = 300 with its top at row 18. The bar is inset by (40
	// - 32) / 2 = 4 across and (16 - 8) / 2 = 4 down, hence x + 4 and row 22 below.
	const int x = (640 - 40) / 2;
	struct Case {
		int32_t life;
		int filledTo;
		uint8_t colour;
	};
	// The bar is 32 pixels wide, so half life fills 16. Life of 16000 leaves 3200 of 6400 after
	// two whole maximums: again 16 pixels, but in the multiplied colour.
	for (const Case c : { Case { 6400, 32, 235 }, Case { 3200, 16, 235 }, Case { 12800, 32, 186 }, Case { 16000, 16, 186 } }) {
		monster.life = c.life;
		SdlSurfaceUniquePtr screen = Filled(640, 480, Backdrop);
		DrawMonsterHealthBar(Surface(screen.get()));
		EXPECT_EQ(PixelAt(screen, x, 18), 20) << "the box's corner";
		EXPECT_EQ(PixelAt(screen, x + 4, 22), c.colour) << c.life;
		EXPECT_EQ(PixelAt(screen, x + 4 + c.filledTo - 1, 22), c.colour) << c.life;
		EXPECT_NE(PixelAt(screen, x + 4 + c.filledTo, 22), c.colour) << c.life;
	}
	// Level type 0 is the town. The monster and the art are still set, so only the level type can
	// keep the bar from being drawn.
	CurrentLevelType = 0;
	SdlSurfaceUniquePtr screen = Filled(640, 480, Backdrop);
	DrawMonsterHealthBar(Surface(screen.get()));
	EXPECT_EQ(PixelAt(screen, x, 18), Backdrop) << "nothing in town";
	GetItemServices().targets.monster = -1;
	FreeMonsterHealthBarArt();
	OptionsInstance().Gameplay.enemyHealthBar.SetValue(false);
}

} // namespace
} // namespace morvellian

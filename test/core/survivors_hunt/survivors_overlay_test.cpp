// The Survivors overlay: its panel and card rectangles, the experience bar, the key hints and the boss
// line's choice, and what it draws on a paletted surface: soul markers only where the player can see them
// on the surface, the end panel over an open draft, nothing while the game menu is open.
#include "survivors_hunt/survivors_overlay.hpp"

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <SDL.h>
#include <gtest/gtest.h>

#include "fixtures/fonts/font_folder.hpp"
#include "fixtures/saves/save_fixtures.hpp"
#include "levels/level_grids.hpp"
#include "engine/blend_tables.hpp"
#include "monsters/monster.hpp"
#include "players/player.hpp"
#include "palette/blend_builder.hpp"
#include "survivors/survivors_profile.hpp"
#include "survivors/survivors_services.hpp"
#include "survivors_hunt/hunt_rules.hpp"
#include "survivors_hunt/hunter_build.hpp"
#include "survivors_hunt/survivors_run.hpp"
#include "utils/fnv1a.hpp"

namespace morvellian {
namespace {

// Each expected rectangle is { x, y, width, height }. The end panel is centred and then moved 10
// down: at 640 x 480, x = (640 - 600) / 2 = 20 and y = (480 - 190) / 2 + 10 = 155. At 400 x 200
// the same sum gives y 15, so the floor of 70 takes over, and the width shrinks to 400 - 2 * 12 =
// 376.
TEST(SurvivorsOverlayLayoutTest, PanelsAndCardsSitWhereTheyBelong)
{
	EXPECT_EQ(SurvivorsHudPanelRect(640, false), (Rectangle { 20, 8, 600, 70 }));
	EXPECT_EQ(SurvivorsHudPanelRect(640, true), (Rectangle { 20, 8, 600, 88 }));
	EXPECT_EQ(SurvivorsCampBannerRect(640), (Rectangle { 110, 8, 420, 46 }));
	EXPECT_EQ(SurvivorsEndPanelRect(640, 480), (Rectangle { 20, 155, 600, 190 }));
	EXPECT_EQ(SurvivorsDraftPanelRect(640, 480), (Rectangle { 12, 75, 616, 330 }));
	EXPECT_EQ(SurvivorsEndPanelRect(400, 200), (Rectangle { 12, 70, 376, 190 })) << "never above y 70";

	// The cards stand 8 pixels apart, so at 1920 each x is 293 + 8 = 301 after the last: 512, 813,
	// 1114. Offer 7 gets the rectangle of offer 2, so an index past the end is held to the last
	// card. The banish button is inset 8 from the card's sides and bottom: 512 + 8 = 520 and 423 +
	// 208 - 24 - 8 = 599.
	const struct {
		uint32_t offer;
		int width;
		int height;
		Rectangle card;
		Rectangle banish;
	} cases[] = {
		{ 0, 1920, 1080, { 512, 423, 293, 208 }, { 520, 599, 277, 24 } },
		{ 1, 1920, 1080, { 813, 423, 293, 208 }, { 821, 599, 277, 24 } },
		{ 2, 1920, 1080, { 1114, 423, 293, 208 }, { 1122, 599, 277, 24 } },
		{ 7, 1920, 1080, { 1114, 423, 293, 208 }, { 1122, 599, 277, 24 } },
		{ 0, 640, 340, { 24, 60, 192, 208 }, { 32, 236, 176, 24 } },
		{ 1, 640, 400, { 224, 83, 192, 208 }, { 232, 259, 176, 24 } },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << c.offer << " at " << c.width << "x" << c.height);
		EXPECT_EQ(GetSurvivorsOfferCardRect(c.offer, c.width, c.height), c.card);
		EXPECT_EQ(GetSurvivorsBanishButtonRect(c.offer, c.width, c.height), c.banish);
	}
	// The two buttons are centred as a pair: 128 + 12 + 128 = 268 wide, from 826 to 1094 around
	// the middle 960.
	EXPECT_EQ(SurvivorsRerollButtonRect(1920, 1080), (Rectangle { 826, 643, 128, 30 }));
	EXPECT_EQ(SurvivorsSkipButtonRect(1920, 1080), (Rectangle { 966, 643, 128, 30 }));

	// 82 and 100 lie 4 pixels under the two HUD panel heights tested above, whose bottoms are 8 +
	// 70 = 78 and 8 + 88 = 96.
	EXPECT_EQ(SurvivorsBossLineTop(480, false, false), 82);
	EXPECT_EQ(SurvivorsBossLineTop(480, false, true), 100);
	EXPECT_EQ(SurvivorsBossLineTop(480, true, true), 96);
	EXPECT_EQ(SurvivorsBossLineTop(1080, true, false), 143);
}

TEST(SurvivorsOverlayLayoutTest, ExperienceBarHintsAndBossLine)
{
	// Level 1 needs 13 souls, so 10 of them fill 584 * 10 / 13 = 449 pixels, rounded down. The
	// next line makes the bar as wide as the need, which gives one pixel per soul.
	EXPECT_EQ(SurvivorsExperienceFill(584, 1, 10), 584 * 10 / 13);
	EXPECT_EQ(SurvivorsExperienceFill(13, 1, 10), 10);
	EXPECT_EQ(SurvivorsExperienceFill(584, 1, 40), 584) << "a level-up waiting for its draft shows a full bar";
	EXPECT_EQ(SurvivorsExperienceFill(584, 1, 0), 0);
	// With the bar as wide as the need, one soul short must leave one pixel empty, so a need that
	// is off by one shows. The product 67508 * 67507 is about 4.56 billion, more than 32 bits
	// hold, so the multiplication has to be done in a wider type.
	EXPECT_EQ(SurvivorsExperienceFill(67508, 1000, 67507), 67507);
	EXPECT_EQ(SurvivorsExperienceFill(67508, 5000, 67507), 67507) << "the need stays 67508 from level 1000";
	EXPECT_EQ(SurvivorsExperienceFill(67508, UINT32_MAX, 67508), 67508);
	EXPECT_EQ(SurvivorsExperienceFill(600, 5000, 67508 / 2), 300);

	// The two flags work separately: the first drops the travel hint, the second the shop hint.
	// The three spaces belong to each hint, so an empty label still leaves them in front.
	EXPECT_EQ(SurvivorsHintLine("Edge 1", false, false), "Edge 1   N: Travel at edge   V: Shop");
	EXPECT_EQ(SurvivorsHintLine("Edge 1", false, true), "Edge 1   N: Travel at edge");
	EXPECT_EQ(SurvivorsHintLine("Edge 1", true, true), "Edge 1");
	EXPECT_EQ(SurvivorsHintLine("", true, false), "   V: Shop");

	// -1 stands for no monster. The first argument is taken unless it is -1, then the second.
	EXPECT_EQ(SurvivorsBossLineMonster(3, 7), 3) << "the guardian's line wins";
	EXPECT_EQ(SurvivorsBossLineMonster(-1, 7), 7);
	EXPECT_EQ(SurvivorsBossLineMonster(-1, -1), -1);

	EXPECT_EQ(SurvivorsGearText(0), "");
	EXPECT_EQ(SurvivorsGearText(1), "Gear: syncing - wait before changing hosts");
	EXPECT_EQ(SurvivorsGearText(4), "Gear: saved on this host");

	// The allowed centres run from 4 to 635 across and 4 to 475 down, both ends included. A marker
	// reaches 3 pixels from its centre, so one at the limit still fits whole with a pixel to
	// spare.
	for (const auto &[point, inside] : { std::pair { Point { 4, 4 }, true }, std::pair { Point { 3, 4 }, false }, std::pair { Point { 4, 3 }, false },
	         std::pair { Point { 635, 475 }, true }, std::pair { Point { 636, 200 }, false }, std::pair { Point { 200, 476 }, false } })
		EXPECT_EQ(IsSoulMarkerOnSurface(point, 640, 480), inside) << point.x << "," << point.y;
}

/// An 8-bit 640 x 480 surface filled with one colour.
class SurvivorsOverlayDrawTest : public ::testing::Test {
protected:
	// A pixel that still holds this index counts as not drawn, so the tests tell drawn from
	// undrawn by comparing with it.
	static constexpr uint8_t Ground = 77;

	void SetUp() override
	{
		sdl.reset(SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 8, SDL_PIXELFORMAT_INDEX8));
		ASSERT_NE(sdl, nullptr);
		// The fill covers pitch * 480 bytes because a row may be longer than its 640 pixels.
		std::memset(sdl->pixels, Ground, static_cast<size_t>(sdl->pitch) * 480);
		std::memset(DungeonFlagMap, 0, sizeof(DungeonFlagMap));
		ResetSurvivorsProfileState();
		SetSurvivorsMode(true);
		GetSurvivorsRun().started = true;
	}
	void TearDown() override
	{
		SetSurvivorsMode(false);
		std::memset(DungeonFlagMap, 0, sizeof(DungeonFlagMap));
		ResetSurvivorsProfileState();
	}
	// Rows are stepped by pitch, not by width. Nothing checks the range, so x and y must lie on
	// the surface.
	[[nodiscard]] uint8_t At(int x, int y) const { return static_cast<const uint8_t *>(sdl->pixels)[y * sdl->pitch + x]; }
	void Draw(const SurvivorsOverlayFrame &frame = {}) { DrawSurvivorsOverlay(Surface(sdl.get()), frame); }

	struct FreeSurface {
		void operator()(SDL_Surface *surface) const { SDL_FreeSurface(surface); }
	};
	// The fixture owns the surface and frees it through SDL_FreeSurface; Draw only lends the
	// pointer out.
	std::unique_ptr<SDL_Surface, FreeSurface> sdl;
	test::ScratchPrefPath prefPath;
};

TEST_F(SurvivorsOverlayDrawTest, SoulMarkersOnlyWhereTheyCanBeSeen)
{
	SurvivorsRun &run = GetSurvivorsRun();
	// Five souls, one drawn. Tile 10 is visible and on the surface, 11 lacks the 0x02 flag, 12
	// projects too close to the edge, 13 has no projection, and -1 lies outside the flag map, so
	// its column must not be looked up.
	run.souls = { { 10, 10, 1 }, { 11, 10, 1 }, { 12, 10, 1 }, { 13, 10, 1 }, { -1, 10, 1 } };
	DungeonFlagMap[10][10] = 0x02;
	DungeonFlagMap[11][10] = 0x01; // seen once, not visible now
	DungeonFlagMap[12][10] = 0x02;
	DungeonFlagMap[13][10] = 0x02;
	SurvivorsOverlayFrame frame;
	frame.classicHudHidden = true;
	frame.projectTile = [](Point tile) -> std::optional<Point> {
		switch (tile.x) {
		case 10: return Point { 300, 300 };
		case 11: return Point { 320, 300 };
		case 12: return Point { 3, 300 }; // on the outermost pixels
		default: return std::nullopt;     // behind the camera
		}
	};
	Draw(frame);
	// The marker covers the points where |dx| + |dy| is at most 3. (297, 300) has 3 and is drawn,
	// while (297, 299) has 3 + 1 = 4 and stays Ground.
	EXPECT_EQ(At(300, 300), 130);
	EXPECT_EQ(At(297, 300), 130);
	EXPECT_EQ(At(303, 300), 130);
	EXPECT_EQ(At(300, 297), 130);
	EXPECT_EQ(At(300, 303), 130);
	EXPECT_EQ(At(297, 299), Ground) << "a diamond, not a square";
	EXPECT_EQ(At(320, 300), Ground);
	EXPECT_EQ(At(3, 300), Ground);
	EXPECT_EQ(At(5, 300), Ground);
	EXPECT_EQ(At(20, 30), Ground) << "no run HUD while the classic HUD is hidden";
}

TEST_F(SurvivorsOverlayDrawTest, EndPanelWinsOverTheDraftAndTheMenuHidesBoth)
{
	SurvivorsRun &run = GetSurvivorsRun();
	run.runOver = true;
	// Both panels are due at once, so the draws below show which one wins.
	run.hunters[LocalHunterSlot()].draftOpen = true;
	SurvivorsOverlayFrame frame;
	frame.gameMenuOpen = true;
	Draw(frame);
	// The probe points are chosen by what covers them: (30, 20) lies in the HUD panel, (30, 200)
	// in both the end and the draft panel, and (14, 400) in the draft panel alone, as the end
	// panel starts at x 20 and ends above y 345.
	EXPECT_NE(At(30, 20), Ground) << "the run HUD's dark panel";
	EXPECT_EQ(At(30, 200), Ground) << "no panel while the game menu is open";
	EXPECT_EQ(At(14, 400), Ground);

	frame.gameMenuOpen = false;
	Draw(frame);
	EXPECT_NE(At(30, 200), Ground) << "the end panel (20, 155, 600, 190)";
	EXPECT_EQ(At(14, 400), Ground) << "the draft panel (12, 75, 616, 330) is not drawn";

	run.runOver = false;
	Draw(frame);
	EXPECT_NE(At(14, 400), Ground) << "now the draft panel";

	SetSurvivorsCampMode(true);
	// Earlier draws stay on the surface, so it has to be refilled here. Otherwise (30, 20) and
	// (14, 400) would still hold the hunt's panels, and (112, 10), which the HUD panel also
	// covers, would pass without a banner.
	std::memset(sdl->pixels, Ground, static_cast<size_t>(sdl->pitch) * 480);
	Draw(frame);
	EXPECT_NE(At(112, 10), Ground) << "the camp banner (110, 8, 420, 46)";
	EXPECT_EQ(At(30, 20), Ground) << "nothing of the hunt in the camp";
	EXPECT_EQ(At(14, 400), Ground);
}

TEST_F(SurvivorsOverlayDrawTest, NothingOutsideTheMode)
{
	GetSurvivorsRun().runOver = true;
	SetSurvivorsMode(false);
	Draw();
	// Every seventh pixel both ways gives 69 * 92 = 6348 samples, far closer together than the
	// size of any panel.
	for (int y = 0; y < 480; y += 7) {
		for (int x = 0; x < 640; x += 7)
			ASSERT_EQ(At(x, y), Ground) << x << "," << y;
	}
}

/// The overlay's faces drawn with the test font over a made-up palette on the 640 x 480 surface, as hashes
/// of reviewed pictures: SK_SURVIVORS_OVERLAY_BMP_DIR=<folder> writes each surface as a BMP.
class SurvivorsOverlayGoldenTest : public SurvivorsOverlayDrawTest {
protected:
	static void SetUpTestSuite() { test::FontFolder::Write("survivors-overlay"); }
	static void TearDownTestSuite() { test::FontFolder::Remove(); }
	void SetUp() override
	{
		// The base comes first because it makes the surface and switches the mode on; TearDown
		// runs the other way round and calls the base last.
		SurvivorsOverlayDrawTest::SetUp();
		fonts.Use();
		for (int i = 0; i < 256; ++i)
			palette[i] = { static_cast<uint8_t>(i), static_cast<uint8_t>((i * 7) & 255), static_cast<uint8_t>((i * 13) & 255), 255 };
		// The blend tables are built from the palette, so it must be filled before this call.
		GenerateBlendTables(palette, -1, -1);
		SurvivorsRun &run = GetSurvivorsRun();
		run.act = 1;
		run.difficulty = 1;
		run.actTick = 20 * 65;
		run.runTick = 20 * 305;
		run.kills = 42;
		run.actsCleared = 1;
		run.bossesDefeated = 1;
		run.shardsEarned = 33;
		SurvivorsHunter &hunter = run.hunters[LocalHunterSlot()];
		hunter.inRun = true;
		hunter.level = 4;
		hunter.soulExperience = 20;
		ResetPlayerTable(1);
		Player &hero = PlayerTable[0];
		hero._pMaxHPBase = hero._pMaxHP = hero._pHPBase = hero._pHitPoints = 64 * 40;
		ResetAllHunterBuilds(0);
		BeginHunterBuild(hero, {}, 12345);
	}
	void TearDown() override
	{
		fonts.Restore();
		ResetAllHunterBuilds(0);
		// The tables are global and outlive the fixture, so they are cleared to keep later tests
		// from blending with this palette.
		std::memset(BlendTable, 0, sizeof(BlendTable));
		std::memset(PairBlendTable, 0, sizeof(PairBlendTable));
		SurvivorsOverlayDrawTest::TearDown();
	}
	uint64_t Hash(std::string_view name)
	{
		if (const char *folder = std::getenv("SK_SURVIVORS_OVERLAY_BMP_DIR"); folder != nullptr) {
			// The surface gets its colours only for the BMP. The hash reads palette indices, so it
			// is the same with or without the export.
			SDL_SetPaletteColors(sdl->format->palette, palette.data(), 0, 256);
			SDL_SaveBMP(sdl.get(), (std::filesystem::path(folder) / (std::string(name) + ".bmp")).c_str());
		}
		// Each row's hash seeds the next one, and only 640 bytes of a row are read, which keeps
		// padding at the row's end out of the result.
		uint64_t hash = Fnv1a64Start;
		for (int y = 0; y < sdl->h; ++y)
			hash = Fnv1a64(std::string_view(static_cast<const char *>(sdl->pixels) + static_cast<ptrdiff_t>(y) * sdl->pitch, 640), hash);
		return hash;
	}

	test::FontFolder fonts;
	std::array<SDL_Color, 256> palette {};
};

TEST_F(SurvivorsOverlayGoldenTest, HudDraftAndEndPanel)
{
	Draw();
	const uint64_t hud = Hash("hud");
	EXPECT_EQ(hud, 0xdb339c542a294829u) << std::hex << hud;

	std::memset(sdl->pixels, Ground, static_cast<size_t>(sdl->pitch) * 480);
	// Exactly the need of level 4, the level SetUp gave the hunter, so a draft is due without a
	// soul to spare.
	GetSurvivorsRun().hunters[LocalHunterSlot()].soulExperience = SoulLevelNeed(4);
	SelectHunterBuild(LocalHunterSlot());
	OpenDraftIfDue();
	ASSERT_TRUE(GetSurvivorsRun().hunters[LocalHunterSlot()].draftOpen);
	Draw();
	const uint64_t draft = Hash("draft");
	EXPECT_EQ(draft, 0xf65c32f15a55a3e0u) << std::hex << draft;

	std::memset(sdl->pixels, Ground, static_cast<size_t>(sdl->pitch) * 480);
	// The draft is still open here, so this picture also depends on the end panel taking its
	// place.
	GetSurvivorsRun().runOver = true;
	GetSurvivorsRun().victory = true;
	Draw();
	const uint64_t end = Hash("end");
	EXPECT_EQ(end, 0xfea5423097c1b179u) << std::hex << end;
}

} // namespace
} // namespace morvellian

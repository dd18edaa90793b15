// The front end's background picture: drawn under a list screen's texts in the picture's own colours,
// which the screen keeps; a missing picture or one without a palette leaves the screen on black in the
// front end's colours.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "engine/assets.hpp"
#include "engine/back_buffer.hpp"
#include "fixtures/pcx/pcx_writer.hpp"
#include "menus/frontend_background.hpp"
#include "menus/list_screen.hpp"
#include "palette/palette.hpp"
#include "utils/display.hpp"

namespace morvellian {
namespace {

constexpr uint8_t Art = 77;
// Where the picture holds the art colour, relative to its top-left corner.
constexpr Rectangle ArtBlock { 10, 10, 40, 30 };

bool SameColour(SDL_Color a, SDL_Color b)
{
	return a.r == b.r && a.g == b.g && a.b == b.b;
}

class FrontendBackgroundTest : public testing::Test {
protected:
	void SetUp() override
	{
		char pattern[] = "/tmp/frontend_background_XXXXXX";
		ASSERT_NE(mkdtemp(pattern), nullptr);
		folder = pattern;
		std::filesystem::create_directories(folder + "/ui_art");
		std::filesystem::create_directories(folder + "/levels/towndata");
		// The front end's own colours: every index grey 3.
		std::ofstream(folder + "/levels/towndata/town.pal", std::ios::binary) << std::string(768, '\3');
		previousFolders = OverrideFolders;
		OverrideFolders = { folder + "/" };
		ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
		StoreScreenSize(800, 600);
		InitPaletteAndBackBuffer();
	}
	void TearDown() override
	{
		UiFreeBackground();
		ShutdownDisplay();
		SDL_QuitSubSystem(SDL_INIT_EVENTS);
		OverrideFolders = previousFolders;
		std::filesystem::remove_all(folder);
	}
	void WritePicture(bool withPalette) const
	{
		std::vector<uint8_t> pixels(640 * 480, 0);
		for (int y = ArtBlock.y; y < ArtBlock.y + ArtBlock.height; ++y)
			for (int x = ArtBlock.x; x < ArtBlock.x + ArtBlock.width; ++x)
				pixels[static_cast<size_t>(y * 640 + x)] = Art;
		pcx_fixture::Palette palette {};
		palette[3 * Art] = 200;
		palette[3 * Art + 1] = 10;
		palette[3 * Art + 2] = 30;
		const std::vector<uint8_t> bytes = pcx_fixture::EncodePcx(640, 480, pixels, withPalette ? std::optional(palette) : std::nullopt);
		std::ofstream(folder + "/ui_art/mainmenu.pcx", std::ios::binary)
		    .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
	}
	/// Runs the screen for one frame; the back buffer's index at (x, y) on the screen as drawn.
	static uint8_t DrawnAt(const ListScreen &screen, int x, int y)
	{
		uint8_t drawn = 0;
		ListScreen running = screen;
		int frames = 0;
		running.onDraw = [&] { drawn = *GetBackBufferSurface().at(x, y); };
		running.timedOut = [&] { return frames++ > 0; };
		EXPECT_EQ(RunListScreen(running).end, ListScreenEnd::TimedOut);
		return drawn;
	}

	std::string folder;
	std::vector<std::string> previousFolders;
};

TEST_F(FrontendBackgroundTest, ThePictureIsDrawnUnderTheTextsInItsOwnColours)
{
	WritePicture(true);
	ASSERT_TRUE(UiLoadBackground(MainMenuBackground));
	EXPECT_TRUE(SameColour(LogicalPalette[Art], { 200, 10, 30, 255 })) << "the picture's palette is shown";

	const Rectangle &ui = GetUiRectangle();
	ListScreen screen;
	screen.texts.push_back({ "Title", { ui.x + 20, ui.y + 160, 600, 30 }, UiFlags::AlignCenter });
	UiAddBackground(screen);
	ASSERT_EQ(screen.images.size(), 1U);
	EXPECT_EQ(screen.images[0].position, (Point { ui.x, ui.y })) << "centred in the interface rectangle";
	EXPECT_TRUE(screen.ownPalette);
	EXPECT_EQ(DrawnAt(screen, ui.x + ArtBlock.x + 5, ui.y + ArtBlock.y + 5), Art);
	EXPECT_EQ(DrawnAt(screen, ui.x + ArtBlock.x + ArtBlock.width, ui.y + ArtBlock.y), 0);
	EXPECT_TRUE(SameColour(LogicalPalette[Art], { 200, 10, 30, 255 })) << "the screen kept the picture's colours";

	UiFreeBackground();
	EXPECT_TRUE(FrontendBackground.empty());
}

TEST_F(FrontendBackgroundTest, WithoutThePictureOrItsPaletteTheScreenTakesTheFrontEndsColours)
{
	const struct {
		const char *name;
		std::optional<bool> picture; ///< none: no file; else with a palette or not
		bool loaded;
	} cases[] = {
		{ "no picture", std::nullopt, false },
		{ "a picture without a palette", false, true },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		std::filesystem::remove(folder + "/ui_art/mainmenu.pcx");
		if (c.picture)
			WritePicture(*c.picture);
		EXPECT_EQ(UiLoadBackground(MainMenuBackground), c.loaded);
		ListScreen screen;
		UiAddBackground(screen);
		EXPECT_EQ(screen.images.size(), c.loaded ? 1U : 0U);
		EXPECT_FALSE(screen.ownPalette);
		const Rectangle &ui = GetUiRectangle();
		EXPECT_EQ(DrawnAt(screen, ui.x + ArtBlock.x + 5, ui.y + ArtBlock.y + 5), c.loaded ? Art : 0);
		EXPECT_TRUE(SameColour(LogicalPalette[Art], { 3, 3, 3, 255 }));
		UiFreeBackground();
	}
}

TEST_F(FrontendBackgroundTest, AResetReleasesThePictureAndShowsTheFrontEndsColoursAgain)
{
	WritePicture(true);
	ASSERT_TRUE(UiLoadBackground(MainMenuBackground));
	ASSERT_TRUE(SameColour(LogicalPalette[Art], { 200, 10, 30, 255 }));
	// What the end of a game leaves: the shown colours black.
	SystemPalette.fill(SDL_Color { 0, 0, 0, 255 });
	UiResetBackground();
	EXPECT_TRUE(FrontendBackground.empty());
	EXPECT_TRUE(SameColour(LogicalPalette[Art], { 3, 3, 3, 255 }));
	EXPECT_FALSE(SameColour(SystemPalette[Art], { 0, 0, 0, 255 })) << "the front end's colours are shown at once";
	ListScreen screen;
	UiAddBackground(screen);
	EXPECT_TRUE(screen.images.empty());
	EXPECT_FALSE(screen.ownPalette);
}

} // namespace
} // namespace morvellian

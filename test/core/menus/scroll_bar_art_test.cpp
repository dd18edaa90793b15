// The scroll bars' art of the front end's lists: the three pieces loaded (one missing leaves only its list
// empty), loaded again over themselves, unloaded in any state, and held by a list screen with a scroll bar
// only while it runs.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "core/host_interface/log_capture.hpp"
#include "engine/assets.hpp"
#include "engine/back_buffer.hpp"
#include "engine/host_render_hooks.hpp"
#include "fixtures/pcx/pcx_writer.hpp"
#include "menus/list_screen.hpp"
#include "menus/scroll_bar_art.hpp"
#include "utils/display.hpp"

namespace morvellian {
namespace {

// The data pointers released, in order. They are compared as addresses and never read, since what
// they pointed to is gone by then.
std::vector<const uint8_t *> freed;
// clang-format off
const HostRenderHooks FreeHooks {
	nullptr,
	[](const uint8_t *data, uint64_t) { freed.push_back(data); },
	nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};
// clang-format on

class ScrollBarArtTest : public testing::Test {
protected:
	void SetUp() override
	{
		// mkdtemp writes the folder's final name over the X characters, so this has to be a
		// writable array and not a pointer to a literal.
		char pattern[] = "/tmp/scroll_bar_art_XXXXXX";
		ASSERT_NE(mkdtemp(pattern), nullptr);
		folder = pattern;
		std::filesystem::create_directories(folder + "/ui_art");
		// Looking in the scratch folder makes the tests independent of installed game data. The
		// earlier list is kept for TearDown.
		previousFolders = OverrideFolders;
		OverrideFolders = { folder + "/" };
		// The last three arguments set the frame height, the number of frames stacked in the
		// picture and the pixel value of the first. The arrows' frames are thus filled with 30,
		// 31, 32 and 33.
		Write("sb_bg", pcx_fixture::StripPcx(12, 40, 1, 10));
		Write("sb_thumb", pcx_fixture::StripPcx(12, 6, 1, 20));
		Write("sb_arrow", pcx_fixture::StripPcx(12, 10, 4, 30));
		freed.clear();
		// Installed after the list is cleared, so a test starts with no recorded releases.
		InstalledHostRenderHooks = &FreeHooks;
	}
	void TearDown() override
	{
		// The lists are global. Art left loaded would break the test that expects a first unload
		// to release nothing.
		UnloadScrollBarArt();
		InstalledHostRenderHooks = nullptr;
		OverrideFolders = previousFolders;
		std::filesystem::remove_all(folder);
	}
	void Write(const std::string &name, const std::vector<uint8_t> &bytes) const
	{
		std::ofstream(folder + "/ui_art/" + name + ".pcx", std::ios::binary)
		    .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
	}

	std::string folder;
	std::vector<std::string> previousFolders;
};

TEST_F(ScrollBarArtTest, TheThreePiecesLoadWithTheirFrames)
{
	LoadScrollBarArt();
	// These checks stop the test on failure, because the lines below index into the lists.
	ASSERT_FALSE(scrollBarBack.empty());
	ASSERT_FALSE(scrollBarThumb.empty());
	ASSERT_FALSE(scrollBarArrows.empty());
	EXPECT_EQ(scrollBarBack.list().numSprites(), 1U);
	EXPECT_EQ(scrollBarBack[0].height(), 40);
	EXPECT_EQ(scrollBarThumb.list().numSprites(), 1U);
	EXPECT_EQ(scrollBarThumb[0].height(), 6);
	ASSERT_EQ(scrollBarArrows.list().numSprites(), 4U);
	EXPECT_EQ(scrollBarArrows[3].height(), 10);
	EXPECT_EQ(scrollBarArrows[3].pixelData()[1], 33) << "the fourth arrow is the picture's bottom strip";

	// Loading again replaces the lists and releases the first copies.
	const std::vector<const uint8_t *> first { scrollBarBack.data(), scrollBarThumb.data(), scrollBarArrows.data() };
	// The addresses were noted beforehand, as the lists point to new copies after this call. The
	// comparison also fixes the order, back, thumb, arrows, and that nothing else is released.
	LoadScrollBarArt();
	EXPECT_EQ(freed, first);
}

TEST_F(ScrollBarArtTest, AMissingPieceLeavesOnlyItsListEmptyWithOneLogLine)
{
	std::filesystem::remove(folder + "/ui_art/sb_thumb.pcx");
	// Captures from here on, so the comparison below covers whatever the load logs, and a second
	// line would fail it.
	LogCapture log;
	LoadScrollBarArt();
	EXPECT_FALSE(scrollBarBack.empty());
	EXPECT_TRUE(scrollBarThumb.empty());
	EXPECT_FALSE(scrollBarArrows.empty());
	EXPECT_EQ(log.Lines(), std::vector<std::string> { "Missing file: ui_art\\sb_thumb.pcx" });
}

TEST_F(ScrollBarArtTest, UnloadingReleasesInReverseOrderAndOtherwiseDoesNothing)
{
	UnloadScrollBarArt();
	EXPECT_TRUE(freed.empty()) << "nothing was loaded";
	LoadScrollBarArt();
	// Taken while the art is loaded, since unloading empties the lists.
	const std::vector<const uint8_t *> reverse { scrollBarArrows.data(), scrollBarThumb.data(), scrollBarBack.data() };
	UnloadScrollBarArt();
	EXPECT_EQ(freed, reverse);
	EXPECT_TRUE(scrollBarBack.empty());
	EXPECT_TRUE(scrollBarThumb.empty());
	EXPECT_TRUE(scrollBarArrows.empty());
	UnloadScrollBarArt();
	EXPECT_EQ(freed.size(), 3U) << "a second unload releases nothing";
}

TEST_F(ScrollBarArtTest, AListScreenWithAScrollBarHoldsTheArtWhileItRuns)
{
	// The other tests of this fixture touch the art alone. Running a screen also needs events and
	// a back buffer, so they are set up and shut down here.
	SDL_Init(SDL_INIT_EVENTS);
	StoreScreenSize(640, 480);
	InitPaletteAndBackBuffer();
	for (const bool scrollBar : { false, true }) {
		ListScreen screen;
		screen.scrollBar = scrollBar;
		bool heldWhileRunning = false;
		// Called while the screen runs, which makes it the place to look at the art. Returning
		// true ends the screen without any input.
		screen.timedOut = [&] {
			heldWhileRunning = !scrollBarBack.empty() && !scrollBarThumb.empty() && !scrollBarArrows.empty();
			return true;
		};
		EXPECT_EQ(RunListScreen(screen).end, ListScreenEnd::TimedOut);
		// The run without a scroll bar is the counterpart: the three pieces must not all be loaded
		// there.
		EXPECT_EQ(heldWhileRunning, scrollBar);
		EXPECT_TRUE(scrollBarBack.empty() && scrollBarThumb.empty() && scrollBarArrows.empty()) << "released when the screen ends";
	}
	ShutdownDisplay();
	SDL_Quit();
}

} // namespace
} // namespace morvellian

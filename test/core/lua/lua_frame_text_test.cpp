// Text that a script draws from its GameDrawComplete handler, read back from the frame the host is handed:
// the fixture's level drawn once without the script and once with it differs exactly where the text lies.
#include <cstdint>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "core/lua_fixture.hpp"
#include "core/world_view/frame_test_support.hpp"
#include "font_pages.hpp"
#include "fonts/fonts.hpp"
#include "game/script_modules.hpp"

namespace morvellian {
namespace {

// Draws one level twice, without and then with a script's GameDrawComplete handler, and sorts each
// changed pixel into inside or outside the box where the text belongs. The glyph pages are written
// from this system font into the test's own folder before anything is drawn, so the test needs the
// font installed at this path.
constexpr const char *Font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::vector<uint8_t> Pixels(const HostFrame &frame)
{
	// Four bytes a pixel; the cast widens the product before it is multiplied. The result is a
	// copy, so the first frame can be compared after the second ReadBack.
	return { frame.uiPixels, frame.uiPixels + static_cast<std::size_t>(frame.uiWidth) * frame.uiHeight * 4 };
}

TEST(ScriptFrameText, TextDrawnWhenTheFrameIsCompleteLiesOnTheFinishedFrame)
{
	test::LuaFolder folder { "frame-text" };
	const auto written = font_pages::write_pages(Font, folder.Dir(), { 12 }, { 0x00 });
	ASSERT_TRUE(written.has_value()) << written.error();
	UnloadFonts();
	RegisterGameScriptModules();
	{
		test::WorldFrame frame(640, 480, 4);
		LuaInitialize();
		RenderGameFrame();
		const HostFrame &plain = test::WorldFrame::ReadBack();
		const uint32_t width = plain.uiWidth;
		const std::vector<uint8_t> before = Pixels(plain);
		ASSERT_TRUE(test::LuaFolder::Sandbox(R"lua(
			local render = require("morvellianz.render")
			require("morvellianz.events").GameDrawComplete.add(function() render.string("MOD TEXT", 20, 30) end)
		)lua")
		                .has_value());
		RenderGameFrame();
		const std::vector<uint8_t> after = Pixels(test::WorldFrame::ReadBack());
		ASSERT_EQ(after.size(), before.size());
		int inside = 0;
		int outside = 0;
		for (std::size_t i = 0; i < after.size(); i += 4) {
			if (std::equal(after.begin() + static_cast<std::ptrdiff_t>(i), after.begin() + static_cast<std::ptrdiff_t>(i + 4),
			        before.begin() + static_cast<std::ptrdiff_t>(i)))
				continue;
			// At a width of 640, byte 76880 is pixel 19220, which gives x 20 and y 30.
			const uint32_t x = static_cast<uint32_t>(i / 4) % width;
			const uint32_t y = static_cast<uint32_t>(i / 4) / width;
			const bool inText = x >= 18 && x < 140 && y >= 28 && y < 50;
			(inText ? inside : outside)++;
		}
		// Without this lower bound a script that drew nothing would pass.
		EXPECT_GT(inside, 20) << "the text shows on the frame";
		EXPECT_EQ(outside, 0) << "and nothing else changed";
		LuaCloseState();
	}
	UnloadFonts();
}

} // namespace
} // namespace morvellian

// The texts the interface shows over a running game: the description box of the main panel and its
// floating form, the help screen, the dead hero's words and the wear warnings of the worn items.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "font_pages.hpp"

#include <gtest/gtest.h>

#include "engine/lifecycle.hpp"
#include "fixtures/fonts/font_folder.hpp"
#include "fonts/fonts.hpp"
#include "hud/control_panel.hpp"
#include "hud/death_text.hpp"
#include "hud/equipment_icons.hpp"
#include "hud/help_screen.hpp"
#include "hud/info_box.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "players/player.hpp"
#include "render/paletted_surface.hpp"
#include "utils/display.hpp"

namespace morvellian {
namespace {

/// The screen before drawing; the test palette draws the text in colour 0.
constexpr uint8_t Blank = 77;
// Differs from both Blank and text colour 0, so a pixel count can tell untouched screen, bare box
// art and text apart.
constexpr uint8_t PanelArt = 10;

/// The pixels of the rectangle that are not `colour`.
int PixelsOtherThan(const SDL_Surface &surface, Rectangle rect, uint8_t colour)
{
	// The rectangle is not clipped here: it has to lie within the surface. Rows are stepped by
	// pitch, which can be larger than the width.
	int count = 0;
	for (int y = rect.y; y < rect.y + rect.height; ++y) {
		for (int x = rect.x; x < rect.x + rect.width; ++x)
			count += static_cast<const uint8_t *>(surface.pixels)[y * surface.pitch + x] != colour ? 1 : 0;
	}
	return count;
}

/// The pixels of the whole surface outside the rectangle that are not `colour`.
int PixelsOutside(const SDL_Surface &surface, Rectangle rect, uint8_t colour)
{
	// Subtracts the changed pixels inside from those of the whole surface, so the rectangle must
	// lie within the surface. With 200 changed pixels in all and 200 of them inside, the result is
	// 0.
	return PixelsOtherThan(surface, { 0, 0, surface.w, surface.h }, colour) - PixelsOtherThan(surface, rect, colour);
}

// Shares one set of font files across the suite, while each test gets its own screen size, panel
// buffer and hover text. Those are globals that outlive the fixture object, so TearDown puts them
// back.
class PanelTextsTest : public ::testing::Test {
protected:
	static void SetUpTestSuite()
	{
		test::FontFolder::Write("panel_texts");
		// The dead hero's words are drawn in the 30 and 42 pixel sizes.
		const auto written = font_pages::write_pages(test::TestFontFile, test::FontFolder::Folder(), { 30, 42 }, { 0x00 });
		ASSERT_TRUE(written.has_value()) << written.error();
	}
	static void TearDownTestSuite() { test::FontFolder::Remove(); }
	void SetUp() override
	{
		fonts_.Use();
		// Set before MainPanelRect is read, since the buffer below and the expected positions in
		// the tests are taken from that rectangle.
		SetScreenSize(640, 480);
		OpenPanels = {};
		HoverInfoText = {};
		const Rectangle &panel = MainPanelRect();
		// The panel art in one colour, its rows 16 lower in the buffer as the set-up lays them out.
		MainPanelBuffer = CreatePalettedSurface(panel.width, panel.height + 16);
		// The byte count is pitch times height, so the 16 extra rows and any padding at the row
		// ends are filled too.
		std::memset(MainPanelBuffer->pixels, PanelArt, static_cast<size_t>(MainPanelBuffer->pitch) * MainPanelBuffer->h);
	}
	void TearDown() override
	{
		// The fonts are dropped first, while the test folder is still in use; Restore then undoes
		// the Use of SetUp.
		UnloadFonts();
		fonts_.Restore();
		MainPanelBuffer.reset();
		OpenPanels = {};
		HoverInfoText = {};
		ResetHelpScroll();
	}
	// InfoBoxArea is relative to the panel, so the panel's corner is added to get screen
	// coordinates.
	[[nodiscard]] Rectangle Box() const
	{
		const Rectangle &panel = MainPanelRect();
		return { panel.x + InfoBoxArea.x, panel.y + InfoBoxArea.y, InfoBoxArea.width, InfoBoxArea.height };
	}

	test::FontFolder fonts_;
};

TEST_F(PanelTextsTest, TheDescriptionBoxShowsItsTextWithinTheBoxAndClearsTheLastOne)
{
	SdlSurfaceUniquePtr screen = CreatePalettedSurface(640, 480);
	const Surface out(screen.get());
	const Rectangle box = Box();

	struct Case {
		const char *what;
		std::string text;
	};
	const Case cases[] = {
		{ "a towner", "Brann the Smith" },
		{ "a monster with its lines", "Burning Bone Axeman\nType: Undead  Kills: 3" },
		{ "an item with more lines than the box holds", "Sword\ndamage: 2-10  Dur: 20/32\nNot Identified\nRequired: 15 Str\none\ntwo\nthree\nfour" },
	};
	// No pixel count is negative, so the first case passes the comparison with the case before it.
	int lastWritten = -1;
	for (const Case &c : cases) {
		// Refilled for each case, so that the count outside the box belongs to this draw alone.
		std::memset(screen->pixels, Blank, static_cast<size_t>(screen->pitch) * screen->h);
		HoverInfoText.text = c.text;
		HoverInfoText.colour = UiFlags::ColorWhitegold;
		// The check compares the current hover text with what was last drawn, so it has to come
		// between setting the text and drawing it.
		EXPECT_FALSE(InfoBoxPanelShowsText()) << c.what << ": a new text is not yet shown";
		DrawInfoBoxPanel(out);
		EXPECT_TRUE(InfoBoxPanelShowsText()) << c.what;
		const int text = PixelsOtherThan(*screen, box, PanelArt);
		EXPECT_GT(text, 30) << c.what << ": the text is drawn over the box's art";
		EXPECT_NE(text, lastWritten) << c.what << ": each text draws its own pixels";
		EXPECT_EQ(PixelsOutside(*screen, box, Blank), 0) << c.what << ": nothing is drawn outside the box";
		lastWritten = text;
	}

	// No text: the box's art alone, so that the text of the frame before goes.
	HoverInfoText.text.clear();
	// The screen is deliberately not refilled: the last case's text is still in the box, so a
	// count of 0 shows that the art is painted over all of it.
	DrawInfoBoxPanel(out);
	EXPECT_EQ(PixelsOtherThan(*screen, box, PanelArt), 0);

	// The chat line stands in the box while it is open.
	std::memset(screen->pixels, Blank, static_cast<size_t>(screen->pitch) * screen->h);
	HoverInfoText.text = "Brann the Smith";
	OpenPanels.chatOpen = true;
	DrawInfoBoxPanel(out);
	// Counted against Blank, not PanelArt: with the chat line open not even the box's art is
	// painted, although a text is set.
	EXPECT_EQ(PixelsOtherThan(*screen, box, Blank), 0);
	EXPECT_FALSE(InfoBoxPanelShowsText()) << "the chat line covers the box";
	OpenPanels.chatOpen = false;
	DrawInfoBoxPanel(out);
	EXPECT_TRUE(InfoBoxPanelShowsText());
	// The text stays the same and just the colour changes, so the shown state depends on both.
	HoverInfoText.colour = UiFlags::ColorBlue;
	EXPECT_FALSE(InfoBoxPanelShowsText()) << "a new colour is not yet shown";
}

TEST_F(PanelTextsTest, TheFloatingBoxStandsBesideThePointerWithinTheCanvas)
{
	struct Case {
		const char *what;
		Point pointer;
		Rectangle expected;
	};
	// The box stands 16 pixels from the pointer on each axis and flips on an axis where it would
	// not fit. For x = 600, 600 + 16 + 120 = 736 passes 640, so it goes to 600 - 16 - 120 = 464.
	// For y = 460 the same gives 460 - 16 - 60 = 384.
	const Case cases[] = {
		{ "room on every side", { 100, 100 }, { 116, 116, 120, 60 } },
		{ "at the right edge it turns left", { 600, 100 }, { 464, 116, 120, 60 } },
		{ "at the bottom it turns up", { 100, 460 }, { 116, 384, 120, 60 } },
		{ "in a corner both", { 630, 470 }, { 494, 394, 120, 60 } },
	};
	for (const Case &c : cases)
		EXPECT_EQ(FloatingInfoBoxRect(c.pointer, 120, 60, 640, 480), c.expected) << c.what;
	// A box larger than the canvas keeps its top-left corner on it.
	const Rectangle large = FloatingInfoBoxRect({ 300, 200 }, 700, 500, 640, 480);
	// Neither side has room: flipped left the box would start at 300 - 16 - 700 = -416, and
	// flipped up at 200 - 16 - 500 = -316. Both are held at 0.
	EXPECT_EQ(large.x, 0);
	EXPECT_EQ(large.y, 0);

	// Drawn: a frame and the lines, nothing without a floating text.
	SdlSurfaceUniquePtr screen = CreatePalettedSurface(640, 480);
	const Surface out(screen.get());
	std::memset(screen->pixels, Blank, static_cast<size_t>(screen->pitch) * screen->h);
	DrawFloatingInfoText(out);
	EXPECT_EQ(PixelsOtherThan(*screen, { 0, 0, 640, 480 }, Blank), 0);
	HoverInfoText.floating = "Short Sword\ndamage: 2-6";
	DrawFloatingInfoText(out);
	EXPECT_GT(PixelsOtherThan(*screen, { 0, 0, 640, 480 }, Blank), 100);
}

TEST_F(PanelTextsTest, TheHelpIsWrappedToItsBoxAndScrollsWithinItsText)
{
	const std::vector<std::string> lines = HelpScreenLines();
	ASSERT_GT(static_cast<int>(lines.size()), HelpPageRows) << "the help fills more than one page";
	for (const std::string &line : lines)
		EXPECT_LE(MeasureTextWidth(line, 0), HelpRowWidth) << line;

	// The highest scroll position that still fills a page: 40 lines on a page of 10 rows, say,
	// would give 30.
	const int last = static_cast<int>(lines.size()) - HelpPageRows;
	ResetHelpScroll();
	ScrollHelpUp();
	EXPECT_EQ(HelpScrollPosition(), 0) << "the top stays the top";
	// Five steps more than there are positions, to run into the lower limit.
	for (int i = 0; i < last + 5; ++i)
		ScrollHelpDown();
	EXPECT_EQ(HelpScrollPosition(), last) << "the last page stays full";
	// One step up moves at once, so the surplus steps down were not stored.
	ScrollHelpUp();
	EXPECT_EQ(HelpScrollPosition(), last - 1);
}

TEST_F(PanelTextsTest, TheDeadHerosWordsSayWhatEscapeDoesAndStandAboveThePanel)
{
	EXPECT_EQ(DeathHintText(DeathHint::LoadLastSave), "Press ESC to load last save.");
	EXPECT_EQ(DeathHintText(DeathHint::MainMenu), "Press ESC to return to Main Menu.");
	EXPECT_EQ(DeathHintText(DeathHint::RestartInTown), "Press ESC to restart in town.");

	SdlSurfaceUniquePtr screen = CreatePalettedSurface(640, 480);
	std::memset(screen->pixels, Blank, static_cast<size_t>(screen->pitch) * screen->h);
	DrawDeathText(Surface(screen.get()), DeathHint::LoadLastSave);
	const Rectangle &panel = MainPanelRect();
	EXPECT_GT(PixelsOtherThan(*screen, { 0, 0, 640, panel.y }, Blank), 500);
	// Covers the full width from the panel's top row to the bottom of the screen, where not one
	// pixel may change.
	EXPECT_EQ(PixelsOtherThan(*screen, { 0, panel.y, 640, 480 - panel.y }, Blank), 0);
}

TEST_F(PanelTextsTest, AWornItemAboutToBreakWarnsWithTheIconOfItsKind)
{
	const auto item = [](ItemType type, int durability, int maxDur) {
		Item made;
		made.type = type;
		made.durability = durability;
		made.maxDur = maxDur;
		return made;
	};
	struct Case {
		const char *what;
		Item item;
		bool armour;
		bool helm;
		// Empty means no icon. Frame 0 is a real icon, the shield's, so 0 cannot stand for none.
		std::optional<int> frame;
	};
	// Durability 6 gives no icon, 3 to 5 the gold one and 1 or 2 the red one, which lies 8 frames
	// after the gold: the sword goes from 1 to 9. A maximum of 0 gives no icon even though the
	// durability is 0 as well. The two flags mark the body armour and the helm.
	const Case cases[] = {
		{ "nothing worn", Item {}, false, false, std::nullopt },
		{ "a sword at 6", item(ItemType::Sword, 6, 30), false, false, std::nullopt },
		{ "an item without durability", item(ItemType::Mace, 0, 0), false, false, std::nullopt },
		{ "a sword at 5: gold", item(ItemType::Sword, 5, 30), false, false, 1 },
		{ "a sword at 2: red", item(ItemType::Sword, 2, 30), false, false, 9 },
		{ "an axe", item(ItemType::Axe, 4, 30), false, false, 5 },
		{ "a bow", item(ItemType::Bow, 4, 30), false, false, 6 },
		{ "a mace", item(ItemType::Mace, 4, 30), false, false, 4 },
		{ "a staff at 1", item(ItemType::Staff, 1, 30), false, false, 15 },
		{ "a shield", item(ItemType::Shield, 3, 30), false, false, 0 },
		{ "the armour", item(ItemType::HeavyArmor, 3, 60), true, false, 2 },
		{ "the helm", item(ItemType::Helm, 2, 40), false, true, 11 },
	};
	for (const Case &c : cases)
		EXPECT_EQ(DurabilityIconFrame(c.item, c.armour, c.helm), c.frame) << c.what;
}

} // namespace
} // namespace morvellian

// The game message queue: queuing without duplicates, display times counted from the moment an entry is
// shown, and the box's size and drawing.
#include <memory>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "engine/blend_tables.hpp"
#include "fixtures/clx/clx_writer.hpp"
#include "messages/game_messages.hpp"
#include "menus/menu_services.hpp"

namespace morvellian {
namespace {

uint32_t Now = 0;
uint32_t TestClock()
{
	return Now;
}

/// Text 8 pixels per byte, 14 pixels per line; draws are recorded; a border of eight 12 x 12 frames
/// filled with colour frame + 1.
struct FakeText : MenuServices {
	int MeasureTextWidth(std::string_view text, int, int) override { return static_cast<int>(text.size()) * 8; }
	int GetTextLineHeight(std::string_view, int) override { return 14; }
	void DrawString(const Surface &, std::string_view text, Rectangle rect, UiFlags flags, int spacing, int lineHeight) override
	{
		drawn.push_back({ std::string(text), rect, flags, spacing, lineHeight });
	}
	const OwnedClxSpriteSet *TextBoxBorder() override { return border.empty() ? nullptr : &border; }

	struct Drawn {
		std::string text;
		Rectangle rect;
		UiFlags flags;
		int spacing;
		int lineHeight;
	};
	std::vector<Drawn> drawn;
	OwnedClxSpriteSet border;

	void LoadBorder()
	{
		std::vector<std::vector<uint8_t>> frames;
		for (int f = 0; f < 8; ++f)
			frames.push_back(clx_fixture::EncodeFrame({ 12, 12, std::vector<uint8_t>(144, static_cast<uint8_t>(f + 1)) }, std::nullopt));
		const std::vector<uint8_t> list = clx_fixture::MakeList(frames);
		auto data = std::make_unique<uint8_t[]>(list.size());
		std::copy(list.begin(), list.end(), data.get());
		border = OwnedClxSpriteSet(std::move(data), 0);
	}
};

class GameMessages : public ::testing::Test {
protected:
	void SetUp() override
	{
		ClearGameMessages();
		previousClock = SetGameMessageClock(TestClock);
		previousMenus = SetMenuServices(&text);
		Now = 1000;
	}
	void TearDown() override
	{
		ClearGameMessages();
		SetGameMessageClock(previousClock);
		SetMenuServices(previousMenus);
	}
	FakeText text;
	GameMessageClock previousClock = nullptr;
	MenuServices *previousMenus = nullptr;
};

struct SdlSurface {
	SDL_Surface *sdl;
	explicit SdlSurface(int w, int h)
	    : sdl(SDL_CreateRGBSurfaceWithFormat(0, w, h, 8, SDL_PIXELFORMAT_INDEX8))
	{
		SDL_memset(sdl->pixels, 200, static_cast<size_t>(sdl->pitch) * h);
	}
	~SdlSurface() { SDL_FreeSurface(sdl); }
	uint8_t at(int x, int y) const { return static_cast<uint8_t *>(sdl->pixels)[y * sdl->pitch + x]; }
};

TEST_F(GameMessages, AQueuedTextIsNotQueuedAgainUntilItIsGone)
{
	QueueGameMessage(GameMessageLoading, GameMessageDuration);
	QueueGameMessageText("Game saved", 1000);
	QueueGameMessageText("Loading...", 3500); // shown
	QueueGameMessageText("Game saved", 3500); // waiting
	QueueGameMessageText("Game save", 3500);  // a different text
	ASSERT_TRUE(HasGameMessages());
	EXPECT_EQ(CurrentGameMessageLayout().entry->text, "Loading...");
	DismissGameMessage();
	EXPECT_EQ(CurrentGameMessageLayout().entry->text, "Game saved");
	EXPECT_EQ(CurrentGameMessageLayout().entry->duration, 1000U);
	QueueGameMessageText("Loading...", 3500);
	DismissGameMessage();
	DismissGameMessage();
	EXPECT_EQ(CurrentGameMessageLayout().entry->text, "Loading...");
	DismissGameMessage();
	EXPECT_FALSE(HasGameMessages());
	DismissGameMessage(); // nothing to drop

	QueueGameMessage(55, 3500);
	QueueGameMessage(-1, 3500);
	EXPECT_FALSE(HasGameMessages());
	QueueGameMessage(54, 3500);
	QueueGameMessage(1, 3500);
	ClearGameMessages();
	EXPECT_FALSE(HasGameMessages());
}

TEST_F(GameMessages, DisplayTimesStartWhenAnEntryIsShown)
{
	SdlSurface surface(640, 352);
	const Surface out(surface.sdl);
	QueueGameMessageText("first", 1000);
	Now = 1500;
	QueueGameMessageText("second", 3500);
	Now = 1999;
	DrawGameMessage(out);
	EXPECT_EQ(CurrentGameMessageLayout().entry->text, "first");
	Now = 2000;
	DrawGameMessage(out); // drawn once more, then its time is up
	EXPECT_EQ(CurrentGameMessageLayout().entry->text, "second");
	Now = 5499;
	DrawGameMessage(out);
	EXPECT_TRUE(HasGameMessages());
	Now = 5500;
	DrawGameMessage(out);
	EXPECT_FALSE(HasGameMessages());

	// A duration of 0 goes at the first drawing; the clock wrapping around does not keep an entry forever.
	QueueGameMessageText("gone", 0);
	DrawGameMessage(out);
	EXPECT_FALSE(HasGameMessages());
	Now = 0xFFFFFF00U;
	QueueGameMessageText("wrap", 0x200);
	Now = 0x100;
	DrawGameMessage(out);
	EXPECT_FALSE(HasGameMessages());
}

TEST_F(GameMessages, BoxSizesFollowTheText)
{
	// One short word: the least width of 418, a box 429 wide and one line high plus 42.
	QueueGameMessageText("Hi", 3500);
	GameMessageLayout layout = CurrentGameMessageLayout();
	EXPECT_EQ(layout.contentWidth, 418);
	EXPECT_EQ(layout.lineCount, 1);
	EXPECT_EQ(layout.boxHeight, 14 + 42);
	SdlSurface surface(640, 352);
	DrawGameMessage(Surface(surface.sdl));
	ASSERT_EQ(text.drawn.size(), 1U);
	EXPECT_EQ(text.drawn[0].rect, (Rectangle { (640 - 429) / 2 + 8, (352 - 56) / 2 + (56 - 14 - 6) / 2 + 3, 429 - 11, 14 }));
	EXPECT_EQ(text.drawn[0].flags, UiFlags::AlignCenter);
	EXPECT_EQ(text.drawn[0].spacing, 1);
	ClearGameMessages();

	// Two lines wrapped at 418 pixels.
	text.drawn.clear();
	QueueGameMessageText(std::string(40, 'a') + " " + std::string(20, 'b'), 3500);
	layout = CurrentGameMessageLayout();
	EXPECT_EQ(layout.lineCount, 2);
	EXPECT_EQ(layout.boxHeight, 2 * 14 + 42);
	DrawGameMessage(Surface(surface.sdl));
	ASSERT_EQ(text.drawn.size(), 2U);
	EXPECT_EQ(text.drawn[1].rect.y - text.drawn[0].rect.y, 14);
	ClearGameMessages();

	// A word wider than 418 pixels widens the box, up to the surface's width.
	text.drawn.clear();
	QueueGameMessageText(std::string(60, 'w'), 3500);
	EXPECT_EQ(CurrentGameMessageLayout().contentWidth, 480);
	SdlSurface narrow(450, 200);
	DrawGameMessage(Surface(narrow.sdl));
	ASSERT_EQ(text.drawn.size(), 1U);
	EXPECT_EQ(text.drawn[0].rect.x, 8);
	EXPECT_EQ(text.drawn[0].rect.width, 450 - 11);
}

TEST_F(GameMessages, TheBoxHasItsBorderAndADarkenedInside)
{
	for (int a = 0; a < 256; ++a)
		for (int b = 0; b < 256; ++b)
			BlendTable[a][b] = static_cast<uint8_t>((a + b) / 2);
	for (int pair = 0; pair < 65536; ++pair)
		PairBlendTable[pair] = static_cast<uint16_t>((BlendTable[0][pair >> 8] << 8) | BlendTable[0][pair & 0xFF]);
	text.LoadBorder();
	SdlSurface surface(640, 352);
	QueueGameMessageText("Hi", 3500);
	DrawGameMessage(Surface(surface.sdl));
	const int left = (640 - 429) / 2;
	const int top = (352 - 56) / 2;
	const int right = left + 429 - 12;
	const int bottom = top + 56 - 12;
	EXPECT_EQ(surface.at(left, top), 1);               // top-left corner
	EXPECT_EQ(surface.at(left, bottom + 11), 2);       // bottom-left corner
	EXPECT_EQ(surface.at(right + 11, bottom + 11), 3); // bottom-right corner
	EXPECT_EQ(surface.at(right, top), 4);              // top-right corner
	// The edges, in the outer three rows and columns that the darkening leaves alone.
	EXPECT_EQ(surface.at(left + 12, top), 5);         // top edge
	EXPECT_EQ(surface.at(right - 1, top), 5);         // the last top edge piece, clipped before the corner
	EXPECT_EQ(surface.at(left + 12, bottom + 11), 7); // bottom edge
	EXPECT_EQ(surface.at(left, top + 12), 6);         // left edge
	EXPECT_EQ(surface.at(right + 11, bottom - 1), 8); // right edge, clipped above the corner
	EXPECT_EQ(surface.at(left + 12, top + 11), 2);    // an edge pixel inside the darkened rectangle
	EXPECT_EQ(surface.at(left + 100, top + 20), 100); // the darkened inside: 200 mixed with colour 0
	EXPECT_EQ(surface.at(left - 1, top + 20), 200);
}

} // namespace
} // namespace morvellian

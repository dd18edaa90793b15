// The front end's small buttons: their sheet (the shipped one, else the classic picture, else none), the
// mouse's press and release, and the frame drawn while pressed or not, also in the progress dialog.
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
#include "engine/host_events.hpp"
#include "engine/lifecycle.hpp"
#include "fixtures/clx/clx_writer.hpp"
#include "fixtures/pcx/pcx_writer.hpp"
#include "menus/progress_dialog.hpp"
#include "menus/small_button.hpp"
#include "utils/display.hpp"

namespace morvellian {
namespace {

// Frame i of the shipped sheet is colour 40 + i; of the classic picture 80 + i.
constexpr uint8_t SheetColour = 40;
// The fifteen frames take colours 40 to 54 in one file and 80 to 94 in the other. The ranges do
// not overlap, so a single pixel tells both the file and the frame.
constexpr uint8_t PictureColour = 80;

SDL_Event Mouse(uint32_t type, int x, int y, uint8_t button = SDL_BUTTON_LEFT)
{
	SDL_Event e {};
	e.type = type;
	e.button.button = button;
	e.button.x = x;
	e.button.y = y;
	return e;
}

class SmallButtonTest : public testing::Test {
protected:
	void SetUp() override
	{
		// mkdtemp writes the final name over the X's, so the pattern has to be a writable array
		// and not a pointer to a literal.
		char pattern[] = "/tmp/small_button_XXXXXX";
		ASSERT_NE(mkdtemp(pattern), nullptr);
		folder = pattern;
		std::filesystem::create_directories(folder + "/ui_art");
		previousFolders = OverrideFolders;
		OverrideFolders = { folder + "/" };
	}
	void TearDown() override
	{
		// Also covers a test that an ASSERT ended before its own release; art left loaded could
		// still be found by the next test.
		FreeSmallButtonArt();
		OverrideFolders = previousFolders;
		std::filesystem::remove_all(folder);
	}
	void Write(const std::string &name, const std::vector<uint8_t> &bytes) const
	{
		// The stream is a temporary that closes at the end of this statement, so the bytes are
		// written out before a test loads them.
		std::ofstream(folder + "/ui_art/" + name, std::ios::binary)
		    .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
	}
	void WriteSheet() const
	{
		std::vector<std::vector<uint8_t>> frames;
		for (unsigned i = 0; i < 15; ++i)
			frames.push_back(clx_fixture::EncodeFrame({ 110, 28, std::vector<uint8_t>(110 * 28, static_cast<uint8_t>(SheetColour + i)) }, std::nullopt));
		Write("mvl_but_sml.clx", clx_fixture::MakeList(frames));
	}
	void WritePicture() const { Write("but_sml.pcx", pcx_fixture::StripPcx(110, 28, 15, PictureColour)); }

	std::string folder;
	std::vector<std::string> previousFolders;
};

TEST_F(SmallButtonTest, TheShippedSheetIsTakenBeforeTheClassicPicture)
{
	const struct {
		const char *name;
		bool sheet;
		bool picture;
		int frame1; ///< frame 1's first pixel; -1: no frame
		std::vector<std::string> log;
	} cases[] = {
		{ "both", true, true, SheetColour + 1, {} },
		{ "only the classic picture", false, true, PictureColour + 1, {} },
		{ "neither", false, false, -1, { "Missing file: ui_art\\but_sml.pcx" } },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		// The cases share one folder. Removing a file that is not there only returns false, so the
		// first round needs no check.
		std::filesystem::remove(folder + "/ui_art/mvl_but_sml.clx");
		std::filesystem::remove(folder + "/ui_art/but_sml.pcx");
		if (c.sheet)
			WriteSheet();
		if (c.picture)
			WritePicture();
		LogCapture log;
		LoadSmallButtonArt();
		// A missing sheet alone is not logged: with just the picture present the log stays empty,
		// and with neither only the picture is named.
		EXPECT_EQ(log.Lines(), c.log);
		const std::optional<ClxSprite> frame1 = SmallButtonSprite(1);
		ASSERT_EQ(frame1.has_value(), c.frame1 >= 0);
		if (frame1) {
			EXPECT_EQ(frame1->width(), 110);
			EXPECT_EQ(frame1->height(), 28);
			// A fill run: its command byte, then the colour.
			EXPECT_EQ(frame1->pixelData()[1], c.frame1);
			EXPECT_TRUE(SmallButtonSprite(14).has_value());
		}
		EXPECT_FALSE(SmallButtonSprite(15).has_value()) << "past the sheet";
		FreeSmallButtonArt();
		EXPECT_FALSE(SmallButtonSprite(0).has_value()) << "released";
	}
}

// The far edges are exclusive: 100 + 110 = 210 is the first column outside. The click uses the
// first and the last pixel inside, and two other cases use columns 99 and 210, one step beyond.
TEST_F(SmallButtonTest, APressInsideAndAReleaseInsideRunTheAction)
{
	// The button covers x 100 ... 209, y 50 ... 77.
	const struct {
		const char *name;
		std::vector<SDL_Event> events;
		int actions;
		bool pressed; ///< after the events
		std::vector<bool> handled;
	} cases[] = {
		{ "a click", { Mouse(SDL_MOUSEBUTTONDOWN, 100, 50), Mouse(SDL_MOUSEBUTTONUP, 209, 77) }, 1, false, { true, true } },
		{ "pressed, still held", { Mouse(SDL_MOUSEBUTTONDOWN, 150, 60) }, 0, true, { true } },
		{ "released beside it", { Mouse(SDL_MOUSEBUTTONDOWN, 150, 60), Mouse(SDL_MOUSEBUTTONUP, 210, 60) }, 0, false, { true, false } },
		{ "pressed beside it", { Mouse(SDL_MOUSEBUTTONDOWN, 99, 60), Mouse(SDL_MOUSEBUTTONUP, 150, 60) }, 0, false, { false, false } },
		{ "the right button", { Mouse(SDL_MOUSEBUTTONDOWN, 150, 60, SDL_BUTTON_RIGHT), Mouse(SDL_MOUSEBUTTONUP, 150, 60, SDL_BUTTON_RIGHT) }, 0, false, { false, false } },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		int actions = 0;
		SmallButton button { .rect = { 100, 50, 110, 28 }, .label = "OK", .action = [&] { ++actions; } };
		std::vector<bool> handled;
		// One result per event. A release beside the button ends the press but returns false, and
		// a release without a press inside returns false even over the button.
		for (const SDL_Event &event : c.events)
			handled.push_back(HandleSmallButtonMouse(button, event));
		EXPECT_EQ(actions, c.actions);
		EXPECT_EQ(button.pressed, c.pressed);
		EXPECT_EQ(handled, c.handled);
	}
	SmallButton held;
	held.pressed = true;
	ReleaseSmallButton(held);
	EXPECT_FALSE(held.pressed);
}

// The presenter takes no arguments and returns nothing, so its readings go to namespace scope; the
// test empties the list before the dialog runs.
std::vector<int> buttonCorners;

void NoteButtonCorner()
{
	const Rectangle &ui = GetUiRectangle();
	// 5 right and 25 down from the button's corner at 265, 267: still inside a frame 28 high, near
	// its lower left.
	buttonCorners.push_back(*GetBackBufferSurface().at(ui.x + 265 + 5, ui.y + 267 + 25));
}

TEST_F(SmallButtonTest, TheProgressDialogDrawsItsButtonPressedWhileTheMouseHoldsIt)
{
	WriteSheet();
	ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
	StoreScreenSize(640, 480);
	InitPaletteAndBackBuffer();
	buttonCorners.clear();
	const FramePresenter previous = SetFramePresenter(NoteButtonCorner);
	// Pressed on the button after pass 1, released beside it after pass 2; done in pass 3.
	int pass = 0;
	const bool finished = RunProgressDialog([&] {
		++pass;
		if (pass == 1) {
			SDL_Event down = Mouse(SDL_MOUSEBUTTONDOWN, 300, 280);
			PushCoreLoopEvent(down);
		} else if (pass == 2) {
			SDL_Event up = Mouse(SDL_MOUSEBUTTONUP, 400, 280);
			PushCoreLoopEvent(up);
		}
		return pass == 3 ? 100 : 10;
	});
	SetFramePresenter(previous);
	EXPECT_TRUE(finished);
	// Frame 0 is the button at rest, frame 1 pressed. The press pushed in pass 1 shows in the
	// second frame drawn, the release pushed in pass 2 in the third.
	EXPECT_EQ(buttonCorners, (std::vector<int> { SheetColour, SheetColour + 1, SheetColour }));
	EXPECT_FALSE(SmallButtonSprite(0).has_value()) << "the dialog released the art";
	ShutdownDisplay();
	SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

} // namespace
} // namespace morvellian

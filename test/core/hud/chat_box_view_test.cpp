// The chat line over the main panel: a typed line that no longer fits its box is cut to what fits (whole
// characters), and the panel shows the chat box's art wherever chat is available, a solo companion party's
// plain single-player game included.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include <unistd.h>

#include <gtest/gtest.h>

#include "chat/chat_box.hpp"
#include "engine/assets.hpp"
#include "engine/lifecycle.hpp"
#include "fixtures/fonts/font_folder.hpp"
#include "fonts/fonts.hpp"
#include "hud/chat_box_view.hpp"
#include "hud/control_panel.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "players/player.hpp"
#include "render/paletted_surface.hpp"
#include "survivors/survivors_services.hpp"

namespace morvellian {
namespace {

/// The rows of the text once word-wrapped in the box, and whether each is within its width.
struct Wrapped {
	int rows = 0;
	bool narrow = true;
};
Wrapped WrapInBox(std::string_view text)
{
	const std::string wrapped = WordWrapText(text, ChatTextBox.width, 0, 1);
	Wrapped result;
	for (std::size_t start = 0; start <= wrapped.size(); ++result.rows) {
		const std::size_t end = std::min(wrapped.find('\n', start), wrapped.size());
		result.narrow = result.narrow && MeasureTextWidth(std::string_view(wrapped).substr(start, end - start), 0, 1) <= ChatTextBox.width;
		start = end + 1;
	}
	return result;
}

class ChatBoxViewTest : public ::testing::Test {
protected:
	static void SetUpTestSuite() { test::FontFolder::Write("chat"); }
	static void TearDownTestSuite() { test::FontFolder::Remove(); }
	void SetUp() override
	{
		fonts_.Use();
		SetScreenSize(640, 480);
		ResetPlayerTable(1);
		MyPlayerId = 0;
		SetLocalPlayer(&PlayerTable[0]);
		OpenPanels = {};
		ChatBox = {};
	}
	void TearDown() override
	{
		UnloadFonts();
		fonts_.Restore();
		MultiplayerFlag = false;
		SurvivorsModeActive = false;
		MainPanelBuffer.reset();
		OpenPanels = {};
		ChatBox = {};
	}

	test::FontFolder fonts_;
};

TEST_F(ChatBoxViewTest, ALineIsCutToWhatFitsTheBoxWithoutSplittingACharacter)
{
	struct Row {
		const char *what;
		std::string text;
	};
	const Row rows[] = {
		{ "one long word wider than the box", std::string(79, 'W') },
		{ "words on more lines than the box holds", [] {
		     std::string words;
		     while (words.size() + 4 < ChatLineBytes)
			     words += "WMW ";
		     return words;
		 }() },
		{ "two-byte letters", [] {
		     std::string accents;
		     for (int i = 0; i < 39; ++i)
			     accents += "\xC3\x89"; // É
		     return accents;
		 }() },
	};
	ASSERT_GT(MeasureTextWidth("W", 0, 1), 0) << "the font is read";
	for (const Row &row : rows) {
		SCOPED_TRACE(row.what);
		const std::string_view kept = ChatTextThatFits(row.text);
		ASSERT_LT(kept.size(), row.text.size()) << "the whole line does not fit";
		ASSERT_GT(kept.size(), 0u);
		EXPECT_EQ(std::string_view(row.text).substr(0, kept.size()), kept) << "the start of the line is kept";
		const Wrapped fits = WrapInBox(kept);
		EXPECT_TRUE(fits.narrow);
		EXPECT_LE(fits.rows * 12, ChatTextBox.height);
		// One more character no longer fits.
		const std::size_t next = kept.size() + ((static_cast<unsigned char>(row.text[kept.size()]) & 0xE0) == 0xC0 ? 2 : 1);
		const Wrapped more = WrapInBox(std::string_view(row.text).substr(0, next));
		EXPECT_TRUE(!more.narrow || more.rows * 12 > ChatTextBox.height);
		EXPECT_NE(static_cast<unsigned char>(row.text[kept.size()]) & 0xC0, 0x80u) << "no character is split";
	}
	EXPECT_EQ(ChatTextThatFits("Rogue, follow me!"), "Rogue, follow me!") << "a short line is kept whole";
}

TEST_F(ChatBoxViewTest, DrawingTheOpenBoxCutsTheTypedLineAndKeepsTheCursorInIt)
{
	MultiplayerFlag = true;
	OpenPanels.chatOpen = true;
	const std::string typed(ChatLineBytes - 1, 'W');
	std::memcpy(ChatBox.input.data(), typed.data(), typed.size());
	ChatBox.cursor = { typed.size(), 2, typed.size() };
	SdlSurfaceUniquePtr screen = CreatePalettedSurface(640, 480);
	DrawChatBox(Surface(screen.get()));
	const std::size_t kept = ::strnlen(ChatBox.input.data(), ChatBox.input.size());
	EXPECT_EQ(kept, ChatTextThatFits(typed).size());
	EXPECT_EQ(ChatBox.cursor.position, kept);
	EXPECT_EQ(ChatBox.cursor.selectionStart, 2u);
	EXPECT_EQ(ChatBox.cursor.selectionEnd, kept);
}

TEST_F(ChatBoxViewTest, ThePanelShowsTheChatArtWhereverChatIsAvailable)
{
	EXPECT_TRUE(HasTalkPanel()) << "a plain single-player game, where a companion party takes orders";
	SurvivorsModeActive = true;
	EXPECT_FALSE(HasTalkPanel()) << "a Survivors run played alone";
	SurvivorsModeActive = false;

	// The buffer's first copy in colour 10, the second (with the chat box's art) in 20.
	const Rectangle &panel = MainPanelRect();
	const int copy = panel.height + 16;
	const auto drawn = [&panel] {
		SdlSurfaceUniquePtr screen = CreatePalettedSurface(640, 480);
		DrawMainPanel(Surface(screen.get()));
		return static_cast<const uint8_t *>(screen->pixels)[(panel.y + 40) * screen->pitch + panel.x + 300];
	};
	MainPanelBuffer = CreatePalettedSurface(panel.width, 2 * copy);
	std::memset(MainPanelBuffer->pixels, 10, static_cast<size_t>(MainPanelBuffer->pitch) * copy);
	std::memset(static_cast<uint8_t *>(MainPanelBuffer->pixels) + MainPanelBuffer->pitch * copy, 20, static_cast<size_t>(MainPanelBuffer->pitch) * copy);
	EXPECT_EQ(drawn(), 10);
	OpenPanels.chatOpen = true;
	EXPECT_EQ(drawn(), 20) << "the open line shows the chat box's art";

	// A panel set up without the second copy (a party hired later in a Survivors run) keeps the plain one.
	MainPanelBuffer = CreatePalettedSurface(panel.width, copy);
	std::memset(MainPanelBuffer->pixels, 10, static_cast<size_t>(MainPanelBuffer->pitch) * copy);
	EXPECT_FALSE(MainPanelHasTalkCopy());
	EXPECT_EQ(drawn(), 10);
}

} // namespace
} // namespace morvellian

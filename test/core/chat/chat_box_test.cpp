// The chat line: where chat is available, the history of eight lines with a resent line moving to the
// front, browsing from a fresh box, the whisper mask, and the keys the open box takes.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "chat/chat_box.hpp"
#include "engine/lifecycle.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "players/player.hpp"
#include "render/ui_canvas.hpp"
#include "survivors/survivors_services.hpp"

namespace morvellian {
namespace {

// The send hook in SetUp captures nothing, so it records into this namespace-scope vector: one
// pair of target mask and text per call, in sending order.
std::vector<std::pair<uint32_t, std::string>> sent;

class ChatBoxTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		MultiplayerFlag = true;
		ChatBox = {};
		sent.clear();
		// The line is copied into a std::string because the record is read long after the call.
		// The hooks that were in place are kept so TearDown can put them back.
		previous_ = SetChatHooks({ .send = [](uint32_t targets, std::string_view line) { sent.emplace_back(targets, std::string(line)); } });
	}
	void TearDown() override
	{
		SetChatHooks(previous_);
		ChatBox = {};
		OpenPanels = {};
		MultiplayerFlag = false;
		SurvivorsModeActive = false;
		MyPlayerId = 0;
	}
	// Sends a line the way a player would: open the box, feed one text event per byte, press
	// Return. It needs chat to be enabled and suits ASCII only, since a multi-byte character would
	// be torn across events. The zeroed event supplies the terminator after the single byte.
	static void Say(const std::string &line)
	{
		OpenChatInput();
		for (const char c : line) {
			SDL_Event event {};
			event.type = SDL_TEXTINPUT;
			event.text.text[0] = c;
			ForwardChatTextEvent(event);
		}
		EXPECT_TRUE(HandleChatKey(SDLK_RETURN));
	}
	static std::string Input() { return ChatBox.input.data(); }

private:
	ChatHooks previous_;
};

TEST_F(ChatBoxTest, WhereChatIsAvailable)
{
	EXPECT_TRUE(IsChatAvailable());
	MultiplayerFlag = false;
	EXPECT_TRUE(IsChatAvailable()) << "a plain single-player game";
	EXPECT_FALSE(IsChatEnabledHere());
	OpenChatInput();
	EXPECT_FALSE(IsChatOpen()) << "the box opens only where chat is enabled";
	SurvivorsModeActive = true;
	EXPECT_FALSE(IsChatAvailable()) << "no chat in a Survivors run played alone";
}

TEST_F(ChatBoxTest, TheHistoryKeepsEightLinesAndAResentLineMovesToTheFront)
{
	for (int i = 1; i <= 3; ++i)
		Say("line " + std::to_string(i));
	Say("line 1");
	ASSERT_EQ(sent.size(), 4U);
	// The mask has one bit per player slot, so four set flags give binary 1111, which is 0xF.
	EXPECT_EQ(sent[3], (std::pair<uint32_t, std::string> { 0xF, "line 1" })) << "every whisper flag is set at start";
	OpenChatInput();
	// A step of -1 goes toward older lines and wraps after the oldest one kept.
	BrowseChatHistory(-1);
	EXPECT_EQ(Input(), "line 1") << "the resent line is the most recent";
	BrowseChatHistory(-1);
	EXPECT_EQ(Input(), "line 2");
	BrowseChatHistory(-1);
	EXPECT_EQ(Input(), "line 3") << "line 1 moved, it was not copied";
	BrowseChatHistory(-1);
	EXPECT_EQ(Input(), "line 1") << "three lines, then round again";
	EXPECT_TRUE(HandleChatKey(SDLK_ESCAPE));
	EXPECT_FALSE(IsChatOpen());

	// Starting from an empty history makes the count exact: nine lines go into eight places.
	ChatBox = {};
	for (int i = 1; i <= 9; ++i)
		Say("line " + std::to_string(i));
	OpenChatInput();
	BrowseChatHistory(-1);
	EXPECT_EQ(Input(), "line 9") << "Up from a fresh box shows the most recent line";
	std::vector<std::string> kept;
	// The stored entries are read directly, so the check does not depend on browsing or on which
	// place holds which line.
	for (const auto &entry : ChatBox.history)
		kept.emplace_back(entry.data());
	EXPECT_EQ(std::count(kept.begin(), kept.end(), "line 1"), 0) << "the ninth line overwrites the first";
	EXPECT_EQ(std::count(kept.begin(), kept.end(), "line 2"), 1);
	EXPECT_EQ(std::count(kept.begin(), kept.end(), "line 9"), 1);
}

TEST_F(ChatBoxTest, TheWhisperMaskAndTheKeysOfTheOpenBox)
{
	ChatBox.whisper = { false, false, false, false };
	Say("nobody");
	ASSERT_EQ(sent.size(), 1U);
	EXPECT_EQ(sent[0].first, 0U) << "an empty mask reaches nobody";
	EXPECT_FALSE(HandleChatKey(SDLK_RETURN)) << "a closed box takes no key";
	OpenChatInput();
	// The key press is consumed but adds no character, because text arrives through text events;
	// Enter therefore finds an empty line.
	EXPECT_TRUE(HandleChatKey(SDLK_a));
	EXPECT_FALSE(HandleChatKey(SDLK_F5));
	EXPECT_TRUE(HandleChatKey(SDLK_KP_ENTER));
	EXPECT_EQ(sent.size(), 1U) << "an empty line sends nothing";
	EXPECT_FALSE(IsChatOpen());
}

TEST_F(ChatBoxTest, TalkButtonsToggleTheOtherPlayersWhisperFlags)
{
	// With slot 1 as the local player, rows 0, 1 and 2 stand for slots 0, 2 and 3.
	MyPlayerId = 1;
	EXPECT_EQ(TalkButtonPlayer(0), 0);
	EXPECT_EQ(TalkButtonPlayer(1), 2) << "the local player has no button";
	EXPECT_EQ(TalkButtonPlayer(2), 3);
	const Rectangle panel = MainPanelRect();
	const auto pointAt = [&](int row) { MousePosition = { panel.x + TalkButtonColumn.x + 5, panel.y + TalkButtonColumn.y + 18 * row + 3 }; };

	pointAt(1);
	EXPECT_FALSE(PressTalkButton()) << "the box is closed";
	OpenChatInput();
	ASSERT_TRUE(PressTalkButton());
	// Pressed buttons are indexed by row, whisper flags by player slot.
	EXPECT_TRUE(ChatBox.pressedTalkButtons[1]);
	ReleaseTalkButton();
	EXPECT_FALSE(ChatBox.pressedTalkButtons[1]);
	EXPECT_FALSE(ChatBox.whisper[2]) << "row 1 is player slot 2";
	EXPECT_TRUE(ChatBox.whisper[1]);
	Say("to some");
	// Clearing bit 2 of 1111 leaves 1011, which is 0xB.
	EXPECT_EQ(sent.back().first, 0xBU);

	// Sending closed the box, and the buttons react only while it is open.
	OpenChatInput();
	pointAt(0);
	ASSERT_TRUE(PressTalkButton());
	MousePosition = { panel.x + 10, panel.y + 10 };
	ReleaseTalkButton();
	EXPECT_TRUE(ChatBox.whisper[0]) << "a release outside the column toggles nothing";
	EXPECT_FALSE(PressTalkButton());
}

} // namespace
} // namespace morvellian

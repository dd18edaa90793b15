// The chat history: it keeps the newest lines, each cut to its bound, and the panel's page and scrolling
// follow the rows the lines wrap into, also after the fonts changed.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chat/chat_log.hpp"
#include "fixtures/fonts/font_folder.hpp"
#include "fonts/fonts.hpp"
#include "hud/player_messages.hpp"
#include "utils/utf8.hpp"

namespace morvellian {
namespace {

class ChatHistoryTest : public ::testing::Test {
protected:
	static void SetUpTestSuite() { test::FontFolder::Write("chat-history"); }
	static void TearDownTestSuite() { test::FontFolder::Remove(); }
	void SetUp() override
	{
		fonts_.Use();
		ClearChatLog();
		ClearPlayerMessages();
	}
	void TearDown() override
	{
		ClearChatLog();
		ClearPlayerMessages();
		UnloadFonts();
		fonts_.Restore();
	}
	/// Every row of the history, oldest first, as the lines wrap on their own.
	static std::vector<std::string> AllRows()
	{
		std::vector<std::string> rows;
		for (const ChatLogLine &line : ChatLogLines())
			rows.insert(rows.end(), line.rows.begin(), line.rows.end());
		return rows;
	}
	static std::vector<std::string> Shown()
	{
		std::vector<std::string> rows;
		for (const ChatHistoryRow &row : ChatHistoryShownRows())
			rows.push_back(row.text);
		return rows;
	}

	test::FontFolder fonts_;
};

TEST_F(ChatHistoryTest, TheLogKeepsTheNewestLinesEachCutWholeCharacters)
{
	for (std::size_t i = 0; i < ChatLogMaxLines + 10; ++i)
		AddToChatLog("line " + std::to_string(i), nullptr, UiFlags::ColorWhite);
	ASSERT_EQ(ChatLogLines().size(), ChatLogMaxLines);
	EXPECT_EQ(ChatLogLines().front().text, "line 10");
	EXPECT_EQ(ChatLogLines().back().text, "line " + std::to_string(ChatLogMaxLines + 9));
	EXPECT_EQ(ChatHistoryRowCount(), AllRows().size()) << "the row count follows the lines that went";
	ScrollChatHistory(1 << 20);
	ASSERT_FALSE(Shown().empty());
	EXPECT_NE(Shown().front().find("line 10"), std::string::npos) << "scrolled to the top, the oldest kept line shows";

	// A line of two-byte characters past the bound is cut between characters, in the log and the message list.
	std::string wide;
	while (wide.size() < 3 * ChatLogMaxLineBytes)
		wide += "x\xc3\xa9";
	AddPlayerMessageTimed(wide, UiFlags::ColorGold);
	const std::string &kept = ChatLogLines().back().text;
	EXPECT_LE(kept.size(), ChatLogMaxLineBytes);
	EXPECT_GE(kept.size(), ChatLogMaxLineBytes - 2);
	EXPECT_TRUE(IsValidUtf8(kept));
	EXPECT_EQ(PlayerMessages[0].text, kept);
}

TEST_F(ChatHistoryTest, ThePageAndTheScrollFollowTheWrappedRowsAndTheFonts)
{
	// Lines of one row and lines that wrap into several, so that the page's edges fall inside lines.
	for (int i = 0; i < 30; ++i) {
		std::string text = "message " + std::to_string(i);
		if (i % 3 == 0)
			for (int word = 0; word < 40; ++word)
				text += " word" + std::to_string(word);
		AddToChatLog(text, nullptr, UiFlags::ColorWhite);
	}
	const std::vector<std::string> rows = AllRows();
	ASSERT_GT(rows.size(), 60U) << "the long lines wrap";
	for (const int scroll : { 0, 1, 5, 17, 40, static_cast<int>(rows.size()) }) {
		ChatHistoryScroll = 0;
		ScrollChatHistory(scroll);
		const int end = static_cast<int>(rows.size()) - ChatHistoryScroll;
		const std::vector<std::string> expected(rows.begin() + (end - ChatHistoryPageRows), rows.begin() + end);
		EXPECT_EQ(Shown(), expected) << "scrolled back " << scroll;
	}
	EXPECT_EQ(ChatHistoryScroll, static_cast<int>(rows.size()) - ChatHistoryPageRows) << "the scroll stops at the first row";

	// Without the font pages no text has a width: every line is one row again.
	ChatHistoryScroll = 0;
	fonts_.Restore();
	UnloadFonts();
	EXPECT_EQ(ChatHistoryRowCount(), ChatLogLines().size());
	EXPECT_NE(Shown().back().find("message 29"), std::string::npos);
	fonts_.Use();
	EXPECT_EQ(ChatHistoryRowCount(), rows.size());
}

} // namespace
} // namespace morvellian

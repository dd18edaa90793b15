// The chat commands: which line names which command, the help, the arena's arguments, finding a player by
// name, unknown commands echoed, and the number reader and string join they stand on.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "chat/chat_box.hpp"
#include "chat/chat_log.hpp"
#include "engine/lifecycle.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "game/slash_commands.hpp"
#include "levels/level_grids.hpp"
#include "menus/menu_services.hpp"
#include "messages/game_messages.hpp"
#include "player_actions/hero_creation.hpp"
#include "players/player.hpp"
#include "utils/text_parse.hpp"

namespace morvellian {
namespace {

/// Text of 8 pixels a byte, so that queued replies are laid out without fonts.
struct FixedText : MenuServices {
	// Both int arguments are ignored, so "alice" is 40 pixels wide in whatever font is asked for.
	int MeasureTextWidth(std::string_view text, int, int) override { return static_cast<int>(text.size()) * 8; }
	int GetTextLineHeight(std::string_view, int) override { return 14; }
};

class SlashCommandTest : public ::testing::Test {
protected:
	SlashCommandTest()
	    : arena(0, 5, 2)
	{
		// The services in place before are kept, because the destructor has to put them back
		// before `text`, a member of this fixture, is gone.
		previousMenus = SetMenuServices(&text);
		ClearGameMessages();
		Player &other = PlayerTable[1];
		CreatePlayer(other, 1);
		std::strcpy(other._pName, "alice");
		std::strcpy(arena.Hero()._pName, "Bob");
		// The arena and inspect commands refuse outside multiplayer, so every test starts with the
		// flag set.
		MultiplayerFlag = true;
	}
	~SlashCommandTest() override
	{
		MultiplayerFlag = false;
		ClearGameMessages();
		SetInspectedPlayer(nullptr);
		SetMenuServices(previousMenus);
	}

	/// The reply the line queued ("" for none); true from the dispatcher is expected.
	static std::string Reply(std::string_view line)
	{
		// Without this a line that queues nothing would report the message before it: "/arenapot
		// 3" would seem to answer with the arena's refusal.
		ClearGameMessages();
		EXPECT_TRUE(CheckChatCommand(line)) << line;
		const GameMessageLayout layout = CurrentGameMessageLayout();
		return layout.entry != nullptr ? layout.entry->text : std::string();
	}

	FixedText text;
	MenuServices *previousMenus = nullptr;
	test::Arena arena;
};

// Starts with a line break so that it can be appended straight to the sentence before it.
const std::string ArenaList = "\n1 (Church Arena)\n2 (Hell Arena)\n3 (Circle of Life Arena)";

// The name has to match as a whole and in its own case: "/arenapot 3" does not run /arena, and
// "/helpme" and "/HELP" run nothing. An unknown command still counts as handled, since Reply
// expects true for it as well.
TEST_F(SlashCommandTest, ALineNamesTheFirstCommandFollowedByASpaceOrTheEndAndAnUnknownOneIsEchoed)
{
	struct Case {
		std::string_view line;
		std::string reply;
	};
	// The number is checked at full width: 257 cut to one byte would be 1, a valid arena, yet it
	// is refused.
	const Case cases[] = {
		// On dungeon level 5 the arena refuses; the potions' reply is empty, so nothing is queued.
		{ "/arena 3", "To enter a arena, you need to be in town or another arena." },
		{ "/arenapot 3", "" },
		{ "/HELP", "Command \"/HELP\" is unknown." },
		{ "/helpme", "Command \"/helpme\" is unknown." },
		{ "/foo", "Command \"/foo\" is unknown." },
		{ "/", "Command \"/\" is unknown." },
		{ "/help", "Available Commands: /help /arena /arenapot /inspect /seedinfo /ping" },
		{ "/help ", "Available Commands: /help /arena /arenapot /inspect /seedinfo /ping" },
		{ "/help /seedinfo", "Description: Show seed infos for current level.\nParameters: No additional parameter needed." },
		{ "/help /arena", "Description: Enter a PvP Arena.\nParameters: <arena-number>" },
		{ "/help arena", "Command arena is unknown." },
		{ "/arena", "What arena do you want to visit?" + ArenaList },
		{ "/arena 4", "Invalid arena-number. Valid numbers are:" + ArenaList },
		{ "/arena 0", "Invalid arena-number. Valid numbers are:" + ArenaList },
		{ "/arena x", "Invalid arena-number. Valid numbers are:" + ArenaList },
		{ "/arena 257", "Invalid arena-number. Valid numbers are:" + ArenaList },
		{ "/inspect", "Stopped inspecting players." },
		{ "/inspect carol", "No players found with such a name" },
	};
	for (const Case &c : cases)
		EXPECT_EQ(Reply(c.line), c.reply) << c.line;

	// Ordinary chat is no command.
	EXPECT_FALSE(CheckChatCommand("hello /help"));
	// An empty line is left to the chat, while a lone "/" is already taken as an unknown command.
	EXPECT_FALSE(CheckChatCommand(""));

	// The multiplayer check comes before the others: level 5 would refuse the arena with the town
	// message, and alice could be found.
	MultiplayerFlag = false;
	EXPECT_EQ(Reply("/arena 2"), "Arenas are only supported in multiplayer.");
	EXPECT_EQ(Reply("/inspect alice"), "Inspecting only supported in multiplayer.");
}

TEST_F(SlashCommandTest, TheArenaNumberIsReadFromTheStartOfTheArgumentAndTravelsFromTheTown)
{
	Player &hero = arena.Hero();
	// The level is only made to look like the town by changing these globals and the hero's own
	// level; the old values go back at the end.
	const uint8_t level = CurrentLevel;
	const int8_t type = CurrentLevelType;
	CurrentLevel = 0;
	CurrentLevelType = DTYPE_TOWN;
	hero.plrlevel = 0;
	// Reading stops at the first character that is no digit, so "2x" is arena 2, while "x" has no
	// number at its start and is invalid. The empty reply means that the travel began without a
	// message.
	EXPECT_EQ(Reply("/arena 2x"), "");
	EXPECT_TRUE(hero._pOnSetLevel);
	EXPECT_EQ(hero.plrlevel, 7) << "the Hell Arena";
	EXPECT_EQ(SetLevelType, DTYPE_HELL);
	CurrentLevel = level;
	CurrentLevelType = type;
}

TEST_F(SlashCommandTest, APlayerIsFoundByItsNameInAnyCaseOrElseByPartOfIt)
{
	EXPECT_EQ(Reply("/inspect ALICE"), "Inspecting player: alice");
	EXPECT_EQ(InspectedPlayer(), &PlayerTable[1]);
	// Cleared so that the next check cannot pass on the player found by the full name.
	SetInspectedPlayer(nullptr);
	EXPECT_EQ(Reply("/inspect li"), "Inspecting player: alice");
	EXPECT_EQ(InspectedPlayer(), &PlayerTable[1]);
	EXPECT_EQ(Reply("/inspect bob"), "Inspecting player: Bob");
	EXPECT_EQ(InspectedPlayer(), &arena.Hero());
}

TEST_F(SlashCommandTest, ACommandTypedIntoTheChatRunsHereAndIsNotSent)
{
	// Static, so that the lambda below can count without a capture and still be stored as a plain
	// function pointer.
	static int sent = 0;
	sent = 0;
	InstallSlashCommands();
	// Setting empty hooks hands back the installed ones; they are put back below with only `send`
	// replaced, so the command hook under test is the one that InstallSlashCommands chose.
	ChatHooks hooks = SetChatHooks({});
	ASSERT_EQ(hooks.TryChatCommand, &CheckChatCommand);
	hooks.send = [](uint32_t, std::string_view) { ++sent; };
	SetChatHooks(hooks);
	ClearChatLog();
	std::strcpy(ChatBox.input.data(), "/seedinfo");
	SendChatInput();
	EXPECT_EQ(sent, 0);
	const GameMessageLayout layout = CurrentGameMessageLayout();
	ASSERT_NE(layout.entry, nullptr);
	// rfind from position 0 tests the beginning only, as the seed after it is not fixed here.
	EXPECT_EQ(layout.entry->text.rfind("Seedinfo for dungeon level 5\nseed: ", 0), 0u) << layout.entry->text;
	std::strcpy(ChatBox.input.data(), "hello");
	SendChatInput();
	// Ordinary text reaches the counter, which shows that the 0 above came from the command being
	// held back and not from a dead hook.
	EXPECT_EQ(sent, 1);
	SetChatHooks({});
}

TEST(TextParseTest, NumbersAreReadFromTheStartWithinTheirBoundsAndStringsJoinEvenWhenNull)
{
	struct Case {
		std::string_view text;
		int32_t minimum;
		int32_t maximum;
		int32_t value; ///< 0 with an error
		int error;     ///< 0, 1 no digits, 2 out of range
		// Index after the last digit read, set on errors too: "257" against 1 to 3 ends at 3.
		// Without digits it is 0, even after a minus sign.
		std::size_t end;
	};
	const Case cases[] = {
		{ "42", 0, 100, 42, 0, 2 },
		{ "2x", 0, INT_MAX, 2, 0, 1 },
		{ "-5 apples", -10, 10, -5, 0, 2 },
		{ "", 0, 10, 0, 1, 0 },
		{ "-", -10, 10, 0, 1, 0 },
		{ "-x", -10, 10, 0, 1, 0 },
		{ "x1", 0, 10, 0, 1, 0 },
		{ "257", 1, 3, 0, 2, 3 },
		{ "0", 1, 3, 0, 2, 1 },
		{ "2147483647", INT_MIN, INT_MAX, INT_MAX, 0, 10 },
		{ "2147483648", INT_MIN, INT_MAX, 0, 2, 10 },
		{ "-2147483648", INT_MIN, INT_MAX, INT_MIN, 0, 11 },
		{ "-2147483649", INT_MIN, INT_MAX, 0, 2, 11 },
		{ "99999999999999999999z", INT_MIN, INT_MAX, 0, 2, 20 },
	};
	for (const Case &c : cases) {
		// No row expects 99, so a call that leaves the end unwritten fails.
		std::size_t end = 99;
		const std::expected<int32_t, ParseIntRangeError> value = ParseIntInRange(c.text, c.minimum, c.maximum, &end);
		EXPECT_EQ(value ? 0 : static_cast<int>(value.error()), c.error) << c.text;
		EXPECT_EQ(value.value_or(0), c.value) << c.text;
		EXPECT_EQ(end, c.end) << c.text;
	}
	EXPECT_EQ(ParseIntInRange("7", 0, 9).value_or(0), 7) << "the end is optional";
	EXPECT_EQ(ConcatCStrings("ab", "cd"), "abcd");
	EXPECT_EQ(ConcatCStrings(nullptr, "cd"), "(nullptr)cd");
	EXPECT_EQ(ConcatCStrings("ab", nullptr), "ab(nullptr)");
	EXPECT_EQ(ConcatCStrings("", ""), "");
	// The characters @ [ ` { are the direct neighbours of A, Z, a and z, so a range that is off by
	// one would show. The last two bytes are one UTF-8 letter, whose lower case would end in A4.
	EXPECT_EQ(AsciiLowerCopy("AZaz@[`{ \xC3\x84"), "azaz@[`{ \xC3\x84") << "only A-Z change; the UTF-8 bytes stay";
}

} // namespace
} // namespace morvellian

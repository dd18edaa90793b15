/*
 * Checks joining and leaving a game: how a seed text becomes game and level seeds, which games may
 * be joined, and what join and leave events do to the network state. Events go through
 * HandleNetworkEvent into the globals NetSlots, NetGame and CurrentGameData, and departures noted
 * there are later carried out by ProcessPlayerDepartures. Since these globals, the environment
 * variable and the departure hooks outlive a test, the tests that use them reset them before,
 * after or both.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/network/net_test_support.hpp"
#include "engine/random.hpp"
#include "multiplayer/buffered_messages.hpp"
#include "multiplayer/game_data.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "multiplayer/net_command.hpp"
#include "multiplayer/net_events.hpp"
#include "network/network.hpp"

namespace morvellian {
namespace {

using test::Bytes;

// The variable belongs to the whole process, so it is set or removed for each case and removed
// again at the end; a leftover value would seed games in later tests.
TEST(NetJoinTest, TheHostGivenSeedIsTheSameOnEveryRunAndAnEmptyOneIsIgnored)
{
	struct Case {
		const char *name;
		const char *value; ///< null: unset
		bool seeded;
	};
	const std::vector<Case> cases { { "unset", nullptr, false }, { "empty", "", false }, { "0", "0", true }, { "1234", "1234", true } };
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		if (c.value != nullptr)
			setenv("SKARVENDEL_HOST_GAME_SEED", c.value, 1);
		else
			unsetenv("SKARVENDEL_HOST_GAME_SEED");
		const auto seed = HostGameSeed();
		// Asserted rather than expected, because the seed is dereferenced below and must exist
		// there.
		ASSERT_EQ(seed.has_value(), c.seeded);
		if (c.seeded) {
			EXPECT_EQ(HostGameSeed(), seed) << "the same on every call";
			EXPECT_EQ(*seed, GameSeedFromNumber(static_cast<uint32_t>(std::strtoul(c.value, nullptr, 10))));
		}
	}
	unsetenv("SKARVENDEL_HOST_GAME_SEED");

	// 0 steps to 0x9E3779B9 first; the finaliser of that value is the first word.
	uint32_t h = 0x9E3779B9;
	h ^= h >> 16;
	h *= 0x85EBCA6B;
	h ^= h >> 13;
	h *= 0xC2B2AE35;
	h ^= h >> 16;
	const auto words = GameSeedFromNumber(0);
	EXPECT_EQ(words[0], h);
	EXPECT_NE(words[1], words[0]);
	// Four words of eight hexadecimal digits each.
	EXPECT_EQ(FormatGameSeed(words).size(), 32u);

	// The seed as the game shows it gives that seed back word for word (the zero seed makes every level's seed
	// 0); a text of another length, or with a character that is no hexadecimal digit, is a decimal number.
	struct Shown {
		const char *value;
		std::array<uint32_t, 4> seed;
	};
	const std::array<uint32_t, 4> mixed { 0x01234567, 0x89ABCDEF, 0xDEADBEEF, 0x0000002A };
	// Eight digits make one word, first word first, in upper or lower case. The 31 zeros are one
	// digit short and the last text contains a minus sign, so both are read as the decimal number
	// 0.
	const std::vector<Shown> shown { { "00000000000000000000000000000000", {} }, { "0123456789ABCDEFdeadbeef0000002a", mixed },
		{ "0000000000000000000000000000000", GameSeedFromNumber(0) }, { "000000000000000000000000000000-1", GameSeedFromNumber(0) } };
	for (const Shown &c : shown) {
		SCOPED_TRACE(c.value);
		setenv("SKARVENDEL_HOST_GAME_SEED", c.value, 1);
		EXPECT_EQ(HostGameSeed(), c.seed);
	}
	setenv("SKARVENDEL_HOST_GAME_SEED", FormatGameSeed(words).c_str(), 1);
	EXPECT_EQ(HostGameSeed(), words) << "the shown seed of a game is that game's seed";
	unsetenv("SKARVENDEL_HOST_GAME_SEED");
	EXPECT_EQ(LevelSeedsFromGameSeed({}), (std::array<uint32_t, 25> {}));
}

TEST(NetJoinTest, EveryPlayerDerivesTheSameLevelSeedsFromTheGameSeed)
{
	const std::array<uint32_t, 4> seed = GameSeedFromNumber(77);
	const std::array<uint32_t, 25> levels = LevelSeedsFromGameSeed(seed);
	EXPECT_EQ(LevelSeedsFromGameSeed(seed), levels);
	// A second generator started from the same four words gives the reference. Drawing the levels
	// in another order, or taking an extra value in between, would change the seeds and put the
	// players on different levels.
	Xoshiro128 generator { seed[0], seed[1], seed[2], seed[3] };
	EXPECT_EQ(levels[0], NextXoshiro128(generator));
	EXPECT_EQ(levels[1], NextXoshiro128(generator)) << "one value per level, in order";
	EXPECT_NE(LevelSeedsFromGameSeed(GameSeedFromNumber(78)), levels);
}

TEST(NetJoinTest, OnlyGamesOfTheRightModeAndProtocolAreJoined)
{
	struct Case {
		const char *name;
		uint8_t syncMode;
		uint8_t modeByte;
		bool survivors;
		bool compatible;
	};
	// Synchronisation bytes 0 and 167 are known, and 5 is refused. A mode byte of 1 or 3 marks a
	// Survivors game, which must be joined in that mode and needs 167; a classic game is refused
	// in that mode.
	const std::vector<Case> cases {
		{ "a classic game", 0, 0, false, true },
		{ "a host-authoritative game", 167, 0, false, true },
		{ "synchronisation byte 5", 5, 0, false, false },
		{ "a Survivors game joined outside the mode", 167, 1, false, false },
		{ "a classic game joined in the Survivors mode", 0, 0, true, false },
		{ "a Survivors game that is not host-authoritative", 0, 1, true, false },
		{ "a Survivors game in the mode", 167, 3, true, true },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		GameData data;
		data.syncMode = c.syncMode;
		data.modeByte = c.modeByte;
		EXPECT_EQ(IsGameDataCompatible(data, c.survivors), c.compatible);
	}
}

TEST(NetJoinTest, AGameDataEventOfTheWrongSizeIsRefusedWithItsReason)
{
	GameData good;
	good.gameSeed = { 1, 2, 3, 4 };
	// Four bytes longer than the record, so the 44-byte case has real memory behind it. The
	// surplus is ignored.
	std::vector<uint8_t> bytes(sizeof(GameData) + 4, 0);
	std::memcpy(bytes.data(), &good, sizeof(good));
	std::vector<uint8_t> wrongSize = bytes;
	// Byte 0 is the low byte of the size field inside the record, so the event still has 40 bytes
	// but the record claims 41.
	wrongSize[0] = 41;
	struct Case {
		const char *name;
		const std::vector<uint8_t> *data;
		uint32_t size;
		const char *error; ///< null: taken
	};
	const std::vector<Case> cases {
		{ "40 bytes", &bytes, 40, nullptr },
		{ "more than 40 bytes", &bytes, 44, nullptr },
		{ "39 bytes", &bytes, 39, "Invalid packet size (<sizeof(GameData)): 39" },
		{ "no data", nullptr, 0, "Invalid packet size (<sizeof(GameData)): 0" },
		{ "a size field of 41", &wrongSize, 40, "Invalid size of game data: 41" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		NetSlots = {};
		CurrentGameData = {};
		// The event only points at the case's bytes, which live in vectors declared outside the
		// loop. The player number 2 selects the slot that is marked as joined.
		net::NetEvent event { net::NetEventGameCreated, 2, c.data != nullptr ? c.data->data() : nullptr, c.size };
		HandleNetworkEvent(&event);
		if (c.error == nullptr) {
			EXPECT_TRUE(GameDataEventError().empty());
			EXPECT_EQ(CurrentGameData.gameSeed, good.gameSeed);
			EXPECT_TRUE(NetSlots[2].joined);
		} else {
			EXPECT_EQ(GameDataEventError(), c.error);
			EXPECT_EQ(CurrentGameData.gameSeed, (std::array<uint32_t, 4> {})) << "the game's record is left alone";
			EXPECT_FALSE(NetSlots[2].joined);
		}
	}
	NetSlots = {};
	CurrentGameData = {};
}

TEST(NetJoinTest, ALeaveEventRecordsItsReasonAndForgetsTheLevelDataSender)
{
	struct Case {
		const char *name;
		std::vector<uint8_t> data;
		uint32_t reason;
		bool somebodyWon;
	};
	// The reason is a 32-bit number with the low byte first, so 4, 0, 0, 0x40 reads as 0x40000004.
	// Fewer than four bytes give reason 0, and the slot is still marked as left.
	const std::vector<Case> cases {
		{ "a normal exit", Bytes({ 3, 0, 0, 0 }), LeaveReasonNormal, false },
		{ "the final boss defeated", Bytes({ 4, 0, 0, 0x40 }), LeaveReasonDefeated, true },
		{ "2 bytes of data", Bytes({ 3, 0 }), 0, false },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		NetSlots = {};
		NetGame = {};
		NetSlots[1].joined = true;
		NetSlots[1].sendLevelData = true;
		NetGame.levelDataSender = 1;
		net::NetEvent event { net::NetEventPlayerLeft, 1, c.data.data(), static_cast<uint32_t>(c.data.size()) };
		HandleNetworkEvent(&event);
		EXPECT_TRUE(NetSlots[1].left);
		EXPECT_FALSE(NetSlots[1].joined);
		EXPECT_FALSE(NetSlots[1].sendLevelData);
		EXPECT_EQ(NetSlots[1].leaveReason, c.reason);
		EXPECT_EQ(NetGame.somebodyWon, c.somebodyWon);
		// Slots run from 0 to 3, so 4 means that no slot sends the level data.
		EXPECT_EQ(NetGame.levelDataSender, 4);
	}
	EXPECT_EQ(LeaveReasonText(0), "code 0x00000000");
	NetSlots = {};
	NetGame = {};
}

TEST(NetJoinTest, PlayerInformationCompletesAtExactly1692BytesAndRefusesAChunkPastIt)
{
	const auto chunk = [](uint8_t id, uint16_t offset, uint16_t length) {
		std::vector<uint8_t> bytes { id, static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(length),
			static_cast<uint8_t>(length >> 8) };
		bytes.resize(5 + length, static_cast<uint8_t>(offset / 479 + 1));
		return bytes;
	};
	PlayerInfoAssembly assembly;
	// Starts as true so that the check after the first call proves the flag is written even when a
	// chunk is merely ignored.
	bool refused = true;
	EXPECT_FALSE(assembly.Take(1, chunk(CmdSendPlayerInfo, 479, 479), &refused)) << "offset 479 first is ignored";
	EXPECT_FALSE(refused);
	EXPECT_FALSE(assembly.InProgress(1));
	std::optional<std::array<uint8_t, PlayerInfoAssembly::RecordSize>> whole;
	// The four chunks bring 3 * 479 + 255 = 1692 bytes, and only the last call returns the record.
	for (const uint16_t offset : { 0, 479, 958, 1437 })
		whole = assembly.Take(1, chunk(CmdSendPlayerInfo, offset, offset == 1437 ? 255 : 479), &refused);
	ASSERT_TRUE(whole);
	EXPECT_EQ((*whole)[0], 1);
	EXPECT_EQ((*whole)[1691], 4);
	EXPECT_FALSE(assembly.InProgress(1));

	for (const uint16_t offset : { 0, 479, 958 })
		(void)assembly.Take(2, chunk(CmdAcknowledgePlayerInfo, offset, 479), &refused);
	// 1437 + 256 = 1693 is one byte past the record. Unlike the early chunk above, which is
	// skipped without blame, this one sets the flag and ends the assembly.
	EXPECT_FALSE(assembly.Take(2, chunk(CmdAcknowledgePlayerInfo, 1437, 256), &refused));
	EXPECT_TRUE(refused) << "1693 bytes: the sender is to be dropped";
	EXPECT_FALSE(assembly.InProgress(2));
}

struct RecordingSink final : NetCommandSink {
	void ApplyCommand(uint8_t sender, std::span<const uint8_t> record) override { applied.emplace_back(sender, std::vector<uint8_t>(record.begin(), record.end())); }
	void DropPlayer(uint8_t sender, uint32_t reason) override { drops.emplace_back(sender, reason); }
	std::vector<std::pair<uint8_t, std::vector<uint8_t>>> applied;
	std::vector<std::pair<uint8_t, uint32_t>> drops;
};

// At namespace scope so that the hook lambda can reach it without a capture.
std::vector<std::pair<uint8_t, uint32_t>> announced;

// The same departure is run in two states. While buffering waits, it becomes a record in the block
// and is not announced; in the normal state it is announced at once. Either way the slot's left
// mark is cleared, so it is not handled twice.
TEST(NetLeaveTest, ADepartureWhileMessagesAreBufferedIsKeptAndOtherwiseCarriedOut)
{
	SetPlayerDepartureHooks({ [](uint8_t slot, uint32_t reason, bool show) {
		                         EXPECT_TRUE(show);
		                         announced.emplace_back(slot, reason);
	                         },
	    nullptr, [] { return uint8_t { 4 }; } });
	NetSlots = {};
	BufferedMessages &buffered = NetBufferedMessages();
	buffered.FreeBufferedMessages();
	buffered.AllocateBufferedBlock();
	// With no current source, the first record has to be preceded by a marker naming its sender.
	// That accounts for 2 of the 8 bytes expected below.
	buffered.currentSource = NoBufferedSource;
	buffered.state = BufferingState::Waiting;
	NetSlots[2].left = true;
	NetSlots[2].leaveReason = LeaveReasonTimeout;
	ProcessPlayerDepartures();
	EXPECT_TRUE(announced.empty()) << "no announcement while buffered";
	ASSERT_EQ(buffered.blocks().size(), 1u);
	EXPECT_EQ(buffered.blocks()[0].used(), 2u + 6u) << "one source marker and one drop record";
	EXPECT_FALSE(NetSlots[2].left);
	EXPECT_EQ(NetSlots[2].leaveReason, 0u);

	buffered.state = BufferingState::Normal;
	buffered.FreeBufferedMessages();
	NetSlots[3].left = true;
	NetSlots[3].leaveReason = LeaveReasonNormal;
	ProcessPlayerDepartures();
	EXPECT_EQ(announced, (std::vector<std::pair<uint8_t, uint32_t>> { { 3, LeaveReasonNormal } }));
	EXPECT_FALSE(NetSlots[3].left);
	EXPECT_EQ(PlayerLeftMessage(LeaveReasonTimeout), "Player '{:s}' dropped due to timeout");
	EXPECT_EQ(PlayerLeftMessage(LeaveReasonDefeated), "Player '{:s}' killed Vhorak and left the game!");
	EXPECT_EQ(PlayerLeftMessage(LeaveReasonNormal), "Player '{:s}' just left the game");
	// The hooks are global, so they are emptied before later tests can trigger them.
	SetPlayerDepartureHooks({});
	NetSlots = {};
}

TEST(NetLeaveTest, ACommandIsDispatchedOnlyForASlotOfThePlayerTable)
{
	RecordingSink sink;
	// An empty record has no id and is not passed on.
	DispatchPlayerCommand(1, {}, 4, sink);
	// The third argument is the size of the player table, so slot 4 of 4 and slot 2 of 2 are each
	// one past the end.
	DispatchPlayerCommand(4, Bytes({ CmdWalk, 1, 2 }), 4, sink);
	DispatchPlayerCommand(2, Bytes({ CmdWalk, 1, 2 }), 2, sink);
	EXPECT_TRUE(sink.applied.empty());
	DispatchPlayerCommand(1, Bytes({ CmdWalk, 1, 2 }), 4, sink);
	EXPECT_EQ(sink.applied.size(), 1u);
}

} // namespace
} // namespace morvellian

/*
 * Drives the sending and receiving of player packets without a real network: a scripted back end
 * notes what is sent and dropped, and can be told to refuse sends. On the way out, buffered
 * commands or chunks of a large record follow a header, and a test reads the packet back from
 * `transport.sent`. On the way in, a test queues a message in `transport.incoming`, and the
 * receiving pass hands what it accepts to a game that only records it. Drops show in two places:
 * those reported to the game, and those made directly on the transport.
 */
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <utility>

#include "core/network/net_test_support.hpp"
#include "core/network/scripted_net.hpp"
#include "engine/lifecycle.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "multiplayer/monster_sync.hpp"
#include "multiplayer/player_packets.hpp"
#include "network/abstract_net.hpp"
#include "network/network.hpp"

namespace morvellian {
namespace {

using test::Bytes;
using test::ScriptedNet;
using test::Transport;

/// Records what the receiving pass hands to the game.
struct RecordingGame final : PlayerPacketGame {
	NetPacketHeader LocalHeader() override { return local; }
	// The array is indexed without a bounds check, so a caller has to reject sender numbers above
	// 3 before asking.
	bool IsNetPlayerValid(uint8_t slot) override { return valid[slot]; }
	// Of the header, only `x` is kept; it is enough to tell which packet a header came from.
	void ApplyHeader(uint8_t slot, const NetPacketHeader &header) override { headers.emplace_back(slot, header.x); }
	void ApplyCommand(uint8_t sender, std::span<const uint8_t> record) override
	{
		// Copies the bytes, because the span only refers to memory owned by the receiving pass and
		// the tests compare the record after that pass has returned.
		applied.emplace_back(sender, std::vector<uint8_t>(record.begin(), record.end()));
	}
	void DropPlayer(uint8_t sender, uint32_t reason) override { drops.emplace_back(sender, reason); }

	NetPacketHeader local;
	std::array<bool, 4> valid { true, true, true, true };
	std::vector<std::pair<uint8_t, uint8_t>> headers;
	std::vector<std::pair<uint8_t, std::vector<uint8_t>>> applied;
	std::vector<std::pair<uint8_t, uint32_t>> drops;
};

// Every test gets a fresh `transport`, shared with the back end installed before it. TearDown runs
// before the fixture's members are destroyed, so the provider goes while the transport it works on
// still exists.
class PlayerPacketsTest : public ::testing::Test {
protected:
	void SetUp() override { InstallNetworkBackEnd(std::make_unique<ScriptedNet>(transport)); }
	void TearDown() override { DestroyNetworkProvider(); }

	static std::vector<uint8_t> Packet(uint8_t x, std::vector<uint8_t> body)
	{
		NetPacketHeader header;
		header.x = x;
		return BuildPlayerPacket(header, body);
	}

	Transport transport;
	RecordingGame game;
	PlayerPacketReceiver receiver;
	// Status flags by slot: everybody starts out connected, and a test clears the entry of a
	// player who is to be absent.
	std::array<uint32_t, 4> connected { PlayerStatusConnected, PlayerStatusConnected, PlayerStatusConnected, PlayerStatusConnected };
};

TEST_F(PlayerPacketsTest, AFailedSendToAPlayerWhoHasGoneDropsThatPlayer)
{
	test::NetLogCapture log;
	transport.sendFails = true;
	EXPECT_FALSE(SendPacketToPlayer(2, {}, Bytes({ 1, 5, 6 })));
	EXPECT_EQ(transport.dropped, (std::vector<std::pair<uint8_t, uint32_t>> { { 2, NetDropReason } }));
	EXPECT_NE(log.text.find("dropping the player"), std::string::npos) << log.text;

	// Cleared so that the check below sees only what the packet to everybody causes: a refusal
	// there does not point to one player, so nobody is dropped for it.
	transport.dropped.clear();
	NetMessageBuffer high;
	NetMessageBuffer low;
	ASSERT_TRUE(high.Append(Bytes({ 1, 5, 6 })));
	EXPECT_FALSE(SendPlayerPacket(high, low, {})) << "a refused packet to everybody is reported, and the game goes on";
	EXPECT_TRUE(transport.dropped.empty());

	transport.sendFails = false;
	EXPECT_TRUE(SendPacketToPlayer(1, {}, Bytes({ 1, 5, 6 })));
	// A count of one also shows that the two refused sends before left nothing in `sent`.
	ASSERT_EQ(transport.sent.size(), 1u);
	EXPECT_EQ(transport.sent[0].first, 1);
	EXPECT_EQ(transport.sent[0].second, BuildPlayerPacket({}, Bytes({ 1, 5, 6 })));
}

TEST_F(PlayerPacketsTest, ALargeRecordGoesOutInChunksOfAtMost479Bytes)
{
	// 1692 is 3 * 479 + 255, so the last chunk is a partial one. The pattern i * 7 repeats only
	// after 256 bytes, and 479 is no multiple of that, so chunks that were swapped or repeated
	// would not join up to the same bytes.
	std::vector<uint8_t> info(1692);
	for (std::size_t i = 0; i < info.size(); ++i)
		info[i] = static_cast<uint8_t>(i * 7);
	ASSERT_TRUE(SendChunked(3, CmdSendPlayerInfo, info));
	ASSERT_EQ(transport.sent.size(), 4u) << "479 + 479 + 479 + 255";
	std::vector<uint8_t> joined;
	for (std::size_t i = 0; i < transport.sent.size(); ++i) {
		const auto &[to, packet] = transport.sent[i];
		EXPECT_EQ(to, 3);
		// A full chunk fills the message exactly: 28 bytes of packet header, 5 of chunk head and
		// 479 of data make 512.
		EXPECT_LE(packet.size(), NormalMessageSize);
		const std::optional<NetPacketHeader> header = DecodePlayerPacketHeader(packet);
		ASSERT_TRUE(header);
		EXPECT_EQ(header->x, 0);
		EXPECT_EQ(header->life, 0);
		const std::span<const uint8_t> body = std::span<const uint8_t>(packet).subspan(NetPacketHeader::Size);
		const NetCommandMeasure measure = MeasureNetCommand(body);
		EXPECT_EQ(measure.kind, NetCommandMeasure::Whole);
		EXPECT_EQ(measure.size, body.size()) << "one whole chunk record";
		EXPECT_EQ(body[0], CmdSendPlayerInfo);
		// The offset is stored low byte first and counts data bytes, so the four chunks carry 0,
		// 479, 958 and 1437.
		EXPECT_EQ(body[1] | (body[2] << 8), static_cast<int>(i * ChunkDataLimit));
		joined.insert(joined.end(), body.begin() + 5, body.end());
	}
	EXPECT_EQ(joined, info);

	transport.sent.clear();
	transport.sendFails = true;
	EXPECT_FALSE(SendChunked(3, CmdSendPlayerInfo, info));
	EXPECT_EQ(transport.dropped, (std::vector<std::pair<uint8_t, uint32_t>> { { 3, NetDropReason } })) << "dropped once, the rest not tried";
}

TEST_F(PlayerPacketsTest, APlayerPacketCarriesTheBufferedCommandsThatFitAndKeepsTheRest)
{
	NetMessageBuffer high;
	NetMessageBuffer low;
	const std::vector<uint8_t> walk = Bytes({ 1, 5, 6 });
	const std::vector<uint8_t> big(200, 61);
	ASSERT_TRUE(high.Append(walk));
	ASSERT_TRUE(high.Append(big));
	ASSERT_TRUE(high.Append(big));
	ASSERT_TRUE(low.Append(Bytes({ 3, 1, 0 })));
	ASSERT_TRUE(SendPlayerPacket(high, low, {}));
	ASSERT_EQ(transport.sent.size(), 1u);
	const auto &[to, packet] = transport.sent[0];
	EXPECT_EQ(to, 255);
	EXPECT_EQ(packet.size(), NetPacketHeader::Size + 3 + 200 + 200 + 3) << "412 + 28 bytes fit into 512";
	ASSERT_TRUE(DecodePlayerPacketHeader(packet));
	EXPECT_EQ(high.used(), 0u);

	// Three records of 200 bytes and the header would need 628 bytes, so two go out, 428 bytes in
	// all. That exact size also shows that nothing from the first packet, high or low, is sent
	// again.
	for (int i = 0; i < 3; ++i)
		ASSERT_TRUE(high.Append(big));
	ASSERT_TRUE(SendPlayerPacket(high, low, {}));
	EXPECT_EQ(transport.sent[1].second.size(), NetPacketHeader::Size + 400);
	// The buffer counts one byte more than the 200 of the waiting record, so `used` is not the
	// plain sum of the record sizes.
	EXPECT_EQ(high.used(), 201u) << "the third record waits for the next packet";
}

TEST_F(PlayerPacketsTest, TheMonsterSyncFillsTheRoomTheCommandsLeave)
{
	NetMessageBuffer high;
	NetMessageBuffer low;
	const std::vector<uint8_t> big(200, 61);
	ASSERT_TRUE(high.Append(big));
	ASSERT_TRUE(low.Append(big));
	// Twenty entries of 10 bytes are far more than the room left, so the room and not the list
	// decides how many are written.
	std::vector<MonsterSyncEntry> monsters(20);
	for (std::size_t i = 0; i < monsters.size(); ++i)
		monsters[i].monster = static_cast<uint8_t>(i);
	MonsterSyncWriter writer;
	std::size_t offered = 0;
	// The callback is told the room that remains after both command buffers: 512 - 28 - 400 = 84.
	// It notes that number and lets the writer append to the records.
	ASSERT_TRUE(SendPlayerPacket(high, low, {}, NormalMessageSize, [&](std::vector<uint8_t> &records, std::size_t room) {
		offered = room;
		return writer.Write(records, room, 6, monsters);
	}));
	EXPECT_EQ(offered, NormalMessageSize - NetPacketHeader::Size - 400);
	const std::vector<uint8_t> &packet = transport.sent[0].second;
	// 84 bytes were left: the sync's header and four entries after the commands.
	ASSERT_EQ(packet.size(), NetPacketHeader::Size + 400 + MonsterSyncHeaderSize + 40);
	EXPECT_LE(packet.size(), NormalMessageSize);
	const std::span<const uint8_t> sync = std::span<const uint8_t>(packet).subspan(NetPacketHeader::Size + 400);
	MonsterSyncRecord parsed;
	ASSERT_TRUE(ParseMonsterSync(sync, parsed));
	EXPECT_EQ(parsed.level, 6);
	EXPECT_EQ(parsed.entries.size(), 4u);
}

TEST_F(PlayerPacketsTest, ReceivedMessagesAreCheckedBeforeTheirHeaderAndCommandsApply)
{
	// The length in the header was written for 31 bytes; the extra byte makes the message 32, so
	// the two disagree.
	std::vector<uint8_t> offByOne = Packet(7, Bytes({ 1, 5, 6 }));
	offByOne.push_back(0);
	struct Row {
		const char *name;
		uint8_t sender;
		std::vector<uint8_t> message;
		bool valid;
		std::size_t headers;
		std::size_t commands;
		std::size_t drops;
	};
	// In the last columns, a bad body from a known player still counts one header, as the header
	// applies before the commands are measured. All commands are measured before the first one
	// applies: in 1, 5, 6, 3, 1 the walk is whole, yet the missing last byte keeps it from being
	// carried out.
	const std::vector<Row> rows {
		{ "a 28-byte message only refreshes the header", 1, Packet(7, {}), true, 1, 0, 0 },
		{ "a header and two commands", 1, Packet(7, Bytes({ 1, 5, 6, 3, 1, 0 })), true, 1, 2, 0 },
		{ "shorter than a header", 1, Bytes({ 1, 2, 3 }), true, 0, 0, 0 },
		{ "a header length off by one", 1, offByOne, true, 0, 0, 0 },
		{ "a sender outside the player table", 4, Packet(7, Bytes({ 1, 5, 6 })), true, 0, 0, 0 },
		{ "a cut-short last record drops the sender, nothing applies", 2, Packet(7, Bytes({ 1, 5, 6, 3, 1 })), true, 1, 0, 1 },
		{ "an unknown id drops the sender", 2, Packet(7, Bytes({ 1, 5, 6, 80 })), true, 1, 0, 1 },
		{ "a sender without player information must start with it", 3, Packet(7, Bytes({ 1, 5, 6 })), false, 0, 0, 0 },
		{ "... and an empty body from it is dropped", 3, Packet(7, {}), false, 0, 0, 0 },
		{ "... its player information is taken", 3, Packet(7, Bytes({ 53, 0, 0, 2, 0, 9, 9 })), false, 0, 1, 0 },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		RecordingGame rowGame;
		// The mask keeps the index inside the four slots: sender 4 lands on slot 0, which is valid
		// anyway.
		rowGame.valid[row.sender & 3] = row.valid;
		transport.incoming.emplace_back(row.sender, row.message);
		// The result counts messages taken from the network, so it is 1 for the rejected ones too.
		// A fresh game for each row keeps the counts apart, while the receiver is shared.
		EXPECT_EQ(ProcessPlayerPackets(rowGame, receiver, connected, 0), 1u);
		EXPECT_EQ(rowGame.headers.size(), row.headers);
		EXPECT_EQ(rowGame.applied.size(), row.commands);
		EXPECT_EQ(rowGame.drops.size(), row.drops);
		for (const auto &[slot, reason] : rowGame.drops)
			EXPECT_EQ(reason, NetDropReason);
	}
}

TEST_F(PlayerPacketsTest, AConnectedSlotWithoutPlayerInformationIsDroppedAfterFifteenSeconds)
{
	// Leaves slot 1 as the only candidate. Its wait starts at the first pass, at 1000 ms, and not
	// at zero: 15999 is 14999 ms later and still in time, 16000 is the full fifteen seconds.
	receiver.ownSlot = 0;
	game.valid = { false, false, true, false };
	connected[3] = 0;
	(void)ProcessPlayerPackets(game, receiver, connected, 1000);
	(void)ProcessPlayerPackets(game, receiver, connected, 15999);
	EXPECT_TRUE(transport.dropped.empty());
	(void)ProcessPlayerPackets(game, receiver, connected, 16000);
	EXPECT_EQ(transport.dropped, (std::vector<std::pair<uint8_t, uint32_t>> { { 1, NetDropReason } }))
	    << "not the own slot, not the valid one, not the unconnected one";
}

TEST_F(PlayerPacketsTest, TheServicesSendThePacketAndTakeInTheOthersOncePerTick)
{
	MultiplayerServices services;
	services.SetPlayerPacketGame(&game);
	MultiplayerFlag = true;
	game.local.x = 42;
	// The command is only buffered here; it leaves with the packet that ProcessGameMessagePackets
	// builds, under the header the game supplies.
	services.SendLocationCommand(true, CmdWalk, 5, 6);
	transport.incoming.emplace_back(1, Packet(9, Bytes({ 1, 7, 8 })));
	services.ProcessGameMessagePackets();
	// Reset before the first ASSERT, which would return from the test on failure and leave the
	// global flag set for the tests that follow.
	MultiplayerFlag = false;
	ASSERT_EQ(transport.sent.size(), 1u);
	const std::optional<NetPacketHeader> header = DecodePlayerPacketHeader(transport.sent[0].second);
	ASSERT_TRUE(header);
	EXPECT_EQ(header->x, 42);
	EXPECT_EQ(std::vector<uint8_t>(transport.sent[0].second.begin() + NetPacketHeader::Size, transport.sent[0].second.end()), Bytes({ 1, 5, 6 }));
	// Only the other player's walk reaches the game; the own one was sent and is not applied by
	// this pass.
	EXPECT_EQ(game.applied, (std::vector<std::pair<uint8_t, std::vector<uint8_t>>> { { 1, Bytes({ 1, 7, 8 }) } }));
}

// Each row is encoded and decoded again. Fields a command does not carry are zero in the rows, so
// the decoder has to leave them at zero, and the 640 checks a parameter too large for one byte.
TEST(NetCommandFieldsTest, RecordsDecodeToTheFieldsTheyWereWrittenFrom)
{
	const std::vector<NetCommandFields> rows {
		{ CmdWalk, 5, 6, {} },
		{ CmdSpellAtTile, 10, 11, { 7, 1, 47, 0 } },
		{ CmdAttackMonster, 0, 0, { 199, 0, 0, 0 } },
		{ CmdSpellAtMonster, 0, 0, { 3, 2, 1, 0 } },
		{ CmdWallSpell, 1, 2, { 6, 0, 7, 9 } },
		{ CmdNewLevel, 0, 0, { 2, 5, 0, 0 } },
		{ CmdManaShieldOn, 0, 0, {} },
		{ CmdPlayerDamage, 0, 0, { 2, 640, 1, 0 } },
	};
	for (const NetCommandFields &row : rows) {
		SCOPED_TRACE(static_cast<int>(row.id));
		const std::vector<uint8_t> record = EncodeCommandRecord(row.id, row.x, row.y, row.params);
		const std::optional<NetCommandFields> fields = DecodeCommandRecord(record);
		ASSERT_TRUE(fields);
		EXPECT_EQ(fields->x, row.x);
		EXPECT_EQ(fields->y, row.y);
		EXPECT_EQ(fields->params, row.params);
		// One byte too many is enough for a refusal: the decoder takes a record of exactly its
		// command's size, not a longer buffer that begins with one.
		std::vector<uint8_t> longer = record;
		longer.push_back(0);
		EXPECT_FALSE(DecodeCommandRecord(longer)) << "a record of another size";
	}
	EXPECT_FALSE(DecodeCommandRecord(Bytes({ 80 })));
	EXPECT_FALSE(DecodeCommandRecord(Bytes({ 61, 'h', 0 }))) << "chat lines have their own layout";
}

} // namespace
} // namespace morvellian

/*
 * Runs peers of base against each other over a SocketPairMesh: one sends, the other polls, and the
 * test looks at queues, turn counters, slots and events. Most tests call Seat to give the peers
 * their places; the joining tests leave it out and hand over a join accept instead. Event handlers
 * are plain functions, so they leave what they saw in variables of the namespace, which the
 * fixture clears before each test. The fixture also installs an async mode query that a test can
 * switch at any moment.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/network/net_test_support.hpp"
#include "core/network/socket_pair_mesh.hpp"
#include "network/base.hpp"

namespace morvellian::net {
namespace {

using test::pair_peer;
using test::SocketPairMesh;

std::vector<uint8_t> gameCreatedInfo;
// Starts at 99, an id no slot has, so a handler that did not run cannot be taken for one that
// reported player 0.
uint32_t gameCreatedPlayer = 99;
// Flat list with two values per event, first the player and then the reason: one departure adds 2
// to its size.
std::vector<uint32_t> leaveEvents;

void OnGameCreated(NetEvent *event)
{
	const auto *bytes = static_cast<const uint8_t *>(event->data);
	// Copies the bytes out, so they can be compared after the handler has returned.
	gameCreatedInfo.assign(bytes, bytes + event->dataBytes);
	gameCreatedPlayer = event->playerId;
}

void OnPlayerLeft(NetEvent *event)
{
	uint32_t reason;
	// The data pointer has no type and may not be aligned for a uint32_t, so the reason is copied
	// rather than read through a cast.
	std::memcpy(&reason, event->data, sizeof(reason));
	leaveEvents.push_back(event->playerId);
	leaveEvents.push_back(reason);
}

void SendTurn(pair_peer &peer, int32_t value)
{
	char bytes[4];
	// A turn is four bytes here, and the tests copy them back into an int32_t to see which turn
	// was delivered.
	std::memcpy(bytes, &value, sizeof(bytes));
	peer.SNetSendTurn(bytes, sizeof(bytes));
}

std::vector<uint8_t> Sequences(const pair_peer &peer, int slot)
{
	// Sequence numbers are single bytes, so the number after 255 is 0.
	std::vector<uint8_t> sequences;
	for (const Turn &turn : peer.playerStates[slot].turnQueue)
		sequences.push_back(turn.sequence);
	return sequences;
}

bool asyncMode = false;

class BaseTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		gameCreatedInfo.clear();
		gameCreatedPlayer = 99;
		leaveEvents.clear();
		asyncMode = false;
		// Keeps the former query for TearDown, which GoogleTest also runs after a failed
		// assertion, so later tests do not inherit this one. The lambda captures nothing and reads
		// the variable on each call, so changing it takes effect at once.
		previousQuery_ = SetAsyncModeQuery([] { return asyncMode; });
	}
	void TearDown() override { SetAsyncModeQuery(previousQuery_); }

private:
	AsyncModeQuery previousQuery_ = nullptr;
};

TEST_F(BaseTest, AJoinerHoldsItsTurnsUntilTheHostsFirstTurnFixesTheNumbering)
{
	// Runs the same steps with and without a password. The cast is needed because a bare nullptr
	// and a string literal would not give the list one element type.
	for (const char *password : { static_cast<const char *>(nullptr), "alpha" }) {
		SCOPED_TRACE(password != nullptr ? "sealed" : "plain");
		gameCreatedInfo.clear();
		SocketPairMesh mesh(2, password);
		pair_peer &host = mesh[0];
		pair_peer &joiner = mesh[1];
		host.create("pairs");
		joiner.SNetRegisterEventHandler(NetEventGameCreated, OnGameCreated);
		joiner.join("pairs");
		const std::vector<uint8_t> info(40, 0x21);
		// The accept is addressed to everyone, as the joiner has no id yet, and carries the
		// joiner's own cookie.
		host.SendMade<PT_JOIN_ACCEPT>(0, BroadcastPlayerId, joiner.ownCookie, uint8_t { 1 }, std::span<const uint8_t>(info));
		joiner.Poll();
		ASSERT_EQ(joiner.ownPlayer, 1);
		EXPECT_EQ(gameCreatedInfo, info);
		EXPECT_EQ(gameCreatedPlayer, 1u);

		for (int32_t value : { 11, 12, 13 })
			SendTurn(joiner, value);
		EXPECT_TRUE(joiner.TakeSentKinds().empty()) << "nothing goes out before the numbering is known";

		// The host's turn then carries 200. The joiner's three held turns are numbered from there,
		// 200, 201 and 202, so its next one is 203 while its current turn is 200.
		host.nextTurn = 200;
		SendTurn(host, 7);
		joiner.Poll();
		EXPECT_EQ(Sequences(joiner, 1), (std::vector<uint8_t> { 200, 201, 202 }));
		EXPECT_EQ(joiner.nextTurn, 203);
		EXPECT_EQ(joiner.currentTurn, 200);
		EXPECT_EQ(joiner.TakeSentKinds(), (std::vector<packet_type> { PT_TURN, PT_TURN, PT_TURN }));
		host.Poll();
		// The host files them under slot 1 with the same numbers, which shows that the held turns
		// went out with the new numbers.
		EXPECT_EQ(Sequences(host, 1), (std::vector<uint8_t> { 200, 201, 202 }));
		EXPECT_TRUE(host.refusals.empty());

		// A second accept once the own id is assigned is ignored whole.
		const std::vector<uint8_t> other(40, 0x55);
		// Offers another id and another game info, so a partly applied accept would show in one of
		// the two checks.
		host.SendMade<PT_JOIN_ACCEPT>(0, BroadcastPlayerId, joiner.ownCookie, uint8_t { 2 }, std::span<const uint8_t>(other));
		joiner.Poll();
		EXPECT_EQ(joiner.ownPlayer, 1);
		EXPECT_EQ(joiner.gameInfo, info);
	}
}

TEST_F(BaseTest, AJoinerNumbersItsTurnsFromTheOwnersEvenWhenALaggingPlayersTurnsComeFirst)
{
	// Slot 0 owns the game and is at turn 6; slot 1 lags a turn behind; slot 2 joins. The lagging player's
	// turns reach the joiner first.
	SocketPairMesh mesh(3);
	pair_peer &owner = mesh[0];
	pair_peer &lagging = mesh[1];
	pair_peer &joiner = mesh[2];
	owner.create("pairs");
	owner.currentTurn = owner.nextTurn = 6;
	lagging.ownPlayer = 1;
	// This peer is put in place by hand rather than by a join. With no sequence to wait for, it
	// sends its turns at once, as numbers 5 and 6.
	lagging.awaitingSequence = false;
	lagging.currentTurn = lagging.nextTurn = 5;
	joiner.join("pairs");
	const std::vector<uint8_t> info(40, 0x21);
	owner.SendMade<PT_JOIN_ACCEPT>(0, BroadcastPlayerId, joiner.ownCookie, uint8_t { 2 }, std::span<const uint8_t>(info));
	joiner.Poll();
	ASSERT_EQ(joiner.ownPlayer, 2);
	// The first turn is the one that asks the owner for the level data.
	for (int32_t value : { 11, 12, 13 })
		SendTurn(joiner, value);

	SendTurn(lagging, 1);
	SendTurn(lagging, 2);
	joiner.Poll();
	// Had the joiner counted from the lagging player's 5, its first turn would be behind the
	// owner's turn 6 and would be dropped instead of delivered.
	EXPECT_TRUE(joiner.awaitingSequence) << "the lagging player's turns do not number the joiner's";
	EXPECT_TRUE(joiner.TakeSentKinds().empty());

	SendTurn(owner, 7);
	joiner.Poll();
	EXPECT_FALSE(joiner.awaitingSequence);
	EXPECT_EQ(joiner.currentTurn, 6);
	EXPECT_EQ(Sequences(joiner, 2), (std::vector<uint8_t> { 6, 7, 8 }));

	// The owner delivers the joiner's first turn at its own current turn.
	owner.Poll();
	char *data[4] = {};
	std::size_t size[4] = {};
	uint32_t status[4] = {};
	// The owner stands at turn 6 and the joiner's first turn is number 6, so the value 11 must
	// come out on this call.
	ASSERT_TRUE(owner.SNetReceiveTurns(data, size, status));
	ASSERT_EQ(size[2], 4u);
	int32_t delivered;
	std::memcpy(&delivered, data[2], 4);
	EXPECT_EQ(delivered, 11);
	EXPECT_TRUE(owner.refusals.empty());
	EXPECT_TRUE(joiner.refusals.empty());
}

TEST_F(BaseTest, TurnsAreDeliveredInSequenceAcrossTheWrapAndHeldWhileOneIsMissing)
{
	SocketPairMesh mesh(3);
	mesh.Seat();
	pair_peer &peer = mesh[0];
	peer.awaitingSequence = false;
	peer.playerStates[1].connected = true;

	// Wrap: at 255 a turn 0 is ahead and stays, a turn 254 is behind and is dropped.
	peer.currentTurn = 255;
	// Each entry is a sequence number and a value: slot 0 has turn 255 with value 5.
	peer.playerStates[0].turnQueue = { { 255, 5 } };
	// Only the 255 fits the current turn. In single bytes 0 is one after 255, so it waits, and 254
	// is one before, so it goes. The value delivered below must be 6, not 1 or 2.
	peer.playerStates[1].turnQueue = { { 254, 1 }, { 255, 6 }, { 0, 2 } };
	char *data[4] = {};
	std::size_t size[4] = {};
	uint32_t status[4] = {};
	ASSERT_TRUE(peer.SNetReceiveTurns(data, size, status));
	EXPECT_EQ(peer.currentTurn, 0);
	EXPECT_EQ(Sequences(peer, 1), (std::vector<uint8_t> { 0 }));
	// The status words used in this test: 0x70000 for a slot whose turn was delivered, 0x50000 for
	// one that has a turn waiting, 0x10000 for a connected slot without one, and 0 for a slot not
	// connected.
	EXPECT_EQ(status[0], 0x70000u);
	EXPECT_EQ(status[1], 0x70000u);
	EXPECT_EQ(status[2], 0u);
	ASSERT_EQ(size[1], 4u);
	int32_t delivered;
	std::memcpy(&delivered, data[1], 4);
	EXPECT_EQ(delivered, 6);

	// Slot 0 has none now: nothing is delivered, the others are marked active, nothing leaves a queue.
	peer.playerStates[2].connected = true;
	peer.playerStates[2].turnQueue = { { 0, 9 } };
	// One connected player without a turn holds up everyone. The current turn and the queues must
	// stay as they are, so that a later call can deliver the same turn to all.
	ASSERT_FALSE(peer.SNetReceiveTurns(data, size, status));
	EXPECT_EQ(status[0], 0x10000u);
	EXPECT_EQ(status[1], 0x50000u);
	EXPECT_EQ(status[2], 0x50000u);
	EXPECT_EQ(peer.currentTurn, 0);
	EXPECT_EQ(Sequences(peer, 1), (std::vector<uint8_t> { 0 }));
	EXPECT_EQ(Sequences(peer, 2), (std::vector<uint8_t> { 0 }));

	// Async mode: every connected slot reports 0x50000, turns come whatever their number, none is dropped.
	asyncMode = true;
	// Number 100 is far from the current turn 0, and slot 0 has no turn at all. The call still
	// succeeds and delivers for slots 1 and 2.
	peer.playerStates[1].turnQueue = { { 100, 3 } };
	ASSERT_TRUE(peer.SNetReceiveTurns(data, size, status));
	EXPECT_EQ(status[0], 0x50000u);
	EXPECT_EQ(status[1], 0x70000u);
	EXPECT_EQ(status[2], 0x70000u);
	std::memcpy(&delivered, data[1], 4);
	EXPECT_EQ(delivered, 3);
	// The counter moves on by one, from 0 to 1; it does not follow the 100 that was delivered.
	EXPECT_EQ(peer.currentTurn, 1);
}

TEST_F(BaseTest, MessagesGoToTheOwnQueueOrOnTheWire)
{
	SocketPairMesh mesh(4);
	mesh.Seat();
	pair_peer &peer = mesh[1];
	const char text[] = "hi";
	ASSERT_TRUE(peer.SNetSendMessage(1, text, 2));
	// A message to the own id goes straight into the local queue and sends no packet.
	EXPECT_TRUE(peer.TakeSentKinds().empty());
	ASSERT_EQ(peer.messageQueue.size(), 1u);
	EXPECT_EQ(peer.messageQueue.front().sender, 1);

	ASSERT_TRUE(peer.SNetSendMessage(BroadcastPlayerId, text, 2));
	// One packet is recorded for the broadcast, although three other peers receive it below.
	EXPECT_EQ(peer.TakeSentKinds(), std::vector<packet_type> { PT_MESSAGE });
	EXPECT_EQ(peer.messageQueue.size(), 1u) << "a message to all is not queued locally";
	for (int other : { 0, 2, 3 }) {
		mesh[other].Poll();
		ASSERT_EQ(mesh[other].messageQueue.size(), 1u);
		EXPECT_EQ(mesh[other].messageQueue.front().sender, 1);
		EXPECT_EQ(mesh[other].messageQueue.front().payload, std::vector<uint8_t>({ 'h', 'i' }));
	}
	// 7 names no slot, and this must end the process. The empty pattern accepts any output.
	EXPECT_DEATH(peer.SNetSendMessage(7, text, 2), "");
}

TEST_F(BaseTest, ALeaveKeepsWhatThePlayerSentDropsItsTurnsAndRaisesTheEventOnce)
{
	SocketPairMesh mesh(3);
	mesh.Seat();
	pair_peer &host = mesh[0];
	host.SNetRegisterEventHandler(NetEventPlayerLeft, OnPlayerLeft);
	const char one[] = "a";
	const char two[] = "b";
	// Two messages from player 1 and one from player 2, so later checks can tell whether messages
	// were removed by sender.
	mesh[1].SNetSendMessage(0, one, 1);
	mesh[2].SNetSendMessage(0, two, 1);
	mesh[1].SNetSendMessage(0, two, 1);
	host.Poll();
	ASSERT_EQ(host.messageQueue.size(), 3u);

	// A slot that is not connected: nothing changes, no event.
	const packet_factory plain;
	// The mesh has three peers, so slot 3 was never filled.
	ASSERT_TRUE(host.DispatchPacket(**plain.make_packet<PT_DISCONNECT>(2, BroadcastPlayerId, uint8_t { 3 }, uint32_t { 3 })).has_value());
	EXPECT_TRUE(leaveEvents.empty());
	EXPECT_TRUE(host.disconnected.empty());
	ASSERT_TRUE(mesh[1].LeaveGame(0x40000006));
	// Leaving gives the own id back: the peer has no place in the game any more.
	EXPECT_EQ(mesh[1].ownPlayer, BroadcastPlayerId);
	host.Poll();
	// Exactly one pair, so the handler ran once for this departure.
	EXPECT_EQ(leaveEvents, (std::vector<uint32_t> { 1, 0x40000006 }));
	EXPECT_EQ(host.disconnected, std::vector<uint8_t> { 1 });
	// What it sent before it left is read as every other peer reads it, in order.
	ASSERT_EQ(host.messageQueue.size(), 3u);
	EXPECT_EQ(std::count_if(host.messageQueue.begin(), host.messageQueue.end(), [](const auto &message) { return message.sender == 1; }), 2);
	EXPECT_FALSE(host.playerStates[1].connected);
	EXPECT_TRUE(host.playerStates[1].turnQueue.empty());

	// Naming the own id is the owner dropping us; dropping oneself fails locally after sending.
	morvellian::test::NetLogCapture log;
	// Taking the record empties it, so the next check sees only what the drop itself sends.
	mesh[2].TakeSentKinds();
	// The packet still goes out, but the peer cannot carry out its own removal: the call returns
	// false and the log line explains why.
	EXPECT_FALSE(mesh[2].SNetDropPlayer(2, 3));
	EXPECT_EQ(mesh[2].TakeSentKinds(), std::vector<packet_type> { PT_DISCONNECT });
	EXPECT_NE(log.text.find("SNetDropPlayer: We were dropped by the owner?"), std::string::npos) << log.text;
	host.Poll();
	EXPECT_EQ(host.refusals, std::vector<std::string> {}) << "host sees slot 2 leave";
	// Two departures, players 1 and 2, at two values each.
	EXPECT_EQ(leaveEvents.size(), 4u);

	// A player this peer drops itself is heard no more: what it sent and was not read yet is discarded.
	SocketPairMesh dropping(3);
	// Uses new peers, since two players have already left the first mesh.
	dropping.Seat();
	dropping[1].SNetSendMessage(0, one, 1);
	dropping[2].SNetSendMessage(0, two, 1);
	dropping[1].SNetSendMessage(0, two, 1);
	dropping[0].Poll();
	ASSERT_EQ(dropping[0].messageQueue.size(), 3u);
	ASSERT_TRUE(dropping[0].SNetDropPlayer(1, 0x40000006));
	// Both messages from player 1 are gone and the one from player 2 is left: 3 - 2 = 1.
	ASSERT_EQ(dropping[0].messageQueue.size(), 1u);
	EXPECT_EQ(dropping[0].messageQueue.front().sender, 2);

	// In the host-authoritative mode only the authority's world counts: a departed player's unread inputs
	// go with it.
	SocketPairMesh authority(3);
	authority.Seat();
	authority[1].SNetSendMessage(0, one, 1);
	authority[2].SNetSendMessage(0, two, 1);
	authority[0].Poll();
	ASSERT_EQ(authority[0].messageQueue.size(), 2u);
	asyncMode = true;
	// The same kind of departure packet kept the unread messages above. With async mode on while
	// it is handled, those of player 1 must go, leaving the one from player 2.
	ASSERT_TRUE(authority[0].DispatchPacket(**plain.make_packet<PT_DISCONNECT>(1, BroadcastPlayerId, uint8_t { 1 }, uint32_t { 3 })).has_value());
	asyncMode = false;
	ASSERT_EQ(authority[0].messageQueue.size(), 1u);
	EXPECT_EQ(authority[0].messageQueue.front().sender, 2);

	// A player who takes a slot inherits nothing the one who left it sent and was not read.
	ASSERT_EQ(std::count_if(host.messageQueue.begin(), host.messageQueue.end(), [](const auto &message) { return message.sender == 1; }), 2);
	// Back to the first mesh, where the two messages of the departed player 1 still wait. The
	// connect for slot 1 must discard them, or they would count as the newcomer's.
	ASSERT_TRUE(host.DispatchPacket(**plain.make_packet<PT_CONNECT>(MasterPlayerId, BroadcastPlayerId, uint8_t { 1 }, std::span<const uint8_t> {})).has_value());
	EXPECT_TRUE(host.playerStates[1].connected);
	EXPECT_EQ(std::count_if(host.messageQueue.begin(), host.messageQueue.end(), [](const auto &message) { return message.sender == 1; }), 0);
}

TEST_F(BaseTest, ADepartureIsBelievedOnlyFromTheServerTheHostOrTheLeavingPlayer)
{
	// An announcement counts when source and leaving are the same player, or when the source is
	// GameHostPlayerId or MasterPlayerId. The second row shows that player 2 is not believed about
	// player 0 either.
	const struct {
		uint8_t source;
		uint8_t leaving;
		bool believed;
	} rows[] = {
		{ 2, 1, false },
		{ 2, 0, false },
		{ 3, 2, false },
		{ 2, 2, true },
		{ GameHostPlayerId, 2, true },
		{ MasterPlayerId, 2, true },
	};
	const packet_factory plain;
	for (const auto &row : rows) {
		// The ids are single bytes, which a stream would print as characters, so they are turned
		// into int first.
		SCOPED_TRACE(testing::Message() << "from " << int { row.source } << " of " << int { row.leaving });
		leaveEvents.clear();
		SocketPairMesh mesh(4);
		mesh.Seat();
		pair_peer &peer = mesh[1];
		// A slot that is not connected ignores a departure in any case, so each one is marked
		// connected; otherwise the refused rows would prove nothing.
		for (int slot = 0; slot < 4; ++slot)
			peer.playerStates[slot].connected = true;
		peer.SNetRegisterEventHandler(NetEventPlayerLeft, OnPlayerLeft);
		morvellian::test::NetLogCapture log;
		ASSERT_TRUE(peer.DispatchPacket(**plain.make_packet<PT_DISCONNECT>(row.source, BroadcastPlayerId, row.leaving, uint32_t { 0x40000006 })).has_value());
		EXPECT_EQ(peer.playerStates[row.leaving].connected, !row.believed);
		EXPECT_EQ(leaveEvents.size(), row.believed ? 2u : 0u);
		// A refused announcement leaves a line in the log that names both players; a believed one
		// must not write it.
		const std::string ignored = "Ignored the departure of player " + std::to_string(row.leaving) + " announced by player " + std::to_string(row.source);
		EXPECT_EQ(log.text.find(ignored) != std::string::npos, !row.believed) << log.text;
	}
	// A drop this peer makes itself is carried out here, whoever it is; the others then judge its packet.
	SocketPairMesh mesh(4);
	mesh.Seat();
	for (int slot = 0; slot < 4; ++slot)
		mesh[1].playerStates[slot].connected = true;
	// Player 1 is not the host, and its announcement about player 0 would not be believed
	// elsewhere. Its own drop skips that check and frees the slot here.
	ASSERT_TRUE(mesh[1].SNetDropPlayer(0, 0x40000006));
	EXPECT_FALSE(mesh[1].playerStates[0].connected);
	ASSERT_FALSE(mesh[1].disconnected.empty());
	EXPECT_EQ(mesh[1].disconnected.front(), 0);
}

TEST_F(BaseTest, EchoRoundsGoOutEvery5SecondsAndMeasureTheRoundTrip)
{
	SocketPairMesh mesh(3);
	mesh.Seat();
	pair_peer &host = mesh[0];
	uint8_t sender;
	void *data;
	std::size_t size;
	// The test sets the clock by hand, so no real time has to pass.
	host.tick = 1;
	// There is no message to return, but the call also starts the echo rounds: the first goes out
	// at once.
	EXPECT_FALSE(host.ReceiveMessage(&sender, &data, &size));
	EXPECT_EQ(host.TakeSentKinds(), (std::vector<packet_type> { PT_ECHO_REQUEST, PT_ECHO_REQUEST, PT_ECHO_REQUEST }));
	// Only 4999 after the round sent at 1, so no new round may start yet.
	host.tick = 5000;
	host.ReceiveMessage(&sender, &data, &size);
	EXPECT_TRUE(host.TakeSentKinds().empty());
	EXPECT_EQ(host.GetLatencies(1).echoLatency, 0u) << "never answered";

	// Polling makes the two peers answer. The host reads their replies in its next ReceiveMessage
	// call.
	mesh[1].Poll();
	mesh[2].Poll();
	host.tick = 5002;
	host.ReceiveMessage(&sender, &data, &size);
	EXPECT_EQ(host.TakeSentKinds(), (std::vector<packet_type> { PT_ECHO_REQUEST, PT_ECHO_REQUEST, PT_ECHO_REQUEST }));
	// The request left at 1 and the reply was read at 5002, which makes 5001. The same 5001 since
	// the last round is enough to start the next one.
	EXPECT_EQ(host.GetLatencies(1).echoLatency, 5001u);
	EXPECT_EQ(host.GetLatencies(2).echoLatency, 5001u);
	EXPECT_FALSE(host.GetLatencies(1).providerLatency.has_value());
}

TEST_F(BaseTest, APacketNamingNoSlotIsRefusedAndChangesNothing)
{
	const std::vector<uint8_t> shortInfo(39, 1);
	const std::vector<uint8_t> info(40, 1);
	const struct {
		const char *name;
		// The bytes are kind, source, destination and then the fields of that kind. An accept,
		// kind 0x12, goes on with a four byte cookie, lowest byte first, so 0x2A, 0, 0, 0 is 0x2A,
		// and then the player id.
		std::vector<uint8_t> wire;
	} rows[] = {
		{ "message from 7", morvellian::test::Bytes({ 0x01, 7, 1, 'x' }) },
		{ "turn from 255", morvellian::test::Bytes({ 0x02, 255, 255, 0, 1, 0, 0, 0 }) },
		{ "turn from 200", morvellian::test::Bytes({ 0x02, 200, 255, 0, 1, 0, 0, 0 }) },
		{ "connect of 9", morvellian::test::Bytes({ 0x13, 0, 255, 9 }) },
		{ "disconnect of 200", morvellian::test::Bytes({ 0x14, 0, 255, 200, 3, 0, 0, 0 }) },
		{ "accept of 6", morvellian::test::Bytes({ 0x12, 0, 255, 0x2A, 0, 0, 0, 6 }) },
		{ "accept with 39 bytes of info", morvellian::test::Bytes({ 0x12, 0, 255, 0x2A, 0, 0, 0, 1 }) },
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		SocketPairMesh mesh(2);
		pair_peer &peer = mesh[1];
		// Matches the cookie in the accept rows, so these are refused for their player id or info
		// length and not for a foreign cookie.
		peer.ownCookie = 0x2A;
		// A message already waiting, to show that a refused packet neither adds to the queue nor
		// empties it.
		peer.messageQueue.push_back({ 2, { 1 } });
		std::vector<uint8_t> wire = row.wire;
		// The row holds only the head of the packet; the 39 bytes of info are added here.
		if (std::string_view(row.name) == "accept with 39 bytes of info")
			wire.insert(wire.end(), shortInfo.begin(), shortInfo.end());
		const NetResult<PacketPtr> pkt = packet_factory().ParsePacket(wire);
		// Parsing must succeed: ids and info length are judged by DispatchPacket, where the
		// refusal below comes from.
		ASSERT_TRUE(pkt.has_value());
		const NetResult<void> handled = peer.DispatchPacket(**pkt);
		ASSERT_FALSE(handled.has_value());
		EXPECT_EQ(handled.error().code(), 0);
		EXPECT_EQ(peer.ownPlayer, BroadcastPlayerId);
		for (int slot = 0; slot < 4; ++slot) {
			EXPECT_FALSE(peer.playerStates[slot].connected) << slot;
			EXPECT_TRUE(peer.playerStates[slot].turnQueue.empty()) << slot;
		}
		EXPECT_EQ(peer.messageQueue.size(), 1u);
		EXPECT_EQ(peer.currentTurn, 0);
		EXPECT_EQ(peer.nextTurn, 0);
		EXPECT_TRUE(peer.awaitingSequence);
		EXPECT_TRUE(peer.gameInfo.empty());
		EXPECT_TRUE(peer.TakeSent().empty());
	}

	// The same accept with a whole game info is taken.
	SocketPairMesh mesh(2);
	mesh[1].ownCookie = 0x2A;
	std::vector<uint8_t> wire = morvellian::test::Bytes({ 0x12, 0, 255, 0x2A, 0, 0, 0, 1 });
	// One byte more of info than in the refused row and the same head, so the length alone
	// decides.
	wire.insert(wire.end(), info.begin(), info.end());
	ASSERT_TRUE(mesh[1].DispatchPacket(**packet_factory().ParsePacket(wire)).has_value());
	EXPECT_EQ(mesh[1].ownPlayer, 1);
	EXPECT_EQ(mesh[1].gameInfo, info);
}

TEST_F(BaseTest, CapsAndTurnCountsOfTheBase)
{
	SocketPairMesh mesh(2);
	mesh.Seat();
	NetCaps caps {};
	// The size goes in as 36 and comes back as 0, so the call overwrites it along with the other
	// fields.
	caps.size = 36;
	ASSERT_TRUE(mesh[0].GetProviderCaps(&caps));
	EXPECT_EQ(caps.size, 0u);
	EXPECT_EQ(caps.flags, 0u);
	EXPECT_EQ(caps.maxMessageSize, 512u);
	EXPECT_EQ(caps.maxQueueSize, 0u);
	EXPECT_EQ(caps.maxPlayers, 4u);
	EXPECT_EQ(caps.bytesPerSecond, 1000000u);
	EXPECT_EQ(caps.latencyMs, 0u);
	EXPECT_EQ(caps.turnsPerSecond, 10u);
	EXPECT_EQ(caps.turnsInTransit, 2u);

	SendTurn(mesh[0], 1);
	SendTurn(mesh[0], 2);
	uint32_t turns = 0;
	mesh[0].SNetGetTurnsInTransit(&turns);
	// Both turns have been sent and none has been delivered by SNetReceiveTurns, so both count as
	// in transit.
	EXPECT_EQ(turns, 2u);
	// The test does not poll here, so the call itself has to take in the turns that have arrived
	// before it counts them.
	mesh[1].GetOwnerTurnsWaiting(&turns);
	EXPECT_EQ(turns, 2u) << "the host's turns wait at slot 0";
	EXPECT_TRUE(mesh[0].SendInfoRequest());
	EXPECT_TRUE(mesh[0].GetGameList().empty());
	// A null pointer with a length of 3 breaks the contract of the call, which ends the process
	// instead of returning false.
	EXPECT_DEATH(mesh[0].SNetSendTurn(nullptr, 3), "ABORT: morvellian::net::base::SNetSendTurn @ ");
}

} // namespace
} // namespace morvellian::net

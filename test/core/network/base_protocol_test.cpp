/*
 * Drives base_protocol over a fake transport made of plain containers, so a test decides what
 * arrives and reads back what was sent. Peer opens the protocol's inner members and adds helpers:
 * Receive puts a packet's wire bytes in the inbox and polls, Occupy fills a slot by hand, and
 * SentKinds sums up the record. Endpoints are small numbers and 0 marks a free slot. Tests that
 * look at one step clear the sent or disconnected record first, since both grow until then.
 */
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "network/base_protocol.hpp"

namespace morvellian::net {
namespace {

/// A transport whose peers are numbers: what the protocol sends is recorded, what it receives is queued.
struct FakeTransport {
	using endpoint_t = uint32_t;
	// Keeps the three ways of sending apart, so a test can ask that an info reply leaves as a
	// datagram.
	enum class Way {
		Send,
		Datagram,
		Broadcast
	};
	struct Sent {
		Way way;
		endpoint_t to;
		std::vector<uint8_t> bytes;
	};

	// Answers both IsNetworkOnline and peers_ready. Set to false, it makes create give up.
	bool online = true;
	std::deque<std::pair<endpoint_t, std::vector<uint8_t>>> inbox;
	std::deque<endpoint_t> closed;
	std::vector<Sent> sent;
	std::vector<endpoint_t> disconnected;
	std::set<endpoint_t> connected;

	// Being offline is a successful result that holds false, not an error.
	NetResult<bool> IsNetworkOnline() { return online; }
	bool peers_ready() { return online; }
	NetStatus Send(endpoint_t to, std::span<const uint8_t> bytes)
	{
		sent.push_back({ Way::Send, to, { bytes.begin(), bytes.end() } });
		return {};
	}
	bool SendDatagram(endpoint_t to, std::span<const uint8_t> bytes)
	{
		sent.push_back({ Way::Datagram, to, { bytes.begin(), bytes.end() } });
		return true;
	}
	bool BroadcastDatagram(std::span<const uint8_t> bytes)
	{
		// A broadcast has no single receiver, so it is recorded with 0, the same value that marks
		// a free slot.
		sent.push_back({ Way::Broadcast, 0, { bytes.begin(), bytes.end() } });
		return true;
	}
	bool Receive(endpoint_t &from, std::vector<uint8_t> &bytes)
	{
		if (inbox.empty())
			return false;
		from = inbox.front().first;
		// The bytes are moved out before pop_front destroys the entry. With an empty inbox the
		// function returns false and leaves both arguments as they were.
		bytes = std::move(inbox.front().second);
		inbox.pop_front();
		return true;
	}
	bool NextClosedPeer(endpoint_t &peer)
	{
		if (closed.empty())
			return false;
		peer = closed.front();
		closed.pop_front();
		return true;
	}
	// Only records the call: slots, inbox and connected stay as they are, so a change in a slot
	// comes from the protocol itself.
	void Disconnect(endpoint_t peer) { disconnected.push_back(peer); }
	bool IsPeerConnected(endpoint_t peer) const { return connected.contains(peer); }
	std::optional<uint32_t> PeerLatency(endpoint_t) const { return std::nullopt; }
	std::optional<bool> IsPeerRelayed(endpoint_t) const { return false; }
	static std::string DefaultGameName() { return "fake"; }
	// Keeps only the lowest byte, and Deserialize reads only that byte. Endpoints must stay below
	// 256 to survive the trip: 300 would come back as 44.
	static std::vector<uint8_t> Serialize(endpoint_t peer) { return { static_cast<uint8_t>(peer), 0, 0, 0 }; }
	static NetResult<endpoint_t> Deserialize(std::span<const uint8_t> bytes)
	{
		// Gives a test a simple way to make an endpoint malformed: any length other than 4 is
		// refused.
		if (bytes.size() != 4)
			return std::unexpected(NetError("bad endpoint", NetErrorMalformed));
		return bytes[0];
	}
};

struct Peer : base_protocol<FakeTransport> {
	using base_protocol::gameInfo;
	using base_protocol::gameList;
	using base_protocol::hostEndpoint;
	using base_protocol::ownPlayer;
	using base_protocol::packetFactory;
	using base_protocol::peerSlots;
	using base_protocol::transport;

	void Receive(uint32_t from, NetResult<PacketPtr> made)
	{
		// A failed assertion here returns from this helper only, so the calling test goes on.
		ASSERT_TRUE(made.has_value());
		// Goes through the wire form, so the protocol has to parse the bytes as it would those of
		// a real peer.
		transport.inbox.emplace_back(from, PacketWireData(**made));
		PollTransport();
	}
	void Occupy(uint8_t player, uint32_t endpoint, bool pending = false)
	{
		// With pending set, the slot gets an empty queue, and packets for that player wait in it.
		// A null queue means they are sent at once.
		peerSlots[player].endpoint = endpoint;
		if (pending)
			peerSlots[player].pendingPackets = std::make_unique<std::deque<std::vector<uint8_t>>>();
	}
	/// The kinds and receivers of what was sent, in order.
	std::vector<std::pair<uint8_t, uint32_t>> SentKinds() const
	{
		// The first byte on the wire is the packet kind. Reading it with at() throws on an empty
		// packet instead of reading past its end.
		std::vector<std::pair<uint8_t, uint32_t>> kinds;
		for (const auto &sent : transport.sent)
			kinds.emplace_back(sent.bytes.at(0), sent.to);
		return kinds;
	}
};

std::vector<uint8_t> GameInfo()
{
	std::vector<uint8_t> info(GameInfoSize, 0);
	// The first byte holds the size of the info, 40; the list test changes it to 41 to have a
	// reply refused. The 0x5A at byte 4 is a mark to look for after the trip.
	info[0] = 40;
	info[4] = 0x5A;
	return info;
}

std::string NamesOfPlayersZeroAndTwo(uint8_t player)
{
	// The name of player 2 has 40 letters, more than the 32 bytes a name gets in the reply, so it
	// must arrive cut to 32.
	return player == 0 ? "Aldric" : player == 2 ? std::string(40, 'L')
	                                            : "";
}

TEST(BaseProtocolTest, OnlyTheLowestMemberAnswersInfoRequests)
{
	// The name query is shared by the process, so the former one is kept and put back at the end.
	const PeerNameQuery previous = SetPeerNameQuery(NamesOfPlayersZeroAndTwo);
	Peer peer;
	peer.SetupGameInfo(GameInfo());
	ASSERT_EQ(peer.create("Night"), 0);
	// Builds a new packet on each call, because Receive takes its packet over.
	const auto request = [&] { return peer.packetFactory->make_packet<PT_INFO_REQUEST>(BroadcastPlayerId, MasterPlayerId); };
	struct Case {
		const char *name;
		uint8_t own;
		std::optional<uint8_t> otherSlot;
		bool answers;
	};
	const Case cases[] = {
		{ "no id yet", BroadcastPlayerId, std::nullopt, false },
		{ "player 1 beside player 0", 1, 0, false },
		{ "player 1 beside player 2", 1, 2, true },
		{ "player 0 alone", 0, std::nullopt, true },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		peer.ownPlayer = c.own;
		// Empties the slots that the previous case or create filled, so that only otherSlot is
		// taken.
		for (auto &slot : peer.peerSlots)
			slot.endpoint = 0;
		if (c.otherSlot)
			peer.Occupy(*c.otherSlot, 30);
		peer.transport.sent.clear();
		peer.Receive(9, request());
		ASSERT_EQ(peer.transport.sent.size(), c.answers ? 1u : 0u);
		if (!c.answers)
			continue;
		const auto &reply = peer.transport.sent[0];
		EXPECT_EQ(reply.way, FakeTransport::Way::Datagram);
		// The reply goes to the endpoint that asked, although 9 holds no slot.
		EXPECT_EQ(reply.to, 9u);
		NetResult<PacketPtr> parsed = peer.packetFactory->ParsePacket(reply.bytes);
		ASSERT_TRUE(parsed.has_value());
		EXPECT_EQ((*parsed)->kind(), PT_INFO_REPLY);
		const std::vector<uint8_t> &info = *(*parsed)->info().value();
		ASSERT_EQ(info.size(), InfoReplyMinimumSize + 5);
		EXPECT_EQ(std::vector<uint8_t>(info.begin(), info.begin() + 40), GameInfo());
		// Names follow the 40 bytes of game info, 32 bytes per slot: slot 0 starts at 40, slot 1
		// at 72, slot 2 at 104 and slot 3 at 136. The game name comes after them, at 168.
		EXPECT_EQ(std::string(info.begin() + 40, info.begin() + 46), "Aldric");
		EXPECT_EQ(info[72], 0);
		EXPECT_EQ(std::string(info.begin() + 104, info.begin() + 136), std::string(32, 'L'));
		EXPECT_EQ(std::string(info.end() - 5, info.end()), "Night");
	}
	SetPeerNameQuery(previous);
}

TEST(BaseProtocolTest, InfoRepliesFillTheGameListInByteOrder)
{
	Peer peer;
	const auto reply = [&](std::vector<uint8_t> payload) {
		return peer.packetFactory->make_packet<PT_INFO_REPLY>(BroadcastPlayerId, MasterPlayerId, std::span<const uint8_t>(payload));
	};
	std::array<std::string, PeerTableSize> names { "Aldric", "", std::string(32, 'M'), "" };
	std::vector<uint8_t> full = BuildInfoReply(GameInfo(), names, "");
	// 40 bytes of info and four names of 32 make 168, so a reply with an empty game name has the
	// smallest accepted size.
	ASSERT_EQ(full.size(), 168u);
	// At 167 bytes this reply is one short. The other bad one has the right length but states an
	// info size of 41. Neither may add an entry.
	std::vector<uint8_t> cut(full.begin(), full.end() - 1);
	std::vector<uint8_t> wrongSize = full;
	wrongSize[0] = 41;
	peer.Receive(5, reply(cut));
	peer.Receive(5, reply(wrongSize));
	EXPECT_TRUE(peer.gameList.empty());
	peer.Receive(5, reply(full));
	ASSERT_EQ(peer.gameList.size(), 1u);
	// Empty slots are left out, so slots 0 and 2 become entries 0 and 1. A name that fills its 32
	// bytes has no terminator and must still come back whole.
	EXPECT_EQ(peer.gameList.at("").playerNames, (std::vector<std::string> { "Aldric", std::string(32, 'M') }));

	for (const char *name : { "b", "B", "ab", "a" })
		peer.Receive(6, reply(BuildInfoReply(GameInfo(), names, name)));
	names = { "Later", "", "", "" };
	// A second reply for "a", now from endpoint 7, must replace the entry from endpoint 6: names
	// and endpoint both change.
	peer.Receive(7, reply(BuildInfoReply(GameInfo(), names, "a")));
	const std::vector<NetGameListEntry> list = peer.GetGameList();
	std::vector<std::string> order;
	for (const auto &entry : list)
		order.push_back(entry.name);
	// Compared byte by byte: "B" is 0x42 and comes before "a" at 0x61, and "a" comes before the
	// longer "ab". So "a" sits at index 2, which the checks below use.
	EXPECT_EQ(order, (std::vector<std::string> { "", "B", "a", "ab", "b" }));
	EXPECT_EQ(list[2].playerNames, std::vector<std::string> { "Later" });
	EXPECT_EQ(peer.gameList.at("a").endpoint, 7u);
	EXPECT_EQ(list[2].gameInfo[4], 0x5A);
	EXPECT_EQ(list[2].relayed, false);
}

TEST(BaseProtocolTest, AdmissionIntroducesMembersAndAFullGameDropsTheJoin)
{
	Peer peer;
	peer.SetupGameInfo(GameInfo());
	ASSERT_EQ(peer.create("Night"), 0);
	// With the host in slot 0 and this member in slot 1, the joiner must get slot 2.
	peer.Occupy(1, 11);
	const auto joinRequest = [&] {
		const std::vector<uint8_t> info = GameInfo();
		// The joiner picks the cookie, here 77, and the accept must carry the same number back.
		return peer.packetFactory->make_packet<PT_JOIN_REQUEST>(BroadcastPlayerId, MasterPlayerId, uint32_t { 77 }, std::span<const uint8_t>(info));
	};
	peer.Receive(20, joinRequest());
	EXPECT_EQ(peer.peerSlots[2].endpoint, 20u);
	EXPECT_EQ(peer.peerSlots[2].pendingPackets, nullptr); // drained after the accept
	// The member at 11 hears of the joiner, the joiner at 20 hears of the member, and the accept
	// comes last. That makes it the third packet sent, read as sent[2] below.
	EXPECT_EQ(peer.SentKinds(), (std::vector<std::pair<uint8_t, uint32_t>> { { PT_CONNECT, 11 }, { PT_CONNECT, 20 }, { PT_JOIN_ACCEPT, 20 } }));
	NetResult<PacketPtr> accept = peer.packetFactory->ParsePacket(peer.transport.sent[2].bytes);
	ASSERT_TRUE(accept.has_value());
	EXPECT_EQ((*accept)->newPlayer().value(), 2);
	EXPECT_EQ((*accept)->cookie().value(), 77u);

	// Takes the last free slot. The next join request then gets no answer at all, and its sender
	// is not disconnected either.
	peer.Occupy(3, 33);
	peer.transport.sent.clear();
	peer.Receive(40, joinRequest());
	EXPECT_TRUE(peer.transport.sent.empty());
	EXPECT_EQ(peer.peerSlots[1].endpoint, 11u);
	EXPECT_EQ(peer.peerSlots[2].endpoint, 20u);
	EXPECT_EQ(peer.peerSlots[3].endpoint, 33u);
	EXPECT_TRUE(peer.transport.disconnected.empty());
}

TEST(BaseProtocolTest, ConnectPacketsAndTheirPlayerIds)
{
	Peer peer;
	// Set by hand, so that packets from 50 count as coming from the host being joined.
	peer.hostEndpoint = 50;
	const auto connect = [&](uint8_t newPlayer, std::vector<uint8_t> endpoint) {
		return peer.packetFactory->make_packet<PT_CONNECT>(MasterPlayerId, BroadcastPlayerId, newPlayer, std::span<const uint8_t>(endpoint));
	};
	// From an endpoint that is neither the host being joined nor a peer: ignored.
	peer.Receive(60, connect(1, { 61, 0, 0, 0 }));
	EXPECT_EQ(peer.peerSlots[1].endpoint, 0u);
	EXPECT_TRUE(peer.transport.disconnected.empty());
	// A player id outside the table fails the packet and touches no slot.
	for (const uint8_t newPlayer : { uint8_t { 4 }, uint8_t { 200 }, uint8_t { 255 } }) {
		SCOPED_TRACE(newPlayer);
		peer.transport.disconnected.clear();
		peer.Receive(50, connect(newPlayer, { 61, 0, 0, 0 }));
		// A packet that fails gets its sender disconnected. The one from 60 above was merely
		// ignored, so it led to no disconnect.
		EXPECT_EQ(peer.transport.disconnected, std::vector<uint32_t> { 50 });
		for (const auto &slot : peer.peerSlots) {
			EXPECT_EQ(slot.endpoint, 0u);
			EXPECT_EQ(slot.pendingPackets, nullptr);
		}
	}
	// Endpoint bytes of the wrong size fail the packet too.
	peer.transport.disconnected.clear();
	peer.Receive(50, connect(1, { 61, 0, 0 }));
	EXPECT_EQ(peer.transport.disconnected, std::vector<uint32_t> { 50 });
	// The sender is still heard after the failed packets. A good connect fills the slot and gives
	// it a queue, so packets for the new player wait until it is heard from.
	peer.Receive(50, connect(3, { 61, 0, 0, 0 }));
	EXPECT_EQ(peer.peerSlots[3].endpoint, 61u);
	EXPECT_NE(peer.peerSlots[3].pendingPackets, nullptr);
}

TEST(BaseProtocolTest, EchoesPassPendingQueuesAndQueuedPacketsFollowInOrder)
{
	Peer peer;
	ASSERT_EQ(peer.create("Night"), 0);
	peer.Occupy(1, 11, true);
	peer.Occupy(2, 22);
	const uint8_t first[] = { 1 };
	const uint8_t second[] = { 2 };
	ASSERT_TRUE(peer.SNetSendMessage(1, first, 1));
	ASSERT_TRUE(peer.SNetSendMessage(BroadcastPlayerId, second, 1));
	ASSERT_TRUE(peer.SendEchoRequest(1).has_value());
	// The broadcast went straight to 22 but waits for 11, and the echo request overtakes both
	// waiting packets. It has to: the answer to it is what can release the queue.
	EXPECT_EQ(peer.SentKinds(), (std::vector<std::pair<uint8_t, uint32_t>> { { PT_MESSAGE, 22 }, { PT_ECHO_REQUEST, 11 } }));
	EXPECT_EQ(peer.peerSlots[1].pendingPackets->size(), 2u);

	// The first packet handled from player 1 drains its queue, oldest first.
	peer.transport.sent.clear();
	peer.Receive(11, peer.packetFactory->make_packet<PT_ECHO_REPLY>(uint8_t { 1 }, uint8_t { 0 }, uint32_t { 5 }));
	EXPECT_EQ(peer.peerSlots[1].pendingPackets, nullptr);
	ASSERT_EQ(peer.transport.sent.size(), 2u);
	EXPECT_EQ(peer.transport.sent[0].bytes.back(), 1);
	EXPECT_EQ(peer.transport.sent[1].bytes.back(), 2);
	// Byte 2 is the destination. A broadcast that waited for one player still goes out marked as a
	// broadcast, not with that player's id.
	EXPECT_EQ(peer.transport.sent[1].bytes.at(2), BroadcastPlayerId);

	// A packet claiming player 2 from another endpoint is ignored.
	peer.transport.sent.clear();
	const uint8_t third[] = { 3 };
	// Player 2 sits at endpoint 22, so the same id from 99 does not match and no message is
	// queued.
	peer.Receive(99, peer.packetFactory->make_packet<PT_MESSAGE>(uint8_t { 2 }, uint8_t { 0 }, std::span<const uint8_t>(third)));
	uint8_t sender = 0;
	void *data = nullptr;
	size_t size = 0;
	EXPECT_FALSE(peer.ReceiveMessage(&sender, &data, &size));
}

TEST(BaseProtocolTest, DestinationsAndClosedPeers)
{
	Peer peer;
	ASSERT_EQ(peer.create("Night"), 0);
	peer.Occupy(1, 11);
	// send refuses MasterPlayerId as well: it may stand as a sender, but it names no slot to send
	// to.
	for (const uint8_t destination : { uint8_t { 4 }, uint8_t { 200 }, MasterPlayerId }) {
		NetResult<PacketPtr> made = peer.packetFactory->make_packet<PT_ECHO_REQUEST>(uint8_t { 0 }, destination, uint32_t { 1 });
		const NetResult<void> sent = peer.send(**made);
		ASSERT_FALSE(sent.has_value());
		EXPECT_EQ(sent.error().message(), "Invalid player ID");
	}
	// A packet to the own player counts as sent, yet nothing reaches the transport.
	NetResult<PacketPtr> own = peer.packetFactory->make_packet<PT_ECHO_REQUEST>(uint8_t { 0 }, uint8_t { 0 }, uint32_t { 1 });
	EXPECT_TRUE(peer.send(**own).has_value());
	EXPECT_TRUE(peer.transport.sent.empty());
	// 77 belongs to no slot and has no effect. 11 holds slot 1, so that slot is freed and the
	// endpoint disconnected.
	peer.transport.closed = { 77, 11 };
	peer.Poll();
	EXPECT_EQ(peer.peerSlots[1].endpoint, 0u);
	EXPECT_EQ(peer.transport.disconnected, std::vector<uint32_t> { 11 });
}

TEST(BaseProtocolTest, JoinFindsAListedGameWithoutAQueryAndTimesOutWithoutAnAccept)
{
	Peer peer;
	// Puts the game in the list by hand, with endpoint 5 as the third value, so join already knows
	// where to send.
	peer.gameList["Night"] = { {}, {}, 5 };
	EXPECT_EQ(peer.join("Night"), -1);
	EXPECT_STREQ(SDL_GetError(), "Timeout waiting to join game");
	ASSERT_FALSE(peer.transport.sent.empty());
	EXPECT_EQ(peer.transport.sent[0].bytes.at(0), PT_JOIN_REQUEST);
	EXPECT_EQ(peer.transport.sent[0].to, 5u);
	// One packet in all: no info request went out before the join request, and the request was not
	// repeated during the wait.
	EXPECT_EQ(peer.transport.sent.size(), 1u);

	Peer offline;
	offline.transport.online = false;
	EXPECT_EQ(offline.create("Night"), -1);
	EXPECT_STREQ(SDL_GetError(), "Timeout waiting for ZeroTier network initialization");
}

} // namespace
} // namespace morvellian::net

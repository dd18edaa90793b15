/*
 * Checks the relay frame format, the room state built from incoming frames, and the protocol_relay
 * transport on top of both. The frame tests feed handmade messages straight into RelayRoomState,
 * without a network. The transport tests start a lobby server, point the client at it through an
 * environment variable, name a room with SetRoom and then call IsNetworkOnline, which joins and
 * yields the own peer id that sending and receiving rely on. RawMember joins the same rooms
 * without the transport, so that a test can send frames the transport would not build.
 */
#include <chrono>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/lobby/lobby_server.hpp"
#include "lobby/lobby_client.hpp"
#include "relay/relay_transport.hpp"

namespace morvellian::relay {
namespace {

using fixtures::lobby::LobbyServer;
using Message = RelaySocket::Message;

// With a sleep of 1 ms per round, a wait that uses this bound gives up after 20 seconds at the
// earliest.
constexpr int MaxRounds = 20000;

// Sets the lobby origin for the length of a scope. It has to exist before a transport goes online
// or a RawMember joins, since their URLs are built from it. The destructor removes the variable
// and does not bring back an earlier value, so these scopes should not be nested.
class ScopedOrigin {
public:
	explicit ScopedOrigin(const std::string &origin) { setenv("SKARVENDEL_LOBBY_ORIGIN", origin.c_str(), 1); }
	~ScopedOrigin() { unsetenv("SKARVENDEL_LOBBY_ORIGIN"); }
	// A copy would unset the variable at its own end, while the first object still counts on it.
	ScopedOrigin(const ScopedOrigin &) = delete;
	ScopedOrigin &operator=(const ScopedOrigin &) = delete;
};

// Makes a message as a room would send it. BuildRelayFrame leaves the source at 0 and takes only
// the enum's kinds, so both fields are overwritten afterwards, low byte first: kind 4 from source
// 9 puts 4, 0 at bytes 6 and 7 and 9, 0, 0, 0 at bytes 8 to 11.
Message Frame(uint16_t kind, uint32_t source, std::vector<uint8_t> payload = {})
{
	std::vector<uint8_t> bytes = BuildRelayFrame(RelayFrameKind::Data, 0, payload);
	bytes[6] = static_cast<uint8_t>(kind);
	bytes[7] = static_cast<uint8_t>(kind >> 8);
	for (int i = 0; i < 4; i++)
		bytes[8 + i] = static_cast<uint8_t>(source >> (8 * i));
	return Message { false, std::move(bytes) };
}

TEST(RelayFrameTest, BuiltFrameHeader)
{
	const std::vector<uint8_t> payload(MaxRelayPayloadSize, 0xAB);
	const std::vector<uint8_t> frame = BuildRelayFrame(RelayFrameKind::Data, 7, payload);
	// The largest payload of 65,536 bytes plus the 16-byte header.
	ASSERT_EQ(frame.size(), 65552u);
	// The header is little-endian: total length 0x00010010 = 65,552 in bytes 0 to 3, version 1 in
	// 4 and 5, kind 3 in 6 and 7, source 0 in 8 to 11 and target 7 in 12 to 15.
	EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.begin() + 16),
	    (std::vector<uint8_t> { 0x10, 0x00, 0x01, 0x00, 0x01, 0x00, 0x03, 0x00, 0, 0, 0, 0, 7, 0, 0, 0 }));
	EXPECT_EQ(frame.back(), 0xAB);
	EXPECT_EQ(BuildRelayFrame(RelayFrameKind::Join, 0, {}), (std::vector<uint8_t> { 16, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
}

TEST(RelayFrameTest, MalformedFramesChangeNothing)
{
	// Takes the message by value, so the change lands in a copy that is returned.
	const auto withByte = [](Message message, size_t at, uint8_t value) {
		message.data[at] = value;
		return message;
	};
	Message shortFrame = Frame(4, 9);
	shortFrame.data.resize(15);
	// The length field is made to agree with the 15 bytes, which leaves the minimum size as the
	// reason to refuse the frame.
	shortFrame.data[0] = 15;
	Message longLength = Frame(3, 9, { 1 });
	// The length field still says 17 while the message now has 18 bytes.
	longLength.data.push_back(2);
	Message textFrame = Frame(4, 9);
	textFrame.text = true;
	Message oversized = Frame(3, 9, std::vector<uint8_t>(MaxRelayPayloadSize + 1));
	// The frames altered here would otherwise be accepted and leave a trace: Frame(4, 9) would set
	// the own id to 9, and Frame(3, 9, { 1 }) would queue data.
	const Message cases[] = {
		withByte(Frame(4, 9), 4, 2),  // version 2
		withByte(Frame(4, 9), 5, 1),  // version 256
		withByte(Frame(4, 9), 7, 1),  // kind 0x104
		withByte(Frame(4, 9), 0, 17), // length field too large
		longLength,                   // message longer than its length field
		shortFrame,                   // under 16 bytes
		textFrame,                    // a text message
		oversized,                    // 65,553 bytes
		Frame(2, 9),                  // unknown kind
		Frame(3, 0, { 1 }),           // data from no one
		Frame(3, 9),                  // data without payload
		Message { false, {} },        // nothing at all
	};
	for (size_t i = 0; i < std::size(cases); i++) {
		SCOPED_TRACE(i);
		// A new room for each case, so that one wrongly accepted frame cannot affect the checks of
		// the next.
		RelayRoomState room;
		room.Apply(cases[i]);
		EXPECT_EQ(room.ownPeerId, 0u);
		EXPECT_TRUE(room.knownPeers.empty());
		EXPECT_TRUE(room.dataFrames.empty());
		EXPECT_TRUE(room.closedPeers.empty());
	}
}

TEST(RelayFrameTest, PeersJoinLeaveAndSendData)
{
	RelayRoomState room;
	// The id is made known beforehand to show that the own id is taken from the first PeerJoined,
	// not from the first unknown peer.
	room.knownPeers.insert(5);
	room.Apply(Frame(4, 5));
	EXPECT_EQ(room.ownPeerId, 5u); // the first PeerJoined is the own id, even for a known id
	room.Apply(Frame(4, 5));
	room.Apply(Frame(4, 6));
	room.Apply(Frame(4, 6));
	// Repeated joins add nothing, and the own id 5 is a member of the set like the others.
	EXPECT_EQ(room.knownPeers, (std::set<uint32_t> { 5, 6 }));
	room.Apply(Frame(5, 42)); // unknown, still reported
	room.Apply(Frame(5, 6));
	// Departures queue in order of arrival, including that of 42, which had not joined.
	EXPECT_EQ(room.closedPeers, (std::deque<uint32_t> { 42, 6 }));
	EXPECT_EQ(room.knownPeers, (std::set<uint32_t> { 5 }));
	const std::vector<uint8_t> largest(MaxRelayPayloadSize, 3);
	room.Apply(Frame(3, 6, largest));
	// Peer 8 has not joined and 6 has already left, yet the data of both is queued: Apply does not
	// ask whether the source is a known peer.
	room.Apply(Frame(3, 8, { 1, 2 }));
	ASSERT_EQ(room.dataFrames.size(), 2u);
	EXPECT_EQ(room.dataFrames[0].first, 6u);
	EXPECT_EQ(room.dataFrames[0].second, largest);
	EXPECT_EQ(room.dataFrames[1].second, (std::vector<uint8_t> { 1, 2 }));
}

TEST(RelayFrameTest, Endpoints)
{
	// A serialized endpoint is the peer id in four bytes, low byte first.
	EXPECT_EQ(protocol_relay::Serialize(0x01020304), (std::vector<uint8_t> { 4, 3, 2, 1 }));
	const std::vector<uint8_t> good { 4, 3, 2, 1 };
	// Falling back to 0 is unambiguous here, because an id of 0 is itself refused below.
	EXPECT_EQ(protocol_relay::Deserialize(good).value_or(0), 0x01020304u);
	// The three refused forms are the id 0, one byte too few and one byte too many.
	for (const std::vector<uint8_t> &bad : { std::vector<uint8_t> { 0, 0, 0, 0 }, std::vector<uint8_t> { 1, 0, 0 }, std::vector<uint8_t> { 1, 0, 0, 0, 0 } }) {
		const auto result = protocol_relay::Deserialize(bad);
		ASSERT_FALSE(result.has_value());
		EXPECT_EQ(result.error().message(), "Invalid relay endpoint");
	}
}

/// Polls the transport until it received one packet; none after the rounds.
std::optional<std::pair<uint32_t, std::vector<uint8_t>>> ReceiveOne(protocol_relay &transport)
{
	// Receive also keeps the transport's connection running, so these repeated calls are what lets
	// the packet arrive.
	for (int round = 0; round < MaxRounds; round++) {
		uint32_t peer = 0;
		std::vector<uint8_t> bytes;
		if (transport.Receive(peer, bytes))
			return std::make_pair(peer, bytes);
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	return std::nullopt;
}

TEST(RelayTransportTest, PeersOfARoomReachEachOther)
{
	LobbyServer server;
	const ScopedOrigin origin(server.origin());
	protocol_relay first;
	protocol_relay second;
	protocol_relay third;
	first.SetRoom("game1", "token", true);
	second.SetRoom("game1", "token", true);
	third.SetRoom("game1", "token", true);
	// Naming the room does not connect; the state turns ready only once IsNetworkOnline has
	// joined.
	EXPECT_FALSE(first.peers_ready());
	// An error and a plain false both count as failure through value_or(false).
	ASSERT_TRUE(first.IsNetworkOnline().value_or(false));
	ASSERT_TRUE(second.IsNetworkOnline().value_or(false));
	ASSERT_TRUE(third.IsNetworkOnline().value_or(false));
	EXPECT_TRUE(first.peers_ready());
	EXPECT_NE(first.OwnPeerId(), second.OwnPeerId());
	// The first transport joined first, so handshake 0 is its own; game and token appear in the
	// path and the query.
	EXPECT_EQ(server.handshakes()[0].target, "/ws/relay/game1?token=token");

	const std::vector<uint8_t> packet { 1, 2, 3 };
	ASSERT_TRUE(first.Send(second.OwnPeerId(), packet).has_value());
	auto got = ReceiveOne(second);
	ASSERT_TRUE(got.has_value());
	EXPECT_EQ(got->first, first.OwnPeerId());
	EXPECT_EQ(got->second, packet);
	// The second transport joined after the first, so a newcomer also learns of members who were
	// there before it.
	EXPECT_TRUE(second.IsPeerConnected(first.OwnPeerId()));
	EXPECT_EQ(first.IsPeerRelayed(second.OwnPeerId()), true);
	// No latency is known for a relayed peer, which is reported as no value and not as zero.
	EXPECT_EQ(first.PeerLatency(second.OwnPeerId()), std::nullopt);

	// An empty broadcast is refused, just as Send refuses an empty packet below.
	EXPECT_FALSE(third.BroadcastDatagram({}));
	ASSERT_TRUE(third.BroadcastDatagram(packet));
	for (protocol_relay *receiver : { &first, &second }) {
		got = ReceiveOne(*receiver);
		ASSERT_TRUE(got.has_value());
		EXPECT_EQ(got->first, third.OwnPeerId());
	}
	// The room announced every peer before the packets that followed.
	EXPECT_TRUE(first.IsPeerConnected(second.OwnPeerId()));
	EXPECT_TRUE(first.IsPeerConnected(third.OwnPeerId()));

	for (const std::vector<uint8_t> &bad : { std::vector<uint8_t> {}, std::vector<uint8_t>(MaxRelayPayloadSize + 1) }) {
		const auto sent = first.Send(second.OwnPeerId(), bad);
		ASSERT_FALSE(sent.has_value());
		EXPECT_EQ(sent.error().message(), "Invalid relay packet");
	}
	// Id 0 is no valid receiver for Send: in a frame, target 0 addresses the whole room.
	EXPECT_EQ(first.Send(0, packet).error().message(), "Invalid relay packet");

	// A peer whose connection ends is reported gone to the others.
	const uint32_t leaving = third.OwnPeerId();
	third.CloseRoom();
	uint32_t closed = 0;
	bool reported = false;
	// NextClosedPeer hands out one departure per call and is repeated until the room's notice has
	// come in.
	for (int round = 0; round < MaxRounds && !reported; round++) {
		reported = first.NextClosedPeer(closed);
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	ASSERT_TRUE(reported);
	EXPECT_EQ(closed, leaving);
	EXPECT_FALSE(first.IsPeerConnected(leaving));
	// A dropped room connection keeps the own id, and sending fails.
	EXPECT_TRUE(third.IsNetworkOnline().value_or(false));
	// The transport still calls itself online after the drop, so the failed send is where a caller
	// notices it.
	EXPECT_EQ(third.Send(first.OwnPeerId(), packet).error().message(), "Lobby send failed");
}

/// A member of a relay room on a bare socket, which sends frames as they are given and sees them as they come.
struct RawMember {
	RelaySocket socket;
	// Stays 0 until the room has assigned an id, and Join waits for that change.
	uint32_t id = 0;
	std::deque<std::vector<uint8_t>> data; ///< data frames received, whole

	void Poll()
	{
		std::vector<Message> messages;
		socket.PollMessages(messages);
		for (Message &message : messages) {
			const auto frame = ReadRelayFrame(message);
			// Only the first PeerJoined carries the own id. Later ones announce other members and
			// must not replace it, hence the check for 0.
			if (frame && frame->kind == static_cast<uint8_t>(RelayFrameKind::PeerJoined) && id == 0)
				id = frame->source;
			else if (frame && frame->kind == static_cast<uint8_t>(RelayFrameKind::Data))
				data.push_back(std::move(message.data));
		}
	}
	// Connects, asks to join and polls until the room has answered with an id. False means that
	// the connection, the send or the wait failed. A ScopedOrigin must be alive, because the URL
	// is built from it.
	bool Join(const std::string &game)
	{
		std::string error;
		if (!socket.Connect(lobby::LobbyWebSocketUrl("/ws/relay/" + game + "?token=t"), error)
		    || !socket.SendBinary(BuildRelayFrame(RelayFrameKind::Join, 0, {})))
			return false;
		for (int round = 0; round < MaxRounds && id == 0; round++) {
			Poll();
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
		return id != 0;
	}
	void Send(std::vector<uint8_t> frame)
	{
		// ASSERT_TRUE needs a function returning void, and on failure it leaves only this method,
		// not the calling test.
		ASSERT_TRUE(socket.SendBinary(std::move(frame)));
		// Sending only queues the frame; the flush writes it without waiting for the next Poll.
		socket.Flush();
	}
};

TEST(RelayTransportTest, TheRoomNamesTheSenderAndKeepsRoomsApart)
{
	LobbyServer server;
	const ScopedOrigin origin(server.origin());
	RawMember sender;
	RawMember receiver;
	protocol_relay member;
	protocol_relay outsider;
	protocol_relay neighbour;
	member.SetRoom("alpha", "t", true);
	outsider.SetRoom("beta", "t", true);
	neighbour.SetRoom("beta", "t", true);
	ASSERT_TRUE(sender.Join("alpha"));
	ASSERT_TRUE(receiver.Join("alpha"));
	ASSERT_TRUE(member.IsNetworkOnline().value_or(false));
	ASSERT_TRUE(outsider.IsNetworkOnline().value_or(false));
	ASSERT_TRUE(neighbour.IsNetworkOnline().value_or(false));

	const std::vector<uint8_t> payload { 1, 2, 3, 4, 5 };
	// Writes the sender's real id into the source field, bytes 8 to 11, which gives the frame as
	// the room should deliver it.
	const auto fromSender = [&](std::vector<uint8_t> frame) {
		for (int i = 0; i < 4; i++)
			frame[8 + i] = static_cast<uint8_t>(sender.id >> (8 * i));
		return frame;
	};
	// A frame that names another member as its source; then one to a peer of another room; then one to all.
	std::vector<uint8_t> forged = BuildRelayFrame(RelayFrameKind::Data, receiver.id, payload);
	// Only the low two bytes of the source are set; the upper two keep the 0 that BuildRelayFrame
	// wrote.
	forged[8] = static_cast<uint8_t>(member.OwnPeerId());
	forged[9] = static_cast<uint8_t>(member.OwnPeerId() >> 8);
	sender.Send(forged);
	sender.Send(BuildRelayFrame(RelayFrameKind::Data, outsider.OwnPeerId(), std::vector<uint8_t> { 9 }));
	sender.Send(BuildRelayFrame(RelayFrameKind::Data, 0, payload));

	// Each arrives as the sender's, without a target, the payload whole: the broadcast also at the other member.
	const std::vector<uint8_t> expected = fromSender(BuildRelayFrame(RelayFrameKind::Data, 0, payload));
	// The sender is polled as well, so that anything it still has to write goes out while the
	// receiver waits.
	for (int round = 0; round < MaxRounds && receiver.data.size() < 2; round++) {
		sender.Poll();
		receiver.Poll();
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	ASSERT_EQ(receiver.data.size(), 2u);
	// The first frame was addressed to the receiver, but `expected` has target 0: the room clears
	// the target and replaces the claimed source.
	EXPECT_EQ(receiver.data[0], expected);
	EXPECT_EQ(receiver.data[1], expected);
	// The member was not the target of the first frame, so the first packet it sees must be the
	// broadcast.
	auto got = ReceiveOne(member);
	ASSERT_TRUE(got.has_value());
	EXPECT_EQ(got->first, sender.id);
	EXPECT_EQ(got->second, payload);

	// The room of the other game passed nothing over: the first packet there is its own member's, sent after
	// the frame addressed across rooms was handled.
	ASSERT_TRUE(neighbour.Send(outsider.OwnPeerId(), std::vector<uint8_t> { 7 }).has_value());
	got = ReceiveOne(outsider);
	ASSERT_TRUE(got.has_value());
	EXPECT_EQ(got->first, neighbour.OwnPeerId());
	EXPECT_EQ(got->second, std::vector<uint8_t> { 7 });
	uint32_t peer = 0;
	std::vector<uint8_t> bytes;
	// The broadcast was the only packet for this member; the frame that carried its id as source
	// did not come back to it.
	EXPECT_FALSE(member.Receive(peer, bytes));
}

TEST(RelayTransportTest, PacketsSentInARowArriveWhileTheSenderIsIdle)
{
	LobbyServer server;
	const ScopedOrigin origin(server.origin());
	protocol_relay first;
	protocol_relay second;
	first.SetRoom("burst", "token", true);
	second.SetRoom("burst", "token", true);
	ASSERT_TRUE(first.IsNetworkOnline().value_or(false));
	ASSERT_TRUE(second.IsNetworkOnline().value_or(false));
	// The sender sends a burst and then neither polls nor receives: every packet must still arrive.
	constexpr int Burst = 8;
	// Each packet is filled with its own index, so the comparison at the end checks the order as
	// well as the content.
	for (int i = 0; i < Burst; i++)
		ASSERT_TRUE(first.Send(second.OwnPeerId(), std::vector<uint8_t>(100, static_cast<uint8_t>(i))).has_value()) << i;
	std::vector<std::vector<uint8_t>> got;
	// Sleeps only when nothing was there, so packets that have already arrived are drained without
	// delay.
	for (int round = 0; round < 2000 && got.size() < Burst; round++) {
		uint32_t peer = 0;
		std::vector<uint8_t> bytes;
		if (second.Receive(peer, bytes))
			got.push_back(bytes);
		else
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	ASSERT_EQ(got.size(), static_cast<size_t>(Burst));
	for (int i = 0; i < Burst; i++)
		EXPECT_EQ(got[i], std::vector<uint8_t>(100, static_cast<uint8_t>(i))) << i;
}

TEST(RelayTransportTest, RoomsTakenOverForwardOnlyOnTheThreadThatPollsThem)
{
	LobbyServer server;
	const ScopedOrigin origin(server.origin());
	protocol_relay first;
	protocol_relay second;
	first.SetRoom("taken", "token", true);
	second.SetRoom("taken", "token", true);
	ASSERT_TRUE(first.IsNetworkOnline().value_or(false));
	ASSERT_TRUE(second.IsNetworkOnline().value_or(false));
	// Has to follow both joins: IsNetworkOnline waits for the room's answer, and from here on the
	// rooms answer only when this thread polls them.
	server.take_rooms();
	// Sizes on both sides of each WebSocket length form (7 bits, 16 bits, 64 bits) of the frames the room
	// writes, the 16-byte relay header included.
	const std::vector<size_t> sizes { 1, 109, 110, 65519, 65520, MaxRelayPayloadSize };
	for (size_t i = 0; i < sizes.size(); i++)
		ASSERT_TRUE(first.Send(second.OwnPeerId(), std::vector<uint8_t>(sizes[i], static_cast<uint8_t>(i + 1))).has_value()) << i;
	// Nothing runs the rooms until this thread polls them: no packet can have been passed on.
	uint32_t peer = 0;
	std::vector<uint8_t> bytes;
	for (int round = 0; round < 10; round++)
		ASSERT_FALSE(second.Receive(peer, bytes)) << round;
	std::vector<std::pair<uint32_t, std::vector<uint8_t>>> got;
	for (int round = 0; round < 2000 && got.size() < sizes.size(); round++) {
		// Each round lets the rooms forward first, then the sender write on, then the receiver
		// read, all on this one thread.
		server.poll_rooms();
		first.Receive(peer, bytes); // runs the sender's writes of the larger packets on
		if (second.Receive(peer, bytes))
			got.emplace_back(peer, bytes);
		else
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	ASSERT_EQ(got.size(), sizes.size());
	for (size_t i = 0; i < sizes.size(); i++) {
		EXPECT_EQ(got[i].first, first.OwnPeerId()) << i;
		// The fill value i + 1 and the size differ from packet to packet, so a swapped, cut or
		// merged packet would show.
		EXPECT_EQ(got[i].second, std::vector<uint8_t>(sizes[i], static_cast<uint8_t>(i + 1))) << i;
	}
	// A peer that leaves is told to the others by the rooms polled here too.
	const uint32_t leaving = first.OwnPeerId();
	first.CloseRoom();
	bool closed = false;
	for (int round = 0; round < 2000 && !closed; round++) {
		// The rooms must run before the departure can be noticed and passed on, so both sides are
		// polled in every round.
		server.poll_rooms();
		closed = second.NextClosedPeer(peer);
		if (!closed)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	ASSERT_TRUE(closed);
	EXPECT_EQ(peer, leaving);
}

TEST(RelayTransportTest, RoomJoinFailures)
{
	LobbyServer server;
	struct Case {
		const char *name;
		std::string origin;
		std::string game;
		std::string token;
		bool relay;
		const char *error;
	};
	// The cases without a token or game and the WebRTC case use the working server's origin, so
	// their errors come from the room settings and not from the address. The mute room is the one
	// case that has to sit out the transport's join timeout.
	const Case cases[] = {
		{ "no token", server.origin(), "game1", "", true, "No lobby room token" },
		{ "no game", server.origin(), "", "token", true, "No lobby room token" },
		{ "WebRTC game", server.origin(), "game1", "token", false, "WebRTC games require a browser client." },
		{ "origin without a WebSocket form", "ftp://127.0.0.1", "game1", "token", true, "Invalid WebSocket URL" },
		{ "room that never answers", server.origin(), "mute", "token", true, "Lobby room join timed out" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// Lives for one round of the loop, so each case sets its own origin after the previous one
		// was removed.
		const ScopedOrigin origin(c.origin);
		protocol_relay transport;
		transport.SetRoom(c.game, c.token, c.relay);
		const auto online = transport.IsNetworkOnline();
		ASSERT_FALSE(online.has_value());
		EXPECT_EQ(online.error().message(), c.error);
		EXPECT_FALSE(transport.peers_ready());
		// The answer follows the flag given to SetRoom, even though the join failed and peer 1 is
		// unknown.
		EXPECT_EQ(transport.IsPeerRelayed(1), c.relay);
	}
}

} // namespace
} // namespace morvellian::relay

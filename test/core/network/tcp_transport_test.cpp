/*
 * Tests the TCP transport at three levels: frames and join addresses as plain data, a tcp_server
 * driven by hand-written peers, and complete tcp_client objects. In the server tests one thread
 * does everything: a RawPeer writes to its socket, and the server handles that only while some
 * peer waits in NextFrame and runs the fixture's io_context. Joining with a tcp_client blocks, so
 * those tests run the answering side on a second thread and stop it before using that side again.
 * That a packet was dropped is mostly shown by a later marker packet arriving first, not by
 * waiting for silence.
 */
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "network/tcp_client.hpp"
#include "network/tcp_frame.hpp"
#include "network/tcp_server.hpp"

#include <asio/read.hpp>
#include <asio/write.hpp>

#include "core/network/free_port.hpp"
#include "core/network/net_test_support.hpp"

namespace morvellian::net {
namespace {

using morvellian::test::FreePort;

using namespace std::chrono_literals;
using morvellian::test::Bytes;

// Every wait below is bounded by this many rounds and this much time; each round waits on a socket event.
constexpr int MaxRounds = 20000;
// An idle round in NextFrame waits 2 ms, so 20000 of them would take 40 s and this limit ends the
// wait first. The round limit matters when rounds return at once.
constexpr auto MaxWait = 20s;

// Unpacks one complete frame through the reader. A refused or incomplete frame records a failure
// and yields an empty vector, so a caller comparing with a non-empty payload fails as well.
std::vector<uint8_t> FramePayload(const std::vector<uint8_t> &frame)
{
	TcpFrameReader reader;
	reader.AppendBytes(frame);
	EXPECT_TRUE(reader.PacketReady().value_or(false));
	return reader.ReadPacket().value_or(std::vector<uint8_t> {});
}

TEST(TcpFrameTest, LargestPayloadIsFramedAndOneMoreIsRefused)
{
	// 65535 is the largest length that two header bytes can hold. With the 4-byte header the frame
	// is 65539 bytes long.
	const std::vector<uint8_t> largest(65535, 0x5A);
	const NetResult<std::vector<uint8_t>> frame = BuildTcpFrame(largest, TcpPacketFrame);
	ASSERT_TRUE(frame);
	EXPECT_EQ(frame->size(), 65539u);
	EXPECT_EQ(std::vector<uint8_t>(frame->begin(), frame->begin() + 4), Bytes({ 0xFF, 0xFF, 0x00, 0x00 }));
	EXPECT_EQ(FramePayload(*frame), largest);

	const NetResult<std::vector<uint8_t>> tooLarge = BuildTcpFrame(std::vector<uint8_t>(65536), TcpPacketFrame);
	ASSERT_FALSE(tooLarge);
	EXPECT_EQ(tooLarge.error().message(), "Buffer exceeds maximum frame size");

	// The header holds the length and then the flags, each as two bytes with the low byte first.
	// One payload byte gives 01 00, and the error flag gives 00 80.
	const NetResult<std::vector<uint8_t>> errorFrame = BuildTcpFrame(Bytes({ 2 }), TcpErrorFrame);
	ASSERT_TRUE(errorFrame);
	EXPECT_EQ(*errorFrame, Bytes({ 0x01, 0x00, 0x00, 0x80, 0x02 }));
}

TEST(TcpFrameTest, ZeroHeaderIsRefused)
{
	TcpFrameReader reader;
	// Length 0 with no flag set is an error, not an empty frame, and the extra byte behind the
	// header does not change that.
	reader.AppendBytes(Bytes({ 0, 0, 0, 0, 7 }));
	const NetResult<bool> ready = reader.PacketReady();
	ASSERT_FALSE(ready);
	EXPECT_EQ(ready.error().message(), "Incorrect frame size");
	EXPECT_FALSE(TcpFrameReader().ReadPacket()) << "no header taken yet";
}

TEST(TcpFrameTest, FramesReassembleWhateverTheReadSizes)
{
	std::vector<std::vector<uint8_t>> payloads { Bytes({ 1, 2, 3 }), std::vector<uint8_t>(300, 9), Bytes({ 0x44 }) };
	std::vector<uint8_t> stream;
	for (const std::vector<uint8_t> &payload : payloads) {
		const std::vector<uint8_t> frame = BuildTcpFrame(payload, TcpPacketFrame).value();
		stream.insert(stream.end(), frame.begin(), frame.end());
	}
	struct Row {
		const char *name;
		std::size_t blockSize;
	};
	// With 4 header bytes per frame the stream is 7 + 304 + 5 = 316 bytes. Blocks of one and two
	// bytes split the headers, a block of seven ends exactly on the first frame's end, and the
	// last row delivers three frames in one append.
	for (const Row row : { Row { "byte by byte", 1 }, Row { "two bytes", 2 }, Row { "seven bytes", 7 }, Row { "all three in one read", stream.size() } }) {
		SCOPED_TRACE(row.name);
		TcpFrameReader reader;
		std::vector<std::vector<uint8_t>> got;
		for (std::size_t at = 0; at < stream.size(); at += row.blockSize) {
			const std::size_t end = std::min(stream.size(), at + row.blockSize);
			reader.AppendBytes(std::vector<uint8_t>(stream.begin() + static_cast<std::ptrdiff_t>(at), stream.begin() + static_cast<std::ptrdiff_t>(end)));
			// One append can complete several frames, so the reader is drained before more bytes
			// go in. The loop also stops on an error, which then shows up as missing payloads in
			// the comparison below.
			for (NetResult<bool> ready = reader.PacketReady(); ready && *ready; ready = reader.PacketReady()) {
				EXPECT_EQ(reader.PendingFrameFlags(), TcpPacketFrame);
				got.push_back(reader.ReadPacket().value());
			}
		}
		EXPECT_EQ(got, payloads);
	}
}

TEST(TcpFrameTest, ErrorFrameTexts)
{
	struct Row {
		std::vector<uint8_t> payload;
		const char *text;
	};
	// The code is read only from a payload of exactly one byte; an empty or longer one gets the
	// size message, even when it starts with a known code. Unknown codes are printed as two
	// lowercase hex digits.
	const Row rows[] {
		{ Bytes({ 2 }), "Server failed to decrypt your packet. Check if you typed the password correctly." },
		{ Bytes({ 5 }), "Unknown error code received from server: 0x05" },
		{ Bytes({ 0xAB }), "Unknown error code received from server: 0xab" },
		{ {}, "Incorrect packet size" },
		{ Bytes({ 2, 2 }), "Incorrect packet size" },
	};
	for (const Row &row : rows)
		EXPECT_EQ(TcpErrorFrameText(row.payload), row.text);

	// Length 0 with the error flag is a whole frame: an error frame of the wrong size, not a bad header.
	TcpFrameReader reader;
	reader.AppendBytes(Bytes({ 0, 0, 0, 0x80 }));
	ASSERT_TRUE(reader.PacketReady().value_or(false));
	EXPECT_EQ(reader.PendingFrameFlags(), TcpErrorFrame);
	EXPECT_EQ(TcpErrorFrameText(reader.ReadPacket().value()), "Incorrect packet size");
}

TEST(TcpJoinAddressTest, HostAndPortRows)
{
	struct Row {
		const char *text;
		const char *host;
		const char *port;
	};
	// Port 6112 fills in when no port part is found. Without brackets, text with more than one
	// colon is taken whole as a host, so "fe80::1:2" does not lose its last group to the port. An
	// unclosed bracket also stays part of the host. An empty port after a colon is kept for a
	// plain host, but becomes 6112 after brackets.
	const Row rows[] {
		{ "127.0.0.1:7000", "127.0.0.1", "7000" },
		{ "127.0.0.1", "127.0.0.1", "6112" },
		{ "[::1]:7000", "::1", "7000" },
		{ "[::1]", "::1", "6112" },
		{ "[::1]:", "::1", "6112" },
		{ "::1", "::1", "6112" },
		{ "fe80::1:2", "fe80::1:2", "6112" },
		{ "[::1", "[::1", "6112" },
		{ "[", "[", "6112" },
		{ "", "", "6112" },
		{ ":7000", "", "7000" },
		{ "example.test:", "example.test", "" },
		{ "example.test:service", "example.test", "service" },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.text);
		const NetResult<TcpJoinAddress> address = ParseTcpJoinAddress(row.text);
		ASSERT_TRUE(address);
		EXPECT_EQ(address->host, row.host);
		EXPECT_EQ(address->port, row.port);
	}
	// After the closing bracket only a colon or the end of the text is accepted. The first closing
	// bracket counts: in "[host]]" the second one stands where the colon should be.
	for (const char *text : { "[::1]x", "[::1]7000", "[host]]" }) {
		const NetResult<TcpJoinAddress> address = ParseTcpJoinAddress(text);
		ASSERT_FALSE(address) << text;
		EXPECT_EQ(address.error().message(), "Invalid hostname: expected colon after square brackets");
	}
}

/// A server on the test's own event loop, at a free loopback port.
struct ServerFixture {
	// Listens on port 0, so the system picks a free port and tests do not collide. The tick is the
	// unit of the server's countdowns; a short one makes timeouts quick to test. If listening
	// fails, the failure is recorded and server stays null, so Endpoint must not be called then.
	explicit ServerFixture(std::chrono::milliseconds tick = 1s, std::string bind = "127.0.0.1")
	{
		NetResult<std::unique_ptr<tcp_server>> made = tcp_server::Listen(io, bind, 0, factory, tick);
		EXPECT_TRUE(made) << (made ? "" : std::string(made.error().message()));
		if (made)
			server = std::move(*made);
	}
	// Gets the address by parsing the server's own text, so each connection made through it also
	// checks that LocalAddressText and ParseTcpJoinAddress agree, brackets included.
	asio::ip::tcp::endpoint Endpoint() const
	{
		const TcpJoinAddress address = ParseTcpJoinAddress(server->LocalAddressText()).value();
		return { asio::ip::make_address(address.host), static_cast<uint16_t>(std::stoi(address.port)) };
	}

	// The order of these members matters: they are destroyed from last to first, so the server
	// goes while the loop and the factory it was given still exist.
	asio::io_context io;
	std::unique_ptr<packet_factory> factory = std::make_unique<packet_factory>();
	std::unique_ptr<tcp_server> server;
};

/// A hand-driven connection to the server: it writes frames and reads them back while running the server.
struct RawPeer {
	/// A `receiveBuffer` above 0 sets the socket's receive buffer (before the connect, so that the window
	/// the peer offers stays that small).
	explicit RawPeer(ServerFixture &fixture, const packet_factory *sealing = nullptr, int receiveBuffer = 0)
	    : fixture(fixture)
	    , socket(ownIo)
	    , factory(sealing != nullptr ? *sealing : *fixture.factory)
	{
		// The connect returns once the system has queued the connection on the listening socket.
		// The server need not have run yet, which is why one thread can play both ends.
		std::error_code error;
		if (receiveBuffer > 0) {
			(void)socket.open(fixture.Endpoint().protocol(), error);
			(void)socket.set_option(asio::socket_base::receive_buffer_size(receiveBuffer), error);
			EXPECT_FALSE(error) << error.message();
		}
		(void)socket.connect(fixture.Endpoint(), error);
		EXPECT_FALSE(error) << error.message();
		(void)socket.non_blocking(true, error);
	}

	// Switches to blocking for the write, since a full socket buffer would otherwise make it
	// throw. The server does not run meanwhile, so the bytes must fit in the system's socket
	// buffers or the call hangs.
	void SendBytes(const std::vector<uint8_t> &bytes)
	{
		socket.non_blocking(false);
		asio::write(socket, asio::buffer(bytes));
		socket.non_blocking(true);
	}
	void Send(const NetResult<PacketPtr> &pkt) { SendBytes(BuildTcpFrame(PacketWireData(**pkt), TcpPacketFrame).value()); }
	// The temporary bytes behind the span live until the end of the whole expression, which covers
	// both building the packet and sending it.
	void SendJoin(uint32_t cookie) { Send(factory.make_packet<PT_JOIN_REQUEST>(BroadcastPlayerId, MasterPlayerId, cookie, std::span<const uint8_t>(Bytes({ 1, 2, 3 })))); }
	void SendMessage(uint8_t source, uint8_t destination, const std::vector<uint8_t> &text)
	{
		Send(factory.make_packet<PT_MESSAGE>(source, destination, std::span<const uint8_t>(text)));
	}

	/// The next whole frame (its payload and flags), running the server meanwhile; none at end of stream.
	std::optional<std::vector<uint8_t>> NextFrame(uint16_t *flags = nullptr)
	{
		const auto deadline = std::chrono::steady_clock::now() + MaxWait;
		for (int round = 0; round < MaxRounds && std::chrono::steady_clock::now() < deadline; ++round) {
			// Buffered bytes are tried before the socket, because one read may have brought
			// several frames. Reading first could wait for data that is already here.
			if (reader.PacketReady().value_or(false)) {
				if (flags != nullptr)
					*flags = reader.PendingFrameFlags();
				return reader.ReadPacket().value();
			}
			std::vector<uint8_t> block(MaxTcpFramePayload);
			std::error_code error;
			const std::size_t got = socket.read_some(asio::buffer(block), error);
			if (error == asio::error::would_block) {
				// Nothing has arrived, so the server gets up to 2 ms to handle one event. This is
				// the step that makes the server progress in single-threaded tests.
				fixture.io.run_one_for(2ms);
				continue;
			}
			// A reset counts as the end just like an orderly close. Closing a socket that still
			// holds unread input can send a reset, and tests that get refused mid-stream must
			// accept both.
			if (error || got == 0) {
				ended = true;
				return std::nullopt;
			}
			block.resize(got);
			reader.AppendBytes(std::move(block));
		}
		ADD_FAILURE() << "no frame and no end of stream in time";
		return std::nullopt;
	}
	// Returns null at the end of the stream, on a timeout and for a payload that does not parse;
	// the last two also record a failure.
	PacketPtr NextPacket()
	{
		std::optional<std::vector<uint8_t>> payload = NextFrame();
		if (!payload)
			return nullptr;
		NetResult<PacketPtr> pkt = factory.ParsePacket(std::move(*payload));
		EXPECT_TRUE(pkt);
		return pkt ? std::move(*pkt) : nullptr;
	}
	/// Whether the server keeps the connection open and has sent nothing on it.
	bool Waiting()
	{
		std::array<uint8_t, 1> byte {};
		std::error_code error;
		(void)socket.read_some(asio::buffer(byte), error);
		return error == asio::error::would_block;
	}
	/// Reads until the server closes the connection; the packets seen before.
	std::vector<PacketPtr> UntilClosed()
	{
		std::vector<PacketPtr> seen;
		while (PacketPtr pkt = NextPacket())
			seen.push_back(std::move(pkt));
		// The loop above also stops on a timeout or an unreadable packet; this tells those apart
		// from a real close.
		EXPECT_TRUE(ended);
		return seen;
	}

	// The fixture and the factory are held by reference. Both must outlive the peer, and replacing
	// fixture.factory after a peer without its own factory was made would leave that peer with a
	// dangling reference.
	ServerFixture &fixture;
	// Declared before the socket because the socket is constructed from it. It is separate from
	// the server's loop and is not run: the peer uses plain synchronous calls.
	asio::io_context ownIo;
	asio::ip::tcp::socket socket;
	const packet_factory &factory;
	TcpFrameReader reader;
	// Changed only by NextFrame, so it tells that a read met the end of the stream, not that the
	// server has closed the connection just now.
	bool ended = false;
};

std::string MessageText(const packet &pkt)
{
	const std::vector<uint8_t> &bytes = *pkt.message().value();
	return { bytes.begin(), bytes.end() };
}

std::vector<uint8_t> Text(std::string_view text)
{
	return { text.begin(), text.end() };
}

/// Admits `count` raw peers in order and drains the announcements each earlier one gets.
std::vector<std::unique_ptr<RawPeer>> AdmitPeers(ServerFixture &fixture, int count)
{
	std::vector<std::unique_ptr<RawPeer>> peers;
	for (int i = 0; i < count; ++i) {
		peers.push_back(std::make_unique<RawPeer>(fixture));
		peers.back()->SendJoin(100 + i);
		// Peer i gets one PT_CONNECT for each earlier player and then its accept, i + 1 packets in
		// all. For i = 2 that is three packets, while peers 0 and 1 each get one announcement of
		// player 2.
		for (int seen = 0; seen <= i; ++seen) {
			const PacketPtr pkt = peers.back()->NextPacket();
			EXPECT_NE(pkt, nullptr);
		}
		// Emptying the earlier peers lets a test treat the next packet it reads as a result of its
		// own actions. The check on the number needs a fixture that had no players before.
		for (int j = 0; j < i; ++j) {
			const PacketPtr announce = peers[j]->NextPacket();
			EXPECT_TRUE(announce != nullptr && announce->kind() == PT_CONNECT && announce->newPlayer().value() == i);
		}
	}
	return peers;
}

TEST(TcpServerTest, ThirdJoinerLearnsOfTheOthersBeforeItsAccept)
{
	ServerFixture fixture;
	auto peers = AdmitPeers(fixture, 2);
	RawPeer third(fixture);
	third.SendJoin(0xC0FFEE);
	std::vector<std::pair<int, int>> seen;
	for (int i = 0; i < 3; ++i) {
		const PacketPtr pkt = third.NextPacket();
		ASSERT_NE(pkt, nullptr);
		seen.emplace_back(pkt->kind(), pkt->newPlayer().value());
		EXPECT_EQ(pkt->source(), MasterPlayerId);
		if (pkt->kind() == PT_JOIN_ACCEPT) {
			EXPECT_EQ(pkt->cookie().value(), 0xC0FFEEu);
			EXPECT_EQ(*pkt->info().value(), Bytes({ 1, 2, 3 })) << "the game info of the first joiner";
		}
	}
	// The order is part of the check: a joiner knows the players already present by the time it
	// learns its own number.
	EXPECT_EQ(seen, (std::vector<std::pair<int, int>> { { PT_CONNECT, 0 }, { PT_CONNECT, 1 }, { PT_JOIN_ACCEPT, 2 } }));
	for (int j = 0; j < 2; ++j) {
		const PacketPtr announce = peers[j]->NextPacket();
		ASSERT_NE(announce, nullptr);
		EXPECT_EQ(announce->kind(), PT_CONNECT);
		EXPECT_EQ(announce->newPlayer().value(), 2);
	}
}

TEST(TcpServerTest, FifthConnectionIsClosed)
{
	ServerFixture fixture;
	auto peers = AdmitPeers(fixture, 4);
	RawPeer fifth(fixture);
	// Numbers 0 to 3 are taken. The fifth join gets no packet and no error frame, just the close.
	fifth.SendJoin(5);
	EXPECT_TRUE(fifth.UntilClosed().empty());
}

TEST(TcpServerTest, BroadcastSkipsItsSenderAndDirectPacketsReachOnlyTheirDestination)
{
	ServerFixture fixture;
	auto peers = AdmitPeers(fixture, 4);
	peers[1]->SendMessage(1, BroadcastPlayerId, Text("to all"));
	peers[1]->SendMessage(1, 1, Text("to myself"));
	peers[0]->SendMessage(0, 1, Text("to one"));
	for (const int j : { 0, 2, 3 }) {
		const PacketPtr pkt = peers[j]->NextPacket();
		ASSERT_NE(pkt, nullptr);
		EXPECT_EQ(MessageText(*pkt), "to all") << j;
		EXPECT_EQ(pkt->source(), 1);
	}
	// Peer 1 sent two packets that must not come back to it. A returned one would be read here
	// instead of the text from peer 0.
	const PacketPtr first = peers[1]->NextPacket();
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(MessageText(*first), "to one") << "neither the broadcast nor the packet to itself returns to the sender";
}

TEST(TcpServerTest, SpoofedSourceIsNotForwarded)
{
	ServerFixture fixture;
	auto peers = AdmitPeers(fixture, 3);
	// Both packets travel on one connection, so the server sees the false one first. The honest
	// one arriving shows that the false one was dropped and that its sender was not disconnected.
	peers[2]->SendMessage(0, 1, Text("claims 0"));
	peers[2]->SendMessage(2, 1, Text("honest"));
	const PacketPtr pkt = peers[1]->NextPacket();
	ASSERT_NE(pkt, nullptr);
	EXPECT_EQ(MessageText(*pkt), "honest");
}

TEST(TcpServerTest, AConnectionThatHasNotJoinedIsClosedOnAnythingButAJoinRequestAndNobodyHearsOfIt)
{
	// With a number free, a stranger's first packet claims to be a player's message, turn or departure.
	ServerFixture fixture;
	auto peers = AdmitPeers(fixture, 2);
	const std::vector<uint8_t> text = Text("forged");
	struct Row {
		const char *name;
		NetResult<PacketPtr> pkt;
	};
	// Each packet is well formed and names a real player as its source, so the content gives no
	// reason to refuse it; what counts is that its connection has not joined. The departure even
	// claims to come from player 0.
	Row rows[] {
		{ "message", fixture.factory->make_packet<PT_MESSAGE>(uint8_t { 1 }, uint8_t { 0 }, std::span<const uint8_t>(text)) },
		{ "turn", fixture.factory->make_packet<PT_TURN>(uint8_t { 1 }, BroadcastPlayerId, Turn { 1, 7 }) },
		{ "departure", fixture.factory->make_packet<PT_DISCONNECT>(uint8_t { 0 }, BroadcastPlayerId, uint8_t { 1 }, uint32_t { 0x40000006 }) },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		RawPeer stranger(fixture);
		stranger.Send(row.pkt);
		EXPECT_TRUE(stranger.UntilClosed().empty());
		// What player 1 sends next is the first thing player 0 hears: no new player was announced.
		peers[1]->SendMessage(1, 0, Text(row.name));
		const PacketPtr pkt = peers[0]->NextPacket();
		ASSERT_NE(pkt, nullptr);
		ASSERT_EQ(pkt->kind(), PT_MESSAGE);
		EXPECT_EQ(MessageText(*pkt), row.name);
	}
}

TEST(TcpServerTest, ADepartureOfAnotherPlayerIsForwardedOnlyFromTheHost)
{
	ServerFixture fixture;
	auto peers = AdmitPeers(fixture, 3);
	// Broadcasts that a given player leaves, under the sender's own number, so the source check
	// passes and only the right to announce the departure is tested.
	const auto departure = [&](int sender, uint8_t leaving) {
		peers[sender]->Send(fixture.factory->make_packet<PT_DISCONNECT>(static_cast<uint8_t>(sender), BroadcastPlayerId, leaving, uint32_t { 0x40000006 }));
	};
	departure(2, 1);
	peers[2]->SendMessage(2, 1, Text("after the forged one"));
	const PacketPtr first = peers[1]->NextPacket();
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(first->kind(), PT_MESSAGE) << "the departure of player 1 sent by player 2 is not forwarded";
	departure(0, 2);
	departure(1, 1);
	for (const uint8_t leaving : { uint8_t { 2 }, uint8_t { 1 } }) {
		// A broadcast skips its sender, so someone else has to read it. Player 0 announces the
		// departure of 2, which is read at peer 1; player 1 announces its own, which is read at
		// peer 0.
		const PacketPtr pkt = peers[leaving == 2 ? 1 : 0]->NextPacket();
		ASSERT_NE(pkt, nullptr);
		EXPECT_EQ(pkt->kind(), PT_DISCONNECT);
		EXPECT_EQ(pkt->newPlayer().value(), leaving) << "the host's drop and a player's own leave are forwarded";
	}
}

TEST(TcpServerTest, DestinationThatIsNoPlayerClosesTheSender)
{
	// Player numbers run from 0 to 3, so 4 is the first one out of range. The row closes its
	// sender, hence a new fixture for each destination.
	for (const uint8_t destination : { uint8_t { 4 }, MasterPlayerId }) {
		SCOPED_TRACE(static_cast<int>(destination));
		ServerFixture fixture;
		auto peers = AdmitPeers(fixture, 2);
		peers[1]->SendMessage(1, destination, Text("nowhere"));
		EXPECT_TRUE(peers[1]->UntilClosed().empty());
		const PacketPtr announce = peers[0]->NextPacket();
		ASSERT_NE(announce, nullptr);
		EXPECT_EQ(announce->kind(), PT_DISCONNECT);
		EXPECT_EQ(announce->newPlayer().value(), 1);
		// The others hear of the forced close as a PT_DISCONNECT carrying the timeout reason, in
		// the same form as a player that stopped answering.
		EXPECT_EQ(announce->leaveInfo().value(), TcpConnectionTimeout);
	}
}

TEST(TcpServerTest, ClosedPlayerIsNotAnnouncedWhenTheHostDroppedIt)
{
	ServerFixture fixture;
	auto peers = AdmitPeers(fixture, 2);
	fixture.server->ClosePlayerConnection(1);
	// There is no player 7; the call must leave the other connections alone.
	fixture.server->ClosePlayerConnection(7);
	EXPECT_TRUE(peers[1]->UntilClosed().empty());
	// Number 1 is valid but has no connection now. Such a packet is dropped and the sender stays
	// connected, unlike a destination outside the player range, which closes the sender.
	peers[0]->SendMessage(0, 1, Text("to the gone one"));
	peers[0]->SendMessage(0, BroadcastPlayerId, Text("to all"));
	RawPeer next(fixture);
	next.SendJoin(9);
	const PacketPtr pkt = next.NextPacket();
	ASSERT_NE(pkt, nullptr);
	EXPECT_EQ(pkt->kind(), PT_CONNECT) << "the freed number 1 is given again";
	EXPECT_EQ(next.NextPacket()->newPlayer().value(), 1);
	const PacketPtr announce = peers[0]->NextPacket();
	ASSERT_NE(announce, nullptr);
	EXPECT_EQ(announce->kind(), PT_CONNECT) << "no PT_DISCONNECT came first";
}

TEST(TcpServerTest, WrongPasswordGetsErrorFrameTwo)
{
	ServerFixture fixture;
	// Replaced after the server began to listen. The server was given the pointer itself by
	// reference and has to use the new factory here. The swap must come before any peer is made.
	fixture.factory = std::make_unique<packet_factory>("right");
	const packet_factory wrong("wrong");
	// The peer keeps a reference to its factory, so the factory is a named object declared ahead
	// of it.
	RawPeer peer(fixture, &wrong);
	peer.SendJoin(1);
	uint16_t flags = 0;
	const std::optional<std::vector<uint8_t>> frame = peer.NextFrame(&flags);
	ASSERT_TRUE(frame);
	EXPECT_EQ(flags, TcpErrorFrame);
	EXPECT_EQ(*frame, Bytes({ 2 }));
	EXPECT_FALSE(peer.NextFrame());
	EXPECT_TRUE(peer.ended);
}

TEST(TcpServerTest, SilentConnectionsCloseAfterTheirCountdowns)
{
	constexpr auto Tick = 10ms;
	ServerFixture fixture(Tick);
	// Taken before the connect, so the measured time includes the whole countdown. The check is a
	// lower limit; a server that does not close at all is caught by the time limit in NextFrame.
	const auto start = std::chrono::steady_clock::now();
	RawPeer silent(fixture);
	auto admitted = AdmitPeers(fixture, 1);
	const auto admittedAt = std::chrono::steady_clock::now();
	EXPECT_TRUE(silent.UntilClosed().empty());
	EXPECT_GE(std::chrono::steady_clock::now() - start, TcpAcceptTicks * Tick);
	EXPECT_FALSE(admitted[0]->ended);
	EXPECT_TRUE(admitted[0]->UntilClosed().empty());
	EXPECT_GE(std::chrono::steady_clock::now() - admittedAt, TcpIdleTicks * Tick);
}

TEST(TcpServerTest, ConnectionsThatHaveNotJoinedAreBounded)
{
	ServerFixture fixture;
	// A frame larger than any join request is refused on its header, before its bytes are held.
	RawPeer large(fixture);
	std::vector<uint8_t> header = Bytes({ 0xFF, 0xFF, 0x00, 0x00 });
	// The header announces 65535 bytes, but only twice MaxTcpJoinFrame follow. A server waiting
	// for the complete frame would keep the connection open.
	header.resize(4 + 2 * MaxTcpJoinFrame, 0x5A);
	large.SendBytes(header);
	EXPECT_TRUE(large.UntilClosed().empty());

	// Beyond the cap, a new connection closes the one that has waited longest; the new one joins.
	std::vector<std::unique_ptr<RawPeer>> waiting;
	// These connections fill the cap exactly, and the peer made by AdmitPeers is one more. Index 0
	// connected first, so it is the one closed, and the rest must still be open.
	for (std::size_t i = 0; i < TcpPendingConnections; ++i)
		waiting.push_back(std::make_unique<RawPeer>(fixture));
	const auto joined = AdmitPeers(fixture, 1);
	ASSERT_EQ(joined.size(), 1u);
	EXPECT_TRUE(waiting.front()->UntilClosed().empty());
	for (std::size_t i = 1; i < waiting.size(); ++i)
		EXPECT_TRUE(waiting[i]->Waiting()) << i;
}

TEST(TcpServerTest, UnspecifiedBindAddressIsReachedThroughLoopback)
{
	// The mapping is checked on the endpoint alone, so that no test server listens on every interface.
	EXPECT_EQ(LoopbackJoinText({ asio::ip::make_address("0.0.0.0"), 6112 }), "127.0.0.1:6112");
	EXPECT_EQ(LoopbackJoinText({ asio::ip::make_address("::"), 6112 }), "[::1]:6112");
	ServerFixture fixture;
	const std::string text = fixture.server->LocalAddressText();
	EXPECT_EQ(text, "127.0.0.1:" + std::to_string(fixture.Endpoint().port()));
	EXPECT_NE(fixture.Endpoint().port(), 0);

	asio::io_context io;
	const std::unique_ptr<packet_factory> factory = std::make_unique<packet_factory>();
	// Only numeric addresses can be listened on: a host name, an empty text and an octet above 255
	// fail. Joining is more lenient, since the parser above leaves names as they are.
	for (const char *name : { "localhost", "", "256.0.0.1" }) {
		const NetResult<std::unique_ptr<tcp_server>> refused = tcp_server::Listen(io, name, 0, factory);
		EXPECT_FALSE(refused) << name;
	}
	// The fixture still holds this port, so the failure comes from the bind step, and the message
	// must say so.
	const NetResult<std::unique_ptr<tcp_server>> inUse = tcp_server::Listen(io, "127.0.0.1", fixture.Endpoint().port(), factory);
	ASSERT_FALSE(inUse);
	EXPECT_NE(inUse.error().message().find("bind"), std::string_view::npos) << inUse.error().message();
}

// At namespace scope because the settings query in SetUp captures nothing and has to find the port
// somewhere.
uint16_t hostPort = 0;

// Gives each test a port from FreePort and routes it to the clients through the settings query.
// The query is shared by the whole process, so the earlier one is kept and put back afterwards.
class TcpClientTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		hostPort = FreePort();
		previous = SetTcpSettingsQuery([] { return TcpSettings { "127.0.0.1", hostPort }; });
	}
	void TearDown() override { SetTcpSettingsQuery(previous); }
	std::string HostAddress() const { return "127.0.0.1:" + std::to_string(hostPort); }
	/// Hosts on the loopback address with the game's 40-byte record, as the game does.
	static int Host(tcp_client &host)
	{
		host.SetupGameInfo(std::vector<uint8_t>(40, 3));
		return host.create("127.0.0.1");
	}

	/// Runs the host's completions on another thread while the calling thread joins.
	int JoinWhileHostRuns(tcp_client &host, tcp_client &joiner, const std::string &address)
	{
		std::atomic<bool> done = false;
		std::thread driver([&] {
			while (!done) {
				host.Poll();
				std::this_thread::yield();
			}
		});
		const int result = joiner.join(address);
		done = true;
		driver.join();
		return result;
	}
	/// Polls the clients until the query holds, bounded in rounds and time.
	template <typename Query>
	bool PollUntil(std::initializer_list<tcp_client *> clients, Query query)
	{
		const auto deadline = std::chrono::steady_clock::now() + MaxWait;
		// Polling does not wait here, so rounds pass quickly. The limit is therefore 50 times
		// larger, a million rounds, to leave the network enough time.
		for (int round = 0; round < MaxRounds * 50 && std::chrono::steady_clock::now() < deadline; ++round) {
			for (tcp_client *client : clients)
				client->Poll();
			if (query())
				return true;
		}
		return false;
	}

	TcpSettingsQuery previous = nullptr;
};

TEST_F(TcpClientTest, HostAndJoinersExchangeMessages)
{
	tcp_client host;
	// The host is player 0, so create returns 0 and the joiners get 1 and 2 in the order they
	// join.
	ASSERT_EQ(Host(host), 0) << SDL_GetError();
	EXPECT_TRUE(host.IsHost());
	EXPECT_EQ(host.MakeDefaultGameName(), "127.0.0.1");
	tcp_client first;
	tcp_client second;
	ASSERT_EQ(JoinWhileHostRuns(host, first, HostAddress()), 1) << SDL_GetError();
	ASSERT_EQ(JoinWhileHostRuns(host, second, HostAddress()), 2) << SDL_GetError();
	EXPECT_FALSE(first.IsHost());

	const std::string hello = "hello";
	ASSERT_TRUE(second.SNetSendMessage(BroadcastPlayerId, hello.data(), hello.size()));
	std::vector<std::pair<int, std::string>> got;
	uint8_t sender = 0;
	void *data = nullptr;
	std::size_t size = 0;
	// All three clients must be polled: the sender so that its frame goes out, the host so that
	// the server forwards it, and the first joiner so that it is received.
	const bool arrived = PollUntil({ &host, &first, &second }, [&] {
		for (tcp_client *client : { &host, &first }) {
			// The text is copied out at once, because the next call reuses the same data and size
			// variables.
			while (client->ReceiveMessage(&sender, &data, &size))
				got.emplace_back(sender, std::string(static_cast<char *>(data), size));
		}
		return got.size() >= 2;
	});
	ASSERT_TRUE(arrived);
	EXPECT_EQ(got, (std::vector<std::pair<int, std::string>> { { 2, "hello" }, { 2, "hello" } }));
	EXPECT_FALSE(second.ReceiveMessage(&sender, &data, &size)) << "a broadcast never returns to its sender";
}

TEST_F(TcpClientTest, WrongPasswordFailsTheJoinWithThePasswordMessage)
{
	tcp_client host;
	host.SetupPassword("right");
	ASSERT_EQ(Host(host), 0) << SDL_GetError();
	tcp_client joiner;
	joiner.SetupPassword("wrong");
	EXPECT_EQ(JoinWhileHostRuns(host, joiner, HostAddress()), -1);
	EXPECT_STREQ(SDL_GetError(), "Server failed to decrypt your packet. Check if you typed the password correctly.");

	tcp_client rightJoiner;
	rightJoiner.SetupPassword("right");
	// The refused joiner used up no player number, so this one still gets 1, and the host keeps
	// accepting after a failed attempt.
	EXPECT_EQ(JoinWhileHostRuns(host, rightJoiner, HostAddress()), 1) << SDL_GetError();
}

TEST_F(TcpClientTest, JoinToAFullGameFails)
{
	tcp_client host;
	ASSERT_EQ(Host(host), 0) << SDL_GetError();
	tcp_client joiners[4];
	for (int i = 0; i < 3; ++i)
		ASSERT_EQ(JoinWhileHostRuns(host, joiners[i], HostAddress()), i + 1) << SDL_GetError();
	EXPECT_EQ(JoinWhileHostRuns(host, joiners[3], HostAddress()), -1);
	const std::string error = SDL_GetError();
	// The refusal is a plain close without an error frame. The joiner sees it either as the end of
	// the stream or as a reset, depending on timing, so both texts pass.
	EXPECT_TRUE(error == "error: read 0 bytes from server" || error.find("reset") != std::string::npos) << error;
}

TEST_F(TcpClientTest, CreateOnABadAddressOrABusyPortReturnsMinusOne)
{
	tcp_client host;
	ASSERT_EQ(Host(host), 0) << SDL_GetError();
	tcp_client second;
	// The first host still holds the port that the settings query hands to both clients.
	EXPECT_EQ(Host(second), -1) << "the port is in use";
	EXPECT_NE(std::string(SDL_GetError()).find("bind"), std::string::npos) << SDL_GetError();
	tcp_client named;
	EXPECT_EQ(named.create("localhost"), -1);
	EXPECT_NE(std::string(SDL_GetError()), "");
	tcp_client bracket;
	EXPECT_EQ(bracket.join("[::1]x"), -1);
	EXPECT_STREQ(SDL_GetError(), "Invalid hostname: expected colon after square brackets");
}

TEST_F(TcpClientTest, TcpProviderHostsAndJoinsThroughTheWrapper)
{
	const std::unique_ptr<abstract_net> host = abstract_net::MakeNet(NetProvider::Tcp);
	host->SetupGameInfo(std::vector<uint8_t>(40, 4));
	ASSERT_EQ(host->create("127.0.0.1"), 0) << SDL_GetError();
	EXPECT_EQ(host->MakeDefaultGameName(), "127.0.0.1");
	const std::unique_ptr<abstract_net> joiner = abstract_net::MakeNet(NetProvider::Tcp);
	std::atomic<bool> done = false;
	// The same arrangement as JoinWhileHostRuns, written out because that helper takes tcp_client
	// objects and these are held as abstract_net.
	std::thread driver([&] {
		while (!done) {
			host->Poll();
			std::this_thread::yield();
		}
	});
	const int joined = joiner->join(HostAddress());
	done = true;
	driver.join();
	EXPECT_EQ(joined, 1) << SDL_GetError();
}

TEST_F(TcpClientTest, HostOnTheIpv6LoopbackIsJoinedInBrackets)
{
	asio::io_context probe;
	// Opens and binds an IPv6 loopback socket just to learn whether this machine can. The test is
	// skipped if either step fails, and the probe is closed before the server starts.
	asio::ip::tcp::acceptor v6(probe);
	std::error_code error;
	(void)v6.open(asio::ip::tcp::v6(), error);
	if (!error)
		(void)v6.bind(asio::ip::tcp::endpoint(asio::ip::address_v6::loopback(), 0), error);
	if (error)
		GTEST_SKIP() << "no IPv6 loopback here: " << error.message();
	v6.close();

	ServerFixture fixture(1s, "::1");
	const std::string text = fixture.server->LocalAddressText();
	EXPECT_EQ(text, "[::1]:" + std::to_string(fixture.Endpoint().port()));
	RawPeer peer(fixture);
	peer.SendJoin(3);
	// In an empty game there is nobody to announce, so the accept is the first packet.
	const PacketPtr accept = peer.NextPacket();
	ASSERT_NE(accept, nullptr);
	EXPECT_EQ(accept->kind(), PT_JOIN_ACCEPT);
}

TEST_F(TcpClientTest, FramesSentFasterThanThePeerReadsArriveWholeAndInOrder)
{
	// The joiner sends a burst of large messages before anything is written, and the server forwards them
	// to a player with a small receive window that reads only after the burst: both send buffers fill, and
	// every frame after the first is queued behind a write that is still under way.
	ServerFixture fixture;
	tcp_client sender;
	sender.SetupGameInfo(std::vector<uint8_t>(40, 3));
	std::atomic<bool> joined = false;
	// Runs the server only while join blocks. After this thread is joined, the test's own thread
	// drives sender, server and reader alike.
	std::thread server([&] {
		while (!joined)
			fixture.io.run_one_for(2ms);
	});
	const int slot = sender.join(fixture.server->LocalAddressText());
	joined = true;
	server.join();
	ASSERT_EQ(slot, 0) << SDL_GetError();

	// The sender is player 0, so this peer becomes player 1, the destination used below. Its
	// 4096-byte receive buffer is far smaller than one message.
	RawPeer reader(fixture, nullptr, 4096);
	reader.SendJoin(7);
	const PacketPtr announce = reader.NextPacket();
	ASSERT_TRUE(announce != nullptr && announce->kind() == PT_CONNECT);
	const PacketPtr accept = reader.NextPacket();
	ASSERT_TRUE(accept != nullptr && accept->kind() == PT_JOIN_ACCEPT);

	// 160 messages of 60000 bytes make 9,600,000 bytes of payload, while each message still fits
	// in a single frame.
	constexpr int Count = 160;
	constexpr std::size_t Size = 60000;
	// Makes content that shows lost, swapped or shifted data. Byte 0 is 0, 31 and 62 for messages
	// 0, 1 and 2, and since 31 is odd no two of the 160 messages share a start. The i * 7 part
	// alone repeats after 256 bytes; i / 251 breaks that pattern, so a shift by 256 is noticed
	// too.
	const auto message = [](int index) {
		std::vector<uint8_t> bytes(Size);
		for (std::size_t i = 0; i < Size; ++i)
			bytes[i] = static_cast<uint8_t>(index * 31 + i * 7 + i / 251);
		return bytes;
	};
	for (int i = 0; i < Count; ++i) {
		const std::vector<uint8_t> bytes = message(i);
		ASSERT_TRUE(sender.SNetSendMessage(1, bytes.data(), bytes.size()));
	}
	// The reader's late start: the sender and the server run a while with the reader's window shut.
	for (int round = 0; round < 200; ++round) {
		sender.Poll();
		(void)fixture.io.poll();
	}
	const auto deadline = std::chrono::steady_clock::now() + MaxWait;
	int got = 0;
	// NextFrame would run only the server, but the sender also has queued frames to write. This
	// loop polls it every round, so space freed by a read passes back from the reader to the
	// server and on to the sender.
	while (got < Count && std::chrono::steady_clock::now() < deadline) {
		sender.Poll();
		// A refused header counts as ready here, so it goes on to ReadPacket and its assertion
		// rather than reading on until the deadline.
		if (!reader.reader.PacketReady().value_or(true)) {
			std::vector<uint8_t> block(MaxTcpFramePayload);
			std::error_code error;
			const std::size_t count = reader.socket.read_some(asio::buffer(block), error);
			if (error == asio::error::would_block) {
				(void)fixture.io.run_one_for(1ms);
				continue;
			}
			ASSERT_FALSE(error || count == 0) << "the server closed the reader's connection";
			block.resize(count);
			reader.reader.AppendBytes(std::move(block));
			continue;
		}
		const NetResult<std::vector<uint8_t>> payload = reader.reader.ReadPacket();
		ASSERT_TRUE(payload) << "frame " << got << ": " << payload.error().message();
		NetResult<PacketPtr> pkt = reader.factory.ParsePacket(std::vector<uint8_t>(*payload));
		ASSERT_TRUE(pkt) << "frame " << got << ": " << pkt.error().message();
		ASSERT_EQ((*pkt)->kind(), PT_MESSAGE) << "frame " << got;
		// Compared with the message of the same index, so a lost, repeated or reordered frame
		// fails at the first place where it matters.
		ASSERT_TRUE(*(*pkt)->message().value() == message(got)) << "frame " << got << " is not the message sent in that place";
		++got;
	}
	EXPECT_EQ(got, Count);
}

/// A one-shot server that answers the join request with an error frame.
TEST_F(TcpClientTest, ErrorFrameFromTheServerFailsTheJoin)
{
	struct Row {
		uint8_t code;
		const char *text;
	};
	for (const Row row : { Row { 2, "Server failed to decrypt your packet. Check if you typed the password correctly." }, Row { 5, "Unknown error code received from server: 0x05" } }) {
		asio::io_context io;
		// The acceptor is already listening when its constructor returns, so the join cannot come
		// too early, even if the thread starts late.
		asio::ip::tcp::acceptor acceptor(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
		const uint16_t port = acceptor.local_endpoint().port();
		std::thread server([&] {
			asio::ip::tcp::socket socket(io);
			acceptor.accept(socket);
			std::vector<uint8_t> header(4);
			// Only the header of the join request is read before the answer, since its content
			// does not matter here.
			asio::read(socket, asio::buffer(header));
			const uint8_t code = row.code;
			asio::write(socket, asio::buffer(BuildTcpFrame(std::span<const uint8_t>(&code, 1), TcpErrorFrame).value()));
			std::error_code ignored;
			std::vector<uint8_t> rest(64);
			// Reads on until the joiner closes. Closing at once with unread input could reset the
			// connection and destroy the error frame before the joiner has read it.
			while (!ignored)
				(void)socket.read_some(asio::buffer(rest), ignored);
		});
		{
			// The inner block ends the joiner's life before server.join(). The server thread reads
			// until the connection ends, so a joiner still holding it open would leave both sides
			// waiting.
			tcp_client joiner;
			EXPECT_EQ(joiner.join("127.0.0.1:" + std::to_string(port)), -1);
			EXPECT_STREQ(SDL_GetError(), row.text);
		}
		server.join();
	}
}

} // namespace
} // namespace morvellian::net

/*
 * Exercises RelaySocket against a lobby server that each test creates locally and reaches over
 * loopback. The tests connect to its echo or push path, send texts and binaries, and collect what
 * comes back by polling, which appends received messages to a vector the caller owns. Waits are
 * bounded loops, so a lost message ends in a failed size check and not in a hang. The last test
 * puts two sockets on one event loop, where polling one socket does the work for both and
 * TakeMessages collects for the other.
 */
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/lobby/lobby_server.hpp"
#include "relay/relay_socket.hpp"

namespace morvellian::relay {
namespace {

using fixtures::lobby::LobbyServer;
using Message = RelaySocket::Message;

// Every wait polls at most this many rounds of 1 ms; each round checks the state it waits for.
constexpr int MaxRounds = 20000;

/// Polls until `count` messages arrived in all or the socket dropped; the messages got.
std::vector<Message> PollFor(RelaySocket &socket, size_t count)
{
	std::vector<Message> messages;
	// A dropped connection ends the wait early, so callers must check the size of the result: it
	// can be below `count`.
	for (int round = 0; round < MaxRounds && messages.size() < count && socket.IsConnected(); round++) {
		socket.PollMessages(messages);
		if (messages.size() < count)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	// One more poll collects what arrived after the last round or before a drop. The result can
	// therefore exceed `count`, which lets an exact size check catch a surplus message.
	socket.PollMessages(messages);
	return messages;
}

// The path goes in as it is, so it must start with a slash and bring its own query, already
// escaped.
std::string Url(const LobbyServer &server, const std::string &path)
{
	return "ws://127.0.0.1:" + std::to_string(server.port()) + path;
}

TEST(RelaySocketTest, UrlFormsAndTheOpeningHandshake)
{
	LobbyServer server;
	const std::string port = std::to_string(server.port());
	RelaySocket socket;
	std::string error;
	// The query holds an escape and a slash, so the target check below shows that neither is
	// decoded or taken for a part of the path.
	ASSERT_TRUE(socket.Connect(Url(server, "/ws/echo?token=a%20b&x=/y"), error)) << error;
	EXPECT_TRUE(socket.IsConnected());
	const std::vector<fixtures::lobby::Handshake> handshakes = server.handshakes();
	ASSERT_EQ(handshakes.size(), 1u);
	EXPECT_EQ(handshakes[0].target, "/ws/echo?token=a%20b&x=/y");
	// The host is reported without its port, while the origin is the URL with its scheme changed
	// from ws to http and the port kept.
	EXPECT_EQ(handshakes[0].host, "127.0.0.1");
	EXPECT_EQ(handshakes[0].origin, "http://127.0.0.1:" + port);

	struct Case {
		std::string url;
		const char *error; // null: any description
	};
	const Case failures[] = {
		{ "wss://127.0.0.1:" + port, "Invalid WebSocket URL" },
		{ "127.0.0.1:" + port + "/ws/echo", "Invalid WebSocket URL" },
		{ "WS://127.0.0.1:" + port + "/ws/echo", "Invalid WebSocket URL" },
		{ "http://127.0.0.1:" + port + "/ws/echo", "Invalid WebSocket URL" },
		{ "ws", "Invalid WebSocket URL" },
		{ "ws://[::1]:" + port + "/ws/echo", nullptr },
	};
	for (const Case &c : failures) {
		SCOPED_TRACE(c.url);
		// Each case starts from a live connection, so the checks after the failed Connect also
		// show that it gives up the previous stream.
		ASSERT_TRUE(socket.Connect(Url(server, "/ws/echo"), error)) << error;
		EXPECT_FALSE(socket.Connect(c.url, error));
		if (c.error != nullptr)
			EXPECT_EQ(error, c.error);
		else
			EXPECT_FALSE(error.empty());
		EXPECT_FALSE(socket.IsConnected());
		EXPECT_FALSE(socket.SendText("gone"));
	}
	// A secure URL spoken to a plain server fails in the TLS handshake.
	EXPECT_FALSE(socket.Connect("wss://127.0.0.1:" + port + "/ws/echo?token=t", error));
	// Only the start of the text is compared, which names the stage that failed; the rest is left
	// open.
	EXPECT_TRUE(error.starts_with("handshake")) << error;
	EXPECT_FALSE(socket.IsConnected());
}

TEST(RelaySocketTest, MessageSizesAndKinds)
{
	LobbyServer server;
	RelaySocket socket;
	std::string error;
	ASSERT_TRUE(socket.Connect(Url(server, "/ws/echo"), error)) << error;
	// The pattern i * 7 modulo 256 repeats only after 256 bytes, so a shifted or cut echo would
	// differ from what was sent.
	std::vector<uint8_t> largest(MaxRelayMessageSize);
	for (size_t i = 0; i < largest.size(); i++)
		largest[i] = static_cast<uint8_t>(i * 7);
	// A binary one byte over the limit is refused by the return value alone, and the connection
	// stays up.
	EXPECT_FALSE(socket.SendBinary(std::vector<uint8_t>(MaxRelayMessageSize + 1)));
	EXPECT_TRUE(socket.IsConnected());
	EXPECT_TRUE(socket.SendBinary(largest));
	// The server sends back a text of one byte too many, which is dropped, then the short text.
	EXPECT_TRUE(socket.SendText(std::string(MaxRelayMessageSize + 1, 'x')));
	EXPECT_TRUE(socket.SendText("short"));
	EXPECT_TRUE(socket.SendBinary({ 1, 2, 3 }));
	// The vector starts with a message of its own. Of the four accepted sends one echo is dropped,
	// so three are awaited and 1 + 3 = 4 are expected in all.
	std::vector<Message> messages { Message { true, { 9 } } };
	const std::vector<Message> got = PollFor(socket, 3);
	messages.insert(messages.end(), got.begin(), got.end());
	ASSERT_EQ(messages.size(), 4u);
	EXPECT_EQ(messages[0].data, std::vector<uint8_t> { 9 });
	EXPECT_FALSE(messages[1].text);
	EXPECT_EQ(messages[1].data, largest);
	EXPECT_TRUE(messages[2].text);
	EXPECT_EQ(std::string(messages[2].data.begin(), messages[2].data.end()), "short");
	EXPECT_FALSE(messages[3].text);
	EXPECT_EQ(messages[3].data, (std::vector<uint8_t> { 1, 2, 3 }));
	// The oversized incoming text cost only that message, not the connection.
	EXPECT_TRUE(socket.IsConnected());
}

TEST(RelaySocketTest, TheQueueHoldsTwoHundredFiftySixMessages)
{
	LobbyServer server;
	RelaySocket socket;
	std::string error;
	ASSERT_TRUE(socket.Connect(Url(server, "/ws/echo"), error)) << error;
	// Nothing is written without a poll, so every message stays queued.
	for (size_t i = 0; i < MaxQueuedRelayMessages; i++)
		ASSERT_TRUE(socket.SendBinary({ static_cast<uint8_t>(i) })) << i;
	// Overfilling the queue is treated more harshly than an oversized binary: the send fails and
	// the connection is given up too.
	EXPECT_FALSE(socket.SendBinary({ 0 }));
	EXPECT_FALSE(socket.IsConnected());
}

TEST(RelaySocketTest, PollingWithoutAStreamAndAfterTheServerCloses)
{
	RelaySocket idle;
	std::vector<Message> kept { Message { false, { 1 } } };
	// Polling an unconnected socket must neither clear the caller's vector nor add to it.
	idle.PollMessages(kept);
	EXPECT_EQ(kept.size(), 1u);
	EXPECT_FALSE(idle.IsConnected());
	EXPECT_FALSE(idle.SendBinary({ 1 }));

	LobbyServer server;
	// The messages are set before the client connects, so they are in place when the push path is
	// opened.
	server.set_push_messages({ { true, "first" }, { false, "second" } });
	RelaySocket socket;
	std::string error;
	ASSERT_TRUE(socket.Connect(Url(server, "/ws/push"), error)) << error;
	std::vector<Message> messages;
	// The loop waits for the disconnect and not for a message count, because the close by the
	// server is what is under test.
	for (int round = 0; round < MaxRounds && socket.IsConnected(); round++) {
		socket.PollMessages(messages);
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	EXPECT_FALSE(socket.IsConnected());
	socket.PollMessages(messages);
	ASSERT_EQ(messages.size(), 2u);
	EXPECT_TRUE(messages[0].text);
	EXPECT_FALSE(messages[1].text);
	EXPECT_EQ(std::string(messages[1].data.begin(), messages[1].data.end()), "second");
	// Closing a socket that already dropped is allowed, and polling it afterwards adds nothing.
	socket.Close();
	socket.PollMessages(messages);
	EXPECT_EQ(messages.size(), 2u);
}

TEST(RelaySocketTest, SocketsOnOneEventLoop)
{
	LobbyServer server;
	// Held by pointer so that the test can destroy it while the second socket is still in use.
	auto first = std::make_unique<RelaySocket>();
	// This constructor shares the first socket's event loop, not its stream: the second still has
	// to connect by itself.
	RelaySocket second(*first);
	std::string error;
	ASSERT_TRUE(first->Connect(Url(server, "/ws/echo"), error)) << error;
	ASSERT_TRUE(second.Connect(Url(server, "/ws/echo"), error)) << error;

	// Polling the first alone runs the second's reads too; each socket hands out only its own echoes.
	ASSERT_TRUE(first->SendBinary({ 1 }));
	ASSERT_TRUE(second.SendBinary({ 2 }));
	ASSERT_TRUE(second.SendBinary({ 3 }));
	std::vector<Message> own;
	std::vector<Message> others;
	for (int round = 0; round < MaxRounds && (own.size() < 1 || others.size() < 2); round++) {
		first->PollMessages(own);
		second.TakeMessages(others);
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	ASSERT_EQ(own.size(), 1u);
	EXPECT_EQ(own[0].data, std::vector<uint8_t> { 1 });
	ASSERT_EQ(others.size(), 2u);
	EXPECT_EQ(others[0].data, std::vector<uint8_t> { 2 });
	EXPECT_EQ(others[1].data, std::vector<uint8_t> { 3 });

	// A socket without a stream still runs the loop; the loop outlives the socket that made it.
	first->Close();
	ASSERT_TRUE(second.SendBinary({ 4 }));
	// Emptied so that the loop below waits for the new echo and does not stop at the old ones.
	others.clear();
	for (int round = 0; round < MaxRounds && others.empty(); round++) {
		first->PollMessages(own);
		second.TakeMessages(others);
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	ASSERT_EQ(others.size(), 1u);
	EXPECT_EQ(others[0].data, std::vector<uint8_t> { 4 });
	// From here on the second socket must run the shared loop through its own polls.
	first.reset();
	ASSERT_TRUE(second.SendBinary({ 5 }));
	EXPECT_EQ(PollFor(second, 1).size(), 1u);
	EXPECT_TRUE(second.IsConnected());
}

} // namespace
} // namespace morvellian::relay

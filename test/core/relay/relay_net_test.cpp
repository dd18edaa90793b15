#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "fixtures/lobby/lobby_server.hpp"
#include "lobby/lobby_client.hpp"
#include "relay/relay_net.hpp"

namespace morvellian::relay {
namespace {

using fixtures::lobby::LobbyServer;

constexpr int MaxRounds = 20000;

class ScopedOrigin {
public:
	explicit ScopedOrigin(const std::string &origin) { setenv("SKARVENDEL_LOBBY_ORIGIN", origin.c_str(), 1); }
	~ScopedOrigin() { unsetenv("SKARVENDEL_LOBBY_ORIGIN"); }
	ScopedOrigin(const ScopedOrigin &) = delete;
	ScopedOrigin &operator=(const ScopedOrigin &) = delete;
};

/// A lobby game back end whose clock the test may set (0: SDL's).
struct Peer : relay_net {
	using relay_net::peerSlots;
	using relay_net::transport;
	uint32_t Ticks() override { return clock != 0 ? clock : relay_net::Ticks(); }
	uint32_t clock = 0;
};

std::vector<uint8_t> GameInfo()
{
	std::vector<uint8_t> info(40, 0);
	info[0] = 40;
	info[8] = 0x33;
	return info;
}

/// Runs `action` on this thread while another thread polls the peers (which `action` must not touch).
template <typename Action>
auto WhilePolling(const std::vector<Peer *> &peers, Action action)
{
	std::atomic<bool> stop = false;
	std::thread poller([&] {
		while (!stop) {
			for (Peer *peer : peers)
				peer->Poll();
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
	});
	auto result = action();
	stop = true;
	poller.join();
	return result;
}

/// Polls every peer until the condition holds; false after the rounds.
bool PollUntil(const std::vector<Peer *> &peers, const std::function<bool()> &condition)
{
	for (int round = 0; round < MaxRounds; round++) {
		if (condition())
			return true;
		for (Peer *peer : peers)
			peer->Poll();
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	return condition();
}

TEST(RelayNetTest, HostListJoinPlayAndLeave)
{
	LobbyServer server;
	const ScopedOrigin origin(server.origin());
	lobby::SetLobbyHostCharacter("Aldric");
	Peer host;
	host.SetupGameInfo(GameInfo());
	ASSERT_EQ(host.create("Raid"), 0) << SDL_GetError();
	ASSERT_EQ(server.game_ids().size(), 1u);
	const std::string gameId = server.game_ids()[0];
	EXPECT_EQ(lobby::LobbyInviteUrl(), server.origin() + "/open/" + gameId);
	const std::string createBody = server.requests()[0].body;
	EXPECT_NE(createBody.find(R"("lobbyName":"Raid","hostCharacter":"Aldric")"), std::string::npos) << createBody;

	// A player finds the game in the lobby's list and joins it.
	Peer finder;
	const std::vector<net::NetGameListEntry> list = finder.GetGameList();
	ASSERT_EQ(list.size(), 1u);
	EXPECT_EQ(list[0].name, gameId);
	EXPECT_EQ(list[0].relayed, true);
	EXPECT_EQ(list[0].playerCount, 1);
	EXPECT_EQ(WhilePolling({ &host }, [&] { return finder.join(list[0].name); }), 1) << SDL_GetError();

	// Another follows an invite link.
	ASSERT_TRUE(lobby::ParseLobbyInviteLink("skarvendel://join/" + gameId));
	Peer invited;
	EXPECT_EQ(WhilePolling({ &host, &finder }, [&] { return invited.join(lobby::TakeLobbyInviteLink()); }), 2) << SDL_GetError();
	Peer third;
	EXPECT_EQ(WhilePolling({ &host, &finder, &invited }, [&] { return third.join(gameId); }), 3) << SDL_GetError();
	// The game is full: the fifth player's join request gets no answer.
	Peer fifth;
	EXPECT_EQ(WhilePolling({ &host, &finder, &invited, &third }, [&] { return fifth.join(gameId); }), -1);
	EXPECT_STREQ(SDL_GetError(), "Timeout waiting to join game");

	// A message from the host reaches every player through the room, and one between two joiners too.
	const std::vector<Peer *> players { &host, &finder, &invited, &third };
	const uint8_t hello[] = { 'h', 'i' };
	ASSERT_TRUE(host.SNetSendMessage(net::BroadcastPlayerId, hello, sizeof(hello)));
	ASSERT_TRUE(invited.SNetSendMessage(1, hello, 1));
	for (Peer *receiver : { &finder, &invited, &third }) {
		std::vector<uint8_t> senders;
		ASSERT_TRUE(PollUntil(players, [&] {
			uint8_t sender = 0;
			void *data = nullptr;
			size_t size = 0;
			while (receiver->ReceiveMessage(&sender, &data, &size))
				senders.push_back(sender);
			return senders.size() >= (receiver == &finder ? 2u : 1u);
		}));
		EXPECT_EQ(senders[0], 0);
		if (receiver == &finder) {
			EXPECT_EQ(senders[1], 2);
		}
	}

	// A player whose connection ends is dropped by the others.
	third.transport.CloseRoom();
	EXPECT_TRUE(PollUntil({ &host, &finder, &invited }, [&] {
		return host.peerSlots[3].endpoint == 0 && finder.peerSlots[3].endpoint == 0 && invited.peerSlots[3].endpoint == 0;
	}));
	EXPECT_NE(host.peerSlots[1].endpoint, 0u);

	// The host's leave ends the lobby game.
	EXPECT_TRUE(host.LeaveGame(0x40000004));
	EXPECT_TRUE(server.wait_until([&] { return !server.ended_games().empty(); }, 30)) << "no end";
	EXPECT_EQ(server.ended_games(), std::vector<std::string> { gameId });
	EXPECT_TRUE(server.game_ids().empty());
}

TEST(RelayNetTest, HeartbeatsAndTheEndOfTheControlConnection)
{
	EXPECT_EQ(relay_net::HeartbeatText(0), R"({"type":"heartbeat","playerCount":1})");
	EXPECT_EQ(relay_net::HeartbeatText(1), R"({"type":"heartbeat","playerCount":1})");
	EXPECT_EQ(relay_net::HeartbeatText(3), R"({"type":"heartbeat","playerCount":3})");

	LobbyServer server;
	const ScopedOrigin origin(server.origin());
	Peer host;
	host.SetupGameInfo(GameInfo());
	host.clock = 1000;
	ASSERT_EQ(host.create("Raid"), 0) << SDL_GetError();
	const auto heartbeats = [&] {
		size_t count = 0;
		for (const std::string &text : server.control_texts())
			count += text.find("heartbeat") != std::string::npos ? 1 : 0;
		return count;
	};
	// The first heartbeat goes out once more than 20,000 ms passed since the tick 0 of construction.
	host.clock = 20000;
	host.Poll();
	host.clock = 20001;
	host.Poll();
	// Writes complete as the back end is polled.
	ASSERT_TRUE(PollUntil({ &host }, [&] { return heartbeats() >= 1; })) << server.control_texts().size();
	host.clock = 40001;
	host.Poll();
	host.clock = 40002;
	host.Poll();
	ASSERT_TRUE(PollUntil({ &host }, [&] { return heartbeats() >= 2; }));
	EXPECT_EQ(server.control_texts(), (std::vector<std::string>(2, R"({"type":"heartbeat","playerCount":1})")));
	// A dropped control connection is reopened once 5,000 ms passed since the last attempt, and a heartbeat
	// follows at once.
	const size_t opened = server.handshakes().size();
	server.drop_control_connections();
	host.clock = 45000;
	ASSERT_TRUE(PollUntil({ &host }, [&] { return server.handshakes().size() == opened + 1; }));
	ASSERT_TRUE(PollUntil({ &host }, [&] { return heartbeats() >= 3; }));
	EXPECT_TRUE(host.LeaveGame(0x40000004));
	ASSERT_TRUE(server.wait_until([&] { return server.control_texts().size() >= 4; }, 30));
	EXPECT_EQ(server.control_texts().back(), R"({"type":"end"})");
	// After the leave the control connection is never reopened.
	const size_t handshakes = server.handshakes().size();
	host.clock = 90000;
	host.Poll();
	host.clock = 120000;
	host.Poll();
	EXPECT_EQ(server.handshakes().size(), handshakes);
}

TEST(RelayNetTest, AnUnreachableLobbyListsNoGamesAndSaysWhy)
{
	// The port of a lobby that has ended: nothing listens there any more.
	uint16_t port = 0;
	{
		const LobbyServer ended;
		port = ended.port();
	}
	const ScopedOrigin origin("http://127.0.0.1:" + std::to_string(port));
	Peer finder;
	EXPECT_TRUE(finder.GetGameList().empty());
	EXPECT_EQ(finder.GameListProblem(), "Could not reach the lobby service.");
	EXPECT_EQ(finder.GameListFetch()().problem, "Could not reach the lobby service.");
}

TEST(RelayNetTest, JoinFailures)
{
	LobbyServer server;
	const ScopedOrigin origin(server.origin());
	struct Case {
		const char *name;
		fixtures::lobby::Canned reply;
		const char *error;
	};
	const Case cases[] = {
		{ "WebRTC game", { 200, R"({"roomToken":"r","transport":"webrtc"})" }, "WebRTC games require a browser client." },
		{ "unknown game", { 404, R"({"error":"Game not found."})" }, "Game not found." },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		server.set_reply(c.reply);
		Peer joiner;
		EXPECT_EQ(joiner.join(std::string(64, 'a')), -1);
		EXPECT_STREQ(SDL_GetError(), c.error);
	}
	// The list leaves WebRTC games out and keeps the lobby's order.
	server.set_reply(fixtures::lobby::Canned { 200,
	    R"([{"gameId":"z","playerCount":2},{"gameId":"w","transport":"webrtc"},{"gameId":"a","lobbyName":"L","hostCharacter":"H"}])" });
	Peer finder;
	const std::vector<net::NetGameListEntry> list = finder.GetGameList();
	ASSERT_EQ(list.size(), 2u);
	EXPECT_EQ(list[0].name, "z");
	EXPECT_EQ(list[0].playerCount, 2);
	EXPECT_EQ(list[1].name, "a");
	EXPECT_EQ(list[1].lobbyName, "L");
	EXPECT_EQ(list[1].hostCharacter, "H");
	EXPECT_EQ(finder.GameListProblem(), "");
	// A refused request and an answer that is no list each leave no games and their reason, as the fetch
	// for another thread does.
	const struct {
		fixtures::lobby::Canned reply;
		const char *problem;
	} failures[] = {
		{ { 500, "" }, "Lobby request failed." },
		{ { 403, R"({"error":"Banned."})" }, "Banned." },
		{ { 200, "<html>down for maintenance</html>" }, "Invalid lobby response." },
		{ { 200, "{oops" }, "Invalid lobby response." },
		{ { 200, "[not json" }, "Invalid lobby response." },
	};
	for (const auto &failure : failures) {
		SCOPED_TRACE(failure.reply.body);
		server.set_reply(failure.reply);
		EXPECT_TRUE(finder.GetGameList().empty());
		EXPECT_EQ(finder.GameListProblem(), failure.problem);
		const net::NetGameList fetched = finder.GameListFetch()();
		EXPECT_TRUE(fetched.entries.empty());
		EXPECT_EQ(fetched.problem, failure.problem);
	}
	net::NetCaps caps {};
	ASSERT_TRUE(finder.GetProviderCaps(&caps));
	EXPECT_EQ(caps.turnsInTransit, 4u);
}

} // namespace
} // namespace morvellian::relay

// End-to-end lobby games: the local lobby and headless peer processes (provider "Public Lobby") that
// create a public game, find it in the lobby's list or follow an invite link, and play through the relay
// room (also a secure room of a lobby over TLS). Every wait is on the peers' lines or the lobby's
// records, bounded in time.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/network/peer_process.hpp"
#include "fixtures/lobby/lobby_server.hpp"

namespace morvellian::test {
namespace {

using fixtures::lobby::LobbyServer;

/// The tick lines "tick COUNTER HASH" of a peer by counter.
std::map<std::string, std::string> TickHashes(const Peer &peer)
{
	std::map<std::string, std::string> hashes;
	for (const std::string &line : peer.lines) {
		const size_t space = line.find(' ', 5);
		if (line.starts_with("tick ") && space != std::string::npos)
			hashes[line.substr(5, space - 5)] = line.substr(space + 1);
	}
	return hashes;
}

/// A lobby and its peers; with `tls` the lobby answers HTTPS and its rooms secure WebSockets, with a
/// certificate made for the test that the peers trust through the lobby CA setting.
class RelayGame {
public:
	explicit RelayGame(bool tls = false)
	    : server(Options(tls))
	{
		setenv("SKARVENDEL_LOBBY_ORIGIN", server.origin().c_str(), 1);
		if (tls) {
			anchors = std::filesystem::temp_directory_path() / ("skarvendel-relay-ca-" + std::to_string(getpid()) + ".pem");
			std::ofstream(anchors) << certificate->certificate_pem;
			setenv("SKARVENDEL_LOBBY_CA", anchors.c_str(), 1);
		}
	}
	~RelayGame()
	{
		unsetenv("SKARVENDEL_LOBBY_ORIGIN");
		unsetenv("SKARVENDEL_LOBBY_CA");
		if (!anchors.empty())
			std::filesystem::remove(anchors);
	}
	RelayGame(const RelayGame &) = delete;
	RelayGame &operator=(const RelayGame &) = delete;

	Peer &Start(const std::string &lobby, std::vector<std::string> extra = {})
	{
		std::vector<std::string> args { "--lobby", lobby };
		args.insert(args.end(), extra.begin(), extra.end());
		peers.push_back(std::make_unique<Peer>(SK_LOCKSTEP_PEER, args));
		return *peers.back();
	}
	/// The id of the one game the lobby lists once the host created it; empty after the wait.
	std::string GameId()
	{
		std::string id;
		server.wait_until([&] {
			const std::vector<std::string> ids = server.game_ids();
			id = ids.empty() ? "" : ids.front();
			return !id.empty();
		},
		    30);
		return id;
	}

	std::optional<fixtures::lobby::Certificate> certificate;
	LobbyServer server;
	std::filesystem::path anchors;
	std::vector<std::unique_ptr<Peer>> peers;

private:
	fixtures::lobby::ServerOptions Options(bool tls)
	{
		if (tls)
			certificate = fixtures::lobby::make_certificate("127.0.0.1");
		return { .tls = certificate, .silent = false };
	}
};

/// The scripted game of `players` peers: the host creates it, the second finds it in the lobby's list and a
/// third follows its invite link; once every world has ended, each joiner's ticks carry the host's hashes.
/// The game's id ("" when the lobby never listed it).
std::string PlayScriptedGame(RelayGame &game, int players)
{
	const std::vector<std::string> world { "--world", "7", "--players", std::to_string(players) };
	Peer &host = game.Start("create", world);
	EXPECT_EQ(host.WaitFor("joined "), "joined 0");
	const std::string gameId = game.GameId();
	if (gameId.size() != 64u) {
		ADD_FAILURE() << "the lobby lists no game";
		return {};
	}
	for (int slot = 1; slot < players; ++slot) {
		Peer &joiner = game.Start(slot == 1 ? "list" : "skarvendel://join/" + gameId, world);
		EXPECT_EQ(joiner.WaitFor("joined "), "joined " + std::to_string(slot));
	}
	for (auto &peer : game.peers)
		EXPECT_EQ(peer->WaitFor("world done"), "world done");
	const std::map<std::string, std::string> hostHashes = TickHashes(host);
	EXPECT_GT(hostHashes.size(), 50u);
	for (std::size_t i = 1; i < game.peers.size(); ++i) {
		const std::map<std::string, std::string> hashes = TickHashes(*game.peers[i]);
		for (const auto &[counter, hash] : hostHashes) {
			const auto found = hashes.find(counter);
			if (found == hashes.end()) {
				ADD_FAILURE() << "peer " << i << " has no tick " << counter;
				break;
			}
			EXPECT_EQ(found->second, hash) << "peer " << i << " tick " << counter;
		}
	}
	return gameId;
}

void QuitAll(RelayGame &game)
{
	for (auto &peer : game.peers)
		peer->Tell("quit");
	for (auto &peer : game.peers)
		EXPECT_EQ(peer->ExitStatus(), 0);
}

TEST(RelayGameTest, ThreePeersFromTheListAndAnInviteLinkPlayTheSameGame)
{
	RelayGame game;
	const std::string gameId = PlayScriptedGame(game, 3);
	ASSERT_FALSE(gameId.empty());
	EXPECT_EQ(game.server.departed_peers().size(), 0u);
	QuitAll(game);
	EXPECT_TRUE(game.server.wait_until([&] { return !game.server.ended_games().empty(); }, 30));
	EXPECT_EQ(game.server.ended_games(), std::vector<std::string> { gameId });
}

TEST(RelayGameTest, TwoPeersPlayTheSameGameThroughASecureRoomOfALobbyOverTls)
{
	RelayGame game(true);
	ASSERT_EQ(game.server.origin().substr(0, 8), "https://");
	const std::string gameId = PlayScriptedGame(game, 2);
	ASSERT_FALSE(gameId.empty());
	// Both peers opened the game's relay room over the lobby's TLS port.
	const std::vector<fixtures::lobby::Handshake> handshakes = game.server.handshakes();
	EXPECT_EQ(std::count_if(handshakes.begin(), handshakes.end(), [&](const auto &handshake) { return handshake.target.starts_with("/ws/relay/" + gameId); }), 2);
	QuitAll(game);
	EXPECT_TRUE(game.server.wait_until([&] { return !game.server.ended_games().empty(); }, 30));
}

TEST(RelayGameTest, AKilledPeerIsDroppedAndTheHostsLeaveEndsTheGame)
{
	RelayGame game;
	Peer &host = game.Start("create");
	ASSERT_EQ(host.WaitFor("joined "), "joined 0");
	const std::string gameId = game.GameId();
	Peer &killed = game.Start("list");
	ASSERT_EQ(killed.WaitFor("joined "), "joined 1");
	Peer &staying = game.Start("skarvendel://join/" + gameId);
	ASSERT_EQ(staying.WaitFor("joined "), "joined 2");
	for (auto &peer : game.peers)
		ASSERT_TRUE(peer->WaitForCount("tick ", 20));

	killed.Kill();
	EXPECT_TRUE(game.server.wait_until([&] { return game.server.departed_peers().size() == 1; }, 30)) << "the relay reports it gone";
	EXPECT_EQ(host.WaitFor("left 1"), "left 1 connection timeout");
	const size_t before = staying.Count("tick ");
	ASSERT_TRUE(staying.WaitForCount("tick ", before + 20)) << "the others play on";
	ASSERT_TRUE(host.WaitForCount("tick ", host.Count("tick ") + 20));

	host.Tell("quit");
	EXPECT_EQ(host.ExitStatus(), 0);
	EXPECT_TRUE(game.server.wait_until([&] { return !game.server.ended_games().empty(); }, 30)) << "the host's leave ends the game";
	EXPECT_EQ(game.server.ended_games(), std::vector<std::string> { gameId });
	staying.Tell("quit");
	EXPECT_EQ(staying.ExitStatus(), 0);
}

} // namespace
} // namespace morvellian::test

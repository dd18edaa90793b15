// End-to-end lobby games: the local lobby and headless peer processes (provider "Public Lobby") that
// create a public game, find it in the lobby's list or follow an invite link, and play through the relay
// room. Every wait is on the peers' lines or the lobby's records, bounded in time.
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/mvlnet/peer_process.hpp"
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

class RelayGame {
public:
	RelayGame() { setenv("SKARVENDEL_LOBBY_ORIGIN", server.origin().c_str(), 1); }
	~RelayGame() { unsetenv("SKARVENDEL_LOBBY_ORIGIN"); }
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

	LobbyServer server;
	std::vector<std::unique_ptr<Peer>> peers;
};

TEST(RelayGameTest, ThreePeersFromTheListAndAnInviteLinkPlayTheSameGame)
{
	RelayGame game;
	const std::vector<std::string> world { "--world", "7", "--players", "3" };
	Peer &host = game.Start("create", world);
	ASSERT_EQ(host.WaitFor("joined "), "joined 0");
	const std::string gameId = game.GameId();
	ASSERT_EQ(gameId.size(), 64u);
	Peer &finder = game.Start("list", world);
	ASSERT_EQ(finder.WaitFor("joined "), "joined 1");
	Peer &invited = game.Start("skarvendel://join/" + gameId, world);
	ASSERT_EQ(invited.WaitFor("joined "), "joined 2");
	for (auto &peer : game.peers)
		ASSERT_EQ(peer->WaitFor("world done"), "world done");
	const std::map<std::string, std::string> hostHashes = TickHashes(host);
	ASSERT_GT(hostHashes.size(), 50u);
	for (const Peer *peer : { &finder, &invited }) {
		const std::map<std::string, std::string> hashes = TickHashes(*peer);
		for (const auto &[counter, hash] : hostHashes) {
			const auto found = hashes.find(counter);
			ASSERT_NE(found, hashes.end()) << "tick " << counter;
			EXPECT_EQ(found->second, hash) << "tick " << counter;
		}
	}
	EXPECT_EQ(game.server.departed_peers().size(), 0u);
	for (auto &peer : game.peers)
		peer->Tell("quit");
	for (auto &peer : game.peers)
		EXPECT_EQ(peer->ExitStatus(), 0);
	EXPECT_TRUE(game.server.wait_until([&] { return !game.server.ended_games().empty(); }, 30));
	EXPECT_EQ(game.server.ended_games(), std::vector<std::string> { gameId });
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

// Whole TCP games between headless peer processes on the loopback address: the host and up to three
// joiners exchange their scripted commands, a wrong password is refused, a killed peer is announced and a
// killed host ends the others' game. Every wait reads the peers' event lines, bounded in time.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/mvlnet/peer_process.hpp"
#include "mvlnet/tcp_server.hpp"

namespace {

using namespace std::chrono_literals;
using morvellian::test::FreePort;
using morvellian::test::LineWait;
using morvellian::test::Peer;

struct Game {
	explicit Game(const std::string &password = "")
	    : port(std::to_string(FreePort()))
	    , password(password)
	{
	}
	Peer &Add(int seed, const std::string &ownPassword)
	{
		std::vector<std::string> args { peers.empty() ? "--host" : "--join", peers.empty() ? port : "127.0.0.1:" + port, "--seed", std::to_string(seed), "--count", "10" };
		if (!ownPassword.empty()) {
			args.push_back("--password");
			args.push_back(ownPassword);
		}
		if (exchange)
			args.push_back("--exchange");
		peers.push_back(std::make_unique<Peer>(SK_TCP_PEER, args));
		return *peers.back();
	}
	/// Starts the host and the joiners one after the other; true when each got its slot.
	bool Start(int players)
	{
		for (int i = 0; i < players; ++i) {
			Peer &peer = Add(100 + i, password);
			const std::string joined = peer.WaitFor("joined ");
			EXPECT_EQ(joined, "joined " + std::to_string(i)) << (peer.lines.empty() ? "" : peer.lines.back());
			if (joined.empty())
				return false;
		}
		return true;
	}
	/// Every listed peer sends its script; each waits until it has applied all the others' commands, which
	/// must be each sender's commands in the order sent.
	void Exchange(const std::vector<int> &players)
	{
		std::map<int, std::size_t> before;
		for (const int p : players) {
			before[p] = peers[p]->Count("applied ");
			peers[p]->Tell("go");
			ASSERT_EQ(peers[p]->WaitFor("done"), "done");
		}
		for (const int p : players)
			ASSERT_TRUE(peers[p]->WaitForCount("applied ", before[p] + 10 * (players.size() - 1))) << "peer " << p;
		for (const int receiver : players) {
			const std::map<int, std::vector<std::string>> applied = peers[receiver]->Applied();
			for (const int sender : players) {
				if (sender == receiver)
					continue;
				const std::vector<std::string> sent = peers[sender]->Sent();
				const auto found = applied.find(sender);
				ASSERT_NE(found, applied.end()) << receiver << " from " << sender;
				const std::vector<std::string> &got = found->second;
				EXPECT_EQ(got, sent) << receiver << " from " << sender;
			}
			EXPECT_EQ(peers[receiver]->Count("refused "), 0u);
		}
	}

	std::string port;
	std::string password;
	bool exchange = false;
	std::vector<std::unique_ptr<Peer>> peers;
};

TEST(TcpGameTest, TwoThenFourPeersApplyEachOthersCommandsInOrder)
{
	for (const auto &[players, password] : { std::pair { 2, std::string() }, std::pair { 4, std::string("sealed game") } }) {
		SCOPED_TRACE(players);
		Game game(password);
		ASSERT_TRUE(game.Start(players));
		std::vector<int> everyone;
		for (int i = 0; i < players; ++i)
			everyone.push_back(i);
		game.Exchange(everyone);
		game.Exchange(everyone);
		for (int i = players - 1; i >= 0; --i) {
			game.peers[i]->Tell("quit");
			EXPECT_EQ(game.peers[i]->ExitStatus(), 0);
		}
	}
}

TEST(TcpGameTest, EachJoinerAndThePlayersInTheGameLearnEachOthersHeroes)
{
	Game game;
	game.exchange = true;
	ASSERT_TRUE(game.Start(3));
	for (int receiver = 0; receiver < 3; ++receiver) {
		for (int sender = 0; sender < 3; ++sender) {
			if (sender == receiver)
				continue;
			const std::string line = "knows " + std::to_string(sender) + " Hero " + std::to_string(sender);
			EXPECT_TRUE(game.peers[receiver]->WaitForCount(line, 1)) << receiver << ": " << line;
		}
		EXPECT_EQ(game.peers[receiver]->Count("refused "), 0u);
	}
	// The heroes that arrived take the others' commands as before.
	game.Exchange({ 0, 1, 2 });
	for (int i = 2; i >= 0; --i) {
		game.peers[i]->Tell("quit");
		EXPECT_EQ(game.peers[i]->ExitStatus(), 0);
	}
}

TEST(TcpGameTest, WrongPasswordFailsTheJoin)
{
	Game game("right");
	ASSERT_TRUE(game.Start(1));
	Peer &joiner = game.Add(7, "wrong");
	EXPECT_EQ(joiner.WaitFor("join failed"), "join failed: Server failed to decrypt your packet. Check if you typed the password correctly.");
	EXPECT_EQ(joiner.ExitStatus(), 1);
}

TEST(TcpGameTest, KilledPeerIsAnnouncedAndKilledHostEndsTheGame)
{
	Game game;
	ASSERT_TRUE(game.Start(3));
	game.peers[2]->Kill();
	EXPECT_EQ(game.peers[0]->WaitFor("left "), "left 2 connection timeout");
	EXPECT_EQ(game.peers[1]->WaitFor("left "), "left 2 connection timeout");
	game.Exchange({ 0, 1 });

	game.peers[0]->Kill();
	const std::string ended = game.peers[1]->WaitFor("game ended: ");
	EXPECT_FALSE(ended.empty());
	EXPECT_EQ(game.peers[1]->ExitStatus(), 0);
}

} // namespace

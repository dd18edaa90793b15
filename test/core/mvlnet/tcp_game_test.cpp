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

#include "mvlnet/tcp_server.hpp"

namespace {

using namespace std::chrono_literals;

constexpr auto LineWait = 30s;

/// One running peer with a pipe to its standard input and one from its standard output.
class Peer {
public:
	explicit Peer(std::vector<std::string> args)
	{
		int in[2];
		int out[2];
		EXPECT_EQ(pipe(in), 0);
		EXPECT_EQ(pipe(out), 0);
		pid_ = fork();
		if (pid_ == 0) {
			dup2(in[0], STDIN_FILENO);
			dup2(out[1], STDOUT_FILENO);
			close(in[1]);
			close(out[0]);
			std::vector<char *> argv { const_cast<char *>(SK_TCP_PEER) };
			for (std::string &arg : args)
				argv.push_back(arg.data());
			argv.push_back(nullptr);
			execv(SK_TCP_PEER, argv.data());
			_exit(127);
		}
		close(in[0]);
		close(out[1]);
		input_ = in[1];
		output_ = out[0];
	}
	~Peer()
	{
		if (pid_ > 0 && !reaped_) {
			kill(pid_, SIGKILL);
			waitpid(pid_, nullptr, 0);
		}
		close(input_);
		close(output_);
	}
	Peer(const Peer &) = delete;
	Peer &operator=(const Peer &) = delete;

	void Tell(const std::string &line) { ASSERT_EQ(write(input_, (line + "\n").data(), line.size() + 1), static_cast<ssize_t>(line.size() + 1)); }

	/// Reads lines until one starts with the prefix; that line, or "" at end of output or after the wait.
	std::string WaitFor(const std::string &prefix)
	{
		const auto deadline = std::chrono::steady_clock::now() + LineWait;
		while (true) {
			for (; next_ < lines.size(); ++next_) {
				if (lines[next_].starts_with(prefix))
					return lines[next_++];
			}
			const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
			if (left <= 0ms || !ReadMore(static_cast<int>(left.count())))
				return "";
		}
	}
	/// Reads until `count` lines start with the prefix; whether they came.
	bool WaitForCount(const std::string &prefix, std::size_t count)
	{
		const auto deadline = std::chrono::steady_clock::now() + LineWait;
		while (Count(prefix) < count) {
			const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
			if (left <= 0ms || !ReadMore(static_cast<int>(left.count())))
				return false;
		}
		return true;
	}
	[[nodiscard]] std::size_t Count(const std::string &prefix) const
	{
		return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string &line) { return line.starts_with(prefix); }));
	}
	/// The exit status after the process ends by itself.
	int ExitStatus()
	{
		const auto deadline = std::chrono::steady_clock::now() + LineWait;
		while (ReadMore(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count())))
			;
		int status = 0;
		waitpid(pid_, &status, 0);
		reaped_ = true;
		return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
	}
	void Kill()
	{
		kill(pid_, SIGKILL);
		waitpid(pid_, nullptr, 0);
		reaped_ = true;
	}
	/// The records of the "sent RECORD" lines, and of the "applied SENDER RECORD" lines by sender.
	[[nodiscard]] std::vector<std::string> Sent() const
	{
		std::vector<std::string> sent;
		for (const std::string &line : lines) {
			if (line.starts_with("sent "))
				sent.push_back(line.substr(5));
		}
		return sent;
	}
	[[nodiscard]] std::map<int, std::vector<std::string>> Applied() const
	{
		std::map<int, std::vector<std::string>> applied;
		for (const std::string &line : lines) {
			if (!line.starts_with("applied "))
				continue;
			const std::size_t space = line.find(' ', 8);
			applied[std::stoi(line.substr(8, space - 8))].push_back(line.substr(space + 1));
		}
		return applied;
	}

	std::vector<std::string> lines;

private:
	bool ReadMore(int timeoutMs)
	{
		if (timeoutMs <= 0)
			return false;
		pollfd fd { output_, POLLIN, 0 };
		if (poll(&fd, 1, timeoutMs) <= 0)
			return false;
		char buffer[4096];
		const ssize_t got = read(output_, buffer, sizeof(buffer));
		if (got <= 0)
			return false;
		pending_.append(buffer, static_cast<std::size_t>(got));
		for (std::size_t end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
			lines.push_back(pending_.substr(0, end));
			pending_.erase(0, end + 1);
		}
		return true;
	}

	pid_t pid_ = -1;
	int input_ = -1;
	int output_ = -1;
	bool reaped_ = false;
	std::string pending_;
	std::size_t next_ = 0;
};

uint16_t FreePort()
{
	asio::io_context io;
	asio::ip::tcp::acceptor probe(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
	return probe.local_endpoint().port();
}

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
		peers.push_back(std::make_unique<Peer>(args));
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

// Whole TCP games between headless peer processes on the loopback address: the host and up to three
// joiners exchange their scripted commands, a wrong password is refused, a killed peer is announced and a
// killed host ends the others' game, and connections that never join neither stop the hosting at the
// descriptor limit nor hold the host's memory. Every wait reads the peers' event lines or waits on a socket
// event, bounded in time.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/network/peer_process.hpp"
#include "network/tcp_server.hpp"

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
		if (peers.empty())
			args.insert(args.end(), hostArgs.begin(), hostArgs.end());
		peers.push_back(std::make_unique<Peer>(SK_TCP_PEER, args));
		return *peers.back();
	}
	/// Starts the host and the joiners one after the other; true when each got its slot. The port was free
	/// when it was chosen, but another program may bind it before the host does: the host then starts
	/// again on another port, a few times.
	bool Start(int players)
	{
		const auto lostThePort = [](const Peer &host) { return !host.lines.empty() && host.lines.back().ends_with("bind: Address already in use"); };
		for (int i = 0; i < players; ++i) {
			std::string joined = Add(100 + i, password).WaitFor("joined ");
			for (int attempt = 0; i == 0 && joined.empty() && attempt < 5 && lostThePort(*peers.back()); ++attempt) {
				peers.clear();
				port = std::to_string(FreePort());
				joined = Add(100, password).WaitFor("joined ");
			}
			const Peer &peer = *peers.back();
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
	std::vector<std::string> hostArgs;
	std::vector<std::unique_ptr<Peer>> peers;
};

/// A connection to the game's port that never joins: a plain socket, which the server may close (and which the
/// peers started later do not inherit).
class Stranger {
public:
	explicit Stranger(uint16_t port)
	    : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
	{
		sockaddr_in address {};
		address.sin_family = AF_INET;
		address.sin_port = htons(port);
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		connected_ = fd_ >= 0 && connect(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
	}
	~Stranger()
	{
		if (fd_ >= 0)
			close(fd_);
	}
	Stranger(const Stranger &) = delete;
	Stranger &operator=(const Stranger &) = delete;

	[[nodiscard]] bool Connected() const { return connected_; }
	/// Sends what the socket takes at once of the bytes.
	void Offer(const std::vector<uint8_t> &bytes) const { (void)send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT); }
	/// Waits until the server ends the connection (end of stream or reset); false when it is still open then.
	[[nodiscard]] bool ClosedWithin(std::chrono::milliseconds wait) const
	{
		pollfd event { fd_, POLLIN | POLLRDHUP, 0 };
		if (poll(&event, 1, static_cast<int>(wait.count())) <= 0)
			return false;
		char byte = 0;
		return recv(fd_, &byte, 1, MSG_DONTWAIT) <= 0;
	}

private:
	int fd_;
	bool connected_ = false;
};

/// The resident memory of a process in KiB, from /proc.
long ResidentKiB(pid_t pid)
{
	std::ifstream status("/proc/" + std::to_string(pid) + "/status");
	for (std::string line; std::getline(status, line);) {
		if (line.starts_with("VmRSS:"))
			return std::stol(line.substr(6));
	}
	return -1;
}

/// The number of descriptors a process holds open, from /proc.
long OpenDescriptors(pid_t pid)
{
	std::error_code error;
	long count = 0;
	for (auto entry = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error); !error && entry != std::filesystem::directory_iterator(); entry.increment(error))
		++count;
	return error ? -1 : count;
}

/// Whether the listener on the port has no connection left to accept and its connections no bytes left to
/// read, from /proc/net/tcp (the queue columns of the sockets whose local port it is).
bool ServerHasTakenEverything(uint16_t port)
{
	std::ifstream table("/proc/net/tcp");
	std::string line;
	std::getline(table, line);
	char local[16];
	std::snprintf(local, sizeof(local), ":%04X", port);
	while (std::getline(table, line)) {
		std::istringstream fields(line);
		std::string slot, localAddress, remoteAddress, state, queues;
		fields >> slot >> localAddress >> remoteAddress >> state >> queues;
		if (!localAddress.ends_with(local))
			continue;
		// The receive queue of an established socket is its unread bytes, of the listener its accept queue.
		if ((state == "01" || state == "0A") && std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16) != 0)
			return false;
	}
	return true;
}

/// Waits until the query holds, looking again on each of at most `rounds` short poll timeouts.
template <typename Query>
bool Eventually(Query query, int rounds = 3000)
{
	for (int round = 0; round < rounds; ++round) {
		if (query())
			return true;
		poll(nullptr, 0, 10);
	}
	return query();
}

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

TEST(TcpGameTest, HostingGoesOnAtTheDescriptorLimit)
{
	Game game;
	// The joiner's connection takes the host's last free descriptor.
	game.hostArgs = { "--spare-files", "1" };
	ASSERT_TRUE(game.Start(2));
	const uint16_t port = static_cast<uint16_t>(std::stoi(game.port));
	std::vector<std::unique_ptr<Stranger>> strangers;
	for (int i = 0; i < 30; ++i) {
		strangers.push_back(std::make_unique<Stranger>(port));
		ASSERT_TRUE(strangers.back()->Connected()) << i;
	}
	// While no descriptor is free the connections wait to be accepted; once the joiner left and freed one,
	// the server takes them in turn, each closing the one before as the descriptors run out again, and
	// the last of them makes room for the next joiner.
	game.peers[1]->Tell("quit");
	EXPECT_EQ(game.peers[1]->ExitStatus(), 0);
	EXPECT_EQ(game.peers[0]->WaitFor("left "), "left 1 normal exit");
	for (std::size_t i = 0; i + 1 < strangers.size(); ++i)
		EXPECT_TRUE(strangers[i]->ClosedWithin(LineWait)) << i;
	Peer &next = game.Add(300, "");
	ASSERT_EQ(next.WaitFor("joined "), "joined 1") << (next.lines.empty() ? "" : next.lines.back());
	EXPECT_TRUE(strangers.back()->ClosedWithin(LineWait));
	next.Tell("go");
	ASSERT_EQ(next.WaitFor("done"), "done");
	EXPECT_TRUE(game.peers[0]->WaitForCount("applied 1 ", 10));
	EXPECT_EQ(game.peers[0]->Count("game ended"), 0u);
	next.Tell("quit");
	EXPECT_EQ(next.ExitStatus(), 0);
}

TEST(TcpGameTest, ConnectionsThatNeverJoinHoldLittleOfTheHostsMemory)
{
	constexpr int Strangers = 1000;
	rlimit limit {};
	ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
	if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < Strangers + 100)
		GTEST_SKIP() << "the descriptor limit " << limit.rlim_max << " is too low for the connections";
	const rlimit raised { std::max<rlim_t>(limit.rlim_cur, Strangers + 100), limit.rlim_max };
	ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);

	Game game;
	ASSERT_TRUE(game.Start(1));
	Peer &host = *game.peers[0];
	// The host's loop has run once it answered: its game is set up.
	host.Tell("go");
	ASSERT_EQ(host.WaitFor("done"), "done");
	const long residentBefore = ResidentKiB(host.Pid());
	const long descriptorsBefore = OpenDescriptors(host.Pid());
	ASSERT_GT(residentBefore, 0);

	// Half announce the largest frame and send all but its last byte; half a small frame, half of it.
	const uint16_t port = static_cast<uint16_t>(std::stoi(game.port));
	std::vector<uint8_t> large { 0xFF, 0xFF, 0, 0 };
	large.resize(4 + 0xFFFF - 1, 0x5A);
	const std::vector<uint8_t> small { 100, 0, 0, 0, 1, 2, 3, 4 };
	std::vector<std::unique_ptr<Stranger>> strangers;
	for (int i = 0; i < Strangers; ++i) {
		strangers.push_back(std::make_unique<Stranger>(port));
		ASSERT_TRUE(strangers.back()->Connected()) << i;
		strangers.back()->Offer(i % 2 == 0 ? large : small);
	}
	// A joiner is accepted after all of them and still gets its slot.
	Peer &joiner = game.Add(200, "");
	ASSERT_EQ(joiner.WaitFor("joined "), "joined 1");
	ASSERT_TRUE(Eventually([&] { return ServerHasTakenEverything(port); }));
	const long residentHeld = ResidentKiB(host.Pid());
	EXPECT_LE(OpenDescriptors(host.Pid()), descriptorsBefore + static_cast<long>(morvellian::net::TcpPendingConnections) + 1);
	EXPECT_LT(residentHeld - residentBefore, 16 * 1024) << "KiB held by the connections";

	strangers.clear();
	ASSERT_TRUE(Eventually([&] { return OpenDescriptors(host.Pid()) <= descriptorsBefore + 1; }));
	EXPECT_LT(ResidentKiB(host.Pid()) - residentBefore, 16 * 1024) << "KiB kept after they closed";
	joiner.Tell("go");
	ASSERT_EQ(joiner.WaitFor("done"), "done");
	EXPECT_TRUE(host.WaitForCount("applied 1 ", 10));
	joiner.Tell("quit");
	EXPECT_EQ(joiner.ExitStatus(), 0);
	ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
}

} // namespace

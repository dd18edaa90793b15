// The peer processes of the end-to-end tests against the process-group rules of the kernel, the report of a
// peer that ended while a test waited on it, the waits that last as long as a peer writes, and the ports kept
// for their servers.
#include "core/network/peer_process.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace morvellian::test {
namespace {

/// Run in a grandchild of the test: starts a peer, stops it, has its own parent (the leader of its group)
/// end, and then continues the peer and tells it a line. Returns the peer's exit status and its answer.
std::string StopPeerAcrossTheEndOfTheGroupLeader(pid_t leader, int leaderEnds)
{
	Peer peer("/bin/sh", { "-c", "read line; echo \"got $line\"" });
	peer.Signal(SIGSTOP);
	int status = 0;
	if (waitpid(peer.Pid(), &status, WUNTRACED) != peer.Pid() || !WIFSTOPPED(status))
		return "never stopped";
	const char go = 1;
	if (write(leaderEnds, &go, 1) != 1)
		return "leader not told";
	for (int i = 0; i < 1000 && getppid() == leader; ++i)
		usleep(10000);
	if (getppid() == leader)
		return "leader never ended";
	peer.Signal(SIGCONT);
	peer.Tell("quit");
	const std::string line = peer.WaitFor("got ", std::chrono::seconds(10));
	return std::to_string(peer.ExitStatus()) + " " + line;
}

TEST(PeerProcessTest, AStoppedPeerOutlivesTheEndOfTheProcessThatLedTheTestsGroup)
{
	// As a shell that starts a run and ends before it: the leader heads a group of its own, tied to the
	// session through this process, and forks the process that drives the peer. Once the leader ends, that
	// group has no tie left to another group of the session, and the kernel hangs up every stopped process
	// in it; a peer in a group of its own stays tied through its parent.
	int result[2];
	int leaderEnds[2];
	ASSERT_EQ(pipe(result), 0);
	ASSERT_EQ(pipe(leaderEnds), 0);
	const pid_t leader = fork();
	ASSERT_GE(leader, 0);
	if (leader == 0) {
		setpgid(0, 0);
		close(result[0]);
		if (fork() == 0) {
			close(leaderEnds[0]);
			const std::string outcome = StopPeerAcrossTheEndOfTheGroupLeader(getppid(), leaderEnds[1]) + "\n";
			(void)!write(result[1], outcome.data(), outcome.size());
			_exit(0);
		}
		close(result[1]);
		close(leaderEnds[1]);
		char go = 0;
		(void)!read(leaderEnds[0], &go, 1);
		_exit(0);
	}
	close(result[1]);
	close(leaderEnds[0]);
	close(leaderEnds[1]);
	int status = 0;
	ASSERT_EQ(waitpid(leader, &status, 0), leader);
	std::string outcome;
	pollfd fd { result[0], POLLIN, 0 };
	char buffer[256];
	while (outcome.find('\n') == std::string::npos && poll(&fd, 1, 30000) > 0) {
		const ssize_t got = read(result[0], buffer, sizeof(buffer));
		if (got <= 0)
			break;
		outcome.append(buffer, static_cast<std::size_t>(got));
	}
	close(result[0]);
	EXPECT_EQ(outcome, "0 got quit\n") << "the status of the continued peer and what it printed";
}

TEST(PeerProcessTest, AWaitOnAPeerThatEndedReportsHowItEndedAndItsLastLinesAndLeavesItsStatus)
{
	for (const auto &[script, how] : std::vector<std::pair<std::string, std::string>> {
	         { "echo one; echo 'join failed: no port'; exit 3", "exited with status 3" },
	         { "echo one; echo 'join failed: no port'; kill -SEGV $$", "was ended by signal 11" },
	     }) {
		SCOPED_TRACE(script);
		Peer peer("/bin/sh", { "-c", script });
		testing::internal::CaptureStderr();
		const std::string line = peer.WaitFor("joined ");
		const bool counted = peer.WaitForCount("tick ", 1);
		const std::string report = testing::internal::GetCapturedStderr();
		EXPECT_EQ(line, "");
		EXPECT_FALSE(counted);
		EXPECT_NE(report.find(how), std::string::npos) << report;
		EXPECT_NE(report.find("while the test waited for \"joined \""), std::string::npos) << report;
		EXPECT_NE(report.find("| join failed: no port"), std::string::npos) << report;
		EXPECT_EQ(report.find("tick "), std::string::npos) << "reported once: " << report;
		// The report only looked at the status: the test still reaps it.
		EXPECT_EQ(peer.ExitStatus(), how.ends_with("3") ? 3 : 128 + SIGSEGV);
	}
}

TEST(PeerProcessTest, AWaitWhileThePeerWritesGoesOnPastItsSilenceAndEndsAtItsSilenceOrItsLimit)
{
	using std::chrono::milliseconds;
	// Lines every tenth of a second for three seconds, then the awaited one: longer than the silence.
	Peer writing("/bin/sh", { "-c", "i=0; while [ $i -lt 30 ]; do echo tick $i; i=$((i+1)); sleep 0.1; done; echo 'world done'; read line" });
	EXPECT_EQ(writing.WaitWhileWriting("world done", milliseconds(2000)), "world done");
	EXPECT_EQ(writing.Count("tick "), 30u);
	writing.Tell("quit");
	EXPECT_EQ(writing.ExitStatus(), 0);

	// A peer that falls silent: the wait ends at the silence, while the peer still runs.
	Peer silent("/bin/sh", { "-c", "echo tick 0; read line" });
	EXPECT_FALSE(silent.WaitForCountWhileWriting("world done", 1, milliseconds(200), milliseconds(60000)));
	EXPECT_EQ(silent.Count("tick "), 1u);
	EXPECT_EQ(kill(silent.Pid(), 0), 0) << "the wait ended at the silence, not at the peer's end";
	silent.Tell("quit");
	EXPECT_EQ(silent.ExitStatus(), 0);

	// A peer that keeps writing: the wait ends at its limit.
	Peer chatty("/bin/sh", { "-c", "while :; do echo tick; sleep 0.05; done" });
	const auto started = std::chrono::steady_clock::now();
	EXPECT_EQ(chatty.WaitWhileWriting("world done", milliseconds(60000), milliseconds(500)), "");
	EXPECT_GE(std::chrono::steady_clock::now() - started, milliseconds(500));
	EXPECT_GT(chatty.Count("tick"), 0u);
	chatty.Kill();
}

/// A TCP socket bound to the address and port, with address reuse or without; -1 when the bind fails.
int BoundSocket(const asio::ip::address &address, uint16_t port, bool reuse)
{
	const int socket = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
	const int on = 1;
	if (reuse)
		setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
	sockaddr_in6 own {};
	own.sin6_family = AF_INET6;
	own.sin6_port = htons(port);
	const auto bytes = address.to_v6().to_bytes();
	std::copy(bytes.begin(), bytes.end(), own.sin6_addr.s6_addr);
	if (bind(socket, reinterpret_cast<const sockaddr *>(&own), sizeof(own)) != 0) {
		close(socket);
		return -1;
	}
	return socket;
}

TEST(PeerProcessTest, APortKeptOnSeveralAddressesIsHeldOnEachAndAServerWithAddressReuseTakesIt)
{
	// Addresses of their own, as the loopback ZeroTier nodes have.
	const std::vector<asio::ip::address> addresses { asio::ip::make_address("::ffff:127.0.0.40"), asio::ip::make_address("::ffff:127.0.0.41"),
		asio::ip::make_address("::ffff:127.0.0.42") };
	const uint16_t port = FreePortOn(addresses);
	ASSERT_NE(port, 0);
	for (const asio::ip::address &address : addresses) {
		SCOPED_TRACE(address.to_string());
		// A socket without address reuse, as an outgoing link's, cannot be given it meanwhile.
		const int other = BoundSocket(address, port, false);
		EXPECT_EQ(other, -1) << "the port is not held there";
		if (other != -1)
			close(other);
		const int server = BoundSocket(address, port, true);
		ASSERT_NE(server, -1) << std::strerror(errno);
		EXPECT_EQ(listen(server, 4), 0) << std::strerror(errno);
		close(server);
	}
}

} // namespace
} // namespace morvellian::test

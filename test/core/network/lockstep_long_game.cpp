// A long lockstep game, run by bench/lockstep_long_game.sh and not by the test command: four peers on the
// game's own world (the town and the first two levels of a data folder written here), unpaced, play the
// route's rounds (fights, level changes, the door, the put and taken item, the golem, the shrines and the
// town portal) until the hashed ticks asked for, while a fifth connection to the host's server sends garbage
// bytes, malformed frames, forged commands of the players and forged departures of them at random, and
// connects again whenever the server closes it. Then the last player leaves and another joins in its slot
// and finds the second level as the others left it. The run passes when every peer agreed with the host on
// every hashed tick, no command was late and only the leaver left.
//   lockstep_long_game --ticks N --seed S
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/network/lockstep_game.hpp"
#include "fixtures/datatree/data_tree.hpp"
#include "fixtures/gamedata/game_data.hpp"
#include "network/packet.hpp"
#include "network/tcp_frame.hpp"

namespace {

using namespace morvellian;
using namespace morvellian::test;

int TicksAsked = 100000;
uint32_t Seed = 7;
/// With --logs DIR each peer's event lines are written to DIR/peerN.log at the end.
std::string LogFolder;

/// The hashed ticks of one round of the route, at least (the town's ticks before it come on top).
constexpr int RoundTicks = 1600;

/// The fifth connection: at random garbage bytes, a malformed frame, a player's command or a departure of a
/// player, each on a connection that has not joined; the server closes it, and it connects again.
class HostileConnection {
public:
	HostileConnection(uint16_t port, uint32_t seed)
	    : port_(port)
	    , random_(seed)
	{
	}
	void Start()
	{
		thread_ = std::thread([this] { Run(); });
	}
	void Stop()
	{
		stop_ = true;
		if (thread_.joinable())
			thread_.join();
	}
	[[nodiscard]] std::string Summary() const
	{
		const uint64_t sent = garbage_ + malformed_ + commands_ + departures_;
		return "hostile sent " + std::to_string(sent) + " (garbage " + std::to_string(garbage_) + ", malformed frames " + std::to_string(malformed_)
		    + ", forged commands " + std::to_string(commands_) + ", forged departures " + std::to_string(departures_) + "), connections "
		    + std::to_string(connects_) + ", closed by the host " + std::to_string(closed_) + ", answered " + std::to_string(answered_);
	}
	[[nodiscard]] uint64_t Answered() const { return answered_; }
	[[nodiscard]] uint64_t Sent() const { return garbage_ + malformed_ + commands_ + departures_; }
	[[nodiscard]] uint64_t Closed() const { return closed_; }

private:
	void Run()
	{
		while (!stop_) {
			if (socket_ < 0 && !Connect()) {
				std::this_thread::sleep_for(std::chrono::milliseconds(20));
				continue;
			}
			Send(Draw());
			// The server's answer is its closing of the connection; a frame it sent back is counted.
			pollfd fd { socket_, POLLIN, 0 };
			if (poll(&fd, 1, static_cast<int>(2 + random_() % 20)) > 0)
				ReadAnswer();
			std::this_thread::sleep_for(std::chrono::milliseconds(1 + random_() % 8));
		}
		if (socket_ >= 0)
			close(socket_);
	}
	bool Connect()
	{
		socket_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
		sockaddr_in address {};
		address.sin_family = AF_INET;
		address.sin_port = htons(port_);
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		if (connect(socket_, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
			close(socket_);
			socket_ = -1;
			return false;
		}
		++connects_;
		return true;
	}
	void ReadAnswer()
	{
		char buffer[4096];
		const ssize_t got = recv(socket_, buffer, sizeof(buffer), 0);
		if (got > 0) {
			++answered_;
			return;
		}
		++closed_;
		close(socket_);
		socket_ = -1;
	}
	void Send(const std::vector<uint8_t> &bytes)
	{
		if (send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) {
			++closed_;
			close(socket_);
			socket_ = -1;
		}
	}
	/// A payload's first byte is the packet's kind: never a join request, so that the connection never
	/// joins, even while a player's number is free.
	std::vector<uint8_t> RandomBytes(std::size_t size)
	{
		std::vector<uint8_t> bytes(size);
		for (uint8_t &byte : bytes)
			byte = static_cast<uint8_t>(random_());
		return bytes;
	}
	static void NoJoinKind(std::vector<uint8_t> &payload, std::size_t at)
	{
		if (payload.size() > at && payload[at] == net::PT_JOIN_REQUEST)
			payload[at] = net::PT_MESSAGE;
	}
	std::vector<uint8_t> Framed(const net::NetResult<net::PacketPtr> &pkt)
	{
		return net::BuildTcpFrame(net::PacketWireData(**pkt), net::TcpPacketFrame).value();
	}
	std::vector<uint8_t> Draw()
	{
		const auto player = [&] { return static_cast<uint8_t>(random_() % 4); };
		switch (random_() % 4) {
		case 0: {
			++garbage_;
			std::vector<uint8_t> bytes = RandomBytes(1 + random_() % 64);
			NoJoinKind(bytes, 4);
			return bytes;
		}
		case 1: {
			++malformed_;
			std::vector<uint8_t> payload = RandomBytes(1 + random_() % 200);
			NoJoinKind(payload, 0);
			return net::BuildTcpFrame(payload, net::TcpPacketFrame).value();
		}
		case 2: {
			++commands_;
			// A game packet of a player: its header and a command record of random bytes.
			const std::vector<uint8_t> message = RandomBytes(8 + random_() % 120);
			const uint8_t destination = random_() % 2 == 0 ? net::BroadcastPlayerId : player();
			return Framed(factory_.make_packet<net::PT_MESSAGE>(player(), destination, std::span<const uint8_t>(message)));
		}
		default:
			++departures_;
			return Framed(factory_.make_packet<net::PT_DISCONNECT>(player(), net::BroadcastPlayerId, player(), uint32_t { 0x40000006 }));
		}
	}

	uint16_t port_;
	std::mt19937 random_;
	net::packet_factory factory_;
	int socket_ = -1;
	std::thread thread_;
	std::atomic<bool> stop_ = false;
	std::atomic<uint64_t> garbage_ = 0;
	std::atomic<uint64_t> malformed_ = 0;
	std::atomic<uint64_t> commands_ = 0;
	std::atomic<uint64_t> departures_ = 0;
	std::atomic<uint64_t> connects_ = 0;
	std::atomic<uint64_t> closed_ = 0;
	std::atomic<uint64_t> answered_ = 0;
};

/// How many of the peer's tick lines carry a hash, counted from `from` on.
std::size_t HashedTicks(const Peer &peer, std::size_t &from, std::size_t &count)
{
	for (; from < peer.lines.size(); ++from) {
		const std::string &line = peer.lines[from];
		if (line.starts_with("tick ") && line.find(' ', 5) != std::string::npos)
			++count;
	}
	return count;
}

void Say(const std::string &line)
{
	std::printf("%s\n", line.c_str());
	std::fflush(stdout);
}

/// The peers kept their world's details of this many last hashed ticks.
constexpr int DetailTicks = 4000;

/// Compares the peers' hashed ticks with the host's as they come; at the first one that differs it asks
/// every peer for the world's details of that tick and says which parts and fields differ from the host's.
class DivergenceWatch {
public:
	explicit DivergenceWatch(LockstepGame &game)
	    : game_(game)
	{
	}
	void Update()
	{
		const std::size_t count = std::min<std::size_t>(game_.peers.size(), 4);
		scanned_.resize(count, 0);
		hashes_.resize(count);
		for (std::size_t i = 0; i < count; ++i) {
			const std::vector<std::string> &lines = game_.peers[i]->lines;
			for (; scanned_[i] < lines.size(); ++scanned_[i]) {
				const std::string &line = lines[scanned_[i]];
				const std::size_t space = line.find(' ', 5);
				if (line.starts_with("tick ") && space != std::string::npos)
					hashes_[i][static_cast<uint32_t>(std::stoul(line.substr(5, space - 5)))] = line.substr(space + 1);
			}
		}
		std::map<uint32_t, std::string> &host = hashes_[0];
		for (std::size_t i = 1; i < count && !asked_; ++i) {
			for (auto at = hashes_[i].begin(); at != hashes_[i].end();) {
				const auto found = host.find(at->first);
				if (found == host.end()) {
					++at;
					continue;
				}
				if (found->second != at->second) {
					asked_ = at->first;
					peer_ = i;
					for (std::size_t k = 0; k < count; ++k) {
						for (uint32_t after = 0; after < EarlierTicks + FollowingTicks; ++after)
							game_.peers[k]->Tell("details " + std::to_string(*asked_ - EarlierTicks + after));
					}
					break;
				}
				at = hashes_[i].erase(at);
			}
		}
		// The host's ticks every peer has compared are kept a while for the slowest one.
		while (host.size() > 20000)
			host.erase(host.begin());
		if (asked_ && report_.empty() && Answered(0, EarlierTicks + FollowingTicks - 1) && Answered(peer_, EarlierTicks + FollowingTicks - 1)) {
			// The ticks before show what the hash leaves out and differed already.
			for (uint32_t after = 0; after < EarlierTicks + FollowingTicks; ++after) {
				for (const std::string &line : Differences(after))
					report_.push_back("tick " + std::to_string(*asked_ - EarlierTicks + after) + " " + line);
			}
			Say("peer " + std::to_string(peer_) + " parted from the host at tick " + std::to_string(*asked_) + ":");
			for (std::size_t i = 0; i < std::min<std::size_t>(report_.size(), 60); ++i)
				Say("  " + report_[i]);
		}
	}
	/// Whether the peers' details of a disagreement are still to come.
	[[nodiscard]] bool Waiting() const { return asked_ && report_.empty(); }
	/// What differed at the first disagreement, once the peers answered.
	[[nodiscard]] const std::vector<std::string> &Report() const { return report_; }

private:
	/// The ticks after the first disagreement whose differences are told too.
	static constexpr uint32_t FollowingTicks = 4;
	/// And those before it.
	static constexpr uint32_t EarlierTicks = 48;
	[[nodiscard]] std::string Prefix(uint32_t after) const { return "detail " + std::to_string(*asked_ - EarlierTicks + after) + " "; }
	[[nodiscard]] bool Answered(std::size_t peer, uint32_t after) const
	{
		const Peer &p = *game_.peers[peer];
		return std::any_of(p.lines.rbegin(), p.lines.rend(), [&](const std::string &line) { return line == Prefix(after) + "end" || line == Prefix(after) + "gone"; });
	}
	/// The peer's details by part ("hero1", "monster17", ...), each part's fields by name.
	[[nodiscard]] std::map<std::string, std::map<std::string, std::string>> Parts(std::size_t peer, uint32_t after) const
	{
		std::map<std::string, std::map<std::string, std::string>> parts;
		for (const std::string &line : Lines(*game_.peers[peer], Prefix(after))) {
			std::istringstream words(line);
			std::string part;
			words >> part;
			for (std::string word; words >> word;) {
				const std::size_t equals = word.find('=');
				parts[part][word.substr(0, equals)] = equals == std::string::npos ? "" : word.substr(equals + 1);
			}
		}
		return parts;
	}
	[[nodiscard]] std::vector<std::string> Differences(uint32_t after) const
	{
		const auto host = Parts(0, after);
		const auto peer = Parts(peer_, after);
		const std::string who = "peer " + std::to_string(peer_);
		std::vector<std::string> lines;
		if (host.contains("gone") || peer.contains("gone"))
			return { "details no longer kept" };
		std::set<std::string> names;
		for (const auto &[name, fields] : host)
			names.insert(name);
		for (const auto &[name, fields] : peer)
			names.insert(name);
		for (const std::string &name : names) {
			const auto h = host.find(name);
			const auto p = peer.find(name);
			if (h == host.end() || p == peer.end()) {
				lines.push_back(name + " only on " + (h == host.end() ? who : std::string("the host")));
				continue;
			}
			std::string fields;
			for (const auto &[field, value] : h->second) {
				const auto other = p->second.find(field);
				const std::string theirs = other == p->second.end() ? "none" : other->second;
				if (theirs != value)
					fields += " " + field + " host " + value + " " + who + " " + theirs + ";";
			}
			for (const auto &[field, value] : p->second) {
				if (!h->second.contains(field))
					fields += " " + field + " host none " + who + " " + value + ";";
			}
			if (!fields.empty())
				lines.push_back(name + ":" + fields);
		}
		return lines;
	}

	LockstepGame &game_;
	std::vector<std::size_t> scanned_;
	std::vector<std::map<uint32_t, std::string>> hashes_;
	std::optional<uint32_t> asked_;
	std::size_t peer_ = 0;
	std::vector<std::string> report_;
};

TEST(LockstepLongGame, FourUnpacedPeersAgreeOnEveryHashedTickBesideAHostileConnection)
{
	const auto began = std::chrono::steady_clock::now();
	const auto seconds = [&] { return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began).count(); };
	DataTree tree;
	WriteGameDataFolder(tree.Dir("game"), 1, false);
	// The game's seed the host gives the game: one whose first level has a door within the heroes' reach.
	setenv("SKARVENDEL_HOST_GAME_SEED", "3", 1);
	const int rounds = std::max(1, (TicksAsked + RoundTicks - 1) / RoundTicks);
	const std::vector<std::string> world { "--world", std::to_string(Seed), "--players", "4", "--game-data", tree.Folder("game"), "--game-home", tree.Folder("peers"),
		"--world-rounds", std::to_string(rounds), "--tick-rate", "1000", "--run-seconds", "7200", "--details", std::to_string(DetailTicks) };
	Say("long game: " + std::to_string(TicksAsked) + " hashed ticks asked, " + std::to_string(rounds) + " rounds, seed " + std::to_string(Seed));
	LockstepGame game;
	Peer &host = game.Host(world);
	ASSERT_EQ(host.WaitFor("joined "), "joined 0");
	for (int i = 1; i < 4; ++i)
		ASSERT_EQ(WaitReadingAll(game, game.Join(world), "joined ", std::chrono::seconds(30)), "joined " + std::to_string(i));
	HostileConnection hostile(static_cast<uint16_t>(std::stoi(game.port)), Seed);
	hostile.Start();

	// Every peer's lines are read as they come; the host's hashed ticks are the progress.
	std::size_t scanned = 0;
	std::size_t hashed = 0;
	auto report = std::chrono::steady_clock::now();
	const auto deadline = began + std::chrono::hours(2);
	const auto allDone = [&] { return std::all_of(game.peers.begin(), game.peers.end(), [](const auto &peer) { return peer->Count("world done") > 0; }); };
	const auto writeLogs = [&] {
		for (std::size_t i = 0; i < game.peers.size() && !LogFolder.empty(); ++i) {
			if (FILE *file = std::fopen((LogFolder + "/peer" + std::to_string(i) + ".log").c_str(), "w")) {
				for (const std::string &line : game.peers[i]->lines)
					std::fprintf(file, "%s\n", line.c_str());
				std::fclose(file);
			}
		}
	};
	bool done = false;
	// A game whose host hashes no tick for a minute has stopped: the run ends there with the peers' lines.
	bool stalled = false;
	std::size_t hashedBefore = 0;
	auto progressed = std::chrono::steady_clock::now();
	DivergenceWatch watch(game);
	// The run ends at the first parting once its report is in: a world that parted goes on apart.
	while (!done && !stalled && watch.Report().empty() && std::chrono::steady_clock::now() < deadline) {
		for (auto &peer : game.peers)
			peer->Drain();
		watch.Update();
		if (std::chrono::steady_clock::now() >= report) {
			report += std::chrono::seconds(10);
			const std::size_t now = HashedTicks(host, scanned, hashed);
			Say("progress " + std::to_string(seconds()) + " s: host hashed ticks " + std::to_string(now) + ", " + hostile.Summary());
			done = allDone();
			if (now != hashedBefore)
				progressed = std::chrono::steady_clock::now();
			hashedBefore = now;
			stalled = !done && std::chrono::steady_clock::now() - progressed >= std::chrono::minutes(1);
		}
	}
	// A parting seen at the game's end has its report still to come.
	for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10); watch.Waiting() && std::chrono::steady_clock::now() < until;) {
		for (auto &peer : game.peers)
			peer->Drain();
		watch.Update();
	}
	if (stalled || !watch.Report().empty()) {
		hostile.Stop();
		writeLogs();
		for (std::size_t i = 0; i < game.peers.size() && stalled; ++i) {
			const std::vector<std::string> &lines = game.peers[i]->lines;
			Say("result: stalled; peer " + std::to_string(i) + " last said: " + (lines.empty() ? std::string("nothing") : lines.back()));
		}
		std::size_t late = 0;
		for (const auto &peer : game.peers)
			late += peer->Count("late ");
		Say("result: ended at the first parting or stall after " + std::to_string(hashed) + " hashed ticks of the host, late commands " + std::to_string(late));
		Say("result: " + hostile.Summary());
		Say("result: " + std::to_string(seconds()) + " s");
		FAIL() << "a peer parted from the host or the game stalled";
	}
	ASSERT_TRUE(allDone()) << "the game did not end in time";

	// The last player leaves, and another joins in its slot and makes the second level from the deltas.
	const std::vector<std::string> leftSecond = Lines(host, "level left 2 ");
	ASSERT_FALSE(leftSecond.empty());
	Peer *joined = nullptr;
	ASSERT_NO_FATAL_FAILURE(LeaveAndJoinAgain(game, host, world, joined));
	Peer &joiner = *joined;
	int found = 0;
	for (int k = 0; k < 10; ++k) {
		const std::string line = WaitReadingAll(game, joiner, "level hash ", std::chrono::seconds(30));
		ASSERT_FALSE(line.empty());
		found += line.substr(line.rfind(' ') + 1) == leftSecond.back() ? 1 : 0;
	}
	EXPECT_EQ(found, 10) << "the joiner's second level is the one the others left";
	hostile.Stop();
	// The departures the peers saw before the run's own end, once the two who stayed beside the host saw the
	// leaver go too.
	for (std::size_t i = 1; i < 3; ++i) {
		if (game.peers[i]->Count("left 3") == 0)
			(void)WaitReadingAll(game, *game.peers[i], "left 3", std::chrono::seconds(30));
	}
	std::vector<std::vector<std::string>> departures;
	for (const auto &peer : game.peers)
		departures.push_back(Lines(*peer, "left "));
	for (Peer *peer : { game.peers[0].get(), game.peers[1].get(), game.peers[2].get(), &joiner }) {
		peer->Tell("quit");
		EXPECT_EQ(peer->ExitStatus(), 0);
	}
	unsetenv("SKARVENDEL_HOST_GAME_SEED");
	writeLogs();

	const std::map<std::string, std::string> hostHashes = WorldHashes(host);
	std::string disagreement = "none";
	std::string earliest;
	std::size_t late = 0;
	std::string dropped;
	for (std::size_t i = 0; i < 4; ++i) {
		const Peer &peer = *game.peers[i];
		// The earliest tick at which any peer parted from the host.
		const std::string first = FirstDifference(WorldHashes(peer), hostHashes);
		if (!first.empty() && (earliest.empty() || first.size() < earliest.size() || (first.size() == earliest.size() && first < earliest))) {
			earliest = first;
			disagreement = "peer " + std::to_string(i) + " at tick " + first;
		}
		late += peer.Count("late ");
	}
	for (std::size_t i = 0; i < departures.size(); ++i) {
		for (const std::string &left : departures[i])
			dropped += (dropped.empty() ? "" : ", ") + ((i < 4 ? "peer " + std::to_string(i) : std::string("the joiner")) + " saw " + left);
	}
	const std::vector<std::string> ticks = Lines(host, "tick ");
	Say("result: ticks played " + std::to_string(ticks.size()) + " (game loop counters " + ticks.front().substr(0, ticks.front().find(' ')) + " to "
	    + ticks.back().substr(0, ticks.back().find(' ')) + "), hashed ticks compared " + std::to_string(hostHashes.size()) + " on each of 4 peers");
	Say("result: first disagreement " + disagreement + ", late commands " + std::to_string(late));
	for (std::size_t i = 0; i < std::min<std::size_t>(watch.Report().size(), 40); ++i)
		Say("result: differs " + watch.Report()[i]);
	Say("result: departures seen " + (dropped.empty() ? std::string("none") : dropped));
	Say("result: " + hostile.Summary());
	Say("result: the joiner in slot 3 found the second level as left in " + std::to_string(found) + " of 10 level hashes");
	Say("result: " + Lines(host, "route ").front().substr(0, 40) + "..., killed " + Lines(host, "killed ").front().substr(0, 40) + "...");
	Say("result: " + std::to_string(seconds()) + " s");

	EXPECT_GE(hostHashes.size(), static_cast<std::size_t>(TicksAsked));
	EXPECT_EQ(disagreement, "none");
	EXPECT_EQ(late, 0u);
	// Only the leaver left, seen by the three who stayed.
	for (std::size_t i = 0; i < 3; ++i)
		EXPECT_EQ(departures[i], std::vector<std::string> { "3 normal exit" }) << "peer " << i;
	EXPECT_TRUE(departures[3].empty());
	EXPECT_TRUE(departures[4].empty()) << "the joiner saw nobody leave";
	EXPECT_GT(hostile.Sent(), 0u);
	EXPECT_EQ(hostile.Answered(), 0u) << "the server answers nothing to a connection that has not joined";
}

} // namespace

int main(int argc, char **argv)
{
	testing::InitGoogleTest(&argc, argv);
	for (int i = 1; i + 1 < argc; i += 2) {
		const std::string name = argv[i];
		if (name == "--ticks")
			TicksAsked = std::stoi(argv[i + 1]);
		else if (name == "--seed")
			Seed = static_cast<uint32_t>(std::stoul(argv[i + 1]));
		else if (name == "--logs")
			LogFolder = argv[i + 1];
	}
	return RUN_ALL_TESTS();
}

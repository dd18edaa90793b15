#pragma once
// A lockstep game of headless peer processes (sk_lockstep_peer) on the loopback address, and the readings
// of their event lines that the games are judged by: the tick hashes by game loop counter, the first tick
// at which two peers differ, and a wait on one peer that reads the others meanwhile.
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/network/peer_process.hpp"

namespace morvellian::test {

/// The peer's lines that start with the prefix, without it.
inline std::vector<std::string> Lines(const Peer &peer, const std::string &prefix)
{
	std::vector<std::string> found;
	for (const std::string &line : peer.lines) {
		if (line.starts_with(prefix))
			found.push_back(line.substr(prefix.size()));
	}
	return found;
}

/// The host at a free port and the peers that join it, each started with its extra arguments.
struct LockstepGame {
	explicit LockstepGame(std::string program = SK_LOCKSTEP_PEER)
	    : program(std::move(program))
	    , port(std::to_string(FreePort()))
	{
	}
	Peer &Host(const std::vector<std::string> &extra = {})
	{
		std::vector<std::string> args { "--host", port };
		args.insert(args.end(), extra.begin(), extra.end());
		peers.push_back(std::make_unique<Peer>(program.c_str(), args));
		return *peers.back();
	}
	Peer &Join(const std::vector<std::string> &extra = {})
	{
		std::vector<std::string> args { "--join", "127.0.0.1:" + port };
		args.insert(args.end(), extra.begin(), extra.end());
		peers.push_back(std::make_unique<Peer>(program.c_str(), args));
		return *peers.back();
	}
	std::string program;
	std::string port;
	std::vector<std::unique_ptr<Peer>> peers;
};

/// The world hash of each tick of a peer's shared game, by game loop counter.
inline std::map<std::string, std::string> WorldHashes(const Peer &peer)
{
	std::map<std::string, std::string> hashes;
	for (const std::string &line : Lines(peer, "tick ")) {
		const std::size_t space = line.find(' ');
		if (space != std::string::npos)
			hashes[line.substr(0, space)] = line.substr(space + 1);
	}
	return hashes;
}

/// The first tick at which the peer's world differs from the host's or is missing ("" when none), by the
/// counters' value (the maps hold them as text, in which "10000" comes before "9999").
inline std::string FirstDifference(const std::map<std::string, std::string> &peer, const std::map<std::string, std::string> &host)
{
	const auto earlier = [](const std::string &a, const std::string &b) { return a.size() != b.size() ? a.size() < b.size() : a < b; };
	std::string first;
	for (const auto &[tick, hash] : host) {
		const auto found = peer.find(tick);
		if ((found == peer.end() || found->second != hash) && (first.empty() || earlier(tick, first)))
			first = tick;
	}
	if (!first.empty())
		return first;
	return peer.size() == host.size() ? "" : "extra ticks";
}

/// Reads the peer's lines until one starts with the prefix, reading the other peers meanwhile (a peer whose
/// output nobody reads stops once its pipe is full); that line, or "" after the wait.
inline std::string WaitReadingAll(LockstepGame &game, Peer &peer, const std::string &prefix, std::chrono::seconds wait)
{
	const auto deadline = std::chrono::steady_clock::now() + wait;
	while (std::chrono::steady_clock::now() < deadline) {
		if (std::string line = peer.WaitFor(prefix, std::chrono::milliseconds(20)); !line.empty())
			return line;
		for (auto &other : game.peers) {
			if (other.get() != &peer)
				other->Drain();
		}
	}
	return "";
}

/// The last of four players leaves with a normal exit, and another joins in its slot with the world's
/// arguments, its game going on from the second level, which the host exports to it.
inline void LeaveAndJoinAgain(LockstepGame &game, Peer &host, const std::vector<std::string> &world, Peer *&joiner)
{
	Peer &leaver = *game.peers[3];
	leaver.Tell("quit");
	EXPECT_EQ(leaver.ExitStatus(), 0);
	ASSERT_EQ(WaitReadingAll(game, host, "left 3", std::chrono::seconds(30)), "left 3 normal exit");
	std::vector<std::string> joining = world;
	joining.insert(joining.end(), { "--world-running", "2" });
	joiner = &game.Join(joining);
	ASSERT_EQ(WaitReadingAll(game, *joiner, "joined ", std::chrono::seconds(30)), "joined 3");
	EXPECT_EQ(WaitReadingAll(game, host, "exported ", std::chrono::seconds(30)), "exported 3");
}

} // namespace morvellian::test

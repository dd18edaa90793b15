// Host-authoritative TCP games between headless peer processes on the loopback address: the authority runs
// the sample monster level and streams its world; each client's world, right after it applied one, hashes
// as the authority's did at that tick; a client's pickup is carried out by the authority and reaches the
// client's hand through the next worlds; a killed client leaves while the other plays on; when the authority
// is killed the clients end with the lost connection's message and exit status 0. Every wait reads the peers' event lines, bounded in time.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/network/peer_process.hpp"

namespace {

using morvellian::test::FreePort;
using morvellian::test::Peer;

/// The hash after each tick of the lines "PREFIX TICK HASH".
std::map<std::string, std::string> Hashes(const Peer &peer, const std::string &prefix)
{
	std::map<std::string, std::string> hashes;
	for (const std::string &line : peer.lines) {
		if (!line.starts_with(prefix))
			continue;
		const std::string rest = line.substr(prefix.size());
		const std::size_t space = rest.find(' ');
		if (space != std::string::npos)
			hashes[rest.substr(0, space)] = rest.substr(space + 1);
	}
	return hashes;
}

TEST(AuthorityGameTest, ClientsMirrorTheAuthoritysWorldAndEndWhenItIsLost)
{
	const std::string port = std::to_string(FreePort());
	Peer authority(SK_AUTHORITY_PEER, { "--host", port, "--players", "3", "--ticks", "1200" });
	ASSERT_EQ(authority.WaitFor("joined "), "joined 0");
	std::vector<std::unique_ptr<Peer>> clients;
	for (int slot = 1; slot <= 2; ++slot) {
		clients.push_back(std::make_unique<Peer>(SK_AUTHORITY_PEER, std::vector<std::string> { "--join", "127.0.0.1:" + port, "--players", "3" }));
		ASSERT_EQ(clients.back()->WaitFor("joined "), "joined " + std::to_string(slot));
	}
	for (auto &client : clients)
		ASSERT_TRUE(client->WaitForCount("applied ", 10));
	for (std::size_t i = 0; i < clients.size(); ++i) {
		SCOPED_TRACE("client " + std::to_string(i + 1));
		const std::map<std::string, std::string> applied = Hashes(*clients[i], "applied ");
		ASSERT_FALSE(applied.empty());
		for (const auto &[tick, hash] : applied) {
			// The authority's line of that tick may not have been read yet.
			while (!Hashes(authority, "world ").contains(tick)) {
				ASSERT_FALSE(authority.WaitFor("world ").empty()) << "tick " << tick;
			}
			EXPECT_EQ(hash, Hashes(authority, "world ").at(tick)) << "tick " << tick;
		}
	}

	// Client 1 picks up the authority's floor item next to its hero: the authority carries it out and its
	// world puts the item into that client's hand.
	clients[0]->Tell("pickup");
	EXPECT_EQ(clients[0]->WaitFor("sent pickup "), "sent pickup 12648430");
	EXPECT_EQ(clients[0]->WaitFor("held "), "held 12648430");

	// A killed client leaves the game; the other one goes on mirroring the authority.
	clients[0]->Kill();
	EXPECT_EQ(authority.WaitFor("left "), "left 1");
	const std::size_t before = clients[1]->Count("applied ");
	ASSERT_TRUE(clients[1]->WaitForCount("applied ", before + 10));
	// The client's last applied world, as its last line gives it.
	const auto last = std::find_if(clients[1]->lines.rbegin(), clients[1]->lines.rend(), [](const std::string &line) { return line.starts_with("applied "); });
	ASSERT_NE(last, clients[1]->lines.rend());
	const std::string lastTick = last->substr(8, last->find(' ', 8) - 8);
	const std::string lastHash = last->substr(last->find(' ', 8) + 1);
	while (!Hashes(authority, "world ").contains(lastTick)) {
		ASSERT_FALSE(authority.WaitFor("world ").empty());
	}
	EXPECT_EQ(lastHash, Hashes(authority, "world ").at(lastTick));
	clients.erase(clients.begin());

	authority.Kill();
	for (auto &client : clients) {
		EXPECT_EQ(client->WaitFor("lost "), "lost Connection to the authority was lost.");
		EXPECT_EQ(client->ExitStatus(), 0);
	}
}

/// A client whose hero fell asks to restart: the authority revives it once, next to the authority's hero,
/// and the client's mirrored hero lives again.
TEST(AuthorityGameTest, AFallenClientsRestartRevivesItNextToTheAuthority)
{
	const std::string port = std::to_string(FreePort());
	Peer authority(SK_AUTHORITY_PEER, { "--host", port, "--players", "2", "--ticks", "1200" });
	ASSERT_EQ(authority.WaitFor("joined "), "joined 0");
	ASSERT_TRUE(authority.WaitFor("hero 1 ").starts_with("hero 1 alive"));
	Peer client(SK_AUTHORITY_PEER, { "--join", "127.0.0.1:" + port, "--players", "2" });
	ASSERT_EQ(client.WaitFor("joined "), "joined 1");
	ASSERT_TRUE(client.WaitFor("self ").starts_with("self alive"));

	authority.Tell("kill");
	EXPECT_EQ(authority.WaitFor("hero 1 "), "hero 1 dead");
	EXPECT_EQ(client.WaitFor("self "), "self dead");
	client.Tell("restart");
	EXPECT_EQ(client.WaitFor("sent restart"), "sent restart");
	const std::string revived = authority.WaitFor("hero 1 ");
	ASSERT_TRUE(revived.starts_with("hero 1 alive ")) << revived;
	EXPECT_LE(std::stoi(revived.substr(std::string("hero 1 alive ").size())), 2) << "on a free tile by the authority's hero";
	EXPECT_TRUE(client.WaitFor("self ").starts_with("self alive"));
}

/// Through a proxy that spoils the first world pieces sent to it, a client refuses the flipped and the cut
/// ones, reports that once, keeps its world, and mirrors the authority's again from the next whole world.
TEST(AuthorityGameTest, FlippedOrCutWorldsThroughAProxyAreRefused)
{
	const std::string port = std::to_string(FreePort());
	const std::string proxyPort = std::to_string(FreePort());
	Peer authority(SK_AUTHORITY_PEER, { "--host", port, "--players", "2", "--ticks", "1200" });
	ASSERT_EQ(authority.WaitFor("joined "), "joined 0");
	Peer proxy(SK_BYTE_PROXY, { "--listen", proxyPort, "--target", port, "--flip", "3", "--cut", "3" });
	ASSERT_EQ(proxy.WaitFor("ready"), "ready");
	Peer client(SK_AUTHORITY_PEER, { "--join", "127.0.0.1:" + proxyPort, "--players", "2" });
	ASSERT_EQ(client.WaitFor("joined "), "joined 1");
	ASSERT_FALSE(proxy.WaitFor("cut 3").empty());
	ASSERT_TRUE(client.WaitForCount("applied ", 5));
	EXPECT_EQ(client.Count("log Refused protocol packet"), 1u) << "reported once";
	EXPECT_EQ(proxy.Count("flipped "), 3u);
	for (const auto &[tick, hash] : Hashes(client, "applied ")) {
		while (!Hashes(authority, "world ").contains(tick)) {
			ASSERT_FALSE(authority.WaitFor("world ").empty()) << "tick " << tick;
		}
		EXPECT_EQ(hash, Hashes(authority, "world ").at(tick)) << "tick " << tick;
	}
}

/// In the town by the tavern keeper: client 1 hires a Rogue, orders it to a tile and dismisses it; after each
/// step every peer's hireling table, as the worlds it applied give it, is the authority's.
TEST(AuthorityGameTest, AClientsHirelingIsMirroredByEveryPeer)
{
	const std::string port = std::to_string(FreePort());
	Peer authority(SK_AUTHORITY_PEER, { "--host", port, "--players", "3", "--ticks", "2400", "--town", "1" });
	ASSERT_EQ(authority.WaitFor("joined "), "joined 0");
	std::vector<std::unique_ptr<Peer>> clients;
	for (int slot = 1; slot <= 2; ++slot) {
		clients.push_back(
		    std::make_unique<Peer>(SK_AUTHORITY_PEER, std::vector<std::string> { "--join", "127.0.0.1:" + port, "--players", "3", "--town", "1" }));
		ASSERT_EQ(clients.back()->WaitFor("joined "), "joined " + std::to_string(slot));
	}
	for (auto &client : clients)
		ASSERT_TRUE(client->WaitForCount("applied ", 5));
	// Every peer's table line, from the first one after `from` lines that is not `before`.
	auto table = [](Peer &peer, const std::string &before) {
		for (;;) {
			const auto last = std::find_if(peer.lines.rbegin(), peer.lines.rend(), [](const std::string &line) { return line.starts_with("hirelings "); });
			if (last != peer.lines.rend() && *last != before)
				return *last;
			if (peer.WaitFor("hirelings ").empty())
				return std::string();
		}
	};
	const std::string none = "hirelings none";
	struct Step {
		std::string line;
		std::string wanted;
	};
	const Step steps[] = {
		{ "hire 1", "hirelings 1 owner 1 seat 3 class 1 order 0 at 0,0" },
		{ "order 30 31", "" },
		{ "dismiss", none },
	};
	std::string before = none;
	for (const Step &step : steps) {
		SCOPED_TRACE(step.line);
		clients[0]->Tell(step.line);
		const std::string sent = clients[0]->WaitFor("sent ");
		ASSERT_FALSE(sent.empty());
		ASSERT_NE(sent.substr(sent.rfind(' ') + 1), "0") << "the request was not sent";
		const std::string wanted = table(authority, before);
		if (!step.wanted.empty())
			EXPECT_EQ(wanted, step.wanted);
		else
			EXPECT_NE(wanted.find("order 5 at 30,31"), std::string::npos) << wanted;
		for (std::size_t i = 0; i < clients.size(); ++i)
			EXPECT_EQ(table(*clients[i], before), wanted) << "client " << i + 1;
		before = wanted;
	}
}

} // namespace

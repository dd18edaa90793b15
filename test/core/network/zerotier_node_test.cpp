/*
 * Feeds ZeroTier events to the node by hand and checks the state it derives from them: readiness,
 * settling, peer paths and joins. Time comes from a variable and the network from a recording
 * library, so nothing here waits or connects. The fixture resets the node's state around each test
 * because that state lives outside any object. The last two tests need no fixture: they sample
 * random game names and build a temporary directory tree for the storage folder.
 */
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include "crypto/crypto.hpp"
#include "network/zerotier_node.hpp"

namespace morvellian::net {
namespace {

// Milliseconds handed out by TestTicks; tests advance it themselves.
uint32_t clockMs = 0;

uint32_t TestTicks()
{
	return clockMs;
}

class ZeroTierNodeTest : public testing::Test {
protected:
	void SetUp() override
	{
		clockMs = 100'000;
		ResetZeroTierNodeForTesting(TestTicks);
	}
	void TearDown() override { ResetZeroTierNodeForTesting(nullptr); }
};

TEST_F(ZeroTierNodeTest, ReadyOnlyWhileOnlineAfterTheNetworkBecameReady)
{
	struct Step {
		int32_t code;
		bool ready;
	};
	// State carries over between rows: online restores readiness after an offline spell without a
	// second network-ready event, and codes 0 and 999 leave the answer as it was.
	const Step steps[] = {
		{ 0, false },
		{ ZeroTierEventNetworkReadyIp6, false },
		{ ZeroTierEventNodeOnline, true },
		{ ZeroTierEventNodeOffline, false },
		{ 999, false },
		{ ZeroTierEventNodeOnline, true },
	};
	for (const Step &step : steps) {
		SCOPED_TRACE(step.code);
		OnZeroTierEvent({ .code = step.code });
		EXPECT_EQ(IsZeroTierNetworkReady(), step.ready);
	}
	EXPECT_TRUE(IsZeroTierJoinRequested());
}

TEST_F(ZeroTierNodeTest, SettleWaitsFiveSecondsAndPathEventsRestartIt)
{
	OnZeroTierEvent({ .code = ZeroTierEventNodeOnline });
	OnZeroTierEvent({ .code = ZeroTierEventNetworkReadyIp6 });
	struct Step {
		uint32_t advance;
		int32_t code;
		bool settled;
	};
	// Both events arrive at 100000. The direct-path event at 104999 restarts the wait, so 109998
	// is still too early and 109999, exactly 5000 ms later, settles it. The relay event at that
	// moment no longer unsettles it.
	const Step steps[] = {
		{ 0, 0, false },
		{ 4999, 0, false },
		{ 0, ZeroTierEventPeerDirect, false },
		{ 4999, 0, false },
		{ 1, 0, true },
		{ 0, ZeroTierEventPeerRelay, true },
	};
	for (const Step &step : steps) {
		clockMs += step.advance;
		if (step.code != 0)
			OnZeroTierEvent({ .code = step.code, .peerAddress = 0xabc });
		EXPECT_EQ(IsZeroTierNetworkSettled(), step.settled) << clockMs;
	}
	// The last path event per peer is kept; a dead path removes the entry instead of being stored
	// as one.
	EXPECT_EQ(ZeroTierPeerPath(0xabc), ZeroTierEventPeerRelay);
	OnZeroTierEvent({ .code = ZeroTierEventPeerPathDead, .peerAddress = 0xabc });
	EXPECT_EQ(ZeroTierPeerPath(0xabc), std::nullopt);
}

/// A node library that knows one peer: link-layer address 0x0a, ZeroTier address 0xabc, 17 ms away.
struct RecordingLibrary final : ZeroTierNodeLibrary {
	void StartNode(const std::string &folder) override { started.push_back(folder); }
	void JoinNetwork(uint64_t networkId) override { joins.push_back(networkId); }
	void JoinMulticastGroup(const std::array<uint8_t, 16> &group) override { groups.push_back(group); }
	std::optional<ZeroTierPeerInfo> QueryPeer(uint64_t networkId, uint64_t mac) override
	{
		if (networkId != ZeroTierNetworkId || mac != 0x0a)
			return std::nullopt;
		return ZeroTierPeerInfo { 0xabc, 17 };
	}
	std::optional<uint64_t> NeighbourMac(const std::array<uint8_t, 16> &address) override
	{
		// Only the last byte counts: an address ending in 1 belongs to the known peer.
		return address[15] == 1 ? std::optional<uint64_t>(0x0a) : std::nullopt;
	}
	std::vector<std::string> started;
	std::vector<uint64_t> joins;
	std::vector<std::array<uint8_t, 16>> groups;
};

TEST_F(ZeroTierNodeTest, TheLibraryJoinsTheNetworkOnceAndAnswersForKnownPeersOnly)
{
	RecordingLibrary library;
	// The library is passed by address and lives on this stack frame, so it is unset before the
	// test ends.
	SetZeroTierNodeLibrary(&library);
	StartZeroTierNode();
	ASSERT_EQ(library.started.size(), 1u);
	EXPECT_TRUE(library.started[0].ends_with("zerotier")) << library.started[0];
	for (int i = 0; i < 2; ++i)
		OnZeroTierEvent({ .code = ZeroTierEventNodeOnline });
	EXPECT_EQ(library.joins, std::vector<uint64_t> { ZeroTierNetworkId }) << "the join is asked once per process";
	OnZeroTierEvent({ .code = ZeroTierEventNetworkReadyIp6 });
	ASSERT_EQ(library.groups.size(), 1u);
	EXPECT_EQ(library.groups[0], ZeroTierDiscoveryGroup);

	// Relayed unless the last path event for a peer the library knows said direct.
	struct Row {
		int32_t path;
		uint64_t mac;
		bool relayed;
		int32_t latency;
	};
	// Path events name peer 0xabc while the questions name a MAC, so each answer goes through
	// QueryPeer. MAC 0x0b is unknown there and reads as relayed with latency -1, although the
	// event just before said direct.
	const Row rows[] = {
		{ 0, 0x0a, true, 17 },
		{ ZeroTierEventPeerDirect, 0x0a, false, 17 },
		{ ZeroTierEventPeerRelay, 0x0a, true, 17 },
		{ ZeroTierEventPeerDirect, 0x0b, true, -1 },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.path);
		if (row.path != 0)
			OnZeroTierEvent({ .code = row.path, .peerAddress = 0xabc });
		EXPECT_EQ(IsZeroTierPeerRelayed(row.mac), row.relayed);
		EXPECT_EQ(ZeroTierPeerLatency(row.mac), row.latency);
	}
	std::array<uint8_t, 16> known {};
	known[15] = 1;
	EXPECT_EQ(PeerMac(known), 0x0a);
	EXPECT_EQ(PeerMac({}), std::nullopt);
	SetZeroTierNodeLibrary(nullptr);
	EXPECT_EQ(PeerMac(known), std::nullopt);
	EXPECT_TRUE(IsZeroTierPeerRelayed(0x0a));
	EXPECT_EQ(ZeroTierPeerLatency(0x0a), -1);
}

TEST(ZeroTierGameNameTest, FiveLettersNeverIJLMN)
{
	// 2000 names give 10,000 letters from an alphabet of 21, so a letter wrongly let in would
	// almost surely show.
	for (int i = 0; i < 2000; ++i) {
		const std::string name = ZeroTierDefaultGameName();
		ASSERT_EQ(name.size(), 5u);
		EXPECT_EQ(name.find_first_not_of("abcdefghkopqrstuvwxyz"), std::string::npos) << name;
	}
}

TEST(ZeroTierStorageTest, NonAsciiConfigPathGoesThroughAHashNamedLink)
{
	// The process id keeps parallel runs apart.
	const std::filesystem::path root = std::filesystem::temp_directory_path() / ("zt-storage-" + std::to_string(::getpid()));
	std::filesystem::remove_all(root);
	const std::string config = (root / "K\xc3\xa4ytt\xc3\xa4j\xc3\xa4").string() + "/";
	std::filesystem::create_directories(config);
	const std::filesystem::path machine = root / "machine" / "Skarvendel";

	EXPECT_EQ(ZeroTierStorageFolder((root / "plain").string() + "/", machine), (root / "plain").string() + "/zerotier");
	// With no machine folder there is no place for a link, so the path is used as it stands.
	EXPECT_EQ(ZeroTierStorageFolder(config, {}), config + "zerotier");

	// The link's name is the hex form of a 32-byte hash of the path, trailing slash included: 64
	// ASCII characters, the same on each run.
	unsigned char hash[32];
	ASSERT_EQ(crypto_generichash(hash, sizeof(hash), reinterpret_cast<const unsigned char *>(config.data()), config.size(), nullptr, 0), 0);
	const std::filesystem::path link = machine / ToLowerHex(hash);
	for (int run = 0; run < 2; ++run) {
		SCOPED_TRACE(run == 0 ? "link made" : "link kept");
		const std::string storage = ZeroTierStorageFolder(config, machine);
		EXPECT_EQ(storage, link.string() + "/zerotier");
		EXPECT_TRUE(std::filesystem::is_symlink(link));
		EXPECT_TRUE(std::filesystem::equivalent(link, config));
	}
	std::filesystem::remove_all(root);
}

} // namespace
} // namespace morvellian::net

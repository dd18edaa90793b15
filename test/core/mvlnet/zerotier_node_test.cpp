/*
 * Drives the ZeroTier node's state through its event entry point and reads it back through the
 * query functions, then checks the default game names and the choice of storage folder. The
 * fixture replaces the node's tick source with a settable variable, so the settle wait is tested
 * without sleeping. It resets the node before and after a test, because the state lives behind
 * free functions and would otherwise carry over. The storage test works on real directories and
 * symbolic links under the temporary folder.
 */
#include <cstdint>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include "crypto/crypto.hpp"
#include "mvlnet/zerotier_node.hpp"

namespace morvellian::net {
namespace {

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
	// Readiness needs both facts: the network event alone gives false, and going online then gives
	// true. Going offline does not forget the network, so the last online event is enough to be
	// ready again. The unknown code 999 changes nothing.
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
	// From 100000 ms, the direct path at 104999 restarts the wait: 109998 is still too early and
	// 109999 settles. The relay event afterwards does not undo it.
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
	EXPECT_EQ(ZeroTierPeerPath(0xabc), ZeroTierEventPeerRelay);
	OnZeroTierEvent({ .code = ZeroTierEventPeerPathDead, .peerAddress = 0xabc });
	EXPECT_EQ(ZeroTierPeerPath(0xabc), std::nullopt);
}

TEST(ZeroTierGameNameTest, FiveLettersNeverIJLMN)
{
	for (int i = 0; i < 2000; ++i) {
		const std::string name = ZeroTierDefaultGameName();
		ASSERT_EQ(name.size(), 5u);
		EXPECT_EQ(name.find_first_not_of("abcdefghkopqrstuvwxyz"), std::string::npos) << name;
	}
}

TEST(ZeroTierStorageTest, NonAsciiConfigPathGoesThroughAHashNamedLink)
{
	const std::filesystem::path root = std::filesystem::temp_directory_path() / ("zt-storage-" + std::to_string(::getpid()));
	std::filesystem::remove_all(root);
	const std::string config = (root / "K\xc3\xa4ytt\xc3\xa4j\xc3\xa4").string() + "/";
	std::filesystem::create_directories(config);
	const std::filesystem::path machine = root / "machine" / "Skarvendel";

	EXPECT_EQ(ZeroTierStorageFolder((root / "plain").string() + "/", machine), (root / "plain").string() + "/zerotier");
	EXPECT_EQ(ZeroTierStorageFolder(config, {}), config + "zerotier");

	// The link's name is the hash of the whole config string, trailing slash included, in
	// lower-case hex.
	unsigned char hash[32];
	ASSERT_EQ(crypto_generichash(hash, sizeof(hash), reinterpret_cast<const unsigned char *>(config.data()), config.size(), nullptr, 0), 0);
	const std::filesystem::path link = machine / ToLowerHex(hash);
	// The second run finds the link already there and must return the same folder.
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

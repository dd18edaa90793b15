/*
 * Takes a solo game through NetInit, one message sent to slot 0 and received back, and NetClose,
 * checking the shared network state on the way.
 */
#include <gtest/gtest.h>

#include "core/mvlnet/net_test_support.hpp"
#include "multiplayer/game_data.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "mvlnet/loopback.hpp"
#include "mvlnet/network.hpp"

namespace morvellian {
namespace {

TEST(OfflineGameTest, ASoloGameIsAnOfflineGameOnTheLoopbackBackEnd)
{
	test::NetLogCapture log;
	MultiplayerServices services;
	// Filled beforehand so that the zero checks after NetInit show a reset, not buffers that were
	// never used.
	ASSERT_TRUE(services.highPriorityMessages.Append(test::Bytes({ 1, 5, 6 })));
	ASSERT_TRUE(services.lowPriorityMessages.Append(test::Bytes({ 3, 1, 0 })));
	ASSERT_TRUE(services.NetInit(true));
	EXPECT_EQ(services.highPriorityMessages.used(), 0u) << "a game starts with empty message buffers";
	EXPECT_EQ(services.lowPriorityMessages.used(), 0u);
	EXPECT_TRUE(net::IsLoopbackGame());
	EXPECT_EQ(SelectedProvider, NetProvider::Offline);
	EXPECT_EQ(NetworkGameName(), "loopback");
	EXPECT_TRUE(IsPublicNetworkGame());
	EXPECT_EQ(CurrentGameData.size, 40u);
	const char text[] = "solo";
	// Length 4 leaves out the array's terminating zero.
	ASSERT_TRUE(SNetSendMessage(0, text, 4));
	// Starts at 9 so that reading 0 later proves the receive call wrote it.
	uint8_t sender = 9;
	void *data = nullptr;
	std::size_t size = 0;
	EXPECT_TRUE(ReceiveNetworkMessage(&sender, &data, &size));
	EXPECT_EQ(sender, 0);
	services.NetClose();
	EXPECT_FALSE(net::IsLoopbackGame()) << "closing the game leaves it";
	// Any mention of the phrase in the captured log fails here and prints the log.
	EXPECT_EQ(log.text.find("multiplayer game"), std::string::npos) << log.text;
	DestroyNetworkProvider();
}

} // namespace
} // namespace morvellian

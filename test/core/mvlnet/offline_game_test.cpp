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
	ASSERT_TRUE(services.InitNetworkGame(true));
	EXPECT_TRUE(net::IsLoopbackGame());
	EXPECT_EQ(SelectedProvider, NetProvider::Offline);
	EXPECT_EQ(NetworkGameName(), "loopback");
	EXPECT_TRUE(IsPublicNetworkGame());
	EXPECT_EQ(CurrentGameData.size, 40u);
	const char text[] = "solo";
	ASSERT_TRUE(SNetSendMessage(0, text, 4));
	uint8_t sender = 9;
	void *data = nullptr;
	std::size_t size = 0;
	EXPECT_TRUE(ReceiveNetworkMessage(&sender, &data, &size));
	EXPECT_EQ(sender, 0);
	services.CloseNetworkGame();
	EXPECT_FALSE(net::IsLoopbackGame()) << "closing the game leaves it";
	EXPECT_EQ(log.text.find("multiplayer game"), std::string::npos) << log.text;
	DestroyNetworkProvider();
}

} // namespace
} // namespace morvellian

// The front end's game and connection choice: its rows, the join addresses it takes or refuses with the
// transport's text, and a multiplayer start that opens the chosen TCP game on the loopback address.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core/mvlnet/net_test_support.hpp"
#include "engine/lifecycle.hpp"
#include "multiplayer/connection_choice.hpp"
#include "multiplayer/game_data.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "mvlnet/network.hpp"
#include "mvlnet/tcp_server.hpp"
#include "options/options.hpp"

namespace morvellian {
namespace {

uint16_t FreePort()
{
	asio::io_context io;
	asio::ip::tcp::acceptor probe(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
	return probe.local_endpoint().port();
}

TEST(ConnectionChoiceTest, TheRowsOfferTcpWithCreateAndJoin)
{
	EXPECT_EQ(ConnectionRows(), (std::vector<ConnectionRow> { { "Client-Server (TCP)", 1 } }));
	EXPECT_EQ(GameRows(), (std::vector<ConnectionRow> { { "Create Game", 0 }, { "Join Game", 1 } }));
}

TEST(ConnectionChoiceTest, AJoinAddressIsCheckedBeforeTheChoiceIsTaken)
{
	struct Case {
		const char *address;
		const char *error; ///< null: taken
	};
	const Case cases[] = {
		{ "[::1]:7000", nullptr },
		{ "[::1]", nullptr },
		{ "[::1]x", "Invalid hostname: expected colon after square brackets" },
		{ "::1", nullptr },
		{ "127.0.0.1:7000", nullptr },
		{ ":7000", nullptr },
	};
	for (const Case &c : cases) {
		ForgetConnectionChoice();
		std::string error;
		const bool taken = ChooseConnection({ NetProvider::Tcp, GameChoice::Join, c.address, "" }, error);
		EXPECT_EQ(taken, c.error == nullptr) << c.address;
		EXPECT_EQ(PendingConnectionChoice().has_value(), taken) << c.address;
		if (c.error != nullptr) {
			EXPECT_EQ(error, c.error) << c.address;
			EXPECT_EQ(JoinAddressError(c.address), std::optional<std::string>(c.error));
		} else {
			EXPECT_EQ(PendingConnectionChoice()->address, c.address);
		}
	}
	// A create needs no address; a connection this build does not run is refused.
	std::string error;
	EXPECT_TRUE(ChooseConnection({ NetProvider::Tcp, GameChoice::Create, "[::1]x", "" }, error));
	EXPECT_FALSE(ChooseConnection({ NetProvider::ZeroTier, GameChoice::Create, "", "" }, error));
	EXPECT_EQ(error, "ZeroTier is not available in this build");
	ForgetConnectionChoice();
}

TEST(ConnectionChoiceTest, AMultiplayerStartOpensTheChosenTcpGame)
{
	test::NetLogCapture log;
	NetworkOptions &network = OptionsInstance().Network;
	char savedBind[sizeof(network.szBindAddress)];
	std::memcpy(savedBind, network.szBindAddress, sizeof(savedBind));
	const unsigned short savedPort = *network.port;
	std::strcpy(network.szBindAddress, "127.0.0.1");
	const uint16_t port = FreePort();
	network.port.SetValue(port);

	MultiplayerServices services;
	ForgetConnectionChoice();
	EXPECT_FALSE(services.NetInit(false)) << "without a choice the player backed out";

	// Hosting: the server listens on the port and the host holds slot 0 of a multiplayer game.
	std::string error;
	ASSERT_TRUE(ChooseConnection({ NetProvider::Tcp, GameChoice::Create, "", "" }, error));
	ASSERT_TRUE(services.NetInit(false)) << services.connectionError;
	EXPECT_TRUE(MultiplayerFlag);
	EXPECT_EQ(SelectedProvider, NetProvider::Tcp);
	EXPECT_EQ(services.packetReceiver.ownSlot, 0);
	EXPECT_NE(services.playerStatus[0] & PlayerStatusConnected, 0u);
	EXPECT_EQ(CurrentGameData.size, 40u);
	{
		asio::io_context io;
		asio::ip::tcp::socket probe(io);
		std::error_code refused;
		probe.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), refused);
		EXPECT_FALSE(refused) << "the host's server listens on the chosen port";
	}
	services.NetClose();
	MultiplayerFlag = false;
	DestroyNetworkProvider();

	// Joining an address where nobody listens fails with the transport's reason and leaves no back end.
	ASSERT_TRUE(ChooseConnection({ NetProvider::Tcp, GameChoice::Join, "127.0.0.1:" + std::to_string(FreePort()), "" }, error));
	EXPECT_FALSE(services.NetInit(false));
	EXPECT_FALSE(services.connectionError.empty());
	EXPECT_FALSE(MultiplayerFlag);
	EXPECT_TRUE(UnregisterNetworkEventHandler(0)) << "no back end is left behind";

	ForgetConnectionChoice();
	std::memcpy(network.szBindAddress, savedBind, sizeof(savedBind));
	network.port.SetValue(savedPort);
}

} // namespace
} // namespace morvellian

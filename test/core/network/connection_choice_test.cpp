// The front end's game and connection choice: its rows, the join addresses it takes or refuses with the
// transport's text, and a multiplayer start that opens the chosen TCP game on the loopback address.
#include <chrono>
#include <cstring>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/network/free_port.hpp"
#include "core/network/net_test_support.hpp"
#include "engine/lifecycle.hpp"
#include "multiplayer/connection_choice.hpp"
#include "multiplayer/game_data.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "network/base.hpp"
#include "network/network.hpp"
#include "network/tcp_server.hpp"
#include "options/options.hpp"

namespace morvellian {
namespace {

using morvellian::test::FreePort;

TEST(ConnectionChoiceTest, TheRowsOfferTcpAndThePublicLobbyWithCreateAndJoin)
{
	EXPECT_EQ(ConnectionRows(), (std::vector<ConnectionRow> { { "Client-Server (TCP)", 1 }, { "Public Lobby", 3 } }));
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
		const bool taken = ChooseConnection({ NetProvider::Tcp, GameChoice::Join, c.address, "", {} }, error);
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
	EXPECT_TRUE(ChooseConnection({ NetProvider::Tcp, GameChoice::Create, "[::1]x", "", {} }, error));
	EXPECT_FALSE(ChooseConnection({ NetProvider::ZeroTier, GameChoice::Create, "", "", {} }, error));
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

	// Hosting: the server listens on the port and the host holds slot 0 of a multiplayer game, sealed
	// with the password typed on the screens.
	std::string error;
	ASSERT_TRUE(ChooseConnection({ NetProvider::Tcp, GameChoice::Create, "", "sesame", {} }, error));
	ASSERT_TRUE(services.NetInit(false)) << services.connectionError;
	EXPECT_FALSE(IsPublicNetworkGame());
	EXPECT_EQ(NetworkGamePassword(), "sesame");
	EXPECT_TRUE(MultiplayerFlag);
	EXPECT_EQ(SelectedProvider, NetProvider::Tcp);
	EXPECT_EQ(services.packetReceiver.ownSlot, 0);
	EXPECT_NE(services.PlayerNetStatus[0] & PlayerStatusConnected, 0u);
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
	ASSERT_TRUE(ChooseConnection({ NetProvider::Tcp, GameChoice::Join, "127.0.0.1:" + std::to_string(FreePort()), "", {} }, error));
	EXPECT_FALSE(services.NetInit(false));
	EXPECT_FALSE(services.connectionError.empty());
	EXPECT_FALSE(MultiplayerFlag);
	EXPECT_TRUE(UnregisterNetworkEventHandler(0)) << "no back end is left behind";

	ForgetConnectionChoice();
	std::memcpy(network.szBindAddress, savedBind, sizeof(savedBind));
	network.port.SetValue(savedPort);
}

/// A back end that joins at once: the host's accept brings a game record at Nightmare difficulty.
class AcceptingBackEnd final : public net::base {
public:
	int create(std::string) override { return 0; }
	int join(std::string) override
	{
		GameData hosts = InitGameData(true, 1, 0, false);
		net::NetEvent event { net::NetEventGameCreated, 0, &hosts, sizeof(hosts) };
		if (const auto handler = eventHandlers.find(net::NetEventGameCreated); handler != eventHandlers.end())
			handler->second(&event);
		return 1;
	}
	std::string MakeDefaultGameName() override { return "game"; }
	net::NetResult<void> PollTransport() override { return {}; }
	net::NetResult<void> send(net::packet &) override { return {}; }
	bool IsHost() override { return false; }
};

TEST(ConnectionChoiceTest, ACreatedGameIsPlayedAtTheChosenDifficultyAndAJoinerTakesItsHosts)
{
	EXPECT_EQ(DifficultyRows(), (std::vector<ConnectionRow> { { "Normal", 0 }, { "Nightmare", 1 }, { "Hell", 2 } }));
	const int savedDifficulty = GameDifficulty;
	const net::NetMaker previous = net::SetPublicLobbyMaker([]() -> std::unique_ptr<net::abstract_net> { return std::make_unique<AcceptingBackEnd>(); });
	struct Case {
		const char *name;
		ConnectionChoice choice;
		int before;
		int played;
	};
	const Case cases[] = {
		{ "create at Hell", { NetProvider::PublicLobby, GameChoice::Create, "", "", 2 }, 0, 2 },
		{ "create at the difficulty last set", { NetProvider::PublicLobby, GameChoice::Create, "", "", std::nullopt }, 1, 1 },
		{ "create at a difficulty there is none of", { NetProvider::PublicLobby, GameChoice::Create, "", "", 3 }, 0, 0 },
		{ "join a Nightmare game", { NetProvider::PublicLobby, GameChoice::Join, "g", "", 2 }, 2, 1 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		GameDifficulty = c.before;
		GameData data = InitGameData(true, static_cast<uint8_t>(c.before), 0, false);
		const std::expected<int, std::string> opened = OpenChosenGame(c.choice, data);
		ASSERT_TRUE(opened) << opened.error();
		EXPECT_EQ(data.difficulty, c.played);
		EXPECT_EQ(GameDifficulty, c.played);
		DestroyNetworkProvider();
	}
	net::SetPublicLobbyMaker(previous);
	GameDifficulty = savedDifficulty;
}

/// Screens that play the player's part: each call notes the failure shown and takes the next choice, or
/// backs out when none is left.
struct ScriptedScreens {
	std::vector<ConnectionChoice> choices;
	std::vector<std::string> failures;
};
ScriptedScreens *Screens = nullptr;

bool RunScriptedScreens(std::string_view failure)
{
	Screens->failures.emplace_back(failure);
	if (Screens->choices.empty())
		return false;
	const ConnectionChoice choice = Screens->choices.front();
	Screens->choices.erase(Screens->choices.begin());
	std::string error;
	return ChooseConnection(choice, error);
}

TEST(ConnectionChoiceTest, WithScreensAStartAsksForTheGameAndAsksAgainWithTheReasonItFailed)
{
	test::NetLogCapture log;
	NetworkOptions &network = OptionsInstance().Network;
	char savedBind[sizeof(network.szBindAddress)];
	std::memcpy(savedBind, network.szBindAddress, sizeof(savedBind));
	const unsigned short savedPort = *network.port;
	std::strcpy(network.szBindAddress, "127.0.0.1");
	const uint16_t port = FreePort();
	network.port.SetValue(port);
	const std::string nobody = "127.0.0.1:" + std::to_string(FreePort());
	ScriptedScreens screens;
	Screens = &screens;
	const GameSelectionScreens previous = SetGameSelectionScreens(RunScriptedScreens);
	MultiplayerServices services;
	ForgetConnectionChoice();

	// A join where nobody listens, then backing out: the second showing names why the join failed.
	screens.choices = { { NetProvider::Tcp, GameChoice::Join, nobody, "", {} } };
	EXPECT_FALSE(services.NetInit(false));
	ASSERT_EQ(screens.failures.size(), 2u);
	EXPECT_EQ(screens.failures[0], "") << "nothing failed before the first showing";
	EXPECT_FALSE(screens.failures[1].empty());
	EXPECT_EQ(screens.failures[1], services.connectionError);
	EXPECT_FALSE(PendingConnectionChoice()) << "the failed choice is not kept";
	EXPECT_FALSE(MultiplayerFlag);
	EXPECT_TRUE(UnregisterNetworkEventHandler(0)) << "no back end is left behind";

	// The same failure, then a created game: the start goes on with it.
	screens = { { { NetProvider::Tcp, GameChoice::Join, nobody, "", {} }, { NetProvider::Tcp, GameChoice::Create, "", "", {} } }, {} };
	ASSERT_TRUE(services.NetInit(false)) << services.connectionError;
	EXPECT_EQ(screens.failures.size(), 2u);
	EXPECT_TRUE(MultiplayerFlag);
	EXPECT_EQ(services.packetReceiver.ownSlot, 0);
	EXPECT_TRUE(services.connectionError.empty());
	services.NetClose();
	MultiplayerFlag = false;
	DestroyNetworkProvider();

	// A Survivors hunt says so in its game record: the profile's selected value times two, plus one.
	SetNetTurnHooks({ .survivorsProfileValue = [] { return int32_t { 2 }; } });
	screens = { { { NetProvider::Tcp, GameChoice::Create, "", "", {} } }, {} };
	ASSERT_TRUE(services.NetInit(false)) << services.connectionError;
	EXPECT_EQ(CurrentGameData.modeByte, 5);
	services.NetClose();
	MultiplayerFlag = false;
	DestroyNetworkProvider();
	SetNetTurnHooks({});

	// A choice already taken is opened without the screens.
	std::string error;
	ASSERT_TRUE(ChooseConnection({ NetProvider::Tcp, GameChoice::Create, "", "", {} }, error));
	screens = {};
	ASSERT_TRUE(services.NetInit(false)) << services.connectionError;
	EXPECT_TRUE(screens.failures.empty());
	EXPECT_TRUE(IsPublicNetworkGame()) << "no password typed: a public game";
	EXPECT_EQ(NetworkGamePassword(), "");
	services.NetClose();
	MultiplayerFlag = false;
	DestroyNetworkProvider();

	ForgetConnectionChoice();
	SetGameSelectionScreens(previous);
	Screens = nullptr;
	std::memcpy(network.szBindAddress, savedBind, sizeof(savedBind));
	network.port.SetValue(savedPort);
}

net::NetGameListEntry ListedGame(uint8_t difficulty, uint8_t tickRate, uint8_t minor, std::vector<std::string> players)
{
	GameData setup;
	setup.difficulty = difficulty;
	setup.tickRate = tickRate;
	setup.versionMinor = minor;
	net::NetGameListEntry entry;
	std::memcpy(entry.gameInfo.data(), &setup, sizeof(setup));
	entry.playerNames = std::move(players);
	return entry;
}

TEST(ConnectionChoiceTest, AListedGameIsDescribedFromItsSetupOrItsLobbyRecord)
{
	const uint8_t own = GameData {}.versionMinor;
	struct Case {
		net::NetGameListEntry entry;
		const char *text;
	};
	const Case cases[] = {
		{ ListedGame(0, 20, own, { "Aria" }), "Normal\nSpeed: Normal\nPlayers: Aria" },
		{ ListedGame(1, 25, own, { "Aria", "Bryn" }), "Nightmare\nSpeed: Fast\nPlayers: Aria Bryn" },
		{ ListedGame(2, 30, own, {}), "Hell\nSpeed: Faster\nPlayers: " },
		{ ListedGame(0, 35, own, {}), "Normal\nSpeed: Fastest\nPlayers: " },
		{ ListedGame(0, 50, own, {}), "Normal\nSpeed: 50\nPlayers: " },
		{ ListedGame(0, 20, own + 1, { "Cato" }), "Version mismatch\nNormal\nSpeed: Normal\nPlayers: Cato" },
	};
	for (const Case &c : cases)
		EXPECT_EQ(DescribeListedGame(c.entry, NetProvider::ZeroTier), c.text);
	net::NetGameListEntry lobby;
	lobby.hostCharacter = "Aldric";
	lobby.playerCount = 3;
	EXPECT_EQ(DescribeListedGame(lobby, NetProvider::PublicLobby), "Host: Aldric\nPlayers: 3/4");
}

/// A provider whose game list counts how often it is cleared and asked.
class ListingNet final : public net::abstract_net {
public:
	int create(std::string) override { return -1; }
	int join(std::string) override { return -1; }
	bool ReceiveMessage(uint8_t *, void **, std::size_t *) override { return false; }
	bool SNetSendMessage(uint8_t, const void *, std::size_t) override { return false; }
	bool SNetReceiveTurns(char **, std::size_t *, uint32_t *) override { return false; }
	bool SNetSendTurn(char *, std::size_t) override { return false; }
	bool GetProviderCaps(net::NetCaps *) override { return false; }
	bool SNetRegisterEventHandler(uint8_t, net::NetEventHandler) override { return true; }
	bool UnregisterEventHandler(uint8_t) override { return true; }
	bool LeaveGame(uint32_t) override { return true; }
	bool SNetDropPlayer(uint8_t, uint32_t) override { return true; }
	bool GetOwnerTurnsWaiting(uint32_t *) override { return false; }
	bool SNetGetTurnsInTransit(uint32_t *) override { return false; }
	void SetupGameInfo(std::vector<uint8_t>) override { }
	std::string MakeDefaultGameName() override { return {}; }
	void Poll() override { }
	void SetupPassword(std::string) override { }
	void ClearPassword() override { }
	net::NetLatencies GetLatencies(uint8_t) override { return {}; }
	void ClearGameList() override { ++cleared; }
	/// One game, or with a problem set none and that problem.
	std::vector<net::NetGameListEntry> GetGameList() override
	{
		++asked;
		if (!problem.empty())
			return {};
		net::NetGameListEntry entry;
		entry.name = "raid-" + std::to_string(asked);
		entry.lobbyName = "Night Raid";
		return { entry };
	}
	std::string GameListProblem() override { return problem; }
	/// With a gate: a fetch for another thread that gives "slow" (or with a problem none and that
	/// problem) once the gate opens.
	std::function<net::NetGameList()> GameListFetch() override
	{
		if (!gate.valid())
			return {};
		return [gate = gate, problem = problem]() {
			gate.wait();
			if (!problem.empty())
				return net::NetGameList { {}, problem };
			net::NetGameListEntry entry;
			entry.name = "slow";
			return net::NetGameList { { entry }, {} };
		};
	}
	std::string problem;
	int cleared = 0;
	int asked = 0;
	std::shared_future<void> gate;
};

TEST(ConnectionChoiceTest, TheGameListIsClearedOnOpenAndAskedEveryFiveSecondsOfAListingProvider)
{
	auto owned = std::make_unique<ListingNet>();
	ListingNet *net = owned.get();
	InstallNetworkBackEnd(std::move(owned));

	GameListView view;
	view.Open(NetProvider::PublicLobby);
	EXPECT_EQ(net->cleared, 1);
	EXPECT_TRUE(view.Refresh(1000)) << "the first refresh asks at once";
	EXPECT_FALSE(view.Refresh(6000)) << "5000 ms are not more than 5000 ms";
	EXPECT_TRUE(view.Refresh(6001));
	EXPECT_EQ(net->asked, 2);
	EXPECT_EQ(view.RowTexts(), std::vector<std::string> { "Night Raid" }) << "the lobby's games show their lobby name";
	EXPECT_EQ(view.Describe(0), "Host: \nPlayers: 0/4");
	EXPECT_EQ(view.Describe(1), "");

	view.Open(NetProvider::ZeroTier);
	EXPECT_TRUE(view.Entries().empty());
	EXPECT_TRUE(view.Refresh(7000));
	EXPECT_EQ(view.RowTexts(), std::vector<std::string> { "raid-3" }) << "other providers' games show their name";

	// A direct TCP connection lists nothing: the player types the address.
	view.Open(NetProvider::Tcp);
	EXPECT_FALSE(view.Refresh(20000));
	EXPECT_EQ(net->asked, 3);
	EXPECT_EQ(net->cleared, 3);
	DestroyNetworkProvider();
}

/// Refreshes the view from `nowMs` on, a millisecond apart, until it takes the list a fetch brought
/// (bounded); whether it did.
bool TakeFetchedList(GameListView &view, uint32_t nowMs)
{
	for (uint32_t i = 0; i < 10000; ++i) {
		if (view.Refresh(nowMs + i))
			return true;
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	return false;
}

TEST(ConnectionChoiceTest, ALaterListIsFetchedBesideTheScreenSoThatASlowLobbyNeverStopsIt)
{
	auto owned = std::make_unique<ListingNet>();
	ListingNet *net = owned.get();
	std::promise<void> open;
	net->gate = open.get_future().share();
	InstallNetworkBackEnd(std::move(owned));

	GameListView view;
	view.Open(NetProvider::PublicLobby);
	EXPECT_TRUE(view.Refresh(1000)) << "the first list is read at once";
	EXPECT_EQ(view.Entries().front().name, "raid-1");
	// The lobby does not answer: the screen goes on with the list it has.
	EXPECT_FALSE(view.Refresh(6001));
	EXPECT_FALSE(view.Refresh(20000)) << "no second fetch while one runs";
	EXPECT_EQ(view.Entries().front().name, "raid-1");
	EXPECT_EQ(net->asked, 1);
	open.set_value();
	ASSERT_TRUE(TakeFetchedList(view, 20000)) << "the fetch's list was never taken";
	EXPECT_EQ(view.Entries().front().name, "slow");

	// A list that comes after the screen moved on to another provider is dropped.
	std::promise<void> late;
	net->gate = late.get_future().share();
	EXPECT_FALSE(view.Refresh(40000));
	view.Open(NetProvider::PublicLobby);
	late.set_value();
	EXPECT_TRUE(view.Refresh(40001));
	EXPECT_EQ(view.Entries().front().name, "raid-2") << "read at once, not the dropped fetch's";
	DestroyNetworkProvider();
}

TEST(ConnectionChoiceTest, AListThatCannotBeReadLeavesItsReasonAndIsAskedAgain)
{
	auto owned = std::make_unique<ListingNet>();
	ListingNet *net = owned.get();
	net->problem = "Could not reach the lobby service.";
	InstallNetworkBackEnd(std::move(owned));

	GameListView view;
	view.Open(NetProvider::PublicLobby);
	EXPECT_TRUE(view.Refresh(1000));
	EXPECT_TRUE(view.Entries().empty());
	EXPECT_EQ(view.Problem(), "Could not reach the lobby service.");
	// Asked again on the other thread: a refused request leaves its own reason, a list read clears it.
	std::promise<void> refused;
	net->gate = refused.get_future().share();
	net->problem = "Lobby request failed.";
	EXPECT_FALSE(view.Refresh(6001));
	refused.set_value();
	ASSERT_TRUE(TakeFetchedList(view, 6002));
	EXPECT_EQ(view.Problem(), "Lobby request failed.");
	std::promise<void> answered;
	net->gate = answered.get_future().share();
	net->problem.clear();
	EXPECT_FALSE(view.Refresh(30000));
	answered.set_value();
	ASSERT_TRUE(TakeFetchedList(view, 30001));
	EXPECT_EQ(view.Problem(), "");
	ASSERT_EQ(view.Entries().size(), 1u);
	EXPECT_EQ(view.Entries().front().name, "slow");
	// Opening the screen again forgets the reason.
	net->problem = "Lobby request failed.";
	(void)view.Refresh(60000);
	view.Open(NetProvider::PublicLobby);
	EXPECT_EQ(view.Problem(), "");
	DestroyNetworkProvider();
}

} // namespace
} // namespace morvellian

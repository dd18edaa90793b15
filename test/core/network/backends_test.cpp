/*
 * Checks the network back ends from the outside: a wrapper that carries its settings over to new
 * inner back ends, the loopback, the factory that picks a back end by kind, and the free functions
 * with their log lines and error texts. The recording fakes keep results in static members where
 * another object owns the instance. The installed provider is shared by the whole process, so a
 * test that needs none calls DestroyNetworkProvider first, and the blocks of the logging test
 * depend on their order. Calls that abort or exit run as death tests, apart from the test process.
 */
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#define ASIO_NO_EXCEPTIONS
#include "network/asio_handle_exception.hpp"

#include <asio/ip/address.hpp>

#include "core/network/net_test_support.hpp"
#include "engine/fatal_error.hpp"
#include "network/cdwrap.hpp"
#include "network/loopback.hpp"
#include "network/network.hpp"

namespace morvellian::net {
namespace {

// The bodies can stay empty because the wrapper test only compares the handlers' addresses; it
// needs three different functions to see which one was registered for which kind.
void HandlerA(NetEvent *) { }
void HandlerB(NetEvent *) { }
void HandlerC(NetEvent *) { }

/// An inner back end that records what the wrapper hands it.
struct RecordingInner final : loopback {
	// Counts constructions, which is how a test sees that the wrapper built a new inner. The
	// counter is static and keeps its value until a test resets it.
	RecordingInner() { ++made; }
	int create(std::string addrstr) override
	{
		created = addrstr;
		// create gives 2 and join gives 3, so the value that comes out of the wrapper shows which
		// of the two calls reached the inner.
		return 2;
	}
	int join(std::string addrstr) override
	{
		joined = addrstr;
		return 3;
	}
	bool SNetRegisterEventHandler(uint8_t kind, NetEventHandler handler) override
	{
		// Appends without looking for the same kind, so a handler registered twice on one inner
		// would show up as an extra entry.
		handlers.push_back({ kind, handler });
		return true;
	}
	void SetupGameInfo(std::vector<uint8_t> bytes) override { info = std::move(bytes); }
	void SetupPassword(std::string pw) override { password = pw; }
	// Differs from the initial "(none)", so a test can tell an inner that was told to clear its
	// password from one that was told nothing.
	void ClearPassword() override { password = "(cleared)"; }

	static inline int made = 0;
	// Does not own the object: MakeRecordingInner gives the inner away. Read it again after each
	// create or join, because both put a new inner in place.
	static inline RecordingInner *last = nullptr;
	std::string created;
	std::string joined;
	std::vector<std::pair<uint8_t, NetEventHandler>> handlers;
	std::vector<uint8_t> info;
	std::string password = "(none)";
};

std::unique_ptr<abstract_net> MakeRecordingInner()
{
	auto inner = std::make_unique<RecordingInner>();
	// The raw pointer has to be taken before the return, which moves ownership out of this
	// function.
	RecordingInner::last = inner.get();
	return inner;
}

TEST(CdwrapTest, HandlersGameInfoAndPasswordSurviveEveryNewInner)
{
	RecordingInner::made = 0;
	cdwrap wrap(MakeRecordingInner);
	EXPECT_EQ(RecordingInner::made, 1) << "a wrapper always has an inner";
	wrap.SNetRegisterEventHandler(NetEventGameCreated, HandlerA);
	wrap.SNetRegisterEventHandler(NetEventPlayerLeft, HandlerB);
	wrap.SNetRegisterEventHandler(NetEventPlayerMessage, HandlerC);
	const std::vector<uint8_t> info(40, 7);
	wrap.SetupGameInfo(info);
	wrap.SetupPassword("alpha");

	// The kinds are written as plain numbers, which pins the three event constants to 0, 1 and 2.
	// The vector comparison also pins the order, which is the order of registration.
	const std::vector<std::pair<uint8_t, NetEventHandler>> handlers { { 0, HandlerA }, { 1, HandlerB }, { 2, HandlerC } };
	RecordingInner *seen[2] = {};
	// Iterates by reference to the pointer, so each pass stores its own inner in seen.
	for (RecordingInner *&inner : seen) {
		EXPECT_EQ(wrap.create("alpha game"), 2);
		inner = RecordingInner::last;
		EXPECT_EQ(inner->created, "alpha game");
		EXPECT_EQ(inner->handlers, handlers);
		EXPECT_EQ(inner->info, info);
		EXPECT_EQ(inner->password, "alpha");
	}
	EXPECT_NE(seen[0], seen[1]);
	// One inner from the constructor and one from each of the two creates: 1 + 2 = 3.
	EXPECT_EQ(RecordingInner::made, 3);

	EXPECT_EQ(wrap.join("127.0.0.1"), 3);
	EXPECT_TRUE(RecordingInner::last->info.empty()) << "a joiner learns the game info from the host";
	EXPECT_EQ(RecordingInner::last->joined, "127.0.0.1");

	wrap.ClearPassword();
	// Three handlers were registered and one is taken back here, so the next inner must get two.
	// The cleared password must arrive as a ClearPassword call, not as an empty password.
	wrap.UnregisterEventHandler(NetEventPlayerMessage);
	wrap.create("again");
	EXPECT_EQ(RecordingInner::last->password, "(cleared)");
	EXPECT_EQ(RecordingInner::last->handlers.size(), 2u);
}

TEST(LoopbackTest, MessagesToTheOwnPlayerComeBackAndNothingElseDoes)
{
	loopback net;
	EXPECT_EQ(net.create("x"), 0);
	EXPECT_TRUE(IsLoopbackGame());
	const char text[] = "abc";
	// Player 0 is the own player and 255 addresses everyone. The lengths differ, 3 against 2, so
	// the text read back shows which message it was. Neither length counts the terminator of the
	// array.
	net.SNetSendMessage(0, text, 3);
	net.SNetSendMessage(255, text, 2);
	// Starts at 9 so that the 0 expected below proves the call wrote it.
	uint8_t sender = 9;
	void *data = nullptr;
	std::size_t size = 0;
	ASSERT_TRUE(net.ReceiveMessage(&sender, &data, &size));
	EXPECT_EQ(sender, 0);
	EXPECT_EQ(std::string(static_cast<char *>(data), size), "abc");
	EXPECT_FALSE(net.ReceiveMessage(&sender, &data, &size)) << "once, and never the message to all";

	char buffer[4];
	char *turns[4] = { buffer, buffer, buffer, buffer };
	// Prefilled with values that are not zero: sizes and turn pointers must come back as 0 and
	// null, while the status words must keep their 5.
	std::size_t sizes[4] = { 9, 9, 9, 9 };
	uint32_t status[4] = { 5, 5, 5, 5 };
	EXPECT_TRUE(net.SNetReceiveTurns(turns, sizes, status));
	for (int i = 0; i < 4; ++i) {
		EXPECT_EQ(sizes[i], 0u);
		EXPECT_EQ(turns[i], nullptr);
		EXPECT_EQ(status[i], 5u);
	}
	NetCaps caps {};
	caps.size = 36;
	net.GetProviderCaps(&caps);
	EXPECT_EQ(caps.size, 0u);
	EXPECT_EQ(caps.turnsInTransit, 1u);
	EXPECT_EQ(caps.maxPlayers, 4u);
	EXPECT_EQ(net.MakeDefaultGameName(), "loopback");
	EXPECT_TRUE(net.SendInfoRequest());
	EXPECT_TRUE(net.GetGameList().empty());
	EXPECT_TRUE(net.LeaveGame(3));
	// The flag that create turned on is read through a free function, not through net, so leaving
	// has to turn it off again.
	EXPECT_FALSE(IsLoopbackGame());
	EXPECT_DEATH(net.join("x"), "ABORT: morvellian::net::loopback::join @ ");
}

TEST(MakeNetTest, EveryProviderKindHasABackEndAndAnUnknownKindAborts)
{
	for (NetProvider kind : { NetProvider::ZeroTier, NetProvider::Tcp, NetProvider::PublicLobby }) {
		SCOPED_TRACE(static_cast<int>(kind));
		std::unique_ptr<abstract_net> net = abstract_net::MakeNet(kind);
		// The factory must hand out the wrapper for these kinds, not the bare transport.
		ASSERT_NE(dynamic_cast<cdwrap *>(net.get()), nullptr);
		net->ClearPassword();
		// SDL keeps its last error text until it is replaced or cleared. Without this, the text of
		// the previous kind could satisfy the checks below.
		SDL_ClearError();
		EXPECT_EQ(net->create("x"), -1);
		if (kind == NetProvider::Tcp) {
			EXPECT_NE(std::string(SDL_GetError()), "") << "the TCP transport hosts on numeric addresses only";
		} else {
			EXPECT_NE(std::string(SDL_GetError()).find(ProviderDisplayName(kind)), std::string::npos) << "the transport is not in this build yet";
		}
	}
	// Without its network layer, ZeroTier refuses both hosting and joining with the same text, never aborting.
	std::unique_ptr<abstract_net> zeroTier = abstract_net::MakeNet(NetProvider::ZeroTier);
	for (const bool host : { true, false }) {
		SCOPED_TRACE(host ? "create" : "join");
		SDL_ClearError();
		EXPECT_EQ(host ? zeroTier->create("game") : zeroTier->join("game"), -1);
		EXPECT_STREQ(SDL_GetError(), "ZeroTier is not available in this build");
	}
	EXPECT_NE(dynamic_cast<loopback *>(abstract_net::MakeNet(NetProvider::Offline).get()), nullptr);
	// The cast builds a value that names no provider kind.
	EXPECT_DEATH(abstract_net::MakeNet(static_cast<NetProvider>(4)), "ABORT: morvellian::net::abstract_net::MakeNet @ ");
}

/// A back end that hosts a network game (so its lines are logged) and records what it is given.
struct HostingNet final : loopback {
	// Does not call loopback::create, so it does not start a loopback game, and returns 1 where
	// the loopback returns 0. That 1 is the player id in the expected log line.
	int create(std::string addrstr) override
	{
		(void)addrstr;
		return 1;
	}
	std::string MakeDefaultGameName() override { return "default name"; }
	void SetupPassword(std::string pw) override { password = pw; }
	void ClearPassword() override { password = "(public)"; }
	bool LeaveGame(uint32_t reason) override
	{
		left = reason;
		return true;
	}
	// Static because InstallNetworkBackEnd takes the instance away from the test. The values stay
	// from one block to the next, so each check relies on the call just before it.
	static inline std::string password;
	static inline uint32_t left = 0;
};

std::array<char, 40> SeededInfo()
{
	std::array<char, 40> info {};
	const uint32_t seed[4] = { 0x01234567, 0x89ABCDEF, 0, 0xFFFFFFFF };
	// The seed takes bytes 24 to 39, the last 16 of the 40. Copied as four words, it is logged
	// word by word as 01234567, 89ABCDEF, 00000000 and FFFFFFFF.
	std::memcpy(info.data() + 24, seed, sizeof(seed));
	return info;
}

TEST(SNetTest, CallsBeforeAnyProviderAnswerTrueAndLogNothing)
{
	morvellian::test::NetLogCapture log;
	// An earlier test may have left a provider installed. The log capture already runs here, so
	// removing the provider must not write a line either.
	DestroyNetworkProvider();
	EXPECT_TRUE(LeaveNetworkGame(3));
	EXPECT_TRUE(UnregisterNetworkEventHandler(NetEventPlayerLeft));
	EXPECT_EQ(log.text, "");
}

TEST(SNetTest, CallsThatNeedAProviderFailWithTheirNameWhenThereIsNone)
{
	DestroyNetworkProvider();
	const std::array<char, 40> info = SeededInfo();
	std::array<char, 4> turn {};
	std::array<char *, 4> data {};
	std::array<std::size_t, 4> sizes {};
	std::array<uint32_t, 4> status {};
	uint32_t count = 0;
	uint8_t sender = 0;
	void *message = nullptr;
	std::size_t size = 0;
	NetCaps caps {};
	int id = -1;
	// The name in each row is also the expected start of the error text, so it must be spelled
	// exactly like the function it calls.
	const struct {
		const char *call;
		std::function<bool()> run;
	} rows[] = {
		{ "SNetCreateGame", [&] { return SNetCreateGame("x", nullptr, info.data(), info.size(), &id); } },
		{ "JoinNetworkGame", [&] { return JoinNetworkGame("127.0.0.1:1", "secret", &id); } },
		{ "ReceiveNetworkMessage", [&] { return ReceiveNetworkMessage(&sender, &message, &size); } },
		{ "SNetSendMessage", [&] { return SNetSendMessage(1, turn.data(), turn.size()); } },
		{ "SNetReceiveTurns", [&] { return SNetReceiveTurns(4, data.data(), sizes.data(), status.data()); } },
		{ "SNetSendTurn", [&] { return SNetSendTurn(turn.data(), turn.size()); } },
		{ "GetNetworkCaps", [&] { return GetNetworkCaps(&caps); } },
		{ "SNetRegisterEventHandler", [&] { return SNetRegisterEventHandler(NetEventPlayerLeft, HandlerA); } },
		{ "SNetDropPlayer", [&] { return SNetDropPlayer(1, 0x40000006); } },
		{ "GetOwnerTurnsWaiting", [&] { return GetOwnerTurnsWaiting(&count); } },
		{ "SNetGetTurnsInTransit", [&] { return SNetGetTurnsInTransit(&count); } },
		{ "RequestNetworkGameInfo", [&] { return RequestNetworkGameInfo(); } },
	};
	for (const auto &row : rows) {
		SDL_ClearError();
		EXPECT_FALSE(row.run()) << row.call;
		EXPECT_EQ(std::string(SDL_GetError()), std::string(row.call) + ": no network provider");
	}
	// Neither the failed create nor the failed join may write the player id.
	EXPECT_EQ(id, -1);
	// The calls without an answer do nothing.
	SetNetworkPassword("secret");
	ClearNetworkPassword();
	PollNetwork();
	ClearNetworkGameList();
	EXPECT_TRUE(GetNetworkGameList().empty());
	// The first pair of parentheses returns a callable and the second runs it; run without a
	// provider, it must give an empty list.
	EXPECT_TRUE(NetworkGameListFetch()().entries.empty());
	EXPECT_EQ(NetworkGameListProblem(), "");
	const NetLatencies latencies = GetNetworkLatencies(1);
	EXPECT_EQ(latencies.echoLatency, 0u);
	EXPECT_FALSE(latencies.providerLatency);
}

TEST(SNetTest, CreatingAndLeavingANetworkGameIsLoggedAndAnOfflineOneIsNot)
{
	const std::array<char, 40> info = SeededInfo();
	{
		morvellian::test::NetLogCapture log;
		InstallNetworkBackEnd(std::make_unique<HostingNet>());
		SelectedProvider = NetProvider::ZeroTier;
		int id = -1;
		// A null password makes the game public, so the back end gets ClearPassword, which the
		// fake records as "(public)".
		ASSERT_TRUE(SNetCreateGame("alpha", nullptr, info.data(), info.size(), &id));
		EXPECT_EQ(id, 1);
		EXPECT_TRUE(IsPublicNetworkGame());
		EXPECT_EQ(HostingNet::password, "(public)");
		ASSERT_TRUE(LeaveNetworkGame(0x40000004));
		EXPECT_EQ(HostingNet::left, 0x40000004u);
		// The name is logged in capitals though it was given as "alpha", and the reason 0x40000004
		// is logged as its text.
		EXPECT_EQ(log.text, "Created public ZeroTier multiplayer game 'ALPHA' (player id: 1, seed: 0123456789ABCDEF00000000FFFFFFFF)\n"
		                    "Leaving ZeroTier multiplayer game 'ALPHA' (reason: Vhorak defeated)\n");
	}
	{
		morvellian::test::NetLogCapture log;
		int id = -1;
		// Nothing is installed in this block: it uses the HostingNet of the block above, which is
		// still there after the leave. The null name makes the call ask the back end for its
		// default name.
		ASSERT_TRUE(SNetCreateGame(nullptr, "", info.data(), info.size(), &id));
		EXPECT_EQ(NetworkGameName(), "default name");
		EXPECT_FALSE(IsPublicNetworkGame()) << "an empty password still makes the game private";
		EXPECT_EQ(HostingNet::password, "");
		EXPECT_NE(log.text.find("Created private ZeroTier multiplayer game 'DEFAULT NAME'"), std::string::npos) << log.text;
	}
	{
		morvellian::test::NetLogCapture log;
		SelectedProvider = NetProvider::Offline;
		ASSERT_TRUE(InitNetworkProvider(NetProvider::Offline, nullptr));
		int id = -1;
		ASSERT_TRUE(SNetCreateGame(nullptr, nullptr, info.data(), info.size(), &id));
		EXPECT_EQ(id, 0);
		EXPECT_EQ(NetworkGameName(), "loopback");
		const char text[] = "m";
		ASSERT_TRUE(SNetSendMessage(0, text, 1));
		uint8_t sender = 9;
		void *data = nullptr;
		std::size_t size = 0;
		EXPECT_TRUE(ReceiveNetworkMessage(&sender, &data, &size));
		EXPECT_TRUE(NetworkLockBarrier());
		ASSERT_TRUE(LeaveNetworkGame(3));
		EXPECT_EQ(log.text, "") << "offline games stay out of the log";
		// Leaves no provider behind for the tests that follow.
		DestroyNetworkProvider();
	}
}

TEST(SNetTest, LeaveReasonsAndTheSeedAreWrittenAsTheGameShowsThem)
{
	const struct {
		uint32_t reason;
		const char *text;
	} rows[] = { { 3, "normal exit" }, { 0x40000004, "Vhorak defeated" }, { 0x40000006, "connection timeout" }, { 0x1F, "code 0x0000001F" } };
	for (const auto &row : rows)
		EXPECT_EQ(LeaveReasonText(row.reason), row.text);
	// Each of the four words is padded to eight digits, so 0xA becomes 0000000A and the whole seed
	// has 32 characters.
	EXPECT_EQ(FormatGameSeed({ 0xA, 0xBEEF, 0, 1 }), "0000000A0000BEEF0000000000000001");
	EXPECT_EQ(ConnectionDisplayNames[static_cast<int>(NetProvider::Tcp)], "Client-Server (TCP)");
	EXPECT_EQ(ConnectionDisplayNames[static_cast<int>(NetProvider::PublicLobby)], "Public Lobby");
}

TEST(SNetDeathTest, AContractBreakOfTheCallerAborts)
{
	const std::array<char, 40> info = SeededInfo();
	// The block runs in the death test's child process, so the back end it installs does not reach
	// later tests. The game info is given as 39 bytes, one short of the 40 it needs.
	EXPECT_DEATH(
	    {
		    InstallNetworkBackEnd(std::make_unique<HostingNet>());
		    int id;
		    SNetCreateGame("x", nullptr, info.data(), 39, &id);
	    },
	    "ABORT: morvellian::SNetCreateGame @ ");
	// Asks for the turns of 3 players where the other tests ask for 4.
	EXPECT_DEATH(
	    {
		    InstallNetworkBackEnd(std::make_unique<HostingNet>());
		    SDL_LogSetAllPriority(SDL_LOG_PRIORITY_DEBUG);
		    char *data[4];
		    std::size_t size[4];
		    uint32_t status[4];
		    SNetReceiveTurns(3, data, size, status);
	    },
	    "UNIMPLEMENTED: SNetReceiveTurns @ ");
}

TEST(AsioHookDeathTest, ALibraryErrorEndsInTheFatalErrorDialog)
{
	// Both must hold: exit code 1 and the printed text. The reporter set in the block writes
	// caption and message to stderr, where the pattern can find them.
	EXPECT_EXIT(
	    {
		    SetFatalErrorReporter([](std::string_view caption, std::string_view message) {
			    // A string_view need not end in a zero byte, so the lengths are passed along, as
			    // the int that %.*s requires.
			    std::fprintf(stderr, "DIALOG[%.*s|%.*s]\n", static_cast<int>(caption.size()), caption.data(), static_cast<int>(message.size()), message.data());
		    });
		    // Without an error code the library reports a bad address through its throw hook.
		    (void)asio::ip::make_address("not an address");
	    },
	    testing::ExitedWithCode(1), "DIALOG\\[ASIO Error\\|Invalid argument\n\nThe error occurred at: Source/network/asio_handle_exception.cpp line [0-9]+\\]");
}

} // namespace
} // namespace morvellian::net

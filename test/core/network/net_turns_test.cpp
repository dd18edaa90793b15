/*
 * Checks turn pacing, turn numbering and timeouts against a scripted back end and a clock the
 * tests set by hand. A test changes `transport` to say what the network does, runs a step, then
 * reads from the same object what was sent, received or dropped. Both fixtures make the clock a
 * lambda over `now`, so for the code under test time moves just when a test assigns it. The back
 * end is installed in SetUp and destroyed in TearDown, while the `transport` it works on is still
 * alive. One test starts a real turn thread and meets it in the middle of a step through atomics.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include <SDL.h>

#include "core/network/net_test_support.hpp"
#include "core/network/scripted_net.hpp"
#include "engine/lifecycle.hpp"
#include "multiplayer/game_data.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "multiplayer/net_turns.hpp"
#include "network/network.hpp"

namespace morvellian {
namespace {

// The length matters as much as the value: UpdateTurnSequence is expected to ignore turns of 2 or
// 3 bytes. The bytes are in the machine's own order.
std::vector<uint8_t> TurnBytes(uint32_t turn)
{
	std::vector<uint8_t> bytes(4);
	std::memcpy(bytes.data(), &turn, 4);
	return bytes;
}

TEST(NetTurnPacingTest, ThePacingFollowsTheProvidersCapabilities)
{
	struct Case {
		const char *name;
		net::NetCaps caps;
		TurnPacing expected;
	};
	// Expected values, in order: turns in transit, ticks per update, largest message, bytes per
	// update. At 10 turns per second an update takes 20 / 10 = 2 ticks. In the third case the
	// budget of 18 bytes is too small, so budget and ticks double together three times: 18 to 144
	// and 2 to 16. A rate of 25 counts as 20, which gives 1 tick; dividing by 25 would give 0.
	const std::vector<Case> cases {
		{ "the standard providers", { 36, 0, 512, 0, 4, 1000000, 0, 10, 1 }, { 1, 2, 512, 512 } },
		{ "0 turns in transit count as 1", { 36, 0, 512, 0, 4, 1000000, 0, 10, 0 }, { 1, 2, 512, 512 } },
		{ "1000 bytes per second: 18 doubled to 36, 72, 144", { 36, 0, 512, 0, 4, 1000, 0, 10, 2 }, { 2, 16, 512, 144 } },
		{ "a small largest message caps both", { 36, 0, 100, 0, 2, 1000000, 0, 20, 3 }, { 3, 1, 100, 100 } },
		{ "turns per second outside 1..20", { 36, 0, 512, 0, 4, 1000000, 0, 25, 1 }, { 1, 1, 512, 512 } },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(ComputeTurnPacing(c.caps), c.expected);
	}
}

class NetTurnsTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		InstallNetworkBackEnd(std::make_unique<test::ScriptedNet>(transport));
		// The lambda reads the fixture's `now` at each call, so assigning `now` in a test takes
		// effect at once.
		turns.clock = [this] { return now; };
		turns.tickDelay = 50;
	}
	void TearDown() override { DestroyNetworkProvider(); }

	test::Transport transport;
	uint32_t now = 5000;
	NetTurns turns;
};

TEST_F(NetTurnsTest, AtTenTurnsPerSecondTheTurnsAreSyncedEverySecondTickAndReceivedEveryFourthSync)
{
	transport.turnsThere = true;
	// The second argument asks for the turn thread; without it the test calls ReceiveTurns itself,
	// once per tick.
	turns.StartTurnThread(false, false);
	EXPECT_FALSE(turns.IsTurnThreadRunning()) << "a solo game paces on the game thread";
	std::vector<int> syncTicks;
	std::vector<int> receiveTicks;
	for (int tick = 1; tick <= 17; ++tick) {
		// Comparing the counter before and after the call shows whether this very tick fetched
		// turns from the provider.
		const int receivesBefore = transport.turnReceives;
		bool sendAsync = false;
		ASSERT_TRUE(turns.ReceiveTurns(sendAsync));
		if (sendAsync)
			syncTicks.push_back(tick);
		if (transport.turnReceives != receivesBefore)
			receiveTicks.push_back(tick);
	}
	EXPECT_EQ(syncTicks, (std::vector<int> { 1, 3, 5, 7, 9, 11, 13, 15, 17 }));
	// A sync every 2 ticks and a receive every 4 syncs make 8 ticks between receives: 1, 9, 17.
	EXPECT_EQ(receiveTicks, (std::vector<int> { 1, 9, 17 }));
	EXPECT_EQ(turns.lastTick, 5000u + 17 * 50) << "every taken tick advances the clock by one delay";
}

TEST_F(NetTurnsTest, TurnsThatDoNotArriveHoldTheClockAndTheFirstArrivalRestartsIt)
{
	turns.StartTurnThread(false, false);
	bool sendAsync = true;
	EXPECT_FALSE(turns.ReceiveTurns(sendAsync));
	EXPECT_EQ(turns.lastTick, 5000u);
	EXPECT_FALSE(turns.turnsReceivedOnce);
	// The clock jumps 4000 ms while the turns are missing. Without the restart the tick would
	// leave lastTick at 5050, and the game would have to catch up on the whole wait.
	now = 9000;
	transport.turnsThere = true;
	EXPECT_TRUE(turns.ReceiveTurns(sendAsync));
	EXPECT_EQ(turns.lastTick, 9050u) << "restarted at the arrival, then one tick";
}

// With 2 ticks per update and 4 updates per turn, a turn covers 8 ticks, so turn 40 gives a loop
// counter of 320 and a next sequence of 41. A newcomer's turn carries NewcomerTurnMark on top of
// its number; the mark must be taken off before counting, so mark | 8 leads to 9 and 64.
TEST_F(NetTurnsTest, TheTurnSequenceFollowsWholeTurnsAndHandsNewcomersTheirLevelData)
{
	struct Case {
		const char *name;
		uint8_t localSlot;
		std::array<std::vector<uint8_t>, 4> bytes;
		uint32_t sequence;
		uint32_t counter;
		int sendTo;     ///< slot the local player owes level data, -1 none
		uint8_t sender; ///< the local newcomer's level data sender (4: none)
	};
	const auto status = std::array<uint32_t, 4> { net::TurnStatusConnected | net::TurnStatusArrived, net::TurnStatusConnected | net::TurnStatusArrived,
		net::TurnStatusConnected | net::TurnStatusArrived, 0 };
	const std::vector<Case> cases {
		{ "a plain turn", 0, { TurnBytes(40), {}, {}, {} }, 41, 2 * 40 * 4, -1, 4 },
		{ "0x7FFFFFFF is read as 0xFFFF", 0, { TurnBytes(0x7FFFFFFF), {}, {}, {} }, 0xFFFF + 1, 2 * 0xFFFF * 4, -1, 4 },
		{ "2- and 3-byte turns are ignored", 0, { std::vector<uint8_t> { 40, 0 }, std::vector<uint8_t> { 40, 0, 0 }, {}, {} }, 0, 0, -1, 4 },
		{ "a newcomer in slot 2 gets its data from the lowest other slot", 0, { TurnBytes(7), {}, TurnBytes(NewcomerTurnMark | 8), {} }, 9, 2 * 8 * 4, 2, 4 },
		{ "the local newcomer learns its sender", 2, { TurnBytes(7), {}, TurnBytes(NewcomerTurnMark | 8), {} }, 9, 2 * 8 * 4, -1, 0 },
		{ "another slot serves the newcomer", 1, { TurnBytes(7), {}, TurnBytes(NewcomerTurnMark | 8), {} }, 9, 2 * 8 * 4, -1, 4 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// A new object for each case, so that no sequence or level data flag is carried over from
		// the one before.
		NetTurns fresh;
		fresh.pacing = { 1, 2, 512, 512 };
		fresh.slots.localSlot = c.localSlot;
		// A slot without bytes also gets status 0, so it counts as neither connected nor arrived.
		for (std::size_t i = 0; i < 4; ++i)
			fresh.slotTurns[i] = { c.bytes[i], c.bytes[i].empty() ? 0 : status[i] };
		fresh.UpdateTurnSequence();
		EXPECT_EQ(fresh.turnSequence, c.sequence);
		EXPECT_EQ(fresh.gameLoopCounter, c.counter);
		for (int slot = 0; slot < 4; ++slot)
			EXPECT_EQ(fresh.slots.sendLevelDataTo[slot], slot == c.sendTo) << slot;
		EXPECT_EQ(fresh.slots.levelDataSender, c.sender);
	}
}

TEST_F(NetTurnsTest, SendingFillsTheTurnsInTransitMarksTheNewcomersFirstTurnAndWraps)
{
	// Set before StartTurnThread, so that the limit of 3 is there when the pacing is worked out.
	transport.caps.turnsInTransit = 3;
	turns.StartTurnThread(true, false);
	transport.turnsInTransit = 1;
	// With 1 of 3 turns in transit two go out: 0x7FFFFFFE with the newcomer's mark, then
	// 0x7FFFFFFF as 0xFFFF without it. The return value is the number of the next turn to send.
	EXPECT_EQ(turns.SendTurns(0x7FFFFFFE, 1), 0x10000u) << "0x7FFFFFFF wraps to its low 16 bits";
	EXPECT_EQ(transport.sentTurns, (std::vector<uint32_t> { NewcomerTurnMark | 0x7FFFFFFE, 0xFFFF }));
	transport.sentTurns.clear();
	transport.turnsInTransit = 3;
	// The transit is full, so nothing is sent and the turn number comes back unchanged.
	EXPECT_EQ(turns.SendTurns(5, 1), 5u);
	EXPECT_TRUE(transport.sentTurns.empty());
	// The mark holds for one turn and has to be asked for again.
	turns.MarkNextTurnAsNew();
	transport.turnsInTransit = 2;
	EXPECT_EQ(turns.SendTurns(5, 1), 6u);
	EXPECT_EQ(transport.sentTurns, (std::vector<uint32_t> { NewcomerTurnMark | 5 }));
}

// Alone, a player far behind gets a clock set to the present (5000 + 600 = 5600) and skips the
// lost ticks. With another player connected the clock stays at 5000, because the ticks belong to a
// shared game and have to be played.
TEST_F(NetTurnsTest, ASoloGameTwelveTicksBehindRestartsTheClockInsteadOfCatchingUp)
{
	struct Case {
		const char *name;
		uint32_t behind;
		bool otherConnected;
		bool due;
		bool small;
		uint32_t lastTickAfter;
	};
	const std::vector<Case> cases {
		{ "on time", 0, false, true, true, 5000 },
		{ "one tick behind", 50, false, true, true, 5000 },
		{ "two ticks behind", 100, false, true, false, 5000 },
		{ "ten ticks behind", 500, false, true, false, 5000 },
		{ "twelve ticks behind, alone", 600, false, true, true, 5600 },
		{ "twelve ticks behind, with another player", 600, true, true, false, 5000 },
		{ "not due yet", static_cast<uint32_t>(-10), false, false, true, 5000 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		turns.lastTick = 5000;
		// For "not due yet" the unsigned sum wraps round to 4990, 10 ms before the tick.
		now = 5000 + c.behind;
		bool small = false;
		EXPECT_EQ(turns.IsGameTickDue(&small, c.otherConnected), c.due);
		EXPECT_EQ(small, c.small);
		EXPECT_EQ(turns.lastTick, c.lastTickAfter);
	}
	turns.lastTick = 5025;
	now = 5000;
	// Progress runs to 128 per tick: 25 of 50 ms gives 64. Past the due time it stays at 128,
	// where 55 of 50 ms would otherwise give 140.
	EXPECT_EQ(turns.TickProgress(), 64) << "half a tick to go";
	now = 5030;
	EXPECT_EQ(turns.TickProgress(), 128);
}

TEST_F(NetTurnsTest, StoppingTheTurnThreadInTheMiddleOfItsStepLetsTheStepEndWhole)
{
	// The turn thread's first step is held inside the provider until this thread begins to stop it.
	std::atomic<bool> inside = false;
	std::atomic<bool> released = false;
	transport.beforeTurnsInTransit = [&] {
		// The exchange lets just the first call wait; a later step passes straight through. The
		// wait is bounded, so a failed test still ends.
		if (inside.exchange(true))
			return;
		for (int wait = 0; wait < 5000 && !released; ++wait)
			SDL_Delay(1);
	};
	turns.StartTurnThread(false, true);
	ASSERT_TRUE(turns.IsTurnThreadRunning());
	for (int wait = 0; wait < 5000 && !inside; ++wait)
		SDL_Delay(1);
	ASSERT_TRUE(inside);
	// Released before the stop: a StopTurnThread that waits for the step would otherwise sit until
	// the hook's 5000 waits ran out.
	released = true;
	turns.StopTurnThread();
	EXPECT_FALSE(turns.IsTurnThreadRunning());
	EXPECT_EQ(transport.sentTurns.size(), 1u) << "the step under way sent its turn with the pacing it began with";
	EXPECT_EQ(turns.pacing, (TurnPacing { 0, 2, 0, 0 })) << "then the pacing is cleared but for the update rate";
}

/// The per-tick network step of the services on an opened solo game whose back end is then scripted.
class ProcessNetworkTurnTest : public ::testing::Test {
protected:
	static void EndGame() { ++ended; }
	void SetUp() override
	{
		ended = 0;
		// NetInit puts a solo game on a back end of its own, so the scripted one has to be
		// installed after it.
		ASSERT_TRUE(services.NetInit(true));
		InstallNetworkBackEnd(std::make_unique<test::ScriptedNet>(transport));
		services.turns.clock = [this] { return now; };
		services.turns.lastTick = now;
		SetNetTurnHooks({ &EndGame, nullptr });
	}
	void TearDown() override
	{
		// The hooks go first, so that closing the game cannot reach EndGame. NetGame is global and
		// is reset last, or a gameDestroyed set by one test would end the next one's game.
		SetNetTurnHooks({});
		services.NetClose();
		DestroyNetworkProvider();
		NetGame = {};
	}

	static inline int ended = 0;
	test::Transport transport;
	uint32_t now = 100000;
	MultiplayerServices services;
};

TEST_F(ProcessNetworkTurnTest, SilentPlayersAreDroppedAfterTenSecondsAndTheGameEndsAfterTwenty)
{
	transport.turnStatus = { net::TurnStatusConnected | net::TurnStatusActive, net::TurnStatusConnected, 0, net::TurnStatusConnected | net::TurnStatusActive };
	EXPECT_FALSE(services.ProcessNetworkTurn()) << "the turns are not there";
	EXPECT_TRUE(transport.dropped.empty()) << "no wait timer armed";
	services.turns.StartTurnWaitTimer();
	struct Step {
		uint32_t after;
		std::size_t drops;
		int ended;
	};
	// `drops` is a running total. The limits differ at their edge: a drop happens at exactly 10000
	// ms, while the game ends only once more than 20000 ms have passed.
	for (const Step step : { Step { 9999, 0, 0 }, Step { 10000, 1, 0 }, Step { 20000, 2, 0 }, Step { 20001, 2, 1 } }) {
		SCOPED_TRACE(step.after);
		now = 100000 + step.after;
		EXPECT_FALSE(services.ProcessNetworkTurn());
		EXPECT_EQ(transport.dropped.size(), step.drops);
		EXPECT_EQ(ended, step.ended);
	}
	EXPECT_EQ(transport.dropped.front(), (std::pair<uint8_t, uint32_t> { 1, LeaveReasonTimeout })) << "only the connected slot without a turn in time";

	transport.turnsThere = true;
	EXPECT_TRUE(services.ProcessNetworkTurn());
	EXPECT_FALSE(services.turns.waitTimerArmed) << "turns that arrive disarm the wait";
	EXPECT_FALSE(transport.sentTurns.empty()) << "the local turns went out";
}

TEST_F(ProcessNetworkTurnTest, ADestroyedGameEndsAndANewcomerGetsTheLevelData)
{
	NetSlots[2].sendLevelData = true;
	transport.turnsThere = true;
	EXPECT_TRUE(services.ProcessNetworkTurn());
	EXPECT_FALSE(NetSlots[2].sendLevelData);
	ASSERT_FALSE(transport.sent.empty());
	EXPECT_EQ(transport.sent.back().first, 2) << "the end marker of the level data";

	// The turns are still there, so the false result and the call of EndGame come from this flag
	// alone.
	NetGame.gameDestroyed = true;
	EXPECT_FALSE(services.ProcessNetworkTurn());
	EXPECT_EQ(ended, 1);
}

} // namespace
} // namespace morvellian

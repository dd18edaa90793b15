/*
 * Runs the host-authoritative mode in one process, with a scripted transport in place of the
 * network and a fake world behind the mode's callbacks. A test sets the local slot (0 is the
 * authority, another slot a client), starts the mode and then drives it by moving the clock,
 * running the tick and world steps, or submitting inputs. Results are read from the transport's
 * sent and dropped lists, the engine's pending commands, the session's tables and the counters in
 * the fake world. Mode, session and game data are globals, so the fixture sets them up and clears
 * them around a test. The last test has no fixture and hosts a game over the real TCP back end on
 * the loopback address.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/network/net_test_support.hpp"
#include "core/network/peer_process.hpp"
#include "core/network/scripted_net.hpp"
#include "engine/lifecycle.hpp"
#include "multiplayer/async_net.hpp"
#include "multiplayer/authority_inputs.hpp"
#include "multiplayer/connection_choice.hpp"
#include "multiplayer/game_data.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "multiplayer/player_packets.hpp"
#include "network/network.hpp"
#include "network/tcp_server.hpp"
#include "options/options.hpp"

namespace morvellian {
namespace {

using test::Bytes;
using test::ScriptedNet;
using test::Transport;

/// The world the mode sees in these tests: four slots, a clock and a level key the test sets.
struct FakeWorld {
	uint8_t localSlot = 0;
	// With local slot 0, slot 1 is the one other active player, so a heartbeat round is a single
	// sent packet.
	std::array<bool, 4> active { true, true, false, false };
	std::array<bool, 4> changing {};
	std::array<AsyncTile, 4> tiles {};
	std::array<int32_t, 4> life { 640, 640, 640, 640 };
	// Milliseconds; time stands still unless a test adds to it, which is what makes the exact
	// limits testable.
	uint32_t now = 1000;
	uint32_t key = 5;
	// Texts passed to the authority-lost callback; the size shows how often it was called.
	std::vector<std::string> lost;
	std::vector<int> moved;
	int encodes = 0;
	int predictions = 0;
	std::vector<uint8_t> world { 1, 2, 3, 4 };
};
// The callbacks capture nothing and reach the running test's state through this pointer. It is set
// first in SetUp and cleared last in TearDown, so a callback that runs while the mode or the
// network shuts down still finds the state.
FakeWorld *fake = nullptr;

class AsyncNetTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		fake = &state;
		InstallNetworkBackEnd(std::make_unique<ScriptedNet>(transport));
		previousSlot_ = SetLocalSlotQuery([] { return fake->localSlot; });
		AsyncNetWorld world;
		world.playerActive = [](int slot) { return fake->active[slot]; };
		world.changingLevel = [](int slot) { return fake->changing[slot]; };
		world.playerTile = [](int slot) { return fake->tiles[slot]; };
		world.playerLife = [](int slot) { return fake->life[slot]; };
		world.worldKey = [] { return fake->key; };
		world.moveToAuthorityLevel = [](int slot) {
			fake->moved.push_back(slot);
			return true;
		};
		world.encodeWorld = [] {
			++fake->encodes;
			return fake->world;
		};
		world.predictLocalPlayer = [] { ++fake->predictions; };
		world.authorityLost = [](std::string_view text) { fake->lost.emplace_back(text); };
		world.now = [] { return fake->now; };
		SetAsyncNetWorld(world);
		MultiplayerFlag = true;
		CurrentGameData = {};
		CurrentGameData.syncMode = HostAuthoritativeSyncMode;
		// The game tag is the first seed word XOR the third: 0x11 ^ 0x33 = 0x22. PeerMessage
		// derives its tag the same way, so its packets belong to this game.
		CurrentGameData.gameSeed = { 0x11, 0x22, 0x33, 0x44 };
		AsyncMode = {};
	}

	void TearDown() override
	{
		AsyncNetStop();
		SetAsyncNetWorld({});
		(void)SetLocalSlotQuery(previousSlot_);
		MultiplayerFlag = false;
		CurrentGameData = {};
		AsyncMode = {};
		DestroyNetworkProvider();
		fake = nullptr;
	}

	/// A protocol packet of the kind a peer in `slot` would send: a side message of one byte.
	std::vector<uint8_t> PeerMessage(uint8_t slot, uint8_t kind, uint8_t byte)
	{
		// A second engine, separate from the mode's own, builds the packet as the remote slot
		// would. Its send callback copies the bytes out, since nothing goes through the transport
		// here. The caller then passes them to AsyncNetHandlePacket or queues them as incoming.
		AsyncNetEngine peer;
		peer.Reset(slot, CurrentGameData.gameSeed[0] ^ CurrentGameData.gameSeed[2]);
		std::vector<uint8_t> packet;
		const std::array<uint8_t, 1> payload { byte };
		(void)peer.SendUnreliableMessage(kind, payload, [&packet](uint8_t, std::span<const uint8_t> bytes) { packet.assign(bytes.begin(), bytes.end()); });
		return packet;
	}

	FakeWorld state;
	Transport transport;
	LocalSlotQuery previousSlot_ = nullptr;
};

TEST_F(AsyncNetTest, TheModeStartsOnlyForAMultiplayerGameOfSyncByte167)
{
	struct Row {
		const char *name;
		bool multiplayer;
		uint8_t syncMode;
		bool on;
	};
	const Row rows[] {
		{ "a multiplayer game of 167 is host-authoritative", true, HostAuthoritativeSyncMode, true },
		{ "a joined game of 0 stays lockstep", true, 0, false },
		{ "a solo game", false, HostAuthoritativeSyncMode, false },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		// The transport is shared by the rows, so packets of an earlier row must not be counted in
		// this one.
		transport.sent.clear();
		MultiplayerFlag = row.multiplayer;
		CurrentGameData.syncMode = row.syncMode;
		AsyncNetStart();
		EXPECT_EQ(AsyncMode.enabled, row.on);
		EXPECT_EQ(IsAsyncNetActive(), row.on);
		// The tag is expected in the rows where the mode stays off too.
		EXPECT_EQ(AsyncEngine().GameTag(), 0x11u ^ 0x33u);
		// The first heartbeat goes at once to every other active slot.
		ASSERT_EQ(transport.sent.size(), row.on ? 1u : 0u);
		if (row.on) {
			EXPECT_EQ(transport.sent[0].first, 1);
			EXPECT_EQ(std::vector<uint8_t>(transport.sent[0].second.begin(), transport.sent[0].second.begin() + 4), Bytes({ 'A', 'N', 'E', 'T' }));
		}
		// Stopping gives the simulation back to the local game, whatever the row was.
		AsyncNetStop();
		EXPECT_FALSE(AsyncMode.enabled);
		EXPECT_TRUE(RunsWorldSimulation());
	}
}

TEST_F(AsyncNetTest, ProtocolPacketsAreSwallowedAndNeverParsedAsGameCommands)
{
	// Kind 9 has a handler below that stores what it is given, so a delivery can be told from a
	// packet that was merely taken.
	const std::vector<uint8_t> packet = PeerMessage(1, 9, 0x42);
	std::vector<std::pair<uint8_t, std::vector<uint8_t>>> delivered;
	SetAsyncMessageHandler(9, [&delivered](uint8_t sender, std::span<const uint8_t> bytes) { delivered.emplace_back(sender, std::vector<uint8_t>(bytes.begin(), bytes.end())); });

	// The mode off: taken, but not read.
	EXPECT_TRUE(AsyncNetHandlePacket(1, packet));
	EXPECT_TRUE(delivered.empty());
	// False leaves the packet to the ordinary player packet code. That needs fewer than four bytes
	// or a different fourth byte; a true result keeps the bytes away from the command parser.
	EXPECT_FALSE(AsyncNetHandlePacket(1, Bytes({ 'A', 'N', 'E' }))) << "shorter than the magic";
	EXPECT_FALSE(AsyncNetHandlePacket(1, Bytes({ 'A', 'N', 'E', 'U', 0, 0 })));

	// The receiving pass of player packets hands a protocol packet to the mode, never to the commands.
	struct NoGame final : PlayerPacketGame {
		NetPacketHeader LocalHeader() override { return {}; }
		bool IsNetPlayerValid(uint8_t) override { return true; }
		void ApplyHeader(uint8_t, const NetPacketHeader &) override { ++headers; }
		void ApplyCommand(uint8_t, std::span<const uint8_t>) override { ++commands; }
		void DropPlayer(uint8_t, uint32_t) override { ++drops; }
		// These count the hooks through which a player packet would reach the game; the sum has to
		// stay 0.
		int headers = 0;
		int commands = 0;
		int drops = 0;
	} game;
	PlayerPacketReceiver receiver;
	const std::array<uint32_t, 4> connected { PlayerStatusConnected, PlayerStatusConnected, 0, 0 };
	// The packet that was taken unread above is delivered now that the mode runs.
	AsyncNetStart();
	transport.incoming.emplace_back(1, packet);
	// The packet counts as one processed although no game hook ran; its single payload byte went
	// to the handler of kind 9 instead.
	EXPECT_EQ(ProcessPlayerPackets(game, receiver, connected, 0), 1u);
	EXPECT_EQ(game.headers + game.commands + game.drops, 0);
	EXPECT_EQ(delivered, (std::vector<std::pair<uint8_t, std::vector<uint8_t>>> { { 1, Bytes({ 0x42 }) } }));
	EXPECT_TRUE(AsyncSession().heardFrom[1]);

	// A heartbeat (kind 255) is never dispatched.
	SetAsyncMessageHandler(255, [&delivered](uint8_t, std::span<const uint8_t>) { delivered.emplace_back(9, std::vector<uint8_t> {}); });
	EXPECT_TRUE(AsyncNetHandlePacket(1, PeerMessage(1, 255, 7)));
	EXPECT_EQ(delivered.size(), 1u);
	// The handlers hold a reference to the local list, so they have to be removed before the test
	// returns.
	SetAsyncMessageHandler(9, nullptr);
	SetAsyncMessageHandler(255, nullptr);
}

TEST_F(AsyncNetTest, TheAuthorityDropsASlotItNeverHeardFromAfterFiveSeconds)
{
	struct Row {
		const char *name;
		bool changing;
		bool heard;
		uint32_t waited;
		bool dropped;
	};
	// The limits are exclusive: exactly 5000 ms passes and 5001 drops, or 30000 and 30001 while
	// the slot changes level. One packet is enough to end this check, which is why the third row
	// survives 9000 ms without a second one.
	const Row rows[] {
		{ "5000 ms is still allowed", false, false, 5000, false },
		{ "5001 ms drops it", false, false, 5001, true },
		{ "a slot heard from stays", false, true, 9000, false },
		{ "changing level: 30000 ms allowed", true, false, 30000, false },
		{ "changing level: 30001 ms drops it", true, false, 30001, true },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		transport.dropped.clear();
		state.now = 1000;
		state.changing[1] = row.changing;
		AsyncNetStart();
		// The start and this first pass both happen at 1000 ms, so the row's wait is the whole
		// silence that the second pass sees.
		AsyncNetBeforeTick();
		if (row.heard) {
			EXPECT_TRUE(AsyncNetHandlePacket(1, PeerMessage(1, 255, 7)));
		}
		state.now += row.waited;
		AsyncNetBeforeTick();
		EXPECT_EQ(transport.dropped, row.dropped ? (std::vector<std::pair<uint8_t, uint32_t>> { { 1, LeaveReasonTimeout } }) : (std::vector<std::pair<uint8_t, uint32_t>> {}));
		// Ends the row's session, so that a slot heard from or dropped here does not count as such
		// in the next row.
		AsyncNetStop();
	}
}

TEST_F(AsyncNetTest, AClientEndsTheGameWhenTheAuthorityFallsSilent)
{
	state.localSlot = 1;
	AsyncNetStart();
	EXPECT_TRUE(IsAwaitingFirstWorld());
	EXPECT_FALSE(RunsWorldSimulation()) << "a client predicts its player instead";
	PredictLocalPlayer();
	EXPECT_EQ(state.predictions, 1);

	// Before the first world the client waits 30 s.
	state.now += 30000;
	AsyncNetBeforeTick();
	EXPECT_TRUE(state.lost.empty());
	// The start was at 1000 ms: 31000 is exactly the limit and still allowed, 31001 is past it.
	// The second pass at the same time must not report the loss again.
	state.now += 1;
	AsyncNetBeforeTick();
	AsyncNetBeforeTick();
	EXPECT_EQ(state.lost, std::vector<std::string> { std::string(AuthorityLostText) }) << "said once";

	// Once a world was applied, 10 s of silence end it.
	state.lost.clear();
	// The restart clears the reported loss and begins a new silence at 31001 ms. The applied world
	// is set by hand afterwards and selects the shorter limit, so 41001 passes and 41002 ends the
	// game.
	AsyncNetStart();
	AsyncSession().worldsApplied = 1;
	state.now += 10000;
	AsyncNetBeforeTick();
	EXPECT_TRUE(state.lost.empty());
	state.now += 1;
	AsyncNetBeforeTick();
	EXPECT_EQ(state.lost.size(), 1u);
}

TEST_F(AsyncNetTest, HeartbeatsGoEvery250MsAndOtherLevelsAreJoinedOnTheAuthority)
{
	AsyncNetStart();
	transport.sent.clear();
	AsyncNetBeforeTick();
	// With a last heartbeat time of 0 and the clock at 1000, the first pass is overdue and sends
	// at once. The next one is due 250 ms later: nothing at 1249, one packet at 1250.
	EXPECT_EQ(transport.sent.size(), 1u) << "the start's heartbeat time is 0";
	state.now += 249;
	AsyncNetBeforeTick();
	EXPECT_EQ(transport.sent.size(), 1u);
	state.now += 1;
	AsyncNetBeforeTick();
	EXPECT_EQ(transport.sent.size(), 2u);
	// Three passes ran and each offered slot 1 once; slot 0 is the local player and slots 2 and 3
	// are inactive.
	EXPECT_EQ(state.moved, (std::vector<int> { 1, 1, 1 })) << "only the other active players are offered the move";
}

TEST_F(AsyncNetTest, InteractionsCountWithoutZeroAndCloseWithTheirLevel)
{
	OpenAuthorityInteraction(1, 5);
	EXPECT_FALSE(AsyncSession().interactions[1].active) << "the mode is off";
	AsyncNetStart();
	// The next increment would wrap to 0, which is skipped, so the counter becomes 1.
	AsyncSession().interactions[1].counter = 0xFFFFFFFF;
	OpenAuthorityInteraction(1, 26);
	EXPECT_EQ(AsyncSession().interactions[1].counter, 1u);
	EXPECT_EQ(AsyncSession().interactions[1].kind, 26);
	// The level key at opening is kept with the interaction; the world step compares it with the
	// current key to decide whether to close it.
	EXPECT_EQ(AsyncSession().interactions[1].worldKey, 5u);
	// Slot 4 is past the four player slots. The next call opens one for slot 0, so that the step
	// below has two interactions to tell apart.
	OpenAuthorityInteraction(4, 26);
	OpenAuthorityInteraction(0, 27);
	AuthorityWorldStep();
	EXPECT_TRUE(AsyncSession().interactions[1].active);
	// Closing happens in the world step, not when the life or the key changes, so a step has to
	// run before the result is read.
	state.life[0] = 0;
	AuthorityWorldStep();
	EXPECT_FALSE(AsyncSession().interactions[0].active) << "a dead player's interaction closes";
	EXPECT_TRUE(AsyncSession().interactions[1].active);
	// Slot 1's interaction was opened with key 5 and its player is alive, so the changed key alone
	// closes it.
	state.key = 6;
	AuthorityWorldStep();
	EXPECT_FALSE(AsyncSession().interactions[1].active) << "another level closes it";

	// A targeted spell's cast opens its interaction through the services.
	MultiplayerServices services;
	// Slot 2 is not active in the fake world; opening an interaction does not depend on that.
	services.RecordAuthoritativeAction(2, 33);
	EXPECT_TRUE(AsyncSession().interactions[2].active);
	EXPECT_EQ(AsyncSession().interactions[2].kind, 33);

	state.localSlot = 1;
	// Slot 1's interaction was closed above, so it would be active here only if this call had
	// opened it.
	OpenAuthorityInteraction(1, 5);
	EXPECT_FALSE(AsyncSession().interactions[1].active) << "only the authority opens interactions";
}

TEST_F(AsyncNetTest, TheWorldStepKeeps16RecordsAndBroadcastsAtMostEvery100Ms)
{
	AsyncNetStart();
	for (int tick = 0; tick < 20; ++tick) {
		state.tiles[1] = { tick, tick + 1 };
		AuthorityWorldStep();
		// The clock moves after the step, so the steps run at 1000, 1010 and so on up to 1190 ms.
		// The first one encodes a world, the one at 1100 encodes the second, and the third would
		// be due at 1200, after the loop.
		state.now += 10;
	}
	ASSERT_EQ(AsyncSession().history.size(), AsyncHistoryDepth);
	EXPECT_EQ(AsyncSession().history.back().players[1], (AsyncTile { 19, 20 }));
	// Twenty steps with room for 16 records drop the oldest four, so the front is the step with
	// tick 4 and the back the one with 19.
	EXPECT_EQ(AsyncSession().history.front().players[1], (AsyncTile { 4, 5 }));
	EXPECT_EQ(state.encodes, 2) << "at 0 ms and at 100 ms of the 200";
	ResetAsyncNetHistory();
	EXPECT_TRUE(AsyncSession().history.empty());

	// A player who left empties the history.
	AuthorityWorldStep();
	// This pass notes slot 1 as active. Without it the next pass would see no change from active
	// to inactive and have no reason to empty the history.
	AsyncNetBeforeTick();
	state.active[1] = false;
	AsyncNetBeforeTick();
	EXPECT_TRUE(AsyncSession().history.empty());
	EXPECT_FALSE(AsyncSession().activeSeen[1]);
}

TEST_F(AsyncNetTest, AClientDrawsPlayersAndMonstersSlidingToWhereTheWorldPutThemWithin100Ms)
{
	// Drawn at (100, -40) before the world, at (40, 20) after it, recorded at 1000 ms.
	const AsyncBlend blend { 100, -40, 40, 20, 1000, true };
	struct Row {
		const char *name;
		uint32_t now;
		AsyncPixels offset;
	};
	// The offset is the old position minus the new one, (60, -60), scaled by the time left out of
	// 100 ms. At 33 ms that is 60 * 67 / 100 = 40, and at 99 ms 60 * 1 / 100 = 0; the division
	// rounds towards zero for both signs.
	const Row rows[] {
		{ "right after the world: at the old position", 1000, { 60, -60 } },
		{ "after 33 ms, in integers", 1033, { 40, -40 } },
		{ "after 50 ms, half way", 1050, { 30, -30 } },
		{ "after 99 ms, the last pixel rounds to none", 1099, { 0, 0 } },
		{ "after 100 ms, at the new position", 1100, { 0, 0 } },
		{ "long after", 90000, { 0, 0 } },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		EXPECT_EQ(BlendOffset(blend, row.now), row.offset);
	}
	EXPECT_EQ(BlendOffset({ 100, -40, 40, 20, 1000, false }, 1000), (AsyncPixels {})) << "no record, no slide";

	const AsyncPixels oldPosition { 7, 8 };
	const AsyncPixels newPosition { 40, 20 };
	// The start is (40, 20), the end of the last slide, and not the old position (7, 8) that is
	// passed in. The old position is used when there is no valid earlier record, as in the next
	// call.
	EXPECT_EQ(NextBlend(blend, oldPosition, newPosition, false, 2000), (AsyncBlend { 40, 20, 40, 20, 2000, true }))
	    << "a slide goes on from where the last one ends";
	EXPECT_EQ(NextBlend({}, oldPosition, newPosition, false, 2000), (AsyncBlend { 7, 8, 40, 20, 2000, true })) << "else from the old position";
	// A start equal to the end gives an offset of zero at any time, so the actor appears at its
	// new place without sliding.
	EXPECT_EQ(NextBlend(blend, oldPosition, newPosition, true, 2000), (AsyncBlend { 40, 20, 40, 20, 2000, true }))
	    << "after a sector change from the new position";

	// Only a client of the running mode slides, and never its own player or a slot outside the tables.
	state.localSlot = 1;
	AsyncNetStart();
	// Half of the blend's 100 ms has passed, so a slot that slides shows (30, -30).
	state.now = 1050;
	AsyncSession().playerBlend[0] = blend;
	AsyncSession().playerBlend[1] = blend;
	AsyncSession().monsterBlend[199] = blend;
	EXPECT_EQ(GetPlayerSmoothingOffset(0), (AsyncPixels { 30, -30 }));
	EXPECT_EQ(GetPlayerSmoothingOffset(1), (AsyncPixels {})) << "the local player";
	EXPECT_EQ(GetMonsterSmoothingOffset(199), (AsyncPixels { 30, -30 }));
	// Monster 199 is the last one in the table; 200 and player slot 4 are past the end and must
	// give no offset rather than read beyond it.
	EXPECT_EQ(GetMonsterSmoothingOffset(200), (AsyncPixels {}));
	EXPECT_EQ(GetPlayerSmoothingOffset(4), (AsyncPixels {}));
	ResetAsyncNetHistory();
	EXPECT_EQ(GetPlayerSmoothingOffset(0), (AsyncPixels {})) << "a Survivors travel forgets the slides";
	AsyncSession().playerBlend[0] = blend;
	state.localSlot = 0;
	EXPECT_EQ(GetPlayerSmoothingOffset(1), (AsyncPixels {})) << "the authority draws where the actors are";
}

TEST_F(AsyncNetTest, TheStatusReportsTheModeAndTheAppliedWorlds)
{
	AsyncNetStatus status = GetAsyncNetStatus();
	EXPECT_FALSE(status.protocolOn);
	// The two flags are independent: the authority flag follows local slot 0 even while no mode
	// runs.
	EXPECT_TRUE(status.isAuthority) << "off, and the authority at the same time";
	state.localSlot = 1;
	AsyncNetStart();
	ASSERT_TRUE(SubmitInputToAuthority(Bytes({ CmdWalk, 1, 2 })));
	// Set by hand, since no world arrives in this test; the status has to copy both values from
	// the session.
	AsyncSession().worldsApplied = 3;
	AsyncSession().lastWorldTick = 40;
	status = GetAsyncNetStatus();
	EXPECT_TRUE(status.protocolOn);
	EXPECT_FALSE(status.isAuthority);
	EXPECT_EQ(status.pendingCommands, 1u);
	EXPECT_EQ(status.worldsApplied, 3u);
	EXPECT_EQ(status.lastWorldTick, 40u);
}

TEST_F(AsyncNetTest, SideMessagesNeedTheMode)
{
	const std::array<uint8_t, 2> payload { 1, 2 };
	// Both senders report failure and keep nothing for later while the mode is off.
	EXPECT_FALSE(SendAsyncMessage(3, payload));
	EXPECT_FALSE(SubmitAsyncCommand(3, payload));
	EXPECT_FALSE(HasPendingReliableMessages());
	AsyncNetStart();
	AsyncNetBeforeTick(); // slot 1 takes part from now on
	transport.sent.clear();
	// The first message is sent and forgotten, the second is kept until it is acknowledged. Both
	// go out at once to slot 1, which makes two packets.
	EXPECT_TRUE(SendAsyncMessage(3, payload));
	EXPECT_TRUE(SubmitAsyncCommand(3, payload));
	EXPECT_TRUE(HasPendingReliableMessages()) << "until the client acknowledges it";
	EXPECT_EQ(transport.sent.size(), 2u);
}

TEST_F(AsyncNetTest, AClientsInputsTravelToTheAuthorityUntilTheBacklogIsFull)
{
	state.localSlot = 2;
	state.active[2] = true;
	AsyncNetStart();
	transport.sent.clear();
	// Marks the items as already taken from a world, so the store input below has something to
	// reset.
	AsyncSession().inventoryApplied[2] = true;
	MultiplayerServices services;
	EXPECT_TRUE(services.QueueStoreInput(4, 7, 99));
	EXPECT_FALSE(AsyncSession().inventoryApplied[2]) << "a store input lets the next world rewrite the items";
	ASSERT_EQ(transport.sent.size(), 1u);
	EXPECT_EQ(transport.sent[0].first, 0) << "to the authority";
	EXPECT_EQ(AsyncEngine().PendingCommands().size(), 1u);
	// The store input is the first in the backlog and the loop adds 127 more, which makes 128.
	// Nothing in this test acknowledges them, so the next input is refused on both paths.
	for (std::size_t queued = 1; queued < AsyncMaxQueued; ++queued)
		ASSERT_TRUE(SubmitInputToAuthority(Bytes({ CmdWalk, 5, 6 })));
	EXPECT_FALSE(SubmitInputToAuthority(Bytes({ CmdWalk, 5, 6 }))) << "128 unacknowledged inputs fill the backlog";
	EXPECT_FALSE(services.SubmitAuthorityInput(Bytes({ CmdWalk, 5, 6 })));
}

TEST_F(AsyncNetTest, ASurvivorsGamesInputsTravelOnlyBehindTheirSectorContext)
{
	state.localSlot = 2;
	AsyncNetStart();
	// Static because the wrapper below captures nothing. It keeps its value when the test is
	// repeated in one process, hence the assignment that follows.
	static bool hasContext = false;
	hasContext = false;
	AsyncNetWorld world;
	world.now = [] { return fake->now; };
	world.wrapSurvivorsInput = [](std::span<const uint8_t> input) -> std::optional<std::vector<uint8_t>> {
		// No value means that the input cannot be tied to a sector, and the submit then fails
		// without queueing anything.
		if (!hasContext)
			return std::nullopt;
		return BuildSectorContextPrefix(input, { .enteredEpoch = 1, .identity = 9, .frame = {}, .target = 0 });
	};
	// Replaces the fixture's callbacks with just a clock and the wrapper. The rest are unset from
	// here on, so this test submits inputs and runs no tick or world step.
	SetAsyncNetWorld(world);
	// Selects the Survivors path through the wrapper; with 0 further down, the same input is
	// queued with its bytes unchanged.
	CurrentGameData.modeByte = 1;
	const std::vector<uint8_t> walk = Bytes({ CmdWalk, 5, 6 });
	EXPECT_FALSE(SubmitInputToAuthority(walk)) << "without a context nothing is sent";
	EXPECT_TRUE(AsyncEngine().PendingCommands().empty());
	hasContext = true;
	ASSERT_TRUE(SubmitInputToAuthority(walk));
	const std::vector<async::Command> pending = AsyncEngine().PendingCommands();
	ASSERT_EQ(pending.size(), 1u);
	EXPECT_EQ(pending[0].payload, BuildSectorContextPrefix(walk, { .enteredEpoch = 1, .identity = 9, .frame = {}, .target = 0 }));
	CurrentGameData.modeByte = 0;
	ASSERT_TRUE(SubmitInputToAuthority(walk));
	EXPECT_EQ(AsyncEngine().PendingCommands().back().payload, walk) << "other games send the input as it is";
}

TEST_F(AsyncNetTest, ARewoundCommandSeesTheMonsterWhereItWasWithinTheWindow)
{
	AsyncNetStart();
	// Ten ticks of history: at tick t the player stands at (t, 0); monster 3 is next to it only at tick 8.
	for (uint32_t tick = 1; tick <= 10; ++tick) {
		AsyncPositionRecord record;
		record.tick = tick;
		record.players[1] = { static_cast<int32_t>(tick), 0 };
		record.monsters[3] = { tick == 8 ? 9 : 50, 0 };
		AsyncSession().history.push_back(record);
	}
	// The rewind counts back from the engine's own tick, so that has to reach 10, the tick of the
	// newest record. The passes have no commands to apply and serve to advance it.
	while (AsyncEngine().Tick() < 10)
		AsyncEngine().ApplyQueuedCommands([](uint8_t, const async::Command &, uint32_t) {});
	const AsyncTile now { 10, 0 };
	const AsyncTile far { 50, 0 };
	// The player is at (10, 0) and the monster at (11, 1), one tile away on both axes, so the
	// current positions suffice and no record is needed.
	EXPECT_TRUE(IsMonsterInRangeAtCommandTime(1, 3, 1, now, { 11, 1 })) << "in range now";
	EXPECT_FALSE(IsMonsterInRangeAtCommandTime(1, 3, 1, now, far)) << "no rewind depth";
	AsyncSession().rewindDepth[1] = 2;
	// 10 - 2 = 8: in that record the player is at (8, 0) and the monster at (9, 0), next to each
	// other. In the record of tick 9 the monster is at (50, 0).
	EXPECT_TRUE(IsMonsterInRangeAtCommandTime(1, 3, 1, now, far)) << "the record of tick 8";
	AsyncSession().rewindDepth[1] = 1;
	EXPECT_FALSE(IsMonsterInRangeAtCommandTime(1, 3, 1, now, far)) << "the record of tick 9";
	// Without the records of ticks 6 to 8, a depth of 2 goes no further back than tick 6: the monster next
	// to the player at tick 5 does not count.
	AsyncSession().rewindDepth[1] = 2;
	std::erase_if(AsyncSession().history, [](const AsyncPositionRecord &record) { return record.tick >= 6 && record.tick <= 8; });
	// With ticks 6 to 8 erased, index 4 holds tick 5, where the player is at (5, 0). Putting the
	// monster at (6, 0) makes this record match, so a search that went back too far would wrongly
	// return true.
	AsyncSession().history[4].monsters[3] = { 6, 0 };
	ASSERT_EQ(AsyncSession().history[4].tick, 5u);
	EXPECT_FALSE(IsMonsterInRangeAtCommandTime(1, 3, 1, now, far));
	AsyncSession().rewindDepth[1] = 4;
	EXPECT_FALSE(IsMonsterInRangeAtCommandTime(1, 3, 1, now, far)) << "the window ends at tick 6 whatever the depth";
}

TEST_F(AsyncNetTest, AClientSendsItsItemUsesAndItemSpellsToTheAuthority)
{
	state.localSlot = 1;
	AsyncNetStart();
	const auto itemOf = [](item_misc_id kind, ItemType type = ItemType::Misc) {
		Item item;
		item.type = type;
		item.miscId = kind;
		// The seed travels with the location, so the authority receives both the place and the
		// identity of the item meant.
		item.seed = 0xBEEF;
		return item;
	};
	struct Row {
		const char *name;
		int location;
		Item item;
		bool sent;
	};
	// The rows touch the borders of the accepted locations: 7 is taken and body slot 6 is not, 47
	// is taken and 55, past the belt, is not. A false result leaves the use to the caller.
	const std::vector<Row> rows {
		{ "a potion on belt slot 47", 47, itemOf(item_misc_id::Heal), true },
		{ "an elixir in the inventory", 7, itemOf(item_misc_id::ElixirStr), true },
		{ "a scroll is used here", 47, itemOf(item_misc_id::Scroll), false },
		{ "a rune is used here", 8, itemOf(item_misc_id::RuneOfFire), false },
		{ "a note is used here", 8, itemOf(item_misc_id::Note), false },
		{ "gold is used here", 8, itemOf(item_misc_id::None, ItemType::Gold), false },
		{ "a body slot", 6, itemOf(item_misc_id::Heal), false },
		{ "past the belt", 55, itemOf(item_misc_id::Heal), false },
		{ "an empty location", 47, Item {}, false },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		// Nothing is acknowledged here, so the commands of earlier rows stay pending and the row
		// is judged by the growth.
		const std::size_t before = AsyncEngine().PendingCommands().size();
		EXPECT_EQ(QueueUseItemInput(row.location, row.item), row.sent);
		const std::vector<async::Command> pending = AsyncEngine().PendingCommands();
		ASSERT_EQ(pending.size() - before, row.sent ? 1u : 0u);
		if (row.sent) {
			EXPECT_EQ(DecodeUseItemInput(pending.back().payload), (UseItemInput { static_cast<uint32_t>(row.location), 0xBEEF }));
		}
	}
	// A command being carried out may itself use an item; sending that as a new input would submit
	// it again.
	AsyncMode.applyingCommand = true;
	EXPECT_FALSE(QueueUseItemInput(47, itemOf(item_misc_id::Heal))) << "not while a command is carried out";
	EXPECT_FALSE(QueueSpellItemInput(1, 5, 7, 1, 0xBEEF));
	AsyncMode.applyingCommand = false;

	// An identify goes out behind the open interaction of its kind, for a body or inventory location.
	AsyncSession().interactions[1] = { 5, 9, true, 0 };
	std::size_t before = AsyncEngine().PendingCommands().size();
	EXPECT_TRUE(QueueSpellItemInput(1, 5, 8, 2, 0xBEEF));
	ASSERT_EQ(AsyncEngine().PendingCommands().size(), before + 1);
	EXPECT_EQ(DecodeSpellItemInput(AsyncEngine().PendingCommands().back().payload), (SpellItemInput { 9, 5, 8, 0xBEEF }));
	before = AsyncEngine().PendingCommands().size();
	EXPECT_TRUE(QueueSpellItemInput(1, 26, 8, 2, 0xBEEF)) << "another kind: handled, nothing sent";
	// With 2 as the fourth argument, location 8 was accepted above and 9 is the first one past the
	// inventory.
	EXPECT_TRUE(QueueSpellItemInput(1, 5, 9, 2, 0xBEEF)) << "past the inventory: handled, nothing sent";
	AsyncSession().interactions[1].active = false;
	// True tells the caller that the matter is dealt with, so the client does not change the item
	// on its own even when nothing was sent. False, as for slot 2 below, leaves the change to the
	// caller.
	EXPECT_TRUE(QueueSpellItemInput(1, 5, 8, 2, 0xBEEF)) << "no open interaction: handled, nothing sent";
	EXPECT_EQ(AsyncEngine().PendingCommands().size(), before);
	EXPECT_FALSE(QueueSpellItemInput(2, 5, 8, 2, 0xBEEF)) << "another player's item is changed where it is";

	// The authority uses and changes its own items itself.
	AsyncNetStop();
	state.localSlot = 0;
	AsyncNetStart();
	EXPECT_FALSE(QueueUseItemInput(47, itemOf(item_misc_id::Heal)));
	EXPECT_FALSE(QueueSpellItemInput(0, 5, 8, 2, 0xBEEF));
}

// At namespace scope because the handler that fills it captures nothing. It outlives the test, so
// the test clears it before use.
std::vector<NetCommand> locallyApplied;

TEST_F(AsyncNetTest, AClientsCommandsGoToTheAuthorityInsteadOfPlayerPackets)
{
	state.localSlot = 1;
	AsyncNetStart();
	transport.sent.clear();
	const LocalCommandHandler previous = SetLocalCommandHandler([](const NetCommand &command) { locallyApplied.push_back(command); });
	locallyApplied.clear();
	MultiplayerServices services;
	struct Row {
		const char *name;
		std::vector<uint8_t> record;
		bool interaction;
		std::size_t inputs;
		// Expected first byte of the queued payload: the command itself, or the prefix when it
		// travels behind an interaction. No value where nothing is queued.
		std::optional<uint8_t> first = std::nullopt;
	};
	const std::vector<Row> rows {
		{ "a walk", Bytes({ CmdWalk, 5, 6 }), false, 1, uint8_t { CmdWalk } },
		{ "a remote disarm without an open interaction is not sent", Bytes({ CmdDisarmObjectAt, 5, 6 }), false, 0, std::nullopt },
		{ "... and with one it travels behind the interaction's counter", Bytes({ CmdDisarmObjectAt, 5, 6 }), true, 1, uint8_t { InputInteractionPrefix } },
		{ "a command the authority does not take is not sent", Bytes({ CmdManaShieldOn }), false, 0, std::nullopt },
		{ "a towner talk", Bytes({ CmdTalkToTowner, 5, 6, 3, 0 }), false, 1, uint8_t { CmdTalkToTowner } },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		AsyncSession().interactions[1] = { 28, 4, row.interaction, 0 };
		const std::size_t before = AsyncEngine().PendingCommands().size();
		// True in the rows that send nothing as well: the command has been dealt with and must not
		// fall back to the player packets.
		EXPECT_TRUE(RouteCommandToAuthority(row.record));
		const std::vector<async::Command> pending = AsyncEngine().PendingCommands();
		ASSERT_EQ(pending.size() - before, row.inputs);
		if (row.first) {
			EXPECT_EQ(pending.back().payload[0], *row.first);
		}
	}
	// The towner's number is in the last two bytes of the talk record, 3 and 0, low byte first;
	// the session remembers it.
	EXPECT_EQ(AsyncSession().pendingTownerTalk, 3);
	ASSERT_EQ(locallyApplied.size(), 1u) << "only the walk is carried out at once, for the prediction";
	EXPECT_EQ(locallyApplied[0].x, 5);

	// The services' senders route the same way and leave the player packet buffers empty.
	services.SendLocationCommand(true, CmdWalk, 7, 8);
	EXPECT_EQ(services.highPriorityMessages.used(), 0u);
	EXPECT_EQ(AsyncEngine().PendingCommands().back().payload, Bytes({ CmdWalk, 7, 8 }));
	// While a world is applied a high-priority command is dropped and a low-priority one goes the classic way.
	AsyncMode.applyingWorld = true;
	// False means that the command was not routed. What happens next depends on its priority, and
	// the low-priority buffer below is the one that fills.
	EXPECT_FALSE(RouteCommandToAuthority(Bytes({ CmdWalk, 1, 1 })));
	services.SendLocationCommand(false, CmdWalk, 9, 9);
	EXPECT_NE(services.lowPriorityMessages.used(), 0u);
	AsyncMode.applyingWorld = false;
	(void)SetLocalCommandHandler(previous);
}

TEST(AsyncNetServicesTest, AHostedMultiplayerGameRunsTheModeUntilItCloses)
{
	test::NetLogCapture log;
	NetworkOptions &network = OptionsInstance().Network;
	// The options are shared by the whole process, so the address and the port are saved here and
	// put back at the end.
	char savedBind[sizeof(network.szBindAddress)];
	std::memcpy(savedBind, network.szBindAddress, sizeof(savedBind));
	const unsigned short savedPort = *network.port;
	std::strcpy(network.szBindAddress, "127.0.0.1");
	network.port.SetValue(test::FreePort());
	// There is no fixture here to clear the mode left by an earlier test.
	AsyncMode = {};

	MultiplayerServices services;
	std::string error;
	ASSERT_TRUE(ChooseConnection({ NetProvider::Tcp, GameChoice::Create, "", "", {} }, error));
	ASSERT_TRUE(services.NetInit(false)) << services.connectionError;
	EXPECT_EQ(CurrentGameData.syncMode, HostAuthoritativeSyncMode);
	EXPECT_TRUE(AsyncMode.enabled);
	EXPECT_TRUE(services.IsAsyncNetActive());
	EXPECT_TRUE(services.IsWorldAuthority());
	EXPECT_TRUE(services.RunsWorldSimulation()) << "slot 0 is the authority";
	// The four magic bytes alone decide that a packet belongs to the protocol. The broken rest is
	// dropped and does not reach the command parser.
	EXPECT_TRUE(AsyncNetHandlePacket(1, Bytes({ 'A', 'N', 'E', 'T', 1, 2, 3 }))) << "a broken protocol packet is still taken";
	services.NetClose();
	EXPECT_FALSE(AsyncMode.enabled);
	MultiplayerFlag = false;
	DestroyNetworkProvider();

	// A solo game never turns the mode on.
	ForgetConnectionChoice();
	ASSERT_TRUE(services.NetInit(true));
	// Sync byte 0 keeps a solo game out of the mode, even though the hosted game before it ran
	// with the other value.
	EXPECT_EQ(CurrentGameData.syncMode, 0);
	EXPECT_FALSE(AsyncMode.enabled);
	services.NetClose();
	DestroyNetworkProvider();

	std::memcpy(network.szBindAddress, savedBind, sizeof(savedBind));
	network.port.SetValue(savedPort);
}

} // namespace
} // namespace morvellian

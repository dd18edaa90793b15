#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "core/network/net_test_support.hpp"
#include "multiplayer/buffered_messages.hpp"
#include "multiplayer/game_data.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "multiplayer/player_packets.hpp"

namespace morvellian {
namespace {

using test::Bytes;

/// Records the replayed commands and departures in one list, in the order they came.
std::vector<std::pair<uint8_t, std::vector<uint8_t>>> *replayLog = nullptr;

void RecordDeparture()
{
	for (uint8_t slot = 0; slot < NetSlots.size(); ++slot) {
		if (NetSlots[slot].left && replayLog != nullptr) {
			replayLog->emplace_back(slot, Bytes({ 81, static_cast<int>(NetSlots[slot].leaveReason) }));
			NetSlots[slot].left = false;
		}
	}
}

struct ReplayGame final : PlayerPacketGame {
	NetPacketHeader LocalHeader() override { return {}; }
	bool IsNetPlayerValid(uint8_t slot) override { return valid[slot]; }
	void ApplyHeader(uint8_t, const NetPacketHeader &) override { }
	void ApplyCommand(uint8_t sender, std::span<const uint8_t> record) override
	{
		applied.emplace_back(sender, std::vector<uint8_t>(record.begin(), record.end()));
	}
	void DropPlayer(uint8_t, uint32_t) override { }

	std::array<bool, 4> valid { true, true, true, true };
	std::vector<std::pair<uint8_t, std::vector<uint8_t>>> applied;
};

class BufferedMessagesTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		replayLog = &game.applied;
		previous_ = SetPlayerDepartureHandler(RecordDeparture);
		NetSlots = {};
	}
	void TearDown() override
	{
		SetPlayerDepartureHandler(previous_);
		replayLog = nullptr;
		NetSlots = {};
	}

	BufferedMessages buffered;
	ReplayGame game;

private:
	PlayerDepartureHandler previous_ = nullptr;
};

TEST_F(BufferedMessagesTest, InterleavedSendersAndADepartureReplayInArrivalOrder)
{
	buffered.AllocateBufferedBlock();
	const std::vector<uint8_t> walkA = Bytes({ CmdWalk, 10, 11 });
	const std::vector<uint8_t> walkB = Bytes({ CmdWalk, 20, 21 });
	const std::vector<uint8_t> strength = Bytes({ CmdAddStrength, 1, 0 });
	buffered.QueueBufferedMessage(1, walkA);
	buffered.QueueBufferedMessage(1, strength);
	buffered.QueueBufferedMessage(2, walkB);
	buffered.QueueBufferedPlayerDrop(3, LeaveReasonNormal);
	buffered.QueueBufferedMessage(1, walkA);

	ASSERT_EQ(buffered.blocks().size(), 1u);
	const BufferedMessages::Block &block = buffered.blocks()[0];
	const std::vector<uint8_t> stored(block.data.begin(), block.data.begin() + static_cast<std::ptrdiff_t>(block.used()));
	EXPECT_EQ(stored, Bytes({ 80, 1, CmdWalk, 10, 11, CmdAddStrength, 1, 0, 80, 2, CmdWalk, 20, 21, 80, 3, 81, 3, 3, 0, 0, 0, 80, 1, CmdWalk, 10, 11 }))
	    << "a source marker comes before each change of sender, the departure has its own source marker";

	buffered.RunBufferedMessages(game);
	const std::vector<std::pair<uint8_t, std::vector<uint8_t>>> expected {
		{ 1, walkA }, { 1, strength }, { 2, walkB }, { 3, Bytes({ 81, LeaveReasonNormal }) }, { 1, walkA }
	};
	EXPECT_EQ(game.applied, expected);
	EXPECT_TRUE(buffered.blocks().empty());
	EXPECT_EQ(buffered.state, BufferingState::Normal);
}

TEST_F(BufferedMessagesTest, AnEnormousRecordIsDiscardedAndRecordsNeverSpanBlocks)
{
	test::NetLogCapture log;
	buffered.AllocateBufferedBlock();
	buffered.QueueBufferedMessage(1, std::vector<uint8_t>(BufferedBlockSize + 1, CmdWalk));
	EXPECT_NE(log.text.find("Discarding enormous network message"), std::string::npos);
	ASSERT_EQ(buffered.blocks().size(), 1u);
	EXPECT_EQ(buffered.blocks()[0].used(), 0u) << "nothing of it is stored, not even its source marker";

	// A record that fills the block up to two bytes: the next three-byte record starts a new block.
	std::vector<uint8_t> large(BufferedBlockSize - 4, 0);
	large[0] = CmdWalk;
	buffered.QueueBufferedMessage(1, large);
	EXPECT_EQ(buffered.blocks()[0].free, 2u);
	buffered.QueueBufferedMessage(1, Bytes({ CmdWalk, 1, 2 }));
	ASSERT_EQ(buffered.blocks().size(), 2u);
	EXPECT_EQ(buffered.blocks()[0].free, 2u) << "the record went whole into the new block";
	EXPECT_EQ(buffered.blocks()[1].used(), 3u);
	// A new sender's marker takes the last two bytes of a block; its record starts the next one.
	buffered.QueueBufferedMessage(1, std::vector<uint8_t>(BufferedBlockSize - 3 - 2, 0));
	EXPECT_EQ(buffered.blocks()[1].free, 2u);
	buffered.QueueBufferedMessage(2, Bytes({ CmdWalk, 5, 6 }));
	ASSERT_EQ(buffered.blocks().size(), 3u);
	EXPECT_EQ(buffered.blocks()[1].free, 0u);
	EXPECT_EQ(buffered.blocks()[1].data[BufferedBlockSize - 2], BufferedSourceMarker);
	EXPECT_EQ(buffered.blocks()[2].used(), 3u);
	buffered.FreeBufferedMessages();
	EXPECT_TRUE(buffered.blocks().empty());
}

TEST_F(BufferedMessagesTest, TheReplayStopsAtAMissingSourceABadRecordOrASenderWhoIsGone)
{
	struct Case {
		const char *name;
		uint8_t startSource; ///< the current source before the first record (no marker then)
		uint8_t sender;
		std::vector<uint8_t> record;
		const char *log;
		bool followUp; ///< another record after it, which is lost
	};
	const std::vector<Case> cases {
		{ "a record without a source marker", 1, 1, Bytes({ CmdWalk, 3, 4 }), "Missing source of network message", true },
		{ "an unknown id", NoBufferedSource, 1, Bytes({ 0, 3, 4 }), "Discarding bad network message", true },
		{ "a cut-short record at the end of the block", NoBufferedSource, 1, Bytes({ CmdWalk, 3 }), "Discarding bad network message", false },
		{ "a sender that is no longer valid", NoBufferedSource, 3, Bytes({ CmdWalk, 3, 4 }), "Source of network message is no longer valid", true },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		test::NetLogCapture log;
		game.applied.clear();
		game.valid = { true, true, true, false };
		buffered.AllocateBufferedBlock();
		buffered.currentSource = c.startSource;
		buffered.QueueBufferedMessage(c.sender, c.record);
		if (c.followUp)
			buffered.QueueBufferedMessage(2, Bytes({ CmdWalk, 9, 9 }));
		buffered.RunBufferedMessages(game);
		EXPECT_NE(log.text.find(c.log), std::string::npos) << log.text;
		EXPECT_TRUE(game.applied.empty()) << "the rest of the queue is lost";
		EXPECT_TRUE(buffered.blocks().empty());
		EXPECT_EQ(buffered.state, BufferingState::Normal);
	}
}

TEST_F(BufferedMessagesTest, PlayerInformationOfASenderNotYetValidReplays)
{
	game.valid = { true, false, true, true };
	buffered.AllocateBufferedBlock();
	std::vector<uint8_t> chunk = Bytes({ CmdSendPlayerInfo, 0, 0, 2, 0, 7, 8 });
	buffered.QueueBufferedMessage(1, chunk);
	buffered.RunBufferedMessages(game);
	ASSERT_EQ(game.applied.size(), 1u);
	EXPECT_EQ(game.applied[0].second, chunk);
}

/// A scripted wait: the level data "arrives" after the scripted number of packet passes.
class ScriptedWait final : public LevelDataWait {
public:
	uint32_t NowMs() override { return now; }
	void SendTurns() override { ++turnsSent; }
	uint32_t OwnerTurnsWaiting() override { return ownerTurns; }
	uint32_t TurnsInTransit() override { return 1; }
	void ProcessNetworkPackets() override
	{
		if (!arrivals.empty()) {
			arrivals.front()(*receive);
			arrivals.pop_front();
		}
	}
	bool IsGameTickDue() override { return false; }
	void ReceiveTurns() override { }
	bool IsGameDestroyed() override { return destroyed; }
	uint8_t PlayerSlots() override { return 4; }
	uint8_t LocalSlot() override { return 1; }
	void MarkNextTurnAsNew() override { ++newTurns; }
	bool UiProgressDialog(const std::function<int()> &progress) override
	{
		for (int frame = 0; frame < 200; ++frame) {
			const int value = progress();
			reports.push_back(value);
			if (value == 100 || finishAt == frame)
				return true;
			if (cancelAt == frame)
				return false;
		}
		return false;
	}
	void ShowError(std::string_view caption, std::string_view text) override { errors.emplace_back(std::string(caption) + ": " + std::string(text)); }

	LevelDataReceive *receive = nullptr;
	uint32_t now = 1000;
	uint32_t ownerTurns = 1;
	bool destroyed = false;
	int cancelAt = -1;
	int finishAt = -1;
	int turnsSent = 0;
	int newTurns = 0;
	std::deque<std::function<void(LevelDataReceive &)>> arrivals;
	std::vector<int> reports;
	std::vector<std::string> errors;
};

TEST_F(BufferedMessagesTest, TheWaitReportsNinetyNineAtTheEndMarkerAndOneHundredOnTheNextCall)
{
	LevelDataReceive receive;
	receive.sender = 0;
	ScriptedWait wait;
	wait.receive = &receive;
	// Two imported messages, then the end marker.
	wait.arrivals.emplace_back([](LevelDataReceive &r) { ++r.chunkCounter; });
	wait.arrivals.emplace_back([](LevelDataReceive &r) { ++r.chunkCounter; });
	wait.arrivals.emplace_back([](LevelDataReceive &r) { r.chunkCounter = LevelDataEndSeen; });
	BufferedMessages &store = buffered;
	EXPECT_TRUE(WaitForLevelData(wait, store, receive));
	EXPECT_EQ(wait.reports, (std::vector<int> { 2 * 100 / 37, 3 * 100 / 37, 99, 100 }));
	EXPECT_EQ(store.blocks().size(), 1u) << "the blocks stay for the replay";
	EXPECT_EQ(store.state, BufferingState::Normal);
	EXPECT_TRUE(wait.errors.empty());
}

TEST_F(BufferedMessagesTest, AWaitThatIsCancelledEndsOrLosesItsSenderFails)
{
	struct Case {
		const char *name;
		bool destroyed;
		int cancelAt;
		int finishAt;
		const char *error;
	};
	const std::vector<Case> cases {
		{ "cancelled", false, 0, -1, nullptr },
		{ "the game ended", true, -1, -1, "MorvellianZ: The game ended" },
		{ "the dialog ended before the data was complete", false, -1, 3, "MorvellianZ: Unable to get level data" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		LevelDataReceive receive;
		receive.sender = 0;
		ScriptedWait wait;
		wait.receive = &receive;
		wait.destroyed = c.destroyed;
		wait.cancelAt = c.cancelAt;
		wait.finishAt = c.finishAt;
		BufferedMessages store;
		EXPECT_FALSE(WaitForLevelData(wait, store, receive));
		EXPECT_TRUE(store.blocks().empty());
		EXPECT_EQ(wait.errors.size(), c.error != nullptr ? 1u : 0u);
		if (c.error != nullptr && !wait.errors.empty()) {
			EXPECT_EQ(wait.errors[0], c.error);
		}
	}
}

TEST_F(BufferedMessagesTest, TheProgressWaitsForTheOwnersTurnsAndAsksAnotherPlayerWhenTheSenderIsGone)
{
	LevelDataReceive receive;
	receive.sender = 0;
	ScriptedWait wait;
	wait.receive = &receive;
	wait.ownerTurns = 0;
	EXPECT_EQ(LevelDataProgress(wait, receive, 1000), 0) << "no turns of the owner yet, within 2 s";
	EXPECT_EQ(receive.chunkCounter, 0);
	wait.now = 3001;
	EXPECT_EQ(LevelDataProgress(wait, receive, 1000), 100 / 37) << "after 2 s the wait goes on without them";

	receive.sender = 4;
	EXPECT_EQ(LevelDataProgress(wait, receive, 1000), 0);
	EXPECT_EQ(receive.sender, 1) << "the local player";
	EXPECT_EQ(wait.newTurns, 1);
}

} // namespace
} // namespace morvellian

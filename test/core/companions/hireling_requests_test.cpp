// The player's side of the hireling requests: what each kind of room answers at once, and which event
// commands reach the player.
#include "companions/hireling_requests.hpp"

#include <gtest/gtest.h>

#include "companions/hireling_services.hpp"
#include "engine/lifecycle.hpp"
#include "engine/gameplay_services.hpp"
#include "multiplayer/async_net.hpp"
#include "multiplayer/game_data.hpp"
#include "players/player.hpp"
#include "survivors/survivors_services.hpp"

namespace morvellian {
namespace {

uint8_t localSlot = 0;

class HirelingRequestsTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		Messages().clear();
		previousQuery_ = SetLocalSlotQuery([] { return localSlot; });
		ResetHirelingSerial();
	}
	void TearDown() override
	{
		MultiplayerFlag = false;
		SurvivorsModeActive = false;
		AsyncMode.enabled = false;
		CurrentGameData.syncMode = savedSync_;
		localSlot = 0;
		MyPlayerId = 0;
		SetLocalSlotQuery(previousQuery_);
		Messages().clear();
	}
	static std::vector<PlayerMessage> &Messages() { return GetGameplayServices().playerMessages; }
	/// A client (slot 1) of a host-authoritative room.
	void Client()
	{
		MultiplayerFlag = true;
		AsyncMode.enabled = true;
		CurrentGameData.syncMode = HostAuthoritativeSyncMode;
		localSlot = 1;
		MyPlayerId = 1;
	}

	uint8_t savedSync_ = CurrentGameData.syncMode;
	LocalSlotQuery previousQuery_ = nullptr;
};

TEST_F(HirelingRequestsTest, RoomsWithoutHirelingsAnswerAtOnce)
{
	struct Row {
		const char *room;
		bool multiplayer, survivors;
		std::string text; ///< empty: nothing shown
	};
	const Row rows[] = {
		{ "single player", false, false, "" },
		{ "lockstep", true, false, "Hirelings need a host-authoritative room. This game uses the older lockstep protocol." },
		{ "Survivors co-op", true, true, "Hirelings are not available in Survivors co-op yet." },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.room);
		MultiplayerFlag = row.multiplayer;
		SurvivorsModeActive = row.survivors;
		const std::function<uint32_t()> requests[] = {
			[] { return RequestHireling(1); },
			[] { return RequestHirelingDismiss(3); },
			[] { return RequestHirelingOrder(3, 5, -1, { -5, 300 }); },
		};
		for (const auto &request : requests) {
			Messages().clear();
			EXPECT_EQ(request(), 0U);
			if (row.text.empty()) {
				EXPECT_TRUE(Messages().empty());
			} else {
				ASSERT_EQ(Messages().size(), 1U);
				EXPECT_EQ(Messages().back().text, row.text);
				EXPECT_EQ(Messages().back().flags, TextFlagColorWhitegold);
			}
		}
		// The tavern's hire entry: the refusal in place of the hire screen.
		Messages().clear();
		EXPECT_EQ(GetHirelingServices().RequestHireScreen(), !row.text.empty());
		EXPECT_EQ(Messages().size(), row.text.empty() ? 0U : 1U);
	}
}

TEST_F(HirelingRequestsTest, EventCommandsReachOnlyTheirPlayerFromTheAuthority)
{
	HirelingEvent event { 1, HirelingEventKind::Reply, 1, 0, 1, 5, 3, 1 };
	const auto bytes = WriteHirelingEvent(event);
	// On the authority every event command is ignored.
	MultiplayerFlag = true;
	OnHirelingEventCommand(0, bytes);
	EXPECT_TRUE(Messages().empty());

	Client();
	OnHirelingEventCommand(2, bytes);
	EXPECT_TRUE(Messages().empty()) << "a sender other than player 0";
	event.player = 2;
	OnHirelingEventCommand(0, WriteHirelingEvent(event));
	EXPECT_TRUE(Messages().empty()) << "another player's event";
	OnHirelingEventCommand(0, std::span(bytes).first(14));
	EXPECT_TRUE(Messages().empty()) << "a short event";
	OnHirelingEventCommand(0, bytes);
	ASSERT_EQ(Messages().size(), 1U);
	EXPECT_EQ(Messages().back().text, "The Rogue joins your party.");
}

TEST_F(HirelingRequestsTest, AFullInputBacklogRefusesTheRequestWithItsMessage)
{
	Client();
	// An engine that takes no input.
	AsyncEngine().Reset(4, 1);
	EXPECT_EQ(RequestHirelingOrder(3, 5, -1, { -5, 300 }), 0U);
	ASSERT_EQ(Messages().size(), 1U);
	EXPECT_EQ(Messages().back().text, InputBacklogFullText);
	EXPECT_EQ(Messages().back().flags, TextFlagColorWhitegold);
}

} // namespace
} // namespace morvellian

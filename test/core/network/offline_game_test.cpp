/*
 * Opens and closes real solo games through MultiplayerServices and checks what they leave in the
 * global game state. The first test follows one game on the loopback back end from NetInit to
 * NetClose. The second plays several games in a row and compares the level seeds handed to a hook,
 * with and without a seed in the environment.
 */
#include <array>
#include <cstdlib>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/network/net_test_support.hpp"
#include "multiplayer/game_data.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "network/loopback.hpp"
#include "multiplayer/net_events.hpp"
#include "network/network.hpp"

namespace morvellian {
namespace {

TEST(OfflineGameTest, ASoloGameIsAnOfflineGameOnTheLoopbackBackEnd)
{
	test::NetLogCapture log;
	MultiplayerServices services;
	// Leftovers in both buffers, so that the zero counts after NetInit prove it emptied them.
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
	ASSERT_TRUE(SNetSendMessage(0, text, 4));
	// Starts as 9, which is no player's slot, so the 0 below must have been written by the
	// receive.
	uint8_t sender = 9;
	void *data = nullptr;
	std::size_t size = 0;
	EXPECT_TRUE(ReceiveNetworkMessage(&sender, &data, &size));
	EXPECT_EQ(sender, 0);
	services.NetClose();
	EXPECT_FALSE(net::IsLoopbackGame()) << "closing the game leaves it";
	EXPECT_EQ(log.text.find("multiplayer game"), std::string::npos) << log.text;
	DestroyNetworkProvider();
}

TEST(OfflineGameTest, EverySoloGameHasLevelsOfItsOwnUnlessTheHostGivesTheSeed)
{
	// Static, so that the hook's lambda can fill them without a capture.
	static std::array<uint32_t, 25> levels {};
	static int handed = 0;
	SetNetTurnHooks({ nullptr, nullptr, [](const std::array<uint32_t, 25> &seeds) {
		                 levels = seeds;
		                 ++handed;
	                 },
	    nullptr, nullptr });
	MultiplayerServices services;
	// One solo game: its levels and its game seed, as the next game sees them.
	const auto play = [&services] {
		handed = 0;
		EXPECT_TRUE(services.NetInit(true));
		EXPECT_EQ(handed, 1) << "every game hands the game its level seeds";
		// Copied before the game is closed, so the pair does not depend on what closing does to
		// the global data.
		const std::pair<std::array<uint32_t, 4>, std::array<uint32_t, 25>> game { CurrentGameData.gameSeed, levels };
		services.NetClose();
		DestroyNetworkProvider();
		return game;
	};
	// Leaves out index 0, the town, whose seed is not derived from the game's seed.
	const auto dungeon = [](const std::array<uint32_t, 25> &seeds) { return std::vector<uint32_t>(seeds.begin() + 1, seeds.end()); };

	// A value inherited from the environment would give both games the same seed and fail the
	// comparison.
	unsetenv("SKARVENDEL_HOST_GAME_SEED");
	const auto first = play();
	const auto second = play();
	EXPECT_NE(first.first, second.first) << "each game takes a seed of its own";
	EXPECT_NE(dungeon(first.second), dungeon(second.second)) << "and with it levels of its own";
	for (const auto &game : { first, second })
		EXPECT_EQ(dungeon(game.second), dungeon(LevelSeedsFromGameSeed(game.first))) << "the levels come from the game's seed";

	// A seed given by the host makes the same levels in every game; the town is each game's own.
	setenv("SKARVENDEL_HOST_GAME_SEED", "77", 1);
	const auto fixed = play();
	const auto again = play();
	unsetenv("SKARVENDEL_HOST_GAME_SEED");
	EXPECT_EQ(fixed.first, GameSeedFromNumber(77));
	EXPECT_EQ(dungeon(fixed.second), dungeon(LevelSeedsFromGameSeed(GameSeedFromNumber(77))));
	EXPECT_EQ(dungeon(again.second), dungeon(fixed.second));
	// Even with the seed fixed at 77 the town differs from game to game, which is why `dungeon`
	// skips it.
	EXPECT_NE(again.second[0], fixed.second[0]);
	SetNetTurnHooks({});
}

} // namespace
} // namespace morvellian

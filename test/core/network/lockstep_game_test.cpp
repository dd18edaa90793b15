// Lockstep TCP games between headless peer processes on the loopback address, started through the
// multiplayer start: every peer runs its ticks from the same turns, so the game loop counters of their
// ticks agree; a player joining a running game receives the host's level deltas whole before its first
// tick; a killed peer and a peer stopped past the silence limit are dropped while the others play on, and a
// joiner whose host stopped drops it and ends its game at the limit of the wait; the
// peers of a shared scripted game hold the same world after every tick, over TCP and over ZeroTier nodes on
// the loopback interface that find the game by name, and on the game's own town and first level built
// from a synthetic data folder.
// Every wait reads the peers' event lines, bounded in time.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/network/lockstep_game.hpp"
#include "core/network/loopback_zerotier_node.hpp"
#include "fixtures/datatree/data_tree.hpp"
#include "fixtures/gamedata/game_data.hpp"

namespace {

using morvellian::test::FirstDifference;
using morvellian::test::FreePort;
using morvellian::test::Lines;
using morvellian::test::LockstepGame;
using morvellian::test::Peer;
using morvellian::test::WaitReadingAll;
using morvellian::test::WorldHashes;

/// The counters of a joiner's ticks are a run of the host's, in the same order.
bool IsRunOf(const std::vector<std::string> &part, const std::vector<std::string> &whole)
{
	if (part.empty())
		return false;
	const auto start = std::find(whole.begin(), whole.end(), part.front());
	if (start == whole.end())
		return false;
	const std::size_t offset = static_cast<std::size_t>(start - whole.begin());
	for (std::size_t i = 0; i < part.size() && offset + i < whole.size(); ++i) {
		if (whole[offset + i] != part[i])
			return false;
	}
	return true;
}

/// The game loop counters of the peer's ticks (a tick line of the shared game carries a hash after it).
std::vector<std::string> Counters(const Peer &peer)
{
	std::vector<std::string> counters = Lines(peer, "tick ");
	for (std::string &counter : counters)
		counter = counter.substr(0, counter.find(' '));
	return counters;
}

/// The peer's ticks are a run of the host's, once the host got as far.
bool AgreesWithHost(Peer &host, const Peer &peer)
{
	const std::vector<std::string> ticks = Counters(peer);
	if (ticks.empty())
		return false;
	const std::vector<std::string> seen = Counters(host);
	if (std::find(seen.begin(), seen.end(), ticks.back()) == seen.end() && host.WaitFor("tick " + ticks.back()).empty())
		return false;
	return IsRunOf(ticks, Counters(host));
}

TEST(LockstepGameTest, TwoThreeAndFourPeersRunTheSameTicks)
{
	for (const int count : { 2, 3, 4 }) {
		SCOPED_TRACE(count);
		LockstepGame game;
		Peer &host = game.Host();
		ASSERT_EQ(host.WaitFor("joined "), "joined 0");
		for (int i = 1; i < count; ++i) {
			Peer &joiner = game.Join();
			ASSERT_EQ(joiner.WaitFor("joined "), "joined " + std::to_string(i));
		}
		for (auto &peer : game.peers)
			ASSERT_TRUE(peer->WaitForCount("tick ", 60));
		const std::vector<std::string> hostTicks = Lines(host, "tick ");
		for (std::size_t i = 1; i < game.peers.size(); ++i) {
			ASSERT_TRUE(game.peers[i]->WaitForCount("tick ", 60));
			EXPECT_TRUE(AgreesWithHost(host, *game.peers[i])) << "peer " << i;
		}
		for (auto &peer : game.peers)
			peer->Tell("quit");
		for (auto &peer : game.peers)
			EXPECT_EQ(peer->ExitStatus(), 0);
		EXPECT_FALSE(hostTicks.empty());
	}
}

/// Starts `count` peers of the shared scripted game with `extra` arguments and waits for their worlds'
/// ends; then every peer's hashes agree with the host's tick by tick, its floor is the host's, no sword
/// was taken twice or lost and every command came before its tick.
void PlayScriptedGame(LockstepGame &game, int count, const std::vector<std::string> &extra = {})
{
	std::vector<std::string> world { "--world", "7", "--players", std::to_string(count) };
	world.insert(world.end(), extra.begin(), extra.end());
	Peer &host = game.Host(world);
	ASSERT_EQ(host.WaitFor("joined "), "joined 0");
	for (int i = 1; i < count; ++i)
		ASSERT_EQ(game.Join(world).WaitFor("joined "), "joined " + std::to_string(i));
	for (auto &peer : game.peers)
		ASSERT_EQ(peer->WaitWhileWriting("world done"), "world done");
	const std::map<std::string, std::string> hostHashes = WorldHashes(host);
	ASSERT_GT(hostHashes.size(), 100u);
	std::set<std::string> distinct;
	for (const auto &[tick, hash] : hostHashes)
		distinct.insert(hash);
	EXPECT_GT(distinct.size(), 50u) << "the scripted game changes the world";
	// Swords the heroes took are gone from every floor.
	const std::vector<std::string> hostFloor = Lines(host, "floor items ");
	ASSERT_EQ(hostFloor.size(), 1u);
	EXPECT_LT(std::stoi(hostFloor[0]), 24) << "the players took swords";
	for (std::size_t i = 0; i < game.peers.size(); ++i) {
		const Peer &peer = *game.peers[i];
		EXPECT_EQ(Lines(peer, "floor items "), hostFloor) << "peer " << i;
		EXPECT_EQ(Lines(peer, "swords once "), std::vector<std::string> { "24" }) << "peer " << i << ": no sword taken twice or lost";
		EXPECT_EQ(peer.Count("late "), 0u) << "peer " << i << ": every command came before its tick";
		EXPECT_EQ(FirstDifference(WorldHashes(peer), hostHashes), "") << "peer " << i;
	}
}

void QuitAll(LockstepGame &game)
{
	for (auto &peer : game.peers)
		peer->Tell("quit");
	for (auto &peer : game.peers)
		EXPECT_EQ(peer->ExitStatus(), 0);
}

/// `count` peers play the scripted game with its closing steps and agree on how it ended.
void PlayTheScriptedGameToItsEnd(int count)
{
	LockstepGame game;
	// The closing steps too: two heroes ask for one cap on the same tick, the one who got it puts it
	// down, the other picks it up and wears it, the quest monster dies under their blows, and the
	// last hero summons its golem, and the first hero opens a town portal that the others take.
	PlayScriptedGame(game, count, { "--world-together", "1" });
	// Of the two who asked (the second and third hero, the first two of a game of two) exactly one held
	// the cap, the other wears it at the end, it exists once, and its quest is done, alike on every peer.
	const std::string asked = count > 2 ? "1 2" : "0 1";
	const std::vector<std::string> holders = Lines(*game.peers[0], "cap holders ");
	ASSERT_EQ(holders.size(), 1u);
	ASSERT_EQ(holders[0].size(), 1u) << "exactly one of the two got the cap: " << holders[0];
	ASSERT_NE(asked.find(holders[0]), std::string::npos) << holders[0];
	const std::string wearer = holders[0] == asked.substr(0, 1) ? asked.substr(2, 1) : asked.substr(0, 1);
	// A hero who fell on the way stays behind; who fell is the same on every peer.
	const std::vector<std::string> fallen = Lines(*game.peers[0], "fallen ");
	ASSERT_EQ(fallen.size(), 1u);
	// Every hero starts a point short of the next level: the heroes who killed rose, alike on every peer.
	const std::vector<std::string> risen = Lines(*game.peers[0], "risen a level ");
	ASSERT_EQ(risen.size(), 1u);
	EXPECT_NE(risen[0], "none") << "a kill raised a hero's level";
	std::string others;
	for (int slot = 1; slot < count; ++slot) {
		if (fallen[0].find(std::to_string(slot)) == std::string::npos)
			others += (others.empty() ? "" : ",") + std::to_string(slot);
	}
	for (std::size_t i = 0; i < game.peers.size(); ++i) {
		const Peer &peer = *game.peers[i];
		EXPECT_EQ(Lines(peer, "cap holders "), holders) << "peer " << i;
		EXPECT_EQ(Lines(peer, "cap worn by "), std::vector<std::string> { wearer }) << "peer " << i << ": the other one picked it up and wears it";
		EXPECT_EQ(Lines(peer, "cap copies "), std::vector<std::string> { "1" }) << "peer " << i << ": the cap exists once";
		EXPECT_EQ(Lines(peer, "quest state "), std::vector<std::string> { "3" }) << "peer " << i << ": the quest monster's death ended its quest";
		EXPECT_EQ(Lines(peer, "fallen "), fallen) << "peer " << i;
		EXPECT_EQ(Lines(peer, "risen a level "), risen) << "peer " << i;
		EXPECT_EQ(Lines(peer, "golems of "), std::vector<std::string> { std::to_string(count - 1) })
		    << "peer " << i << ": the last hero's golem came out of its cast and lives";
		EXPECT_EQ(Lines(peer, "portal "), std::vector<std::string> { "open to level 5" }) << "peer " << i;
		EXPECT_EQ(Lines(peer, "in town "), std::vector<std::string> { others.empty() ? "none" : others })
		    << "peer " << i << ": the others still standing took the portal";
	}
	QuitAll(game);
}

// The games of two, three and four peers are tests of their own so that they run side by side.
TEST(LockstepGameTest, TwoPeersPlayTheSameScriptedGameTickByTick)
{
	PlayTheScriptedGameToItsEnd(2);
}

TEST(LockstepGameTest, ThreePeersPlayTheSameScriptedGameTickByTick)
{
	PlayTheScriptedGameToItsEnd(3);
}

TEST(LockstepGameTest, FourPeersPlayTheSameScriptedGameTickByTick)
{
	PlayTheScriptedGameToItsEnd(4);
}

/// `count` peers play the scripted game on two levels and agree on the second.
void GoToTheNextLevelTogether(int count)
{
	LockstepGame game;
	// Each peer's load lasts until its turn thread took a receive of every player's turns, so no peer
	// gets through its load unless the others' turn threads sent their turns meanwhile.
	PlayScriptedGame(game, count, { "--world-levels", "2" });
	Peer &host = *game.peers[0];
	const std::vector<std::string> hostDeltas = Lines(host, "level deltas ");
	ASSERT_EQ(hostDeltas.size(), 1u);
	std::size_t levelTicks = 0;
	for (std::size_t i = 0; i < game.peers.size(); ++i) {
		const Peer &peer = *game.peers[i];
		EXPECT_EQ(Lines(peer, "entered level "), std::vector<std::string> { "6" }) << "peer " << i;
		EXPECT_EQ(Lines(peer, "level deltas "), hostDeltas) << "peer " << i << ": the level left is recorded alike";
		EXPECT_TRUE(Lines(peer, "left ").empty()) << "peer " << i << ": nobody timed out while the others loaded";
		const auto entered = std::find(peer.lines.begin(), peer.lines.end(), "entered level 6");
		// The world's ticks, which carry its hash; those past the script's end do not.
		const auto ticks = std::count_if(entered, peer.lines.end(), [](const std::string &line) { return line.starts_with("tick ") && line.find(' ', 5) != std::string::npos; });
		levelTicks = i == 0 ? static_cast<std::size_t>(ticks) : levelTicks;
		EXPECT_EQ(static_cast<std::size_t>(ticks), levelTicks) << "peer " << i << ": the same ticks on the next level";
	}
	EXPECT_GT(levelTicks, 100u) << "the script goes on on the next level";
	QuitAll(game);
}

TEST(LockstepGameTest, TwoPeersGoToTheNextLevelWhileTheTurnThreadKeepsTurnsFlowingAndStillAgreeTickByTick)
{
	GoToTheNextLevelTogether(2);
}

TEST(LockstepGameTest, ThreePeersGoToTheNextLevelWhileTheTurnThreadKeepsTurnsFlowingAndStillAgreeTickByTick)
{
	GoToTheNextLevelTogether(3);
}

TEST(LockstepGameTest, FourPeersGoToTheNextLevelWhileTheTurnThreadKeepsTurnsFlowingAndStillAgreeTickByTick)
{
	GoToTheNextLevelTogether(4);
}

TEST(LockstepGameTest, APlayerJoiningARunningGameGetsTheLevelDeltasBeforeItsFirstTick)
{
	LockstepGame game;
	Peer &host = game.Host({ "--deltas", "25" });
	ASSERT_EQ(host.WaitFor("joined "), "joined 0");
	ASSERT_TRUE(host.WaitForCount("tick ", 100)) << "the game runs before anybody joins";
	Peer &joiner = game.Join();
	ASSERT_EQ(joiner.WaitFor("joined "), "joined 1");
	const std::string received = joiner.WaitFor("deltas ");
	ASSERT_FALSE(received.empty());
	EXPECT_EQ(host.WaitFor("exported "), "exported 1");
	EXPECT_EQ(host.WaitFor("deltas "), received) << "the joiner holds exactly the host's deltas";
	ASSERT_TRUE(joiner.WaitForCount("tick ", 30));
	EXPECT_TRUE(AgreesWithHost(host, joiner));

	// It leaves with a normal exit, and joins again: the deltas come again.
	joiner.Tell("quit");
	EXPECT_EQ(joiner.ExitStatus(), 0);
	EXPECT_EQ(host.WaitFor("left "), "left 1 normal exit");
	Peer &again = game.Join();
	ASSERT_EQ(again.WaitFor("joined "), "joined 1");
	EXPECT_EQ(again.WaitFor("deltas "), received);
	ASSERT_TRUE(again.WaitForCount("tick ", 30));
	EXPECT_TRUE(AgreesWithHost(host, again));
	host.Tell("quit");
	again.Tell("quit");
}

/// The level hash of each tick past the script's end, by game loop counter.
TEST(LockstepGameTest, FourPeersPlayTheGamesOwnTownAndTwoLevelsAndBackAgreeingTickByTickAndAJoinerFindsTheSecondLevelAsTheyLeftIt)
{
	// The game's own world: the town from the data folder's archive, the first two levels from the game's
	// level seeds, the heroes' commands, the door one of them opens, the item one puts down (after the tile
	// its command names was taken) and another takes, the golem one summons, the shrines of four kinds the heroes use (vitality, experience, gold and
	// the others' life and mana), the monsters' and objects' ticks and the level changes by the game's own
	// level load, down to the second level, back to the first and through a town portal to the town.
	morvellian::test::DataTree tree;
	morvellian::test::WriteGameDataFolder(tree.Dir("game"), 1, false);
	// The game's seed the host gives the game, so that its levels are the same in every run: one whose
	// first level has a door within the heroes' reach and a monster they kill.
	setenv("SKARVENDEL_HOST_GAME_SEED", "3", 1);
	const std::vector<std::string> world { "--world", "7", "--players", "4", "--game-data", tree.Folder("game"), "--game-home", tree.Folder("peers") };
	LockstepGame game;
	Peer &host = game.Host(world);
	ASSERT_EQ(host.WaitFor("joined "), "joined 0");
	for (int i = 1; i < 4; ++i)
		ASSERT_EQ(game.Join(world).WaitFor("joined "), "joined " + std::to_string(i));
	for (auto &peer : game.peers)
		ASSERT_EQ(WaitReadingAll(game, *peer, "world done", std::chrono::seconds(180)), "world done");
	unsetenv("SKARVENDEL_HOST_GAME_SEED");
	const std::map<std::string, std::string> hostHashes = WorldHashes(host);
	ASSERT_GT(hostHashes.size(), 500u);
	std::set<std::string> distinct;
	for (const auto &[tick, hash] : hostHashes)
		distinct.insert(hash);
	EXPECT_GT(distinct.size(), 100u) << "the heroes and the monsters change the world";
	const auto report = [](const Peer &peer) {
		std::vector<std::string> lines;
		for (const char *name : { "route ", "killed ", "doors opened ", "floor items ", "level type ", "put item ", "golem ", "town by portal ", "shrines used ",
		         "shrine experience ", "put tile filled " })
			lines.push_back(name + (Lines(peer, name).empty() ? std::string("?") : Lines(peer, name).front()));
		return lines;
	};
	const std::vector<std::string> hostReport = report(host);
	EXPECT_EQ(hostReport[0], "route 0,1,2,1,0") << "down to the second level and back to the town";
	EXPECT_EQ(hostReport[1], "killed 0,1,2,0") << "monsters of the first level died under the heroes' blows, and of the second under the golem's";
	EXPECT_EQ(hostReport[2], "doors opened 1") << "the door the hero nearest to it opened";
	EXPECT_EQ(hostReport[4], "level type 0") << "back in the town";
	EXPECT_EQ(hostReport[5], "put item carried by 2") << "the item the second hero put down is the third one's alone";
	EXPECT_EQ(hostReport[10], "put tile filled yes") << "the tile the put named was taken before the put's tick";
	EXPECT_EQ(hostReport[6], "golem lived") << "the last hero's golem came out of its cast on the second level";
	EXPECT_EQ(hostReport[7], "town by portal 0,1,2,3") << "every hero left the first level through the first one's portal";
	EXPECT_EQ(hostReport[8], "shrines used 21,29,17,18") << "each hero used the shrine beside it on the first level";
	unsigned level = 0;
	unsigned experience = 0;
	ASSERT_EQ(std::sscanf(hostReport[9].c_str(), "shrine experience level %u experience %u", &level, &experience), 2) << hostReport[9];
	EXPECT_GE(experience, 1000u) << "the shrine of experience gave the second hero its grant";
	for (std::size_t i = 0; i < game.peers.size(); ++i) {
		const Peer &peer = *game.peers[i];
		EXPECT_EQ(Lines(peer, "entered level "), (std::vector<std::string> { "1", "2", "1", "0" })) << "peer " << i;
		EXPECT_EQ(Lines(peer, "level deltas "), Lines(host, "level deltas ")) << "peer " << i << ": every level left is recorded alike";
		EXPECT_EQ(peer.Count("late "), 0u) << "peer " << i << ": every command came before its tick";
		EXPECT_EQ(FirstDifference(WorldHashes(peer), hostHashes), "") << "peer " << i;
		EXPECT_EQ(report(peer), hostReport) << "peer " << i;
	}
	// Once the last player left, another joins in its slot and enters the second level: it makes the level
	// from the game's seed and the level deltas the host sends, and finds it as the others left it (its
	// live monsters where they stood with their life, its objects with the doors' state, its floor items).
	const std::vector<std::string> left = Lines(host, "level left 2 ");
	ASSERT_EQ(left.size(), 1u);
	for (std::size_t i = 1; i < game.peers.size(); ++i)
		EXPECT_EQ(Lines(*game.peers[i], "level left 2 "), left) << "peer " << i;
	Peer *joined = nullptr;
	ASSERT_NO_FATAL_FAILURE(LeaveAndJoinAgain(game, host, world, joined));
	Peer &joiner = *joined;
	for (int k = 0; k < 10; ++k) {
		const std::string line = WaitReadingAll(game, joiner, "level hash ", std::chrono::seconds(30));
		ASSERT_FALSE(line.empty());
		EXPECT_EQ(line.substr(line.rfind(' ') + 1), left[0]) << line;
	}
	for (Peer *peer : { game.peers[0].get(), game.peers[1].get(), game.peers[2].get(), &joiner }) {
		peer->Tell("quit");
		EXPECT_EQ(peer->ExitStatus(), 0);
	}
}

std::map<std::string, std::string> LevelHashes(const Peer &peer)
{
	std::map<std::string, std::string> hashes;
	for (const std::string &line : Lines(peer, "level hash ")) {
		const std::size_t space = line.find(' ');
		hashes[line.substr(0, space)] = line.substr(space + 1);
	}
	return hashes;
}

/// The "taken ITEMS killed MONSTERS" of a "delta changes" line, as numbers.
std::pair<int, int> DeltaChanges(const std::string &line)
{
	int taken = -1;
	int killed = -1;
	(void)std::sscanf(line.c_str(), "delta changes taken %d killed %d", &taken, &killed);
	return { taken, killed };
}

/// A player joins the running scripted game: the host exports its deltas to it, it holds exactly them,
/// and its ticks are a run of the host's from its first one.
void JoinTheScriptedGame(LockstepGame &game, Peer &host, const std::string &slot)
{
	Peer &joiner = game.Join({ "--world", "7", "--players", "2", "--world-levels", "2", "--world-running", "6" });
	ASSERT_EQ(joiner.WaitFor("joined "), "joined " + slot);
	EXPECT_EQ(host.WaitFor("exported "), "exported " + slot);
	const std::string exported = host.WaitFor("deltas ");
	const std::string changes = host.WaitFor("delta changes ");
	const auto [taken, killed] = DeltaChanges(changes);
	EXPECT_GT(taken, 0) << "the players took items before the join: " << changes;
	EXPECT_GT(killed, 0) << "the players killed monsters before the join: " << changes;
	// The level the players are on was never left: its live monsters' places and life reached the host's
	// delta through the other player's monster syncs, so the joiner would find them where they stand.
	const std::string live = host.WaitFor("live monsters ");
	EXPECT_EQ(joiner.WaitFor("deltas "), exported) << "the joiner holds exactly the host's deltas";
	EXPECT_EQ(joiner.WaitFor("delta changes "), changes);
	ASSERT_FALSE(live.empty());
	const std::string level = live.substr(14, live.find(' ', 14) - 14);
	EXPECT_EQ(joiner.WaitFor("delta monsters " + level + " "), "delta monsters " + live.substr(14));
	ASSERT_TRUE(joiner.WaitForCount("level hash ", 30));
	EXPECT_TRUE(AgreesWithHost(host, joiner)) << "from its first tick";
	// It made the level the players are on from the deltas: from its first tick its level (the live
	// monsters where they stand, with their life, and the floor items) is the host's.
	const std::map<std::string, std::string> joined = LevelHashes(joiner);
	ASSERT_TRUE(host.WaitForCount("level hash ", 1));
	const std::map<std::string, std::string> hostLevel = LevelHashes(host);
	ASSERT_GE(joined.size(), 30u);
	ASSERT_NE(hostLevel.find(joined.begin()->first), hostLevel.end()) << "the host printed the joiner's first tick";
	std::string differs;
	for (const auto &[tick, hash] : joined) {
		const auto found = hostLevel.find(tick);
		if (found != hostLevel.end() && found->second != hash && differs.empty())
			differs = tick;
	}
	EXPECT_EQ(differs, "") << "the first tick at which the joiner's level is not the host's";
}

TEST(LockstepGameTest, APlayerJoiningTheScriptedGameAtTick600GetsWhatWasTakenAndKilledLeavesAndJoinsAgain)
{
	LockstepGame game;
	const std::vector<std::string> world { "--world", "7", "--players", "2", "--world-levels", "2" };
	Peer &host = game.Host(world);
	ASSERT_EQ(host.WaitFor("joined "), "joined 0");
	Peer &player = game.Join(world);
	ASSERT_EQ(player.WaitFor("joined "), "joined 1");
	// At tick 600 or later, once the script took its items and killed its monsters on both levels.
	ASSERT_TRUE(host.WaitForCountWhileWriting("world done", 1));
	ASSERT_FALSE(host.WaitFor("tick 600").empty());
	JoinTheScriptedGame(game, host, "2");
	Peer &first = *game.peers.back();
	first.Tell("quit");
	EXPECT_EQ(first.ExitStatus(), 0);
	EXPECT_EQ(host.WaitFor("left 2"), "left 2 normal exit");
	EXPECT_EQ(player.WaitFor("left 2"), "left 2 normal exit");
	JoinTheScriptedGame(game, host, "2");
	// The players of the scripted game played it alike and go on in step through the comings and goings.
	ASSERT_TRUE(player.WaitForCountWhileWriting("world done", 1));
	EXPECT_EQ(FirstDifference(WorldHashes(player), WorldHashes(host)), "");
	EXPECT_EQ(player.Count("late "), 0u);
	EXPECT_TRUE(AgreesWithHost(host, player));
	for (Peer *peer : { &host, &player, game.peers.back().get() }) {
		peer->Tell("quit");
		EXPECT_EQ(peer->ExitStatus(), 0);
	}
}

TEST(LockstepGameTest, APlayerJoiningWhileTheOthersPlayGoesOnWithThemOnTheNextLevelTickByTick)
{
	LockstepGame game;
	const std::vector<std::string> world { "--world", "7", "--players", "2", "--world-levels", "4", "--world-joiner", "8" };
	Peer &host = game.Host(world);
	ASSERT_EQ(host.WaitFor("joined "), "joined 0");
	Peer &player = game.Join(world);
	ASSERT_EQ(player.WaitFor("joined "), "joined 1");
	// It comes in while the others play their third level, after they took items and killed monsters on
	// the first two; they wait for it on the fourth, where it plays its part of the script with them.
	ASSERT_EQ(host.WaitFor("entered level 6"), "entered level 6");
	ASSERT_EQ(host.WaitFor("entered level 7"), "entered level 7");
	Peer &joiner = game.Join({ "--world", "7", "--players", "2", "--world-levels", "4", "--world-join", "8" });
	ASSERT_EQ(joiner.WaitFor("joined "), "joined 2");
	EXPECT_EQ(host.WaitFor("exported "), "exported 2");
	ASSERT_FALSE(host.WaitFor("deltas ").empty());
	const std::string changes = host.WaitFor("delta changes ");
	const auto [taken, killed] = DeltaChanges(changes);
	EXPECT_GT(taken, 0) << "the players took items before the join: " << changes;
	EXPECT_GT(killed, 0) << "the players killed monsters before the join: " << changes;
	// The others' monster syncs of the level they play go on reaching its deltas after the export.
	ASSERT_FALSE(joiner.WaitFor("deltas ").empty());
	EXPECT_EQ(joiner.WaitFor("delta changes "), changes) << "the joiner holds what the host's deltas took and killed";
	EXPECT_EQ(joiner.WaitFor("entered level "), "entered level 8");
	for (auto &peer : game.peers)
		ASSERT_EQ(peer->WaitWhileWriting("world done"), "world done");

	const std::map<std::string, std::string> hostHashes = WorldHashes(host);
	const std::map<std::string, std::string> joined = WorldHashes(joiner);
	ASSERT_GT(joined.size(), 100u) << "the joiner plays the fourth level's script";
	EXPECT_GE(std::stoul(joined.begin()->first), 600u) << "its first tick";
	// From its first tick every peer's world (monsters' modes, facings, targets and life, the floor, the
	// heroes) is the same, tick by tick; the others agree on all four levels.
	std::map<std::string, std::string> hostOnLevel;
	for (const auto &[tick, hash] : hostHashes) {
		if (std::stoul(tick) >= std::stoul(joined.begin()->first))
			hostOnLevel[tick] = hash;
	}
	EXPECT_EQ(FirstDifference(joined, hostOnLevel), "") << "the first tick at which the joiner's world is not the host's";
	EXPECT_EQ(FirstDifference(WorldHashes(player), hostHashes), "");
	std::set<std::string> distinct;
	for (const auto &[tick, hash] : joined)
		distinct.insert(hash);
	EXPECT_GT(distinct.size(), 50u) << "the level moves while the joiner plays";
	for (Peer *peer : { &host, &player, &joiner }) {
		EXPECT_EQ(peer->Count("late "), 0u) << "every command, the joiner's too, came before its tick";
		EXPECT_EQ(Lines(*peer, "swords once "), std::vector<std::string> { "24" });
		EXPECT_EQ(Lines(*peer, "floor items "), Lines(host, "floor items "));
	}
	// It leaves with a normal exit; the others play on.
	joiner.Tell("quit");
	EXPECT_EQ(joiner.ExitStatus(), 0);
	EXPECT_EQ(host.WaitFor("left 2"), "left 2 normal exit");
	EXPECT_EQ(player.WaitFor("left 2"), "left 2 normal exit");
	ASSERT_TRUE(host.WaitForCount("tick ", host.Count("tick ") + 20));
	for (Peer *peer : { &host, &player }) {
		peer->Tell("quit");
		EXPECT_EQ(peer->ExitStatus(), 0);
	}
}

/// How many ticks of the shared game, which carry the world's hash, the peer has printed.
std::size_t WorldTicks(const Peer &peer)
{
	return static_cast<std::size_t>(std::count_if(peer.lines.begin(), peer.lines.end(), [](const std::string &line) { return line.starts_with("tick ") && line.find(' ', 5) != std::string::npos; }));
}

/// Whether the peer's tick waits for the slot's turns now: its last "waiting for" line, after its last tick,
/// names the slot.
bool WaitsFor(const Peer &peer, std::size_t slot)
{
	for (auto line = peer.lines.rbegin(); line != peer.lines.rend(); ++line) {
		if (line->starts_with("tick "))
			return false;
		if (line->starts_with("waiting for")) {
			const std::string slots = line->substr(11) + " ";
			return slots.find(" " + std::to_string(slot) + " ") != std::string::npos;
		}
	}
	return false;
}

constexpr std::size_t Unbounded = std::numeric_limits<std::size_t>::max() / 2;

/// How one game of three of the killed-peer runs goes: after how many ticks, and how much later, which
/// joiner is killed, and whether (and for how many ticks) the other is held meanwhile.
struct KillPlan {
	std::size_t killAfter = 0;
	/// With `hold`: the ticks the doomed peer plays while the other is held; none: until it waits
	/// for the held one's turns.
	std::optional<std::size_t> heldTicks;
	std::chrono::milliseconds delay {};
	std::size_t victim = 0;
	bool hold = false;
};

constexpr int KilledPeerGames = 50;

/// The plans of all the killed-peer games, drawn in one sequence so that each game is the same whichever
/// test plays it.
std::vector<KillPlan> KillPlans()
{
	std::mt19937 draw(182);
	std::vector<KillPlan> plans(KilledPeerGames);
	for (KillPlan &plan : plans) {
		plan.killAfter = 1 + draw() % 120;
		plan.delay = std::chrono::milliseconds(draw() % 60);
		plan.victim = 1 + draw() % 2;
		plan.hold = draw() % 2 == 0;
		if (draw() % 3 != 0)
			plan.heldTicks = draw() % 12;
	}
	return plans;
}

/// Plays the killed-peer games [begin, end).
void PlayKilledPeerGames(int begin, int end)
{
	// Games of three, ten at a time; in each one of the joiners is killed after a drawn number of its
	// world's ticks and a drawn part of a tick more (its last packet may then be on its way or not). In every
	// other game the other joiner is held (SIGSTOP) from that tick, as a peer on a loaded machine may be: the
	// doomed one plays a drawn number of ticks more, or in some games as many as it can, but never past the
	// wait for the held one's turns (the held one would be dropped for its silence 10 s on), dies, and once
	// the host (whose server sees the death) has seen it the held one goes on, taking the dead peer's last
	// packets and its departure in one go. What
	// the dead peer sent before it died reaches both survivors alike, so their worlds agree on every tick to
	// the script's end, and the commands that never came are late at the same ticks on both.
	constexpr int AtOnce = 10;
	const std::vector<KillPlan> plans = KillPlans();
	const std::vector<std::string> world { "--world", "7", "--players", "3" };
	for (int first = begin; first < end; first += AtOnce) {
		struct Run : KillPlan {
			LockstepGame game;
			bool holding = false;
			std::optional<std::chrono::steady_clock::time_point> killAt;
			bool killed = false;
		};
		std::vector<std::unique_ptr<Run>> runs;
		for (int i = first; i < std::min(first + AtOnce, end); ++i) {
			auto run = std::make_unique<Run>();
			static_cast<KillPlan &>(*run) = plans[static_cast<std::size_t>(i)];
			ASSERT_EQ(run->game.Host(world).WaitFor("joined "), "joined 0");
			for (int slot = 1; slot < 3; ++slot)
				ASSERT_EQ(run->game.Join(world).WaitFor("joined "), "joined " + std::to_string(slot));
			runs.push_back(std::move(run));
		}
		// Every peer's lines are read as they come, so that no peer waits on a full pipe.
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
		const auto survivorsDone = [&](const Run &run) {
			for (std::size_t i = 0; i < run.game.peers.size(); ++i) {
				if (i != run.victim && run.game.peers[i]->Count("world done") == 0)
					return false;
			}
			return true;
		};
		while (std::chrono::steady_clock::now() < deadline
		    && !std::all_of(runs.begin(), runs.end(), [&](const auto &run) { return run->killed && survivorsDone(*run); })) {
			for (auto &run : runs) {
				for (std::size_t i = 0; i < run->game.peers.size(); ++i) {
					if (!(run->killed && i == run->victim))
						run->game.peers[i]->Drain();
				}
				Peer &victim = *run->game.peers[run->victim];
				Peer &other = *run->game.peers[3 - run->victim];
				if (run->hold && !run->holding && WorldTicks(victim) >= run->killAfter) {
					other.Signal(SIGSTOP);
					run->holding = true;
				}
				const bool played = WorldTicks(victim) >= run->killAfter + (run->hold ? run->heldTicks.value_or(Unbounded) : 0);
				if (!run->killAt && (played || (run->holding && WaitsFor(victim, 3 - run->victim))))
					run->killAt = std::chrono::steady_clock::now() + run->delay;
				if (!run->killed && run->killAt && std::chrono::steady_clock::now() >= *run->killAt) {
					victim.Kill();
					run->killed = true;
					if (run->hold) {
						EXPECT_EQ(run->game.peers[0]->WaitFor("left "), "left " + std::to_string(run->victim) + " connection timeout");
						other.Signal(SIGCONT);
					}
				}
			}
		}
		for (std::size_t r = 0; r < runs.size(); ++r) {
			const Run &run = *runs[r];
			const std::string held = !run.hold ? std::string()
			    : run.heldTicks                ? ", the other held for the last " + std::to_string(*run.heldTicks)
			                                   : ", the other held until it waited for that one's turns";
			SCOPED_TRACE(testing::Message() << "game " << first + static_cast<int>(r) << ": peer " << run.victim << " killed " << run.delay.count() << " ms after "
			                                << run.killAfter + (run.hold ? run.heldTicks.value_or(0) : 0) << " ticks" << held);
			ASSERT_TRUE(run.killed);
			ASSERT_TRUE(survivorsDone(run));
			const Peer &host = *run.game.peers[0];
			const Peer &other = *run.game.peers[3 - run.victim];
			EXPECT_EQ(Lines(host, "left "), std::vector<std::string> { std::to_string(run.victim) + " connection timeout" });
			EXPECT_EQ(Lines(other, "left "), Lines(host, "left "));
			EXPECT_EQ(FirstDifference(WorldHashes(other), WorldHashes(host)), "");
			EXPECT_EQ(Lines(other, "late "), Lines(host, "late "));
			EXPECT_EQ(Lines(other, "floor items "), Lines(host, "floor items "));
		}
		for (auto &run : runs) {
			for (std::size_t i = 0; i < run->game.peers.size(); ++i) {
				if (i != run->victim)
					run->game.peers[i]->Tell("quit");
			}
		}
	}
}

// The fifty games in two tests that run side by side, each ten games at a time.
TEST(LockstepGameTest, APeerKilledAtAnyTickOfTheScriptedGameLeavesTheOthersAgreeingTickByTickInTheFirstGames)
{
	PlayKilledPeerGames(0, KilledPeerGames / 2);
}

TEST(LockstepGameTest, APeerKilledAtAnyTickOfTheScriptedGameLeavesTheOthersAgreeingTickByTickInTheLastGames)
{
	PlayKilledPeerGames(KilledPeerGames / 2, KilledPeerGames);
}

TEST(LockstepGameTest, AStoppedHostIsDroppedByEveryJoinerAtTheSilenceLimit)
{
	LockstepGame game;
	Peer &host = game.Host();
	ASSERT_EQ(host.WaitFor("joined "), "joined 0");
	for (int slot = 1; slot < 3; ++slot)
		ASSERT_EQ(game.Join().WaitFor("joined "), "joined " + std::to_string(slot));
	for (auto &peer : game.peers)
		ASSERT_TRUE(peer->WaitForCount("tick ", 20));
	// The host stops answering, and its server with it: no turn reaches the joiners any more. Each drops
	// the silent host itself, 10 s on.
	const auto stoppedAt = std::chrono::steady_clock::now();
	host.Signal(SIGSTOP);
	for (int slot = 1; slot < 3; ++slot) {
		Peer &joiner = *game.peers[static_cast<std::size_t>(slot)];
		EXPECT_EQ(joiner.WaitFor("left ", std::chrono::seconds(40)), "left 0 connection timeout") << "joiner " << slot;
		EXPECT_GE(std::chrono::steady_clock::now() - stoppedAt, std::chrono::seconds(10)) << "joiner " << slot << ": never before the silence limit";
	}
	host.Signal(SIGCONT);
	QuitAll(game);
}

TEST(LockstepGameTest, AJoinerWhoseHostStoppedDropsItAtTheSilenceLimitAndItsGameEndsAtTheLimitOfTheWait)
{
	// Every turn reaches a joiner through the host's server: with the host stopped, dropping it brings no
	// turn, so the joiner plays no tick alone and the wait ends its game 20 s after it began.
	LockstepGame game;
	Peer &host = game.Host();
	ASSERT_EQ(host.WaitFor("joined "), "joined 0");
	Peer &joiner = game.Join();
	ASSERT_EQ(joiner.WaitFor("joined "), "joined 1");
	ASSERT_TRUE(joiner.WaitForCount("tick ", 20));
	const auto stoppedAt = std::chrono::steady_clock::now();
	host.Signal(SIGSTOP);
	EXPECT_EQ(joiner.WaitFor("left ", std::chrono::seconds(40)), "left 0 connection timeout");
	EXPECT_GE(std::chrono::steady_clock::now() - stoppedAt, std::chrono::seconds(10)) << "never before the silence limit";
	EXPECT_EQ(joiner.WaitFor("game ended", std::chrono::seconds(40)), "game ended");
	EXPECT_GE(std::chrono::steady_clock::now() - stoppedAt, std::chrono::seconds(20)) << "never before the limit of the wait";
	EXPECT_EQ(joiner.ExitStatus(), 0) << "it left the game and ended";
	const auto left = std::find(joiner.lines.begin(), joiner.lines.end(), "left 0 connection timeout");
	const auto ended = std::find(left, joiner.lines.end(), "game ended");
	EXPECT_EQ(std::count_if(left, ended, [](const std::string &line) { return line.starts_with("tick "); }), 0) << "no tick after the host was dropped";
	host.Signal(SIGCONT);
	host.Tell("quit");
	EXPECT_EQ(host.ExitStatus(), 0);
}

TEST(LockstepGameTest, AKilledPeerAndAPeerSilentPastTheLimitAreDroppedWhileTheOthersPlayOn)
{
	// The four play the shared scripted game, so that what the survivors go on with is compared by world.
	const std::vector<std::string> world { "--world", "7", "--players", "4" };
	LockstepGame game;
	Peer &host = game.Host(world);
	ASSERT_EQ(host.WaitFor("joined "), "joined 0");
	Peer &killed = game.Join(world);
	ASSERT_EQ(killed.WaitFor("joined "), "joined 1");
	Peer &stopped = game.Join(world);
	ASSERT_EQ(stopped.WaitFor("joined "), "joined 2");
	Peer &staying = game.Join(world);
	ASSERT_EQ(staying.WaitFor("joined "), "joined 3");
	for (auto &peer : game.peers)
		ASSERT_TRUE(peer->WaitForCount("tick ", 20));

	killed.Kill();
	EXPECT_EQ(host.WaitFor("left 1"), "left 1 connection timeout");
	const std::size_t before = host.Count("tick ");
	ASSERT_TRUE(host.WaitForCount("tick ", before + 20)) << "the others play on";

	// Stopped: its connection stays, its turns do not come; 10 s on it is dropped.
	const auto stoppedAt = std::chrono::steady_clock::now();
	stopped.Signal(SIGSTOP);
	EXPECT_EQ(host.WaitFor("left 2"), "left 2 connection timeout");
	EXPECT_GE(std::chrono::steady_clock::now() - stoppedAt, std::chrono::seconds(10)) << "never before the silence limit";
	const std::size_t after = host.Count("tick ");
	ASSERT_TRUE(host.WaitForCount("tick ", after + 20));
	ASSERT_TRUE(staying.WaitForCount("tick ", staying.Count("tick ") + 20));
	EXPECT_TRUE(AgreesWithHost(host, staying));
	// The survivors' worlds agree tick by tick, before the drops and after them, to the script's end; the
	// script goes on without the dropped players' commands.
	ASSERT_EQ(host.WaitWhileWriting("world done"), "world done");
	ASSERT_EQ(staying.WaitWhileWriting("world done"), "world done");
	const std::map<std::string, std::string> hostHashes = WorldHashes(host);
	ASSERT_GT(hostHashes.size(), 100u);
	EXPECT_EQ(FirstDifference(WorldHashes(staying), hostHashes), "");
	EXPECT_EQ(Lines(staying, "floor items "), Lines(host, "floor items "));
	stopped.Signal(SIGCONT);
	host.Tell("quit");
	staying.Tell("quit");
}

} // namespace

namespace {

TEST(LockstepGameTest, AChatLineReachesOnlyThePlayersItIsForAndAChatCommandReachesNoOne)
{
	LockstepGame game;
	const std::vector<std::string> chat { "--chat", "3", "--password", "secret" };
	Peer &host = game.Host(chat);
	ASSERT_EQ(host.WaitFor("joined "), "joined 0");
	Peer &one = game.Join(chat);
	ASSERT_EQ(one.WaitFor("joined "), "joined 1");
	Peer &two = game.Join(chat);
	ASSERT_EQ(two.WaitFor("joined "), "joined 2");
	EXPECT_EQ(two.WaitFor("automap Game: "), "automap Game: 127.0.0.1:" + game.port);
	for (Peer *peer : { &host, &one, &two })
		EXPECT_EQ(peer->WaitFor("automap Password: "), "automap Password: secret") << "the automap names the game's password";

	// Lines from one sender arrive in order: the line to everybody comes after the one to player 2 alone.
	EXPECT_EQ(two.WaitFor("chat "), "chat Peer 0 (lvl 1): to two");
	EXPECT_EQ(two.WaitFor("chat "), "chat Peer 0 (lvl 1): to all");
	EXPECT_EQ(one.WaitFor("chat "), "chat Peer 0 (lvl 1): to all") << "player 1 never got the line for player 2";
	EXPECT_EQ(host.WaitFor("chat "), "chat Peer 0 (lvl 1): to all") << "the sender's own log holds what it sent to itself";
	const std::string reply = host.WaitFor("reply ");
	EXPECT_TRUE(reply.starts_with("reply Seedinfo for dungeon level 0|seed: ")) << "the command answers here: " << reply;
	for (Peer *peer : { &host, &one, &two }) {
		ASSERT_TRUE(peer->WaitForCount("tick ", 20));
		for (const std::string &line : Lines(*peer, "chat "))
			EXPECT_EQ(line.find("/seedinfo"), std::string::npos) << "the command reached nobody's chat: " << line;
	}
	EXPECT_TRUE(Lines(one, "reply ").empty());
	EXPECT_TRUE(Lines(two, "reply ").empty());
	for (auto &peer : game.peers)
		peer->Tell("quit");
	for (auto &peer : game.peers)
		EXPECT_EQ(peer->ExitStatus(), 0);
}

} // namespace

namespace {

/// The addresses of the nodes of a loopback network of `count`.
std::vector<asio::ip::address> NodeAddresses(int count)
{
	std::vector<asio::ip::address> addresses;
	for (int index = 0; index < count; ++index)
		addresses.emplace_back(asio::ip::address_v6(morvellian::test::LoopbackZeroTierAddress(index)));
	return addresses;
}

/// A ZeroTier game of `count` peer processes, each a node of the loopback network with its own
/// configuration folder: the first hosts under its default name, the others find it by that name. Its
/// port is free on every node's address, where the nodes of other games keep their links' local ports.
struct ZeroTierGame {
	explicit ZeroTierGame(int count)
	    : count(count)
	    , port(std::to_string(morvellian::test::FreePortOn(NodeAddresses(count))))
	    , root(std::filesystem::temp_directory_path() / ("sk-zerotier-" + std::to_string(getpid()) + "-" + port))
	{
	}
	~ZeroTierGame()
	{
		peers.clear();
		std::error_code error;
		std::filesystem::remove_all(root, error);
	}
	std::vector<std::string> Args(const std::vector<std::string> &extra)
	{
		const int index = static_cast<int>(peers.size());
		std::vector<std::string> args { "--zerotier", std::to_string(index) + "/" + std::to_string(count) + "/" + port, "--config-dir",
			(root / ("peer" + std::to_string(index))).string() + "/" };
		args.insert(args.end(), extra.begin(), extra.end());
		return args;
	}
	Peer &Host(const std::vector<std::string> &extra = {})
	{
		peers.push_back(std::make_unique<Peer>(SK_LOCKSTEP_PEER, Args(extra)));
		return *peers.back();
	}
	Peer &Join(const std::string &name, const std::vector<std::string> &extra = {})
	{
		std::vector<std::string> args { "--join", name };
		args.insert(args.end(), extra.begin(), extra.end());
		peers.push_back(std::make_unique<Peer>(SK_LOCKSTEP_PEER, Args(args)));
		return *peers.back();
	}
	int count;
	std::string port;
	std::filesystem::path root;
	std::vector<std::unique_ptr<Peer>> peers;
};

/// The host's game name from its "game NAME" line.
std::string GameName(Peer &host)
{
	const std::string line = host.WaitFor("game ");
	return line.empty() ? std::string() : line.substr(5);
}

TEST(ZeroTierGameTest, ThreePeersFindAGameByNameAndPlayTheSameScriptedGameTickByTick)
{
	ZeroTierGame game(3);
	const std::vector<std::string> world { "--world", "7", "--players", "3" };
	Peer &host = game.Host(world);
	ASSERT_EQ(host.WaitFor("joined "), "joined 0");
	const std::string name = GameName(host);
	ASSERT_EQ(name.size(), 5u);
	for (int i = 1; i < 3; ++i)
		ASSERT_EQ(game.Join(name, world).WaitFor("joined "), "joined " + std::to_string(i));
	for (auto &peer : game.peers)
		ASSERT_EQ(peer->WaitWhileWriting("world done"), "world done");
	const std::map<std::string, std::string> hostHashes = WorldHashes(host);
	ASSERT_GT(hostHashes.size(), 100u);
	for (std::size_t i = 0; i < game.peers.size(); ++i) {
		const Peer &peer = *game.peers[i];
		EXPECT_EQ(Lines(peer, "floor items "), Lines(host, "floor items ")) << "peer " << i;
		EXPECT_EQ(peer.Count("late "), 0u) << "peer " << i;
		EXPECT_EQ(FirstDifference(WorldHashes(peer), hostHashes), "") << "peer " << i;
		// Each node started on a storage folder of its own beneath its configuration folder.
		EXPECT_TRUE(std::filesystem::exists(game.root / ("peer" + std::to_string(i)) / "zerotier" / "identity.public")) << "peer " << i;
	}
	for (auto &peer : game.peers)
		peer->Tell("quit");
	for (auto &peer : game.peers)
		EXPECT_EQ(peer->ExitStatus(), 0);
}

TEST(ZeroTierGameTest, AKilledPeerIsReportedClosedAndDroppedWhileTheOthersPlayOn)
{
	ZeroTierGame game(3);
	Peer &host = game.Host();
	ASSERT_EQ(host.WaitFor("joined "), "joined 0");
	const std::string name = GameName(host);
	Peer &staying = game.Join(name);
	ASSERT_EQ(staying.WaitFor("joined "), "joined 1");
	Peer &killed = game.Join(name);
	ASSERT_EQ(killed.WaitFor("joined "), "joined 2");
	for (auto &peer : game.peers)
		ASSERT_TRUE(peer->WaitForCount("tick ", 20));

	killed.Kill();
	EXPECT_EQ(host.WaitFor("left 2"), "left 2 connection timeout");
	ASSERT_TRUE(host.WaitForCount("tick ", host.Count("tick ") + 20)) << "the others play on";
	ASSERT_TRUE(staying.WaitForCount("tick ", staying.Count("tick ") + 20));
	EXPECT_TRUE(AgreesWithHost(host, staying));
	host.Tell("quit");
	staying.Tell("quit");
	EXPECT_EQ(host.ExitStatus(), 0);
	EXPECT_EQ(staying.ExitStatus(), 0);
}

} // namespace

/*
 * Checks the quest rules by setting global game state (Quests, CurrentLevel, OnSetLevel,
 * SetLevelId), calling one rule and reading the globals back. What is assigned before a call is
 * therefore its input, and the order matters. Effects that leave the quest records show up in
 * three places: the queued multiplayer commands, the recorded item requests and the trigger and
 * missile lists. Since the globals outlive a test, the fixture sets them up and clears them each
 * time, and loops call InitQuests again so that no row inherits the state of the one before.
 */
#include "quests/quests.hpp"

#include <cstring>
#include <set>

#include <gtest/gtest.h>

#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "fixtures/datatables/data_tables.hpp"
#include "fixtures/levels/level_fixtures.hpp"
#include "fixtures/missiles/missile_world.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_services.hpp"
#include "levels/triggers.hpp"
#include "missiles/missile_processing.hpp"
#include "monsters/monster.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "options/options.hpp"
#include "palette/palette.hpp"
#include "players/player.hpp"
#include "players/player_modes.hpp"
#include "towners/towners.hpp"
#include "world/item_creation_services.hpp"
#include "world/towner_data.hpp"

namespace morvellian {
namespace {

// Takes the place of the item services and keeps what a quest sync asks for. The tile is dropped,
// so tests can check which item was requested, its area and the send flag, but not where it lands.
struct RecordingItems : ItemCreationServices {
	void SpawnQuestItemAt(int itemId, Point tile, int randomArea, bool sendItem) override
	{
		questItems.push_back({ itemId, randomArea, sendItem });
		(void)tile;
	}
	struct Call {
		int item;
		int area;
		bool send;
	};
	std::vector<Call> questItems;
};

/// The quest commands the multiplayer services were asked to send: (quest, state).
std::vector<std::pair<int, int>> QuestCommands()
{
	std::vector<std::pair<int, int>> commands;
	for (const NetCommand &command : GetMultiplayerServices().queuedCommands) {
		if (command.id == CmdQuest)
			commands.emplace_back(command.x, command.y);
	}
	return commands;
}

/// The standard quest table, a sample level with one local player, the multiplayer services' queue empty.
class QuestsTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// The table must be loaded, and the multiplayer flag and the options set, before
		// InitQuests below, which derives each quest's state and level from them.
		files.Set("txtdata\\quests\\questdat.tsv", test::QuestDatText(test::StandardQuestRows()));
		LoadQuestData();
		GetMultiplayerServices().queuedCommands.clear();
		MultiplayerFlag = false;
		OptionsInstance().Gameplay.randomizeQuests.SetValue(false);
		OptionsInstance().Gameplay.multiplayerFullQuests.SetValue(false);
		SetItemCreationServices(&items);
		CurrentLevel = 1;
		OnSetLevel = false;
		CurrentLevelType = DTYPE_CATHEDRAL;
		InitQuests();
		TriggerCount = 0;
	}
	void TearDown() override
	{
		// The global services pointer refers to a member that is destroyed with the fixture, so it
		// has to be cleared first.
		SetItemCreationServices(nullptr);
		MultiplayerFlag = false;
		OptionsInstance().Gameplay.randomizeQuests.SetValue(false);
		Quests = {};
		QuestDataTable.clear();
		Towners.clear();
		GetMultiplayerServices().queuedCommands.clear();
		TriggerCount = 0;
		OnSetLevel = false;
		CurrentLevel = 0;
		CurrentLevelType = DTYPE_TOWN;
	}
	test::InMemoryDataFiles files;
	test::SampleMissileWorld world;
	RecordingItems items;
};

TEST_F(QuestsTest, ANewGameTakesItsQuestsFromTheTable)
{
	EXPECT_EQ(Quests[Q_SKELKING].state, QuestInit);
	EXPECT_EQ(Quests[Q_SKELKING].level, 3);
	EXPECT_EQ(Quests[Q_SKELKING].setLevel, SL_SKELKING);
	EXPECT_EQ(Quests[Q_SKELKING].setLevelType, DTYPE_CATHEDRAL);
	EXPECT_EQ(Quests[Q_ROCK].state, QuestInit) << "single player plays every quest";
	EXPECT_EQ(Quests[Q_LTBANNER].progress1, 1);
	EXPECT_EQ(Quests[Q_BETRAYER].progress1, 0);
	EXPECT_EQ(Quests[Q_GARBUD].id, Q_GARBUD);
	EXPECT_EQ(GetQuestDialog(static_cast<uint8_t>(TownerType::Witch), Q_MUSHROOM), 129);
	EXPECT_EQ(GetQuestDialog(static_cast<uint8_t>(TownerType::Healer), Q_MUSHROOM), -1);

	// Without full quests the single-player quests are out and the others take their multiplayer level.
	MultiplayerFlag = true;
	InitQuests();
	EXPECT_EQ(Quests[Q_ROCK].state, QuestNotAvailable);
	EXPECT_EQ(Quests[Q_ROCK].progress2, 2);
	EXPECT_EQ(Quests[Q_BUTCHER].state, QuestInit);
	EXPECT_EQ(Quests[Q_BUTCHER].level, 2);
	EXPECT_EQ(Quests[Q_BETRAYER].progress1, 2);
	// Q_ROCK is now on the current level, so only its state can make the check refuse it.
	// Q_BUTCHER on the same level 4 passes, until OnSetLevel rules it out too.
	Quests[Q_ROCK].level = CurrentLevel = 4;
	EXPECT_FALSE(QuestAvailableHere(Q_ROCK));
	Quests[Q_BUTCHER].level = 4;
	EXPECT_TRUE(QuestAvailableHere(Q_BUTCHER));
	OnSetLevel = true;
	EXPECT_FALSE(QuestAvailableHere(Q_BUTCHER));
}

TEST_F(QuestsTest, TheLevelFifteenSeedRemovesOneQuestOfEachPool)
{
	const std::vector<std::vector<int>> pools { { Q_SKELKING, Q_PWATER }, { Q_BUTCHER, Q_LTBANNER, Q_GARBUD }, { Q_BLIND, Q_ROCK, Q_BLOOD },
		{ Q_MUSHROOM, Q_DUVE, Q_ANVIL }, { Q_VEIL, Q_WARLORD } };
	OptionsInstance().Gameplay.randomizeQuests.SetValue(true);
	std::set<std::vector<int>> outcomes;
	for (const uint32_t seed : { 1u, 2u, 77u, 123456789u, 0xDEADBEEFu }) {
		// InitQuests reads this seed, so it must be in place before the call. Each call also has
		// to bring back the quests the previous seed removed, or the count of 5 below would not
		// hold from seed to seed.
		LevelSeeds.seeds[15] = seed;
		InitQuests();
		std::vector<int> removed;
		for (int q = 0; q < QuestIdCount; ++q) {
			if (Quests[q].state == QuestNotAvailable)
				removed.push_back(q);
		}
		// Five over the whole table and one in each of the five pools together mean that no quest
		// outside the pools is removed.
		ASSERT_EQ(removed.size(), 5u) << seed;
		for (const std::vector<int> &pool : pools) {
			int gone = 0;
			for (const int quest : pool)
				gone += Quests[quest].state == QuestNotAvailable ? 1 : 0;
			EXPECT_EQ(gone, 1) << "seed " << seed;
		}
		InitQuests();
		std::vector<int> again;
		for (int q = 0; q < QuestIdCount; ++q) {
			if (Quests[q].state == QuestNotAvailable)
				again.push_back(q);
		}
		EXPECT_EQ(again, removed) << "the same seed, the same quests";
		outcomes.insert(removed);
	}
	EXPECT_GT(outcomes.size(), 1u);

	// The seed whose second step gives the one state whose absolute value is negative: the second pool's
	// draw of three is then -2.
	uint32_t inverse = 22695477u;
	// Newton's iteration for the inverse of an odd number modulo 2^32. The multiplier times itself
	// is 1 modulo 8, so it starts with 3 correct bits, and each pass doubles them: 6, 12, 24, 48.
	// The fifth pass changes nothing.
	for (int i = 0; i < 5; ++i)
		inverse *= 2u - 22695477u * inverse;
	// Walks the generator backwards, undoing next = state * 22695477 + 1: take off the 1, then
	// multiply by the inverse. `first` is the state before 0x80000000 and `seed` the one before
	// `first`; unsigned wraparound does the modulo.
	const uint32_t first = (0x80000000u - 1u) * inverse;
	const uint32_t seed = (first - 1u) * inverse;
	SetGameRandomSeed(seed);
	// Uses up the draw of the first pool, which has two entries, so that the next one is the
	// second pool's.
	GameRandomBelow(2);
	ASSERT_EQ(GameRandomBelow(3), -2) << "the draw of the most negative state";
	// InitQuestPools is called directly here, without InitQuests to restore the states, so the
	// removals of the last seed must be undone by hand.
	for (Quest &quest : Quests)
		quest.state = QuestInit;
	InitQuestPools(seed);
	EXPECT_EQ(Quests[Q_BUTCHER].state, QuestNotAvailable) << "the pool's first entry goes";
	EXPECT_EQ(Quests[Q_LTBANNER].state, QuestInit);
	EXPECT_EQ(Quests[Q_GARBUD].state, QuestInit);
}

TEST_F(QuestsTest, LevelEntryActivatesQuestsWithinTheirRanges)
{
	// The rows step over the edges of the ranges: Q_SKELKING, whose level is 3, becomes active on
	// 2, 3 and 4 but not on 1 or 5, while Q_BETRAYER does so on 14 and not on 13 or 15.
	const struct {
		int quest;
		int level;
		bool activates;
	} rows[] = { { Q_SKELKING, 1, false }, { Q_SKELKING, 2, true }, { Q_SKELKING, 3, true }, { Q_SKELKING, 4, true }, { Q_SKELKING, 5, false },
		{ Q_BUTCHER, 1, true }, { Q_BUTCHER, 3, true }, { Q_BUTCHER, 4, false }, { Q_BETRAYER, 13, false }, { Q_BETRAYER, 14, true },
		{ Q_BETRAYER, 15, false }, { Q_DARAZO, 23, true }, { Q_DEFILER, 20, false } };
	for (const auto &row : rows) {
		InitQuests();
		GetMultiplayerServices().queuedCommands.clear();
		CurrentLevel = static_cast<uint8_t>(row.level);
		CheckQuestLevelEntry();
		EXPECT_EQ(Quests[row.quest].state, row.activates ? QuestActive : QuestInit) << row.quest << " on " << row.level;
		const std::vector<std::pair<int, int>> commands = QuestCommands();
		// One entry may activate several quests, so only the commands for this row's quest with
		// state 2 (active) are counted: exactly one, or none when it stays as it was.
		EXPECT_EQ(std::count(commands.begin(), commands.end(), std::pair { row.quest, 2 }), row.activates ? 1 : 0);
	}
}

TEST_F(QuestsTest, KillsEndTheirQuestsWithTheCommandsThePartGives)
{
	LevelMonsterTypeCount = 1;
	const int16_t savedType = LevelMonsterTypes[0].typeId;
	Monster monster;
	monster.typeSlot = 0;
	// MT_SKING and MT_CLEAVER are told by their type, with unique id 255. The MT_NZOMBIE rows
	// share a type, so the unique id picks the quest. Ids 0, 2 and 8 send their command even with
	// `send` false, while Q_SKELKING and Q_BETRAYER then send nothing.
	const struct {
		int16_t type;
		uint8_t unique;
		bool send;
		int quest;
		std::vector<std::pair<int, int>> commands;
	} rows[] = {
		{ MT_SKING, 255, false, Q_SKELKING, {} },
		{ MT_SKING, 255, true, Q_SKELKING, { { Q_SKELKING, 3 } } },
		{ MT_CLEAVER, 255, true, Q_BUTCHER, { { Q_BUTCHER, 3 } } },
		{ MT_NZOMBIE, 0, false, Q_GARBUD, { { Q_GARBUD, 3 } } },
		{ MT_NZOMBIE, 2, false, Q_DUVE, { { Q_DUVE, 3 } } },
		{ MT_NZOMBIE, 8, false, Q_WARLORD, { { Q_WARLORD, 3 } } },
		{ MT_NZOMBIE, 4, false, Q_BETRAYER, {} },
		{ MT_NZOMBIE, 4, true, Q_BETRAYER, { { Q_BETRAYER, 3 }, { Q_VHORAK, 2 } } },
	};
	for (const auto &row : rows) {
		InitQuests();
		GetMultiplayerServices().queuedCommands.clear();
		LevelMonsterTypes[0].typeId = row.type;
		monster.uniqueId = row.unique;
		// Cleared for each row, so that the 30 must come from this kill.
		pendingSpeechTicks = 0;
		CheckQuestKill(monster, row.send);
		EXPECT_EQ(Quests[row.quest].state, QuestDone) << row.quest;
		EXPECT_EQ(QuestCommands(), row.commands) << row.quest << " send " << row.send;
		EXPECT_EQ(pendingSpeechTicks, 30) << "the hero speaks after 30 ticks";
	}
	EXPECT_EQ(Quests[Q_BETRAYER].progress1, 7);
	EXPECT_EQ(Quests[Q_BETRAYER].progress2, 4);
	EXPECT_EQ(Quests[Q_VHORAK].state, QuestActive);
	// Two Q_BETRAYER kills ran without a reset of TriggerCount in the loop, and still a single
	// trigger stands.
	ASSERT_EQ(TriggerCount, 1) << "the single return trigger";
	EXPECT_EQ(TriggerList[0].x, 35);
	const auto portal = std::find_if(Missiles.begin(), Missiles.end(), [](const Missile &m) { return m.missileId == MissileID::RedPortal; });
	ASSERT_NE(portal, Missiles.end());
	EXPECT_EQ(portal->position.tile, (WorldTilePosition { 35, 32 }));

	// Without full quests the betrayer's stairs become ways down.
	ClearMissiles();
	MultiplayerFlag = true;
	InitQuests();
	TriggerCount = 0;
	// Each planted piece should yield one trigger. (60, 20) has the lower y yet is expected
	// second, so the list is ordered by x first.
	PieceMap[40][41] = 369;
	PieceMap[60][20] = 369;
	// `monster` still has the type and the unique id 4 of the last row, so this is the betrayer
	// again.
	CheckQuestKill(monster, true);
	ASSERT_EQ(TriggerCount, 2);
	EXPECT_EQ(TriggerList[0].kind, TriggerNextLevel);
	EXPECT_EQ(TriggerList[1].x, 60);
	EXPECT_TRUE(std::none_of(Missiles.begin(), Missiles.end(), [](const Missile &m) { return m.missileId == MissileID::RedPortal; }));
	PieceMap[40][41] = PieceMap[60][20] = 0;
	LevelMonsterTypes[0].typeId = savedType;
	ClearMissiles();
}

TEST_F(QuestsTest, QuestMessagesNeverUndoProgress)
{
	// Among 1 to 3 the higher state wins, but 7, 8 and 9 are not simply later ones: 7 gives way to
	// 2, 8 to 3 and 9 to 2, while 7 holds against 1.
	const struct {
		uint8_t current;
		uint8_t incoming;
		uint8_t result;
	} rows[] = { { 1, 2, 2 }, { 2, 1, 2 }, { 3, 1, 3 }, { 3, 2, 3 }, { 7, 2, 2 }, { 8, 3, 3 }, { 9, 2, 2 }, { 7, 1, 7 }, { 2, 7, 7 }, { 0, 9, 9 } };
	for (const auto &row : rows) {
		Quests[Q_ANVIL].state = row.current;
		Quests[Q_ANVIL].progress1 = 5;
		Quests[Q_ANVIL].logged = false;
		// The incoming progress1 of 2 is below the stored 5 and is refused, while progress2 and
		// the message are taken as sent, whichever state wins.
		ApplyQuestMessage(Q_ANVIL, row.incoming, true, 2, 9, 44);
		EXPECT_EQ(Quests[Q_ANVIL].state, row.result) << int(row.current) << " <- " << int(row.incoming);
		EXPECT_EQ(Quests[Q_ANVIL].progress1, 5) << "never lower";
		EXPECT_EQ(Quests[Q_ANVIL].progress2, 9);
		EXPECT_EQ(Quests[Q_ANVIL].message, 44);
		EXPECT_EQ(Quests[Q_ANVIL].logged, row.current != QuestDone) << "a done quest keeps its log flag";
	}
	ApplyQuestMessage(Q_ANVIL, 1, false, 8, 0, 0);
	EXPECT_EQ(Quests[Q_ANVIL].progress1, 8);
	const std::array<Quest, QuestIdCount> before = Quests;
	ApplyQuestMessage(24, 3, true, 9, 9, 9);
	ApplyQuestMessage(-1, 3, true, 9, 9, 9);
	ApplyQuestMessage(255, 3, true, 9, 9, 9);
	EXPECT_EQ(std::memcmp(&before, &Quests, sizeof(Quests)), 0) << "an id outside 0..23 changes nothing";
}

TEST_F(QuestsTest, StandingOnASetLevelEntranceEntersItAndTheWaterIsCleansed)
{
	Player &player = *LocalPlayer();
	CurrentLevel = 3;
	// Puts the entrance under the hero on the quest's own level 3, so that standing still is all
	// that is left to trigger it.
	Quests[Q_SKELKING].tile = { player.position.tile.x, player.position.tile.y };
	SetLevelType = DTYPE_NONE;
	player._pMode = PlayerModeStand;
	CheckQuests();
	EXPECT_TRUE(player._pOnSetLevel);
	EXPECT_EQ(player.plrlevel, SL_SKELKING);
	EXPECT_EQ(SetLevelId, SL_SKELKING);
	EXPECT_EQ(SetLevelType, DTYPE_CATHEDRAL);
	EXPECT_TRUE(player._pChangingLevel);

	// The poisoned water completes on the tick at which only the golem records are left.
	const std::array<SDL_Color, 256> palette = LogicalPalette;
	OnSetLevel = true;
	SetLevelId = SL_POISONWATER;
	CurrentLevelType = DTYPE_CAVES;
	Quests[Q_PWATER].state = QuestActive;
	level_fixture::LevelAssets assets;
	std::string clean;
	// 32 colours of three bytes, each 200, 201, 202: 96 bytes for the 32 entries that are to
	// change.
	for (int i = 0; i < 96; ++i)
		clean.push_back(static_cast<char>(200 + i % 3));
	assets.AddToArchive("levels\\l3data\\l3pwater.pal", clean);
	assets.Install();
	// The four golem records and one living monster: the quest must go on. At 4 no monster is
	// left.
	ActiveMonsterCount = 5;
	CheckQuests();
	EXPECT_EQ(Quests[Q_PWATER].state, QuestActive);
	ActiveMonsterCount = 4;
	WaterCleansingSteps = 0;
	CheckQuests();
	EXPECT_EQ(Quests[Q_PWATER].state, QuestDone);
	EXPECT_TRUE(Quests[Q_PWATER].logged);
	EXPECT_EQ(WaterCleansingSteps, 32);
	// Indices are added in the order in which the steps change them, so a change outside 0..31 or
	// a second change of an entry would make the list differ.
	std::vector<int> changed;
	for (int step = 0; step < 32; ++step) {
		const std::array<SDL_Color, 256> before = LogicalPalette;
		StepPoisonedWaterPalette();
		for (int i = 0; i < 256; ++i) {
			if (std::memcmp(&before[i], &LogicalPalette[i], sizeof(SDL_Color)) != 0)
				changed.push_back(i);
		}
	}
	std::vector<int> expected(32);
	for (int i = 0; i < 32; ++i)
		expected[i] = i;
	EXPECT_EQ(changed, expected) << "entries 0..31 change, one per step";
	EXPECT_EQ(WaterCleansingSteps, 0);
	// The palette is global and TearDown does not restore it, so the test puts its copy back.
	LogicalPalette = palette;
}

TEST_F(QuestsTest, TheWayBackFromASetLevel)
{
	Quests[Q_SKELKING].tile = { 40, 50 };
	Quests[Q_PWATER].tile = { 60, 70 };
	Quests[Q_BETRAYER].tile = { 20, 22 };
	// The hero returns beside an entrance, since standing on it would send him in again. The
	// offset depends on the set level: (40, 50) gives (41, 50), (60, 70) gives (60, 71) and (20,
	// 22) gives (21, 23). The last two rows have no quest entrance to return to.
	const struct {
		uint8_t setLevel;
		Point tile;
	} rows[] = { { SL_SKELKING, { 41, 50 } }, { SL_POISONWATER, { 60, 71 } }, { SL_VILEBETRAYER, { 21, 23 } }, { SL_MAZE, DefaultSetLevelReturnTile },
		{ SL_ARENA_HELL, DefaultSetLevelReturnTile } };
	for (const auto &row : rows) {
		SetLevelId = row.setLevel;
		EXPECT_EQ(SetLevelReturnTile(), row.tile) << int(row.setLevel);
	}
	// With this towner present, SL_MAZE leads to the tile next to him, x 71 + 1 = 72, instead of
	// the default.
	Towners.emplace_back().type = TownerType::Drunk;
	Towners.back().position = { 71, 84 };
	SetLevelId = SL_MAZE;
	EXPECT_EQ(SetLevelReturnTile(), (Point { 72, 84 }));
}

TEST_F(QuestsTest, TheLevelSyncPlacesTheQuestItemsOnceAndTalksInMultiplayer)
{
	CurrentLevel = 5;
	// Makes both items due on level 5: Q_MUSHROOM belongs to that level, while Q_VEIL, active with
	// level 4, has its item placed on the level after.
	Quests[Q_MUSHROOM].level = 5;
	Quests[Q_VEIL].level = 4;
	Quests[Q_VEIL].state = QuestActive;
	SyncQuestLevelState();
	ASSERT_EQ(items.questItems.size(), 2u);
	EXPECT_EQ(items.questItems[0].item, 19);
	EXPECT_GT(items.questItems[0].area, 0);
	EXPECT_TRUE(items.questItems[0].send);
	EXPECT_EQ(items.questItems[1].item, 15);
	EXPECT_EQ(Quests[Q_MUSHROOM].progress1, 1);
	EXPECT_EQ(Quests[Q_VEIL].progress1, 1);
	SyncQuestLevelState();
	EXPECT_EQ(items.questItems.size(), 2u) << "once";

	Quests[Q_MUSHROOM].state = QuestActive;
	Quests[Q_MUSHROOM].progress1 = 5;
	SyncQuestLevelState();
	// The talk has changed hands: a new game gives the witch 129 and the healer -1 for this quest.
	EXPECT_EQ(GetQuestDialog(static_cast<uint8_t>(TownerType::Healer), Q_MUSHROOM), 123);
	EXPECT_EQ(GetQuestDialog(static_cast<uint8_t>(TownerType::Witch), Q_MUSHROOM), -1);

	// In a multiplayer game the quest uniques take their talk from the quest records.
	MultiplayerFlag = true;
	OptionsInstance().Gameplay.multiplayerFullQuests.SetValue(true);
	CurrentLevel = Quests[Q_GARBUD].level = 4;
	Monster &garbud = world.AddMonster({ 40, 40 });
	garbud.uniqueId = 0;
	for (const auto &[progress, goal, text] : { std::tuple { 1, MonsterGoal::Talking, -1 }, std::tuple { 2, MonsterGoal::Inquiring, 145 },
	         std::tuple { 4, MonsterGoal::Talking, 147 }, std::tuple { 5, MonsterGoal::Normal, -1 } }) {
		// Progress 1 and 5 are expected to end with no text, so what the previous round set, such
		// as 147 from progress 4, must not linger.
		garbud.talkText = -1;
		Quests[Q_GARBUD].progress1 = static_cast<uint8_t>(progress);
		SyncQuestLevelState();
		EXPECT_EQ(garbud.goal, goal) << progress;
		EXPECT_EQ(garbud.talkText, text) << progress;
	}
	EXPECT_EQ(garbud.alertTicks, 255);
	OptionsInstance().Gameplay.multiplayerFullQuests.SetValue(false);
}

} // namespace
} // namespace morvellian

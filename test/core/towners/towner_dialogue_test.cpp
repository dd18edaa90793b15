// The towners' dialogue as a table: the quest, the hero's items, levels visited and character level before
// a talk, and what the talk said, changed, took, gave, opened and sent.
#include "towners/towner_dialogue.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "levels/level_services.hpp"
#include "panels/panel_state.hpp"
#include "players/player.hpp"
#include "world/item_creation_services.hpp"
#include "world/quest_data.hpp"
#include "world/text_ids.hpp"
#include "world/towner_data.hpp"
#include "world/world_ids.hpp"

namespace morvellian {
namespace {

// Runs the towners' talk handlers against recording services and compares what each talk leaves
// behind. The fixture puts the recorders in place of the installed services and sets up one local
// hero. A test then fills the global quest table and the hero, calls a handler, and reads back the
// quest text id, the quest's fields, the inventory and the recorded calls. Quests, player table,
// text id and cow counters are globals that outlive a single talk, so they have to be set again
// before a talk whose result depends on them.
struct RecordingStores : TownerServices {
	void OpenStore(int store) override { opened.push_back(store); }
	bool IsApplyingAuthorityCommand() override { return applying; }
	std::vector<int> opened;
	bool applying = false;
};

struct RecordingLevel : LevelServices {
	// The first argument is dropped, so a row fixes which quests were sent and in what order, but
	// not the flag they were sent with.
	void SendQuestCommand(bool, int quest) override { sent.push_back(quest); }
	std::vector<int> sent;
};

// Turns each spawn into text of its kind, number and tile, so one list of strings shows what was
// given, where and in what order. Quest items and plain items both come out as "item N", so a row
// does not tell those two calls apart.
struct RecordingItems : ItemCreationServices {
	void SpawnQuestItemAt(int itemId, Point tile, int, bool) override { Record("item " + std::to_string(itemId), tile); }
	void SpawnUniqueItemAt(int unique, Point tile, std::optional<int>, bool, bool) override { Record("unique " + std::to_string(unique), tile); }
	void SpawnItemWithIdAt(int itemId, Point tile, bool) override { Record("item " + std::to_string(itemId), tile); }
	void SpawnRuneBombAt(Point tile, bool) override { Record("rune bomb", tile); }
	void SpawnAmuletAt(Point tile, int level, bool) override { Record("amulet " + std::to_string(level), tile); }
	void Record(std::string what, Point tile) { given.push_back(what + " at " + std::to_string(tile.x) + "," + std::to_string(tile.y)); }
	std::vector<std::string> given;
};

// An unknown name makes value() throw, so a misspelled text fails the test instead of passing as
// some other id.
int16_t Text(const char *name)
{
	return ParseTextId(name).value();
}

class TownerDialogueTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ResetPlayerTable(1);
		SetLocalPlayer(&PlayerTable[0]);
		PlayerTable[0]._pActive = true;
		Quests = {};
		// Each setter hands back the service it replaces. TearDown must put these back, because
		// the recorders are members of the fixture and are destroyed with it.
		previousStores_ = SetTownerServices(&stores);
		previousLevel_ = SetLevelServices(&level);
		previousItems_ = SetItemCreationServices(&items);
		// Gifts are expected relative to this tile: most rows want 60,61 or 61,60, one step away,
		// and the girl's amulet lands on 60,60 itself.
		towner.position = { 60, 60 };
		QuestTextId = TextNone;
		MultiplayerFlag = false;
	}
	void TearDown() override
	{
		SetTownerServices(previousStores_);
		SetLevelServices(previousLevel_);
		SetItemCreationServices(previousItems_);
		Quests = {};
		// The local player points into the table, so the pointer is cleared before the table is
		// reset.
		SetLocalPlayer(nullptr);
		ResetPlayerTable(0);
		MultiplayerFlag = false;
	}
	static Player &Hero() { return PlayerTable[0]; }
	// Appends at the end of the inventory and raises the count with it, so a row's items lie in
	// the order they are listed.
	static void Give(int16_t itemId)
	{
		Player &hero = Hero();
		Item &item = hero._pInventory[hero._pNumInv++];
		item = {};
		item.type = ItemType::Misc;
		item.IDidx = itemId;
	}

	RecordingStores stores;
	RecordingLevel level;
	RecordingItems items;
	Towner towner;

private:
	TownerServices *previousStores_ = nullptr;
	LevelServices *previousLevel_ = nullptr;
	ItemCreationServices *previousItems_ = nullptr;
};

TEST_F(TownerDialogueTest, EveryHandlerAsRowsOfQuestItemsAndLevels)
{
	// Rows are filled by position: the situation before the talk runs from quest to
	// characterLevel, with what to call and its label in front, and the expected outcome runs from
	// speech to sent. A new field must go in the same place in every row.
	struct Row {
		const char *what;
		TownerTalkHandler talk;
		QuestId quest;
		uint8_t state, progress1, progress2;
		// The text the quest already holds. It can change the answer: at progress 3 without the
		// mushroom the witch says TEXT_MUSH9, but with TEXT_MUSH9 stored here she greets and opens
		// her store.
		int16_t message;
		std::vector<int16_t> items;
		// Indexes set to true in the hero's visited levels. Index 0 counts too: with an empty list
		// the tavern gives TEXT_INTRO, with 0 alone it greets.
		std::vector<int> visited;
		int characterLevel;
		const char *speech; ///< null: nothing said
		uint8_t stateAfter, progress1After, progress2After;
		int itemsLeft;
		std::vector<std::string> given;
		std::vector<int> opened;
		std::vector<int> sent;
	};
	const int16_t none = -1;
	// Neighbouring rows often differ in one input to pin a condition. Item 9 shown to the smith at
	// state 1 moves the quest to 2 and stays with the hero; at state 2 with progress2 1 it is
	// taken, the state becomes 3 and unique 2 is given. Some rows form a chain: the witch takes
	// the mushroom and sets progress1 to 5, the healer takes the brain at 5, sets 7 and gives item
	// 20, and the witch answers to item 20 at 7.
	const Row rows[] = {
		{ "tavern before any level", TavernTalk, Q_SKELKING, 1, 0, 0, none, {}, {}, 1, "TEXT_INTRO", 1, 0, 0, 0, {}, {}, {} },
		{ "tavern starts the king", TavernTalk, Q_SKELKING, 1, 0, 0, none, {}, { 0, 2 }, 1, "TEXT_KING2", 2, 1, 1, 0, {}, {}, { Q_SKELKING } },
		{ "tavern thanks for the king", TavernTalk, Q_SKELKING, 3, 1, 1, none, {}, { 0, 4 }, 1, "TEXT_KING4", 3, 2, 2, 0, {}, {}, { Q_SKELKING } },
		{ "tavern greets", TavernTalk, Q_SKELKING, 0, 0, 0, none, {}, { 0 }, 1, "TEXT_REDEZ1", 0, 0, 0, 0, {}, { StoreTavern }, {} },
		{ "smith: the rock before he asks", SmithTalk, Q_ROCK, 1, 0, 0, none, { 9 }, { 4 }, 1, "TEXT_INFRA5", 2, 0, 1, 1, {}, {}, { Q_ROCK } },
		{ "smith: the rock after he asked", SmithTalk, Q_ROCK, 2, 0, 1, none, { 9 }, { 4 }, 1, "TEXT_INFRA7", 3, 0, 1, 0, { "unique 2 at 60,61" }, {}, { Q_ROCK } },
		{ "smith: the anvil", SmithTalk, Q_ANVIL, 2, 0, 1, none, { 16 }, {}, 1, "TEXT_ANVIL7", 3, 0, 1, 0, { "unique 8 at 60,61" }, {}, { Q_ANVIL } },
		{ "smith greets", SmithTalk, Q_ROCK, 0, 0, 0, none, { 9 }, { 4 }, 1, "TEXT_RUROZEVA1", 0, 0, 0, 1, {}, { StoreSmith }, {} },
		{ "witch: no mushroom before the tome", WitchTalk, Q_MUSHROOM, 1, 0, 0, none, { 17 }, {}, 1, "TEXT_RIZIV1", 1, 0, 0, 1, {}, { StoreWitch }, {} },
		{ "witch takes the tome", WitchTalk, Q_MUSHROOM, 1, 0, 0, none, { 19 }, {}, 1, "TEXT_MUSH8", 2, 2, 0, 0, {}, {}, { Q_MUSHROOM } },
		{ "witch takes the mushroom", WitchTalk, Q_MUSHROOM, 2, 3, 0, none, { 17 }, {}, 1, "TEXT_MUSH10", 2, 5, 0, 0, {}, {}, { Q_MUSHROOM } },
		{ "witch asks for the mushroom", WitchTalk, Q_MUSHROOM, 2, 3, 0, none, {}, {}, 1, "TEXT_MUSH9", 2, 3, 0, 0, {}, {}, { Q_MUSHROOM } },
		{ "witch has asked already", WitchTalk, Q_MUSHROOM, 2, 3, 0, Text("TEXT_MUSH9"), {}, {}, 1, "TEXT_RIZIV1", 2, 3, 0, 0, {}, { StoreWitch }, {} },
		{ "witch and the elixir", WitchTalk, Q_MUSHROOM, 2, 7, 0, none, { 20 }, {}, 1, "TEXT_MUSH12", 3, 7, 0, 1, {}, {}, { Q_MUSHROOM } },
		{ "healer takes the brain", HealerTalk, Q_MUSHROOM, 2, 5, 0, none, { 18 }, {}, 1, "TEXT_MUSH4", 2, 7, 0, 0, { "item 20 at 60,61" }, {}, { Q_MUSHROOM } },
		{ "healer: no brain at 7", HealerTalk, Q_MUSHROOM, 2, 7, 0, none, { 18 }, {}, 1, "TEXT_VIRAZ1", 2, 7, 0, 1, {}, { StoreHealer }, {} },
		{ "healer: poisoned water", HealerTalk, Q_PWATER, 1, 0, 0, none, {}, { 1 }, 1, "TEXT_POISON3", 2, 0, 0, 0, {}, {}, { Q_PWATER } },
		{ "healer's reward for the water", HealerTalk, Q_PWATER, 3, 0, 0, none, {}, {}, 1, "TEXT_POISON5", 3, 2, 0, 0, { "unique 4 at 60,61" }, {}, { Q_PWATER } },
		{ "barmaid: the map", BarmaidTalk, Q_GRAVE, 1, 0, 0, none, { 22 }, {}, 1, "TEXT_GRAVE8", 2, 0, 0, 1, {}, {}, { Q_GRAVE } },
		{ "barmaid: the map once", BarmaidTalk, Q_GRAVE, 2, 0, 0, Text("TEXT_GRAVE8"), { 22 }, {}, 1, "TEXT_DERUDIV1", 2, 0, 0, 1, {}, { StoreBarmaid }, {} },
		{ "barmaid: not after level 21", BarmaidTalk, Q_GRAVE, 1, 0, 0, none, { 22 }, { 21 }, 1, "TEXT_DERUDIV1", 1, 0, 0, 1, {}, { StoreBarmaid }, {} },
		{ "drunk", DrunkTalk, Q_ROCK, 0, 0, 0, none, {}, {}, 1, "TEXT_ZAZOZUD1", 0, 0, 0, 0, {}, { StoreDrunk }, {} },
		{ "boy", BoyTalk, Q_ROCK, 0, 0, 0, none, {}, {}, 1, "TEXT_VAZO1", 0, 0, 0, 0, {}, { StoreBoy }, {} },
		{ "storyteller takes the staff", StorytellerTalk, Q_BETRAYER, 1, 0, 0, none, { 33 }, {}, 1, "TEXT_VILE1", 2, 2, 0, 0, {}, {}, { Q_BETRAYER } },
		{ "storyteller after the betrayer", StorytellerTalk, Q_BETRAYER, 3, 7, 0, none, {}, {}, 1, "TEXT_VILE3", 3, 8, 0, 0, {}, {}, {} },
		{ "wounded townsman", WoundedTownsmanTalk, Q_BUTCHER, 1, 0, 0, none, {}, {}, 1, "TEXT_BUTCH9", 2, 1, 0, 0, {}, {}, { Q_BUTCHER } },
		{ "wounded townsman after the butcher", WoundedTownsmanTalk, Q_BUTCHER, 3, 1, 0, none, {}, {}, 1, nullptr, 3, 1, 0, 0, {}, {}, {} },
		{ "farmer's hint, level 7", FarmerTalk, Q_FARMER, 1, 0, 0, none, {}, { 2, 5, 7 }, 1, "TEXT_FARMER9", 1, 0, 0, 0, {}, {}, {} },
		{ "farmer's hint, level 5", FarmerTalk, Q_FARMER, 1, 0, 0, none, {}, { 2, 5 }, 1, "TEXT_FARMER7", 1, 0, 0, 0, {}, {}, {} },
		{ "farmer's hint, level 2", FarmerTalk, Q_FARMER, 1, 0, 0, none, {}, { 2 }, 1, "TEXT_FARMER5", 1, 0, 0, 0, {}, {}, {} },
		{ "farmer's hint, nothing", FarmerTalk, Q_FARMER, 1, 0, 0, none, {}, {}, 1, "TEXT_FARMER8", 1, 0, 0, 0, {}, {}, {} },
		{ "farmer gives the bomb", FarmerTalk, Q_FARMER, 1, 0, 0, none, {}, { 9 }, 1, "TEXT_FARMER1", 2, 1, 0, 0, { "rune bomb at 61,60" }, {}, {} },
		{ "farmer's reward", FarmerTalk, Q_FARMER, 3, 1, 0, none, {}, {}, 1, "TEXT_FARMER4", 10, 1, 0, 0, { "item 41 at 61,60" }, {}, {} },
		{ "cow farmer: the grey suit", CowFarmerTalk, Q_JERSEY, 2, 1, 0, none, { 47 }, {}, 1, "TEXT_JERSEY7", 2, 1, 0, 0, {}, {}, {} },
		{ "cow farmer: the brown suit", CowFarmerTalk, Q_JERSEY, 2, 1, 0, none, { 46 }, {}, 1, "TEXT_JERSEY8", 3, 1, 0, 0, { "unique 9 at 61,60" }, {}, { Q_JERSEY } },
		{ "cow farmer's first words", CowFarmerTalk, Q_JERSEY, 1, 0, 0, none, {}, {}, 1, "TEXT_JERSEY1", 7, 0, 0, 0, {}, {}, {} },
		{ "cow farmer at 8", CowFarmerTalk, Q_JERSEY, 8, 0, 0, none, {}, {}, 1, "TEXT_JERSEY3", 9, 0, 0, 0, {}, {}, {} },
		{ "cow farmer gives the bomb", CowFarmerTalk, Q_JERSEY, 9, 0, 0, none, {}, {}, 15, "TEXT_JERSEY4", 2, 1, 0, 0, { "rune bomb at 61,60" }, {}, {} },
		{ "girl asks", GirlTalk, Q_GIRL, 1, 0, 0, none, {}, {}, 1, "TEXT_GIRL2", 2, 1, 0, 0, {}, {}, {} },
		{ "girl gets her friend", GirlTalk, Q_GIRL, 2, 1, 0, none, { 40 }, {}, 1, "TEXT_GIRL4", 3, 1, 0, 0, { "amulet 13 at 60,60" }, {}, {} },
	};
	for (const Row &row : rows) {
		// Names the row in each failure. The checks below are EXPECT, so a failed row does not
		// stop the later ones.
		SCOPED_TRACE(row.what);
		// One handler can serve several quests, as the smith does Q_ROCK and Q_ANVIL, so a state
		// left by an earlier row could answer in place of this one.
		Quests = {};
		Quest &quest = Quests[static_cast<std::size_t>(row.quest)];
		quest.state = row.state;
		quest.progress1 = row.progress1;
		quest.progress2 = row.progress2;
		quest.message = row.message;
		// Assigning in place empties the inventory and the visited levels while the local player
		// pointer stays valid. It also overwrites the active flag, which is why that is set again.
		Hero() = Player {};
		Hero()._pActive = true;
		Hero()._pLevel = static_cast<uint8_t>(row.characterLevel);
		for (const int16_t item : row.items)
			Give(item);
		for (const int visited : row.visited)
			Hero()._pVisitedLevels[visited] = true;
		// The fixture lives through all rows, so the text and the recorded lists would otherwise
		// carry over. A row that expects silence relies on TextNone being here before the talk.
		QuestTextId = TextNone;
		stores.opened.clear();
		level.sent.clear();
		items.given.clear();
		OpenPanels.questText = false;
		row.talk(Hero(), towner);
		EXPECT_EQ(QuestTextId, row.speech != nullptr ? Text(row.speech) : TextNone);
		// A store's screen is the box its greeting shows in: no text box stays over it.
		if (!row.opened.empty()) {
			EXPECT_FALSE(OpenPanels.questText) << "a text box over the store";
		}
		EXPECT_EQ(quest.state, row.stateAfter);
		EXPECT_EQ(quest.progress1, row.progress1After);
		EXPECT_EQ(quest.progress2, row.progress2After);
		// Counts the slots still filled. A taken item may leave an empty slot or lower the count:
		// from one item, 1 - 1 and 0 - 0 both give 0 left.
		EXPECT_EQ(Hero()._pNumInv - static_cast<int>(std::count_if(Hero()._pInventory, Hero()._pInventory + Hero()._pNumInv, [](const Item &i) { return i.isEmpty(); })),
		    row.itemsLeft);
		EXPECT_EQ(items.given, row.given);
		EXPECT_EQ(stores.opened, row.opened);
		EXPECT_EQ(level.sent, row.sent);
	}
}

// Collects the hint from 64 seeds and compares the set as a whole, so a hint that never comes up
// fails as well as a fifth text.
TEST_F(TownerDialogueTest, TheCowFarmersHintIsOneOfFourAndAGreetingResetsTheCows)
{
	std::set<int16_t> hints;
	for (uint32_t seed = 0; seed < 64; ++seed) {
		Quests = {};
		// The table's bomb row has this same state with character level 15. Here no level is set,
		// so the talk ends in a hint and the state must stay 9.
		Quests[Q_JERSEY].state = 9;
		SetGameRandomSeed(seed);
		CowFarmerTalk(Hero(), towner);
		hints.insert(QuestTextId);
		EXPECT_EQ(Quests[Q_JERSEY].state, 9);
	}
	EXPECT_EQ(hints, (std::set<int16_t> { Text("TEXT_JERSEY9"), Text("TEXT_JERSEY10"), Text("TEXT_JERSEY11"), Text("TEXT_JERSEY12") }));

	// Values other than zero, so that the reset by the greeting can be seen.
	CowClickCount = 6;
	CowSpeechIndex = 2;
	DrunkTalk(Hero(), towner);
	EXPECT_EQ(CowClickCount, 0);
	EXPECT_EQ(CowSpeechIndex, 0);
	// The authority applying another player's talk shows no greeting but still opens the screen.
	stores.applying = true;
	CowClickCount = 6;
	// The greeting just checked left its text here, so it is cleared to show that the next talk
	// sets none.
	QuestTextId = TextNone;
	DrunkTalk(Hero(), towner);
	EXPECT_EQ(QuestTextId, TextNone);
	EXPECT_EQ(CowClickCount, 6);
	EXPECT_EQ(stores.opened.back(), StoreDrunk);
	// Nor does it say a quest's text on the authority's screen, while the quest still moves on.
	Quests[Q_JERSEY].state = 9;
	CowFarmerTalk(Hero(), towner);
	EXPECT_EQ(QuestTextId, TextNone);
}

TEST_F(TownerDialogueTest, CowClicksCountToTheHerosRemark)
{
	CowClickCount = 0;
	CowSpeechIndex = 0;
	CowSoundId = -1;
	std::vector<int> counts;
	for (int click = 0; click < 10; ++click) {
		CowTalk(Hero(), towner);
		counts.push_back(CowClickCount);
		CowSoundId = -1; // the sound has ended before the next click
	}
	// Seven clicks count up from 0 to 7. The eighth brings the remark, moves the speech index from
	// 0 to 1 and drops the count to 4 rather than 0, and the last two clicks go on to 5 and 6.
	EXPECT_EQ(counts, (std::vector<int> { 1, 2, 3, 4, 5, 6, 7, 4, 5, 6 }));
	EXPECT_EQ(CowSpeechIndex, 1) << "one remark after eight clicks";
}

} // namespace
} // namespace morvellian

/*
 * Checks who stands in town, how the monster map records them, how they animate and when they
 * talk. A test first fills TownerDataTable, the quest states and the options, then calls
 * PlaceTowners, which builds Towners from the rows whose type appears; later calls such as
 * AnimateTowners work on that list. Tables, quests, options and the local player are globals, so
 * the fixture resets them around each test. Rows can be skipped, so the tests index Towners by
 * placement order and not by row.
 */
#include "towners/towners.hpp"

#include <gtest/gtest.h>

#include "engine/lifecycle.hpp"
#include "fixtures/gamedata/classic_art.hpp"
#include "fixtures/levels/level_fixtures.hpp"
#include "monsters/monster.hpp"
#include "options/options.hpp"
#include "panels/panel_state.hpp"
#include "players/player.hpp"
#include "render/clx_loading.hpp"
#include "world/quest_data.hpp"

namespace morvellian {
namespace {

/// A CEL list of `frames` frames of one row of the colour.
std::string ListOf(int frames, uint8_t colour)
{
	// Frames are 96 pixels wide, as in Row's animWidth, and one pixel high; the tests tell lists
	// apart by their number of frames.
	std::vector<std::vector<uint8_t>> list;
	for (int i = 0; i < frames; ++i)
		list.push_back(test::gamedata::EncodeCelFrame(test::gamedata::Picture::Filled(96, 1, colour), true));
	return test::gamedata::FrameList(list);
}

// The default path has no extension, while SetUp archives the file as smith.cel, so the extension
// is added when the sprite is loaded. The 4 frames and the delay of 2 are the baseline: where a
// test expects other numbers without setting them, placement has replaced the row's values.
TownerData Row(TownerType type, std::string name, Point tile, std::string sprite = "towners\\smith\\smith")
{
	TownerData row;
	row.type = type;
	row.name = std::move(name);
	row.positionX = tile.x;
	row.positionY = tile.y;
	row.animWidth = 96;
	row.spritePath = std::move(sprite);
	row.animFrames = 4;
	row.animDelay = 2;
	return row;
}

/// The town's people on a clean monster map, with the files of their sprites: the cow's sheet has one list
/// per direction of direction + 1 frames, every other towner file a list of 16 frames.
class TownersTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// The length of a list gives its direction away: direction 2 has 3 frames and direction 5
		// has 6, so a wrong pick from the sheet shows in numSprites().
		std::vector<std::string> cowLists;
		for (int direction = 0; direction < 8; ++direction)
			cowLists.push_back(ListOf(direction + 1, static_cast<uint8_t>(direction)));
		assets.AddToArchive("towners\\animals\\cow.cel", test::gamedata::GroupedFile(cowLists));
		for (const char *path : { "towners\\smith\\smith.cel", "towners\\farmer\\cfrmrn2.cel", "towners\\farmer\\mfrmrn2.cel",
		         "towners\\girl\\girlw1.cel", "towners\\girl\\girls1.cel", "towners\\butch\\deadguy.cel" })
			assets.AddToArchive(path, ListOf(16, 7));
		assets.Install();
		ResetPlayerTable(1);
		// The table is rebuilt before this address is taken, because the local player is a pointer
		// into it.
		SetLocalPlayer(&PlayerTable[0]);
		PlayerTable[0]._pActive = true;
		Quests = {};
		ClearMonsterMap();
		savedExpansion = AshmournActive;
	}
	void TearDown() override
	{
		ReleaseTownerSprites();
		Towners.clear();
		TownerDataTable.clear();
		ClearMonsterMap();
		Quests = {};
		AshmournActive = savedExpansion;
		OptionsInstance().Gameplay.cowQuest.SetValue(false);
		OptionsInstance().Gameplay.theoQuest.SetValue(false);
		// The pointer is dropped before the table is reset to no players, so it does not outlive
		// the element it refers to.
		SetLocalPlayer(nullptr);
		ResetPlayerTable(0);
	}

	level_fixture::LevelAssets assets;
	bool savedExpansion = false;
};

// Each row is one combination of quest state, expansion, options and visited level. The farmer
// needs the expansion and gives way when the cow quest option is on, which is when the cow farmer
// appears. The girl needs the expansion, her option, a visit to level 17 and a quest that is not
// done. The smith and the cow stand in town even with everything off.
TEST_F(TownersTest, PresenceFollowsQuestStatesAndOptions)
{
	const struct {
		TownerType type;
		uint8_t questState;
		bool expansion;
		bool cowQuest;
		bool theoQuest;
		bool visited17;
		bool appears;
	} rows[] = {
		{ TownerType::DeadGuy, QuestNotAvailable, false, false, false, false, false },
		{ TownerType::DeadGuy, QuestInit, false, false, false, false, true },
		{ TownerType::DeadGuy, QuestActive, false, false, false, false, true },
		{ TownerType::DeadGuy, QuestDone, false, false, false, false, false },
		{ TownerType::Farmer, QuestInit, true, false, false, false, true },
		{ TownerType::Farmer, QuestInit, false, false, false, false, false },
		{ TownerType::Farmer, QuestInit, true, true, false, false, false },
		{ TownerType::Farmer, 10, true, false, false, false, false },
		{ TownerType::Girl, QuestInit, true, false, true, true, true },
		{ TownerType::Girl, QuestInit, true, false, true, false, false },
		{ TownerType::Girl, QuestInit, true, false, false, true, false },
		{ TownerType::Girl, QuestDone, true, false, true, true, false },
		{ TownerType::Girl, QuestInit, false, false, true, true, false },
		{ TownerType::CowFarmer, QuestInit, true, true, false, false, true },
		{ TownerType::CowFarmer, QuestInit, true, false, false, false, false },
		{ TownerType::CowFarmer, QuestInit, false, true, false, false, false },
		{ TownerType::Smith, QuestNotAvailable, false, false, false, false, true },
		{ TownerType::Cow, QuestNotAvailable, false, false, false, false, true },
	};
	for (const auto &row : rows) {
		// Only the quest of the row's own type takes the row's state and the other two go back to
		// 0, so an earlier row cannot decide a later result. For types outside these three,
		// questState only reaches the failure message.
		Quests[Q_BUTCHER].state = row.type == TownerType::DeadGuy ? row.questState : 0;
		Quests[Q_FARMER].state = row.type == TownerType::Farmer ? row.questState : 0;
		Quests[Q_GIRL].state = row.type == TownerType::Girl ? row.questState : 0;
		AshmournActive = row.expansion;
		OptionsInstance().Gameplay.cowQuest.SetValue(row.cowQuest);
		OptionsInstance().Gameplay.theoQuest.SetValue(row.theoQuest);
		PlayerTable[0]._pVisitedLevels[17] = row.visited17;
		EXPECT_EQ(TownerAppears(row.type), row.appears) << static_cast<int>(row.type) << " state " << int(row.questState);
	}
}

// The map stores a towner's index in Towners plus one, which leaves 0 for a free tile. Six rows
// give five towners here: the second is skipped, so the healer gets index 1 and value 2. A cow
// also writes its negated value on the tiles one step lower in x, in y and in both: the cow at
// index 2 puts 3 on (60, 60) and -3 on three neighbours.
TEST_F(TownersTest, PlacementNumbersTheMonsterMapWithoutGapsAndCowsCoverFourTiles)
{
	TownerData firstCow = Row(TownerType::Cow, "Cow", { 60, 60 }, "");
	firstCow.direction = 2;
	TownerData secondCow = Row(TownerType::Cow, "Other cow", { 70, 70 }, "");
	secondCow.direction = 5;
	TownerDataTable = { Row(TownerType::Smith, "Smith", { 10, 10 }), Row(TownerType::DeadGuy, "Wounded", { 20, 20 }, "towners\\butch\\deadguy"),
		Row(TownerType::Healer, "Healer", { 30, 30 }), firstCow, secondCow, Row(TownerType::Smith, "Second smith", { 40, 40 }) };
	// PlaceTowners reads the quest state while it builds the list, so the state has to be set
	// first.
	Quests[Q_BUTCHER].state = QuestDone;
	PlaceTowners();

	// Asserted rather than expected, since the indexes up to 4 used below are valid only with this
	// count.
	ASSERT_EQ(TownerCount(), 5u) << "the wounded townsman is gone once the butcher is dead";
	EXPECT_EQ(MonsterMap[10][10], 1);
	EXPECT_EQ(MonsterMap[20][20], 0);
	EXPECT_EQ(MonsterMap[30][30], 2) << "no gap after the missing towner";
	EXPECT_EQ(MonsterMap[60][60], 3);
	EXPECT_EQ(MonsterMap[70][70], 4);
	EXPECT_EQ(MonsterMap[40][40], 5);
	for (const Point cell : { Point { 59, 60 }, Point { 60, 59 }, Point { 59, 59 } })
		EXPECT_EQ(MonsterMap[cell.x][cell.y], -3) << "the first cow's footprint";
	for (const Point cell : { Point { 69, 70 }, Point { 70, 69 }, Point { 69, 69 } })
		EXPECT_EQ(MonsterMap[cell.x][cell.y], -4) << "the second cow's footprint";
	EXPECT_EQ(MonsterMap[61][60], 0);

	const Towner &cow = Towners[2];
	ASSERT_TRUE(cow.sprites.has_value());
	EXPECT_EQ(cow.sprites->numSprites(), 3u) << "direction 2 draws the sheet's third list";
	EXPECT_EQ(Towners[3].sprites->numSprites(), 6u) << "direction 5 draws the sixth";
	// A cow holds only a view of its sprites: the data is kept outside the towner and has to
	// outlive it.
	EXPECT_TRUE(cow.ownedSprites.empty());
	// The row asked for 4 frames with a delay of 2; cows get their own numbers instead. The start
	// frame is checked against a bound, not an exact value.
	EXPECT_EQ(cow.animFrames, 12);
	EXPECT_EQ(cow.animDelay, 3);
	EXPECT_LT(cow.animFrame, 11);
	EXPECT_EQ(Towners[4].name, "Smith") << "the first row of a type names every towner of it";
	EXPECT_EQ(Towners[0].sprites->numSprites(), 16u);
	EXPECT_EQ(FindTownerByType(TownerType::Healer), &Towners[1]);
	EXPECT_EQ(FindTownerByType(TownerType::Drunk), nullptr);
}

TEST_F(TownersTest, AnimationPlaysTheFrameOrderOrCountsAndTheWoundedTownsmanDies)
{
	TownerData ordered = Row(TownerType::Healer, "Healer", { 30, 30 });
	// The frame comes from this list, and the walk starts at its first entry. The first tick
	// therefore moves to the second entry, frame 1, and frame 3 comes up only when the walk wraps
	// round on the third tick.
	ordered.frameOrder = { 3, 1, 2 };
	ordered.animDelay = 1;
	// With no frame order the frame simply counts up from 0 and wraps at animFrames: 1, 2, 0.
	TownerData counting = Row(TownerType::Smith, "Smith", { 10, 10 });
	counting.animDelay = 1;
	counting.animFrames = 3;
	TownerDataTable = { ordered, counting, Row(TownerType::DeadGuy, "Wounded Townsman", { 20, 20 }, "towners\\butch\\deadguy") };
	Quests[Q_BUTCHER].state = QuestActive;
	PlaceTowners();
	ASSERT_EQ(TownerCount(), 3u);

	std::vector<int> orderedFrames;
	std::vector<int> countedFrames;
	for (int tick = 0; tick < 6; ++tick) {
		AnimateTowners();
		orderedFrames.push_back(Towners[0].animFrame);
		countedFrames.push_back(Towners[1].animFrame);
	}
	EXPECT_EQ(orderedFrames, (std::vector<int> { 1, 2, 3, 1, 2, 3 }));
	EXPECT_EQ(countedFrames, (std::vector<int> { 1, 2, 0, 1, 2, 0 }));

	Towner &wounded = Towners[2];
	EXPECT_EQ(wounded.name, "Wounded Townsman");
	OpenPanels.questText = true;
	Quests[Q_BUTCHER].progress1 = 1;
	// One tick is already on the counter. The reset takes it to 0 and the tick that follows to 1,
	// still under the row's delay of 2; without the reset the count would go on from 1.
	wounded.animTick = 1;
	AnimateTowners();
	EXPECT_EQ(wounded.animTick, 1) << "held still while it speaks: reset, then one tick";
	EXPECT_EQ(wounded.animFrames, 4);
	OpenPanels.questText = false;
	Quests[Q_BUTCHER].progress1 = 0;
	// The quest ends after placement, so the towner stays in the list and AnimateTowners changes
	// its look and name in place.
	Quests[Q_BUTCHER].state = QuestDone;
	AnimateTowners();
	EXPECT_EQ(wounded.animFrames, 1);
	EXPECT_EQ(wounded.name, "Slain Townsman");
}

// The handler below captures nothing, so it reports whom it was called with through these two.
Player *talker = nullptr;
Towner *talkedTo = nullptr;

TEST_F(TownersTest, TalkNeedsAnEmptyPointerAndANeighbouringTile)
{
	TownerDataTable = { Row(TownerType::Smith, "Smith", { 50, 50 }) };
	// The handler table is global and the fixture does not restore it, so the old entry is kept
	// and put back at the end. The checks in between are EXPECTs, which carry on after a failure
	// and so still reach that line.
	const TownerTalkHandler previous = std::exchange(TownerTalkHandlers[0], [](Player &player, Towner &towner) {
		talker = &player;
		talkedTo = &towner;
	});
	PlaceTowners();
	Player &player = PlayerTable[0];
	// The smith stands on (50, 50). A diagonal step counts as near, two tiles along either axis do
	// not, and a held item prevents the talk even on a neighbouring tile.
	const struct {
		WorldTilePosition tile;
		bool holding;
		bool talks;
	} cases[] = { { { 51, 51 }, false, true }, { { 49, 50 }, false, true }, { { 52, 50 }, false, false }, { { 50, 48 }, false, false },
		{ { 51, 50 }, true, false } };
	for (const auto &c : cases) {
		talker = nullptr;
		player.position.tile = c.tile;
		player._pHeldItem.type = c.holding ? ItemType::Misc : ItemType::None;
		TalkToTownerIfNear(player, 0);
		EXPECT_EQ(talker != nullptr, c.talks) << int(c.tile.x) << "," << int(c.tile.y) << " holding " << c.holding;
	}
	EXPECT_EQ(talkedTo, &Towners[0]);
	talker = nullptr;
	// The player still stands on (51, 50) from the last case, so with the hand empty again only
	// the index can prevent the talk.
	player._pHeldItem.type = ItemType::None;
	TalkToTownerIfNear(player, 1);
	EXPECT_EQ(talker, nullptr) << "an index past the towners";
	TownerTalkHandlers[0] = previous;
}

TEST_F(TownersTest, FinishedQuestsChangeTheGirlsAndTheCowFarmersLook)
{
	AshmournActive = true;
	OptionsInstance().Gameplay.cowQuest.SetValue(true);
	OptionsInstance().Gameplay.theoQuest.SetValue(true);
	PlayerTable[0]._pVisitedLevels[17] = true;
	TownerData girl = Row(TownerType::Girl, "Girl", { 20, 20 }, "towners\\girl\\girlw1");
	// Thirty frames make frame 25 a valid position before the change; the new animation has 20, so
	// the frame is cut to its last index, 19.
	girl.animFrames = 30;
	TownerDataTable = { girl, Row(TownerType::CowFarmer, "Cow farmer", { 30, 30 }, "") };
	PlaceTowners();
	ASSERT_EQ(TownerCount(), 2u);
	Towner &cowFarmer = Towners[1];
	// The row's 4 frames and delay of 2 are replaced for this type too.
	EXPECT_EQ(cowFarmer.animFrames, 15);
	EXPECT_EQ(cowFarmer.animDelay, 3);
	Towners[0].animFrame = 25;
	ShowGirlDoneAnimation();
	EXPECT_EQ(Towners[0].animFrames, 20);
	EXPECT_EQ(Towners[0].animDelay, 6);
	EXPECT_EQ(Towners[0].animFrame, 19) << "kept within the new animation";
	cowFarmer.animFrame = 5;
	ShowCowFarmerDoneAnimation();
	EXPECT_EQ(cowFarmer.animFrame, 5) << "the old frame stays when the new animation has it";
}

TEST(TownerItemsTest, InventoryAndBeltItemsCountButTheBodyDoesNot)
{
	Player player;
	// The count covers slot 0 only, so item 41 in slot 1 is ignored although the slot is filled.
	// The belt has no such count: item 25 is found in slot 3 with the slots before it left empty.
	player._pNumInv = 1;
	player._pInventory[0].type = ItemType::Misc;
	player._pInventory[0].IDidx = 19;
	player._pBelt[3].type = ItemType::Misc;
	player._pBelt[3].IDidx = 25;
	player._pEquipment[0].type = ItemType::Helm;
	player._pEquipment[0].IDidx = 40;
	player._pInventory[1].type = ItemType::Misc;
	player._pInventory[1].IDidx = 41;
	EXPECT_TRUE(HasInventoryOrBeltItem(player, 19));
	EXPECT_TRUE(HasInventoryOrBeltItem(player, 25));
	EXPECT_FALSE(HasInventoryOrBeltItem(player, 40));
	EXPECT_FALSE(HasInventoryOrBeltItem(player, 41)) << "only the inventory count's items";
}

} // namespace
} // namespace morvellian

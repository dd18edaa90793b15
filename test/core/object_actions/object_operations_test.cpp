/*
 * Checks what shrines, fountains, books and quest objects do to the player and the level, and
 * whether peers and restored records reach the same state. Tests set a shrine kind or the object
 * params by hand, run the operation, and compare the player, the piece maps, the shown message and
 * the commands sent. Random choices are handled by fixing the seed, by sampling until each allowed
 * outcome has come, or by counting draws through an observer. The last group runs operations as
 * the hero's own peer and as another, and rebuilds a level from copied object tables. Fixtures
 * clear the global messages, options and quest state that their tests touch.
 */
#include <cstring>
#include <set>

#include <gtest/gtest.h>

#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "fixtures/datatables/data_tables.hpp"
#include "levels/level_grids.hpp"
#include "messages/game_messages.hpp"
#include "object_actions/object_actions.hpp"
#include "object_world_support.hpp"
#include "objects/door_operations.hpp"
#include "objects/object_names.hpp"
#include "objects/object_placement.hpp"
#include "objects/quest_objects.hpp"
#include "objects/object_state.hpp"
#include "objects/shrines.hpp"
#include "options/options.hpp"
#include "panels/panel_state.hpp"
#include "players/class_data.hpp"
#include "players/player.hpp"
#include "players/player_map.hpp"
#include "world/quest_data.hpp"

namespace morvellian {
namespace {

using test::ObjectWorldTest;

// The text of the message now on screen, or an empty string when none is shown.
std::string ShownMessage()
{
	const GameMessageLayout layout = CurrentGameMessageLayout();
	return layout.entry != nullptr ? layout.entry->text : std::string();
}

class ShrinesTest : public ObjectWorldTest {
protected:
	// Messages and options are global and would carry over into the next test. The base class
	// tears down last, after the resets made here.
	void TearDown() override
	{
		ClearGameMessages();
		OptionsInstance().Gameplay.disableCripplingShrines.SetValue(false);
		ObjectWorldTest::TearDown();
	}
	// Spawns a shrine and overrides the kind it drew, which is kept in param1. The result refers
	// to the object's slot in the table, so it is good only while that object exists.
	DungeonObject &Shrine(int kind)
	{
		DungeonObject *shrine = SpawnObject(OBJ_SHRINEL, { 30, 33 });
		shrine->param1 = kind;
		shrine->selectionRegion = 3;
		return *shrine;
	}
};

TEST_F(ShrinesTest, TheKindsDrawnFollowTheGameAndTheLevelType)
{
	const struct {
		int kind;
		ShrineAvailability availability;
	} rows[] = { { 0, ShrineAvailability::Any }, { 1, ShrineAvailability::Any }, { 2, ShrineAvailability::SinglePlayerOnly },
		{ 3, ShrineAvailability::SinglePlayerOnly }, { 7, ShrineAvailability::Any }, { 8, ShrineAvailability::SinglePlayerOnly },
		{ 17, ShrineAvailability::Any }, { 18, ShrineAvailability::MultiplayerOnly }, { 25, ShrineAvailability::MultiplayerOnly },
		{ 26, ShrineAvailability::Any }, { 32, ShrineAvailability::SinglePlayerOnly }, { 33, ShrineAvailability::Any } };
	for (const auto &row : rows)
		EXPECT_EQ(GetShrineAvailability(row.kind), row.availability) << row.kind;

	// Kinds that must not come up. Single-player games leave out the multiplayer-only 18 and 25,
	// and multiplayer games leave out 2, 3, 8 and 32. Kind 8 is missing in single player too, and
	// kind 7 is missing on levels 10 and 14.
	const struct {
		bool multiplayer;
		int level;
		std::set<int> never;
	} games[] = { { false, 2, { 8, 18, 25 } }, { true, 2, { 2, 3, 8, 32 } }, { false, 6, { 8, 18, 25 } }, { false, 10, { 7, 8, 18, 25 } },
		{ true, 14, { 2, 3, 7, 8, 32 } } };
	const bool savedExpansion = AshmournActive;
	// With the expansion on there are 34 kinds, 0 to 33, which the count below relies on.
	AshmournActive = true;
	for (const auto &game : games) {
		MultiplayerFlag = game.multiplayer;
		CurrentLevelType = GetDungeonTypeForLevel(game.level);
		std::set<int> drawn;
		SetGameRandomSeed(static_cast<uint32_t>(game.level));
		// Enough draws for each allowed kind to turn up, and the fixed seed makes the outcome the
		// same on every run.
		for (int i = 0; i < 4000; ++i)
			drawn.insert(RandomShrineKind());
		for (const int kind : game.never)
			EXPECT_FALSE(drawn.contains(kind)) << "kind " << kind << " level " << game.level << " multiplayer " << game.multiplayer;
		// For example, single player on level 2 rules out three kinds, so 34 - 3 = 31 different
		// ones must have come.
		EXPECT_EQ(drawn.size(), 34 - game.never.size()) << "every other kind comes";
	}
	MultiplayerFlag = false;
	AshmournActive = savedExpansion;
	level.Build();

	// The goat shrine and the cauldron draw their kind when used: never 8.
	for (uint32_t seed = 1; seed < 300; ++seed) {
		DungeonObject *goat = SpawnObject(seed % 2 == 0 ? OBJ_GOATSHRINE : OBJ_CAULDRON, { 30, 35 });
		// The kind is drawn from the object's own seed, so each round gets a different one.
		goat->seed = seed * 7919;
		goat->selectionRegion = 3;
		if (goat->type == OBJ_GOATSHRINE)
			OperateGoatShrine(Local(), *goat);
		else
			OperateCauldron(Local(), *goat);
		ASSERT_NE(goat->param1, 8) << seed;
		// Removed each round, so that the tile and the table slot are free for the next object.
		DeleteObject(ObjectIndexOf(*goat), ActiveObjectCount - 1);
		ClearGameMessages();
	}
}

TEST_F(ShrinesTest, KindsOneEightSeventeenAndTwentySeven)
{
	// Kind 1 with only indestructible equipment raises and takes nothing but still shows its message.
	Item &helm = Local()._pEquipment[0];
	helm.type = ItemType::Helm;
	// 255 marks equipment as indestructible.
	helm.durability = helm.maxDur = 255;
	OperateShrine(Local(), Shrine(1), 51);
	EXPECT_EQ(helm.durability, 255);
	EXPECT_EQ(ShownMessage(), "New strength is forged through destruction");
	EXPECT_EQ(Sent(CmdOperateObject).size(), 1u);
	ClearGameMessages();
	helm.maxDur = 40;
	helm.durability = 30;
	Item &armour = Local()._pEquipment[6];
	armour.type = ItemType::LightArmor;
	armour.durability = armour.maxDur = 60;
	OperateShrine(Local(), Shrine(1), 51);
	// The helm goes from 40 to 50 and the armour from 60 to 70, then one of them loses 20.
	// Comparing the sum, 100, makes the check independent of which one it was.
	EXPECT_EQ(helm.maxDur + armour.maxDur, 50 + 70 - 20) << "every item +10, then one item -20";
	ClearGameMessages();

	// Kind 8 operated by another player refills the chests here too; only its operator sees the message.
	DungeonObject *chest = SpawnObject(OBJ_CHEST1, { 40, 40 });
	// Marks the chest as already opened, since only such a chest shows that it was refilled.
	chest->selectionRegion = 0;
	const uint32_t frame = chest->frame;
	ResetPlayerTable(2);
	SetLocalPlayer(&PlayerTable[0]);
	PlayerTable[0]._pActive = PlayerTable[1]._pActive = true;
	GetMultiplayerServices().queuedCommands.clear();
	// Player 0 is the local one, so this operation belongs to another peer's hero.
	OperateShrine(PlayerTable[1], Shrine(8), 51);
	EXPECT_EQ(chest->selectionRegion, 1);
	EXPECT_EQ(chest->frame, frame - 2);
	EXPECT_EQ(ShownMessage(), "");
	EXPECT_TRUE(Sent(CmdOperateObject).empty()) << "a non-local operation sends nothing";

	// Kind 17 on level type 0 gives 0 gold in every empty cell.
	Player &player = Local();
	// Count, grid and gold are cleared together, so all 40 cells are free and each one gets a
	// pile.
	player._pNumInv = 0;
	std::memset(player._pInvGrid, 0, sizeof(player._pInvGrid));
	player._pGold = 0;
	CurrentLevelType = DTYPE_TOWN;
	OperateShrine(player, Shrine(17), 51);
	EXPECT_EQ(player._pNumInv, 40);
	EXPECT_EQ(player._pGold, 0);
	EXPECT_TRUE(player._pInventory[39].isGold());
	EXPECT_EQ(player._pInventory[39].value, 0);
	CurrentLevelType = DTYPE_CATACOMBS;
	ClearGameMessages();

	// Kind 27 with 4999 experience: experience 0, magic + 4.
	player._pExperience = 4999;
	const int magic = player._pBaseMag;
	OperateShrine(player, Shrine(27), 51);
	EXPECT_EQ(player._pExperience, 0u);
	EXPECT_EQ(player._pBaseMag, magic + 4);
	EXPECT_EQ(ShownMessage(), "Knowledge is power.");
}

TEST_F(ShrinesTest, GoldAndTouchShrinesGiveExperienceAlikeInEveryGame)
{
	// Thresholds far above every gain, so no level-up hides an amount.
	{
		// The files are needed only until LoadClassData has read them, hence the inner block. The
		// largest gain below is 24,000, far under the first threshold of 1,000,000.
		test::InMemoryDataFiles files;
		files.SetAll(test::ClassTableMembers({ test::MinimalClassFiles() }, "Level\tExperience\n1\t1000000\n2\t2000000\n3\t3000000\n"));
		LoadClassData();
	}
	// Kind 28 goes through the kill rule, which limits it in multiplayer (at level 1: 200); kind 29 gives
	// 1000 x the dungeon level in every game.
	const struct {
		int kind;
		bool multiplayer;
		uint8_t dungeonLevel;
		uint32_t gained;
	} rows[] = { { 28, false, 5, 1500 }, { 28, true, 5, 200 }, { 29, false, 1, 1000 }, { 29, false, 24, 24000 }, { 29, true, 1, 1000 },
		{ 29, true, 5, 5000 }, { 29, true, 24, 24000 } };
	Player &player = Local();
	for (const auto &row : rows) {
		SCOPED_TRACE(testing::Message() << "kind " << row.kind << " multiplayer " << row.multiplayer << " level " << int { row.dungeonLevel });
		MultiplayerFlag = row.multiplayer;
		CurrentLevel = row.dungeonLevel;
		// Each row starts from the same level, experience and gold, so the totals afterwards are
		// the gains of one shrine.
		player._pLevel = 1;
		player._pExperience = 0;
		player._pNumInv = 0;
		player._pGold = 3000;
		OperateShrine(player, Shrine(row.kind), 51);
		EXPECT_EQ(player._pExperience, row.gained);
		// Kind 28 takes half of the 3000 gold, and outside multiplayer the 1500 taken come back as
		// experience. Kind 29 leaves the gold alone.
		EXPECT_EQ(player._pGold, row.kind == 28 ? 1500 : 3000);
		EXPECT_EQ(player._pLevel, 1);
		ClearGameMessages();
	}
	MultiplayerFlag = false;
	CurrentLevel = level.level;
}

TEST_F(ShrinesTest, KindTwoBluntsAWeaponOnlyDownToItsLeastDamage)
{
	Player &player = Local();
	Item &even = player._pEquipment[static_cast<int>(BodySlot::LeftHand)];
	even.type = ItemType::Sword;
	even.minDam = even.maxDam = 6;
	Item &spread = player._pEquipment[static_cast<int>(BodySlot::RightHand)];
	spread.type = ItemType::Axe;
	spread.minDam = 3;
	spread.maxDam = 8;
	Item &helm = player._pEquipment[static_cast<int>(BodySlot::Head)];
	helm.type = ItemType::Helm;
	helm.AC = 5;
	// Weapons lose 1 from their most damage unless that would go below their least, and armour
	// gains 2: 6-6 stays, 3-8 becomes 3-7, and the helm goes from 5 to 7.
	OperateShrine(player, Shrine(2), 51);
	EXPECT_EQ(even.maxDam, 6) << "its most equals its least: kept";
	EXPECT_EQ(even.minDam, 6);
	EXPECT_EQ(spread.maxDam, 7);
	EXPECT_EQ(spread.minDam, 3);
	EXPECT_EQ(helm.AC, 7);
}

TEST(FountainsTest, ADrinkTenBelowTheMaximumEndsExactlyAtIt)
{
	test::ObjectWorld world;
	Player &player = *LocalPlayer();
	// Pointers to members let one loop run the same checks on life and on mana.
	const struct {
		int type;
		int32_t Player::*current;
		int32_t Player::*base;
		int32_t Player::*maximum;
		int32_t Player::*baseMaximum;
	} rows[] = { { OBJ_BLOODFTN, &Player::_pHitPoints, &Player::_pHPBase, &Player::_pMaxHP, &Player::_pMaxHPBase },
		{ OBJ_PURIFYINGFTN, &Player::_pMana, &Player::_pManaBase, &Player::_pMaxMana, &Player::_pMaxManaBase } };
	for (const auto &row : rows) {
		SCOPED_TRACE(row.type);
		DungeonObject *fountain = SpawnObject(row.type, { 40, 40 });
		ASSERT_NE(fountain, nullptr);
		player.*row.maximum = 100 * 64;
		player.*row.baseMaximum = 90 * 64;
		// Life and mana count in 64ths, so 10 is less than a sixth of a point and a drink has to
		// be cut short. The current value goes from 6390 to 6400 and the base value from 5750 to
		// 5760, each ending at its own maximum.
		player.*row.current = player.*row.maximum - 10;
		player.*row.base = player.*row.baseMaximum - 10;
		EXPECT_TRUE(OperateFountain(player, *fountain));
		EXPECT_EQ(player.*row.current, 100 * 64);
		EXPECT_EQ(player.*row.base, 90 * 64);
		// The result tells whether the drink changed anything.
		EXPECT_FALSE(OperateFountain(player, *fountain)) << "full: nothing more";
		EXPECT_EQ(player.*row.current, 100 * 64);
		DeleteObject(ObjectIndexOf(*fountain), ActiveObjectCount - 1);
	}
}

TEST_F(ShrinesTest, ADisabledCripplingShrineSaysSoAndNamesFollowTheirObjects)
{
	DungeonObject &shrine = Shrine(9);
	EXPECT_FALSE(IsBlockedCripplingShrine(shrine));
	OptionsInstance().Gameplay.disableCripplingShrines.SetValue(true);
	EXPECT_TRUE(IsBlockedCripplingShrine(shrine));
	UpdateObjectInfoText(shrine);
	EXPECT_EQ(HoverInfoText.text, "Fascinating Shrine (disabled)");
	EXPECT_EQ(HoverInfoText.colour, UiFlags::ColorRed);
	// Kind 0 is not a crippling one, so the option does not block it.
	shrine.param1 = 0;
	EXPECT_FALSE(IsBlockedCripplingShrine(shrine));
	// A goat shrine draws its kind only when used, so it cannot be judged by kind beforehand and
	// is blocked as a whole.
	DungeonObject *goat = SpawnObject(OBJ_GOATSHRINE, { 44, 44 });
	EXPECT_TRUE(IsBlockedCripplingShrine(*goat));

	// An empty name means that the object has none. Doors are named by their state in param4,
	// where 3 matches no state, shrines by their kind in param1, and the story books here by
	// param3. Kinds 4 and 11 share one name.
	const struct {
		int type;
		int param1;
		int param3;
		int param4;
		std::string name;
	} rows[] = { { OBJ_L1LDOOR, 0, 0, 0, "Closed Door" }, { OBJ_L2RDOOR, 0, 0, 1, "Open Door" }, { OBJ_L5LDOOR, 0, 0, 2, "Blocked Door" },
		{ OBJ_L3LDOOR, 0, 0, 3, "" }, { OBJ_SHRINER, 4, 0, 0, "Magical Shrine" }, { OBJ_SHRINER, 11, 0, 0, "Magical Shrine" },
		{ OBJ_SHRINEL, 28, 0, 0, "Mendicant's Shrine" }, { OBJ_STORYBOOK, 0, 15, 0, "A Spellbook" }, { OBJ_L5BOOKS, 0, 2, 0, "The Tale of the Horadrim" },
		{ OBJ_BOOK2L, 0, 0, 0, "" }, { OBJ_TCHEST1, 0, 0, 0, "Small Chest" }, { OBJ_SIGNCHEST, 0, 0, 0, "Large Chest" }, { OBJ_URNEX, 0, 0, 0, "Urn" },
		{ OBJ_LAZSTAND, 0, 0, 0, "Vile Stand" }, { OBJ_TORCHL, 0, 0, 0, "" }, { OBJ_WEAPONRACKN, 0, 0, 0, "" } };
	for (const auto &row : rows) {
		DungeonObject object;
		object.type = static_cast<int8_t>(row.type);
		object.param1 = row.param1;
		object.param3 = row.param3;
		object.param4 = row.param4;
		EXPECT_EQ(GetObjectName(object).str(), row.name) << row.type;
	}
	// This book type has no name on ordinary levels, as the table above shows. On these two set
	// levels the name depends on the level, not on the book's params.
	OnSetLevel = true;
	SetLevelId = SL_BONECHAMB;
	DungeonObject tome;
	tome.type = OBJ_BOOK2L;
	EXPECT_EQ(GetObjectName(tome).str(), "Ancient Tome");
	SetLevelId = SL_VILEBETRAYER;
	EXPECT_EQ(GetObjectName(tome).str(), "Book of Vileness");
	OnSetLevel = false;
}

class BooksAndQuestObjectsTest : public ObjectWorldTest {
protected:
	void TearDown() override
	{
		// Quest states, the open text panel and the crypt book counter are global, so a
		// half-finished sequence would otherwise leak into the next test.
		Quests = {};
		OpenPanels.questText = false;
		CryptBookStep = 0;
		ObjectWorldTest::TearDown();
	}
};

TEST_F(BooksAndQuestObjectsTest, TheCryptBooksOpenTheBossRoomOnlyInTheirOrder)
{
	level.level = 24;
	level.Build();
	DungeonObject *books[3];
	for (int i = 0; i < 3; ++i) {
		books[i] = SpawnObject(OBJ_L5BOOKS, { 30 + 3 * i, 36 });
		// param7 is the book's place in the sequence, 6 to 8, and param2 the text it shows.
		books[i]->param7 = 6 + i;
		books[i]->param2 = 300 + i;
		books[i]->selectionRegion = 3;
	}
	// Closes the panel and clears the text id first, so that the id afterwards tells whether this
	// very book showed a text.
	const auto read = [&](int variant) {
		OpenPanels.questText = false;
		QuestTextId = -1;
		OperateStoryBook(*books[variant - 6]);
	};
	read(6);
	read(8);
	EXPECT_EQ(CryptBookStep, 0) << "6, 8 resets";
	EXPECT_TRUE(Sent(CmdOpenDarazoRoom).empty());
	read(6);
	read(7);
	// Two books read in order count 2; the third then opens the room instead of showing its text.
	EXPECT_EQ(CryptBookStep, 2);
	read(8);
	EXPECT_EQ(Sent(CmdOpenDarazoRoom).size(), 1u);
	EXPECT_EQ(QuestTextId, -1) << "the third book shows no text";
}

TEST_F(BooksAndQuestObjectsTest, TheMushroomPatchWaitsForRoomOnTheFloor)
{
	Quests[Q_MUSHROOM].state = QuestActive;
	DungeonObject *patch = SpawnObject(OBJ_MUSHPATCH, { 40, 36 });
	patch->selectionRegion = 3;
	const uint32_t frame = patch->frame;
	// At 127 floor items there is no room for another, and the patch has to stay unpicked so that
	// it can be used later. 126 leaves room for exactly one.
	items.floorItems = 127;
	OperateMushroomPatch(Local(), *patch);
	EXPECT_EQ(patch->frame, frame);
	EXPECT_TRUE(items.calls.empty());
	EXPECT_TRUE(missiles.speech.empty());
	items.floorItems = 126;
	OperateMushroomPatch(Local(), *patch);
	EXPECT_EQ(patch->frame, frame + 1);
	ASSERT_EQ(items.calls.size(), 1u);
	EXPECT_EQ(items.calls[0].value, 17);
	EXPECT_EQ(Quests[Q_MUSHROOM].progress1, 3);
	Quests[Q_MUSHROOM].state = QuestInit;
	// The harvest above used the patch up, so it is made selectable again. With the quest not yet
	// active, the hero speaks.
	patch->selectionRegion = 3;
	OperateMushroomPatch(Local(), *patch);
	EXPECT_EQ(missiles.speech, (std::vector<std::pair<int, int>> { { 0, 12 } }));
}

TEST_F(BooksAndQuestObjectsTest, TheBetrayersBooksNeedTheirMagicCircles)
{
	OnSetLevel = true;
	SetLevelId = SL_VILEBETRAYER;
	CurrentLevelType = DTYPE_CATHEDRAL;
	DungeonObject *book = SpawnObject(OBJ_BOOK2L, { 26, 45 });
	book->selectionRegion = 3;
	const uint32_t frame = book->frame;
	OperateAncientBook(Local(), *book, true);
	EXPECT_EQ(book->frame, frame) << "no circle in front of the book: nothing more happens";
	EXPECT_EQ(book->selectionRegion, 3);

	// The circle belongs one tile further in y than the book. Its presence alone is not enough, as
	// the next call shows.
	DungeonObject *circle = SpawnObject(OBJ_MCIRCLE1, { 26, 46 });
	OperateAncientBook(Local(), *book, true);
	EXPECT_EQ(book->frame, frame) << "the operator must stand on the circle";
	RemovePlayerFromMap(Local());
	// Only the position is set; the check does not need the hero in the player map.
	Local().position.tile = { 26, 46 };
	OperateAncientBook(Local(), *book, true);
	EXPECT_EQ(book->frame, frame + 1);
	EXPECT_EQ(circle->param6, 4);
	EXPECT_EQ(MissilesOf(MissileID::Phasing), 1);

	// A lever without the central circle is pulled; there is no count to raise.
	DungeonObject *lever = SpawnObject(OBJ_LEVER, { 40, 40 });
	lever->param1 = lever->param2 = lever->param3 = lever->param4 = 30;
	PullLever(*lever);
	EXPECT_EQ(lever->selectionRegion, 0);
	OnSetLevel = false;
}

// Global because the observer lambda captures nothing and so cannot count in a local variable.
int DrawsSeen = 0;

/// The draws of the game generator while the call runs.
template <typename Call>
int DrawsOf(Call &&call)
{
	DrawsSeen = 0;
	// The observer in place before is kept and put back after the call, so counting here does not
	// disturb anyone else's.
	const GameRandomObserver previous = SetGameRandomObserver([](uint32_t) { ++DrawsSeen; });
	call();
	SetGameRandomObserver(previous);
	return DrawsSeen;
}

TEST_F(BooksAndQuestObjectsTest, TheOpenSearchesGiveUpOnAFullLevelAndKeepTheirDrawsOnAFreeOne)
{
	// The slain hero on free floor: a corner (two draws) per attempt until its 5 x 5 block is free (a tile
	// smaller from the 1001st attempt), the hero two tiles in.
	ClearObjects();
	SetGameRandomSeed(321);
	Point corner;
	// Repeats the search to predict where the hero will be put. The same seed is set again before
	// the real placement, so one draw more or less there would move the hero and fail the test.
	for (int attempt = 1, size = 5;; ++attempt) {
		if (attempt > 1000 && size > 1)
			--size;
		// Braces evaluate from left to right, so x is drawn before y; with function arguments the
		// order would be open.
		corner = { GameRandomBelow(MapSize), GameRandomBelow(MapSize) };
		if (IsAreaFreeForObjects(corner, size, size))
			break;
	}
	SetGameRandomSeed(321);
	PlaceQuestObjectStep(QuestObjectStep::SlainHero);
	ASSERT_EQ(ActiveObjectCount, 1);
	EXPECT_EQ(Objects[ActiveObjects[0]].type, OBJ_SLAINHERO);
	EXPECT_EQ(Objects[ActiveObjects[0]].position, (Point { corner.x + 2, corner.y + 2 }));

	// The mushroom patch's other three tiles point at it.
	ClearObjects();
	PlaceQuestObjectStep(QuestObjectStep::MushroomPatch);
	ASSERT_EQ(ActiveObjectCount, 1);
	const DungeonObject &patch = Objects[ActiveObjects[0]];
	// A negative entry says that the tile belongs to an object standing on another tile. The index
	// is raised by one before it is negated, so object 0 gives -1 and stays distinct from an empty
	// 0.
	const auto mark = static_cast<int8_t>(-(ActiveObjects[0] + 1));
	EXPECT_EQ(ObjectMap[patch.position.x - 1][patch.position.y - 1], mark);
	EXPECT_EQ(ObjectMap[patch.position.x][patch.position.y - 1], mark);
	EXPECT_EQ(ObjectMap[patch.position.x - 1][patch.position.y], mark);

	// With every tile reserved each search stops at its bound and places nothing.
	ClearObjects();
	for (auto &column : DungeonFlagMap)
		for (uint8_t &flags : column)
			flags |= TileReserved;
	// Two draws per attempt make this 200,000 attempts before each search gives up.
	EXPECT_EQ(DrawsOf([] { PlaceQuestObjectStep(QuestObjectStep::SlainHero); }), 400'000);
	EXPECT_EQ(DrawsOf([] { PlaceQuestObjectStep(QuestObjectStep::MushroomPatch); }), 400'000);
	EXPECT_EQ(ActiveObjectCount, 0);
	// The betrayer's stand tries 10,001 places, then falls back to the random placement, which finds none.
	EXPECT_GE(DrawsOf([] { PlaceQuestObjectStep(QuestObjectStep::BetrayerStand); }), 20'002);
	EXPECT_EQ(ActiveObjectCount, 0);
	level.Build();
}

class PeersAndRestorationTest : public ObjectWorldTest { };

TEST_F(PeersAndRestorationTest, ALocalOperationAndTheSameCommandElsewhereLeaveEqualObjects)
{
	const std::string local = test::RunSharedOperations(world, true);
	const std::string remote = test::RunSharedOperations(world, false);
	// Compared as a bool, so that a mismatch does not print both long byte dumps.
	EXPECT_TRUE(local == remote) << "the object tables, the maps and the random state agree";
}

TEST_F(PeersAndRestorationTest, EachKindActsOnItsArrivalsAndOnlyTheHerosOwnPeerReportsIt)
{
	// Who changes the object: every peer (the hero's operation is run by every peer on the level, and a
	// report is applied by the others), one peer alone (the hero's own on its operation, every other on
	// the report), or the hero's operation alone. A peer never applies its own hero's report.
	enum class Acts {
		Everywhere,
		OnePeer,
		OperationOnly
	};
	const struct {
		int type;
		Acts acts;
		bool reported;
	} rows[] = { { OBJ_LEVER, Acts::Everywhere, true }, { OBJ_CHEST2, Acts::Everywhere, true }, { OBJ_SARC, Acts::Everywhere, true },
		{ OBJ_BOOKCASEL, Acts::Everywhere, true }, { OBJ_DECAP, Acts::Everywhere, true }, { OBJ_ARMORSTAND, Acts::Everywhere, true },
		{ OBJ_SKELBOOK, Acts::Everywhere, true }, { OBJ_WEAPONRACK, Acts::Everywhere, true }, { OBJ_BOOK2L, Acts::OnePeer, true },
		{ OBJ_LAZSTAND, Acts::OnePeer, true }, { OBJ_BOOK2R, Acts::OperationOnly, true }, { OBJ_FLAMELVR, Acts::OperationOnly, false } };
	const struct {
		const char *name;
		bool heroIsLocal;
		bool report;
	} arrivals[] = { { "the hero's operation on its own peer", true, false }, { "the hero's operation on another peer", false, false },
		{ "the report on another peer", false, true } };
	ResetPlayerTable(2);
	for (Player &player : PlayerTable) {
		player._pActive = true;
		player.plrlevel = level.level;
		player.position.tile = { 30, 30 };
	}
	for (const auto &row : rows) {
		for (const auto &arrival : arrivals) {
			SCOPED_TRACE("kind " + std::to_string(row.type) + ", " + arrival.name);
			level.Build();
			OpenPanels.questText = false;
			// The hero is player 1 in each case. Making player 0 local turns this process into
			// some other peer.
			SetLocalPlayer(&PlayerTable[arrival.heroIsLocal ? 1 : 0]);
			GetMultiplayerServices().queuedCommands.clear();
			items.calls.clear();
			DungeonObject *object = SpawnObject(row.type, { 30, 34 });
			ASSERT_NE(object, nullptr);
			object->selectionRegion = object->selectionRegion != 0 ? object->selectionRegion : 3;
			// param6 is the frame of a book that has been read, so one above the current frame
			// means still unread and leaves the operation something to change.
			if (row.type == OBJ_BOOK2R)
				object->param6 = static_cast<int32_t>(object->frame) + 1;
			const std::string before = test::ObjectStateDump();
			if (arrival.report)
				ApplyRemoteObjectOperation(PlayerTable[1], CmdOperateObject, *object);
			else
				OperateObject(PlayerTable[1], *object);
			// Item calls count as a change too, because a drop need not show in the object dump.
			const bool changed = test::ObjectStateDump() != before || !items.calls.empty();
			bool expected = false;
			switch (row.acts) {
			case Acts::Everywhere: expected = true; break;
			// True for the hero's own operation (true, false) and for the report elsewhere (false,
			// true), but not for the operation elsewhere (false, false).
			case Acts::OnePeer: expected = arrival.heroIsLocal != arrival.report; break;
			case Acts::OperationOnly: expected = !arrival.report; break;
			}
			EXPECT_EQ(changed, expected);
			EXPECT_EQ(!GetMultiplayerServices().queuedCommands.empty(), row.reported && arrival.heroIsLocal && !arrival.report)
			    << "the hero's own peer reports what it did, and nothing else is sent";
		}
	}
	OpenPanels.questText = false;
	level.Build();
}

TEST_F(PeersAndRestorationTest, CopiedRecordsGiveBackTheirMapChanges)
{
	const std::vector<MegaTile> savedTable = MegaTileTable;
	MegaTileTable = { MegaTile { { 5, 6, 7, 8 } } };
	// The saved layout and the set piece's area, as a level's generation leaves them (and a load restores).
	const auto layOut = [] {
		for (int x = 0; x < 6; ++x)
			for (int y = 0; y < 6; ++y)
				SavedLayoutGrid[x][y] = 1;
		// The pedestal has no region params set here; the area its map change uses is this one.
		SetPieceArea = { 1, 1, 3, 3 };
	};
	layOut();
	DungeonObject *door = SpawnObject(OBJ_L2LDOOR, { test::SampleRoomWallX, test::SampleDoorwayY });
	DungeonObject *lever = SpawnObject(OBJ_LEVER, { 40, 40 });
	// The lever's region is mega tiles {0, 0} to {1, 1} and the book's is {2, 2}, so each leaves
	// its own mark on the piece map.
	lever->param1 = lever->param2 = 0;
	lever->param3 = lever->param4 = 1;
	DungeonObject *book = SpawnObject(OBJ_BOOK2R, { 44, 40 });
	book->param1 = 2;
	book->param2 = 2;
	book->param3 = book->param4 = 2;
	// param6 equal to the current frame marks the book as already read, the state in which its map
	// change applies.
	book->param6 = static_cast<int32_t>(book->frame);
	DungeonObject *pedestal = SpawnObject(OBJ_PEDESTAL, { 48, 44 });
	pedestal->param6 = 2;
	OperateDoor(*door, false);
	OperateLever(*lever, false);
	ApplyBookMapChange(*book);
	ApplyPedestalState(*pedestal);
	std::vector<uint16_t> pieces(&PieceMap[0][0], &PieceMap[0][0] + MapSize * MapSize);
	// The records, the lists of active and free indices, the count and the object map refer to one
	// another by index, so they are copied and put back together.
	const std::array<DungeonObject, MaxObjects> records = Objects;
	const std::array<int32_t, MaxObjects> active = ActiveObjects;
	const std::array<int32_t, MaxObjects> available = AvailableObjects;
	const int32_t count = ActiveObjectCount;
	std::vector<int8_t> map(&ObjectMap[0][0], &ObjectMap[0][0] + MapSize * MapSize);

	level.Build();
	// The rebuilt level must differ from the changed one, or the comparison at the end would pass
	// without anything being restored.
	ASSERT_NE(std::vector<uint16_t>(&PieceMap[0][0], &PieceMap[0][0] + MapSize * MapSize), pieces);
	layOut();
	Objects = records;
	ActiveObjects = active;
	AvailableObjects = available;
	ActiveObjectCount = count;
	std::memcpy(ObjectMap, map.data(), map.size());
	// The piece map itself is not copied back: the pieces have to follow from the object records,
	// the saved layout and the set piece's area.
	ReapplyAllObjectStates();
	EXPECT_EQ(std::vector<uint16_t>(&PieceMap[0][0], &PieceMap[0][0] + MapSize * MapSize), pieces)
	    << "the door's, the lever's, the book's and the pedestal's pieces come back";
	std::memset(SavedLayoutGrid, 0, sizeof(SavedLayoutGrid));
	SetPieceArea = {};
	MegaTileTable = savedTable;
}

} // namespace
} // namespace morvellian

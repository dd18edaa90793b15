// A saved game: save, load and save again repeats every byte, in town and on a dungeon level; a classic
// save is converted to the running edition; a damaged or lying file is refused and the game stays as it
// was; level files keep a left level.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "fixtures/saves/saved_world.hpp"
#include "automap/automap.hpp"
#include "engine/lifecycle.hpp"
#include "world/quest_data.hpp"
#include "levels/level_grids.hpp"
#include "loadsave/save_services.hpp"
#include "missiles/missile.hpp"
#include "monsters/monster.hpp"
#include "objects/object.hpp"
#include "players/player.hpp"
#include "floor/floor_items.hpp"
#include "saves/game_file.hpp"
#include "saves/hero_slots.hpp"
#include "saves/item_record.hpp"
#include "saves/level_files.hpp"
#include "saves/monster_record.hpp"
#include "saves/save_archives.hpp"
#include "saves/save_edition.hpp"
#include "saves/world_records.hpp"
#include "utils/file_util.hpp"
#include "floor/floor_items.hpp"
#include "item_generation/town_stock.hpp"
#include "saves/world_state.hpp"

namespace morvellian {
namespace {

// Drives saved games and level files through a full round: a populated world is saved, its files
// are read back as bytes, changed or damaged, and loaded again. SaveNow and SavedFiles turn the
// running game into comparable bytes, so a test can prove both that a load restored the state and
// that a refused load changed nothing. The damage cases write at fixed offsets and so depend on
// the record sizes and the order of the parts. AshmournActive is a global that picks the edition
// at save and at load, so its value at each call matters.
struct SavedFiles {
	std::vector<uint8_t> game;
	std::vector<uint8_t> missiles;
	std::vector<uint8_t> seeds;
	bool operator==(const SavedFiles &) const = default;
};

SavedFiles SaveNow(const test::SavedWorld &world)
{
	// The files are read only after this save, so they show the game as it is now. A file missing
	// from the archive becomes an empty vector and compares equal to an empty one.
	GetSaveServices().SaveHeroToArchive(true);
	return { world.File("game").value_or(std::vector<uint8_t> {}), world.File("additionalMissiles").value_or(std::vector<uint8_t> {}),
		world.File("levelseeds").value_or(std::vector<uint8_t> {}) };
}

/// The first byte at which two files differ, for the failure message.
std::size_t FirstDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
	const std::size_t n = std::min(a.size(), b.size());
	for (std::size_t i = 0; i < n; ++i) {
		if (a[i] != b[i])
			return i;
	}
	// When one file is the start of the other, the answer is the shorter length: sizes 10 and 12
	// with ten equal bytes give 10.
	return n;
}

// The parameter is the level the world is built on.
class SavedGameTest : public ::testing::TestWithParam<uint8_t> {
};

TEST_P(SavedGameTest, SaveLoadAndSaveAgainRepeatsEveryByte)
{
	test::SavedWorld world(GetParam());
	ASSERT_TRUE(world.Populate(17));
	const SavedFiles first = SaveNow(world);
	ASSERT_FALSE(first.game.empty());
	// The counts are copied because the globals behind them are overwritten before the load.
	const std::size_t monsters = ActiveMonsterCount;
	const int objects = ActiveObjectCount;

	// Something else happens before the load: the load must bring the saved state back whole.
	ActiveMonsterCount = 0;
	Missiles.clear();
	ClearFloorItems();
	Quests = {};
	LocalPlayer()->_pGold = 1;
	ASSERT_TRUE(GetSaveServices().LoadSavedGame(false)) << "the saved game loads";
	EXPECT_EQ(ActiveMonsterCount, monsters);
	EXPECT_EQ(ActiveObjectCount, objects);
	EXPECT_EQ(FloorItems.ActiveFloorItemCount, 4);
	EXPECT_EQ(Missiles.size(), GetParam() == 0 ? 0u : 130u) << "125 in the game file, 5 beside it";

	// Saving again compares the whole state byte by byte, which also catches a field the load
	// forgot and the counts above would not show.
	const SavedFiles second = SaveNow(world);
	EXPECT_EQ(second.game.size(), first.game.size());
	EXPECT_TRUE(second.game == first.game) << "first difference at byte " << FirstDifference(first.game, second.game) << " (monsters "
	                                       << ActiveMonsterCount << ", objects " << ActiveObjectCount << ", lights " << ActiveLightCount << ")";
	EXPECT_EQ(second.missiles, first.missiles);
	EXPECT_EQ(second.seeds, first.seeds);
}

// Level 0 is the town, which has no missiles, and level 3 is a dungeon level, where 130 missiles
// overflow into the second file.
INSTANTIATE_TEST_SUITE_P(TownAndDungeon, SavedGameTest, ::testing::Values(uint8_t { 0 }, uint8_t { 3 }));

TEST(SavedGameFiles, MissilesBeyond125GoBesideTheGameFile)
{
	test::SavedWorld world(3);
	ASSERT_TRUE(world.Populate(5, 130));
	SaveNow(world);
	const std::vector<uint8_t> extra = *world.File("additionalMissiles");
	// The second file is 8 leading bytes followed by one record for each of the 130 - 125 = 5
	// missiles left over.
	ASSERT_EQ(extra.size(), 8 + 5 * MissileRecordSize);
	EXPECT_EQ(extra[4], 5);
	// The missile count in the game file is stored high byte first at offsets 35 to 38, so byte 38
	// is its low byte.
	const std::vector<uint8_t> game = *world.File("game");
	EXPECT_EQ(game[38], 125) << "the missile count field holds at most 125";
	std::vector<int> levels;
	ASSERT_TRUE(GetSaveServices().LoadSavedGame(false));
	// Missile number i was given spell level i, so the levels read back 0 to 129 only if the load
	// joins the two files in the right order.
	for (const Missile &missile : Missiles)
		levels.push_back(missile.spellLevel);
	ASSERT_EQ(levels.size(), 130u);
	for (int i = 0; i < 130; ++i)
		EXPECT_EQ(levels[i], i) << "list order";
}

TEST(SavedGameFiles, AClassicSaveIsStoredAgainInTheExpansionsEdition)
{
	test::SavedWorld world(3);
	ASSERT_TRUE(world.Populate(9));
	// The edition flag is off for the save and on for the load, which is what makes the load meet
	// a file of the other edition.
	AshmournActive = false;
	SaveNow(world);
	EXPECT_EQ(std::string(reinterpret_cast<const char *>(world.File("game")->data()), 4), "RETL");
	AshmournActive = true;
	ASSERT_TRUE(GetSaveServices().LoadSavedGame(false));
	// The file is read from the archive again, since the load itself must have written the
	// converted save there.
	EXPECT_EQ(std::string(reinterpret_cast<const char *>(world.File("game")->data()), 4), "ASHM") << "re-saved at once";
	EXPECT_EQ(LevelCount, 25);
	EXPECT_FALSE(ExpansionSaveFlag != AshmournActive);
	// The flag is global and would change the edition in later tests.
	AshmournActive = false;
}

TEST(SavedGameFiles, AClassicSaveLoadedWithTheExpansionFillsThePremiumStore)
{
	test::SavedWorld world(0);
	ASSERT_TRUE(world.Populate(9));
	AshmournActive = false;
	ResetTownStocks();
	SpawnPremiumStock(*LocalPlayer());
	ASSERT_EQ(PremiumStock.count, 6) << "the classic store's slots";
	SaveNow(world);
	// The classic bytes are kept because loading them under the expansion stores the save again in
	// the new edition.
	const std::vector<uint8_t> classic = *world.File("game");
	ASSERT_EQ(std::string(reinterpret_cast<const char *>(classic.data()), 4), "RETL");

	// Loaded with the expansion's rules: the six slots stay, the other nine are made.
	AshmournActive = true;
	// Puts the classic file back and empties the stocks before each load, so both loads start from
	// the same six slots and not from the result of the one before. The base index and seed of
	// each item serve as its identity.
	const auto loadPremium = [&] {
		world.ReplaceFile("game", classic);
		ResetTownStocks();
		EXPECT_TRUE(GetSaveServices().LoadSavedGame(false));
		std::vector<std::pair<int16_t, uint32_t>> keys;
		for (int i = 0; i < PremiumStock.count; ++i)
			keys.emplace_back(PremiumStock.items[static_cast<size_t>(i)].IDidx, PremiumStock.items[static_cast<size_t>(i)].seed);
		return keys;
	};
	const auto first = loadPremium();
	EXPECT_EQ(PremiumStock.count, 15) << "the expansion store's size";
	// The count alone does not show that the slots hold items, so the filled ones are counted too.
	int filled = 0;
	for (int i = 0; i < PremiumStock.count; ++i)
		filled += PremiumStock.items[static_cast<size_t>(i)].isEmpty() ? 0 : 1;
	EXPECT_EQ(filled, 15);
	// The nine added items must not change from load to load, or a player could reload for a
	// better stock.
	EXPECT_EQ(loadPremium(), first) << "a second load makes the same items";
	AshmournActive = false;
}

TEST(SavedGameFiles, BadFilesAreRefusedAndTheGameStaysAsItWas)
{
	test::SavedWorld world(3);
	ASSERT_TRUE(world.Populate(21));
	const SavedFiles good = SaveNow(world);
	const std::vector<uint8_t> game = good.game;
	// Writes a number high byte first, as the game file stores it: 201 at offset 27 becomes 00 00
	// 00 C9 in bytes 27 to 30.
	const auto be32 = [](std::vector<uint8_t> &bytes, std::size_t at, uint32_t value) {
		for (int i = 0; i < 4; ++i)
			bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
	};
	// Offset of the active monster list, the sum of the parts before it: 43 leading bytes, 8 bytes
	// for each of 17 levels, the player, 16 quests, 4 town portals and a block of 800 bytes. If a
	// part changes its size, this sum must follow, or the cases below damage another field.
	const std::size_t activeList = 43 + 8 * 17 + PlayerRecordSize(false, 17) + 16 * QuestRecordSize(false) + 4 * TownPortalRecordSize + 800;
	struct Case {
		const char *what;
		std::function<void(std::vector<uint8_t> &)> damage;
		const char *error;
	};
	// The monster table has 200 slots, so a count of 201 and an entry of 250 both lie outside it.
	// The doubled entry is in range and is refused only because two entries name the same slot.
	// 126 missiles is one more than the game file may hold.
	const Case cases[] = {
		{ "three bytes", [](std::vector<uint8_t> &b) { b.resize(3); }, "Invalid save file" },
		{ "other magic", [](std::vector<uint8_t> &b) { b[0] = 'X'; }, "Invalid save file" },
		{ "truncated", [](std::vector<uint8_t> &b) { b.resize(b.size() - 1); }, "Invalid save file" },
		{ "cut in the monsters", [&](std::vector<uint8_t> &b) { b.resize(activeList + 1000); }, "Invalid save file" },
		{ "201 monsters", [&](std::vector<uint8_t> &b) { be32(b, 27, 201); }, "Invalid save file" },
		{ "monster entry 250", [&](std::vector<uint8_t> &b) { be32(b, activeList, 250); }, "Invalid save file" },
		{ "monster entry twice", [&](std::vector<uint8_t> &b) { std::memcpy(b.data() + activeList + 4, b.data() + activeList, 4); }, "Invalid save file" },
		{ "128 floor items", [&](std::vector<uint8_t> &b) { be32(b, 31, 128); }, "Invalid save file" },
		{ "126 missiles", [&](std::vector<uint8_t> &b) { be32(b, 35, 126); }, "Invalid save file" },
		{ "a missile kind past the table", [&](std::vector<uint8_t> &b) {
		     // Past the list of 200 four-byte entries come one record for each active monster and
		     // a block of 250 bytes, then the first missile. The running count can be used here
		     // because the game still matches the saved file.
		     const std::size_t first = activeList + 800 + ActiveMonsterCount * MonsterRecordSize + 250;
		     b[first] = 0x7F;
		 },
		    "Invalid save file" },
		{ "an expansion-only level", [&](std::vector<uint8_t> &b) {
		     // The two fields are changed together and the length and counts stay valid, so this
		     // case gets its own text instead of the general one.
		     b[4] = 1;
		     be32(b, 13, 6);
		 },
		    "Player is on a Ashmourn only level" },
	};
	for (const Case &c : cases) {
		// Each case damages a fresh copy, so the damage never adds up.
		std::vector<uint8_t> damaged = game;
		c.damage(damaged);
		world.ReplaceFile("game", damaged);
		const std::expected<void, std::string> loaded = GetSaveServices().LoadSavedGame(false);
		// The test must stop if the load succeeded, because an expected that holds a value has no
		// error to read.
		ASSERT_FALSE(loaded) << c.what;
		EXPECT_EQ(loaded.error(), c.error) << c.what;
		world.ReplaceFile("game", game);
		// The running game is saved and compared with the first save, so a field changed by the
		// refused load would show up here.
		EXPECT_TRUE(SaveNow(world) == good) << c.what << ": nothing was loaded";
	}
	// A file that decodes to nothing, and one whose "additionalMissiles" counts more than it holds.
	world.ReplaceFile("game", {});
	EXPECT_EQ(GetSaveServices().LoadSavedGame(false).error(), "Unable to open save file archive");
	world.ReplaceFile("game", game);
	std::vector<uint8_t> extra = good.missiles;
	// Byte 4 holds the count. It now claims 50 records while the file still has the bytes of 5.
	extra[4] = 50;
	world.ReplaceFile("additionalMissiles", extra);
	EXPECT_EQ(GetSaveServices().LoadSavedGame(false).error(), "Invalid save file");
	world.ReplaceFile("additionalMissiles", good.missiles);
	EXPECT_TRUE(SaveNow(world) == good);
}

TEST(LevelFiles, ALeftLevelComesBackWithItsState)
{
	test::SavedWorld world(3);
	ASSERT_TRUE(world.Populate(33));
	Monster &dropped = Monsters[ActiveMonsters[1]];
	const uint32_t droppedIndex = ActiveMonsters[1];
	// A map cell holds the monster's index plus one, so 0 can stand for an empty cell. The same
	// monster is put in as a positive and as a negative value, because the load treats the two
	// differently.
	MonsterMap[70][70] = static_cast<int16_t>(droppedIndex + 1);
	MonsterMap[71][70] = static_cast<int16_t>(-static_cast<int>(droppedIndex + 1));
	AutomapView[1][1] = 1;
	DungeonFlagMap[5][5] = 0xFF;
	const std::size_t monsters = ActiveMonsterCount;
	GetSaveServices().SaveLevel();
	ASSERT_TRUE(world.File("templ03")) << "written under the temp name";
	EXPECT_TRUE(LocalPlayer()->_pVisitedLevels[3]);
	EXPECT_TRUE(GetSaveServices().HasLevelSave());

	// The unique of the dropped monster's slot no longer fits: it is dropped when the level is read.
	const std::vector<uint8_t> level = *world.File("templ03");
	std::vector<uint8_t> damaged = level;
	// Skips the grid, 12 bytes of counts, the 800-byte active list and one monster record, and so
	// hits the first byte of the second record, which belongs to ActiveMonsters[1].
	damaged[GridBytes + 12 + 800 + 1 * MonsterRecordSize] = 99;
	world.ReplaceFile("templ03", damaged);
	(void)dropped;
	// Emptied first, so the counts checked below can come only from the file.
	ClearFloorItems();
	ActiveMonsterCount = 0;
	const std::expected<void, std::string> loaded = GetSaveServices().LoadLevelState();
	ASSERT_TRUE(loaded) << loaded.error();
	EXPECT_EQ(ActiveMonsterCount, monsters - 1);
	EXPECT_EQ(MonsterMap[70][70], 0) << "a positive cell of a dropped monster is cleared";
	EXPECT_EQ(MonsterMap[71][70], -static_cast<int>(droppedIndex + 1)) << "a negative one stays";
	EXPECT_EQ(AutomapView[1][1], 4);
	// Of the 0xFF set above, the save keeps 0xFF & 0xC8 = 0xC8, and the read mask 0xCF leaves that
	// unchanged.
	EXPECT_EQ(DungeonFlagMap[5][5], 0xC8) << "written with 0xC8, read with 0xCF";
	EXPECT_EQ(FloorItems.ActiveFloorItemCount, 4);

	// A lying count is refused before anything is read.
	std::vector<uint8_t> lying = level;
	// The low byte of the first count after the grid, stored high byte first. 250 is more than the
	// table's 200 slots.
	lying[GridBytes + 3] = 250;
	world.ReplaceFile("templ03", lying);
	// A marker value: if the load had started to read before checking, 7 would be gone.
	ActiveMonsterCount = 7;
	EXPECT_EQ(GetSaveServices().LoadLevelState().error(), "Invalid save file");
	EXPECT_EQ(ActiveMonsterCount, 7u) << "nothing was read";

	// Saving the game turns the temp file into the perm one; a new game drops temp files.
	world.ReplaceFile("templ03", level);
	SaveNow(world);
	EXPECT_FALSE(world.File("templ03"));
	EXPECT_TRUE(world.File("perml03"));
	// This makes a temp file beside the perm one, so the removal has to tell the two apart by
	// name.
	GetSaveServices().SaveLevel();
	GetSaveServices().RemoveTemporaryLevelFiles();
	EXPECT_FALSE(world.File("templ03"));
	EXPECT_TRUE(world.File("perml03"));
}

TEST(LevelFiles, AnActiveMonsterEntryOnePastTheTableIsRefused)
{
	test::SavedWorld world(3);
	ASSERT_TRUE(world.Populate(33));
	GetSaveServices().SaveLevel();
	std::vector<uint8_t> level = *world.File("templ03");
	// The active list follows the grid and three four-byte counts. Its entries are stored high
	// byte first, which entry and setFirst both follow.
	const std::size_t list = GridBytes + 12;
	const auto entry = [&](std::size_t i) {
		return static_cast<uint32_t>(level[list + 4 * i]) << 24 | static_cast<uint32_t>(level[list + 4 * i + 1]) << 16
		    | static_cast<uint32_t>(level[list + 4 * i + 2]) << 8 | level[list + 4 * i + 3];
	};
	const auto setFirst = [&](uint32_t value) {
		for (int i = 0; i < 4; ++i)
			level[list + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
	};
	ASSERT_GT(ActiveMonsterCount, 0u);
	// The first entry swapped with the one naming the last slot: still a list of distinct slots.
	std::size_t last = 0;
	// Bounded by the table size, so a list without slot 199 ends the search and fails the check
	// after it instead of reading on.
	while (last < MaxMonsters && entry(last) != MaxMonsters - 1)
		++last;
	ASSERT_LT(last, static_cast<std::size_t>(MaxMonsters));
	// Taken before the first entry is overwritten. Without it slot 199 would stand in the list
	// twice and the old first slot would be lost.
	const uint32_t first = entry(0);
	setFirst(MaxMonsters - 1);
	for (int i = 0; i < 4; ++i)
		level[list + 4 * last + i] = static_cast<uint8_t>(first >> (24 - 8 * i));
	EXPECT_TRUE(CheckLevelFileLayout(level.data(), level.size(), true)) << "slot 199 is the table's last";
	// Only this entry changes between the two checks, from 199 to 200, so the refusal is due to
	// the range and not to the swap.
	setFirst(MaxMonsters);
	EXPECT_FALSE(CheckLevelFileLayout(level.data(), level.size(), true)) << "slot 200 lies past it";
	// The same bytes go through the real load, to show that it applies the layout check too.
	world.ReplaceFile("templ03", level);
	EXPECT_EQ(GetSaveServices().LoadLevelState().error(), "Invalid save file");
}

TEST(LevelFiles, ALoadRemovesTheTempLevelsAndRewritesNoArchiveWithoutThem)
{
	test::SavedWorld world(3);
	ASSERT_TRUE(world.Populate(33));
	GetSaveServices().SaveHeroToArchive(true);
	const std::string path = PlatformPath(GetSaveFilePrefix(CurrentSaveNumber, ""));
	struct stat before { };
	ASSERT_EQ(stat(path.c_str(), &before), 0);
	const std::expected<void, std::string> loaded = GetSaveServices().LoadSavedGame(false);
	ASSERT_TRUE(loaded) << loaded.error();
	struct stat after { };
	ASSERT_EQ(stat(path.c_str(), &after), 0);
	// A file replaced by a new one under the same name normally gets another inode, so an equal
	// number shows that the archive was not rebuilt.
	EXPECT_EQ(after.st_ino, before.st_ino) << "with no temp level to remove, the archive stays where it was";

	// With temp levels, the load removes them and keeps every other file.
	const std::string temp = *GetLevelFileName(5, "temp"), otherTemp = *GetLevelFileName(LevelCount + 1, "temp");
	const std::string perm = *GetLevelFileName(5, "perm");
	world.ReplaceFile(temp, { 1, 2, 3 });
	// This number lies above LevelCount, so a removal that stops at the last counted level would
	// leave the file behind.
	world.ReplaceFile(otherTemp, { 7 });
	// These few bytes are no level file, and the load still succeeds, so it neither reads the perm
	// file nor removes it.
	world.ReplaceFile(perm, { 4, 5, 6 });
	const std::optional<std::vector<uint8_t>> game = world.File("game");
	ASSERT_TRUE(game);
	const std::expected<void, std::string> again = GetSaveServices().LoadSavedGame(false);
	ASSERT_TRUE(again) << again.error();
	EXPECT_FALSE(world.File(temp));
	EXPECT_FALSE(world.File(otherTemp));
	EXPECT_EQ(world.File(perm), std::optional(std::vector<uint8_t> { 4, 5, 6 }));
	EXPECT_EQ(world.File("game"), game);
}

TEST(LevelFiles, ATownFileHoldsOnlyItsCountsItemsAndFlags)
{
	test::SavedWorld world(0);
	ASSERT_TRUE(world.Populate(2));
	// Kept before the save, because saving the town level changes its seed.
	const uint32_t townSeed = LevelSeeds.seeds[0];
	GetSaveServices().SaveLevel();
	const std::vector<uint8_t> town = *world.File("templ00");
	// The sum has no place for an active list or monster records: 12 bytes of counts, 254 bytes,
	// four item records and two grids. The counts come first here, while a dungeon level file
	// starts with a grid.
	EXPECT_EQ(town.size(), 12 + 254 + 4 * ClassicItemRecordSize + 2 * GridBytes);
	EXPECT_NE(LevelSeeds.seeds[0], townSeed) << "the town is rebuilt differently next time";
	ClearFloorItems();
	const std::expected<void, std::string> loaded = GetSaveServices().LoadLevelState();
	ASSERT_TRUE(loaded) << loaded.error();
	EXPECT_EQ(FloorItems.ActiveFloorItemCount, 4);
}

} // namespace
} // namespace morvellian

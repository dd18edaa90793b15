// The Survivors records of gear archives, the sound-archive test, and the single-player gear file: its
// name, loading from the file or its backup, and saving with a backup that a kill never breaks.
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/lifecycle.hpp"
#include "fixtures/items/item_fixtures.hpp"
#include "fixtures/saves/save_fixtures.hpp"
#include "player_actions/hero_creation.hpp"
#include "saves/hero_side_files.hpp"
#include "saves/item_record.hpp"
#include "saves/save_archives.hpp"
#include "saves/save_stream.hpp"
#include "saves/survivors_gear.hpp"
#include "saves/world_state.hpp"
#include "survivors/survivors_services.hpp"
#include "utils/file_util.hpp"
#include "utils/fnv1a.hpp"
#include "utils/paths.hpp"

namespace morvellian {
namespace {

namespace SampleItem = test::SampleItem;

// Each test gets the hero "Keeper", of class 0, and empty buyback lists. Those lists and the mode
// flags are globals, so TearDown resets them, also after a test that stopped early.
class GearTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		CurrentSaveNumber = 0;
		MultiplayerFlag = false;
		CreatePlayer(hero(), 0);
		std::strcpy(hero()._pName, "Keeper");
		hero()._pActive = true;
		ClearBuybackLists();
	}
	void TearDown() override
	{
		SurvivorsModeActive = false;
		MultiplayerFlag = false;
		ClearBuybackLists();
	}
	Player &hero() { return items.player(); }
	std::string Archive(const std::string &name) const { return (prefPath.Folder() / name).string(); }
	/// An archive holding one named file of plain bytes.
	std::string WithRecord(const char *name, const std::vector<uint8_t> &plain)
	{
		// The archive is named after the record, so a second call with the same name replaces the
		// first archive. The table test below relies on this and loads each archive before it
		// builds the next.
		const std::string path = Archive(std::string(name) + ".sv");
		MpqArchiveWriter writer(path.c_str(), false);
		WriteEncodedFile(writer, name, plain.data(), plain.size());
		writer.CloseMpqWriter();
		return path;
	}
	/// The plain bytes of an item record of the running edition.
	std::vector<uint8_t> ItemBytes(const Item &item)
	{
		const std::string path = Archive("item.sv");
		{
			// Locals are destroyed in reverse order, so the file writer stores its record before
			// the archive writer finishes. The scope ends both before the reader opens the
			// archive.
			MpqArchiveWriter writer(path.c_str(), false);
			SaveFileWriter file(writer, "item", ItemRecordSize(AshmournActive));
			WriteItemRecord(file, item);
		}
		SaveFileReader reader(OpenArchiveAtPath(path), "item");
		std::vector<uint8_t> bytes(ItemRecordSize(AshmournActive));
		// If the record cannot be read at its full size, the result stays all zeros at the
		// expected length.
		if (reader.Size() == bytes.size())
			std::memcpy(bytes.data(), reader.Data(), bytes.size());
		return bytes;
	}
	/// A buyback record of `count` copies of the cap at the price, optionally with extra bytes.
	std::vector<uint8_t> Buyback(uint16_t count, int32_t price, std::size_t extra = 0)
	{
		std::vector<uint8_t> bytes { 1, 0, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8) };
		const std::vector<uint8_t> cap = ItemBytes(test::GenerateSampleItem(SampleItem::Cap, 42, 3));
		// An entry is the price, four bytes with the low one first, followed by the item record.
		// The entries are identical, so only their number, the price or the extra bytes can decide
		// whether the record is accepted.
		for (uint16_t i = 0; i < count; ++i) {
			for (int b = 0; b < 4; ++b)
				bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(price) >> (8 * b)));
			bytes.insert(bytes.end(), cap.begin(), cap.end());
		}
		bytes.insert(bytes.end(), extra, 0);
		return bytes;
	}
	std::vector<uint8_t> Ground(uint16_t count)
	{
		// The header is the bytes 1 and 0 and then the count in two bytes, low byte first. A count
		// of 4097 is written as 0x01 0x10.
		std::vector<uint8_t> bytes { 1, 0, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8) };
		const std::vector<uint8_t> cap = ItemBytes(test::GenerateSampleItem(SampleItem::Cap, 42, 3));
		for (uint16_t i = 0; i < count; ++i)
			bytes.insert(bytes.end(), cap.begin(), cap.end());
		return bytes;
	}
	/// A gear archive of the hero as the gear save writes it.
	void WriteGear(const std::string &path, const Player &player)
	{
		MpqArchiveWriter writer(path.c_str(), false);
		SavedPlayerPack pack;
		PackSavedPlayer(pack, player, false);
		WriteHeroPack(writer, pack);
		SaveHeroItems(writer, player);
		SaveSurvivorsBuyback(writer, GetBuybackItems(0), GetBuybackPrices(0));
		writer.CloseMpqWriter();
	}

	test::ScratchPrefPath prefPath;
	test::SampleItemWorld items;
};

TEST_F(GearTest, RecordsAreReadOnlyWhenEveryFieldFits)
{
	std::vector<Item> list;
	std::vector<int32_t> prices;
	Item held;

	// The empty buyback list is four bytes.
	const Item cap = test::GenerateSampleItem(SampleItem::Cap, 42, 3);
	{
		const std::string path = Archive("empty.sv");
		MpqArchiveWriter writer(path.c_str(), false);
		SaveSurvivorsBuyback(writer, {}, {});
		writer.CloseMpqWriter();
		SaveFileReader reader(OpenArchiveAtPath(path), "survivors-buyback");
		ASSERT_EQ(reader.Size(), 4u);
		EXPECT_EQ(std::vector<uint8_t>(reader.Data(), reader.Data() + 4), (std::vector<uint8_t> { 1, 0, 0, 0 }));
		EXPECT_TRUE(LoadSurvivorsBuyback(path, list, prices));
		EXPECT_TRUE(list.empty());
	}

	// The order of the rows matters, because the list and the prices are kept from row to row. The
	// row with 40 entries fills them, so the refusal of 41 must empty them; 4096 and 4097 ground
	// items do the same for the list. The held rows touch neither and find both still empty.
	const struct {
		const char *what;
		const char *name;
		std::vector<uint8_t> bytes;
		bool accepted;
	} cases[] = {
		{ "40 buyback entries", "survivors-buyback", Buyback(40, 5), true },
		{ "41 buyback entries", "survivors-buyback", Buyback(41, 5), false },
		{ "a price of 0", "survivors-buyback", Buyback(2, 0), false },
		{ "a buyback record a byte long", "survivors-buyback", Buyback(2, 5, 1), false },
		{ "4096 ground items", "survivors-ground", Ground(4096), true },
		{ "4097 ground items", "survivors-ground", Ground(4097), false },
		{ "an empty held record", "survivors-held", { 0, 0 }, true },
		{ "held present 2", "survivors-held", { 0, 2 }, false },
		{ "held present 1 without its item", "survivors-held", { 0, 1 }, false },
		{ "another edition's held record", "survivors-held", { 1, 0 }, false },
	};
	for (const auto &c : cases) {
		const std::string path = WithRecord(c.name, c.bytes);
		bool accepted = false;
		if (std::strcmp(c.name, "survivors-buyback") == 0)
			accepted = LoadSurvivorsBuyback(path, list, prices);
		else if (std::strcmp(c.name, "survivors-ground") == 0)
			accepted = LoadSurvivorsGround(path, list);
		else
			accepted = LoadSurvivorsHeld(path, held);
		// The limits are tried at their edge and one past it: 40 and 41 for buyback entries, 4096
		// and 4097 for ground items.
		EXPECT_EQ(accepted, c.accepted) << c.what;
		if (!c.accepted) {
			EXPECT_TRUE(list.empty() && prices.empty()) << c.what << ": refused whole";
		}
	}

	// A missing buyback record is an empty list; missing ground and held records are failures.
	const std::string other = WithRecord("other", { 1 });
	EXPECT_TRUE(LoadSurvivorsBuyback(other, list, prices));
	EXPECT_FALSE(LoadSurvivorsGround(other, list));
	EXPECT_FALSE(LoadSurvivorsHeld(other, held));

	// The held item and the ledger mark round trip.
	const std::string path = Archive("held.sv");
	std::array<uint8_t, 32> secret {};
	secret[3] = 9;
	{
		// Both records go into one archive, so this also shows that they do not get in each
		// other's way.
		MpqArchiveWriter writer(path.c_str(), false);
		SaveSurvivorsHeld(writer, cap);
		EXPECT_TRUE(WriteLedgerRecord(writer, secret, 77));
		writer.CloseMpqWriter();
	}
	ASSERT_TRUE(LoadSurvivorsHeld(path, held));
	EXPECT_EQ(test::ItemToJson(held), test::ItemToJson(cap));
	uint64_t revision = 0;
	EXPECT_TRUE(ReadLedgerRecord(path, secret, revision));
	EXPECT_EQ(revision, 77u);
	secret[3] = 8;
	// The value differs from the stored 77, so finding 5 afterwards shows that a refused record
	// leaves the output as it was.
	revision = 5;
	EXPECT_FALSE(ReadLedgerRecord(path, secret, revision)) << "another secret";
	EXPECT_EQ(revision, 5u);
}

TEST_F(GearTest, AGearArchiveMustBelongToThePlayer)
{
	const std::string path = Archive("gear.sv");
	WriteGear(path, hero());
	SavedPlayerPack packed;
	EXPECT_TRUE(ValidateHeroArchive(path, hero(), packed));
	EXPECT_STREQ(packed.name, "Keeper");

	// The archive stays as written and only the player in memory changes. Class and name are each
	// changed on their own and then put back, so every refusal has a single cause.
	hero()._pClass = 1;
	EXPECT_FALSE(ValidateHeroArchive(path, hero(), packed)) << "the same name, another class";
	hero()._pClass = 0;
	std::strcpy(hero()._pName, "Keeper2");
	EXPECT_FALSE(ValidateHeroArchive(path, hero(), packed)) << "another name";
	std::strcpy(hero()._pName, "Keeper");

	// Hero items written by a game with the expansion.
	AshmournActive = true;
	{
		// Only the hero items are written anew, under the other edition. The hero in the archive
		// still has the right name and class, so the refusal comes from the items.
		MpqArchiveWriter writer(path.c_str(), true);
		SaveHeroItems(writer, hero());
		writer.CloseMpqWriter();
	}
	AshmournActive = false;
	EXPECT_FALSE(ValidateHeroArchive(path, hero(), packed));
}

TEST_F(GearTest, GearFilesAreNamedByClassAndNameHash)
{
	const std::string warrior = SurvivorsGearPath(hero());
	// The name carries the class number and then the hash of the hero's name in decimal, so names
	// with characters unfit for a file make no trouble.
	EXPECT_EQ(warrior, PlatformPath(GetPrefPath()) + "survivors-gear-0-" + std::to_string(Fnv1a64("Keeper")) + ".sv");
	hero()._pClass = 2;
	EXPECT_NE(SurvivorsGearPath(hero()), warrior);
	EXPECT_EQ(Fnv1a64("a"), 0xaf63dc4c8601ec8cULL) << "the published FNV-1a 64 value of \"a\"";
}

TEST_F(GearTest, ANewHeroSavesItsGearAndTheNextSaveKeepsABackup)
{
	SurvivorsModeActive = true;
	// Loading has to come before the first save, since it decides whether saving is allowed at
	// all. Here it finds nothing to load, which counts as success.
	LoadSurvivorsGear(hero());
	ASSERT_TRUE(CanSaveSurvivorsGear()) << "no gear file and no backup: a hero without gear so far";
	const std::string gear = SurvivorsGearPath(hero());
	hero()._pGold = 1234;
	ASSERT_TRUE(SaveSurvivorsGameAtomically());
	EXPECT_TRUE(FileExists(gear.c_str()));
	EXPECT_FALSE(FileExists((gear + ".bak").c_str())) << "the first save has no backup";

	const Item cap = test::GenerateSampleItem(SampleItem::Cap, 42, 3);
	ASSERT_TRUE(SetBuybackList(0, std::vector<Item> { cap }, std::vector<int32_t> { 30 }));
	// The second save differs from the first in gold and in the buyback list, so the load at the
	// end can tell the current file from its backup.
	hero()._pGold = 99;
	ASSERT_TRUE(SaveSurvivorsGameAtomically());
	EXPECT_TRUE(FileExists((gear + ".bak").c_str()));

	hero()._pHeldItem = cap;
	// The gear archive has no place for an item on the cursor, so the save is refused. It leaves
	// no temporary file, and the load below still finds the 99 gold of the last good save.
	EXPECT_FALSE(SaveSurvivorsGameAtomically()) << "an item on the cursor";
	EXPECT_FALSE(FileExists((gear + ".tmp").c_str()));
	hero()._pHeldItem.clear();

	// Loading puts the gear and the buyback list back.
	ClearBuybackLists();
	// Gold and list are wiped first, so what is found after the load must come from the file.
	hero()._pGold = 0;
	LoadSurvivorsGear(hero());
	EXPECT_EQ(hero()._pGold, 99);
	ASSERT_EQ(GetBuybackPrices(0).size(), 1u);
	EXPECT_EQ(GetBuybackPrices(0)[0], 30);
	EXPECT_TRUE(CanSaveSurvivorsGear());
}

TEST_F(GearTest, OnlyABackupLoadsButIsNeverOverwritten)
{
	SurvivorsModeActive = true;
	const std::string gear = SurvivorsGearPath(hero());
	hero()._pGold = 555;
	WriteGear(gear + ".bak", hero());
	hero()._pGold = 0;
	LoadSurvivorsGear(hero());
	EXPECT_EQ(hero()._pGold, 555) << "the backup's gear";
	// Loading from the backup gives the hero the gear but does not permit saving. The backup is
	// the only good copy at this point, and a save would replace it.
	EXPECT_FALSE(CanSaveSurvivorsGear());
	EXPECT_FALSE(SaveSurvivorsGameAtomically());

	// A damaged gear file beside it changes nothing.
	WithRecord("x", { 1 });
	// copy_file fails if the target exists. It does not here, as the save above was refused. The
	// copied archive opens but holds no hero, so it cannot pass as gear.
	std::filesystem::copy_file(Archive("x.sv"), gear);
	LoadSurvivorsGear(hero());
	EXPECT_FALSE(SaveSurvivorsGameAtomically());
	std::filesystem::remove(gear + ".bak");
	// With the backup gone only the damaged file is left. That is not the same as having no file,
	// where a new hero may save: here saving stays forbidden.
	LoadSurvivorsGear(hero());
	EXPECT_FALSE(CanSaveSurvivorsGear()) << "a gear file that does not load is never overwritten";

	// Outside Survivors mode, and in multiplayer, nothing is saved.
	SurvivorsModeActive = false;
	EXPECT_FALSE(SaveSurvivorsGameAtomically());
}

TEST_F(GearTest, AGearFileKilledMidSaveLeavesTheFileOrItsBackupValid)
{
	SurvivorsModeActive = true;
	LoadSurvivorsGear(hero());
	// One complete save before the first kill makes sure a valid file exists, even if a child dies
	// before it has written anything.
	ASSERT_TRUE(SaveSurvivorsGameAtomically());
	const std::string gear = SurvivorsGearPath(hero());
	// The fixed seed gives the same series of delays in each run. Where in a save the kill lands
	// still depends on the scheduling.
	std::mt19937 random(5);
	SavedPlayerPack packed;
	for (int round = 0; round < 200; ++round) {
		const pid_t child = fork();
		ASSERT_GE(child, 0);
		if (child == 0) {
			// The child inherits the loaded state and with it the permission to save. It loops
			// without end and never returns into the test framework, so only the kill stops it.
			for (int32_t gold = 0;; ++gold) {
				hero()._pGold = gold;
				SaveSurvivorsGameAtomically();
			}
		}
		// The delay of 0 to 3000 microseconds spreads the kills over the steps of a save, from
		// writing the new file to exchanging it with the old one.
		usleep(std::uniform_int_distribution<useconds_t>(0, 3000)(random));
		::kill(child, SIGKILL);
		int status = 0;
		// Waiting until the child is gone makes sure that nothing writes to the files while they
		// are checked, and that no dead processes pile up over the 200 rounds.
		waitpid(child, &status, 0);
		const bool fileValid = ValidateHeroArchive(gear, hero(), packed);
		const bool backupValid = ValidateHeroArchive(gear + ".bak", hero(), packed);
		// One of the two is enough, since a kill may fall between the steps that exchange them.
		// The check compares class and name, so it does not matter which gold value the surviving
		// file holds.
		ASSERT_TRUE(fileValid || backupValid) << "kill " << round;
	}
}

} // namespace
} // namespace morvellian

// The hero's side files (hotkeys, full item records, companions) and the shared stash.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "companions/companion_hiring.hpp"
#include "players/companion_party.hpp"
#include "core/saves/record_support.hpp"
#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "fixtures/items/item_fixtures.hpp"
#include "fixtures/saves/save_fixtures.hpp"
#include "engine/gameplay_services.hpp"
#include "packing/saved_player_pack.hpp"
#include "player_actions/hero_creation.hpp"
#include "saves/hero_side_files.hpp"
#include "saves/hero_slots.hpp"
#include "saves/item_record.hpp"
#include "saves/save_archives.hpp"
#include "saves/save_edition.hpp"
#include "saves/stash_file.hpp"
#include "saves/world_state.hpp"
#include "utils/file_util.hpp"

namespace morvellian {
namespace {

namespace SampleItem = test::SampleItem;

// Gives each test a hero named "Keeper" in slot 0 of a single-player game. The stash and the
// player messages are globals, so TearDown empties them for the next test.
class SideFileTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		CurrentSaveNumber = 0;
		MultiplayerFlag = false;
		CreatePlayer(hero(), 0);
		std::strcpy(hero()._pName, "Keeper");
		hero()._pActive = true;
	}
	void TearDown() override
	{
		MultiplayerFlag = false;
		Stash.Reset();
		GetGameplayServices().playerMessages.clear();
	}
	Player &hero() { return items.player(); }
	/// Replaces the named file of slot 0's archive with plain bytes.
	static void Put(const std::string &name, const std::vector<uint8_t> &plain)
	{
		MpqArchiveWriter writer(PlatformPath(GetSaveFilePrefix(0, "")).c_str(), true);
		WriteEncodedFile(writer, name, plain.data(), plain.size());
		writer.CloseMpqWriter();
	}
	static std::vector<uint8_t> Le32s(std::initializer_list<int32_t> values)
	{
		std::vector<uint8_t> bytes;
		for (int32_t v : values) {
			for (int i = 0; i < 4; ++i)
				bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
		}
		return bytes;
	}

	test::ScratchPrefPath prefPath;
	test::SampleItemWorld items;
};

TEST_F(SideFileTest, HotkeysInTheShortAndTheLongLayout)
{
	// 25 bytes: four hotkeys without a count byte; the other eight stay unassigned.
	std::vector<uint8_t> shortFile = Le32s({ 1, 2, 3, 4 });
	// The types follow the four ids as single bytes. With the selected spell and its type the sum
	// is 16 + 4 + 4 + 1 = 25.
	for (uint8_t type : { 1, 1, 2, 3 })
		shortFile.push_back(type);
	for (uint8_t b : Le32s({ 5 }))
		shortFile.push_back(b);
	shortFile.push_back(1);
	ASSERT_EQ(shortFile.size(), 25u);
	Put("hotkeys", shortFile);
	LoadHotkeys();
	EXPECT_EQ(hero()._pHotkeySpells[3], 4);
	EXPECT_EQ(hero()._pHotkeySpellTypes[3], 3);
	// An unassigned hotkey has the spell -1 and the type 4. The load must write both for the
	// entries that the short file does not cover.
	EXPECT_EQ(hero()._pHotkeySpells[4], -1);
	EXPECT_EQ(hero()._pHotkeySpellTypes[11], 4);
	EXPECT_EQ(hero()._pReadySpell, 5);

	// 66 bytes whose count is 0: all unassigned, the selected spell from offset 1.
	std::vector<uint8_t> zero(66, 0);
	// A full file of 12 hotkeys is 1 + 12 * 4 + 12 + 4 + 1 = 66 bytes. The reader goes by the
	// count and not by the file size, so with a count of 0 the selected spell follows the count
	// byte directly and its type is at offset 5.
	zero[1] = 9;
	zero[5] = 2;
	Put("hotkeys", zero);
	LoadHotkeys();
	EXPECT_EQ(hero()._pHotkeySpells[0], -1);
	EXPECT_EQ(hero()._pReadySpell, 9);
	EXPECT_EQ(hero()._pReadySpellType, 2) << "the byte after the i32";

	// A count of 14 reads 14 ids and 14 types, keeping the first 12.
	std::vector<uint8_t> fourteen { 14 };
	for (int i = 0; i < 14; ++i)
		for (uint8_t b : Le32s({ 20 + i }))
			fourteen.push_back(b);
	for (int i = 0; i < 14; ++i)
		fourteen.push_back(static_cast<uint8_t>(i % 4));
	for (uint8_t b : Le32s({ 7 }))
		fourteen.push_back(b);
	fourteen.push_back(2);
	Put("hotkeys", fourteen);
	LoadHotkeys();
	// The ids run from 20 to 33, so index 11 holds 31. The entries with 32 and 33 are not kept but
	// must still be read past, or the selected spell, at offset 1 + 56 + 14 = 71, would be taken
	// from the wrong place.
	EXPECT_EQ(hero()._pHotkeySpells[11], 31);
	EXPECT_EQ(hero()._pReadySpell, 7);
	EXPECT_EQ(hero()._pReadySpellType, 2);

	// Written and read back.
	MpqArchiveWriter writer(PlatformPath(GetSaveFilePrefix(0, "")).c_str(), true);
	hero()._pHotkeySpells[6] = 12;
	SaveHotkeys(writer, hero());
	writer.CloseMpqWriter();
	// The value in memory is wiped after saving, so the 12 checked below can only come from the
	// file.
	hero()._pHotkeySpells[6] = 0;
	LoadHotkeys();
	EXPECT_EQ(hero()._pHotkeySpells[6], 12);
}

TEST_F(SideFileTest, StoredItemsLieOverTheSameRegeneratedItemsOnly)
{
	Item &sword = hero()._pEquipment[4];
	sword = test::GenerateSampleItem(SampleItem::Sabre, 41, 5);
	// This copy keeps the seed of the sword and differs only in state that play changes, so it
	// counts as the same item. The second record gets another seed and must not match.
	Item worn = sword;
	worn.identified = true;
	worn.durability = 7;
	Item &other = hero()._pInventory[0];
	other = test::GenerateSampleItem(SampleItem::Cap, 42, 3);
	hero()._pNumInv = 1;
	Item changed = other;
	changed.seed = 999;
	changed.identified = true;
	const std::vector<uint8_t> records = test::Recorded([&](SaveFileWriter &w) {
		WriteItemRecord(w, worn);
		WriteItemRecord(w, changed);
	});
	Item slots[2] = { sword, other };
	const Item regenerated = other;
	SaveFileReader reader(records.data(), records.size());
	ApplyMatchingItems(reader, hero(), 2, slots);
	// Both records are consumed although only the first is applied. A record that does not match
	// still has to be read in full, or the following ones would be out of step.
	EXPECT_EQ(reader.Position(), 2 * ClassicItemRecordSize);
	EXPECT_TRUE(slots[0].identified) << "single player: the stored item replaces the regenerated one";
	EXPECT_EQ(slots[0].durability, 7);
	EXPECT_EQ(test::ItemToJson(slots[1]), test::ItemToJson(regenerated)) << "another seed: ignored";

	// Multiplayer with the same rule set: the item stays as regenerated (classic running edition).
	MultiplayerFlag = true;
	Item multi[1] = { sword };
	// The first reader stands at its end by now, so the multiplayer pass needs a new one over the
	// same records.
	SaveFileReader again(records.data(), records.size());
	ApplyMatchingItems(again, hero(), 1, multi);
	EXPECT_FALSE(multi[0].identified);
	MultiplayerFlag = false;
}

TEST_F(SideFileTest, HeroItemsFollowTheirWritersEdition)
{
	// The writer takes its edition from this global. It is set only while saving, so the load
	// below is a classic game reading an expansion file.
	AshmournActive = true;
	MpqArchiveWriter writer(PlatformPath(GetSaveFilePrefix(0, "")).c_str(), false);
	SaveHeroItems(writer, hero());
	writer.CloseMpqWriter();
	AshmournActive = false;
	SaveFileReader file(OpenSaveArchive(0), "heroitems");
	ASSERT_TRUE(file.IsValid());
	EXPECT_EQ(file.Size(), 20461u);
	// The first byte records the edition of the writer, and the load goes by it to know how long
	// the item records are.
	EXPECT_EQ(file.Data()[0], 1);
	LoadHeroItems(hero(), 0);
	EXPECT_FALSE(ExpansionSaveFlag) << "the running edition's flag again";
}

TEST_F(SideFileTest, CompanionsLoadUntilABadSlotAndKeepTheRandomState)
{
	SavedPlayerPack companion;
	PackSavedPlayer(companion, hero(), false);
	// One companion takes a slot byte, a byte that marks it as down, the packed hero and 15 item
	// records.
	const std::size_t record = 2 + sizeof(SavedPlayerPack) + 15 * ClassicItemRecordSize;
	std::vector<uint8_t> file { 1, 0, 2 };
	// The table gets three records further down, so slot 1 is usable and slot 3 lies past the end.
	// Both carry the down mark, which is why the loaded companion has 0 hit points.
	for (uint8_t slot : { 1, 3 }) {
		file.push_back(slot);
		file.push_back(1);
		const auto *bytes = reinterpret_cast<const uint8_t *>(&companion);
		file.insert(file.end(), bytes, bytes + sizeof(companion));
		// The 15 item records are left as zeros; only their length matters for the layout.
		file.resize(file.size() + 15 * ClassicItemRecordSize);
	}
	ASSERT_EQ(file.size(), 3 + 2 * record);
	Put("hirelings", file);
	PlayerTable.resize(3); // a solo game's three records
	// Unpacking a companion may draw on the game's random numbers. A known state is noted before
	// the load so that the test can see it put back afterwards.
	SetGameRandomSeed(4242);
	const uint32_t state = GetGameRandomState();
	LoadHirelings();
	EXPECT_EQ(GetGameRandomState(), state);
	EXPECT_TRUE(IsCompanionSlotHired(1)) << "the companion before the bad record";
	EXPECT_FALSE(PlayerTable[1]._pActive) << "in play only once the party is brought along";
	EXPECT_STREQ(PlayerTable[1]._pName, "Keeper");
	EXPECT_TRUE(IsCompanionSlotMarkedDown(1));
	EXPECT_EQ(PlayerTable[1]._pHitPoints, 0) << "down when saved";
	EXPECT_FALSE(IsCompanionSlotHired(2));

	// Without hired companions the next save removes the file.
	ClearCompanionSlots();
	MpqArchiveWriter writer(PlatformPath(GetSaveFilePrefix(0, "")).c_str(), true);
	SaveHirelings(writer);
	writer.CloseMpqWriter();
	EXPECT_FALSE(SaveFileReader(OpenSaveArchive(0), "hirelings").IsValid());
}

class StashTest : public SideFileTest {
protected:
	void SaveIt()
	{
		// WriteStashIfChanged does nothing for an unchanged stash, so the mark is set by hand. The
		// tests change fields directly, which does not mark anything.
		Stash.changed = true;
		WriteStashIfChanged();
	}
	std::vector<uint8_t> StashFile(const char *name)
	{
		SaveFileReader reader(OpenStashArchive(), name);
		// A missing archive or file comes back as an empty vector, which the first check of the
		// next test relies on.
		return reader.IsValid() ? std::vector<uint8_t>(reader.Data(), reader.Data() + reader.Size()) : std::vector<uint8_t> {};
	}
};

TEST_F(StashTest, OnlyPagesWithItemsAreStored)
{
	Stash.Reset();
	EXPECT_TRUE(StashFile("spstashitems").empty());
	SaveIt();
	EXPECT_EQ(StashFile("spstashitems").size(), 17u) << "version, gold, 0 pages, 0 items, current page";

	Stash.gold = 1500;
	Stash.items.push_back(test::GenerateSampleItem(SampleItem::Cap, 3, 2));
	Stash.Page(0)[1][2] = 1;
	// Looking up a page creates it. Page 3 therefore exists in memory but holds no item, and the
	// save leaves it out.
	Stash.Page(3);
	Stash.Page(7)[9][9] = 1;
	// The page number is limited to the last page, so 150 becomes 99.
	Stash.SetPage(150);
	EXPECT_EQ(Stash.currentPage, 99u);
	SaveIt();
	const std::vector<uint8_t> file = StashFile("spstashitems");
	// The 17 bytes are those of the empty stash. Each of the two stored pages adds 204, and the
	// single item adds one record.
	EXPECT_EQ(file.size(), 17 + 2 * 204 + ClassicItemRecordSize);
	// The page count is at offset 5, behind the version byte and the four bytes of gold.
	EXPECT_EQ(test::Le32At(file, 5), 2u) << "pages 0 and 7";
	LoadStash();
	EXPECT_EQ(Stash.gold, 1500);
	EXPECT_EQ(Stash.pages.size(), 2u);
	EXPECT_EQ(Stash.Page(7)[9][9], 1);
	EXPECT_EQ(Stash.Page(3)[0][0], 0);
	EXPECT_EQ(Stash.pages.size(), 3u) << "a later lookup adds page 3 empty";
	EXPECT_EQ(Stash.currentPage, 99u);
	EXPECT_TRUE(Stash.changed) << "the page setter marks a loaded stash changed";
}

TEST_F(StashTest, RefusedStashesLeaveAnEmptyStashAndAMessage)
{
	Stash.gold = 10;
	SaveIt();
	const std::vector<uint8_t> good = StashFile("spstashitems");
	struct Case {
		const char *what;
		std::vector<uint8_t> file;
		const char *message;
	};
	std::vector<uint8_t> version = good;
	version[0] = 1;
	std::vector<uint8_t> longer = good;
	longer.push_back(0);
	std::vector<uint8_t> lying = good;
	// This is the low byte of the page count. The file now claims 255 pages but ends long before
	// them, which must be noticed before the pages are read.
	lying[5] = 0xFF;
	const Case cases[] = {
		{ "version 1", version, "Stash version invalid. If you attempt to access your stash, data will be overwritten!!" },
		{ "one byte too many", longer, "Stash size invalid. If you attempt to access your stash, data will be overwritten!!" },
		{ "pages past the end", lying, "Stash size invalid. If you attempt to access your stash, data will be overwritten!!" },
	};
	for (const Case &c : cases) {
		MpqArchiveWriter writer(PlatformPath(GetStashFilePath()).c_str(), true);
		WriteEncodedFile(writer, "spstashitems", c.file.data(), c.file.size());
		writer.CloseMpqWriter();
		// Messages pile up from case to case, so they are cleared for the check that each load
		// adds exactly one.
		GetGameplayServices().playerMessages.clear();
		LoadStash();
		// The stash in memory still has 10 gold when the first case is loaded, so a 0 here shows
		// that a refused load empties it and does not merely leave it alone.
		EXPECT_EQ(Stash.gold, 0) << c.what;
		EXPECT_TRUE(Stash.items.empty()) << c.what;
		ASSERT_EQ(GetGameplayServices().playerMessages.size(), 1u) << c.what;
		EXPECT_EQ(GetGameplayServices().playerMessages[0].text, c.message);
	}
}

TEST_F(StashTest, EachModeKeepsItsOwnStashFile)
{
	Stash.gold = 11;
	SaveIt();
	MultiplayerFlag = true;
	Stash.gold = 22;
	SaveIt();
	EXPECT_EQ(test::Le32At(StashFile("mpstashitems"), 1), 22u);
	// StashFile opens the stash of the current mode, so the flag has to be switched back before
	// the single-player file can be looked at.
	MultiplayerFlag = false;
	EXPECT_EQ(test::Le32At(StashFile("spstashitems"), 1), 11u) << "the other mode's file stays";
}

} // namespace
} // namespace morvellian

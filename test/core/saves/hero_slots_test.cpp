// The 99 hero slots and the save points: free slots, creating and deleting heroes, the multiplayer hero
// save and its interval on an injected clock, the vanilla archives, the hero's spell hotkeys read back with
// it, and the load's report texts.
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/fatal_exit.hpp"
#include "engine/lifecycle.hpp"
#include "fixtures/items/item_fixtures.hpp"
#include "fixtures/saves/save_fixtures.hpp"
#include "loadsave/save_services.hpp"
#include "player_actions/hero_creation.hpp"
#include "saves/hero_slots.hpp"
#include "saves/save_games.hpp"
#include "saves/save_archives.hpp"
#include "saves/world_state.hpp"
#include "utils/file_util.hpp"

namespace morvellian {
namespace {

// Creates, lists, deletes, saves and loads heroes in a scratch preference folder and then looks at
// the archives that are left. Holds and SlotFile reach a slot's archive directly, so the results
// are checked on disk and not only by return values. The name of that archive depends on
// MultiplayerFlag, so a test that switches the flag works on another file from then on. The
// periodic save gets its time as an argument, which lets the interval be tested to the exact step.
class HeroSlotTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		CurrentSaveNumber = 0;
		MultiplayerFlag = false;
		VanillaFlag = false;
		CreatePlayer(items.player(), 0);
		std::strcpy(items.player()._pName, "Keeper");
		items.player()._pActive = true;
	}
	void TearDown() override
	{
		// Reset here and not at the end of a test, because TearDown also runs when a failed ASSERT
		// leaves the test early.
		MultiplayerFlag = false;
		VanillaFlag = false;
	}
	// False means either no archive or no such file in it, so an expected absence is best paired
	// with a file that must be there.
	static bool Holds(uint32_t slot, const char *name)
	{
		const std::optional<MpqArchive> archive = OpenSaveArchive(slot);
		return archive && MpqArchiveHasFile(*archive, name);
	}
	static std::string SlotFile(uint32_t slot) { return PlatformPath(GetSaveFilePrefix(slot, "")); }
	static uint32_t FindFreeAfterListing()
	{
		// The heroes themselves are ignored. The listing is run so that the search for a free slot
		// follows the archives as they are now.
		ListHeroes([](const HeroInfo &) {});
		return FindFreeSaveSlot();
	}

	// Declared before the item world, so the scratch folder is set up first and removed last.
	test::ScratchPrefPath prefPath;
	test::SampleItemWorld items;
};

TEST_F(HeroSlotTest, TheLowestEmptySlotIsFreeAndADeletedSlotComesBack)
{
	for (uint32_t slot : { 0, 1, 3, 5 })
		test::WriteSavedHero(slot, ("Hero" + std::to_string(slot)).c_str(), 0, false);
	// Slots 0, 1, 3 and 5 are taken, so 2 is the lowest gap. Once 2 is filled the next gap is 4.
	EXPECT_EQ(FindFreeAfterListing(), 2u);
	HeroInfo info;
	info.saveNumber = 2;
	std::strcpy(info.name, "Second");
	ASSERT_TRUE(CreateHero(info));
	EXPECT_EQ(FindFreeAfterListing(), 4u);
	// The name in info is still that of slot 2, so the delete must go by the slot number alone.
	info.saveNumber = 5;
	EXPECT_TRUE(DeleteHero(info));
	EXPECT_FALSE(FileExists(GetSaveFilePrefix(5, "").c_str()));
	test::WriteSavedHero(4, "Fourth", 0, false);
	ListHeroes([](const HeroInfo &) {});
	EXPECT_EQ(FindFreeSaveSlot(), 5u) << "the deleted slot is free again";
}

TEST_F(HeroSlotTest, AllSlotsUsedGivesNoneAndSlot99IsRefused)
{
	for (uint32_t slot = 0; slot < SaveSlotCount; ++slot)
		test::WriteSavedHero(slot, "Many", 0, false);
	// The slots are numbered 0 to 98, so 99 is the answer for no free slot and must be turned down
	// when used as a slot.
	EXPECT_EQ(FindFreeAfterListing(), 99u);
	HeroInfo info;
	info.saveNumber = 99;
	std::strcpy(info.name, "Extra");
	EXPECT_FALSE(CreateHero(info));
	EXPECT_FALSE(FileExists(GetSaveFilePrefix(99, "").c_str())) << "nothing written";
}

TEST_F(HeroSlotTest, ANewHeroReplacesTheSlotAndVanillaKeepsOnlyTheHero)
{
	test::WriteSavedHero(7, "Old", 1, true);
	ASSERT_TRUE(Holds(7, "game"));
	HeroInfo info;
	info.saveNumber = 7;
	info.heroClass = 0;
	std::strcpy(info.name, "New");
	ASSERT_TRUE(CreateHero(info));
	EXPECT_FALSE(Holds(7, "game"));
	EXPECT_TRUE(Holds(7, "heroitems"));
	// Creating the hero fills in the level of the info passed to it.
	EXPECT_EQ(info.level, 1);
	bool found = false;
	// The results are joined with or, since the callback runs for each hero and a later one must
	// not undo the match.
	ListHeroes([&](const HeroInfo &hero) { found |= hero.saveNumber == 7 && std::strcmp(hero.name, "New") == 0 && !hero.hasSaved; });
	EXPECT_TRUE(found);

	VanillaFlag = true;
	info.saveNumber = 8;
	ASSERT_TRUE(CreateHero(info));
	EXPECT_TRUE(Holds(8, "hero"));
	EXPECT_FALSE(Holds(8, "hotkeys"));
	EXPECT_FALSE(Holds(8, "heroitems"));

	int16_t stats[4] = {};
	GetClassDefaultStats(0, stats);
	EXPECT_GT(stats[0], 0) << "the class's base strength";
}

TEST_F(HeroSlotTest, MultiplayerSlotsHoldNoSavedGame)
{
	test::WriteSavedHero(0, "Solo", 0, true);
	EXPECT_TRUE(SlotHasSavedGame(0));
	MultiplayerFlag = true;
	test::WriteSavedHero(0, "Multi", 0, true);
	// An archive written this way does hold a game file, as the next test checks, so the answer
	// comes from the multiplayer mode and not from a missing file.
	EXPECT_FALSE(SlotHasSavedGame(0));
	EXPECT_FALSE(SlotHasSavedGame(99));
}

TEST_F(HeroSlotTest, TheMultiplayerHeroIsSavedAfterTheIntervalOrWhenForced)
{
	MultiplayerFlag = true;
	test::WriteSavedHero(0, "Multi", 0, true);
	ASSERT_TRUE(Holds(0, "game"));
	const uint32_t t = 1000000;
	// The forced save also starts the interval, so the steps below count from t.
	SaveHeroIfDue(true, t);
	EXPECT_FALSE(Holds(0, "game")) << "the multiplayer save rebuilds the archive";
	EXPECT_TRUE(Holds(0, "hero") && Holds(0, "hotkeys") && Holds(0, "heroitems"));

	// A save is due only when more than 60000 has passed, so t + 60000 writes nothing and t +
	// 60001 does. The forced save at t + 60002 starts the interval again, which moves the next one
	// to t + 120003, one step past 60000.
	const struct {
		uint32_t now;
		bool force;
		bool writes;
	} steps[] = {
		{ t + 59999, false, false },
		{ t + 60000, false, false },
		{ t + 60001, false, true },
		{ t + 60002, true, true },
		{ t + 120002, false, false },
		{ t + 120003, false, true },
	};
	for (const auto &step : steps) {
		// The archive is removed before each step, so its presence afterwards shows that this very
		// step wrote it. Removing a file that is not there is no error.
		std::filesystem::remove(SlotFile(0));
		SaveHeroIfDue(step.force, step.now);
		EXPECT_EQ(std::filesystem::exists(SlotFile(0)), step.writes) << "at t + " << step.now - t << (step.force ? " forced" : "");
	}

	MultiplayerFlag = false;
	// With the flag off, SlotFile names the single-player archive, and that is the one that must
	// not appear.
	std::filesystem::remove(SlotFile(0));
	SaveHeroIfDue(true, t + 500000);
	EXPECT_FALSE(std::filesystem::exists(SlotFile(0))) << "a single-player game has no periodic save";
}

TEST_F(HeroSlotTest, TheHeroComesBackFromItsSlotWithItsHotkeysAndReadiedSpell)
{
	// Saving and loading go through globally installed services, which are taken out again at the
	// end of the test.
	InstallSaveGames({});
	Player &hero = items.player();
	// Hotkeys 2 and 11 are set and 0 is left alone, so the checks also show that an unused key
	// comes back as -1.
	hero._pHotkeySpells[2] = static_cast<int8_t>(SpellID::Firebolt);
	hero._pHotkeySpellTypes[2] = 1;
	hero._pHotkeySpells[11] = static_cast<int8_t>(SpellID::Healing);
	hero._pHotkeySpellTypes[11] = 2;
	hero._pReadySpell = static_cast<int8_t>(SpellID::Healing);
	hero._pReadySpellType = 1;
	SaveHeroToArchive(false);

	LoadHeroFromSlot(0, hero);
	EXPECT_EQ(hero._pHotkeySpells[2], static_cast<int8_t>(SpellID::Firebolt));
	EXPECT_EQ(hero._pHotkeySpellTypes[2], 1);
	EXPECT_EQ(hero._pHotkeySpells[11], static_cast<int8_t>(SpellID::Healing));
	EXPECT_EQ(hero._pHotkeySpellTypes[11], 2);
	EXPECT_EQ(hero._pHotkeySpells[0], -1);
	EXPECT_EQ(hero._pReadySpell, static_cast<int8_t>(SpellID::Healing));
	EXPECT_EQ(hero._pReadySpellType, 1);
	EXPECT_EQ(hero._pQueuedSpell.spellId, SpellID::Healing) << "the queued spell starts as the readied one";
	EXPECT_EQ(hero._pQueuedSpell.spellType, 1);

	// Another player loaded from a slot keeps what the record gives it: no hotkeys of the local hero's slot.
	Player other;
	LoadHeroFromSlot(0, other);
	EXPECT_EQ(other._pReadySpell, -1);
	EXPECT_NE(other._pHotkeySpells[2], static_cast<int8_t>(SpellID::Firebolt));
	SetSaveServices(nullptr);
}

TEST_F(HeroSlotTest, AnUnreadableSlotEndsTheLoadWithItsText)
{
	// Nothing was written to slot 3, so the load fails at opening the archive.
	EXPECT_NE(test::FatalMessageOf([&] { LoadHeroFromSlot(3, items.player()); }).find("Unable to open archive"), std::string::npos);
	{
		// The archive opens and has a hero file, but one byte is too short for a record, so the
		// load gets past the first failure and ends at the second. The block ends the writer
		// before the slot is read.
		MpqArchiveWriter writer(SlotFile(4).c_str(), false);
		const uint8_t byte = 1;
		WriteEncodedFile(writer, "hero", &byte, 1);
		writer.CloseMpqWriter();
	}
	EXPECT_NE(test::FatalMessageOf([&] { LoadHeroFromSlot(4, items.player()); }).find("Unable to load character"), std::string::npos);
}

} // namespace
} // namespace morvellian

// The tables that ship in morvellianz.mpq, read from the built archive through the core's own loaders:
// every loader reads them without an error, every built-in id has its row in id order, and the rows the
// core relies on hold what it relies on.
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/fatal_exit.hpp"
#include "data/data_file.hpp"
#include "engine/assets.hpp"
#include "engine/fatal_error.hpp"
#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "fixtures/datatree/data_tree.hpp"
#include "fixtures/gamedata/game_data.hpp"
#include "fixtures/gamedata/tsv.hpp"
#include "item_generation/town_stock.hpp"
#include "items/item_data.hpp"
#include "items/item_vocabularies.hpp"
#include "monsters/monster_data.hpp"
#include "archives/mpq_archive.hpp"
#include "players/class_data.hpp"
#include "players/player.hpp"
#include "sound/effects.hpp"
#include "sound/effect_ids.hpp"
#include "world/missile_data.hpp"
#include "world/object_data.hpp"
#include "world/spell_data.hpp"
#include "world/text_ids.hpp"
#include "world/towner_data.hpp"

namespace morvellian {
namespace {

class ShippedTables : public ::testing::Test {
protected:
	static void SetUpTestSuite()
	{
		InstallDataFileAssetReader();
		InstallDataFatalErrorHandler();
		LoadedMpqArchives.clear();
		auto archive = MpqArchiveOpen((test::ShippedAssetsFolder() / "morvellianz.mpq").string().c_str());
		ASSERT_TRUE(archive.has_value());
		LoadedMpqArchives.emplace(9000, std::move(*archive));
	}
	static void TearDownTestSuite() { LoadedMpqArchives.clear(); }

	/// The first column of a shipped table, row by row.
	static std::vector<std::string> FirstColumn(const std::string &table)
	{
		const auto text = ReadAssetData(table);
		EXPECT_TRUE(text.has_value()) << table;
		if (!text)
			return {};
		const test::gamedata::Tsv tsv = test::gamedata::Tsv::Parse(std::string_view(reinterpret_cast<const char *>(text->data.get()), text->size));
		std::vector<std::string> column;
		for (const auto &row : tsv.rows)
			column.push_back(row.empty() ? std::string() : row[0]);
		return column;
	}
};

/// Every table through its loader, in the start-up's order; the fatal error's text, if one was raised.
std::string LoadEveryTable()
{
	return test::FatalMessageOf([] {
		LoadClassData();
		LoadSpellData();
		LoadMissileTables();
		LoadMonsterData();
		LoadItemData();
		LoadObjectData();
		LoadSoundEffectsTsv();
		LoadTownerData();
	});
}

TEST_F(ShippedTables, EveryLoaderReadsThemWithoutAnError)
{
	EXPECT_EQ(LoadEveryTable(), "<no fatal error>");
}

TEST_F(ShippedTables, EveryBuiltInIdHasItsRowInIdOrder)
{
	ASSERT_EQ(LoadEveryTable(), "<no fatal error>");

	// Monsters: the 138 built-in slots, each filled by its own row (a slot no row filled has no name).
	ASSERT_EQ(MonsterTypeTable.size(), 138u) << "no extra types";
	const auto monsterIds = FirstColumn("txtdata\\monsters\\monstdat.tsv");
	const auto builtIn = MonsterIdNames().subspan(1, 138);
	EXPECT_EQ(monsterIds, std::vector<std::string>(builtIn.begin(), builtIn.end()));
	for (size_t i = 0; i < MonsterTypeTable.size(); ++i)
		EXPECT_FALSE(MonsterTypeTable[i].name.empty()) << builtIn[i];

	// Spells, missiles, objects and effects are numbered by row: row k is id k.
	const auto spellNames = SpellIdNames();
	EXPECT_EQ(FirstColumn("txtdata\\spells\\spelldat.tsv"), std::vector<std::string>(spellNames.begin() + 1, spellNames.end()));
	EXPECT_EQ(SpellDataTable.size(), spellNames.size()) << "the Null spell and one row per spell";
	const auto missileNames = MissileIdNames();
	EXPECT_EQ(FirstColumn("txtdata\\missiles\\misdat.tsv"), std::vector<std::string>(missileNames.begin(), missileNames.end()));
	EXPECT_EQ(MissileDataTable.size(), missileNames.size());
	const auto objectNames = ObjectIdNames();
	EXPECT_EQ(FirstColumn("txtdata\\objects\\objdat.tsv"), std::vector<std::string>(objectNames.begin() + 1, objectNames.end()));
	EXPECT_EQ(ObjectDataTable.size(), objectNames.size() - 1);
	const auto effectNames = SfxIdNames();
	EXPECT_EQ(FirstColumn("txtdata\\sound\\effects.tsv"), std::vector<std::string>(effectNames.begin() + 1, effectNames.end()));
	EXPECT_EQ(SoundEffectTable().size(), effectNames.size() - 1);

	// The text and quest tables, whose loaders are not built yet: one text row per built-in text id in id
	// order, and one quest row per quest.
	const auto textNames = TextIdNames();
	EXPECT_EQ(FirstColumn("txtdata\\text\\textdat.tsv"), std::vector<std::string>(textNames.begin() + 1, textNames.end() - 1));
	EXPECT_EQ(FirstColumn("txtdata\\quests\\questdat.tsv").size(), QuestIdNames().size());

	// Items: every built-in base item up to the default count.
	EXPECT_EQ(ItemTable.size(), 168u);
	EXPECT_FALSE(ItemPrefixTable.empty());
	EXPECT_FALSE(ItemSuffixTable.empty());
	EXPECT_FALSE(UniqueItemTable.empty());
}

TEST_F(ShippedTables, TheRowsTheCoreReliesOnHoldWhatItNeeds)
{
	ASSERT_EQ(LoadEveryTable(), "<no fatal error>");

	// Six classes, their sprite folders and letters as the heroes' sheets are named.
	ASSERT_EQ(GetNumPlayerClasses(), 6u);
	const struct {
		const char *path;
		char letter;
	} classes[] { { "warrior", 'w' }, { "rogue", 'r' }, { "sorcerer", 's' }, { "monk", 'm' }, { "bard", 'b' }, { "barbarian", 'c' } };
	for (uint8_t c = 0; c < 6; ++c) {
		EXPECT_EQ(GetClassSprites(c).classPath, classes[c].path);
		EXPECT_EQ(GetClassSprites(c).classChar, classes[c].letter);
	}
	EXPECT_GE(ExperienceTableMaxLevel(), 50) << "a hero can rise well beyond the first levels";

	// The golem is the spell's summon, never a level's monster; the dungeon's first levels have monsters.
	const MonsterTypeRecord &golem = MonsterTypeTable[MT_GOLEM];
	EXPECT_EQ(golem.availability, MonsterAvailability::Never);
	EXPECT_EQ(golem.ai, MonsterAiId::Golem);
	int firstLevelTypes = 0;
	for (const MonsterTypeRecord &type : MonsterTypeTable) {
		if (type.availability != MonsterAvailability::Never && type.minDunLvl <= 1 && type.maxDunLvl >= 1)
			++firstLevelTypes;
		EXPECT_LE(type.hitPointsMinimum, type.hitPointsMaximum) << type.name;
		EXPECT_LE(type.minDamage, type.maxDamage) << type.name;
		EXPECT_LE(type.minDunLvl, type.maxDunLvl) << type.name;
	}
	EXPECT_GE(firstLevelTypes, 4);
	// The uniques the quest code names by row: the bone monarch, the betrayer, the warlord, the cutter.
	ASSERT_GE(UniqueMonsterTable.size(), 13u);
	EXPECT_EQ(UniqueMonsterTable[1].type, MT_SKING);
	EXPECT_EQ(UniqueMonsterTable[4].ai, MonsterAiId::Vadavaz);
	EXPECT_EQ(UniqueMonsterTable[8].ai, MonsterAiId::Warlord);
	EXPECT_EQ(UniqueMonsterTable[9].type, MT_CLEAVER);

	// Gold is item 0; the classes' starting items are where their names say.
	EXPECT_EQ(ItemTable[IDI_GOLD].itemClass, item_class::Gold);
	EXPECT_EQ(ItemTable[IDI_WARRIOR].itemClass, item_class::Weapon);
	EXPECT_EQ(ItemTable[IDI_HEAL].miscId, item_misc_id::Heal);
	EXPECT_EQ(ItemTable[IDI_EAR].miscId, item_misc_id::Ear);
	for (const ItemData &item : ItemTable) {
		EXPECT_LE(item.minDamage, item.maxDamage) << item.name;
		EXPECT_LE(item.minArmor, item.maxArmor) << item.name;
	}

	// Every towner type stands in the town, on a tile inside it.
	std::set<int> types;
	for (const TownerData &towner : TownerDataTable) {
		types.insert(static_cast<int>(towner.type));
		EXPECT_GE(towner.positionX, 10);
		EXPECT_LE(towner.positionX, 84);
		EXPECT_GE(towner.positionY, 10);
		EXPECT_LE(towner.positionY, 84);
	}
	EXPECT_EQ(types.size(), 13u);
}

TEST_F(ShippedTables, EveryClassStartsWithItsOwnGearAndTwoPotionsOfHealing)
{
	ASSERT_EQ(LoadEveryTable(), "<no fatal error>");
	// The loadouts name base items by the shipped item table's rows: no new hero starts with a quest's item
	// (the Cleaver, the magic rock, a quest ring), each can use all its gear with the attributes it starts
	// with, and each has two Potions of Healing.
	for (uint8_t heroClass = 0; heroClass < 6; ++heroClass) {
		SCOPED_TRACE(static_cast<int>(heroClass));
		const ClassAttributes &attributes = GetClassAttributes(heroClass);
		int potions = 0;
		for (const int16_t base : GetClassStartingLoadout(heroClass).items) {
			if (base < 0)
				continue;
			ASSERT_LT(static_cast<std::size_t>(base), ItemTable.size());
			const ItemData &item = ItemTable[static_cast<std::size_t>(base)];
			SCOPED_TRACE(item.name);
			EXPECT_NE(item.itemClass, item_class::Quest);
			EXPECT_LE(item.minStrength, attributes.baseStr);
			EXPECT_LE(item.minMagic, attributes.baseMag);
			EXPECT_LE(item.minDexterity, attributes.baseDex);
			potions += base == IDI_HEAL ? 1 : 0;
		}
		EXPECT_EQ(potions, 2);
	}
}

TEST_F(ShippedTables, AModFolderOverridesATable)
{
	test::DataTree mod;
	mod.WriteFile("txtdata/Experience.tsv", "Level\tExperience\n1\t500\n2\t1500\n");
	OverrideFolders = { mod.Folder("") };
	EXPECT_EQ(LoadEveryTable(), "<no fatal error>");
	EXPECT_EQ(ExperienceTableMaxLevel(), 2) << "the mod's table, not the shipped one";
	OverrideFolders.clear();
	EXPECT_EQ(LoadEveryTable(), "<no fatal error>");
	EXPECT_GE(ExperienceTableMaxLevel(), 50);
}

} // namespace
} // namespace morvellian

namespace morvellian {
namespace {

/// The first word that directly repeats the word before it, or the empty text.
std::string DoubledWord(const std::string &name)
{
	std::istringstream words(name);
	std::string previous;
	std::string word;
	while (words >> word) {
		if (word == previous)
			return word;
		previous = word;
	}
	return {};
}

TEST_F(ShippedTables, PremiumItemNamesHoldNoDoubledWord)
{
	ASSERT_EQ(LoadEveryTable(), "<no fatal error>");
	const bool expansion = AshmournActive;
	Player buyer;
	buyer._pStrength = buyer._pBaseStr = 250;
	buyer._pMagic = buyer._pBaseMag = 250;
	buyer._pDexterity = buyer._pBaseDex = 250;
	int named = 0;
	for (const bool rules : { false, true }) {
		AshmournActive = rules;
		for (uint32_t seed = 1; seed <= 1000; ++seed) {
			buyer._pLevel = static_cast<uint8_t>(1 + seed % 30);
			SetGameRandomSeed(seed * 7919U);
			Item item;
			SpawnPremiumItem(item, buyer._pLevel, buyer);
			if (item.isEmpty())
				continue;
			const std::string name(item.getName().str());
			++named;
			EXPECT_EQ(DoubledWord(name), "") << name << " (seed " << seed << ")";
		}
	}
	AshmournActive = expansion;
	EXPECT_GT(named, 1800) << "nearly every try gives an item";
}

} // namespace
} // namespace morvellian

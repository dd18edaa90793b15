// Item generation over a small item world: reproducibility, the draws of each step, affixes, uniques
// and the once-per-game rule, names and values, and the creation functions that must give up.
#include "item_generation/item_generation.hpp"

#include <map>
#include <set>

#include <gtest/gtest.h>

#include "engine/random.hpp"
#include "fixtures/items/item_fixtures.hpp"
#include "engine/lifecycle.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "items/floor_services.hpp"
#include "menus/menu_services.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "options/options.hpp"
#include "world/world_services.hpp"

namespace morvellian {
namespace {

using test::GenerateSampleItem;
namespace Sample = test::SampleItem;

/// A floor of `limit` slots that records what the creation functions do.
struct TestFloor : FloorServices {
	// The slots in use are the range from 0 to `used` - 1, so a new item goes into slot `used`,
	// and the tests can look up the first creation in slot 0 and the second in slot 1.
	int ActiveFloorItemCount() override { return used; }
	int AllocateFloorItem() override
	{
		// Minus one reports a full floor. A test fills the floor by setting `limit` to `used`,
		// without having to create 127 items.
		if (used >= limit)
			return -1;
		// A slot that was given back still holds its former item, so it is cleared before it is
		// handed out again.
		items[used].clear();
		return used++;
	}
	Item *FloorItem(int index) override { return &items[index]; }
	bool PlaceFloorItemNear(int index, Point tile) override
	{
		items[index].position = tile;
		placed.push_back(index);
		return true;
	}
	// Lowering `used` frees the highest slot whatever `index` says. That fits the creation
	// functions, which give back the slot they have just taken; deleting an older slot would need
	// real bookkeeping here.
	void DeleteFloorItem(int index) override
	{
		deleted.push_back(index);
		--used;
	}
	void SetUpItemAnimation(Item &item) override
	{
		item.identified = false;
		++animations;
	}
	std::array<Item, 127> items;
	int limit = 127;
	int used = 0;
	int animations = 0;
	std::vector<int> placed;
	std::vector<int> deleted;
};

class ItemGenerationTest : public ::testing::Test {
protected:
	// The floor and font objects are locals of the test bodies and are gone by now, so the global
	// service pointers must be dropped before another test can call through them. The option is
	// global too and would otherwise leak into later tests.
	void TearDown() override
	{
		SetFloorServices(nullptr);
		SetMenuServices(nullptr);
		OptionsInstance().Gameplay.testBard.SetValue(false);
	}
	test::SampleItemWorld world;
};

// Each item is made twice from the same inputs, with the game generator seeded differently
// beforehand (99 and 4242). Equal items and equal final states show that nothing from the earlier
// generator state gets into the item, which is what lets an item be rebuilt from its stored seed.
TEST_F(ItemGenerationTest, TheSameInputsGiveTheSameItemAndGeneratorState)
{
	int magic = 0;
	int uniques = 0;
	for (int16_t base : { Sample::Sabre, Sample::ShortBow, Sample::ShortStaff, Sample::Buckler, Sample::Rags, Sample::Ring, Sample::Amulet,
	         Sample::Book, Sample::Gold, Sample::Cap }) {
		// Besides 0 and its multiples of 7919, the seeds include values with the top bit set, such
		// as 0x80000000 and 0xFFFFFFFF, which turn negative if they are handled as signed 32-bit
		// numbers.
		std::vector<uint32_t> seeds { 0x56DAEBE3U, 0x80000000U, 123456789U, 0xFFFFFFFFU };
		for (uint32_t seed = 0; seed < 24; ++seed)
			seeds.push_back(seed * 7919U);
		for (uint32_t seed : seeds) {
			for (int level : { 2, 16, 30 }) {
				for (int chance : { 1, 15 }) {
					SCOPED_TRACE(testing::Message() << "base " << base << " seed " << seed << " level " << level << " chance " << chance);
					SetGameRandomSeed(99);
					const Item first = GenerateSampleItem(base, seed, level, chance, level == 30);
					const uint32_t firstState = GetGameRandomState();
					SetGameRandomSeed(4242);
					const Item second = GenerateSampleItem(base, seed, level, chance, level == 30);
					ASSERT_EQ(test::ItemToJson(first), test::ItemToJson(second));
					// Comparing the states as well catches a change that adds or drops a draw
					// without altering the item itself.
					ASSERT_EQ(GetGameRandomState(), firstState) << "the draws end in the same place";
					EXPECT_EQ(first.seed, seed);
					EXPECT_EQ(first.createInfo & CreateLevelMask, level);
					magic += first.magical == item_quality::Magic;
					uniques += first.magical == item_quality::Unique;
				}
			}
		}
	}
	// These counts keep the sweep from passing on plain items alone, for instance after a change
	// to the sample tables.
	EXPECT_GT(magic, 10) << "the sweep covers magic items";
	EXPECT_GT(uniques, 0) << "and uniques";
}

// The bounds follow 5 * L to 15 * L - 1, with L the level number plus 16 per difficulty step.
// Level 1 on difficulty 1 gives L = 17, so 85 to 254. The row with level type 4 adds an eighth: L
// = 16 gives 80 to 239, which becomes 90 to 268.
TEST_F(ItemGenerationTest, GoldAmountsFollowLevelAndDifficulty)
{
	struct Case {
		int difficulty;
		uint8_t levelType;
		uint8_t levelNumber;
		int low;
		int high;
	};
	const Case cases[] = { { 0, 1, 1, 5, 14 }, { 1, 1, 1, 85, 254 }, { 2, 1, 1, 165, 494 }, { 0, 4, 16, 90, 268 } };
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "difficulty " << c.difficulty << " level " << int { c.levelNumber });
		GameDifficulty = c.difficulty;
		CurrentLevelType = static_cast<int8_t>(c.levelType);
		CurrentLevel = c.levelNumber;
		int lowest = 1 << 30;
		int highest = 0;
		// The widest range here has 330 amounts, so 3000 seeds are enough to meet both its ends,
		// and the test can ask for the exact lowest and highest amount instead of just a bound.
		for (uint32_t seed = 0; seed < 3000; ++seed) {
			const Item gold = GenerateSampleItem(Sample::Gold, seed, 2 * c.levelNumber);
			lowest = std::min(lowest, gold.value);
			highest = std::max(highest, gold.value);
		}
		EXPECT_EQ(lowest, c.low);
		EXPECT_EQ(highest, c.high);
	}
	GameDifficulty = 2;
	CurrentLevelType = DTYPE_HELL;
	CurrentLevel = 255;
	// Maps each amount met to the picture it was given, so the picture limits can be checked
	// afterwards at exact amounts.
	std::map<int, uint8_t> cursors;
	for (uint32_t seed = 0; seed < 20000; ++seed) {
		const Item gold = GenerateSampleItem(Sample::Gold, seed, 2);
		ASSERT_LE(gold.value, 5000);
		cursors[gold.value] = gold.curs;
	}
	GameDifficulty = 0;
	CurrentLevelType = DTYPE_CATHEDRAL;
	// By the same formula level 100 spans 500 to 1499 and level 200 spans 1000 to 2999, so
	// together they take in the amounts on both sides of each picture limit. With 60000 seeds a
	// single amount is very likely to turn up.
	for (uint8_t level : { 100, 200 }) {
		CurrentLevel = level;
		for (uint32_t seed = 0; seed < 60000; ++seed) {
			const Item gold = GenerateSampleItem(Sample::Gold, seed, 2);
			cursors[gold.value] = gold.curs;
		}
	}
	// The picture changes between 1000 and 1001 and between 2499 and 2500. The presence check
	// comes first because reading a missing key with the index operator would insert a zero.
	for (const auto &[value, cursor] : { std::pair { 1000, 4 }, std::pair { 1001, 5 }, std::pair { 2499, 5 }, std::pair { 2500, 6 } }) {
		ASSERT_TRUE(cursors.contains(value)) << value;
		EXPECT_EQ(cursors[value], cursor) << value;
	}
}

// The expected choice is computed by making the same draw by hand, then seeding again and letting
// the function draw. With weights 3 and 1 the draw is below 4: 0, 1 and 2 fall to the sabre, and 3
// to the bow.
TEST_F(ItemGenerationTest, BaseItemChoiceDrawsOnceOverTheRunningWeights)
{
	const ItemPredicate sabreOrBow = [](const ItemData &row) { return row.itemType == ItemType::Sword || row.itemType == ItemType::Bow; };
	for (uint32_t seed = 0; seed < 64; ++seed) {
		SetGameRandomSeed(seed);
		const int32_t weighted = GameRandomBelow(4);
		SetGameRandomSeed(seed);
		EXPECT_EQ(SelectRandomBaseItem(true, sabreOrBow), weighted < 3 ? Sample::Sabre : Sample::ShortBow) << "weights 3 and 1";
		EXPECT_EQ(test::GameRandomStepsSince(seed), 1);
		SetGameRandomSeed(seed);
		// Without weights every candidate counts once, so the draw is below 2 and not below 4. The
		// same seed can therefore choose differently in the two modes.
		const int32_t even = GameRandomBelow(2);
		SetGameRandomSeed(seed);
		EXPECT_EQ(SelectRandomBaseItem(false, sabreOrBow), even == 0 ? Sample::Sabre : Sample::ShortBow);
	}
	SetGameRandomSeed(5);
	EXPECT_EQ(SelectRandomBaseItem(true, [](const ItemData &) { return false; }), IDI_NONE);
	EXPECT_EQ(test::GameRandomStepsSince(5), 0) << "no candidate, no draw";

	// Rows of the expansion stay out under the classic rules, except the bard's with "Test Bard".
	std::set<int16_t> chosen;
	// An equal, nonzero drop rate leaves the availability rules as the reason for a row to be
	// missing from the choice.
	for (std::size_t i = 0; i < ItemTable.size(); ++i)
		ItemTable[i].dropRate = 1;
	for (uint32_t seed = 0; seed < 4000; ++seed) {
		SetGameRandomSeed(seed);
		chosen.insert(SelectRandomBaseItem(false, [](const ItemData &) { return true; }));
	}
	for (int16_t excluded : { 5, 22, 32, 35, 37, 41, 47, 40 })
		EXPECT_FALSE(chosen.contains(excluded)) << excluded;
	EXPECT_TRUE(chosen.contains(Sample::Sabre));
	EXPECT_TRUE(chosen.contains(Sample::Portal));
	OptionsInstance().Gameplay.testBard.SetValue(true);
	EXPECT_TRUE(IsItemAvailable(IDI_BARDSWORD));
	EXPECT_FALSE(IsItemAvailable(IDI_OIL));
	AshmournActive = true;
	EXPECT_TRUE(IsItemAvailable(IDI_OIL));
	// The table's size is one past the last valid index and has to be refused, not read.
	EXPECT_FALSE(IsItemAvailable(static_cast<int>(ItemTable.size())));
}

// A plain item earns its bonus if a first draw below 100 is at most 10, or else if a second is at
// most 20. Draws of 11 and 20 give level 20, while 11 and 21 give -1, which stands for no bonus.
TEST_F(ItemGenerationTest, BonusLevels)
{
	for (uint32_t seed = 0; seed < 300; ++seed) {
		SetGameRandomSeed(seed);
		const int32_t first = GameRandomBelow(100);
		const int32_t second = GameRandomBelow(100);
		// The second draw is made just when the first fails. Later draws from the same seed depend
		// on this count, so always drawing twice would change the items.
		const int drawsWanted = first <= 10 ? 1 : 2;
		SetGameRandomSeed(seed);
		const int plain = GetItemBaseLevel(20, item_misc_id::None, false, false);
		EXPECT_EQ(test::GameRandomStepsSince(seed), drawsWanted);
		EXPECT_EQ(plain, first <= 10 || second <= 20 ? 20 : -1);
		SetGameRandomSeed(seed);
		EXPECT_EQ(GetItemBaseLevel(20, item_misc_id::Ring, false, false), 20) << "rings always get their bonus roll";
		SetGameRandomSeed(seed);
		// The larger chance changes the resulting level from 20 to 24 but still consumes the same
		// draws, so the item's later rolls stay in step.
		EXPECT_EQ(GetItemBaseLevel(20, item_misc_id::None, false, true), 24) << "chance 15 adds 4 whatever the draws";
		EXPECT_EQ(test::GameRandomStepsSince(seed), drawsWanted);
	}
}

// The spell level limit of 5 is half the item level of 10. Under the classic rules about a quarter
// of 400 staffs, so 100 give or take 35, get no spell; with the expansion active every staff must
// have one.
TEST_F(ItemGenerationTest, StaffsGetSpellsOrUnderTheClassicRulesSometimesAffixes)
{
	for (bool expansion : { false, true }) {
		AshmournActive = expansion;
		int withoutSpell = 0;
		for (uint32_t seed = 0; seed < 400; ++seed) {
			const Item staff = GenerateSampleItem(Sample::ShortStaff, seed, 10, 1, true);
			// A staff without a spell is counted and skipped, since the level lookups and the name
			// check below make sense for a spell staff alone.
			if (staff.spell == SpellID::Null) {
				++withoutSpell;
				continue;
			}
			EXPECT_GE(GetSpellStaffLevel(static_cast<int>(staff.spell)), 0);
			EXPECT_LE(GetSpellStaffLevel(static_cast<int>(staff.spell)), 5);
			EXPECT_EQ(staff.charges, staff.maxCharges);
			EXPECT_NE(std::string(staff.name).find(" of "), std::string::npos) << staff.name;
		}
		if (expansion) {
			EXPECT_EQ(withoutSpell, 0);
		} else {
			EXPECT_NEAR(withoutSpell, 100, 35) << "one time in four";
		}
	}
}

// Everything that varies between books comes from the row of the spell that was drawn: name,
// price, needed magic and picture. The price column holds tens, so it is multiplied by 10.
TEST_F(ItemGenerationTest, BooksTakeASpellOfTheirLevel)
{
	std::set<SpellID> spells;
	for (uint32_t seed = 0; seed < 300; ++seed) {
		const Item book = GenerateSampleItem(Sample::Book, seed, 4);
		ASSERT_FALSE(book.isEmpty());
		spells.insert(book.spell);
		const SpellData &data = SpellDataTable[static_cast<int>(book.spell)];
		EXPECT_LE(data.bookLevel, 2);
		EXPECT_EQ(std::string(book.name), "Book of " + data.name);
		EXPECT_EQ(book.value, 10 * data.bookCost10);
		EXPECT_EQ(book.minMag, data.minIntelligence);
		const uint8_t cursor = data.magicType() == MagicType::Fire ? 87 : (data.magicType() == MagicType::Lightning ? 88 : 86);
		EXPECT_EQ(book.curs, cursor);
	}
	// Level 2 (half of 4) allows Firebolt, Healing and Charged Bolt; Resurrect only in multiplayer.
	EXPECT_EQ(spells, (std::set<SpellID> { SpellID::Firebolt, SpellID::Healing, SpellID::ChargedBolt }));
}

// A good prefix must not meet an evil suffix, nor an evil prefix a good suffix. The flags below
// sort the sample affixes by their power, and the counts at the end show that both sides really
// occurred.
TEST_F(ItemGenerationTest, AffixesRespectAlignmentAndValues)
{
	int goodPrefixes = 0;
	int evilSuffixes = 0;
	for (uint32_t seed = 0; seed < 3000; ++seed) {
		for (int16_t base : { Sample::Rags, Sample::Sabre }) {
			const Item item = GenerateSampleItem(base, seed, 2);
			const bool goodPrefix = item.prePower == item_effect_type::ArmorClassPercent || item.prePower == item_effect_type::SpellLevelAdd;
			const bool evilPrefix = item.prePower == item_effect_type::DamagePercentCurse;
			const bool goodSuffix = item.sufPower == item_effect_type::Light;
			const bool evilSuffix = item.sufPower == item_effect_type::GetHitCurse;
			ASSERT_FALSE(goodPrefix && evilSuffix) << seed;
			ASSERT_FALSE(evilPrefix && goodSuffix) << seed;
			goodPrefixes += goodPrefix;
			evilSuffixes += evilSuffix;
			if (item.magical == item_quality::Magic) {
				ASSERT_GE(item.ivalue, 1);
			}
		}
	}
	EXPECT_GT(goodPrefixes, 0);
	EXPECT_GT(evilSuffixes, 0);

	// The identified value is the base value scaled by the sum of the multipliers, plus both
	// additions, and at least 1. A negative sum divides: 1000 / -2 + 1000 = 500, but 1000 / -2 +
	// 300 = -200 becomes 1. A positive sum multiplies: 100 * 3 + 60 = 360. A zero sum gives 1.
	const struct {
		int32_t value, add1, mult1, add2, mult2, identified;
	} values[] = { { 1000, 100, -1, 200, -1, 1 }, { 1000, 600, -1, 400, -1, 500 }, { 100, 50, 2, 10, 1, 360 }, { 100, 0, 0, 0, 0, 1 },
		{ 7, 0, -3, 0, 0, 1 } };
	for (const auto &v : values) {
		Item item;
		item.value = v.value;
		item.vAdd1 = v.add1;
		item.vMult1 = v.mult1;
		item.vAdd2 = v.add2;
		item.vMult2 = v.mult2;
		RecalculateMagicItemValue(item);
		EXPECT_EQ(item.ivalue, v.identified);
		EXPECT_EQ(item.value, v.value) << "the base value stays";
	}

	// An affix's price addition is read from where its roll lies within the range.
	Item item;
	const ItemAffixData sharp = ItemPrefixTable[0];
	ApplyAffix(world.player(), item, sharp);
	const int32_t rolled = item.PLDam;
	// The position in the range is first cut to a whole percentage, so the order of the integer
	// divisions matters. A roll of 27 lies at 7 * 100 / 15 = 46 percent and adds 1000 + 460 =
	// 1460; a roll of 35 adds 2000.
	EXPECT_EQ(item.vAdd1, 1000 + ((rolled - 20) * 100 / 15) * 1000 / 100);
	EXPECT_EQ(item.vMult1, 2);
	ApplyAffix(world.player(), item, ItemSuffixTable[0]);
	EXPECT_EQ(item.vMult2, 1) << "the second affix fills the second pair";
}

// An affix is in reach when its level lies in the item's level range, both bounds included: a table of
// affix levels against the range 5 to 12 (the only prefix and suffix of the tables, so an affix that is
// in reach is always taken).
TEST_F(ItemGenerationTest, AnAffixIsInReachFromTheBottomToTheTopOfTheLevelRange)
{
	// Taken as a copy, because the loop replaces the whole prefix table and a reference into it
	// would dangle.
	const ItemAffixData sharp = ItemPrefixTable[0];
	const std::vector<ItemAffixData> prefixes = ItemPrefixTable;
	const std::vector<ItemAffixData> suffixes = ItemSuffixTable;
	const struct {
		int8_t affixLevel;
		bool inReach;
	} cases[] = { { 4, false }, { 5, true }, { 8, true }, { 12, true }, { 13, false } };
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << "affix level " << int(c.affixLevel));
		ItemAffixData affix = sharp;
		affix.minLevel = c.affixLevel;
		affix.itemTypes = std::to_underlying(AffixItemType::Weapon);
		affix.useful = true;
		affix.alignment = AffixAlignment::Any;
		// With the same single affix in both tables, the item turns magic exactly when that
		// affix's level is in reach; no other affix can hide a wrong bound.
		ItemPrefixTable = { affix };
		ItemSuffixTable = { affix };
		for (uint32_t seed = 1; seed <= 20; ++seed) {
			Item item = GenerateSampleItem(Sample::Sabre, seed, 2);
			// Generation may already have made the sabre magic. Resetting the quality makes the
			// check below speak for this bonus roll alone.
			item.magical = item_quality::Normal;
			SetGameRandomSeed(seed);
			// The roll reports success even for the levels out of reach: finding no affix leaves a
			// normal item and is not a failed creation.
			ASSERT_TRUE(RollItemBonus(world.player(), item, 5, 12, false, false));
			EXPECT_EQ(item.magical == item_quality::Magic, c.inReach) << "seed " << seed;
		}
	}
	ItemPrefixTable = prefixes;
	ItemSuffixTable = suffixes;
}

/// Widths of 10 pixels per byte, so names of 26 bytes and more are too wide.
struct TenPixelFont : MenuServices {
	int MeasureTextWidth(std::string_view text, int, int) override { return static_cast<int>(text.size()) * 10; }
};

TEST_F(ItemGenerationTest, WideNamesUseTheShortBaseName)
{
	TenPixelFont font;
	SetMenuServices(&font);
	std::set<std::string> names;
	for (uint32_t seed = 0; seed < 2000; ++seed) {
		const Item bow = GenerateSampleItem(Sample::ShortBow, seed, 2, 1, true);
		if (bow.magical != item_quality::Magic)
			continue;
		names.insert(bow.iName);
		// A name too wide with the full base name is composed again with the short one.
		const std::string_view name = bow.iName;
		if (name.find("Short Bow") != std::string_view::npos) {
			// At 10 pixels a byte the limit of 254 lets 25 bytes through (250 pixels) and stops 26
			// (260 pixels), so a name that still has the full base name must be at most 25 bytes
			// long.
			EXPECT_LT(name.size() * 10, 254u) << name;
		}
		// The shortening touches `iName` alone; the unidentified name keeps the full base name.
		EXPECT_EQ(std::string(bow.name), "Short Bow");
	}
	EXPECT_TRUE(names.contains("Fine Short Bow"));
	EXPECT_TRUE(names.contains("Sharp Bow of Strength")) << "\"Sharp Short Bow of Strength\" is 27 bytes wide";
	// This name is itself 26 bytes, or 260 pixels, and so over the limit, yet it is kept: the
	// width decides between two forms and there is no third to fall back on.
	EXPECT_TRUE(names.contains("Sharp Bow of Craftsmanship")) << "the short form is not measured again";
	EXPECT_TRUE(names.contains("Short Bow of Light"));
	EXPECT_EQ(ComposeMagicItemName("Cap", std::nullopt, std::nullopt, false), "Cap");
	EXPECT_EQ(ComposeMagicStaffName(ItemTable[Sample::ShortStaff], SpellID::Firebolt, "Angel's", false, true), "Angel's Staff of Firebolt");
}

TEST_F(ItemGenerationTest, UniquesAreGivenOutOncePerSinglePlayerGame)
{
	// The ring's only unique at level 10.
	auto uniqueRingSeed = [&](uint32_t from) {
		// The search ends at the first seed that makes a unique, so it depends on the sample
		// tables having a ring unique within reach at level 10. It also finds one after the flag
		// is set, because generation itself does not look at the flags.
		for (uint32_t seed = from;; ++seed) {
			Item ring = GenerateSampleItem(Sample::Ring, seed, 10);
			if (ring.magical == item_quality::Unique)
				return seed;
		}
	};
	const uint32_t first = uniqueRingSeed(0);
	Item ring = GenerateSampleItem(Sample::Ring, first, 10);
	// Generation and the once-per-game rule are separate steps: this call sets the flag of the
	// unique, or replaces the item if the flag was already set.
	EnforceUniqueOncePerGame(ring, Sample::Ring, 10, 1, false, false);
	EXPECT_EQ(std::string(ring.iName), "Bramble");
	EXPECT_TRUE(UniqueItemDropFlags[3]);

	const uint32_t second = uniqueRingSeed(first + 1);
	ring = GenerateSampleItem(Sample::Ring, second, 10);
	EnforceUniqueOncePerGame(ring, Sample::Ring, 10, 1, false, false);
	EXPECT_FALSE(ring.isEmpty());
	EXPECT_EQ(ring.createInfo & CreateUnique, 0) << "regenerated until it is not unique";
	// The replacement has to carry a new seed, since the old one would bring the unique back
	// whenever the item is rebuilt.
	EXPECT_NE(ring.seed, second);
	const Item again = GenerateSampleItem(Sample::Ring, ring.seed, 10);
	EXPECT_EQ(test::ItemToJson(again), test::ItemToJson(ring)) << "the replacement is rebuilt from its own seed";

	// In multiplayer the flags are neither read nor set.
	MultiplayerFlag = true;
	ring = GenerateSampleItem(Sample::Ring, second, 10);
	EnforceUniqueOncePerGame(ring, Sample::Ring, 10, 1, false, false);
	EXPECT_EQ(std::string(ring.iName), "Bramble");
	MultiplayerFlag = false;
}

// When the unique drawn has been given out, another open one for the same base is sought. The item
// must record how it was reached, either as a lower level in `createInfo` or as an offset in
// `buff`, or a rebuild from the seed would return the first unique.
TEST_F(ItemGenerationTest, AnOpenUniqueIsReachedByLevelOrByItsOffset)
{
	auto uniqueSabre = [&](const char *name) {
		for (uint32_t seed = 0;; ++seed) {
			Item sabre = GenerateSampleItem(Sample::Sabre, seed, 10);
			if (std::string(sabre.iName) == name)
				return sabre;
		}
	};
	// The Defender (level 1) is open, the Gryphon's Edge (level 3) given out: a pass at level 1 finds it.
	UniqueItemDropFlags[1] = true;
	Item sabre = uniqueSabre("Gryphon's Edge");
	EnforceUniqueOncePerGame(sabre, Sample::Sabre, 10, 1, false, false);
	EXPECT_EQ(std::string(sabre.iName), "The Defender");
	// The stored level is the 1 of the successful pass and no longer the 10 asked for, so a
	// rebuild repeats that pass and needs no offset.
	EXPECT_EQ(sabre.createInfo & CreateLevelMask, 1);
	EXPECT_EQ(sabre.buff & BuffUniqueOffsetMask, 0u);
	EXPECT_TRUE(UniqueItemDropFlags[0]);

	// When a later candidate has no higher level, the wanted one is only reached by its offset.
	ClearUniqueDropFlags();
	// With the levels swapped, every level that admits the Defender (3) also admits the later row
	// (1). No choice of level can single the Defender out any more, which leaves the offset.
	UniqueItemTable[0].minLevel = 3;
	UniqueItemTable[1].minLevel = 1;
	UniqueItemDropFlags[1] = true;
	sabre = uniqueSabre("Gryphon's Edge");
	const uint32_t seed = sabre.seed;
	EnforceUniqueOncePerGame(sabre, Sample::Sabre, 10, 1, false, false);
	EXPECT_EQ(std::string(sabre.iName), "The Defender");
	EXPECT_EQ(sabre.seed, seed) << "the item keeps its seed";
	// The offset sits above the lowest bit of `buff`, which is the expansion flag, hence the shift
	// by one. Here it is 1.
	EXPECT_EQ((sabre.buff & BuffUniqueOffsetMask) >> 1, 1u);
	Item rebuilt;
	// The last argument passes the stored offset back in. With the same seed and level it leads to
	// the Defender instead of the Gryphon's Edge.
	GenerateItem(world.player(), rebuilt, Sample::Sabre, seed, 10, 1, false, false, 1);
	EXPECT_EQ(std::string(rebuilt.iName), "The Defender") << "rebuilt from its seed with the stored offset";
}

// For a quest item the seed is no random seed but the row of its unique. Seed 2 gives row 2; a row
// that does not fit the item, or a number past the table, gives an empty item.
TEST_F(ItemGenerationTest, QuestUniquesCarryTheirIndexInTheSeed)
{
	const Item truth = GenerateSampleItem(Sample::QuestRing, 2, 2);
	EXPECT_EQ(std::string(truth.iName), "Truth Ring");
	EXPECT_EQ(truth.seed, 2u);
	EXPECT_EQ(truth.uid, 2);
	EXPECT_EQ(truth.PLFR, 10);
	EXPECT_TRUE(GenerateSampleItem(Sample::QuestRing, 0, 2).isEmpty()) << "the Defender is no ring";
	EXPECT_TRUE(GenerateSampleItem(Sample::QuestRing, 110, 2).isEmpty());
	EXPECT_TRUE(GenerateSampleItem(Sample::QuestRing, 100, 2).isEmpty()) << "no such row";
	// Seed 200 names no row either, but for an unequipable item this is not held against it, and
	// the item comes out normal instead of empty.
	ItemTable[Sample::QuestRing].equipType = item_equip_type::Unequipable;
	const Item note = GenerateSampleItem(Sample::QuestRing, 200, 2);
	EXPECT_FALSE(note.isEmpty()) << "an unequipable quest item is left as it is";
	EXPECT_EQ(note.magical, item_quality::Normal);
}

TEST_F(ItemGenerationTest, BaseAttributesCopyWithoutDrawing)
{
	for (bool expansion : { false, true }) {
		AshmournActive = expansion;
		Item staff;
		// A leftover bonus from an earlier use of the object; it has to be gone after the call.
		staff.PLStr = 9;
		SetGameRandomSeed(31);
		SetItemBaseAttributes(staff, Sample::ShortStaff);
		EXPECT_EQ(test::GameRandomStepsSince(31), 0);
		EXPECT_EQ(staff.PLStr, 0) << "the item is cleared first";
		EXPECT_EQ(staff.charges, expansion ? 18 : 40);
		EXPECT_EQ(staff.maxCharges, staff.charges);
		EXPECT_EQ(staff.buff & BuffExpansion, expansion ? 1u : 0u);
	}
	// An index that names no base row makes nothing.
	Item none;
	SetItemBaseAttributes(none, -1);
	EXPECT_TRUE(none.isEmpty());
	EXPECT_TRUE(GenerateSampleItem(Sample::Count, 9, 10).isEmpty());

	// The effect is set in the table row to show that it is not copied into the item's flags,
	// while the armour class below shows that other fields of the row are.
	ItemTable[Sample::Buckler].specialEffects = ItemSpecialEffect::Thorns;
	Item buckler;
	SetItemBaseAttributes(buckler, Sample::Buckler);
	EXPECT_EQ(buckler.flags, ItemSpecialEffect::None) << "no special effects";
	EXPECT_EQ(buckler.AC, 1);
}

// Counts which bases come up. At level 1 the portal must be missing; at level 5 with the expansion
// active four bases appear, with oil one time in seven, so about 85 of 600.
TEST_F(ItemGenerationTest, UsefulItems)
{
	std::map<int16_t, int> bases;
	for (uint32_t seed = 0; seed < 600; ++seed) {
		Item item;
		GenerateUsefulItem(item, seed, 1);
		EXPECT_EQ(item.createInfo, 1 | CreateUseful);
		bases[item.IDidx]++;
	}
	EXPECT_EQ(bases.count(Sample::Portal), 0u) << "no portal below level 2";
	EXPECT_GT(bases[Sample::Heal], 0);
	EXPECT_GT(bases[Sample::Mana], 0);
	// The index reads above insert missing keys with a count of zero, so the map is emptied before
	// its size is used as the number of bases met.
	bases.clear();
	AshmournActive = true;
	for (uint32_t seed = 0; seed < 600; ++seed) {
		Item item;
		GenerateUsefulItem(item, seed, 5);
		bases[item.IDidx]++;
	}
	EXPECT_EQ(bases.size(), 4u) << "healing, mana, portal and oil";
	EXPECT_NEAR(bases[Sample::Oil], 600 / 7, 30);
}

// Set levels 1 and 5 take the level of their quest's entrance, here 3 and 15, and the other two
// set levels give 1. Outside set levels, type 5 at level 20 gives 12 and type 6 at level 21 gives
// 14, while the remaining types give the level number itself.
TEST_F(ItemGenerationTest, ItemLevelOfTheMap)
{
	GetWorldServices().SetQuestDungeonLevel(Q_SKELKING, 3);
	GetWorldServices().SetQuestDungeonLevel(Q_BETRAYER, 15);
	const struct {
		bool setLevel;
		uint8_t setLevelNumber;
		uint8_t levelType;
		uint8_t levelNumber;
		int expected;
	} cases[] = { { true, 1, 1, 0, 3 }, { true, 5, 4, 0, 15 }, { true, 3, 2, 0, 1 }, { true, 7, 4, 0, 1 }, { false, 0, 5, 20, 12 },
		{ false, 0, 6, 21, 14 }, { false, 0, 3, 9, 9 }, { false, 0, 0, 0, 0 } };
	for (const auto &c : cases) {
		OnSetLevel = c.setLevel;
		SetLevelId = c.setLevelNumber;
		CurrentLevelType = static_cast<int8_t>(c.levelType);
		CurrentLevel = c.levelNumber;
		EXPECT_EQ(ItemLevelOfCurrentMap(), c.expected);
	}
	GetWorldServices().SetQuestDungeonLevel(Q_SKELKING, 0);
	GetWorldServices().SetQuestDungeonLevel(Q_BETRAYER, 0);
}

// A creation that cannot succeed must end with an empty item, or give back its floor slot, place
// nothing and announce nothing. The second half makes requests that can be met, to show that the
// same calls otherwise do place items.
TEST_F(ItemGenerationTest, SearchesThatCannotEndFailTheCreation)
{
	TestFloor floor;
	SetFloorServices(&floor);
	GetMultiplayerServices().queuedCommands.clear();

	// No spell has a book or staff level: the count-down would never end.
	std::vector<SpellData> spells = SpellDataTable;
	for (SpellData &spell : SpellDataTable)
		spell.bookLevel = spell.staffLevel = -1;
	EXPECT_TRUE(GenerateSampleItem(Sample::Book, 5, 10).isEmpty());
	AshmournActive = true;
	EXPECT_TRUE(GenerateSampleItem(Sample::ShortStaff, 5, 10, 1, true).isEmpty());
	AshmournActive = false;
	SpellDataTable = spells;

	// A book of a spell that no book carries, and a picture no amulet has.
	SpawnSpellBookAt({ 10, 10 }, SpellID::Identify, true, false);
	SpawnMagicItemAt({ 10, 10 }, 10, ItemType::Amulet, static_cast<int>(item_misc_id::Amulet), 200, true, false, false);
	EXPECT_TRUE(floor.placed.empty());
	// Both requests had taken a slot before their search gave up, and both handed it back, which
	// brings `used` to 0 again.
	EXPECT_EQ(floor.deleted.size(), 2u);
	EXPECT_EQ(floor.used, 0);
	EXPECT_TRUE(GetMultiplayerServices().queuedCommands.empty());

	// Requests that can be met.
	SpawnSpellBookAt({ 3, 4 }, SpellID::Healing, true, false);
	ASSERT_EQ(floor.placed.size(), 1u);
	EXPECT_EQ(floor.items[0].spell, SpellID::Healing);
	EXPECT_EQ(floor.items[0].position, (Point { 3, 4 }));
	SpawnAmuletAt({ 5, 5 }, 10, false, false, false);
	ASSERT_EQ(floor.placed.size(), 2u);
	EXPECT_EQ(floor.items[1].curs, 45);
	ASSERT_EQ(GetMultiplayerServices().queuedCommands.size(), 1u);
	EXPECT_EQ(GetMultiplayerServices().queuedCommands[0].id, CmdNewFloorItem);
	GetMultiplayerServices().queuedCommands.clear();

	// A full floor makes nothing, though the book's base is still chosen first.
	floor.limit = floor.used;
	SetGameRandomSeed(8);
	SpawnSpellBookAt({ 1, 1 }, SpellID::Healing, false, false);
	// The single step is the draw for the book's base, made before a slot is asked for. Checking
	// for a free slot first would save it and shift all later draws of the game generator.
	EXPECT_EQ(test::GameRandomStepsSince(8), 1);
	SpawnRandomItemAt({ 1, 1 }, false, false, false);
	EXPECT_EQ(floor.placed.size(), 2u);
}

// The expected item is built by hand: the first raw value after seeding with 1234 becomes its
// seed. A draw made before the seed is taken would give a different item.
TEST_F(ItemGenerationTest, FloorItemsTakeTheirSeedFromTheGameGenerator)
{
	TestFloor floor;
	SetFloorServices(&floor);
	GetMultiplayerServices().queuedCommands.clear();
	SetGameRandomSeed(1234);
	SpawnItemFromBaseAt({ 7, 8 }, Sample::Sabre, false, false, true, true);
	SetGameRandomSeed(1234);
	const auto seed = static_cast<uint32_t>(NextGameRandom());
	const Item expected = GenerateSampleItem(Sample::Sabre, seed, 2, 1, false, true);
	ASSERT_EQ(floor.placed.size(), 1u);
	Item placed = floor.items[0];
	EXPECT_EQ(placed.position, (Point { 7, 8 }));
	// The item made for comparison was never put on a floor, so the tile is reset on the copy
	// before the two are compared in full.
	placed.position = {};
	EXPECT_EQ(test::ItemToJson(placed), test::ItemToJson(expected));
	EXPECT_EQ(placed.createInfo & CreatePregenerated, CreatePregenerated);
	EXPECT_EQ(floor.animations, 1);
	ASSERT_EQ(GetMultiplayerServices().queuedCommands.size(), 1u) << "the spawn announcement";
	EXPECT_EQ(GetMultiplayerServices().queuedCommands[0].id, CmdSpawnItem);
	GetMultiplayerServices().queuedCommands.clear();
}

} // namespace
} // namespace morvellian

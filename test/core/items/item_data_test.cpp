// The item data tables: every column reader with its exact fatal message, the mapping ids and row limits,
// the unique and affix tables, the load order with the script hooks, and a dump of the loaded base table
// back to its file form.
#include "items/item_data.hpp"

#include <functional>
#include <lua.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/data/fatal_capture.hpp"
#include "core/lua_fixture.hpp"
#include "engine/assets.hpp"
#include "fixtures/datatables/data_tables.hpp"
#include "item_generation/item_script.hpp"
#include "luabind/luabind.hpp"
#include "archives/mpq_archive.hpp"

namespace morvellian {
namespace {

using test::AffixRowText;
using test::FatalMessageOf;
using test::ItemRowText;
using test::UniqueRowText;

// Rows, mapping indexes and custom base names have to be emptied together. The loaders append, so
// an id left in an index would count as a duplicate, and a leftover custom name would let a later
// unique row resolve.
void ClearTables()
{
	ItemTable.clear();
	ItemMappingIndex.clear();
	CustomUniqueBaseItemNames.clear();
	UniqueItemTable.clear();
	UniqueItemMappingIndex.clear();
	ItemPrefixTable.clear();
	ItemSuffixTable.clear();
}

// Parses `text` as if it had been read from "t.tsv"; that name matters for the error messages. The
// first row gets mapping id `base`, the next `base + 1`, and so on. A bad cell ends in a fatal
// error, so tests of bad input wrap the call in FatalMessageOf.
void LoadBase(const std::string &text, int32_t base = 0)
{
	DataFile file = DataFile::FromText(text);
	LoadItemDatFromFile(file, "t.tsv", base);
}

// Counterpart of LoadBase for unique items. A row may name a base item that an earlier LoadBase
// defined, so base rows have to go in first when a test uses such a name.
void LoadUnique(const std::string &text, int32_t base = 0)
{
	DataFile file = DataFile::FromText(text);
	LoadUniqueItemDatFromFile(file, "u.tsv", base);
}

// The tables are globals shared by the whole test program, so they are emptied before a test and
// again after it.
class ItemDataTest : public ::testing::Test {
protected:
	void SetUp() override { ClearTables(); }
	void TearDown() override { ClearTables(); }
};

// Each case changes one cell of a row that otherwise loads. Columns in the messages count from 0
// and column 0 is the row's label, so dropRate is column 1; the header is not counted, so the
// first data row is row 1.
TEST_F(ItemDataTest, EveryBaseColumnIsCheckedWithItsMessage)
{
	struct Case {
		const char *name;
		std::function<void(ItemRowText &)> change;
		std::string message; ///< empty: loads, and `check` holds
		std::function<bool(const ItemData &)> check;
	};
	// Takes the cell text, the column name and the column number. It is a variable and not a
	// literal, which is why its uses go through fmt::runtime.
	const std::string nonNumeric = "Non-numeric value {} for {} in t.tsv at row 1 and column {}";
	// A number needs a digit at its very start, yet may have text after it: "12abc" reads as 12,
	// while "+5" and " 5" are refused. List cells are split at commas without trimming, so "
	// FireDamage" and the empty piece after a trailing comma are unknown names. An empty cursor
	// graphic is stored as 255.
	const Case cases[] = {
		{ "trailing text after the digits", [](ItemRowText &r) { r.dropRate = "12abc"; }, "", [](const ItemData &d) { return d.dropRate == 12; } },
		{ "a plus sign", [](ItemRowText &r) { r.dropRate = "+5"; }, fmt::format(fmt::runtime(nonNumeric), "+5", "dropRate", 1), nullptr },
		{ "a space before the digits", [](ItemRowText &r) { r.durability = " 5"; }, fmt::format(fmt::runtime(nonNumeric), " 5", "durability", 10), nullptr },
		{ "an empty number", [](ItemRowText &r) { r.maxArmor = ""; }, fmt::format(fmt::runtime(nonNumeric), "", "maxArmor", 14), nullptr },
		{ "256 in a byte", [](ItemRowText &r) { r.minStrength = "256"; }, "Out of range value 256 for minStrength in t.tsv at row 1 and column 15", nullptr },
		{ "65535 is the largest value", [](ItemRowText &r) { r.value = "65535"; }, "", [](const ItemData &d) { return d.value == 65535; } },
		{ "65536 in the value", [](ItemRowText &r) { r.value = "65536"; }, "Out of range value 65536 for value in t.tsv at row 1 and column 22", nullptr },
		{ "TRUE in capitals", [](ItemRowText &r) { r.usable = "TRUE"; }, "Invalid value TRUE for usable in t.tsv at row 1 and column 21", nullptr },
		{ "an empty boolean", [](ItemRowText &r) { r.usable = ""; }, "Invalid value  for usable in t.tsv at row 1 and column 21", nullptr },
		{ "no special effects", [](ItemRowText &r) { r.specialEffects = ""; }, "", [](const ItemData &d) { return d.specialEffects == ItemSpecialEffect::None; } },
		{ "two effects", [](ItemRowText &r) { r.specialEffects = "FireArrows,FireDamage"; }, "",
		    [](const ItemData &d) { return std::to_underlying(d.specialEffects) == 0x18; } },
		{ "a space after the comma", [](ItemRowText &r) { r.specialEffects = "FireArrows, FireDamage"; },
		    "Invalid value FireArrows, FireDamage for specialEffects in t.tsv at row 1 and column 18\nUnknown enum value", nullptr },
		{ "a lone trailing comma", [](ItemRowText &r) { r.specialEffects = "FireArrows,"; },
		    "Invalid value FireArrows, for specialEffects in t.tsv at row 1 and column 18\nUnknown enum value", nullptr },
		{ "a class in lower case", [](ItemRowText &r) { r.itemClass = "weapon"; },
		    "Invalid value weapon for class in t.tsv at row 1 and column 2\nUnknown enum value", nullptr },
		{ "an equip type", [](ItemRowText &r) { r.equipType = "Two-handed"; }, "", [](const ItemData &d) { return d.equipType == item_equip_type::TwoHand; } },
		{ "an item type of None", [](ItemRowText &r) { r.itemType = "None"; }, "", [](const ItemData &d) { return d.itemType == ItemType::None; } },
		{ "an empty cursor graphic", [](ItemRowText &r) { r.cursorGraphic = ""; }, "", [](const ItemData &d) { return d.cursorGraphic == 255; } },
		{ "a numbered cursor graphic", [](ItemRowText &r) { r.cursorGraphic = "17"; }, "", [](const ItemData &d) { return d.cursorGraphic == 17; } },
		{ "a cursor graphic of 300", [](ItemRowText &r) { r.cursorGraphic = "300"; },
		    "Invalid value 300 for cursorGraphic in t.tsv at row 1 and column 4\nUnknown enum value", nullptr },
		{ "an unknown misc id", [](ItemRowText &r) { r.miscId = "POTION"; },
		    "Invalid value POTION for miscId in t.tsv at row 1 and column 19\nUnknown enum value", nullptr },
		{ "a spell by name", [](ItemRowText &r) { r.spell = "TownPortal"; }, "", [](const ItemData &d) { return d.spell == SpellID::TownPortal; } },
		{ "an unknown spell", [](ItemRowText &r) { r.spell = "Portal"; }, "Invalid value Portal for spell in t.tsv at row 1 and column 20\nUnknown enum value", nullptr },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// Every case loads at mapping id 0, so a row left by the previous case would turn the
		// expected result into a duplicate-id error and break the size check.
		ClearTables();
		ItemRowText row;
		c.change(row);
		const std::string text = test::ItemDatText({ row });
		if (c.message.empty()) {
			// An ASSERT, because the check below reads ItemTable[0], which does not exist if the
			// load failed.
			ASSERT_EQ(FatalMessageOf([&] { LoadBase(text); }), "<no fatal error>");
			ASSERT_EQ(ItemTable.size(), 1u);
			EXPECT_TRUE(c.check(ItemTable[0]));
		} else {
			// The whole text is compared, down to the two spaces around an empty value and the
			// second line after an unknown name. `check` is not called on this path, so these
			// cases may leave it null.
			EXPECT_EQ(FatalMessageOf([&] { LoadBase(text); }), c.message);
		}
	}
}

TEST_F(ItemDataTest, RowsColumnsAndMappingIds)
{
	// With no rows the helper returns just the header line. The data lines are joined by hand
	// below, so that the test controls the column count and the line ends.
	const std::string header = test::ItemDatText({});
	std::vector<std::string> cells = ItemRowText {}.Cells();
	std::string full;
	for (std::size_t i = 0; i < cells.size(); ++i)
		full += (i == 0 ? "" : "\t") + cells[i];

	EXPECT_EQ(FatalMessageOf([&] { LoadBase(header + full + "\textra\tcolumns\n"); }), "<no fatal error>") << "later columns are ignored";
	ClearTables();
	// Cuts the last cell, `value`, together with its tab: 22 columns remain of the 23.
	const std::string short22 = full.substr(0, full.rfind('\t'));
	EXPECT_EQ(FatalMessageOf([&] { LoadBase(header + short22 + "\n"); }),
	    "Your t.tsv file doesn't have the expected columns, please make sure it matches the documented format.");
	ClearTables();
	// The first newline ends the data row; the second makes a further line with one empty cell,
	// which is too few columns.
	EXPECT_EQ(FatalMessageOf([&] { LoadBase(header + full + "\n\n"); }),
	    "Your t.tsv file doesn't have the expected columns, please make sure it matches the documented format.")
	    << "an empty line after the last row is a row";
	// A header with no data row is refused whether the line has no end, a line feed or a carriage
	// return and line feed.
	for (const std::string &headerOnly : { std::string("a\tb"), std::string("a\tb\n"), std::string("a\tb\r\n") }) {
		ClearTables();
		EXPECT_EQ(FatalMessageOf([&] { LoadBase(headerOnly); }), "t.tsv is incomplete, please check the file contents.");
	}

	// The stock file's mapping ids are its positions; a mod's rows follow with their own base.
	ClearTables();
	// 168 default rows get the ids 0 to 167. They may be identical, since the id comes from the
	// position and not from the content.
	std::vector<ItemRowText> stock(168);
	LoadBase(test::ItemDatText(stock));
	for (int i : { 0, 1, 167 })
		EXPECT_EQ(ItemTable[i].mappingId, i);
	const std::string mod = test::ItemDatText({ ItemRowText { .name = "Mod A" }, ItemRowText { .name = "Mod B" } });
	// The rows land at positions 168 and 169 but carry the ids 1000 and 1001, so from here on an
	// id can't be used as a table index.
	LoadBase(mod, 1000);
	ASSERT_EQ(ItemTable.size(), 170u);
	EXPECT_EQ(ItemTable[168].mappingId, 1000);
	EXPECT_EQ(ItemTable[168].name, "Mod A");
	EXPECT_EQ(FindItemByMappingId(1001), 169);
	// 999 lies in the gap between the last stock id, 167, and the mod's first, 1000.
	EXPECT_EQ(FindItemByMappingId(999), std::nullopt);
	// Row 1 would take id 1000 again, so the load stops there and row 2 is not reached.
	EXPECT_EQ(FatalMessageOf([&] { LoadBase(mod, 1000); }), "Adding Item Failed: An item already exists for mapping ID 1000. In t.tsv at row 1 and column 0.");
	EXPECT_EQ(ItemTable.size(), 170u) << "the refused row is not kept";
}

TEST_F(ItemDataTest, TablesOverTheirLimitsAreRefused)
{
	// Base rows: an item names its row with a signed 16-bit number.
	std::string rows = test::ItemDatText({});
	// Cutting off the header's length leaves one data line with its newline, which can be repeated
	// under a single header.
	const std::string row = test::ItemDatText({ ItemRowText {} }).substr(rows.size());
	for (std::size_t i = 0; i < MaxItemRows; ++i)
		rows += row;
	EXPECT_EQ(FatalMessageOf([&] { LoadBase(rows); }), "<no fatal error>");
	EXPECT_EQ(ItemTable.size(), MaxItemRows);
	// The full table holds the ids 0 to 32766. Base 40000 is clear of them, so the row is refused
	// for the limit and not for a duplicate id.
	EXPECT_EQ(FatalMessageOf([&] { LoadBase(test::ItemDatText({ ItemRowText {} }), 40000); }),
	    "Adding Item Failed: Could not add an item, since the maximum item number of 32767 has already been reached.");

	// Unique rows: one drop flag each.
	std::vector<UniqueRowText> uniques(MaxUniqueItemRows);
	EXPECT_EQ(FatalMessageOf([&] { LoadUnique(test::UniqueItemDatText(uniques)); }), "<no fatal error>");
	// Again a base outside the ids in use, 0 to 127, so that the limit is what refuses the row.
	EXPECT_EQ(FatalMessageOf([&] { LoadUnique(test::UniqueItemDatText({ UniqueRowText {} }), 500); }),
	    "Adding Unique Item Failed: Could not add a unique item, since the maximum unique item number of 128 has already been reached.");

	// Affixes: the chances of one kind of item fill at most one candidate list.
	test::InMemoryDataFiles files;
	// An affix adds its chance to each item type it lists: Weapon totals 200 + 56 = 256, exactly
	// the limit, and Bow 200.
	files.Set("p.tsv", test::AffixText({ AffixRowText { .itemTypes = "Weapon,Bow", .chance = "200" }, AffixRowText { .itemTypes = "Weapon", .chance = "56" } }));
	EXPECT_EQ(FatalMessageOf([&] { LoadItemAffixFile("p.tsv", ItemPrefixTable); }), "<no fatal error>") << "256 entries fit";
	// Now Bow totals 200 + 57 = 257 and Weapon 57, so the message must name Bow. The rows of the
	// earlier load don't count: with their 200 for Bow the total would be 457.
	files.Set("p.tsv", test::AffixText({ AffixRowText { .itemTypes = "Bow", .chance = "200" }, AffixRowText { .itemTypes = "Weapon,Bow", .chance = "57" } }));
	EXPECT_EQ(FatalMessageOf([&] { LoadItemAffixFile("p.tsv", ItemPrefixTable); }),
	    "Loading Item Data Failed: The affixes of p.tsv for item type Bow have a total chance of 257, more than the limit of 256.");
}

TEST_F(ItemDataTest, UniqueRowsAndPowers)
{
	// Powers stop at the first empty effect field.
	UniqueRowText none { .name = "Bare", .uniqueBaseItem = "SABRE" };
	// Replaces whatever powers a default row carries, so that the first effect cell is empty and
	// no power is read.
	none.powers = {};
	UniqueRowText one { .name = "One", .uniqueBaseItem = "SABRE", .powers = { { "TOHIT", "1", "2" } } };
	// The DEX power after the empty effect must be ignored, and so must the 9 and 9 beside the
	// empty one.
	std::vector<std::string> gap = UniqueRowText { .name = "Gap", .uniqueBaseItem = "SABRE", .powers = { { "STR", "5", "" }, { "", "9", "9" }, { "DEX", "1", "1" } } }.Cells();
	// TsvText adds no header, so its line simply continues the table as a third row. SABRE
	// resolves although no base row is loaded, because it is a built-in name.
	const std::string text = test::UniqueItemDatText({ none, one }) + test::TsvText({ gap });
	ASSERT_EQ(FatalMessageOf([&] { LoadUnique(text); }), "<no fatal error>");
	ASSERT_EQ(UniqueItemTable.size(), 3u);
	EXPECT_EQ(UniqueItemTable[0].numPowers, 0);
	// Unused slots must read as Invalid, so code that walks the array without numPowers finds no
	// stray effect.
	for (const ItemPower &power : UniqueItemTable[0].powers)
		EXPECT_EQ(power.type, item_effect_type::Invalid);
	EXPECT_EQ(UniqueItemTable[1].numPowers, 1);
	EXPECT_EQ(UniqueItemTable[1].powers[0].type, item_effect_type::ToHit);
	// Power n begins at column 5 + 3n counted from 0, with the effect, value1 and value2 side by
	// side. The second effect is therefore index 8, the ninth cell.
	EXPECT_EQ(UniqueItemTable[2].numPowers, 1) << "column 9 is empty";
	EXPECT_EQ(UniqueItemTable[2].powers[0].value2, 0) << "an empty value reads as 0";
	EXPECT_EQ(UniqueItemTable[2].powers[1].type, item_effect_type::Invalid);

	struct Case {
		const char *name;
		UniqueRowText row;
		std::string message;
	};
	// The third power starts at 5 + 3 * 2 = 11, which puts its value1 at column 12. A base name
	// must be built in or come from a base row loaded earlier, and minLevel ends at 127.
	const Case cases[] = {
		{ "a value error in the third power", { .uniqueBaseItem = "SABRE", .powers = { { "STR", "1", "1" }, { "DEX", "1", "1" }, { "MAG", "x", "1" } } },
		    "Non-numeric value x for power2.value1 in u.tsv at row 1 and column 12" },
		{ "an unknown effect", { .uniqueBaseItem = "SABRE", .powers = { { "HEAL", "1", "1" } } },
		    "Invalid value HEAL for power0 in u.tsv at row 1 and column 5\nUnknown enum value" },
		{ "a base name no row defined", { .uniqueBaseItem = "CUSTOMBASE" },
		    "Invalid value CUSTOMBASE for uniqueBaseItem in u.tsv at row 1 and column 2\nUnknown enum value" },
		{ "a level outside a signed byte", { .minLevel = "128" }, "Out of range value 128 for minLevel in u.tsv at row 1 and column 3" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		ClearTables();
		EXPECT_EQ(FatalMessageOf([&] { LoadUnique(test::UniqueItemDatText({ c.row })); }), c.message);
	}
	ClearTables();
	// Takes id 0 through the default base, so the same row loaded at 0 again collides.
	LoadUnique(test::UniqueItemDatText({ one }));
	EXPECT_EQ(FatalMessageOf([&] { LoadUnique(test::UniqueItemDatText({ one }), 0); }),
	    "Adding Unique Item Failed: A unique item already exists for mapping ID 0. In u.tsv at row 1 and column 0.");
}

TEST_F(ItemDataTest, AffixRows)
{
	// LoadItemAffixFile takes a path and not a parsed DataFile, so the text has to be served as a
	// file.
	test::InMemoryDataFiles files;
	// value1 and value2 may be blank and then read as 0, unlike minVal, whose blank cell is
	// refused below.
	files.Set("a.tsv", test::AffixText({ AffixRowText { .name = "Sharp", .value1 = "", .value2 = "", .itemTypes = "Weapon,Shield", .alignment = "Good" } }));
	LoadItemAffixFile("a.tsv", ItemPrefixTable);
	ASSERT_EQ(ItemPrefixTable.size(), 1u);
	const ItemAffixData &affix = ItemPrefixTable[0];
	EXPECT_EQ(affix.power.value1, 0);
	EXPECT_EQ(affix.power.value2, 0);
	// The bits of the two listed types, Weapon and Shield, combined.
	EXPECT_EQ(affix.itemTypes, 0x18);
	EXPECT_EQ(affix.alignment, AffixAlignment::Good);

	// An empty power is an error here, while in a unique row an empty effect just ends the list.
	// An empty piece between two commas is an unknown type.
	const struct {
		AffixRowText row;
		std::string message;
	} cases[] = {
		{ { .power = "" }, "Invalid value  for power in a.tsv at row 1 and column 1\nUnknown enum value" },
		{ { .useful = "yes" }, "Invalid value yes for useful in a.tsv at row 1 and column 8" },
		{ { .minVal = "" }, "Non-numeric value  for minVal in a.tsv at row 1 and column 9" },
		{ { .itemTypes = "Weapon,,Bow" }, "Invalid value Weapon,,Bow for itemTypes in a.tsv at row 1 and column 5\nUnknown enum value" },
	};
	for (const auto &c : cases) {
		files.Set("a.tsv", test::AffixText({ c.row }));
		EXPECT_EQ(FatalMessageOf([&] { LoadItemAffixFile("a.tsv", ItemPrefixTable); }), c.message);
	}
}

/// The loaded base table written back in its file form (columns 2 to 23).
std::string DumpItemTable()
{
	// Looks a name up by its value; the first match wins. A value without a name comes out as its
	// number, a form the cursor graphic column also accepts.
	auto nameOf = [](std::span<const VocabularyName> names, int32_t value) -> std::string {
		for (const VocabularyName &entry : names) {
			if (entry.value == value)
				return std::string(entry.name);
		}
		return std::to_string(value);
	};
	// Custom names are keyed by name, so finding one from its value takes a walk through the map.
	// A value not found there is looked up among the built-in names.
	auto uniqueBase = [&](UniqueBaseItem value) {
		for (const auto &[name, defined] : CustomUniqueBaseItemNames) {
			if (defined == value)
				return name;
		}
		return nameOf(UniqueBaseItemNames(), value);
	};
	test::TsvRows rows;
	for (const ItemData &item : ItemTable) {
		std::string effects;
		// Flags are written in the order of the vocabulary and joined without spaces. The source
		// rows must list them in the same order, or equal sets would differ as text.
		for (const VocabularyName &flag : ItemSpecialEffectNames()) {
			if ((std::to_underlying(item.specialEffects) & static_cast<uint32_t>(flag.value)) != 0)
				effects += (effects.empty() ? "" : ",") + std::string(flag.name);
		}
		// The cells must follow the file's column order from dropRate to value. An unset cursor
		// graphic, 255, goes back to an empty cell, and the spell's name is found by using its id
		// as an index.
		rows.push_back({ std::to_string(item.dropRate), nameOf(ItemClassNames(), std::to_underlying(item.itemClass)),
		    nameOf(ItemEquipTypeNames(), std::to_underlying(item.equipType)),
		    item.cursorGraphic == 255 ? std::string() : nameOf(ItemCursorGraphicNames(), item.cursorGraphic),
		    nameOf(ItemTypeNames(), std::to_underlying(item.itemType)), uniqueBase(item.uniqueBaseItem), item.name, item.shortName,
		    std::to_string(item.minMonsterLevel), std::to_string(item.durability), std::to_string(item.minDamage), std::to_string(item.maxDamage),
		    std::to_string(item.minArmor), std::to_string(item.maxArmor), std::to_string(item.minStrength), std::to_string(item.minMagic),
		    std::to_string(item.minDexterity), effects, nameOf(ItemMiscIdNames(), std::to_underlying(item.miscId)),
		    std::string(SpellIdNames()[std::to_underlying(item.spell)]), item.usable ? "true" : "false", std::to_string(item.value) });
	}
	return test::TsvText(rows);
}

TEST_F(ItemDataTest, TheLoadedTableDumpsBackToItsColumns)
{
	// One row per value of every vocabulary column, cycling through the others.
	std::vector<ItemRowText> source;
	const auto classes = ItemClassNames();
	const auto equips = ItemEquipTypeNames();
	const auto types = ItemTypeNames();
	const auto cursors = ItemCursorGraphicNames();
	const auto bases = UniqueBaseItemNames();
	const auto miscs = ItemMiscIdNames();
	const auto effects = ItemSpecialEffectNames();
	const auto spells = SpellIdNames();
	// The longest of these four lists sets the number of rows; shorter lists start again from
	// their first name through the modulo.
	const std::size_t count = std::max({ cursors.size(), bases.size(), miscs.size(), spells.size() });
	for (std::size_t i = 0; i < count; ++i) {
		ItemRowText row;
		row.label = fmt::format("row{}", i);
		// The modulo keeps the number within a byte, since 256 would be refused.
		row.dropRate = std::to_string(i % 256);
		row.itemClass = std::string(classes[i % classes.size()].name);
		row.equipType = std::string(equips[i % equips.size()].name);
		row.cursorGraphic = i % 7 == 0 ? std::string() : std::string(cursors[i % cursors.size()].name);
		row.itemType = std::string(types[i % types.size()].name);
		// Names that base rows define come after the built-in ones.
		row.uniqueBaseItem = i < bases.size() ? std::string(bases[i].name) : fmt::format("MODBASE{}", i % 5);
		row.name = fmt::format("Item {}", i);
		row.shortName = i % 3 == 0 ? std::string() : fmt::format("I{}", i);
		row.minMonsterLevel = std::to_string(i % 31);
		// Steps of 7 make neighbouring rows differ and wrap at 256: row 40 gives 280 - 256 = 24.
		row.durability = std::to_string((i * 7) % 256);
		row.minDamage = std::to_string(i % 11);
		// Gives 11 to 23, above the 0 to 10 of minDamage. The armor columns keep apart as well: at
		// most 16 for the minimum, at least 239 for the maximum.
		row.maxDamage = std::to_string(i % 13 + 11);
		row.minArmor = std::to_string(i % 17);
		row.maxArmor = std::to_string(255 - i % 17);
		row.minStrength = std::to_string(i % 120);
		row.minMagic = std::to_string((i * 3) % 256);
		row.minDexterity = std::to_string((i * 5) % 256);
		// Row i gets the flags whose index plus i divides by 9: row 0 gets flags 0, 9, 18 and so
		// on, row 1 gets 8, 17 and so on. Lists of several flags are tested this way without
		// setting them all at once.
		std::string flags;
		for (std::size_t f = 0; f < effects.size(); ++f) {
			if (((i + f) % 9) == 0)
				flags += (flags.empty() ? "" : ",") + std::string(effects[f].name);
		}
		row.specialEffects = flags;
		row.miscId = std::string(miscs[i % miscs.size()].name);
		row.spell = std::string(spells[i % spells.size()]);
		row.usable = i % 2 == 0 ? "true" : "false";
		// Wraps within 16 bits: row 165 gives 65505, while row 166 would give 65902 - 65536 = 366.
		row.value = std::to_string((i * 397) % 65536);
		source.push_back(row);
	}
	// The MODBASE names repeat after five rows. A repeated name must keep the value of its first
	// use, or the dump would print some rows' base as a bare number.
	LoadBase(test::ItemDatText(source));

	test::TsvRows columns;
	for (const ItemRowText &row : source) {
		std::vector<std::string> cells = row.Cells();
		// The label in column 0 is not part of the dump, so it is dropped before comparing.
		cells.erase(cells.begin());
		columns.push_back(cells);
	}
	// Text against text, so a misread cell, a swapped column or two names sharing one value can
	// show up as a difference.
	EXPECT_EQ(DumpItemTable(), test::TsvText(columns));
}

// Adds to the cleared tables a script environment, with the bindings reachable as `items`, and
// data files held in memory, so that LoadItemData can run in full.
class ItemDataLoadTest : public ItemDataTest {
protected:
	void SetUp() override
	{
		// The override hides the base version, so it has to be called for the tables to be
		// cleared.
		ItemDataTest::SetUp();
		// Supplies the files LoadItemData reads: three base items, one unique item, one prefix and
		// one suffix.
		files.SetAll(test::MinimalItemTableMembers());
	}
	void Run(const std::string &code) { mod.Run(code); }

	test::ScriptedMod mod { "items", BuildItemsModule };
	test::InMemoryDataFiles files;
};

TEST_F(ItemDataLoadTest, ReloadsRunInOrderAndGiveModsTheirTurn)
{
	// The item row defines the name MODSWORD and the unique row uses it. This works only if the
	// ItemDataLoaded handlers run before the unique rows are read.
	files.Set("mod\\items.tsv", test::ItemDatText({ ItemRowText { .uniqueBaseItem = "MODSWORD", .name = "Mod Sword" } }));
	files.Set("mod\\uniques.tsv", test::UniqueItemDatText({ UniqueRowText { .name = "Mod Unique", .uniqueBaseItem = "MODSWORD" } }));
	// The backslashes are unescaped twice, by C++ and then by Lua, so four of them here become the
	// single one in the file's name. The handlers must be added before the load that raises the
	// events.
	Run("events.ItemDataLoaded.add(function() items.addItemDataFromTsv('mod\\\\items.tsv', 5000) end) "
	    "events.UniqueItemDataLoaded.add(function() items.addUniqueItemDataFromTsv('mod\\\\uniques.tsv', 7000) end)");

	LoadItemData();
	// The streamed text is evaluated only when the expectation fails, so front() is not called on
	// an empty list.
	EXPECT_TRUE(mod.log.Errors().empty()) << mod.log.Errors().front();
	EXPECT_EQ(mod.TakeRaised(), (std::vector<std::string> { "ItemDataLoaded", "UniqueItemDataLoaded" }));
	ASSERT_EQ(ItemTable.size(), 4u);
	EXPECT_EQ(ItemTable[3].name, "Mod Sword");
	EXPECT_EQ(ItemTable[3].mappingId, 5000);
	ASSERT_EQ(UniqueItemTable.size(), 2u);
	EXPECT_EQ(UniqueItemTable[1].uniqueBaseItem, FirstCustomUniqueBase) << "the mod's base item defined the name first";
	EXPECT_EQ(FindUniqueItemByMappingId(7000), 1);
	EXPECT_EQ(ItemPrefixTable.size(), 1u);
	EXPECT_EQ(ItemSuffixTable.size(), 1u);

	// A second load rebuilds the same tables (the mods add their rows again).
	const std::string first = DumpItemTable();
	const std::size_t uniques = UniqueItemTable.size();
	// The tables are not cleared by hand here. LoadItemData must empty them itself, or the mod's
	// ids 5000 and 7000 would be refused as duplicates.
	LoadItemData();
	EXPECT_TRUE(mod.log.Errors().empty());
	EXPECT_EQ(DumpItemTable(), first);
	EXPECT_EQ(UniqueItemTable.size(), uniques);
	// Reading MODSWORD again must not leave a second entry behind.
	EXPECT_EQ(CustomUniqueBaseItemNames.size(), 1u);
}

TEST_F(ItemDataLoadTest, ScriptArgumentsAreCheckedAndLoadErrorsStopTheLoad)
{
	files.Set("mod\\items.tsv", test::ItemDatText({ ItemRowText { .name = "Mod Row" } }));
	LoadItemData();
	const std::size_t before = ItemTable.size();
	// In turn: a path that is not a string, a base that is not a whole number and a missing base.
	for (const char *call : { "items.addItemDataFromTsv(5, 1)", "items.addItemDataFromTsv('mod\\\\items.tsv', 1.5)",
	         "items.addUniqueItemDataFromTsv('mod\\\\items.tsv')" }) {
		SCOPED_TRACE(call);
		EXPECT_FALSE(mod.Try(call).has_value());
		EXPECT_EQ(ItemTable.size(), before);
	}
	// A base mapping id outside 32 bits is refused, not cut to another one's.
	for (const char *base : { "(1 << 32) + 9", "math.maxinteger", "math.mininteger", "-2147483649" }) {
		// Cut to its low 32 bits, (1 << 32) + 9 would become 9, the base that the accepted call
		// below uses; math.mininteger would become 0 and -2147483649 would become 2147483647.
		SCOPED_TRACE(base);
		for (const char *add : { "addItemDataFromTsv", "addUniqueItemDataFromTsv" }) {
			const auto refused = mod.Try(std::string("items.") + add + "('mod\\\\items.tsv', " + base + ")");
			ASSERT_FALSE(refused.has_value());
			EXPECT_NE(refused.error().find("no mapping id can be"), std::string::npos) << refused.error();
		}
		EXPECT_EQ(ItemTable.size(), before);
	}
	Run("items.addItemDataFromTsv('mod\\\\items.tsv', 9)");
	EXPECT_EQ(ItemTable.size(), before + 1);
	// Called directly and not from a script, the same loader reports the clash on id 9 as a fatal
	// error.
	EXPECT_EQ(FatalMessageOf([&] {
		DataFile file = LoadDataFileOrDie("mod\\items.tsv");
		LoadItemDatFromFile(file, "mod\\items.tsv", 9);
	}),
	    "Adding Item Failed: An item already exists for mapping ID 9. In mod\\items.tsv at row 1 and column 0.");
	// The failure comes from LoadDataFileOrDie, so the loader on the next line is not reached.
	EXPECT_EQ(FatalMessageOf([&] {
		DataFile file = LoadDataFileOrDie("mod\\missing.tsv");
		LoadItemDatFromFile(file, "mod\\missing.tsv", 20);
	}),
	    "Unable to load data from file mod\\missing.tsv");
	// LoadItemData has already given id 0 to the first row of this file, so reading it again at
	// base 0 collides.
	EXPECT_EQ(FatalMessageOf([&] {
		DataFile file = LoadDataFileOrDie("txtdata\\items\\unique_itemdat.tsv");
		LoadUniqueItemDatFromFile(file, "txtdata\\items\\unique_itemdat.tsv", 0);
	}),
	    "Adding Unique Item Failed: A unique item already exists for mapping ID 0. In txtdata\\items\\unique_itemdat.tsv at row 1 and column 0.");
}

// Uses the plain fixture, without the files held in memory, so that the rows can come from a real
// archive on disk.
TEST_F(ItemDataTest, TheTablesLoadFromTheUsersArchive)
{
	test::DataTree tree;
	tree.WriteArchive("VHORDAT.MPQ", test::MinimalItemTableMembers());
	auto archive = MpqArchiveOpen((tree.Root() / "VHORDAT.MPQ").string().c_str());
	ASSERT_TRUE(archive.has_value()) << archive.error();
	// The archive is moved into the global list, which owns it from here on. It must be there
	// before LoadItemData asks for the first table.
	LoadedMpqArchives.emplace(0, std::move(*archive));
	InstallDataFileAssetReader();

	LoadItemData();
	EXPECT_EQ(ItemTable.size(), 3u);
	EXPECT_EQ(ItemTable[1].name, "Short Sword");
	EXPECT_EQ(UniqueItemTable.size(), 1u);

	// Both settings are global, so they are undone for the tests that follow. The checks above are
	// EXPECTs, which carry on after a failure, so this cleanup is still reached.
	LoadedMpqArchives.clear();
	SetAssetReader(nullptr);
}

TEST_F(ItemDataLoadTest, AModsBrokenFileRaisesInItsScriptAndLeavesTheTableAsItWas)
{
	files.Set("mod\\one.tsv", test::ItemDatText({ ItemRowText { .name = "Mod Row" } }));
	files.Set("mod\\header.tsv", test::ItemDatText({}));
	// The first row is valid and the second is not, so a row that has already been read must be
	// taken back when the load fails.
	files.Set("mod\\bad.tsv", test::ItemDatText({ ItemRowText { .name = "Good Row" }, ItemRowText { .dropRate = "many" } }));
	files.Set("mod\\bad_unique.tsv", test::UniqueItemDatText({ UniqueRowText { .name = "Odd", .uniqueBaseItem = "NOSUCHBASE" } }));
	LoadItemData();
	Run("items.addItemDataFromTsv('mod\\\\one.tsv', 500)");
	ASSERT_TRUE(FindItemByMappingId(500).has_value());
	EXPECT_EQ(ItemTable[*FindItemByMappingId(500)].name, "Mod Row");

	// Taken after the good row at id 500 went in; each refused call is compared with this state.
	const std::string table = DumpItemTable();
	const std::size_t uniques = UniqueItemTable.size();
	struct Case {
		const char *call;
		const char *named; // what the error names
	};
	// A duplicate id, a file with no rows, a bad cell, a missing file and an unknown base name:
	// the same faults that are fatal from C++ must reach the script as an error naming the file.
	const Case cases[] = {
		{ "items.addItemDataFromTsv('mod\\\\one.tsv', 500)", "An item already exists for mapping ID 500. In mod\\one.tsv at row 1 and column 0." },
		{ "items.addItemDataFromTsv('mod\\\\header.tsv', 600)", "mod\\header.tsv" },
		{ "items.addItemDataFromTsv('mod\\\\bad.tsv', 700)", "mod\\bad.tsv" },
		{ "items.addItemDataFromTsv('mod\\\\missing.tsv', 800)", "mod\\missing.tsv" },
		{ "items.addUniqueItemDataFromTsv('mod\\\\bad_unique.tsv', 900)", "mod\\bad_unique.tsv" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.call);
		const auto result = mod.Try(c.call);
		ASSERT_FALSE(result.has_value());
		EXPECT_NE(result.error().find(c.named), std::string::npos) << result.error();
		EXPECT_EQ(DumpItemTable(), table);
		EXPECT_EQ(UniqueItemTable.size(), uniques);
		// 700 would be the good row's id and 701 the bad one's. Neither may stay in the mapping
		// index, where it would point at a row the table no longer has.
		EXPECT_FALSE(FindItemByMappingId(700).has_value());
		EXPECT_FALSE(FindItemByMappingId(701).has_value());
	}
	// The bad field is named with its row and column.
	const auto bad = mod.Try("items.addItemDataFromTsv('mod\\\\bad.tsv', 700)");
	ASSERT_FALSE(bad.has_value());
	EXPECT_NE(bad.error().find("dropRate in mod\\bad.tsv at row 2 and column 1"), std::string::npos) << bad.error();
	// The script goes on after a refused file.
	Run("assert(not pcall(items.addItemDataFromTsv, 'mod\\\\header.tsv', 600)) items.addItemDataFromTsv('mod\\\\one.tsv', 1000)");
	// The same file is accepted again under another base, because its ids must be new and not its
	// content.
	EXPECT_TRUE(FindItemByMappingId(1000).has_value());
}

} // namespace
} // namespace morvellian

/*
 * Checks the parsers that turn the words of item data into enum values or numbers, each giving
 * back a value or an error text. Names are compared exactly, so another case or a stray blank is
 * an error. Cursor graphics also take numbers and the empty text. Unique base names can grow at
 * run time through the shared CustomUniqueBaseItemNames, which the last test empties before and
 * after use.
 */
#include "items/item_vocabularies.hpp"

#include <gtest/gtest.h>

namespace morvellian {
namespace {

constexpr std::string_view Unknown = "Unknown enum value";

TEST(ItemVocabulariesTest, NamesMatchExactly)
{
	EXPECT_EQ(ParseItemClass("Weapon"), item_class::Weapon);
	for (std::string_view text : { "weapon", "Weapon ", " Weapon", "" })
		EXPECT_EQ(ParseItemClass(text).error(), Unknown) << text;
	EXPECT_EQ(ParseItemEquipType("One-handed"), item_equip_type::OneHand);
	EXPECT_EQ(ParseItemEquipType("Unequippable"), item_equip_type::Unequipable);
	EXPECT_EQ(ParseItemType("None"), ItemType::None);
	EXPECT_EQ(static_cast<uint8_t>(*ParseItemType("None")), 255);
	EXPECT_EQ(ParseItemMiscId("GR_RUNEF"), item_misc_id::GreaterRuneOfFire);
	EXPECT_FALSE(ParseItemMiscId("4").has_value()) << "values without a name are not accepted";
	// Two names lead to the same value, so turning a value back into its name would not be unique.
	EXPECT_EQ(ParseItemEffectType("LASTVHORAK"), item_effect_type::ArmorClassCurse);
	EXPECT_EQ(ParseItemEffectType("AC_CURSE"), item_effect_type::ArmorClassCurse);
	EXPECT_EQ(ParseItemEffectType("").error(), Unknown);
	EXPECT_EQ(ParseItemSpecialEffect("ZeroResistance"), 0x80000000U);
	EXPECT_EQ(ParseAffixItemType("Armor"), 0x20);
	EXPECT_EQ(ParseAffixAlignment("Good"), AffixAlignment::Good);
	EXPECT_EQ(ParseItemIndex("IDI_NONE"), -1);
	EXPECT_EQ(ParseItemIndex("IDI_NUM_DEFAULT_ITEMS"), 168);
	EXPECT_EQ(ParseItemIndex("IDI_ARENAPOT"), 167);
	EXPECT_EQ(ItemCursorGraphicNames().size(), 170u);
	EXPECT_EQ(ItemMiscIdNames().size(), 46u);
	EXPECT_EQ(ItemEffectTypeNames().size(), 80u);
	EXPECT_EQ(ItemIndexNames().size(), 59u);
}

TEST(ItemVocabulariesTest, CursorGraphicsTakeNamesEmptyAndNumbers)
{
	const struct {
		std::string_view text;
		std::expected<uint8_t, std::string> expected;
	} cases[] = {
		{ "BOVINE", 226 },
		{ "", 255 },
		{ "7", 7 },
		{ "12b", 12 },
		{ "255", 255 },
		{ "300", std::unexpected(std::string(Unknown)) },
		{ "-1", std::unexpected(std::string(Unknown)) },
		{ "bovine", std::unexpected(std::string(Unknown)) },
	};
	for (const auto &c : cases)
		EXPECT_EQ(ParseItemCursorGraphic(c.text), c.expected) << c.text;
	// "9x" is read as 9, which is below 10, so the range fails; "x9" has no leading digit to read
	// at all.
	EXPECT_EQ(ParseUInt8InRange("9x", 10, 20).error(), ParseUInt8Error::OutOfRange);
	EXPECT_EQ(ParseUInt8InRange("x9", 0, 20).error(), ParseUInt8Error::Invalid);
}

TEST(ItemVocabulariesTest, BaseRowsDefineUniqueBaseNamesUpToTheLimit)
{
	CustomUniqueBaseItemNames.clear();
	EXPECT_EQ(ParseUniqueBaseItem("INVALID"), 255);
	EXPECT_EQ(ParseUniqueBaseItem("BOVINE"), 69);
	EXPECT_EQ(ParseUniqueBaseItem("NEWSWORD").error(), Unknown) << "the unique table only looks names up";
	// The built-in names end at 69, so new ones are numbered from 70 in order of definition, and a
	// repeated name returns its first number.
	EXPECT_EQ(ParseOrDefineUniqueBaseItem("NEWSWORD"), 70);
	EXPECT_EQ(ParseOrDefineUniqueBaseItem("NEWAXE"), 71);
	EXPECT_EQ(ParseOrDefineUniqueBaseItem("NEWSWORD"), 70);
	EXPECT_EQ(ParseOrDefineUniqueBaseItem(""), 72) << "the empty text is a name too";
	EXPECT_EQ(ParseOrDefineUniqueBaseItem(""), 72);
	EXPECT_EQ(ParseUniqueBaseItem("NEWAXE"), 71);
	EXPECT_EQ(ParseUniqueBaseItem("38").error(), Unknown) << "numbers are not accepted";
	// Three names are defined already, so BASE3 gets 73 and, in general, BASEi gets 70 + i. BASE56
	// takes 126, the last free number.
	for (int i = 3; i < 57; ++i)
		ASSERT_TRUE(ParseOrDefineUniqueBaseItem("BASE" + std::to_string(i)).has_value());
	EXPECT_EQ(ParseOrDefineUniqueBaseItem("BASE56"), 126);
	EXPECT_EQ(ParseOrDefineUniqueBaseItem("ONEMORE").error(),
	    "Could not define new unique base item \"ONEMORE\", since the maximum number of 127 has already been reached.");
	CustomUniqueBaseItemNames.clear();
}

} // namespace
} // namespace morvellian

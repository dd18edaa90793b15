/*
 * Exercises the item record by itself, with no item generation: clearing and popping, the kind
 * predicates, names cut to the buffer, display colours, requirements and usability. Most tests
 * fill in a default Item by hand, call one method and read the result back. The requirement and
 * usability tests also write shared state, namely SpellDataTable, ItemTable and the state of quest
 * 1. They reset it on their last lines, so a test added here that uses those tables has to fill
 * them itself.
 */
#include "items/item.hpp"

#include <cstring>

#include <gtest/gtest.h>

#include "items/item_data.hpp"
#include "players/player.hpp"
#include "world/world_services.hpp"

namespace morvellian {
namespace {

TEST(ItemRecordTest, AClearedItemIsEmptyWithNoPowers)
{
	Item item;
	item.type = ItemType::Sword;
	item.loc = item_equip_type::OneHand;
	item.IDidx = 3;
	item.prePower = item_effect_type::ToHit;
	item.animInfo.repeatFlag = true;
	// Set only to show what clear() leaves alone: repeatFlag beside it must be reset, frameCount
	// must survive.
	item.animInfo.frameCount = 7;
	item.position = { 5, 6 };
	item.clear();
	EXPECT_TRUE(item.isEmpty());
	EXPECT_EQ(item.IDidx, -1);
	EXPECT_EQ(item.prePower, item_effect_type::Invalid);
	EXPECT_EQ(item.sufPower, item_effect_type::Invalid);
	EXPECT_EQ(item.position, Point {});
	EXPECT_FALSE(item.isEquipment() || item.isWeapon() || item.isArmor());
	EXPECT_FALSE(item.animInfo.repeatFlag);
	EXPECT_FALSE(item.animInfo.sprites.has_value());
	EXPECT_EQ(item.animInfo.frameCount, 7) << "the rest of the floor animation stays";

	// The cleared record is filled again for pop(), which returns the old contents and leaves the
	// source empty. Fields such as seed keep their old values there, so emptiness has to be asked
	// with isEmpty() and not read from another field.
	item.type = ItemType::Ring;
	item.seed = 9;
	const Item taken = item.pop();
	EXPECT_EQ(taken.type, ItemType::Ring);
	EXPECT_TRUE(item.isEmpty());
	EXPECT_EQ(item.seed, 9u) << "pop only marks the item empty";
}

TEST(ItemRecordTest, KindTests)
{
	struct Case {
		ItemType type;
		item_equip_type loc;
		item_misc_id misc;
		bool equipment, weapon, armor, jewelry, scroll, rune;
	};
	// The rows that look odd matter most. Helm and shield are equipment but neither weapon nor
	// armour, since isArmor() holds only for the body armour row. The healing item has a Belt
	// location and still does not count as equipment.
	const Case cases[] = {
		{ ItemType::Sword, item_equip_type::OneHand, item_misc_id::None, true, true, false, false, false, false },
		{ ItemType::Staff, item_equip_type::TwoHand, item_misc_id::Staff, true, true, false, false, false, false },
		{ ItemType::HeavyArmor, item_equip_type::Armor, item_misc_id::None, true, false, true, false, false, false },
		{ ItemType::Helm, item_equip_type::Helm, item_misc_id::None, true, false, false, false, false, false },
		{ ItemType::Shield, item_equip_type::OneHand, item_misc_id::None, true, false, false, false, false, false },
		{ ItemType::Amulet, item_equip_type::Amulet, item_misc_id::Amulet, true, false, false, true, false, false },
		{ ItemType::Misc, item_equip_type::Belt, item_misc_id::Heal, false, false, false, false, false, false },
		{ ItemType::Misc, item_equip_type::Unequipable, item_misc_id::ScrollT, false, false, false, false, true, false },
		{ ItemType::Misc, item_equip_type::Unequipable, item_misc_id::RuneOfStone, false, false, false, false, false, true },
	};
	for (const Case &c : cases) {
		Item item;
		item.type = c.type;
		item.loc = c.loc;
		item.miscId = c.misc;
		SCOPED_TRACE(static_cast<int>(c.type));
		EXPECT_EQ(item.isEquipment(), c.equipment);
		EXPECT_EQ(item.isWeapon(), c.weapon);
		EXPECT_EQ(item.isArmor(), c.armor);
		EXPECT_EQ(item.isJewelry(), c.jewelry);
		EXPECT_EQ(item.isScroll(), c.scroll);
		EXPECT_EQ(item.isRune(), c.rune);
	}
	// The greater rune of light answers to the spell RuneOfNova, so a rune cannot be matched to
	// its spell by the similar name.
	Item rune;
	rune.miscId = item_misc_id::GreaterRuneOfLight;
	EXPECT_TRUE(rune.isRuneOf(SpellID::RuneOfNova));
	EXPECT_FALSE(rune.isRuneOf(SpellID::RuneOfLight));
	Item scroll;
	scroll.miscId = item_misc_id::Scroll;
	scroll.spell = SpellID::Healing;
	EXPECT_TRUE(scroll.isScrollOf(SpellID::Healing));
	EXPECT_FALSE(scroll.isScrollOf(SpellID::Firebolt));
	// A record whose key was never filled in matches 0, -1, 0. One differing part, here the last,
	// is enough to refuse the match.
	EXPECT_TRUE(scroll.keyAttributesMatch(0, -1, 0));
	EXPECT_FALSE(scroll.keyAttributesMatch(0, -1, 1));
}

TEST(ItemRecordTest, NamesAreCutOnACharacterBoundary)
{
	Item item;
	// 63 bytes and the terminator fill the 64-byte buffer exactly, so this is the longest name
	// that is kept whole.
	const std::string fits(63, 'a');
	SetItemName(item.name, fits);
	EXPECT_EQ(std::string(item.name), fits);
	SetItemName(item.name, fits + "b");
	EXPECT_EQ(std::string(item.name), fits) << "64 bytes do not fit with the terminator";
	// A two-byte character that would straddle the limit is left out whole.
	const std::string straddling = std::string(62, 'a') + "\xC3\xA9" + "z";
	SetItemName(item.iName, straddling);
	EXPECT_EQ(std::string(item.iName), std::string(62, 'a'));
	EXPECT_EQ(item.iName[62], '\0');
	// 60 + 4 bytes is 64, one more than fits, so the cut goes back to byte 60. With 59 letters the
	// same character ends at byte 63 and stays, and only the tail is dropped.
	const std::string fourByte = std::string(60, 'a') + "\xF0\x9F\x98\x80" + "tail";
	SetItemName(item.iName, fourByte);
	EXPECT_EQ(std::string(item.iName), std::string(60, 'a'));
	SetItemName(item.iName, std::string(59, 'a') + "\xF0\x9F\x98\x80" + "tail");
	EXPECT_EQ(std::strlen(item.iName), 63u) << "a character ending at byte 63 fits";
}

TEST(ItemRecordTest, ColoursAndOutlines)
{
	Item item;
	item.type = ItemType::Ring;
	// statFlag is still false here. getTextColor() ignores it, the stat-checked colour turns red,
	// and the outline depends on the second argument: 229 with the check, 245 without.
	EXPECT_EQ(item.getTextColor(), UiFlags::ColorWhite);
	EXPECT_EQ(item.getTextColorWithStatCheck(), UiFlags::ColorRed);
	EXPECT_EQ(ItemOutlineColor(item, true), 229);
	EXPECT_EQ(ItemOutlineColor(item, false), 245);
	item.statFlag = true;
	item.magical = item_quality::Magic;
	EXPECT_EQ(item.getTextColorWithStatCheck(), UiFlags::ColorBlue);
	EXPECT_EQ(ItemOutlineColor(item, true), 181);
	item.magical = item_quality::Unique;
	EXPECT_EQ(item.getTextColor(), UiFlags::ColorWhitegold);
	EXPECT_EQ(ItemOutlineColor(item, true), 197);
	// Gold of normal quality shares outline 197 with unique items, so here the type decides and
	// not the quality.
	item.magical = item_quality::Normal;
	item.type = ItemType::Gold;
	EXPECT_EQ(ItemOutlineColor(item, true), 197);
}

TEST(ItemRecordTest, BookRequirementsGrowWithKnownLevels)
{
	// Three rows are needed because SpellID::Healing is index 2.
	SpellDataTable.assign(3, SpellData {});
	Player player;
	// 255 meets even the capped requirement, so statFlag must come out true in each row.
	player._pStrength = player._pMagic = player._pDexterity = 255;
	const struct {
		uint8_t base;
		uint8_t known;
		uint8_t required;
	} cases[] = { { 100, 0, 100 }, { 100, 1, 120 }, { 100, 2, 144 }, { 200, 1, 255 }, { 250, 1, 255 }, { 200, 0, 200 }, { 0, 5, 0 } };
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << int { c.base } << " at level " << int { c.known });
		SpellDataTable[2].minIntelligence = c.base;
		player._pSpellLevels[2] = c.known;
		Item book;
		book.type = ItemType::Misc;
		book.miscId = item_misc_id::Book;
		book.spell = SpellID::Healing;
		book.updateRequiredStatsCacheForPlayer(player);
		EXPECT_EQ(book.minMag, c.required);
		EXPECT_TRUE(book.statFlag);
	}
	Item sword;
	sword.type = ItemType::Sword;
	sword.minStr = 30;
	player._pStrength = 29;
	sword.updateRequiredStatsCacheForPlayer(player);
	EXPECT_FALSE(sword.statFlag);
	sword.minStr = static_cast<int8_t>(200);
	sword.updateRequiredStatsCacheForPlayer(player);
	EXPECT_TRUE(sword.statFlag) << "a requirement byte of 200 reads as -56";
	SpellDataTable.clear();
}

TEST(ItemRecordTest, TheSpectralElixirWaitsForTheMushroomQuest)
{
	ItemTable.assign(IDI_SPECELIX + 1, ItemData {});
	ItemTable[IDI_SPECELIX].usable = true;
	ItemTable[3].usable = true;
	Item elixir;
	elixir.IDidx = IDI_SPECELIX;
	// Quest state 2 refuses the elixir although its table row says usable, and state 3 allows it.
	GetWorldServices().SetQuestState(1, 2);
	EXPECT_FALSE(elixir.isUsable());
	GetWorldServices().SetQuestState(1, 3);
	EXPECT_TRUE(elixir.isUsable());
	ItemTable[IDI_SPECELIX].usable = false;
	EXPECT_TRUE(elixir.isUsable()) << "whatever the base table says";
	Item other;
	other.IDidx = 3;
	EXPECT_TRUE(other.isUsable());
	// 900 is past the end of the table, and isUsable() must answer false for it.
	other.IDidx = 900;
	EXPECT_FALSE(other.isUsable());
	GetWorldServices().SetQuestState(1, 0);
	ItemTable.clear();
}

} // namespace
} // namespace morvellian

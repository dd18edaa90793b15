/*
 * Empties and moves item records, sorts them into kinds, picks their colours and asks a
 * replaceable check whether an item fits a player. Nearly all of it works from the record's own
 * fields; usability also consults the base item table and the state of a quest.
 */
#include "items/item.hpp"

#include <cstring>
#include <utility>

#include "items/item_data.hpp"
#include "utils/utf8.hpp"
#include "world/world_ids.hpp"
#include "world/world_services.hpp"

namespace morvellian {

void Item::clear()
{
	// Saved first because the assignment below resets every field, the animation included.
	AnimationInfo animation = animInfo;
	*this = Item {};
	animInfo = animation;
	animInfo.sprites = std::nullopt;
	animInfo.repeatFlag = false;
}

Item Item::pop()
{
	Item copy = *this;
	// The other fields keep their old values, so code must test for emptiness before it relies on
	// them.
	type = ItemType::None;
	return copy;
}

bool Item::isEquipment() const
{
	// A popped item still carries its old `loc`, so the type has to be tested first.
	if (isEmpty())
		return false;
	switch (loc) {
	case item_equip_type::OneHand:
	case item_equip_type::TwoHand:
	case item_equip_type::Armor:
	case item_equip_type::Helm:
	case item_equip_type::Ring:
	case item_equip_type::Amulet:
		return true;
	default:
		return false;
	}
}

bool Item::isWeapon() const
{
	switch (type) {
	case ItemType::Sword:
	case ItemType::Axe:
	case ItemType::Bow:
	case ItemType::Mace:
	case ItemType::Staff:
		return true;
	default:
		return false;
	}
}

bool Item::isArmor() const
{
	return type == ItemType::LightArmor || type == ItemType::MediumArmor || type == ItemType::HeavyArmor;
}

bool Item::isRune() const
{
	// This works only while the rune ids stay consecutive in the enum.
	return miscId >= item_misc_id::RuneOfFire && miscId <= item_misc_id::RuneOfStone;
}

bool Item::isRuneOf(SpellID wanted) const
{
	if (!isRune())
		return false;
	// The five runes cast the five rune spells in the same order.
	const int offset = static_cast<int>(miscId) - static_cast<int>(item_misc_id::RuneOfFire);
	return static_cast<int>(SpellID::RuneOfFire) + offset == static_cast<int>(wanted);
}

bool Item::isUsable() const
{
	if (IDidx == IDI_SPECELIX)
		return GetWorldServices().QuestState(Q_MUSHROOM) == QuestStateDone;
	// The bounds tests come before the lookup, so an index outside the table means not usable.
	return IDidx >= 0 && static_cast<std::size_t>(IDidx) < ItemTable.size() && ItemTable[IDidx].usable;
}

UiFlags Item::getTextColor() const
{
	switch (magical) {
	case item_quality::Magic:
		return UiFlags::ColorBlue;
	case item_quality::Unique:
		return UiFlags::ColorWhitegold;
	default:
		return UiFlags::ColorWhite;
	}
}

UiFlags Item::getTextColorWithStatCheck() const
{
	return statFlag ? getTextColor() : UiFlags::ColorRed;
}

void SetItemName(char (&field)[ItemNameSize], std::string_view text)
{
	CopyUtf8Truncated(field, text, ItemNameSize);
}

uint8_t ItemOutlineColor(const Item &item, bool checkRequirements)
{
	// Tested first: a unique item with unmet requirements gets 229, not 197.
	if (checkRequirements && !item.statFlag)
		return 229;
	if (item.isGold() || item.magical == item_quality::Unique)
		return 197;
	if (item.magical == item_quality::Magic)
		return 181;
	return 245;
}

namespace {

ItemValidityCheck validityCheck = nullptr;

} // namespace

bool IsItemValidForPlayer(const Player &player, const Item &item)
{
	return validityCheck == nullptr || validityCheck(player, item);
}

ItemValidityCheck SetItemValidityCheck(ItemValidityCheck check)
{
	// Handing back the old check lets a caller restore it later.
	return std::exchange(validityCheck, check);
}

} // namespace morvellian

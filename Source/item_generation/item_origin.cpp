/*
 * Tests whether an item's claimed origin fits the rules for that origin. `IsItemOriginValid` picks
 * the rule from the creation flags: store bits first, then a unique monster's drop, then the book
 * level of expansion books, and last the dungeon rule. A level delta's record is tested as raw
 * bytes before it is rebuilt and put through the same check. Monster data is read through the
 * installed function table at each check.
 */
#include "item_generation/item_origin.hpp"

#include <algorithm>
#include <bit>

#include "engine/lifecycle.hpp"
#include "item_generation/item_generation.hpp"
#include "item_generation/origin_services.hpp"
#include "items/item_data.hpp"
#include "players/class_data.hpp"
#include "players/player.hpp"
#include "world/spell_data.hpp"

namespace morvellian {

namespace {

// With nothing installed both counts read as 0, so the loops never call the other two pointers. A
// count function must therefore be installed together with the function that reads its entries.
ItemOriginTables tables;

constexpr uint16_t LevelMask = 0x003F;
constexpr uint16_t OriginMask = 0xFFC0;
constexpr uint16_t UniqueMonsterPair = 0x0180;
constexpr uint16_t UniqueMonsterDrop = 0x0080;
constexpr uint16_t StoreBits = 0x7C00;
constexpr uint16_t SmithBit = 0x0800;
constexpr uint16_t TownBit = 0x1000;
// Both bits also belong to `StoreBits`, so these items go through the store branch.
constexpr uint16_t PremiumBits = 0x2400;
constexpr uint16_t NeverReceived = 0x8000;
constexpr uint32_t ExpansionItem = 1;

constexpr size_t VhorakMonsterType = 110;
constexpr uint8_t AvailabilityNever = 0;
/// Unique monsters whose base types give no unique drop of their own.
constexpr int16_t UniquesWithoutDrops[] = { 123, 124, 137 };

int ItemLevel(uint16_t creationFlags)
{
	return creationFlags & LevelMask;
}

size_t MonsterTypeCount()
{
	return tables.monsterTypeCount != nullptr ? tables.monsterTypeCount() : 0;
}

size_t UniqueMonsterCount()
{
	return tables.uniqueMonsterCount != nullptr ? tables.uniqueMonsterCount() : 0;
}

bool IsBook(int16_t base)
{
	return base >= 0 && static_cast<size_t>(base) < BaseItemTable.size() && BaseItemTable[static_cast<size_t>(base)].miscId == item_misc_id::Book;
}

} // namespace

ItemOriginTables SetItemOriginTables(const ItemOriginTables &newTables)
{
	const ItemOriginTables previous = tables;
	tables = newTables;
	return previous;
}

bool IsCreationFlagComboValid(uint16_t creationFlags)
{
	// The level is masked off first so that the bit count below sees origin bits only: 0x1014
	// counts as 0x1000 and passes, while 0x1040 has two bits and fails.
	const uint16_t origin = creationFlags & OriginMask;
	if ((origin & NeverReceived) != 0)
		return false;
	if ((origin & UniqueMonsterPair) == UniqueMonsterPair && origin != UniqueMonsterPair)
		return false;
	if ((origin & StoreBits) == 0)
		return true;
	return std::popcount(origin) == 1;
}

bool IsDungeonItemValid(uint16_t creationFlags, uint32_t dwBuff)
{
	const int level = ItemLevel(creationFlags);
	const bool expansionItem = (dwBuff & ExpansionItem) != 0;
	const size_t count = MonsterTypeCount();
	for (size_t i = 0; i < count; ++i) {
		const MonsterOriginType type = tables.monsterType(i);
		int compared = type.level;
		// Vhorak is picked out by index before availability is looked at, so his level counts even
		// if his type is marked as never appearing.
		if (i == VhorakMonsterType) {
			if (expansionItem)
				compared += 15;
		} else if (type.availability == AvailabilityNever) {
			continue;
		}
		if (compared == level)
			return true;
	}
	// Low levels pass without a matching monster. A level 32 item that matches none passes only as
	// an expansion item.
	return level <= (expansionItem ? 34 : 30);
}

bool IsTownItemValid(uint16_t creationFlags, const Player & /*player*/)
{
	const int level = ItemLevel(creationFlags);
	if ((creationFlags & TownBit) != 0 && level <= ExperienceTableMaxLevel())
		return true;
	return level <= 30;
}

bool IsUniqueMonsterItemValid(uint16_t creationFlags, uint32_t /*dwBuff*/)
{
	const int level = ItemLevel(creationFlags);
	const size_t types = MonsterTypeCount();
	const size_t uniques = UniqueMonsterCount();
	for (size_t i = 0; i < uniques; ++i) {
		const int16_t base = tables.uniqueMonsterBaseType(i);
		// The exclusion goes by base type, so every unique monster built on one of these types is
		// passed over.
		if (std::find(std::begin(UniquesWithoutDrops), std::end(UniquesWithoutDrops), base) != std::end(UniquesWithoutDrops))
			continue;
		// A base type outside the monster type table names no level.
		if (base < 0 || static_cast<size_t>(base) >= types)
			continue;
		if (tables.monsterType(static_cast<size_t>(base)).level == level)
			return true;
	}
	return false;
}

bool IsItemOriginValid(const Player &player, const Item &item)
{
	if (!MultiplayerFlag)
		return true;
	if (item.IDidx == IDI_EAR)
		return true;
	const uint16_t flags = item.createInfo;
	// Gold skips only the flag combination test; the rules below still apply to it.
	if (item.IDidx != IDI_GOLD && !IsCreationFlagComboValid(flags))
		return false;

	if ((flags & StoreBits) != 0) {
		if (!IsTownItemValid(flags, player))
			return false;
		// Outside the expansion a 0x1000 item worth 90000 passes and one worth 90001 fails. In the
		// expansion only the premium cap below remains.
		if (!ExpansionModeFlag()) {
			if ((flags & TownBit) != 0 && item.value > 90000)
				return false;
			if ((flags & SmithBit) != 0 && item.value > 140000)
				return false;
		}
		if ((flags & PremiumBits) != 0 && item.value > (ExpansionModeFlag() ? 200000 : 140000))
			return false;
		return true;
	}

	// Matches 0x0080 with 0x0100 clear. The full pair 0x0180 goes on to the rules below.
	if ((flags & UniqueMonsterPair) == UniqueMonsterDrop)
		return IsUniqueMonsterItemValid(flags, item.buff);

	if ((item.buff & ExpansionItem) != 0 && IsBook(item.IDidx)) {
		// A spell whose book level is 5 gives 6 here, so its book must be of item level 12. Any
		// other level still gets a chance under the dungeon rule.
		const int bookLevel = GetSpellBookLevel(static_cast<int>(item.spell)) + 1;
		if (bookLevel >= 1 && ItemLevel(flags) == 2 * bookLevel)
			return true;
	}
	return IsDungeonItemValid(flags, item.buff);
}

bool IsDeltaItemRecordValid(std::span<const uint8_t, DeltaItemRecordSize> record, DeltaItemRebuild rebuild)
{
	const uint8_t kind = record[0];
	if (kind == 0xFF)
		return true;
	if (kind > 2)
		return false;
	// Tiles run from 0 to 111 on both axes.
	if (record[1] > 111 || record[2] > 111)
		return false;
	const auto base = static_cast<int16_t>(record[3] | (record[4] << 8));
	if (base == IDI_EAR)
		return true;
	if (!IsItemAvailable(base))
		return false;
	const Player *local = LocalPlayer();
	// Without a local player there is nobody to rebuild the item for, so the record passes only in
	// single player.
	if (local == nullptr)
		return !MultiplayerFlag;
	Item item;
	// The packed item starts at byte 3, so its first field is the base index already read above.
	rebuild(*local, record.subspan<3>(), item);
	return IsItemOriginValid(*local, item);
}

} // namespace morvellian

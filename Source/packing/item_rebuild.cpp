/*
 * Turns an item's key back into an item, either from base attributes alone or through the
 * generator with the key's seed and flags. The clamps come after a rebuild, because the rebuilt
 * item's own fields are the bounds that a received value is held to.
 */
#include "packing/item_rebuild.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "engine/lifecycle.hpp"
#include "item_generation/item_generation.hpp"
#include "items/floor_services.hpp"
#include "items/item_services.hpp"
#include "players/player.hpp"

namespace morvellian {

void RecreateItem(const Player &player, Item &item, int16_t base, uint16_t createInfo, uint32_t seed, int32_t value, uint32_t buff)
{
	// The item's own rule set decides for the length of the rebuild.
	const bool savedRules = ExpansionActive;
	ExpansionActive = (buff & BuffExpansion) != 0;
	if (base == ItemIdGold) {
		SetItemBaseAttributes(item, ItemIdGold);
		item.seed = seed;
		item.createInfo = createInfo;
		item.value = value;
		// The picture follows the pile size: 1000 gives 4, 1001 gives 5, 2500 gives 6.
		item.curs = value >= 2500 ? 6 : (value > 1000 ? 5 : 4);
	} else if (createInfo == 0 || ((createInfo & CreateUnique) == 0 && (createInfo & 0x7C00) != 0)) {
		SetItemBaseAttributes(item, base);
		item.seed = seed;
		item.createInfo = createInfo;
	} else if ((createInfo & CreateUnique) == 0 && (createInfo & CreateUseful) == CreateUseful) {
		GenerateUsefulItem(item, seed, createInfo & CreateLevelMask);
	} else {
		// When both chance bits are set, 15 wins.
		const int uniqueChance = (createInfo & CreateChance15) != 0 ? 15 : ((createInfo & CreateChance1) != 0 ? 1 : 0);
		item.clear();
		GenerateItem(player, item, base, seed, createInfo & CreateLevelMask, uniqueChance, (createInfo & CreateOnlyGood) != 0,
		    (createInfo & CreatePregenerated) != 0, (buff >> 1) & 0xF, (createInfo & CreateUnique) == 0);
		GetFloorServices().SetUpItemAnimation(item);
	}
	// Written after the branches, since they may clear or regenerate the item.
	item.buff = buff;
	// An early return added above would leave the item's rule set active for the whole game.
	ExpansionActive = savedRules;
}

void MakeEarItem(Item &item, uint16_t createInfo, uint32_t seed, uint8_t earByte, std::string_view heroName)
{
	SetItemBaseAttributes(item, ItemIdEar);
	SetItemName(item.name, fmt::format("Ear of {:s}", heroName));
	SetItemName(item.iName, heroName);
	// The top two bits pick the picture, the low six the value: 0x85 gives `curs` 21 and `value`
	// 5.
	item.curs = static_cast<uint8_t>(19 + (earByte >> 6));
	item.value = earByte & 0x3F;
	item.createInfo = createInfo;
	item.seed = seed;
}

int32_t ClampDurability(const Item &item, int32_t proposed)
{
	// Without this, the clamp would get an upper bound below its lower one, which is undefined.
	if (item.maxDur == 0)
		return 0;
	return std::clamp<int32_t>(proposed, 1, item.maxDur);
}

uint8_t ClampMaxDamage(const Item &item, int32_t proposed)
{
	// With damage 2 to 6, a proposed 32 is taken, while 33 falls back to 6.
	if (proposed >= item.maxDam && proposed - item.minDam < 31)
		return static_cast<uint8_t>(proposed);
	return item.maxDam;
}

int16_t ClampToHit(const Item &item, int32_t proposed)
{
	if (proposed >= item.PLToHit && proposed <= 51)
		return static_cast<int16_t>(proposed);
	return item.PLToHit;
}

} // namespace morvellian

/*
 * Composes an item's display name afresh on each call. `getName` sends identified uniques to their
 * table row, other identified magic items to a replay of their generation, and the rest to
 * `PlainItemName`. The replay seeds the game generator with the item's seed and repeats
 * generation's draws in the same order, so the affix choice finds the same prefix and suffix. One
 * draw more or fewer could give another name. A guard restores the generator's state on leaving.
 */
#include "item_generation/item_names.hpp"

#include <fmt/format.h>

#include "engine/fatal_error.hpp"
#include "engine/random.hpp"
#include "item_generation/item_generation.hpp"
#include "utils/log.hpp"
#include "world/spell_data.hpp"
#include "items/item_data.hpp"
#include "menus/menu_services.hpp"
#include "text/translate.hpp"

namespace morvellian {

namespace {

/// The creation flags that mark items generated as good ones: only good, smith premium, boy, witch.
constexpr uint16_t OnlyGoodOrigins = CreateOnlyGood | smithPremium | CreateBoy | CreateWitch;
constexpr int NameWidthLimit = 254;

// The order must follow `item_misc_id` from `OilAccuracy` on, because `PlainItemName` indexes it
// by the distance from that value.
constexpr std::string_view OilNames[] = {
	"Oil of Accuracy",
	"Oil of Mastery",
	"Oil of Sharpness",
	"Oil of Death",
	"Oil of Skill",
	"Blacksmith Oil",
	"Oil of Fortitude",
	"Oil of Permanence",
	"Oil of Hardening",
	"Oil of Imperviousness",
};

std::string_view SpellNameOf(SpellID spell)
{
	const int id = static_cast<int>(spell);
	return id >= 0 && static_cast<std::size_t>(id) < SpellTable().size() ? std::string_view(SpellTable()[id].name) : std::string_view {};
}

// A `uid` outside the unique table gives an empty name instead of reading past its end.
std::string_view UniqueName(const Item &item)
{
	return item.uid >= 0 && static_cast<std::size_t>(item.uid) < UniqueItemTable.size() ? TranslateText(UniqueItemTable[item.uid].name)
	                                                                                    : std::string_view {};
}

// A null affix becomes nullopt, which tells the composition to leave that part of the name out.
std::optional<std::string_view> AffixNameOf(const ItemAffixData *affix)
{
	return affix != nullptr ? std::optional<std::string_view>(affix->name) : std::nullopt;
}

/// The affix mask of an item type; 0 for a staff (it has its own path) and for types without affixes.
uint8_t AffixMask(ItemType type)
{
	// The values are single bits. A staff's bit, 4, is not here because
	// `GetTranslatedItemNameMagical` passes it directly.
	switch (type) {
	case ItemType::Sword:
	case ItemType::Axe:
	case ItemType::Mace: return 8;
	case ItemType::Bow: return 2;
	case ItemType::Shield: return 16;
	case ItemType::LightArmor:
	case ItemType::Helm:
	case ItemType::MediumArmor:
	case ItemType::HeavyArmor: return 32;
	case ItemType::Ring:
	case ItemType::Amulet: return 1;
	default: return 0;
	}
}

/// Restores the game generator when the replay is over.
class GeneratorStateGuard {
public:
	GeneratorStateGuard()
	    : state_(GetGameRandomState())
	{
	}
	// Runs on every return from the replay, the early empty ones included, so asking for a name
	// never shifts the game's random sequence.
	~GeneratorStateGuard() { SetGameRandomSeed(state_); }
	GeneratorStateGuard(const GeneratorStateGuard &) = delete;
	GeneratorStateGuard &operator=(const GeneratorStateGuard &) = delete;

private:
	uint32_t state_;
};

std::string AffixPathName(const Item &item, const ItemData &base, int minLevel, int maxLevel, uint8_t mask, bool onlyGood, bool translate,
    std::optional<bool> forcedShortName)
{
	// The affixes are drawn once. The short name below is composed from the same pair, so it costs
	// no further draws.
	const ReplayedAffixes affixes = ReplayAffixChoice(minLevel, maxLevel, mask, onlyGood);
	(void)item;
	std::string name = ComposeMagicItemName(TranslateText(base.name), AffixNameOf(affixes.prefix), AffixNameOf(affixes.suffix), translate);
	// A forced choice skips the measuring. Otherwise a name 253 wide stays full and one 254 wide
	// turns short.
	const bool useShort = forcedShortName.has_value() ? *forcedShortName : GetMenuServices().MeasureTextWidth(name, 0, 2) >= NameWidthLimit;
	if (useShort)
		name = ComposeMagicItemName(TranslateText(base.shortName), AffixNameOf(affixes.prefix), AffixNameOf(affixes.suffix), translate);
	return name;
}

} // namespace

StringOrView Item::getName() const
{
	if (isEmpty())
		return std::string_view {};
	// An item without creation flags has no generation to replay, so it takes the plain name even
	// when identified.
	if (identified && createInfo != 0 && magical != item_quality::Normal) {
		if (magical == item_quality::Unique)
			return UniqueName(*this);
		return GetTranslatedItemNameMagical(*this, (buff & BuffExpansion) != 0, true, std::nullopt);
	}
	return PlainItemName(*this);
}

StringOrView PlainItemName(const Item &item)
{
	// An item whose base row is not in the table keeps the name it was given.
	if (!IsBaseItemRow(item.IDidx))
		return std::string_view(item.iName, strnlen(item.iName, ItemNameSize));
	const ItemData &base = ItemTable[item.IDidx];
	if (item.createInfo == 0)
		return TranslateText(base.name);
	if (item.miscId == item_misc_id::Book)
		return fmt::format(fmt::runtime(TranslateText("Book of {:s}")), TranslateWithContext("spell", SpellNameOf(item.spell)));
	// `MakeEarItem` keeps the hero's bare name in `iName`, so only the words around it are
	// translated.
	if (item.miscId == item_misc_id::Ear)
		return fmt::format(fmt::runtime(TranslateText("Ear of {:s}")), std::string_view(item.iName, strnlen(item.iName, ItemNameSize)));
	if (item.miscId >= item_misc_id::OilOf && item.miscId <= item_misc_id::OilImperviousness) {
		// `OilOf` falls inside the tested range but has no entry in `OilNames`, so it must be
		// caught before the index is taken.
		if (item.miscId == item_misc_id::OilOf)
			FatalError("unknown oil");
		return TranslateText(OilNames[static_cast<int>(item.miscId) - static_cast<int>(item_misc_id::OilAccuracy)]);
	}
	if (item.type == ItemType::Staff && item.spell != SpellID::Null && item.magical != item_quality::Unique)
		return ComposeStaffName(base, item.spell, true);
	return TranslateText(base.name);
}

std::string GetTranslatedItemNameMagical(const Item &item, bool expansionRules, bool translate, std::optional<bool> forcedShortName)
{
	if (!IsBaseItemRow(item.IDidx))
		return {};
	const ItemData &base = ItemTable[item.IDidx];
	const GeneratorStateGuard guard;
	SetGameRandomSeed(item.seed);
	const int level = item.createInfo & CreateLevelMask;
	const bool onlyGood = (item.createInfo & OnlyGoodOrigins) != 0;
	int maxLevel;
	int minLevel;
	// Each branch skips the draws generation made before the affixes and recomputes its level
	// range. At level 20 a premium item gets 10 to 20 and a boy's item 20 to 40.
	if ((item.createInfo & smithPremium) != 0) {
		DiscardGameRandom(2);
		maxLevel = level;
		minLevel = level / 2;
	} else if ((item.createInfo & CreateBoy) != 0) {
		DiscardGameRandom(2);
		maxLevel = 2 * level;
		minLevel = level;
	} else if ((item.createInfo & CreateWitch) != 0) {
		DiscardGameRandom(2);
		maxLevel = -1;
		// The draw stands first in the condition so that it is made for a staff too. Swapping the
		// two tests would put the later draws of staffs out of step.
		if (GameRandomBelow(100) <= 5 || item.miscId == item_misc_id::Staff)
			maxLevel = 2 * level;
		minLevel = maxLevel / 2;
	} else {
		DiscardGameRandom(1);
		maxLevel = GetItemBaseLevel(level, item.miscId, onlyGood, (item.createInfo & CreateChance15) != 0);
		DiscardGameRandom(1);
		minLevel = maxLevel / 2;
	}
	// A boy's item of level 30 has the range 30 to 60, which becomes 25 to 60 here.
	minLevel = std::min(minLevel, 25);

	if (item.type != ItemType::Staff) {
		const uint8_t mask = AffixMask(item.type);
		if (mask == 0)
			return {};
		return AffixPathName(item, base, minLevel, maxLevel, mask, onlyGood, translate, forcedShortName);
	}

	bool affixPath;
	if (expansionRules) {
		affixPath = (item.createInfo & smithPremium) != 0;
	} else {
		// This draw exists only under the non-expansion rules. When it chooses affixes, the lower
		// level is taken again without the cap of 25: a `maxLevel` of 60 gives 30.
		affixPath = GameRandomOneIn(4);
		if (affixPath)
			minLevel = maxLevel / 2;
	}
	if (affixPath)
		return AffixPathName(item, base, minLevel, maxLevel, 4, onlyGood, translate, forcedShortName);

	DiscardGameRandom(2);
	const ItemAffixData *prefix = ReplayStaffPrefixChoice(maxLevel, onlyGood);
	if (prefix != nullptr && item.spell != SpellID::Null)
		return ComposeMagicStaffName(base, item.spell, prefix->name, translate, forcedShortName);
	// A caller that forces the length is comparing names, so it gets an empty string rather than a
	// log entry and the stored name.
	if (forcedShortName.has_value())
		return {};
	ProgramLog(fmt::format("GetTranslatedItemNameMagical failed for item '{}' with prefix '{}' and spellid '{}'",
	    std::string_view(item.iName, strnlen(item.iName, ItemNameSize)), prefix != nullptr ? std::string_view(prefix->name) : std::string_view("NULL"),
	    static_cast<int>(item.spell)));
	return std::string(item.iName, strnlen(item.iName, ItemNameSize));
}

} // namespace morvellian

/*
 * Turns a base table row, a seed and a level into a finished item, and supplies the row filters
 * and the draw that choose the row. GenerateItem seeds the shared game generator, copies the row,
 * rolls its own attributes and then gives it a unique's powers or a prefix and suffix. Because
 * these rolls share one generator, the number and order of draws belong to the result: adding,
 * dropping or moving one changes what a given seed produces. EnforceUniqueOncePerGame works on an
 * item that GenerateItem has finished and may generate it again. The replay functions repeat the
 * affix draws without an item, to recover which rows a name was built from.
 */
#include "item_generation/item_generation.hpp"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "item_generation/item_generation_support.hpp"
#include "item_generation/item_powers.hpp"
#include "world/spell_data.hpp"
#include "items/floor_services.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "menus/menu_services.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "options/options.hpp"
#include "players/class_data.hpp"
#include "players/player.hpp"
#include "text/translate.hpp"
#include "world/world_ids.hpp"
#include "world/world_services.hpp"

namespace morvellian {

// Indexed by unique index. EnforceUniqueOncePerGame reads and sets these flags in single player
// only, and uniques with an index of UniqueDropFlagCount or more are not tracked.
std::array<bool, UniqueDropFlagCount> UniqueItemDropFlags {};

using item_generation_support::MaxGenerationAttempts;
using item_generation_support::SkippedInSinglePlayer;

namespace {

// Set levels whose items take the dungeon level of their quest.
constexpr uint8_t SetLevelSkeletonKing = 1;
constexpr uint8_t SetLevelBoneChamber = 2;
constexpr uint8_t SetLevelPoisonWater = 4;
constexpr uint8_t SetLevelVileBetrayer = 5;

/// The highest quest unique index that a quest item's seed may name.
constexpr uint32_t LastQuestUnique = 109;
/// Names that measure this many pixels or more use the base's short name.
constexpr int NameWidthLimit = 254;

// minLevel is compared with the level given to RollOilKind, and value replaces both prices of the
// base row.
struct OilKind {
	std::string_view name;
	int minLevel;
	item_misc_id miscId;
	int value;
};

// The order matters twice: RollOilKind picks entries 5 and 6 by index for multiplayer, and its
// draw is a position among the qualifying rows, so moving a row changes the oil a seed gives.
constexpr OilKind OilKinds[] {
	{ "Oil of Accuracy", 1, item_misc_id::OilAccuracy, 500 },
	{ "Oil of Mastery", 10, item_misc_id::OilMastery, 2500 },
	{ "Oil of Sharpness", 1, item_misc_id::OilSharpness, 500 },
	{ "Oil of Death", 10, item_misc_id::OilDeath, 2500 },
	{ "Oil of Skill", 4, item_misc_id::OilSkill, 1500 },
	{ "Blacksmith Oil", 1, item_misc_id::OilBlacksmith, 100 },
	{ "Oil of Fortitude", 5, item_misc_id::OilFortitude, 2500 },
	{ "Oil of Permanence", 17, item_misc_id::OilPermanence, 15000 },
	{ "Oil of Hardening", 1, item_misc_id::OilHardening, 500 },
	{ "Oil of Imperviousness", 10, item_misc_id::OilImperviousness, 2500 },
};

void ClearKeepingPosition(Item &item)
{
	// Read before the clear and written back after it, so a floor item whose generation fails
	// keeps its tile.
	const Point position = item.position;
	item.clear();
	item.position = position;
}

/// One entry of a candidate list, taken by a draw: a negative draw takes the first entry.
int DrawIndex(std::size_t count)
{
	// The count must be at least one, since the result for zero would still be index 0 of an empty
	// list.
	return std::max(0, GameRandomBelow(static_cast<int32_t>(count)));
}

int32_t RandomRange(int32_t low, int32_t high)
{
	// Both ends are included: low 3 and high 5 draw below 3 and give 3, 4 or 5.
	return low + GameRandomBelow(high - low + 1);
}

std::string_view SpellName(SpellID spell)
{
	const int id = static_cast<int>(spell);
	// An id outside the table gives an empty name instead of reading past the table.
	return id >= 0 && static_cast<std::size_t>(id) < SpellTable().size() ? std::string_view(SpellTable()[id].name) : std::string_view {};
}

bool NameTooWide(std::string_view name)
{
	return GetMenuServices().MeasureTextWidth(name, 0, 2) >= NameWidthLimit;
}

/// Counts n down over the spells whose book (or staff) level is set and within the bound, from spell 1
/// upwards with wrap-around; the last spell counted. None when no spell qualifies (the count would never
/// end).
std::optional<SpellID> CountOffSpell(int32_t n, int bound, bool staff, SpellID belowOne)
{
	const int count = static_cast<int>(SpellTable().size());
	auto qualifies = [&](int spell) {
		if (SkippedInSinglePlayer(spell))
			return false;
		const int level = staff ? GetSpellStaffLevel(spell) : GetSpellBookLevel(spell);
		// A level of -1 marks a spell that has no book or staff, so it has to be ruled out before
		// the comparison with the bound, which it would pass.
		return level != -1 && level <= bound;
	};
	bool any = false;
	for (int spell = 1; spell < count && !any; ++spell)
		any = qualifies(spell);
	if (!any)
		return std::nullopt;
	// Reached only when some spell qualifies; a count below one comes from a negative draw in the
	// callers.
	if (n < 1)
		return belowOne;
	int chosen = 1;
	// With spells 1, 3 and 4 qualifying and n = 5, the count runs 1, 3, 4, 1, 3 and the result is
	// spell 3. The wrap goes back to 1, so spell 0 is never considered.
	for (int spell = 1; n > 0; spell = spell + 1 < count ? spell + 1 : 1) {
		if (qualifies(spell)) {
			--n;
			chosen = spell;
		}
	}
	return static_cast<SpellID>(chosen);
}

void AppendToNames(Item &item, std::string_view text)
{
	// The text is joined as it stands, with no space put between.
	const std::string name = std::string(item.name) + std::string(text);
	SetItemName(item.name, name);
	const std::string identified = std::string(item.iName) + std::string(text);
	SetItemName(item.iName, identified);
}

void CopyBaseRow(Item &item, int16_t base, bool withEffects)
{
	// Makes no draws and does not clear the item: charges, affix values and createInfo keep what
	// they held, which is why RegenerateUntil clears the item before each attempt.
	const ItemData &row = ItemTable[base];
	item.type = row.itemType;
	item.curs = row.cursorGraphic;
	SetItemName(item.name, row.name);
	SetItemName(item.iName, row.name);
	item.loc = row.equipType;
	item.itemClass = row.itemClass;
	item.minDam = row.minDamage;
	item.maxDam = row.maxDamage;
	if (withEffects)
		item.flags = row.specialEffects;
	item.miscId = row.miscId;
	item.spell = row.spell;
	item.value = row.value;
	item.ivalue = row.value;
	item.durability = row.durability;
	item.maxDur = row.durability;
	item.minStr = static_cast<int8_t>(row.minStrength);
	item.minMag = row.minMagic;
	item.minDex = static_cast<int8_t>(row.minDexterity);
	// Later steps use this index to find the row again, for the short name and for staff names.
	item.IDidx = base;
	item.magical = item_quality::Normal;
	item.prePower = item_effect_type::Invalid;
	item.sufPower = item_effect_type::Invalid;
	if (AshmournActive)
		item.buff |= BuffExpansion;
}

void RollGoldAmount(Item &item)
{
	// Each difficulty step counts as 16 levels. Map level 10 on difficulty 1 gives 26, so the
	// amount is 130 plus a draw from 0 to 259.
	const int level = ItemLevelOfCurrentMap() + 16 * std::clamp(GameDifficulty, 0, 2);
	int32_t amount = 5 * level + GameRandomBelow(10 * level);
	// This tests the kind of level, not the difficulty, which the level above already includes.
	// The extra eighth is added before the cap of 5000.
	if (CurrentLevelType == DTYPE_HELL)
		amount += amount / 8;
	item.value = std::min(amount, 5000);
	if (item.value <= 1000)
		item.curs = std::to_underlying(ItemCursorGraphic::GoldSmall);
	else if (item.value < 2500)
		item.curs = std::to_underlying(ItemCursorGraphic::GoldMedium);
	else
		item.curs = std::to_underlying(ItemCursorGraphic::GoldLarge);
}

/// The affix rows that fit, each entered `chance` times.
template <typename Filter>
std::vector<int> AffixCandidates(const std::vector<ItemAffixData> &table, Filter &&filter)
{
	std::vector<int> candidates;
	for (std::size_t i = 0; i < table.size(); ++i) {
		if (!filter(table[i]))
			continue;
		// Repeating the index is what weights the draw: a row with chance 2 is twice as likely as
		// one with chance 1, and a row with chance 0 never enters. Once the list holds
		// MaxAffixCandidates entries, later rows of the table are left out.
		for (int c = 0; c < table[i].chance && candidates.size() < MaxAffixCandidates; ++c)
			candidates.push_back(static_cast<int>(i));
	}
	return candidates;
}

bool Opposed(AffixAlignment a, AffixAlignment b)
{
	// Only a good and an evil affix clash; Any goes with either.
	return (a == AffixAlignment::Good && b == AffixAlignment::Evil) || (a == AffixAlignment::Evil && b == AffixAlignment::Good);
}

/// The last prefix and suffix that `ChooseAffixes` applied, for the renaming that follows.
struct ChosenAffixes {
	// Both point into the affix tables and own nothing; null means that no row of that kind was
	// applied.
	const ItemAffixData *prefix = nullptr;
	const ItemAffixData *suffix = nullptr;
};

/// The affix choice of item generation: whether a prefix and a suffix are wanted, then one of each that
/// fits. `takePrefix` and `takeSuffix` do what is done with a chosen row (apply it, or record it and skip
/// the draws applying would make), so that generation and the replay of a name draw alike.
template <typename TakePrefix, typename TakeSuffix>
ChosenAffixes ChooseAffixRowsWith(int minLevel, int maxLevel, uint8_t itemTypes, bool onlyGood, TakePrefix &&takePrefix, TakeSuffix &&takeSuffix)
{
	// Both draws are made whatever the first one gives. Neither affix is wanted in 3/4 x 1/3 = 1/4
	// of cases, and the extra draw below then picks one, so at least one is wanted: both in 1/6 of
	// cases, only a prefix in 5/24 and only a suffix in 5/8.
	bool wantPrefix = GameRandomOneIn(4);
	bool wantSuffix = !GameRandomOneIn(3);
	if (!wantPrefix && !wantSuffix) {
		if (GameRandomOneIn(2))
			wantPrefix = true;
		else
			wantSuffix = true;
	}
	// Two times in three the choice is narrowed to useful rows anyway. A caller that already asks
	// for good items skips this draw, so a replay must pass the same flag to stay in step.
	if (!onlyGood)
		onlyGood = !GameRandomOneIn(3);

	ChosenAffixes chosen;
	AffixAlignment prefixAlignment = AffixAlignment::Any;
	auto fits = [&](const ItemAffixData &affix) {
		// The affix's own level must lie between the two bounds, both included. A mask of exactly
		// Staff belongs to a staff that gets no spell on this path, and charge powers are kept
		// from it; ChooseStaffPrefix, used once a spell is set, has no such bar.
		return (affix.itemTypes & itemTypes) != 0 && affix.minLevel >= minLevel && affix.minLevel <= maxLevel && (!onlyGood || affix.useful)
		    && (itemTypes != std::to_underlying(AffixItemType::Staff) || affix.power.type != item_effect_type::Charges);
	};
	if (wantPrefix) {
		const std::vector<int> candidates = AffixCandidates(ItemPrefixTable, fits);
		if (!candidates.empty()) {
			const ItemAffixData &prefix = ItemPrefixTable[candidates[DrawIndex(candidates.size())]];
			// Has to run before the suffix is chosen, because applying a power makes draws of its
			// own and the suffix draw comes after them in the sequence.
			takePrefix(prefix);
			prefixAlignment = prefix.alignment;
			chosen.prefix = &prefix;
		}
	}
	if (wantSuffix) {
		// The prefix alignment is still Any when no prefix was taken, so the filter then bars
		// nothing more than the prefix filter did.
		const std::vector<int> candidates = AffixCandidates(ItemSuffixTable, [&](const ItemAffixData &affix) {
			return fits(affix) && !Opposed(prefixAlignment, affix.alignment);
		});
		// When no row fits, no draw is made and the wanted affix is simply left out, so an item
		// can end up with neither.
		if (!candidates.empty()) {
			const ItemAffixData &suffix = ItemSuffixTable[candidates[DrawIndex(candidates.size())]];
			takeSuffix(suffix);
			chosen.suffix = &suffix;
		}
	}
	return chosen;
}

ChosenAffixes ChooseAffixRows(const Player &player, Item &item, int minLevel, int maxLevel, uint8_t itemTypes, bool onlyGood)
{
	// The quality changes only inside the callbacks, so an item for which no row fits stays
	// normal.
	return ChooseAffixRowsWith(
	    minLevel, maxLevel, itemTypes, onlyGood,
	    [&](const ItemAffixData &prefix) {
		    item.magical = item_quality::Magic;
		    ApplyAffix(player, item, prefix);
		    item.prePower = prefix.power.type;
	    },
	    [&](const ItemAffixData &suffix) {
		    item.magical = item_quality::Magic;
		    ApplyAffix(player, item, suffix);
		    item.sufPower = suffix.power.type;
	    });
}

/// The draws that applying a power makes: one, two more for the to-hit-and-damage powers and the
/// doppelganger, one more for the cursed to-hit-and-damage power.
uint32_t PowerDraws(item_effect_type power)
{
	// These counts must keep step with the draws that ApplyItemPower makes. If they differ, the
	// replay reaches the suffix draw at another point of the sequence and names another suffix.
	switch (power) {
	case item_effect_type::ToHitDamagePercent:
	case item_effect_type::Doppelganger: return 3;
	case item_effect_type::ToHitDamagePercentCurse: return 2;
	default: return 1;
	}
}

/// The staff prefix choice of `RollStaffPrefix`: a chance of one in ten (always with only good items),
/// then one of the fitting staff prefixes.
const ItemAffixData *ChooseStaffPrefix(int level, bool onlyGood)
{
	// The draw stands first so that it is made even when onlyGood already decides the matter;
	// swapping the two operands would shift the draws that follow.
	if (!(GameRandomOneIn(10) || onlyGood))
		return nullptr;
	const std::vector<int> candidates = AffixCandidates(ItemPrefixTable, [&](const ItemAffixData &affix) {
		return (affix.itemTypes & std::to_underlying(AffixItemType::Staff)) != 0 && affix.minLevel >= 0 && affix.minLevel <= level
		    && (!onlyGood || affix.useful);
	});
	if (candidates.empty())
		return nullptr;
	return &ItemPrefixTable[candidates[DrawIndex(candidates.size())]];
}

std::optional<std::string_view> AffixName(const ItemAffixData *affix)
{
	return affix != nullptr ? std::optional<std::string_view>(affix->name) : std::nullopt;
}

std::string_view Translated(std::string_view text, bool translate)
{
	return translate ? TranslateText(text) : text;
}

std::string_view TranslatedSpellName(SpellID spell, bool translate)
{
	return translate ? TranslateWithContext("spell", SpellName(spell)) : SpellName(spell);
}

/// Repeats generation with seeds from a private copy of the generator until `done` holds.
template <typename Generate, typename Done>
bool RegenerateUntil(Item &item, Generate &&generate, Done &&done)
{
	// Copied out before the loop, because clearing the item also resets its seed.
	uint32_t state = item.seed;
	for (int attempt = 0; attempt < MaxGenerationAttempts; ++attempt) {
		const Point position = item.position;
		item.clear();
		item.position = position;
		// The attempt's seed is the first number drawn from the private state, and the state after
		// it is saved at once, since generate reseeds the shared generator. The chain of seeds
		// thus depends only on the item's first seed.
		SetGameRandomSeed(state);
		const auto seed = static_cast<uint32_t>(NextGameRandom());
		state = GetGameRandomState();
		generate(seed);
		if (done())
			return true;
	}
	// The item still holds the last failed attempt here, so the caller has to clear it.
	return false;
}

} // namespace

const Player &GeneratingPlayer()
{
	// A default player stands in when there is no local one. It is static so that the returned
	// reference stays valid.
	static const Player nobody;
	const Player *player = LocalPlayer();
	return player != nullptr ? *player : nobody;
}

void ClearUniqueDropFlags()
{
	// After this, any unique may drop again in single player.
	UniqueItemDropFlags.fill(false);
}

int ItemLevelOfCurrentMap()
{
	// A set level is decided first and takes its quest's dungeon level; set levels not listed
	// count as 1.
	if (OnSetLevel) {
		switch (SetLevelId) {
		case SetLevelSkeletonKing: return GetWorldServices().QuestDungeonLevel(Q_SKELKING);
		case SetLevelBoneChamber: return GetWorldServices().QuestDungeonLevel(Q_SCHAMB);
		case SetLevelPoisonWater: return GetWorldServices().QuestDungeonLevel(Q_PWATER);
		case SetLevelVileBetrayer: return GetWorldServices().QuestDungeonLevel(Q_BETRAYER);
		default: return 1;
		}
	}
	switch (CurrentLevelType) {
	// Hive and crypt levels are moved down to a lower item level: a CurrentLevel of 17 in the hive
	// counts as 9, and one of 21 in the crypt as 14.
	case DTYPE_HIVE: return CurrentLevel - 8;
	case DTYPE_CRYPT: return CurrentLevel - 7;
	default: return CurrentLevel;
	}
}

bool IsItemAvailable(int index)
{
	// The exclusions below name rows by their position, so inserting or moving rows in ItemTable
	// means adjusting them as well.
	if (index < 0 || static_cast<std::size_t>(index) >= ItemTable.size())
		return false;
	if (AshmournActive)
		return true;
	// Tested before the exclusions, so the option wins over them for these two rows.
	if ((index == IDI_BARDSWORD || index == IDI_BARDDAGGER) && *OptionsInstance().Gameplay.testBard)
		return true;
	// The expansion's own rows.
	return index != IDI_SORCERER && index != IDI_MAPOFDOOM && index != IDI_LGTFORGE && !(index >= IDI_OIL && index <= IDI_GREYSUIT)
	    && !(index >= 83 && index <= 86) && index != 92 && !(index >= 161 && index <= 165);
}

ItemPredicate AnyItemPredicate(int maxLevel)
{
	return [maxLevel](const ItemData &row) { return row.minMonsterLevel <= maxLevel; };
}

ItemPredicate GoodItemPredicate(int maxLevel)
{
	return [maxLevel](const ItemData &row) {
		// Returns before the level test, so a book row passes whatever its level; its spell is
		// bounded by level later, in RollBookSpell.
		if (row.itemType == ItemType::Misc && row.miscId == item_misc_id::Book)
			return true;
		return row.minMonsterLevel <= maxLevel && row.itemType != ItemType::Gold && row.itemType != ItemType::Misc;
	};
}

ItemPredicate ItemOfTypePredicate(int maxLevel, ItemType type, int miscId)
{
	// A miscId of -1 accepts any misc id.
	return [=](const ItemData &row) {
		return row.minMonsterLevel <= maxLevel && row.itemType == type && (miscId == -1 || static_cast<int>(row.miscId) == miscId);
	};
}

ItemPredicate SmithItemPredicate(int minLevel, int maxLevel)
{
	return [=](const ItemData &row) {
		switch (row.itemType) {
		case ItemType::Misc:
		case ItemType::Gold:
		case ItemType::Ring:
		case ItemType::Amulet: return false;
		case ItemType::Staff:
			// Staves pass only with the expansion, and then only those whose row names no valid
			// spell.
			if (!AshmournActive || IsValidSpell(static_cast<int>(row.spell)))
				return false;
			break;
		default: break;
		}
		return row.minMonsterLevel >= minLevel && row.minMonsterLevel <= maxLevel;
	};
}

ItemPredicate PremiumItemPredicate(int minLevel, int maxLevel)
{
	return [=](const ItemData &row) {
		if (row.itemType == ItemType::Misc || row.itemType == ItemType::Gold)
			return false;
		if (row.itemType == ItemType::Staff && !AshmournActive)
			return false;
		// These kinds are refused in multiplayer only; single player lets them go on to the level
		// test.
		if (MultiplayerFlag && (row.miscId == item_misc_id::OilOf || row.itemType == ItemType::Ring || row.itemType == ItemType::Amulet))
			return false;
		return row.minMonsterLevel >= minLevel && row.minMonsterLevel <= maxLevel;
	};
}

ItemPredicate WitchItemPredicate(int minLevel, int maxLevel)
{
	return [=](const ItemData &row) {
		if (row.itemType != ItemType::Misc && row.itemType != ItemType::Staff)
			return false;
		switch (row.miscId) {
		case item_misc_id::Mana:
		case item_misc_id::FullMana:
		case item_misc_id::FullHeal:
		case item_misc_id::Heal: return false;
		default: break;
		}
		// A range test, so it relies on the oil ids standing together in the enumeration, from
		// OilOf to OilImperviousness.
		if (row.miscId >= item_misc_id::OilOf && row.miscId <= item_misc_id::OilImperviousness)
			return false;
		if (row.spell == SpellID::TownPortal)
			return false;
		if ((row.spell == SpellID::Resurrect || row.spell == SpellID::HealOther) && !MultiplayerFlag)
			return false;
		return row.minMonsterLevel >= minLevel && row.minMonsterLevel <= maxLevel;
	};
}

ItemPredicate HealerItemPredicate(const Player &player, int minLevel, int maxLevel)
{
	// The player is captured by reference, so the predicate must not outlive it. In return, the
	// elixir test sees the base attributes as they are when the predicate runs.
	return [&player, minLevel, maxLevel](const ItemData &row) {
		if (row.itemType != ItemType::Misc || row.minMonsterLevel < minLevel || row.minMonsterLevel > maxLevel)
			return false;
		if (row.miscId == item_misc_id::Scroll && row.spell == SpellID::Healing)
			return true;
		if (row.miscId == item_misc_id::ScrollT && row.spell == SpellID::HealOther)
			return MultiplayerFlag;
		if (row.miscId == item_misc_id::Rejuv || row.miscId == item_misc_id::FullRejuv)
			return true;
		// What is left now can only pass as an elixir, and multiplayer refuses them all.
		if (MultiplayerFlag)
			return false;
		int32_t base = 0;
		int32_t maximum = 0;
		auto limits = [&]() -> const ClassAttributes & { return GetClassAttributes(player._pClass); };
		switch (row.miscId) {
		case item_misc_id::ElixirStr:
			base = player._pBaseStr;
			maximum = AshmournActive ? limits().maxStr : 0;
			break;
		case item_misc_id::ElixirMag:
			base = player._pBaseMag;
			maximum = AshmournActive ? limits().maxMag : 0;
			break;
		case item_misc_id::ElixirDex:
			base = player._pBaseDex;
			maximum = AshmournActive ? limits().maxDex : 0;
			break;
		case item_misc_id::ElixirVit:
			base = player._pBaseVit;
			maximum = AshmournActive ? limits().maxVit : 0;
			break;
		default: return false;
		}
		// With the expansion an elixir passes only while the base attribute is below the class
		// maximum: 44 of 45 passes, 45 of 45 does not. Without it the maximum plays no part and
		// the elixir passes.
		return !AshmournActive || base < maximum;
	};
}

ItemPredicate SameItemTypePredicate(int baseIndex)
{
	// The index is not checked, so it must name an existing row. The type is read once, here.
	const ItemType type = ItemTable[baseIndex].itemType;
	return [type](const ItemData &row) { return row.itemType == type; };
}

int16_t SelectRandomBaseItem(bool weighted, const ItemPredicate &predicate)
{
	// The buffer is shared by all calls, to spare an allocation each time. A predicate must
	// therefore not call this function itself, as that would overwrite the list being built.
	static std::vector<std::pair<int16_t, int32_t>> candidates;
	candidates.clear();
	int32_t sum = 0;
	for (std::size_t i = 0; i < ItemTable.size(); ++i) {
		const ItemData &row = ItemTable[i];
		if (!IsItemAvailable(static_cast<int>(i)) || row.dropRate == 0)
			continue;
		if ((row.spell == SpellID::Resurrect || row.spell == SpellID::HealOther) && !MultiplayerFlag)
			continue;
		if (!predicate(row))
			continue;
		// Each candidate keeps the running sum up to itself. Weighted rates 2 and 3 give sums 2
		// and 5; a draw of 0 or 1 takes the first row and 2 to 4 the second. Unweighted, each row
		// adds 1 and all are equally likely.
		sum += weighted ? row.dropRate : 1;
		candidates.emplace_back(static_cast<int16_t>(i), sum);
	}
	// Nothing fits, so no draw is made; callers have to expect IDI_NONE.
	if (candidates.empty())
		return IDI_NONE;
	const int32_t r = std::max(0, GameRandomBelow(sum));
	for (const auto &[index, runningSum] : candidates) {
		if (runningSum > r)
			return index;
	}
	return candidates.back().first;
}

void SetItemBaseAttributes(Item &item, int16_t base)
{
	// Resets the whole item without keeping its position, unlike the generating functions. A base
	// that is no row leaves the item empty.
	item.clear();
	if (!IsBaseItemRow(base))
		return;
	// Uses no random draws: armour is the row's minimum, and the row's special effects are left
	// out.
	CopyBaseRow(item, base, /*withEffects=*/false);
	item.AC = ItemTable[base].minArmor;
	if (item.miscId == item_misc_id::Staff) {
		item.charges = AshmournActive ? 18 : 40;
		item.maxCharges = item.charges;
	}
}

void SetItemSeed(Item &item)
{
	// Takes one draw from the shared generator, so the place of the call affects the draws after
	// it.
	item.seed = static_cast<uint32_t>(NextGameRandom());
}

int FindBaseItemByMiscId(int miscId)
{
	for (std::size_t i = 0; i < ItemTable.size(); ++i) {
		// Rows that never drop are passed over, and the first match in table order wins.
		if (ItemTable[i].dropRate != 0 && static_cast<int>(ItemTable[i].miscId) == miscId)
			return static_cast<int>(i);
	}
	return -1;
}

bool RollItemAttributes(Item &item, int16_t base, int level)
{
	if (!IsBaseItemRow(base)) {
		ClearKeepingPosition(item);
		return false;
	}
	CopyBaseRow(item, base, /*withEffects=*/true);
	const ItemData &row = ItemTable[base];
	// EnforceUniqueOncePerGame discards exactly one draw to stand for this one. Another draw
	// before the bonus roll would break its replay.
	item.AC = static_cast<int16_t>(RandomRange(row.minArmor, row.maxArmor));
	// On failure the item is left half filled; GenerateItem clears it when it sees false.
	if (item.miscId == item_misc_id::Book && !RollBookSpell(item, level))
		return false;
	if (AshmournActive && item.miscId == item_misc_id::OilOf)
		RollOilKind(item, level);
	if (item.type == ItemType::Gold)
		RollGoldAmount(item);
	return true;
}

int GetItemBaseLevel(int level, item_misc_id miscId, bool onlyGood, bool chance15)
{
	int result = level;
	// In 11 of 100 cases the level is kept outright. Otherwise a second draw above the level gives
	// -1, meaning no bonus: at level 20 that is 79 of 100 draws, so about 70 percent of ordinary
	// items stay plain. Good items, staves, rings and amulets make the same draws but never get
	// -1.
	if (GameRandomBelow(100) > 10) {
		const bool always = onlyGood || miscId == item_misc_id::Staff || miscId == item_misc_id::Ring || miscId == item_misc_id::Amulet;
		if (GameRandomBelow(100) > level && !always)
			result = -1;
	}
	// Overrides whatever was drawn, but only after the draws, so the sequence has the same length
	// with and without it.
	return chance15 ? level + 4 : result;
}

bool RollItemBonus(const Player &player, Item &item, int minLevel, int maxLevel, bool onlyGood, bool allowSpells)
{
	// Capped so that a high item level does not shut out the lower affixes: level 60 would ask for
	// affixes from 30 upwards, and the cap makes it 25.
	minLevel = std::min(minLevel, 25);
	switch (item.type) {
	case ItemType::Sword:
	case ItemType::Axe:
	case ItemType::Mace: RollAffixes(player, item, minLevel, maxLevel, std::to_underlying(AffixItemType::Weapon), onlyGood); break;
	case ItemType::Bow: RollAffixes(player, item, minLevel, maxLevel, std::to_underlying(AffixItemType::Bow), onlyGood); break;
	case ItemType::Shield: RollAffixes(player, item, minLevel, maxLevel, std::to_underlying(AffixItemType::Shield), onlyGood); break;
	case ItemType::LightArmor:
	case ItemType::Helm:
	case ItemType::MediumArmor:
	case ItemType::HeavyArmor: RollAffixes(player, item, minLevel, maxLevel, std::to_underlying(AffixItemType::Armor), onlyGood); break;
	case ItemType::Ring:
	case ItemType::Amulet: RollAffixes(player, item, minLevel, maxLevel, std::to_underlying(AffixItemType::Misc), onlyGood); break;
	case ItemType::Staff:
		// The only branch that can fail, when no spell qualifies for the staff.
		if (allowSpells)
			return RollStaffSpell(player, item, maxLevel, onlyGood);
		RollAffixes(player, item, minLevel, maxLevel, std::to_underlying(AffixItemType::Staff), onlyGood);
		break;
	default: break;
	}
	return true;
}

bool ChooseAffixes(const Player &player, Item &item, int minLevel, int maxLevel, uint8_t itemTypes, bool onlyGood)
{
	// Applies the rows but, unlike RollAffixes, neither renames the item nor recalculates its
	// value; that is left to the caller.
	const ChosenAffixes chosen = ChooseAffixRows(player, item, minLevel, maxLevel, itemTypes, onlyGood);
	return chosen.prefix != nullptr || chosen.suffix != nullptr;
}

void RollAffixes(const Player &player, Item &item, int minLevel, int maxLevel, uint8_t itemTypes, bool onlyGood)
{
	const ChosenAffixes chosen = ChooseAffixRows(player, item, minLevel, maxLevel, itemTypes, onlyGood);
	std::string name = ComposeMagicItemName(item.name, AffixName(chosen.prefix), AffixName(chosen.suffix), false);
	SetItemName(item.iName, name);
	// The short name is used without being measured again, so it may still be wide.
	if (NameTooWide(item.iName)) {
		name = ComposeMagicItemName(ItemTable[item.IDidx].shortName, AffixName(chosen.prefix), AffixName(chosen.suffix), false);
		SetItemName(item.iName, name);
	}
	// Skipped for an item without affixes: with all additions and multipliers at 0, the
	// recalculation would bring ivalue down to 1.
	if (chosen.prefix != nullptr || chosen.suffix != nullptr)
		RecalculateMagicItemValue(item);
}

void ApplyAffix(const Player &player, Item &item, const ItemAffixData &affix)
{
	const int64_t r = ApplyItemPower(player, item, affix.power);
	const int64_t value1 = affix.power.value1;
	const int64_t value2 = affix.power.value2;
	int64_t value = affix.minVal;
	// The price follows how far the rolled strength lies within the power's range. For a power of
	// 10 to 20 priced 100 to 300, a roll of 15 is 50 percent and gives 200. The percentage is cut
	// to a whole number first. Equal power values are excluded because they would divide by zero.
	if (value1 != value2 && affix.minVal != affix.maxVal)
		value = affix.minVal + ((r - value1) * 100 / (value2 - value1)) * (static_cast<int64_t>(affix.maxVal) - affix.minVal) / 100;
	// The first affix fills slot 1 and the next slot 2; RecalculateMagicItemValue adds the two.
	// Slot 1 counts as free while both its fields are 0.
	if (item.vAdd1 != 0 || item.vMult1 != 0) {
		item.vAdd2 = static_cast<int32_t>(value);
		item.vMult2 = affix.multVal;
	} else {
		item.vAdd1 = static_cast<int32_t>(value);
		item.vMult1 = affix.multVal;
	}
}

bool RollStaffSpell(const Player &player, Item &item, int level, bool onlyGood)
{
	// Without the expansion, one staff in four gets ordinary affixes instead of a spell.
	if (!AshmournActive && GameRandomOneIn(4)) {
		RollAffixes(player, item, level / 2, level, std::to_underlying(AffixItemType::Staff), onlyGood);
		return true;
	}
	const int32_t n = GameRandomBelow(static_cast<int32_t>(SpellTable().size())) + 1;
	// Half the level bounds the spell, but never less than 1, so that a level 1 staff can still
	// find one.
	const std::optional<SpellID> spell = CountOffSpell(n, std::max(1, level / 2), /*staff=*/true, SpellID::Null);
	if (!spell.has_value())
		return false;
	item.spell = *spell;
	const int id = static_cast<int>(*spell);
	const SpellData *data = id >= 0 && static_cast<std::size_t>(id) < SpellTable().size() ? &SpellTable()[id] : nullptr;
	item.charges = data != nullptr ? RandomRange(data->staffMin, data->staffMax) : 0;
	item.maxCharges = item.charges;
	item.minMag = data != nullptr ? data->minIntelligence : 0;
	// Charges raise the price: 40 charges at a staffCost10 of 10 add 800 to both values.
	const int32_t extra = item.charges * (data != nullptr ? data->staffCost10 : 0) * 2;
	item.value += extra;
	item.ivalue += extra;
	// Comes last because it builds the names from the spell and recalculates ivalue from the value
	// just raised.
	RollStaffPrefix(player, item, level, onlyGood);
	return true;
}

void RollStaffPrefix(const Player &player, Item &item, int level, bool onlyGood)
{
	const ItemAffixData *prefix = ChooseStaffPrefix(level, onlyGood);
	if (prefix != nullptr) {
		item.magical = item_quality::Magic;
		ApplyAffix(player, item, *prefix);
		item.prePower = prefix->power.type;
	}
	const ItemData &base = ItemTable[item.IDidx];
	// The plain name carries the spell with or without a prefix; only the identified name shows
	// the prefix.
	SetItemName(item.name, ComposeStaffName(base, item.spell, false));
	if (prefix != nullptr)
		SetItemName(item.iName, ComposeMagicStaffName(base, item.spell, prefix->name, false));
	else
		SetItemName(item.iName, item.name);
	RecalculateMagicItemValue(item);
}

bool RollBookSpell(Item &item, int level)
{
	const int32_t n = GameRandomBelow(static_cast<int32_t>(SpellTable().size())) + 1;
	// GenerateItem passes half the item level, so an item level of 1 arrives as 0 and is raised to
	// 1 here. A count below one falls back to Firebolt.
	const std::optional<SpellID> spell = CountOffSpell(n, level == 0 ? 1 : level, /*staff=*/false, SpellID::Firebolt);
	if (!spell.has_value())
		return false;
	const SpellData &data = SpellTable()[static_cast<int>(*spell)];
	AppendToNames(item, data.name);
	item.spell = *spell;
	item.minMag = data.minIntelligence;
	item.value += 10 * data.bookCost10;
	item.ivalue += 10 * data.bookCost10;
	switch (data.magicType()) {
	case MagicType::Fire: item.curs = std::to_underlying(ItemCursorGraphic::BookRed); break;
	case MagicType::Lightning: item.curs = std::to_underlying(ItemCursorGraphic::BookBlue); break;
	case MagicType::Magic: item.curs = std::to_underlying(ItemCursorGraphic::BookGrey); break;
	// Other kinds of magic keep the graphic of the base row.
	default: break;
	}
	return true;
}

void RollOilKind(Item &item, int level)
{
	std::vector<const OilKind *> candidates;
	if (MultiplayerFlag) {
		// Multiplayer offers only Blacksmith Oil and Oil of Fortitude, with no level test.
		candidates = { &OilKinds[5], &OilKinds[6] };
	} else {
		const int bound = level == 0 ? 1 : level;
		for (const OilKind &oil : OilKinds) {
			if (oil.minLevel <= bound)
				candidates.push_back(&oil);
		}
	}
	// The list is not empty at level 0 or above, since four oils need only level 1; at level 4 Oil
	// of Skill joins them.
	const OilKind &oil = *candidates[DrawIndex(candidates.size())];
	SetItemName(item.name, oil.name);
	SetItemName(item.iName, oil.name);
	// Replaces the general OilOf id of the base row with that of the oil drawn.
	item.miscId = oil.miscId;
	item.value = oil.value;
	item.ivalue = oil.value;
}

std::vector<uint8_t> ListUniqueCandidates(int level, UniqueBaseItem base)
{
	std::vector<uint8_t> candidates;
	for (std::size_t i = 0; i < UniqueItemTable.size(); ++i) {
		// Candidates stay in table order, and GenerateItem counts from the end of this list, so
		// the order of the unique table decides which one is taken. Indices are stored in one
		// byte, which limits the table to 256 rows.
		if (UniqueItemTable[i].uniqueBaseItem == base && UniqueItemTable[i].minLevel <= level)
			candidates.push_back(static_cast<uint8_t>(i));
	}
	return candidates;
}

void ApplyUnique(const Player &player, Item &item, int unique)
{
	const UniqueItemData &data = UniqueItemTable[unique];
	for (const ItemPower &power : data.powers) {
		// The first Invalid entry ends the list of powers; anything after it is ignored.
		if (power.type == item_effect_type::Invalid)
			break;
		ApplyItemPower(player, item, power);
	}
	SetItemName(item.iName, data.name);
	if (data.cursorGraphic != std::to_underlying(ItemCursorGraphic::None))
		item.curs = data.cursorGraphic;
	item.ivalue = data.value;
	// A quest unique stores its own index as its seed, which is what GenerateItem reads back to
	// find it.
	if (item.miscId == item_misc_id::Unique)
		item.seed = static_cast<uint32_t>(unique);
	item.createInfo |= CreateUnique;
	item.uid = unique;
	item.magical = item_quality::Unique;
}

void RecalculateMagicItemValue(Item &item)
{
	int64_t multiplier = static_cast<int64_t>(item.vMult1) + item.vMult2;
	// The multipliers are summed first. With a value of 200, a sum of 3 gives 600, while a sum of
	// -4 gives 200 / -4 = -50, which lowers the total. The additions follow and the result is
	// never below 1: -50 with an addition of 30 ends at 1.
	if (multiplier > 0)
		multiplier *= item.value;
	else if (multiplier < 0)
		multiplier = item.value / multiplier;
	item.ivalue = static_cast<int32_t>(std::max<int64_t>(1, static_cast<int64_t>(item.vAdd1) + item.vAdd2 + multiplier));
}

void GenerateItem(const Player &player, Item &item, int16_t base, uint32_t seed, int level, int uniqueChance, bool onlyGood, bool pregenerated,
    unsigned uniqueOffset, bool notUnique)
{
	if (!IsBaseItemRow(base)) {
		ClearKeepingPosition(item);
		return;
	}
	item.seed = seed;
	// Must come before the first roll; from here on the item depends on the seed and the
	// arguments, not on earlier draws.
	SetGameRandomSeed(seed);
	bool made = RollItemAttributes(item, base, level / 2);
	// An assignment, so it has to precede the flags below and ApplyUnique, which adds CreateUnique
	// to it.
	item.createInfo = static_cast<uint16_t>(level);
	if (pregenerated)
		item.createInfo |= CreatePregenerated;
	if (onlyGood)
		item.createInfo |= CreateOnlyGood;
	// Only the chances 15 and 1 are recorded; any other value leaves no mark in createInfo.
	if (uniqueChance == 15)
		item.createInfo |= CreateChance15;
	else if (uniqueChance == 1)
		item.createInfo |= CreateChance1;

	const ItemData &row = ItemTable[base];
	// Rows with the Unique misc id skip the bonus roll. If they can be equipped, the seed names
	// their unique, from 0 to 109, and a seed that is too high or whose unique has another base
	// leaves the type None.
	if (made && item.miscId != item_misc_id::Unique) {
		const int bonusLevel = GetItemBaseLevel(level, item.miscId, onlyGood, uniqueChance == 15);
		if (bonusLevel != -1) {
			if (notUnique) {
				// Stands for the unique chance draw of the other branch, so the affixes come out
				// as they would had that draw missed.
				DiscardGameRandom(1);
				made = RollItemBonus(player, item, bonusLevel / 2, bonusLevel, onlyGood, true);
			} else {
				std::optional<int> unique;
				// The comparison includes the chance itself, so a chance of 1 succeeds on 0 and 1,
				// two draws in 100, and 15 on sixteen.
				if (GameRandomBelow(100) <= uniqueChance) {
					const std::vector<uint8_t> candidates = ListUniqueCandidates(bonusLevel, row.uniqueBaseItem);
					if (!candidates.empty()) {
						// Made only when there are candidates, and part of the sequence although
						// its number is not used: the last candidate is taken. With candidates 4,
						// 9 and 12, offset 0 gives 12 and offset 1 gives 9. An offset past the
						// list gives no unique, and affixes are rolled instead.
						DiscardGameRandom(1);
						if (uniqueOffset < candidates.size())
							unique = candidates[candidates.size() - 1 - uniqueOffset];
					}
				}
				if (unique.has_value())
					ApplyUnique(player, item, *unique);
				else
					made = RollItemBonus(player, item, bonusLevel / 2, bonusLevel, onlyGood, true);
			}
		}
		// Uniques keep the full durability, and rows with 0 or 255 are left alone. Otherwise the
		// item starts worn: a maximum of 40 gives 11 to 30. Done after the bonus roll, so these
		// draws do not disturb the affixes.
		if (item.magical != item_quality::Unique && item.durability > 0 && item.durability != 255)
			item.durability = GameRandomBelow(item.maxDur / 2) + item.maxDur / 4 + 1;
	} else if (made && item.loc != item_equip_type::Unequipable) {
		// A quest unique carries its unique index in the seed.
		if (seed > LastQuestUnique || seed >= UniqueItemTable.size() || UniqueItemTable[seed].uniqueBaseItem != row.uniqueBaseItem)
			item.type = ItemType::None;
		else
			ApplyUnique(player, item, static_cast<int>(seed));
	}
	if (!made)
		ClearKeepingPosition(item);
}

void EnforceUniqueOncePerGame(Item &item, int16_t base, int level, int uniqueChance, bool onlyGood, bool pregenerated)
{
	if ((item.createInfo & CreateUnique) == 0 || item.miscId == item_misc_id::Unique)
		return;
	const Player &player = GeneratingPlayer();
	// Replays the start of generation to learn the bonus level the item was made with: the same
	// seed, one draw skipped for the armour roll, then the same level draws.
	SetGameRandomSeed(item.seed);
	DiscardGameRandom(1);
	const int bonusLevel = GetItemBaseLevel(level, item.miscId, onlyGood, uniqueChance == 15);
	const std::vector<uint8_t> all = ListUniqueCandidates(bonusLevel, ItemTable[base].uniqueBaseItem);
	std::vector<uint8_t> open;
	for (uint8_t candidate : all) {
		// In multiplayer every candidate stays open, as does any unique with an index beyond the
		// flags.
		if (MultiplayerFlag || candidate >= UniqueDropFlagCount || !UniqueItemDropFlags[candidate])
			open.push_back(candidate);
	}

	if (open.empty()) {
		// The retries use a unique chance of 1, which loses the 4 levels that a chance of 15 adds,
		// so they are added here: level 20 is passed as 24.
		const int passLevel = uniqueChance == 15 ? level + 4 : level;
		const bool done = RegenerateUntil(
		    item, [&](uint32_t seed) { GenerateItem(player, item, base, seed, passLevel, 1, onlyGood, pregenerated); },
		    [&]() { return (item.createInfo & CreateUnique) == 0; });
		if (!done)
			ClearKeepingPosition(item);
		return;
	}

	// Continues the sequence replayed from the item's seed, so the same item with the same flags
	// set leads to the same choice.
	const uint8_t wanted = open[DrawIndex(open.size())];
	if (wanted != item.uid) {
		const std::size_t position = static_cast<std::size_t>(std::find(all.begin(), all.end(), wanted) - all.begin());
		// The distance from the end of the list, as GenerateItem expects it: 9 among 4, 9 and 12
		// has position 1 and offset 1.
		const auto offset = static_cast<unsigned>(all.size() - 1 - position);
		const int8_t wantedLevel = UniqueItemTable[wanted].minLevel;
		// GenerateItem takes the last candidate by default. The wanted one can be last only if all
		// those after it need a higher level, because a level that just admits it then shuts them
		// out.
		bool reachable = true;
		for (std::size_t later = position + 1; later < all.size(); ++later)
			reachable = reachable && UniqueItemTable[all[later]].minLevel > wantedLevel;
		if (reachable) {
			// Aims the bonus level exactly at the unique's minimum. For a minimum of 12, level 8
			// with chance 15 gives 8 + 4 = 12. Below 5 the subtraction would leave no positive
			// level, so the minimum itself is used with chance 1.
			const int targetLevel = wantedLevel < 5 ? wantedLevel : wantedLevel - 4;
			const int chance = wantedLevel < 5 ? 1 : 15;
			const bool done = RegenerateUntil(
			    item, [&](uint32_t seed) { GenerateItem(player, item, base, seed, targetLevel, chance, true, pregenerated); },
			    [&]() { return (item.createInfo & CreateUnique) != 0 && item.uid == wanted; });
			// The attempts ran out, so the item is emptied and the early return keeps any drop
			// flag from being set.
			if (!done) {
				ClearKeepingPosition(item);
				return;
			}
		} else {
			// Saved first, because the clear resets it. Generating with the same seed and
			// arguments makes the same draws up to the unique, and only the offset changes which
			// one is taken.
			const uint32_t seed = item.seed;
			ClearKeepingPosition(item);
			GenerateItem(player, item, base, seed, level, uniqueChance, onlyGood, pregenerated, offset);
			// Stored one bit up, so offset 3 is kept as 6, while the other bits of buff survive.
			// It must follow GenerateItem, because the clear before it resets buff.
			item.buff = (item.buff & ~BuffUniqueOffsetMask) | ((offset << 1) & BuffUniqueOffsetMask);
		}
	}
	if (!MultiplayerFlag && item.uid >= 0 && item.uid < UniqueDropFlagCount)
		UniqueItemDropFlags[item.uid] = true;
}

void GenerateUsefulItem(Item &item, uint32_t seed, int level)
{
	item.seed = seed;
	SetGameRandomSeed(seed);
	int16_t choice = IDI_MANA;
	if (AshmournActive) {
		// From level 2 on, healing, mana and portal each have two chances in seven and oil has
		// one. Below level 2 the portal's two go to healing and mana.
		switch (GameRandomBelow(7)) {
		case 0: choice = level < 2 ? IDI_HEAL : IDI_PORTAL; break;
		case 1:
		case 2: choice = IDI_HEAL; break;
		case 3: choice = level < 2 ? IDI_MANA : IDI_PORTAL; break;
		case 4:
		case 5: choice = IDI_MANA; break;
		default: choice = IDI_OIL; break;
		}
	} else {
		choice = GameRandomBelow(2) == 1 ? IDI_HEAL : IDI_MANA;
		// The level is tested first, so at level 1 the second draw is not made.
		if (level > 1 && GameRandomOneIn(3))
			choice = IDI_PORTAL;
	}
	if (!IsBaseItemRow(choice)) {
		ClearKeepingPosition(item);
		return;
	}
	// Takes the full level, where GenerateItem passes half.
	RollItemAttributes(item, choice, level);
	item.createInfo = static_cast<uint16_t>(level | CreateUseful);
	GetFloorServices().SetUpItemAnimation(item);
}

std::string ComposeMagicItemName(std::string_view base, std::optional<std::string_view> prefix, std::optional<std::string_view> suffix,
    bool translate)
{
	auto affix = [&](std::string_view name) { return Translated(name, translate); };
	// The numbered placeholders let a translated pattern change the word order. The base is
	// inserted as given, so a caller that wants it translated must pass it that way.
	if (prefix.has_value() && suffix.has_value())
		return fmt::format(fmt::runtime(Translated("{0} {1} of {2}", translate)), affix(*prefix), base, affix(*suffix));
	if (prefix.has_value())
		return fmt::format(fmt::runtime(Translated("{0} {1}", translate)), affix(*prefix), base);
	if (suffix.has_value())
		return fmt::format(fmt::runtime(Translated("{0} of {1}", translate)), base, affix(*suffix));
	return std::string(base);
}

std::string ComposeStaffName(const ItemData &base, SpellID spell, bool translate)
{
	auto compose = [&](std::string_view baseName) {
		return fmt::format(fmt::runtime(translate ? TranslateWithContext("spell", "{0} of {1}") : std::string_view { "{0} of {1}" }),
		    Translated(baseName, translate), TranslatedSpellName(spell, translate));
	};
	std::string name = compose(base.name);
	// The spell name counts towards the width, so the same staff can need its short name with one
	// spell and not with another.
	if (NameTooWide(name))
		name = compose(base.shortName);
	return name;
}

std::string ComposeMagicStaffName(const ItemData &base, SpellID spell, std::string_view prefix, bool translate, std::optional<bool> useShortName)
{
	auto compose = [&](std::string_view baseName) {
		return fmt::format(fmt::runtime(translate ? TranslateWithContext("spell", "{0} {1} of {2}") : std::string_view { "{0} {1} of {2}" }),
		    Translated(prefix, translate), Translated(baseName, translate), TranslatedSpellName(spell, translate));
	};
	// A given choice is followed without measuring, so the name keeps that form whatever its
	// width.
	if (useShortName.has_value())
		return compose(*useShortName ? base.shortName : base.name);
	std::string name = compose(base.name);
	if (NameTooWide(name))
		name = compose(base.shortName);
	return name;
}

ReplayedAffixes ReplayAffixChoice(int minLevel, int maxLevel, uint8_t itemTypes, bool onlyGood)
{
	// The generator must stand where it stood when the affixes were first rolled, and the
	// arguments must match. Draws for the suffix's power are not skipped, as no choice follows
	// them, so the generator ends at another point than after real generation.
	const ChosenAffixes chosen = ChooseAffixRowsWith(
	    minLevel, maxLevel, itemTypes, onlyGood, [](const ItemAffixData &prefix) { DiscardGameRandom(PowerDraws(prefix.power.type)); },
	    [](const ItemAffixData &) {});
	return { chosen.prefix, chosen.suffix };
}

const ItemAffixData *ReplayStaffPrefixChoice(int level, bool onlyGood)
{
	// Needs the generator at the point where RollStaffPrefix started, which is after the draws for
	// the spell and its charges.
	return ChooseStaffPrefix(level, onlyGood);
}

} // namespace morvellian

#pragma once
// Item generation: every item is a pure function of its base item index, a 32-bit seed, a creation level
// and a few creation flags. Generation seeds the shared game generator with the item's seed and draws a
// fixed sequence from it, so that the same inputs rebuild the same item on every machine and from saved
// games; the order and number of draws is part of that contract. The game generator is left where the
// item's own draws ended.
//
// Here: the choice of a base item, base attributes, books, staff spells, oils and gold, affixes, uniques,
// durability, names and values, the rule that gives each unique out only once per single-player game, and
// the functions that create items on the floor. A request that can never be met (no spell qualifies for a
// book or staff, a wanted spell or picture that the draw cannot give) fails the creation: the item is left
// empty and nothing is put on the floor.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/rectangle.hpp"
#include "items/item.hpp"
#include "items/item_data.hpp"

namespace morvellian {

struct Player;

inline constexpr int UniqueDropFlagCount = 128;
/// Which uniques a single-player game already gave out (saved with the game).
extern std::array<bool, UniqueDropFlagCount> UniqueItemDropFlags;
void ClearUniqueDropFlags();

/// The player whose attributes generation reads: the local player, or an empty record when there is none.
[[nodiscard]] const Player &GeneratingPlayer();
/// The item level of the map the local player is on.
[[nodiscard]] int ItemLevelOfCurrentMap();
/// The base row exists and may appear under the current rules (expansion, "Test Bard").
[[nodiscard]] bool IsItemAvailable(int index);

/// Which base rows a random choice may take.
using ItemPredicate = std::function<bool(const ItemData &)>;
ItemPredicate AnyItemPredicate(int maxLevel);
ItemPredicate GoodItemPredicate(int maxLevel);
/// miscId -1 accepts every misc kind.
ItemPredicate ItemOfTypePredicate(int maxLevel, ItemType type, int miscId);
ItemPredicate SmithItemPredicate(int minLevel, int maxLevel);
ItemPredicate PremiumItemPredicate(int minLevel, int maxLevel);
ItemPredicate WitchItemPredicate(int minLevel, int maxLevel);
ItemPredicate HealerItemPredicate(const Player &player, int minLevel, int maxLevel);
ItemPredicate SameItemTypePredicate(int baseIndex);

/// A random base row among the available ones the predicate accepts, by drop rate when weighted, else
/// evenly; one draw. -1 (and no draw) when no row qualifies.
[[nodiscard]] int16_t SelectRandomBaseItem(bool weighted, const ItemPredicate &predicate);

/// Clears the item and copies the base row into it without drawing (starting items, gold piles, ears).
void SetItemBaseAttributes(Item &item, int16_t base);
/// A new seed for the item from the game generator.
void SetItemSeed(Item &item);
/// The first base row of the misc id that drops at all; -1 for none.
[[nodiscard]] int FindBaseItemByMiscId(int miscId);
/// Copies the base row and rolls the armour, a book's spell, an oil's kind or a gold amount. False (and an
/// empty item) when the row is not in the table or a book finds no spell.
bool RollItemAttributes(Item &item, int16_t base, int level);
/// The level of the bonus roll, or -1 for none.
[[nodiscard]] int GetItemBaseLevel(int level, item_misc_id miscId, bool onlyGood, bool chance15);
/// Affixes or a staff spell by item type; false when a staff finds no spell.
bool RollItemBonus(const Player &player, Item &item, int minLevel, int maxLevel, bool onlyGood, bool allowSpells);
/// Picks and applies a prefix and (or) a suffix; true when at least one was chosen.
bool ChooseAffixes(const Player &player, Item &item, int minLevel, int maxLevel, uint8_t itemTypes, bool onlyGood);
/// `ChooseAffixes`, then the identified name and value.
void RollAffixes(const Player &player, Item &item, int minLevel, int maxLevel, uint8_t itemTypes, bool onlyGood);
void ApplyAffix(const Player &player, Item &item, const ItemAffixData &affix);
/// A spell with charges (or, one time in four without the expansion rules, affixes); false when no spell
/// qualifies.
bool RollStaffSpell(const Player &player, Item &item, int level, bool onlyGood);
void RollStaffPrefix(const Player &player, Item &item, int level, bool onlyGood);
bool RollBookSpell(Item &item, int level);
void RollOilKind(Item &item, int level);
/// The unique rows of that base whose level is at most the level, in table order.
[[nodiscard]] std::vector<uint8_t> ListUniqueCandidates(int level, UniqueBaseItem base);
void ApplyUnique(const Player &player, Item &item, int unique);
/// The prefix and suffix that `ChooseAffixes` would take from the generator's current state, without
/// applying them: the draws a prefix's power makes when applied are skipped. Replays an item's name.
struct ReplayedAffixes {
	const ItemAffixData *prefix = nullptr;
	const ItemAffixData *suffix = nullptr;
};
ReplayedAffixes ReplayAffixChoice(int minLevel, int maxLevel, uint8_t itemTypes, bool onlyGood);
/// The staff prefix that `RollStaffPrefix` would take, without applying it.
const ItemAffixData *ReplayStaffPrefixChoice(int level, bool onlyGood);
/// The value of a magic item once identified: its affixes' additions and multipliers.
void RecalculateMagicItemValue(Item &item);

/// The whole generation of a dropped or stocked item. The caller passes a cleared item and then sets up
/// the floor animation. A failed creation leaves the item empty.
void GenerateItem(const Player &player, Item &item, int16_t base, uint32_t seed, int level, int uniqueChance, bool onlyGood, bool pregenerated,
    unsigned uniqueOffset = 0, bool notUnique = false);
/// Single-player rule that a unique is given out only once; runs right after `GenerateItem` for drops.
void EnforceUniqueOncePerGame(Item &item, int16_t base, int level, int uniqueChance, bool onlyGood, bool pregenerated);
/// A potion or portal scroll (or an oil) of the useful draw.
void GenerateUsefulItem(Item &item, uint32_t seed, int level);

std::string ComposeMagicItemName(std::string_view base, std::optional<std::string_view> prefix, std::optional<std::string_view> suffix,
    bool translate);
std::string ComposeStaffName(const ItemData &base, SpellID spell, bool translate);
/// `useShortName`, when given, decides the fall-back to the base's short name instead of the width.
std::string ComposeMagicStaffName(const ItemData &base, SpellID spell, std::string_view prefix, bool translate,
    std::optional<bool> useShortName = std::nullopt);

// Creating items on the floor: nothing is made when the level holds 127 floor items. Each takes a new seed
// from the game generator right before the generation that uses it.
void SpawnItemFromBaseAt(Point position, int16_t base, bool onlyGood, bool send, bool delta, bool spawn);
void SpawnRandomItemAt(Point position, bool onlyGood, bool send, bool delta);
void SpawnRandomItemOfType(Point position, bool onlyGood, ItemType type, int miscId, bool send, bool delta, bool spawn);
void SpawnUsefulItemAt(Point position, bool send);
void SpawnSpellBookAt(Point position, SpellID spell, bool send, bool delta);
void SpawnMagicItemAt(Point position, int level, ItemType type, int miscId, uint8_t graphic, bool send, bool delta, bool spawn);
void SpawnAmuletAt(Point position, int level, bool send, bool delta, bool spawn);
void SpawnMagicArmorAt(Point position, ItemType type, uint8_t graphic, bool send, bool delta);
void SpawnMagicWeaponAt(Point position, ItemType type, uint8_t graphic, bool send, bool delta);

} // namespace morvellian

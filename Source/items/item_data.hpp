#pragma once
// The item data tables: base items (txtdata\items\itemdat.tsv), unique items (unique_itemdat.tsv) and the
// magic prefixes and suffixes (item_prefixes.tsv, item_suffixes.tsv), with the mapping-id indexes through
// which saved games name base and unique items.
//
// `LoadItemData` rebuilds all of them in a fixed order and raises the script events "ItemDataLoaded" and
// "UniqueItemDataLoaded" after the base and the unique rows are in, so that mods append their rows there
// (the scripts' "addItemDataFromTsv", "addUniqueItemDataFromTsv"). Every error in a table ends the program
// with a message that names the file, row and column; no partial table is used. Other code reads the tables by
// position and must not keep pointers to rows across a load or an addition.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/data_file.hpp"
#include "items/item_vocabularies.hpp"
#include "world/spell_data.hpp"

namespace morvellian {

struct ItemData {
	uint8_t dropRate = 0;
	item_class itemClass = item_class::None;
	item_equip_type equipType = item_equip_type::None;
	uint8_t cursorGraphic = 0;
	ItemType itemType = ItemType::Misc;
	UniqueBaseItem uniqueBaseItem = 0;
	std::string name;
	std::string shortName;
	uint8_t minMonsterLevel = 0;
	uint8_t durability = 0;
	uint8_t minDamage = 0;
	uint8_t maxDamage = 0;
	uint8_t minArmor = 0;
	uint8_t maxArmor = 0;
	uint8_t minStrength = 0;
	uint8_t minMagic = 0;
	uint8_t minDexterity = 0;
	ItemSpecialEffect specialEffects = ItemSpecialEffect::None;
	item_misc_id miscId = item_misc_id::None;
	SpellID spell = SpellID::Null;
	bool usable = false;
	uint16_t value = 0;
	int32_t mappingId = 0;
};

/// One power of a unique item or an affix: an effect and its two parameters.
struct ItemPower {
	item_effect_type type = item_effect_type::Invalid;
	int32_t value1 = 0;
	int32_t value2 = 0;
};

inline constexpr int MaxUniquePowers = 6;

struct UniqueItemData {
	std::string name;
	uint8_t cursorGraphic = 0;
	UniqueBaseItem uniqueBaseItem = 0;
	int8_t minLevel = 0;
	uint8_t numPowers = 0;
	int32_t value = 0;
	std::array<ItemPower, MaxUniquePowers> powers {};
	int32_t mappingId = 0;
};

struct ItemAffixData {
	std::string name;
	ItemPower power;
	int8_t minLevel = 0;
	uint8_t itemTypes = 0; ///< AffixItemType flags
	AffixAlignment alignment = AffixAlignment::Any;
	uint8_t chance = 0;
	bool useful = false;
	int32_t minVal = 0;
	int32_t maxVal = 0;
	int32_t multVal = 0;
};

/// The most base item rows: an item names its row in a signed 16-bit number.
inline constexpr std::size_t MaxItemRows = 32767;
/// The most unique item rows: single-player games keep one drop flag for each (saved as 128 bytes).
inline constexpr std::size_t MaxUniqueItemRows = 128;
/// The most candidates one random affix choice holds: for each kind of item, the chances of the affixes
/// of one table that fit it add up to at most this.
inline constexpr unsigned MaxAffixCandidates = 256;

extern std::vector<ItemData> ItemTable;
/// The index names a row of the base item table (indexes from saves or the network may name none).
[[nodiscard]] inline bool IsBaseItemRow(int index)
{
	return index >= 0 && static_cast<std::size_t>(index) < ItemTable.size();
}
extern std::unordered_map<int32_t, int16_t> ItemMappingIndex;
extern std::vector<UniqueItemData> UniqueItemTable;
extern std::unordered_map<int32_t, int32_t> UniqueItemMappingIndex;
extern std::vector<ItemAffixData> ItemPrefixTable;
extern std::vector<ItemAffixData> ItemSuffixTable;

/// Appends every row of the loaded base item file; row r gets mapping id baseMappingId + r. The name is
/// used in messages only.
void LoadItemDatFromFile(DataFile &file, std::string_view fileName, int32_t baseMappingId);
/// The same for the unique item table.
void LoadUniqueItemDatFromFile(DataFile &file, std::string_view fileName, int32_t baseMappingId);
/// Replaces the affix table with the rows of the prefix or suffix file at the path.
void LoadItemAffixFile(std::string_view path, std::vector<ItemAffixData> &table);

/// Reads the three columns of a power (effect name, value1, value2) named `prefix`, `prefix`.value1 and
/// `prefix`.value2 in messages. With `fieldExamined` the cursor already stands on the effect column.
void ReadItemPower(DataFileField &field, std::string_view prefix, ItemPower &power, bool fieldExamined = false);

/// Loads or reloads the four tables, giving scripts their turn after the base and the unique rows.
void LoadItemData();

/// The row of a mapping id, or none.
std::optional<int16_t> FindItemByMappingId(int32_t mappingId);
std::optional<int32_t> FindUniqueItemByMappingId(int32_t mappingId);

} // namespace morvellian

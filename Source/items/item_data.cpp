/*
 * Fills the global item tables from tab-separated files. Base and unique rows share one append
 * routine, which enters each row's mapping id in an index beside the table, so scripts can add
 * rows through the same functions after the built-in file is in. Affix files replace their table
 * instead and carry no mapping ids. A reload clears each table together with its index before it
 * reads, and a bad row ends the program rather than being skipped.
 */
#include "items/item_data.hpp"

#include <fmt/format.h>

#include "data/data_field_readers.hpp"
#include "data/services.hpp"
#include "items/data_reader_services.hpp"
#include "lua/lua_events.hpp"
#include "text/translate.hpp"

namespace morvellian {

// The mapping indexes hold positions in these vectors, so a table and its index must be cleared
// and extended together.
std::vector<ItemData> ItemTable;
std::unordered_map<int32_t, int16_t> ItemMappingIndex;
std::vector<UniqueItemData> UniqueItemTable;
std::unordered_map<int32_t, int32_t> UniqueItemMappingIndex;
std::vector<ItemAffixData> ItemPrefixTable;
std::vector<ItemAffixData> ItemSuffixTable;

namespace {

constexpr std::string_view ItemDatPath = "txtdata\\items\\itemdat.tsv";
constexpr std::string_view UniqueItemDatPath = "txtdata\\items\\unique_itemdat.tsv";
constexpr std::string_view PrefixesPath = "txtdata\\items\\item_prefixes.tsv";
constexpr std::string_view SuffixesPath = "txtdata\\items\\item_suffixes.tsv";

[[noreturn]] void FailAdding(std::string_view caption, std::string_view pattern, auto... args)
{
	// The pattern is translated before it is filled in, so a translation must use placeholders
	// that fit the same arguments.
	DataFatalErrorAndExit(TranslateText(caption), fmt::format(fmt::runtime(TranslateText(pattern)), args...));
}

int32_t MappingIdOfRow(int32_t baseMappingId, unsigned row)
{
	// The sum is made in unsigned arithmetic, so a large base wraps instead of overflowing a
	// signed number: base 2147483647 with row 1 gives -2147483648.
	return static_cast<int32_t>(static_cast<uint32_t>(baseMappingId) + row);
}

void ReadItemDataRow(DataFileField &field, ItemData &item)
{
	NextDataFieldOrDie(field); // column 1 names the row for people only
	// Each read moves the cursor on by one field, so the order of these statements is the column
	// order of the file. Moving one line shifts the meaning of the columns.
	item.dropRate = ReadDataFieldInt<uint8_t>(field, "dropRate");
	item.itemClass = ReadNamedFieldOrDie(field, "class", ParseItemClass);
	item.equipType = ReadNamedFieldOrDie(field, "equipType", ParseItemEquipType);
	item.cursorGraphic = ReadNamedFieldOrDie(field, "cursorGraphic", ParseItemCursorGraphic);
	item.itemType = ReadNamedFieldOrDie(field, "itemType", ParseItemType);
	item.uniqueBaseItem = ReadNamedFieldOrDie(field, "uniqueBaseItem", ParseOrDefineUniqueBaseItem);
	item.name = ReadDataFieldText(field);
	item.shortName = ReadDataFieldText(field);
	item.minMonsterLevel = ReadDataFieldInt<uint8_t>(field, "minMonsterLevel");
	item.durability = ReadDataFieldInt<uint8_t>(field, "durability");
	item.minDamage = ReadDataFieldInt<uint8_t>(field, "minDamage");
	item.maxDamage = ReadDataFieldInt<uint8_t>(field, "maxDamage");
	item.minArmor = ReadDataFieldInt<uint8_t>(field, "minArmor");
	item.maxArmor = ReadDataFieldInt<uint8_t>(field, "maxArmor");
	item.minStrength = ReadDataFieldInt<uint8_t>(field, "minStrength");
	item.minMagic = ReadDataFieldInt<uint8_t>(field, "minMagic");
	item.minDexterity = ReadDataFieldInt<uint8_t>(field, "minDexterity");
	// The flags are collected as a plain 32-bit number and only then turned into the enum type.
	item.specialEffects = static_cast<ItemSpecialEffect>(ParseDataRecordsWithCallback<uint32_t>(field, "specialEffects", ParseItemSpecialEffect));
	item.miscId = ReadNamedFieldOrDie(field, "miscId", ParseItemMiscId);
	item.spell = ReadNamedFieldOrDie(field, "spell", ParseSpellId);
	item.usable = ReadDataBool(field, "usable");
	item.value = ReadDataFieldInt<uint16_t>(field, "value");
}

void ReadUniqueItemRow(DataFileField &field, UniqueItemData &unique)
{
	unique.name = ReadDataFieldText(field);
	unique.cursorGraphic = ReadNamedFieldOrDie(field, "cursorGraphic", ParseItemCursorGraphic);
	unique.uniqueBaseItem = ReadNamedFieldOrDie(field, "uniqueBaseItem", ParseUniqueBaseItem);
	unique.minLevel = ReadDataFieldInt<int8_t>(field, "minLevel");
	unique.value = ReadDataFieldInt<int32_t>(field, "value");
	unique.numPowers = 0;
	// The first empty effect column ends the list. With two powers filled in, the pass with i = 2
	// breaks, `numPowers` is 2 and the remaining entries keep their Invalid default. With all six
	// filled in, the loop ends by its own bound.
	for (int i = 0; i < MaxUniquePowers; ++i) {
		NextDataFieldOrDie(field);
		if (field.text().empty())
			break;
		++unique.numPowers;
		// The cursor already moved to the effect column for the empty test. Without the flag, the
		// reader would step past it and take value1 for the effect name.
		ReadItemPower(field, fmt::format("power{}", i), unique.powers[i], /*fieldExamined=*/true);
	}
}

void ReadAffixRow(DataFileField &field, ItemAffixData &affix)
{
	affix.name = ReadDataFieldText(field);
	ReadItemPower(field, "power", affix.power);
	affix.minLevel = ReadDataFieldInt<int8_t>(field, "minLevel");
	ReadFlagListField8(field, "itemTypes", affix.itemTypes, ParseAffixItemType);
	affix.alignment = ReadNamedFieldOrDie(field, "alignment", ParseAffixAlignment);
	affix.chance = ReadDataFieldInt<uint8_t>(field, "chance");
	affix.useful = ReadDataBool(field, "useful");
	affix.minVal = ReadDataFieldInt<int32_t>(field, "minVal");
	affix.maxVal = ReadDataFieldInt<int32_t>(field, "maxVal");
	affix.multVal = ReadDataFieldInt<int32_t>(field, "multVal");
}

/// The messages of a table whose rows carry mapping ids.
struct MappedRowTexts {
	std::string_view caption;
	// Its placeholder receives `maxRows`.
	std::string_view full;
	// Its placeholder receives the mapping id; the result is then set into a sentence that gives
	// the place in the file.
	std::string_view duplicate;
	std::size_t maxRows;
};

/// Appends every row of the file, row r with mapping id base + r entered in the index; a full table or a
/// mapping id already taken ends the program (the refused row is not kept).
template <typename Row, typename Position, typename ReadRow>
void AppendMappedRows(DataFile &file, std::string_view fileName, int32_t baseMappingId, std::vector<Row> &table,
    std::unordered_map<int32_t, Position> &index, ReadRow &&readRow, const MappedRowTexts &texts)
{
	file.SkipHeaderOrDie(fileName);
	// The table may already hold rows from an earlier file, so the new count is added to the
	// present size.
	table.reserve(table.size() + file.CountRecords());
	// Counts from 0 for each file, not for the table: a file with base 1000 appended to a table of
	// 100 rows gives its first row mapping id 1000 at position 100.
	unsigned row = 0;
	for (DataFileRecord record = file.FirstRecord(); !record.AtEnd(); NextDataRecord(record), ++row) {
		// Tested before the row is added, so a table may be filled exactly. With a limit of 128,
		// the 128th row is accepted and the 129th is refused.
		if (table.size() >= texts.maxRows)
			FailAdding(texts.caption, texts.full, texts.maxRows);
		Row &entry = table.emplace_back();
		DataFileField field = record.Fields(fileName);
		readRow(field, entry);
		entry.mappingId = MappingIdOfRow(baseMappingId, row);
		// `emplace` leaves an existing entry alone and reports false, so a taken id is noticed
		// without the earlier row losing its place in the index.
		if (!index.emplace(entry.mappingId, static_cast<Position>(table.size() - 1)).second) {
			// Copied because `pop_back` destroys the row that `entry` refers to.
			const int32_t mappingId = entry.mappingId;
			table.pop_back();
			// The mapping id is the row's: the place named is the row's first column.
			const std::string duplicate = fmt::format(fmt::runtime(TranslateText(texts.duplicate)), mappingId);
			DataFatalErrorAndExit(TranslateText(texts.caption),
			    fmt::format(fmt::runtime(TranslateText("{0} In {1} at row {2} and column {3}.")), duplicate, fileName, record.row(), 0));
		}
	}
	table.shrink_to_fit();
}

/// Refuses an affix table from which one random choice could draw more candidates than it holds.
void CheckAffixCandidateLimit(std::string_view path, const std::vector<ItemAffixData> &table)
{
	for (const VocabularyName &kind : AffixItemTypeNames()) {
		// An affix that fits several kinds counts in full for each of them: chance 4 with two
		// flags adds 4 to both totals. The sum is wider than the 8-bit chances, which could not
		// hold the limit of 256.
		unsigned total = 0;
		for (const ItemAffixData &affix : table) {
			if ((affix.itemTypes & kind.value) != 0)
				total += affix.chance;
		}
		// A total of exactly 256 still passes.
		if (total > MaxAffixCandidates) {
			FailAdding("Loading Item Data Failed", "The affixes of {} for item type {} have a total chance of {}, more than the limit of {}.", path,
			    kind.name, total, MaxAffixCandidates);
		}
	}
}

} // namespace

void ReadItemPower(DataFileField &field, std::string_view prefix, ItemPower &power, bool fieldExamined)
{
	if (!fieldExamined)
		NextDataFieldOrDie(field);
	auto type = ParseItemEffectType(field.text());
	// The report has to end the program, since the next statement reads the parsed value without
	// another test.
	if (!type.has_value())
		ReportDataFieldError(DataFieldErrorKind::InvalidValue, field.path(), prefix, field, type.error());
	power.type = *type;
	// The prefix only builds the column name for messages, such as "power0.value1" for the first
	// power of a unique item.
	ReadOptionalIntFieldOrDie<int32_t>(field, fmt::format("{}.value1", prefix), power.value1);
	ReadOptionalIntFieldOrDie<int32_t>(field, fmt::format("{}.value2", prefix), power.value2);
}

void LoadItemDatFromFile(DataFile &file, std::string_view fileName, int32_t baseMappingId)
{
	// Rows are added without clearing, which lets scripts extend the table. The limit of 32767
	// rows keeps the highest position, 32766, within the index's 16-bit numbers.
	AppendMappedRows(file, fileName, baseMappingId, ItemTable, ItemMappingIndex, ReadItemDataRow,
	    MappedRowTexts { "Adding Item Failed", "Could not add an item, since the maximum item number of {} has already been reached.",
	        "An item already exists for mapping ID {}.", MaxItemRows });
}

void LoadUniqueItemDatFromFile(DataFile &file, std::string_view fileName, int32_t baseMappingId)
{
	AppendMappedRows(file, fileName, baseMappingId, UniqueItemTable, UniqueItemMappingIndex, ReadUniqueItemRow,
	    MappedRowTexts { "Adding Unique Item Failed", "Could not add a unique item, since the maximum unique item number of {} has already been reached.",
	        "A unique item already exists for mapping ID {}.", MaxUniqueItemRows });
}

void LoadItemAffixFile(std::string_view path, std::vector<ItemAffixData> &table)
{
	// Opened before the table is cleared, so the old rows stay in place until the file has been
	// loaded.
	DataFile file = LoadDataFileOrDie(path);
	file.SkipHeaderOrDie(path);
	table.clear();
	table.reserve(file.CountRecords());
	for (DataFileRecord record = file.FirstRecord(); !record.AtEnd(); NextDataRecord(record)) {
		DataFileField field = record.Fields(path);
		ReadAffixRow(field, table.emplace_back());
	}
	table.shrink_to_fit();
	// The totals depend on the whole table, so this can run only after the last row.
	CheckAffixCandidateLimit(path, table);
}

void LoadItemData()
{
	{
		DataFile file = LoadDataFileOrDie(ItemDatPath);
		// The loader below only appends. Were the index left filled on a reload, the first
		// repeated mapping id would count as a duplicate and end the program.
		ItemTable.clear();
		// Must come before the base rows are read, because reading them can define such names
		// again.
		CustomUniqueBaseItemNames.clear();
		ItemMappingIndex.clear();
		LoadItemDatFromFile(file, ItemDatPath, 0);
	}
	// Raised before the unique table is cleared and filled, so unique rows added during this event
	// would be lost; they belong to the second event.
	LuaItemDataLoaded();
	{
		DataFile file = LoadDataFileOrDie(UniqueItemDatPath);
		UniqueItemTable.clear();
		UniqueItemMappingIndex.clear();
		LoadUniqueItemDatFromFile(file, UniqueItemDatPath, 0);
	}
	LuaUniqueItemDataLoaded();
	// The affix tables come last and raise no event of their own.
	LoadItemAffixFile(PrefixesPath, ItemPrefixTable);
	LoadItemAffixFile(SuffixesPath, ItemSuffixTable);
}

std::optional<int16_t> FindItemByMappingId(int32_t mappingId)
{
	const auto it = ItemMappingIndex.find(mappingId);
	// An optional keeps "not found" apart from row 0, which is a valid result.
	return it == ItemMappingIndex.end() ? std::nullopt : std::optional<int16_t>(it->second);
}

std::optional<int32_t> FindUniqueItemByMappingId(int32_t mappingId)
{
	const auto it = UniqueItemMappingIndex.find(mappingId);
	return it == UniqueItemMappingIndex.end() ? std::nullopt : std::optional<int32_t>(it->second);
}

} // namespace morvellian

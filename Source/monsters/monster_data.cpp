/*
 * Turns two tab-separated files into the global tables of monster types and unique monsters,
 * converting named cells through parsers that return either a value or an error text. A full load
 * runs in a fixed order: base type rows, the scripts' turn, base unique rows, the scripts' turn
 * again. The order matters because a unique row finds its type by name among the ids that the type
 * rows registered. Both row loaders add to whatever the global tables hold, so they also serve for
 * extra files between or after the base loads. A bad row ends the program, so the loaders return
 * no error.
 */
#include "monsters/monster_data.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include <fmt/format.h>

#include "data/data_field_readers.hpp"
#include "data/services.hpp"
#include "lua/lua_events.hpp"
#include "text/translate.hpp"
#include "world/data_reader_services.hpp"
#include "world/text_ids.hpp"

namespace morvellian {

std::vector<MonsterTypeRecord> MonsterTypeTable;
std::vector<UniqueMonsterRecord> UniqueMonsterTable;
// Maps each id that is not built in to its slot in MonsterTypeTable. Built-in names never get in
// here, because the row loader looks in IdNames first. It must be cleared together with the table,
// or its slots would point at rows that are gone.
StringMap<int16_t> ExtraMonsterTypeIds;
std::vector<std::string> MonsterSpriteNames;

namespace {

constexpr std::string_view MonstDatPath = "txtdata\\monsters\\monstdat.tsv";
constexpr std::string_view UniqueMonstDatPath = "txtdata\\monsters\\unique_monstdat.tsv";
constexpr std::string_view LoadFailedCaption = "Loading Monster Data Failed";
constexpr std::string_view UnknownEnumValue = "Unknown enum value";

// The name at position k is the id k - 1.
// clang-format off
constexpr std::array<std::string_view, 140> IdNames {
	"MT_INVALID", "MT_NZOMBIE", "MT_BZOMBIE", "MT_GZOMBIE", "MT_YZOMBIE", "MT_RFALLSP", "MT_DFALLSP", "MT_YFALLSP",
	"MT_BFALLSP", "MT_WSKELAX", "MT_TSKELAX", "MT_RSKELAX", "MT_XSKELAX", "MT_RFALLSD", "MT_DFALLSD", "MT_YFALLSD",
	"MT_BFALLSD", "MT_NSCAV", "MT_BSCAV", "MT_WSCAV", "MT_YSCAV", "MT_WSKELBW", "MT_TSKELBW", "MT_RSKELBW", "MT_XSKELBW",
	"MT_WSKELSD", "MT_TSKELSD", "MT_RSKELSD", "MT_XSKELSD", "MT_INVILORD", "MT_SNEAK", "MT_STALKER", "MT_UNSEEN",
	"MT_ILLWEAV", "MT_LRDSAYTR", "MT_NGOATMC", "MT_BGOATMC", "MT_RGOATMC", "MT_GGOATMC", "MT_FIEND", "MT_BLINK",
	"MT_GLOOM", "MT_FAMILIAR", "MT_NGOATBW", "MT_BGOATBW", "MT_RGOATBW", "MT_GGOATBW", "MT_NACID", "MT_RACID", "MT_BACID",
	"MT_XACID", "MT_SKING", "MT_CLEAVER", "MT_FAT", "MT_MUDMAN", "MT_TOAD", "MT_FLAYED", "MT_WYRM", "MT_CAVSLUG",
	"MT_DVLWYRM", "MT_DEVOUR", "MT_NMAGMA", "MT_YMAGMA", "MT_BMAGMA", "MT_WMAGMA", "MT_HORNED", "MT_MUDRUN", "MT_FROSTC",
	"MT_OBLORD", "MT_BONEDMN", "MT_REDDTH", "MT_LTCHDMN", "MT_UDEDBLRG", "MT_INCIN", "MT_FLAMLRD", "MT_DOOMFIRE",
	"MT_HELLBURN", "MT_STORM", "MT_RSTORM", "MT_STORML", "MT_MAEL", "MT_BIGFALL", "MT_WINGED", "MT_GARGOYLE",
	"MT_BLOODCLW", "MT_DEATHW", "MT_MEGA", "MT_GUARD", "MT_VTEXLRD", "MT_BALROG", "MT_NSNAKE", "MT_RSNAKE", "MT_BSNAKE",
	"MT_GSNAKE", "MT_NBLACK", "MT_RTBLACK", "MT_BTBLACK", "MT_RBLACK", "MT_UNRAV", "MT_HOLOWONE", "MT_PAINMSTR",
	"MT_REALWEAV", "MT_SUCCUBUS", "MT_SNOWWICH", "MT_HLSPWN", "MT_SOLBRNR", "MT_COUNSLR", "MT_MAGISTR", "MT_CABALIST",
	"MT_ADVOCATE", "MT_GOLEM", "MT_VHORAK", "MT_DARKMAGE", "MT_HELLBOAR", "MT_STINGER", "MT_PSYCHORB", "MT_ARACHNON",
	"MT_FELLTWIN", "MT_HORKSPWN", "MT_VENMTAIL", "MT_NECRMORB", "MT_SPIDLORD", "MT_LASHWORM", "MT_TORCHANT",
	"MT_HORKDMN", "MT_DEFILER", "MT_GRAVEDIG", "MT_TOMBRAT", "MT_FIREBAT", "MT_SKLWING", "MT_LICH", "MT_CRYPTDMN",
	"MT_HELLBAT", "MT_BONEDEMN", "MT_ARCHLICH", "MT_BICLOPS", "MT_FLESTHNG", "MT_REAPER", "MT_DARAZO",
	"NUM_DEFAULT_MTYPES",
};
// clang-format on

// clang-format off
constexpr std::array<std::string_view, 41> AiNames {
	"Invalid", "Zombie", "Fat", "SkeletonMelee", "SkeletonRanged", "Scavenger", "Rhino", "GoatMelee", "GoatRanged",
	"Fallen", "Magma", "SkeletonKing", "Bat", "Gargoyle", "Butcher", "Succubus", "Sneak", "Storm", "FireMan", "Vodirev",
	"Acid", "AcidUnique", "Golem", "Duve", "Dezozidov", "Snake", "Counselor", "Mega", "Vhorak", "Vadavaz",
	"VadavazSuccubus", "Zivuravar", "Warlord", "FireBat", "Torchant", "HorkDemon", "Lich", "ArchLich", "Psychorb",
	"Necromorb", "BoneDemon",
};
// clang-format on

struct NamedBits {
	std::string_view name;
	// The bits are stored beside the name instead of being derived from the position, because the
	// values have gaps: the resistances go from 0x20 straight to 0x80.
	uint16_t bits;
};

// clang-format off
constexpr NamedBits AbilityFlagNames[] {
	{ "HIDDEN", MFLAG_HIDDEN }, { "LOCK_ANIMATION", MFLAG_LOCK_ANIMATION }, { "ALLOW_SPECIAL", MFLAG_ALLOW_SPECIAL },
	{ "TARGETS_MONSTER", MFLAG_TARGETS_MONSTER }, { "GOLEM", MFLAG_GOLEM }, { "QUEST_COMPLETE", MFLAG_QUEST_COMPLETE },
	{ "KNOCKBACK", MFLAG_KNOCKBACK }, { "SEARCH", MFLAG_SEARCH }, { "CAN_OPEN_DOOR", MFLAG_CAN_OPEN_DOOR },
	{ "NO_ENEMY", MFLAG_NO_ENEMY }, { "BERSERK", MFLAG_BERSERK }, { "NOLIFESTEAL", MFLAG_NOLIFESTEAL },
};
// clang-format on

// clang-format off
constexpr NamedBits ResistanceNames[] {
	{ "RESIST_MAGIC", RESIST_MAGIC }, { "RESIST_FIRE", RESIST_FIRE }, { "RESIST_LIGHTNING", RESIST_LIGHTNING },
	{ "IMMUNE_MAGIC", IMMUNE_MAGIC }, { "IMMUNE_FIRE", IMMUNE_FIRE }, { "IMMUNE_LIGHTNING", IMMUNE_LIGHTNING },
	{ "IMMUNE_ACID", IMMUNE_ACID },
};
// clang-format on

/// The position of the name in the list, or none.
std::optional<size_t> FindPosition(std::span<const std::string_view> names, std::string_view name)
{
	// The search is linear and needs an exact, case-sensitive match; if a name stood twice, the
	// first position would win.
	for (size_t i = 0; i < names.size(); ++i) {
		if (names[i] == name)
			return i;
	}
	return std::nullopt;
}

/// The value whose name stands at `offset` + position in the list: the enumeration's values in name order.
template <typename T>
std::expected<T, std::string> FindNamedValue(std::span<const std::string_view> names, std::string_view name, int offset = 0)
{
	// The position becomes an int before the offset is added, so that -1 works as a negative
	// number and not as a wrapped size_t. With offset -1, "Zombie" at position 1 of AiNames gives
	// 0 and "Invalid" at position 0 gives -1. The list must therefore follow the enumeration
	// without gaps.
	if (const auto position = FindPosition(names, name))
		return static_cast<T>(static_cast<int>(*position) + offset);
	return std::unexpected(std::string(UnknownEnumValue));
}

std::expected<uint16_t, std::string> FindBits(std::span<const NamedBits> names, std::string_view name)
{
	for (const NamedBits &entry : names) {
		if (entry.name == name)
			return entry.bits;
	}
	return std::unexpected(std::string(UnknownEnumValue));
}

// Being noreturn, it lets the loaders go on after a failed check without an else branch.
[[noreturn]] void FailLoading(std::string_view pattern, auto... args)
{
	// The pattern is translated before it is formatted, so fmt can only check it at run time; a
	// translation has to keep placeholders that fit the arguments.
	DataFatalErrorAndExit(TranslateText(LoadFailedCaption), fmt::format(fmt::runtime(TranslateText(pattern)), args...));
}

/// Six signed bytes joined by ",": a piece without digits is non-numeric, one beyond a signed byte out of
/// range, and fewer or more than six pieces an invalid value.
std::array<int8_t, MonsterAnimCount> ReadSixNumbersField(DataFileField &field, std::string_view column)
{
	// Moves on to the next column first, so the caller must not have advanced to it already.
	NextDataFieldOrDie(field);
	std::array<int8_t, MonsterAnimCount> values {};
	if (const std::expected<void, DataFieldErrorKind> parsed = ParseDataListField(field, values); !parsed)
		ReportDataFieldError(parsed.error(), field.path(), column, field);
	return values;
}

/// The six columns of what a hit takes from a player, the same in both tables.
template <typename Record>
void ReadPlayerDrains(DataFileField &field, Record &record)
{
	// A template because the two record types share only the names of these fields, not a base.
	// The reads follow the column order of both files, so a change here shifts both formats at
	// once.
	record.reducePlayerStrength = ReadDataFileValue(field, "reducePlayerStrength");
	record.reducePlayerMagic = ReadDataFileValue(field, "reducePlayerMagic");
	record.reducePlayerDexterity = ReadDataFileValue(field, "reducePlayerDexterity");
	record.reducePlayerVitality = ReadDataFileValue(field, "reducePlayerVitality");
	record.reducePlayerMaxHP = ReadDataFileValue(field, "reducePlayerMaxHP");
	record.reducePlayerMaxMana = ReadDataFileValue(field, "reducePlayerMaxMana");
}

void ReadMonsterTypeColumns(DataFileField &field, MonsterTypeRecord &record)
{
	// The caller has already consumed the id, the first column. Each read below takes the next
	// column, so the order of these statements is the file format, and a read that is moved or
	// left out shifts all columns after it.
	record.name = ReadDataString(field);
	NextDataFieldOrDie(field);
	const std::string_view sprite = field.text();
	const auto known = std::find(MonsterSpriteNames.begin(), MonsterSpriteNames.end(), sprite);
	// The index is taken before the name is added. For a new sprite the search ends at end(), so
	// the distance equals the old size, which is the place the new name gets: with 3 names stored,
	// a fourth gets index 3. Adding first could reallocate the vector and invalidate the iterator.
	record.spriteIndex = static_cast<uint16_t>(known - MonsterSpriteNames.begin());
	if (known == MonsterSpriteNames.end())
		MonsterSpriteNames.emplace_back(sprite);
	record.soundSuffix = ReadDataString(field);
	record.trnFile = ReadDataString(field);
	record.availability = ReadNamedFieldOrDie(field, "availability", ParseMonsterAvailability);
	record.width = ReadDataFieldInt<uint16_t>(field, "width");
	record.image = ReadDataFieldInt<uint16_t>(field, "image");
	record.hasSpecial = ReadDataBool(field, "hasSpecial");
	record.hasSpecialSound = ReadDataBool(field, "hasSpecialSound");
	record.frames = ReadSixNumbersField(field, "frames");
	record.rate = ReadSixNumbersField(field, "rate");
	record.minDunLvl = ReadDataInt8(field, "minDunLvl");
	record.maxDunLvl = ReadDataInt8(field, "maxDunLvl");
	record.level = ReadDataInt8(field, "level");
	record.hitPointsMinimum = ReadDataFieldInt<uint16_t>(field, "hitPointsMinimum");
	record.hitPointsMaximum = ReadDataFieldInt<uint16_t>(field, "hitPointsMaximum");
	record.ai = ReadNamedFieldOrDie(field, "ai", ParseMonsterAiId);
	record.abilityFlags = ParseDataRecordsWithCallback<uint16_t>(field, "abilityFlags", ParseMonsterAbilityFlag);
	record.intelligence = ReadDataFileValue(field, "intelligence");
	record.toHit = ReadDataFileValue(field, "toHit");
	record.animFrameNum = ReadDataInt8(field, "animFrameNum");
	record.minDamage = ReadDataFileValue(field, "minDamage");
	record.maxDamage = ReadDataFileValue(field, "maxDamage");
	record.toHitSpecial = ReadDataFileValue(field, "toHitSpecial");
	record.animFrameNumSpecial = ReadDataInt8(field, "animFrameNumSpecial");
	record.minDamageSpecial = ReadDataFileValue(field, "minDamageSpecial");
	record.maxDamageSpecial = ReadDataFileValue(field, "maxDamageSpecial");
	ReadPlayerDrains(field, record);
	record.armorClass = ReadDataFileValue(field, "armorClass");
	record.monsterClass = ReadNamedFieldOrDie(field, "monsterClass", ParseMonsterClass);
	// The type record keeps both resistance sets in one byte each. The highest named bit,
	// IMMUNE_ACID, is 0x80 and just fits; a higher one would need wider fields, as the unique
	// record already has.
	record.resistance = ReadDataFlagList8(field, "resistance", ParseResistanceFlag);
	record.resistanceHell = ReadDataFlagList8(field, "resistanceHell", ParseResistanceFlag);
	record.selectionRegion = ReadDataFlagList8(field, "selectionRegion", ParseSelectionRegionName);
	record.treasure = ReadNamedFieldOrDie(field, "treasure", ParseMonsterTreasure);
	record.exp = ReadDataFieldInt<uint16_t>(field, "exp");
}

/// A unique's type: a built-in id or one that a type row added; the two names that name no slot are not
/// types.
std::expected<int16_t, std::string> ParseUniqueMonsterType(std::string_view name)
{
	// The general parser accepts both names: the first would give -1, and the last 138, which is
	// the slot of the first added type, so the unique would silently take that type.
	if (name == IdNames.front() || name == IdNames.back())
		return std::unexpected(std::string("Not a monster type"));
	return ParseMonsterTypeId(name);
}

void ReadUniqueMonsterColumns(DataFileField &field, UniqueMonsterRecord &record)
{
	record.type = ReadNamedFieldOrDie(field, "type", ParseUniqueMonsterType);
	record.name = ReadDataString(field);
	record.trnName = ReadDataString(field);
	record.level = ReadDataFileValue(field, "level");
	record.maxHp = ReadDataFieldInt<uint16_t>(field, "maxHp");
	record.ai = ReadNamedFieldOrDie(field, "ai", ParseMonsterAiId);
	record.intelligence = ReadDataFileValue(field, "intelligence");
	record.minDamage = ReadDataFileValue(field, "minDamage");
	record.maxDamage = ReadDataFileValue(field, "maxDamage");
	ReadPlayerDrains(field, record);
	// The file has the resistance after the drains although the record declares it before them;
	// the order here follows the file.
	record.resistance = ParseDataRecordsWithCallback<uint16_t>(field, "resistance", ParseResistanceFlag);
	record.monsterPack = ReadNamedFieldOrDie(field, "monsterPack", ParseUniqueMonsterPack);
	record.customToHit = ReadDataFileValue(field, "customToHit");
	record.customArmorClass = ReadDataFileValue(field, "customArmorClass");
	record.talkMessage = ReadNamedFieldOrDie(field, "talkMessage", [](std::string_view text) -> std::expected<int16_t, std::string> {
		// The wrapper fits the text id parser to the result type that the column reader expects,
		// copying its error into a string and storing the id in 16 bits.
		auto id = ParseTextId(text);
		if (!id.has_value())
			return std::unexpected(std::string(id.error()));
		return *id;
	});
}

} // namespace

std::span<const std::string_view> MonsterIdNames()
{
	return IdNames;
}

std::span<const std::string_view> MonsterAiIdNames()
{
	return AiNames;
}

std::expected<int16_t, std::string> ParseMonsterTypeId(std::string_view name)
{
	// Built-in names come first and need no loaded table: "MT_BZOMBIE" at position 2 gives 1.
	// Added ids are found only after their row has been read.
	if (const auto position = FindPosition(IdNames, name))
		return static_cast<int16_t>(static_cast<int>(*position) - 1);
	if (const auto extra = ExtraMonsterTypeIds.find(name); extra != ExtraMonsterTypeIds.end())
		return extra->second;
	return std::unexpected(std::string(UnknownEnumValue));
}

std::expected<MonsterAiId, std::string> ParseMonsterAiId(std::string_view name)
{
	return FindNamedValue<MonsterAiId>(AiNames, name, -1);
}

std::expected<MonsterAvailability, std::string> ParseMonsterAvailability(std::string_view name)
{
	if (name == "Always")
		return MonsterAvailability::Always;
	if (name == "Never")
		return MonsterAvailability::Never;
	if (name == "Retail")
		return MonsterAvailability::Retail;
	return std::unexpected(std::string("Expected one of: Always, Never, or Retail"));
}

std::expected<MonsterClass, std::string> ParseMonsterClass(std::string_view name)
{
	// The names stand in the order of the enumeration's values, starting at 0, so "Animal" at
	// position 2 gives MonsterClass::Animal.
	constexpr std::string_view names[] { "Undead", "Demon", "Animal" };
	return FindNamedValue<MonsterClass>(names, name);
}

std::expected<uint16_t, std::string> ParseMonsterAbilityFlag(std::string_view name)
{
	return FindBits(AbilityFlagNames, name);
}

std::expected<uint16_t, std::string> ParseResistanceFlag(std::string_view name)
{
	return FindBits(ResistanceNames, name);
}

std::expected<uint16_t, std::string> ParseMonsterTreasure(std::string_view text)
{
	// An empty cell is valid and gives 0, which differs from "None" with its own bit 0x4000. The
	// unique items are 0x8000 plus a number: 0x8000 for the cleaver text and 0x8001 for the crown
	// text.
	if (text.empty())
		return 0;
	if (text == "None")
		return TreasureNone;
	if (text == "Uniq(CLEAVER)")
		return TreasureUniqueItem;
	if (text == "Uniq(SKCROWN)")
		return static_cast<uint16_t>(TreasureUniqueItem + 1);
	return std::unexpected(std::string("Invalid value. NOTE: Parser is incomplete"));
}

std::expected<UniqueMonsterPack, std::string> ParseUniqueMonsterPack(std::string_view name)
{
	constexpr std::string_view names[] { "None", "Independent", "Leashed" };
	return FindNamedValue<UniqueMonsterPack>(names, name);
}

void LoadMonsterTypeRows(DataFile &file, std::string_view fileName, bool grow)
{
	file.SkipHeaderOrDie(fileName);
	// The built-in slots always exist, also for rows read before the first load.
	if (MonsterTypeTable.size() < NUM_DEFAULT_MTYPES)
		MonsterTypeTable.resize(NUM_DEFAULT_MTYPES);
	// The row count is an upper bound, since rows with built-in ids overwrite a slot and add
	// nothing.
	if (grow)
		MonsterTypeTable.reserve(MonsterTypeTable.size() + file.CountRecords());
	for (DataFileRecord record = file.FirstRecord(); !record.AtEnd(); NextDataRecord(record)) {
		// Tested before the row's id is read, so it applies to overwriting rows as well as new
		// ones. The last slot that can be filled is 199.
		if (MonsterTypeTable.size() >= MaxMonsterTypes)
			FailLoading("Could not add a monster, since the maximum monster type number of {} has already been reached.", MaxMonsterTypes);
		DataFileField field = record.Fields(fileName);
		NextDataFieldOrDie(field);
		const std::string_view id = field.text();
		size_t target = 0;
		if (const auto builtIn = FindPosition(IdNames, id)) {
			// The first and last names only mark the ends of the list. Position 0 minus 1 would
			// wrap to a huge slot number, and position 139 would give 138, beyond the built-in
			// slots.
			if (*builtIn == 0 || *builtIn == IdNames.size() - 1)
				FailLoading("The monster type ID \"{}\" names no monster type.", id);
			target = *builtIn - 1;
		} else {
			// A new id gets the slot at the end of the table, 138 for the first one. It is
			// registered before the row is appended, and emplace reports a repeated id by
			// returning false without changing the map.
			target = MonsterTypeTable.size();
			if (!ExtraMonsterTypeIds.emplace(std::string(id), static_cast<int16_t>(target)).second)
				FailLoading("A monster type already exists for ID \"{}\".", id);
			MonsterTypeTable.emplace_back();
		}
		// The reference is taken only after the append above, which may move all rows.
		MonsterTypeRecord &row = MonsterTypeTable[target];
		// Resetting first makes a later row for the same built-in id replace the earlier one
		// whole, with nothing left over from it.
		row = MonsterTypeRecord {};
		ReadMonsterTypeColumns(field, row);
	}
}

void LoadUniqueMonsterRows(DataFile &file, std::string_view fileName)
{
	file.SkipHeaderOrDie(fileName);
	UniqueMonsterTable.reserve(UniqueMonsterTable.size() + file.CountRecords());
	for (DataFileRecord record = file.FirstRecord(); !record.AtEnd(); NextDataRecord(record)) {
		// Indices stop at 254, because 255 is the mark for a monster that is not unique.
		if (UniqueMonsterTable.size() >= MaxUniqueMonsters)
			FailLoading("Could not add a unique monster, since the maximum unique monster number of {} has already been reached.", MaxUniqueMonsters);
		DataFileField field = record.Fields(fileName);
		// The row is filled in place. The reference stays valid because reading the columns does
		// not grow this table.
		ReadUniqueMonsterColumns(field, UniqueMonsterTable.emplace_back());
	}
}

void LoadMonsterData()
{
	{
		DataFile file = LoadDataFileOrDie(MonstDatPath);
		MonsterTypeTable.clear();
		ExtraMonsterTypeIds.clear();
		// Slots that no row fills keep the default record, whose availability is Never.
		MonsterTypeTable.resize(NUM_DEFAULT_MTYPES);
		LoadMonsterTypeRows(file, MonstDatPath, false);
	}
	// Scripts must get their turn before the unique rows are read, so that a unique can name a
	// type that a script has added. The block above has already released the base file by then.
	LuaMonsterDataLoaded();
	// Shrinking waits until the scripts have added their rows. It may move the rows, so a
	// reference taken during the event does not survive it.
	MonsterTypeTable.shrink_to_fit();
	{
		DataFile file = LoadDataFileOrDie(UniqueMonstDatPath);
		UniqueMonsterTable.clear();
		LoadUniqueMonsterRows(file, UniqueMonstDatPath);
	}
	LuaUniqueMonsterDataLoaded();
	UniqueMonsterTable.shrink_to_fit();
}

const std::string &GetMonsterSpriteName(const MonsterTypeRecord &record)
{
	// The static string gives the function something to refer to when the index is out of range,
	// for example for a default record while no sprite name has been read yet. A reference into
	// the list holds only until a later type row adds a sprite name, since growth may move the
	// strings.
	static const std::string none;
	return record.spriteIndex < MonsterSpriteNames.size() ? MonsterSpriteNames[record.spriteIndex] : none;
}

size_t MonsterSpriteNameCount()
{
	return MonsterSpriteNames.size();
}

} // namespace morvellian

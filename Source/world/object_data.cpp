/*
 * Turns the object table file into rows of small numbers and holds the name lists that give those
 * numbers their meaning. LoadObjectData opens the file, skips its header and passes it to
 * LoadObjectRows, which walks the records once and reads each one left to right through a single
 * field cursor. The list parsers search a fixed array and return either a byte or an error text,
 * leaving it to the caller to act on a failure. The quest loader relies on the level type parser
 * here as well, so a change to that list affects both tables.
 */
#include "world/object_data.hpp"

#include <array>

#include "data/data_field_readers.hpp"
#include "data/data_file.hpp"
#include "utils/string_map.hpp"
#include "world/data_reader_services.hpp"

namespace morvellian {

// Emptied and refilled by each load, so a reference to a row must not be kept across
// LoadObjectRows.
std::vector<ObjectData> ObjectDataTable;
// Rows hold positions in this list, so it has to be replaced together with ObjectDataTable.
std::vector<std::string> ObjectGraphicNames;

namespace {

constexpr std::string_view ObjDatPath = "txtdata\\objects\\objdat.tsv";
constexpr std::string_view UnknownEnumValue = "Unknown enum value";

// clang-format off
constexpr std::array<std::string_view, 110> ObjectNames {
	"OBJ_NULL", "OBJ_L1LIGHT", "OBJ_L1LDOOR", "OBJ_L1RDOOR", "OBJ_SKFIRE", "OBJ_LEVER", "OBJ_CHEST1", "OBJ_CHEST2", "OBJ_CHEST3",
	"OBJ_CANDLE1", "OBJ_CANDLE2", "OBJ_CANDLEO", "OBJ_BANNERL", "OBJ_BANNERM", "OBJ_BANNERR", "OBJ_SKPILE", "OBJ_SKSTICK1",
	"OBJ_SKSTICK2", "OBJ_SKSTICK3", "OBJ_SKSTICK4", "OBJ_SKSTICK5", "OBJ_CRUX1", "OBJ_CRUX2", "OBJ_CRUX3", "OBJ_STAND", "OBJ_ANGEL",
	"OBJ_BOOK2L", "OBJ_BCROSS", "OBJ_NUDEW2R", "OBJ_SWITCHSKL", "OBJ_TNUDEM1", "OBJ_TNUDEM2", "OBJ_TNUDEM3", "OBJ_TNUDEM4",
	"OBJ_TNUDEW1", "OBJ_TNUDEW2", "OBJ_TNUDEW3", "OBJ_TORTURE1", "OBJ_TORTURE2", "OBJ_TORTURE3", "OBJ_TORTURE4", "OBJ_TORTURE5",
	"OBJ_BOOK2R", "OBJ_L2LDOOR", "OBJ_L2RDOOR", "OBJ_TORCHL", "OBJ_TORCHR", "OBJ_TORCHL2", "OBJ_TORCHR2", "OBJ_SARC", "OBJ_FLAMEHOLE",
	"OBJ_FLAMELVR", "OBJ_WATER", "OBJ_BOOKLVR", "OBJ_TRAPL", "OBJ_TRAPR", "OBJ_BOOKSHELF", "OBJ_WEAPRACK", "OBJ_BARREL",
	"OBJ_BARRELEX", "OBJ_SHRINEL", "OBJ_SHRINER", "OBJ_SKELBOOK", "OBJ_BOOKCASEL", "OBJ_BOOKCASER", "OBJ_BOOKSTAND", "OBJ_BOOKCANDLE",
	"OBJ_BLOODFTN", "OBJ_DECAP", "OBJ_TCHEST1", "OBJ_TCHEST2", "OBJ_TCHEST3", "OBJ_BLINDBOOK", "OBJ_BLOODBOOK", "OBJ_PEDESTAL",
	"OBJ_L3LDOOR", "OBJ_L3RDOOR", "OBJ_PURIFYINGFTN", "OBJ_ARMORSTAND", "OBJ_ARMORSTANDN", "OBJ_GOATSHRINE", "OBJ_CAULDRON",
	"OBJ_MURKYFTN", "OBJ_TEARFTN", "OBJ_ALTBOY", "OBJ_MCIRCLE1", "OBJ_MCIRCLE2", "OBJ_STORYBOOK", "OBJ_STORYCANDLE", "OBJ_STEELTOME",
	"OBJ_WARARMOR", "OBJ_WARWEAP", "OBJ_TBCROSS", "OBJ_WEAPONRACK", "OBJ_WEAPONRACKN", "OBJ_MUSHPATCH", "OBJ_LAZSTAND",
	"OBJ_SLAINHERO", "OBJ_SIGNCHEST", "OBJ_BOOKSHELFR", "OBJ_POD", "OBJ_PODEX", "OBJ_URN", "OBJ_URNEX", "OBJ_L5BOOKS",
	"OBJ_L5CANDLE", "OBJ_L5LDOOR", "OBJ_L5RDOOR", "OBJ_L5LEVER", "OBJ_L5SARC",
};
// clang-format on

constexpr std::array<std::string_view, 24> QuestNames { "Q_ROCK", "Q_MUSHROOM", "Q_GARBUD", "Q_DUVE", "Q_VEIL", "Q_VHORAK", "Q_BUTCHER",
	"Q_LTBANNER", "Q_BLIND", "Q_BLOOD", "Q_ANVIL", "Q_WARLORD", "Q_SKELKING", "Q_PWATER", "Q_SCHAMB", "Q_BETRAYER", "Q_GRAVE",
	"Q_FARMER", "Q_GIRL", "Q_TRADER", "Q_DEFILER", "Q_DARAZO", "Q_CORNSTN", "Q_JERSEY" };

// A name's position is its stored value, from DTYPE_TOWN 0 to DTYPE_CRYPT 6; inserting or
// reordering names changes what the loaded numbers mean.
constexpr std::array<std::string_view, 7> LevelTypeNames { "DTYPE_TOWN", "DTYPE_CATHEDRAL", "DTYPE_CATACOMBS", "DTYPE_CAVES",
	"DTYPE_HELL", "DTYPE_NEST", "DTYPE_CRYPT" };

// Coded by position like the level types: THEME_BARREL is 0 and THEME_WEAPONRACK 16.
constexpr std::array<std::string_view, 17> ThemeNames { "THEME_BARREL", "THEME_SHRINE", "THEME_MONSTPIT", "THEME_SKELROOM",
	"THEME_TREASURE", "THEME_LIBRARY", "THEME_TORTURE", "THEME_BLOODFOUNTAIN", "THEME_DECAPITATED", "THEME_PURIFYINGFOUNTAIN",
	"THEME_ARMORSTAND", "THEME_GOATSHRINE", "THEME_CAULDRON", "THEME_MURKYFOUNTAIN", "THEME_TEARFOUNTAIN", "THEME_BRNCROSS",
	"THEME_WEAPONRACK" };

// A name with its value beside it, for sets whose values are powers of two and so cannot be taken
// from the position in the list.
struct NamedBits {
	std::string_view name;
	uint8_t bits;
};

// Each flag has a bit of its own, so they combine freely: an object that is Animated and a Light
// has 1 + 8 = 9.
constexpr NamedBits FlagNames[] { { "Animated", ObjectAnimated }, { "Solid", ObjectSolid },
	{ "MissilesPassThrough", ObjectMissilesPassThrough }, { "Light", ObjectLight }, { "Trap", ObjectTrap },
	{ "Breakable", ObjectBreakable } };

constexpr NamedBits RegionNames[] { { "Bottom", SelectBottom }, { "Middle", SelectMiddle }, { "Top", SelectTop } };

/// The position of the name in the list as the value; the empty text gives 255.
template <std::size_t N>
std::expected<uint8_t, std::string> ParseNameOrNone(const std::array<std::string_view, N> &names, std::string_view name)
{
	// No list holds an empty name, so without this test an empty cell would be refused. The value
	// 255 cannot be mistaken for a position, since the longest list searched here ends at 23.
	if (name.empty())
		return ObjectDataNone;
	for (std::size_t i = 0; i < N; ++i) {
		if (names[i] == name)
			return static_cast<uint8_t>(i);
	}
	return std::unexpected(std::string(UnknownEnumValue));
}

/// The bits of a list item; the empty item is no bit.
std::expected<uint8_t, std::string> ParseBits(std::span<const NamedBits> names, std::string_view name)
{
	// Success with 0 rather than 255, which as a set of bits would switch on every flag.
	if (name.empty())
		return 0;
	for (const NamedBits &entry : names) {
		if (entry.name == name)
			return entry.bits;
	}
	return std::unexpected(std::string(UnknownEnumValue));
}

} // namespace

void LoadObjectRows(const DataFile &file, std::string_view path)
{
	// The map of known graphics below starts empty on each call, so the name list must too;
	// otherwise a reload would append the same names again at higher positions.
	ObjectDataTable.clear();
	ObjectGraphicNames.clear();
	ObjectDataTable.reserve(file.CountRecords());
	StringMap<uint8_t> graphicIds;
	for (DataFileRecord record = file.FirstRecord(); !record.AtEnd(); NextDataRecord(record)) {
		// The row is appended before its cells are read, which makes the record's place in the
		// file its object type. The reference stays good for the whole pass because nothing else
		// is appended to the table meanwhile.
		ObjectData &row = ObjectDataTable.emplace_back();
		DataFileField field = record.Fields(path);
		NextDataFieldOrDie(field); // the first column is a label
		// The graphic cell is used as plain text, so the cursor is moved onto it by hand.
		NextDataFieldOrDie(field);
		const std::string_view graphic = field.text();
		// Graphics named a, b, a in three successive rows get the ids 0, 1, 0, and the name list
		// ends up with two entries.
		if (const auto known = graphicIds.find(graphic); known != graphicIds.end()) {
			row.graphicId = known->second;
		} else {
			// The size before the append is the position the new name is about to take, so this
			// has to come before the emplace_back. The id is one byte wide and covers positions 0
			// to 255.
			row.graphicId = static_cast<uint8_t>(ObjectGraphicNames.size());
			graphicIds.emplace(std::string(graphic), row.graphicId);
			ObjectGraphicNames.emplace_back(graphic);
		}
		// From here each call takes the next column, so the calls must stay in the file's column
		// order.
		row.minLevel = ReadDataInt8(field, "minLevel");
		row.maxLevel = ReadDataInt8(field, "maxLevel");
		row.levelType = ReadNamedFieldOrDie(field, "levelType", ParseLevelTypeName);
		row.theme = ReadNamedFieldOrDie(field, "theme", ParseThemeName);
		row.quest = ReadNamedFieldOrDie(field, "quest", ParseQuestName);
		row.flags = ReadDataFlagList8(field, "flags", ParseObjectFlag);
		row.animDelay = ReadDataFileValue(field, "animDelay");
		row.animLen = ReadDataFileValue(field, "animLen");
		row.animWidth = ReadDataFileValue(field, "animWidth");
		row.selectionRegion = ReadDataFlagList8(field, "selectionRegion", ParseSelectionRegionName);
	}
	ObjectDataTable.shrink_to_fit();
	ObjectGraphicNames.shrink_to_fit();
}

void LoadObjectData()
{
	// The header has to be gone before the rows are read, because LoadObjectRows takes the first
	// record it meets as object type 0.
	DataFile file = LoadDataFileOrDie(ObjDatPath);
	SkipDataFileHeaderOrDie(file, ObjDatPath);
	LoadObjectRows(file, ObjDatPath);
}

std::span<const std::string_view> ObjectIdNames()
{
	return ObjectNames;
}

std::expected<int8_t, std::string> ParseObjectIdName(std::string_view name)
{
	// Starting at 1 keeps "OBJ_NULL" from matching. The list opens with the entry for -1, so a
	// value is one less than its position: "OBJ_L1LIGHT" at 1 gives 0 and "OBJ_L5SARC" at 109
	// gives 108, which still fits an int8_t.
	for (std::size_t i = 1; i < ObjectNames.size(); ++i) {
		if (ObjectNames[i] == name)
			return static_cast<int8_t>(i - 1);
	}
	return std::unexpected(std::string(UnknownEnumValue));
}

std::span<const std::string_view> QuestIdNames()
{
	return QuestNames;
}

std::expected<uint8_t, std::string> ParseLevelTypeName(std::string_view name)
{
	return ParseNameOrNone(LevelTypeNames, name);
}

std::expected<uint8_t, std::string> ParseThemeName(std::string_view name)
{
	return ParseNameOrNone(ThemeNames, name);
}

std::expected<uint8_t, std::string> ParseQuestName(std::string_view name)
{
	return ParseNameOrNone(QuestNames, name);
}

std::expected<uint8_t, std::string> ParseObjectFlag(std::string_view name)
{
	return ParseBits(FlagNames, name);
}

std::expected<uint8_t, std::string> ParseSelectionRegionName(std::string_view name)
{
	return ParseBits(RegionNames, name);
}

} // namespace morvellian

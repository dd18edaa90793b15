#pragma once
// The object data table (txtdata\objects\objdat.tsv): per object type the graphic it is drawn with, the
// levels, level type, theme room and quest that need that graphic, its animation and behaviour flags and
// the parts of it the cursor selects. Also the names that the world's tables use for object types, level
// types, theme rooms, quests and selection regions.
//
// Row k of the file is object type k; the rows are not matched against the names. Graphic names are kept
// once each, in order of first appearance, and a type refers to its graphic by that position. Every bad
// cell ends the program through the data layer's fatal-error path.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvellian {

class DataFile;

/// `ObjectData::flags` bits.
enum ObjectDataFlag : uint8_t {
	ObjectAnimated = 1,
	ObjectSolid = 2,
	ObjectMissilesPassThrough = 4,
	ObjectLight = 8,
	ObjectTrap = 16,
	ObjectBreakable = 32,
};

/// The parts of a sprite the cursor can select (objects and monsters).
enum SelectionRegion : uint8_t {
	SelectBottom = 1,
	SelectMiddle = 2,
	SelectTop = 4
};

/// "None" in the level type, theme and quest columns.
inline constexpr uint8_t ObjectDataNone = 255;

struct ObjectData {
	uint8_t graphicId = 0; ///< position in `ObjectGraphicNames`
	int8_t minLevel = 0;   ///< 0: not needed by level
	int8_t maxLevel = 0;
	uint8_t levelType = 0;
	uint8_t theme = 0;
	uint8_t quest = 0;
	uint8_t flags = 0;
	uint8_t animDelay = 0; ///< for a still object: the frame shown
	uint8_t animLen = 0;
	uint8_t animWidth = 0;
	uint8_t selectionRegion = 0;

	[[nodiscard]] bool hasFlag(ObjectDataFlag flag) const { return (flags & flag) != 0; }
};

/// Indexed by object type.
extern std::vector<ObjectData> ObjectDataTable;
/// The distinct graphic names in order of first appearance; a sprite is "objects\" + name + ".cel".
extern std::vector<std::string> ObjectGraphicNames;

/// Reads txtdata\objects\objdat.tsv, replacing both tables.
void LoadObjectData();
/// Replaces both tables with the rows of a table whose header has been skipped (`path` names it in errors).
void LoadObjectRows(const DataFile &file, std::string_view path);

/// The 110 object type names in value order, "OBJ_NULL" (-1) first.
std::span<const std::string_view> ObjectIdNames();
/// An object type by name; "OBJ_NULL" and unknown names are refused.
std::expected<int8_t, std::string> ParseObjectIdName(std::string_view name);
/// The 24 quest names in id order ("Q_ROCK" 0 ... "Q_JERSEY" 23).
std::span<const std::string_view> QuestIdNames();

// Cell parsers of the object table. The name parsers give 255 for the empty text, a list-item parser 0;
// every other unknown text is "Unknown enum value".
std::expected<uint8_t, std::string> ParseLevelTypeName(std::string_view name);
std::expected<uint8_t, std::string> ParseThemeName(std::string_view name);
std::expected<uint8_t, std::string> ParseQuestName(std::string_view name);
std::expected<uint8_t, std::string> ParseObjectFlag(std::string_view name);
std::expected<uint8_t, std::string> ParseSelectionRegionName(std::string_view name);

} // namespace morvellian

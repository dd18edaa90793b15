/*
 * Ties the HD tile-set slots to their names and level types through one constant table, and keeps
 * the changeable load records in a second array under the same slot numbers. The lookups read only
 * the constant table, so they do not depend on what has been loaded.
 */
#include "render3d/hd_tile_sets.hpp"

#include "levels/level_grids.hpp"

namespace morvellian {

namespace {

struct HdTileSetRow {
	const char *name;
	int levelType;
};

constexpr std::array<HdTileSetRow, HdTileSetCount> HdTileSetRows { {
	{ "town", DTYPE_TOWN },
	{ "cathedral", DTYPE_CATHEDRAL },
	{ "catacombs", DTYPE_CATACOMBS },
	{ "caves", DTYPE_CAVES },
	{ "hell", DTYPE_HELL },
	{ "nest", DTYPE_HIVE },
	{ "crypt", DTYPE_CRYPT },
} };

std::array<HdTileSet, HdTileSetCount> MakeSets()
{
	std::array<HdTileSet, HdTileSetCount> sets {};
	for (int set = 0; set < HdTileSetCount; ++set)
		sets[set].name = HdTileSetRows[set].name;
	return sets;
}

// Built by the process's static initialisation, before the core's entry runs.
std::array<HdTileSet, HdTileSetCount> Sets = MakeSets();

bool IsSet(int set)
{
	return set >= 0 && set < HdTileSetCount;
}

} // namespace

std::array<HdTileSet, HdTileSetCount> &HdTileSets()
{
	return Sets;
}

uint8_t HdTileSetOfLevelType(int levelType)
{
	// The row's index is the slot number, so the order of the rows matters.
	for (int set = 0; set < HdTileSetCount; ++set) {
		if (HdTileSetRows[set].levelType == levelType)
			return static_cast<uint8_t>(set);
	}
	return NoHdTileSet;
}

const char *HdTileSetName(int set)
{
	// `NoHdTileSet` (255) fails the check as well, so a level type without a set yields an empty
	// name.
	return IsSet(set) ? HdTileSetRows[set].name : "";
}

std::string HdTileDescriptionName(int set)
{
	return IsSet(set) ? std::string("tiles-") + HdTileSetRows[set].name + ".txt" : std::string();
}

} // namespace morvellian

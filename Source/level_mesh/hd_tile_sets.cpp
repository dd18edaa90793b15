/*
 * Ties the pack's tile set names to the core's level types by position and holds the one mutable
 * record of each set. A slot outside 0..6 gives an empty name, so `NoHdTileSet` (255) may be
 * passed to the name functions.
 */
#include "level_mesh/hd_tile_sets.hpp"

#include "hd_packs/pack_layout.hpp"
#include "levels/level_grids.hpp"

namespace morvellian {

namespace {

struct HdTileSetRow {
	const char *name;
	int levelType;
};

// The row number is the slot, so the order must follow `hd_pack::TileSetNames`. A level type is
// searched for in the rows, not used as an index.
constexpr std::array<HdTileSetRow, HdTileSetCount> HdTileSetRows { {
	{ hd_pack::TileSetNames[0].data(), DTYPE_TOWN },
	{ hd_pack::TileSetNames[1].data(), DTYPE_CATHEDRAL },
	{ hd_pack::TileSetNames[2].data(), DTYPE_CATACOMBS },
	{ hd_pack::TileSetNames[3].data(), DTYPE_CAVES },
	{ hd_pack::TileSetNames[4].data(), DTYPE_HELL },
	{ hd_pack::TileSetNames[5].data(), DTYPE_HIVE },
	{ hd_pack::TileSetNames[6].data(), DTYPE_CRYPT },
} };
// A name list that grows or shrinks without `HdTileSetCount` stops the build here.
static_assert(hd_pack::TileSetNames.size() == HdTileSetCount);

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
	for (int set = 0; set < HdTileSetCount; ++set) {
		if (HdTileSetRows[set].levelType == levelType)
			return static_cast<uint8_t>(set);
	}
	return NoHdTileSet;
}

const char *HdTileSetName(int set)
{
	return IsSet(set) ? HdTileSetRows[set].name : "";
}

std::string HdTileDescriptionName(int set)
{
	return IsSet(set) ? std::string("tiles-") + HdTileSetRows[set].name + ".txt" : std::string();
}

} // namespace morvellian

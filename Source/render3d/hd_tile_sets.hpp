#pragma once
// The HD tile-set table: the two level types that have HD tile sets and their records. Slot 0 is "town"
// (level type town), slot 1 "cathedral" (level type cathedral); every other level type has no set and
// keeps the classic tiles. The names are fixed in the program and exist before the core starts; the HD
// tile loader finds a set's description file by its name ("tiles-<name>.txt" under "hd") and keeps the
// set's load state and description in its record.
#include <array>
#include <cstdint>
#include <string>

#include "hd/tile_description.hpp"

namespace morvellian {

enum class HdTileSetStatus : uint8_t {
	Untried = 0,
	LookInPack = 1,
	Loaded = 2,
	Failed = 3,
};

struct HdTileSet {
	const char *name;
	HdTileSetStatus status = HdTileSetStatus::Untried;
	TilePageDescription description;
};

constexpr int HdTileSetCount = 2;
constexpr uint8_t NoHdTileSet = 255;

/// The records by slot; only the HD tile loader changes their load states and descriptions.
[[nodiscard]] std::array<HdTileSet, HdTileSetCount> &HdTileSets();
/// The set slot of a level type: town 0, cathedral 1, any other level type `NoHdTileSet`.
[[nodiscard]] uint8_t HdTileSetOfLevelType(int levelType);
/// The set's name; empty for a slot outside the table.
[[nodiscard]] const char *HdTileSetName(int set);
/// The set's description file name, "tiles-<name>.txt"; empty for a slot outside the table.
[[nodiscard]] std::string HdTileDescriptionName(int set);

} // namespace morvellian

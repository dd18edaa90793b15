#pragma once
// The HD tile-set table: one set per level type the core draws, in level-type order: "town", "cathedral",
// "catacombs", "caves", "hell", and the expansion's "nest" and "crypt" (slot = level type). The names are
// fixed in the program and exist before the core starts; the HD tile loader finds a set's description
// file by its name ("tiles-<name>.txt" under "hd") and keeps the set's load state and description in its
// record. A level type outside the table (none) keeps the classic tiles.
#include <array>
#include <cstdint>
#include <string>

#include "hd_packs/tile_description.hpp"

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

constexpr int HdTileSetCount = 7;
constexpr uint8_t NoHdTileSet = 255;

/// The records by slot; only the HD tile loader changes their load states and descriptions.
[[nodiscard]] std::array<HdTileSet, HdTileSetCount> &HdTileSets();
/// The set slot of a level type (its own number); `NoHdTileSet` for a level type outside the table.
[[nodiscard]] uint8_t HdTileSetOfLevelType(int levelType);
/// The set's name; empty for a slot outside the table.
[[nodiscard]] const char *HdTileSetName(int set);
/// The set's description file name, "tiles-<name>.txt"; empty for a slot outside the table.
[[nodiscard]] std::string HdTileDescriptionName(int set);

} // namespace morvellian

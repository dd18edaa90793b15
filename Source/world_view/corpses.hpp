#pragma once
// The corpse table and the drawing of corpses.
//
// A corpse is one byte of `CorpseMap` (levels/level_grids.hpp): bits 0-4 the id of an entry of the level's
// corpse table (1 ... 31), bits 5-7 the direction the monster faced. `BuildCorpseTable` makes the table
// when a level is created: one entry per distinct monster type (the last frame of its death animation),
// an unused id, one entry for the remains of a petrified monster, then one entry per unique monster (its
// death animation through its own colours). The map keeps 5 bits of an id, so the table holds at most 31
// entries: a type or the petrified remains that find no id left get none, and a unique that finds none
// takes its type's entry.
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/surface.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

inline constexpr int MaxCorpseId = 31;

struct CorpseRecord {
	/// The death animation as its owner hands it out: a list (count 0) or a sheet of `listCount` lists, one
	/// per direction; null when the monster type has none.
	const uint8_t *sprites = nullptr;
	uint16_t listCount = 0;
	/// The frame to draw and the sprite width that centres it on its tile.
	int32_t frame = 0;
	uint16_t width = 0;
	/// 0: lit by the tile; n: through the unique colours of monster record n - 1.
	uint8_t translation = 0;
};

/// The current level's entries; entry id - 1 holds id.
[[nodiscard]] std::span<const CorpseRecord> CorpseTable();
/// Rebuilds the table for the current level's monster types and monsters, and sets
/// `PetrifiedCorpseId`. Corpses are placed with `PlaceCorpse` (both levels/level_grids.hpp).
void BuildCorpseTable();
/// Moves the light of every unique monster to the first tile (column by column) that holds its corpse,
/// or removes the light when none does. Called when a saved level is loaded.
void MoveUniqueLightsToCorpses();

/// Draws the corpse of the tile (the tile stack does so below light level 15).
void DrawCorpse(const Surface &out, Point tile, Point position, int light);

} // namespace morvellian

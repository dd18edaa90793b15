#pragma once
// Builds and maintains the palette's blend tables (engine/blend_tables.hpp) from a 256-colour palette.
//
// The nearest-colour search runs over `PaletteKdTree`, a five-level k-d tree of the palette in one block
// of 1119 bytes: 95 bytes of nodes (a node holds its left child, its right child and its pivot byte; the
// levels split on red, green, blue, red and green, and a colour goes left when its component is below
// the pivot), 32 leaves of {first, last} entry ranges ({1, 0} when empty), then 256 colour entries of 4
// bytes (red, green, blue, palette index), each leaf's entries together and in index order. An index
// range can be left out of the tree, so that no blend result depends on a cycling colour.
//
// `GenerateBlendTables` runs on every palette load, so the search is a tree search and only half of the
// symmetric table is searched.
#include <array>
#include <cstdint>
#include <span>

#include <SDL.h>

namespace morvellian {

struct PaletteKdTree {
	std::array<uint8_t, 1119> bytes {};
};

/// Builds the tree over the palette's colours without the indices from..to (-1, -1: none left out). The
/// pivot of a node is the median of its colours' component on the node's axis.
void BuildPaletteKdTree(PaletteKdTree &tree, std::span<const SDL_Color, 256> palette, int from, int to);
/// The palette index of the tree's colour nearest to (red, green, blue) by squared distance.
[[nodiscard]] uint8_t FindNearestPaletteColor(const PaletteKdTree &tree, int red, int green, int blue);
/// As above, over the tree of the last `GenerateBlendTables`.
[[nodiscard]] uint8_t FindNearestPaletteColor(int red, int green, int blue);

/// Fills BlendTable with the nearest colour to the average of every pair of colours, leaving out the
/// indices from..to (-1, -1: none), and PairBlendTable from row 0.
void GenerateBlendTables(std::span<const SDL_Color, 256> palette, int from, int to);

/// Recomputes row and column `index` of BlendTable for the palette's new colour at `index`, then the
/// pair entries whose first or second pixel is `index`. The tree is built again with the new colour and
/// the range left out by the last `GenerateBlendTables`.
void UpdateBlendTablesForColor(std::span<const SDL_Color, 256> palette, int index);

/// Recomputes the PairBlendTable entries whose first or second pixel lies in from..to from BlendTable row 0.
void RefreshPairBlendTable(int from, int to);

} // namespace morvellian

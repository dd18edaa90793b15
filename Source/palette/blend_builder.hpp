#pragma once
// Builds and maintains the palette's blend tables (engine/blend_tables.hpp) from a 256-colour palette.
//
// The nearest-colour search runs over `PaletteTree`, a complete k-d tree of depth 5 over the palette in
// one block of 1119 bytes. Bytes 0..94 hold the tree: a subtree of n bytes keeps its split byte last
// (byte n - 1), its left subtree in the first (n - 1) / 2 bytes and its right subtree in the next, with
// subtrees of 95, 47, 23, 11, 5 and 2 bytes (a leaf: first and last entry index, {1, 0} when empty); the
// levels split on red, green, blue, red and green, and a colour goes left when its value is below the
// split. Bytes 95.. hold up to 256 entries of 4 bytes (red, green, blue, palette index), laid out leaf by
// leaf in leaf number order (bit k of the number set where the path goes right at level k), each leaf's
// in index order. An index range can be left out of the tree, so that no blend result depends on a
// cycling colour.
//
// `GenerateBlendTables` runs on every palette load, so the search is a tree search and only half of the
// symmetric table is searched.
#include <array>
#include <cstdint>
#include <span>

#include <SDL.h>

namespace morvellian {

struct PaletteTree {
	std::array<uint8_t, 1119> bytes {};
};

/// Builds the tree over the palette's colours i with i < from or i > to ((-1, -1): all of them). A
/// node's split is one more than the median of its colours' values on its channel.
void BuildPaletteTree(PaletteTree &tree, std::span<const SDL_Color, 256> palette, int from, int to);
/// The palette index of the tree's colour nearest to (red, green, blue) by squared distance.
[[nodiscard]] uint8_t FindNearestPaletteColor(const PaletteTree &tree, int red, int green, int blue);
/// As above, over the tree of the last `GenerateBlendTables`.
[[nodiscard]] uint8_t FindNearestPaletteColor(int red, int green, int blue);

/// For every colour, the nearest colour (over the tree of the last `GenerateBlendTables`) to a quarter of
/// its red, green and blue: the shade a panel casts on the world behind it, as the 3D view's 75 % black.
[[nodiscard]] std::array<uint8_t, 256> QuarterBrightTable(std::span<const SDL_Color, 256> palette);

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

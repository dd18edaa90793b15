#pragma once
// Trees, bushes and props of the town as upright cut-out cards carrying their classic art. The town
// builder marks the card tiles; `BuildTreeCards` groups them into clusters, picks anchor tiles, and emits
// each anchor's tiles as quads in one vertical plane through the anchor (atlas kind 2) that follow the
// opaque texels. The lowest 32 rows of a tree's art are mixed with the floor diamond painted into the same
// piece; `BuildTreeCardParts` decides texel by texel which of them belong to the tree, from the colours of
// the tree above and of the floor around it.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "level_mesh/level_mesh.hpp"

namespace morvellian {

struct CardTile {
	int32_t x;
	int32_t y;
	uint16_t piece;
};

struct CardPart {
	int32_t upperTile = -1; ///< the art without floor
	int32_t lowerTile = -1; ///< the art with floor
	int32_t rows = 0;       ///< rows of art in the tree tile
	int32_t across = 0;     ///< (x - y) - (ax - ay), in 32-texel steps
	int32_t back = 0;       ///< (ax + ay) - (x + y): 16 texels of height per step
	/// Bit c of mask j: texel column c of row j (from the image bottom) belongs to the tree.
	std::array<uint64_t, 32> rowMasks {};
};

/// One part per tile, in the order of the tiles.
std::vector<CardPart> BuildTreeCardParts(std::span<const CardTile> tiles, int ax, int ay);

/// The card grids, 112 x 112, [y x 112 + x].
struct TreeCardGrids {
	std::span<const uint8_t> cardMask;
	std::span<const int32_t> heightGrid;
	std::span<const int32_t> groupGrid;    ///< an id shared by tiles that end in one cluster, or negative
	std::span<const uint8_t> coveredGrid;  ///< the tile lies under town art
	std::span<uint8_t> coveredClusterGrid; ///< out: every tile of a cluster all of whose tiles are covered
};
void BuildTreeCards(LevelMeshBuilder &builder, const TreeCardGrids &grids);

/// The quads of one anchor's tiles.
void EmitTreeCard(LevelMeshBuilder &builder, std::span<const CardTile> tiles, int anchorX, int anchorY, float brightness);

} // namespace morvellian

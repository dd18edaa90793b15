/*
 * Turns the drawn walls of a group of town cells into a textured relief mesh. The cells' piece
 * images are painted into one composite with a depth per texel, the depths are averaged at nodes 8
 * texels apart, and two triangles are emitted for each 8 x 8 block that holds paint. The triangles
 * refer to the composite by its position in `TownArtComposites`, where it is appended last.
 */
#include "render3d/town_art_relief.hpp"

#include <algorithm>
#include <climits>
#include <vector>

#include "levels/level_grids.hpp"
#include "render3d/piece_images.hpp"

namespace morvellian {

namespace {

constexpr float PixelsPerHeightUnit = 39.191833F;
constexpr uint32_t ReliefPacked = 0x8048;

/// Whether texel (c, i) of an image of `rows` rows lies above its tile's floor diamond.
bool IsAboveFloor(int rows, int i, int c)
{
	// Row i counts from the top, height from the image's bottom edge. The diamond's upper edge
	// rises from 16 at the sides to 32 in the middle: 16.25 at column 0, 31.75 at columns 31 and
	// 32.
	const float height = static_cast<float>(rows - 1 - i) + 0.5F;
	const float centre = static_cast<float>(c) + 0.5F;
	const float floorTop = c < 32 ? centre * 0.5F + 16.0F : (64.0F - centre) * 0.5F + 16.0F;
	return height >= floorTop;
}

const PieceImage &ImageOf(Point cell)
{
	// A cell outside the world must not index `PieceMap`, so it asks for the piece number
	// `PieceImageCacheSize` instead.
	const int piece = InWorldGrid(cell.x, cell.y) ? PieceMap[cell.x][cell.y] : PieceImageCacheSize;
	return GetPieceImage(piece, 0);
}

struct Node {
	bool valid = false;
	float depth = 0;
};

} // namespace

void BuildTownArtRelief(LevelMeshBuilder &builder, std::span<const Point> cells)
{
	if (cells.empty())
		return;
	// The first cell's image height sets the top edge for the whole group; rows of a taller image
	// that reach above it are skipped while painting.
	const int h0 = ImageOf(cells.front()).height;
	int left = INT_MAX, right = INT_MIN, top = INT_MAX, bottom = INT_MIN;
	for (const Point cell : cells) {
		left = std::min(left, (cell.x - cell.y) * 32 - 32);
		right = std::max(right, (cell.x - cell.y) * 32 + 32);
		top = std::min(top, (cell.x + cell.y + 2) * 16 - h0);
		// An image ends at (x + y + 2) * 16, but its lowest 16 rows are left out: they lie below
		// the floor edge at every column, so they are never painted. Cell (3, 1) with a height of
		// 160 spans columns 32 to 96 and rows -64 to 80.
		bottom = std::max(bottom, (cell.x + cell.y + 1) * 16);
	}
	const int width = right - left;
	const int height = bottom - top;
	if (width <= 0 || height <= 0)
		return;

	TownArtComposite composite;
	composite.left = left;
	composite.top = top;
	composite.width = width;
	composite.height = height;
	const size_t texels = static_cast<size_t>(width) * height;
	composite.paletteIndexes.assign(texels, 0);
	composite.coverage.assign(texels, 0);
	composite.depths.assign(texels, 0.0F);

	// Nearer tiles (larger x + y) paint over farther ones.
	std::vector<Point> order(cells.begin(), cells.end());
	std::stable_sort(order.begin(), order.end(), [](Point a, Point b) { return a.x + a.y < b.x + b.y; });
	bool painted = false;
	for (const Point cell : order) {
		const PieceImage &image = ImageOf(cell);
		const int rows = image.height;
		for (int i = 0; i < rows; ++i) {
			const int row = (cell.x + cell.y + 2) * 16 - rows - top + i;
			if (row < 0 || row >= height)
				continue;
			for (int c = 0; c < PieceImageWidth; ++c) {
				const int column = (cell.x - cell.y) * 32 - left + c - 32;
				if (column < 0 || column >= width)
					continue;
				const size_t source = static_cast<size_t>(i) * PieceImageWidth + c;
				if (image.opacity[source] == 0 || !IsAboveFloor(rows, i, c))
					continue;
				const float screenX = static_cast<float>(left + column) + 0.5F;
				const size_t at = static_cast<size_t>(row) * width + column;
				composite.paletteIndexes[at] = image.indexes[source];
				// Depth is world x + z. For cell (3, 1) at screen x 64 both formulas give 4, so
				// the two walls meet without a step at the tile's back corner.
				composite.coverage[at] = 1;
				// On the wall along the tile's back-left edge (world x = x) or its back-right edge (z = y).
				composite.depths[at] = c < 32 ? 2.0F * static_cast<float>(cell.x) - screenX / 32.0F : 2.0F * static_cast<float>(cell.y) + screenX / 32.0F;
				painted = true;
			}
		}
	}
	if (!painted)
		return;

	// The width is a multiple of 32, but the height need not divide by 8, hence the spare row: a
	// height of 20 has blocks 0 to 2 and needs nodes 0 to 3.
	const int nodeRows = height / 8 + 2;
	const int nodeColumns = width / 8 + 1;
	std::vector<Node> nodes(static_cast<size_t>(nodeRows) * nodeColumns);
	for (int r = 0; r < nodeRows; ++r) {
		for (int k = 0; k < nodeColumns; ++k) {
			double sum = 0;
			int count = 0;
			for (int y = std::max(8 * r - 8, 0); y < std::min(8 * r + 8, height); ++y) {
				for (int x = std::max(8 * k - 8, 0); x < std::min(8 * k + 8, width); ++x) {
					const size_t at = static_cast<size_t>(y) * width + x;
					if (composite.coverage[at] != 0) {
						sum += composite.depths[at];
						++count;
					}
				}
			}
			if (count == 0)
				continue;
			// The depth at which this screen row meets the ground; a smaller one would put the
			// node below height 0.
			const float ground = static_cast<float>(8 * r + top) / 16.0F;
			nodes[static_cast<size_t>(r) * nodeColumns + k] = { true, std::max(static_cast<float>(sum / count), ground) };
		}
	}

	// The slot the composite will take at the end; nothing else may be appended to
	// `TownArtComposites` before then.
	const auto index = static_cast<int32_t>(TownArtComposites.size());
	auto corner = [&](int r, int k, Vec3 &position, TexelPoint &texel) {
		const float depth = nodes[static_cast<size_t>(r) * nodeColumns + k].depth;
		const auto columnX = static_cast<float>(8 * k);
		const auto rowY = static_cast<float>(8 * r);
		const float screenX = columnX + static_cast<float>(left);
		const float screenY = rowY + static_cast<float>(top);
		// Inverts the projection: screen x / 32 is world x - z and depth is x + z, while height is
		// what lifts the point above its ground row, 16 * depth.
		position = { (screenX / 32.0F + depth) / 2.0F, (16.0F * depth - screenY) / PixelsPerHeightUnit, (depth - screenX / 32.0F) / 2.0F };
		texel = { columnX, rowY };
	};
	auto validNode = [&](int r, int k) { return nodes[static_cast<size_t>(r) * nodeColumns + k].valid; };
	const Vec3 up { 0, 1, 0 };
	for (int r = 0; r * 8 < height; ++r) {
		for (int k = 0; k * 8 < width; ++k) {
			bool any = false;
			for (int y = 8 * r; y < std::min(8 * r + 8, height) && !any; ++y) {
				for (int x = 8 * k; x < std::min(8 * k + 8, width) && !any; ++x)
					any = composite.coverage[static_cast<size_t>(y) * width + x] != 0;
			}
			// Each corner's averaging window contains this whole block, so one covered texel makes
			// all four nodes valid. Neighbouring blocks share nodes, which keeps the surface free
			// of cracks.
			if (!any || !validNode(r, k) || !validNode(r, k + 1) || !validNode(r + 1, k) || !validNode(r + 1, k + 1))
				continue;
			Vec3 tl, tr, br, bl;
			TexelPoint ttl, ttr, tbr, tbl;
			corner(r, k, tl, ttl);
			corner(r, k + 1, tr, ttr);
			corner(r + 1, k + 1, br, tbr);
			corner(r + 1, k, bl, tbl);
			EmitTriangle(builder, tl, tr, br, ttl, ttr, tbr, up, AtlasTownArt, index, ReliefPacked);
			EmitTriangle(builder, tl, br, bl, ttl, tbr, tbl, up, AtlasTownArt, index, ReliefPacked);
		}
	}

	// Uncovered texels keep alpha 0. The colours are taken from the level palette as it is now, so
	// the palette must be loaded first.
	composite.rgba.assign(texels * 4, 0);
	for (size_t at = 0; at < texels; ++at) {
		if (composite.coverage[at] == 0)
			continue;
		const std::array<uint8_t, 4> &c = LevelPaletteTable[composite.paletteIndexes[at]];
		composite.rgba[at * 4] = c[0];
		composite.rgba[at * 4 + 1] = c[1];
		composite.rgba[at * 4 + 2] = c[2];
		composite.rgba[at * 4 + 3] = 255;
	}
	TownArtComposites.push_back(std::move(composite));
}

} // namespace morvellian

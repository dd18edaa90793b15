#include "level_mesh/town_art_relief.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <optional>
#include <vector>

#include "levels/level_grids.hpp"
#include "level_mesh/piece_images.hpp"

namespace morvellian {

namespace {

constexpr float PixelsPerHeightUnit = 39.191833F;
constexpr uint32_t ReliefPacked = 0x8048;

/// Whether texel (c, i) of an image of `rows` rows lies above its tile's floor diamond.
bool IsAboveFloor(int rows, int i, int c)
{
	const float height = static_cast<float>(rows - 1 - i) + 0.5F;
	const float centre = static_cast<float>(c) + 0.5F;
	const float floorTop = c < 32 ? centre * 0.5F + 16.0F : (64.0F - centre) * 0.5F + 16.0F;
	return height >= floorTop;
}

/// The piece drawn at the cell; outside the world an id without an image.
int PieceOf(Point cell)
{
	return InWorldGrid(cell.x, cell.y) ? PieceMap[cell.x][cell.y] : PieceImageCacheSize;
}

const PieceImage &ImageOf(Point cell)
{
	return GetPieceImage(PieceOf(cell), 0);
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
	const int h0 = ImageOf(cells.front()).height;
	int left = INT_MAX, right = INT_MIN, top = INT_MAX, bottom = INT_MIN;
	for (const Point cell : cells) {
		left = std::min(left, (cell.x - cell.y) * 32 - 32);
		right = std::max(right, (cell.x - cell.y) * 32 + 32);
		top = std::min(top, (cell.x + cell.y + 2) * 16 - h0);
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
	composite.rgba.assign(texels * 4, 0);

	// The painted texels' count and depth sum per block of 8 x 8 texels; a node averages the 16 x 16 texels
	// around it, the four blocks that meet at it. A depth is 2 x (tile x or y) minus or plus (column + 0.5) /
	// 32, a multiple of 1/64 that the float holds exactly: sums of depth x 64 as integers are the sums of
	// the depths exactly, in any order.
	const int blockRows = (height + 7) / 8;
	const int blockColumns = (width + 7) / 8;
	std::vector<int64_t> blockSum(static_cast<size_t>(blockRows) * blockColumns, 0);
	std::vector<int32_t> blockCount(static_cast<size_t>(blockRows) * blockColumns, 0);

	// Nearer tiles (larger x + y) paint over farther ones: painted nearest first, a texel keeps the first
	// tile that paints it, so every texel is written once.
	std::vector<Point> order(cells.begin(), cells.end());
	std::stable_sort(order.begin(), order.end(), [](Point a, Point b) { return a.x + a.y < b.x + b.y; });
	std::reverse(order.begin(), order.end());
	// The composite's painted texels, a bit each, 32 to a word: a tile's columns start on a multiple of 32
	// (the composite's left edge is a tile's left edge) and span two words.
	const int coverageWords = width / 32;
	std::vector<uint32_t> coverageBits(static_cast<size_t>(coverageWords) * height, 0);
	// The palette's colours, opaque.
	std::array<std::array<uint8_t, 4>, 256> opaqueColours;
	for (size_t k = 0; k < opaqueColours.size(); ++k)
		opaqueColours[k] = { levelPaletteTable[k][0], levelPaletteTable[k][1], levelPaletteTable[k][2], 255 };
	// Per piece drawn, per image row, the columns that paint: opaque and above the floor diamond.
	std::vector<std::pair<int, std::vector<uint64_t>>> maskCache;
	const std::vector<uint64_t> *paintMasks = nullptr;
	int masksOf = -1;
	bool painted = false;
	for (const Point cell : order) {
		const int piece = PieceOf(cell);
		const PieceImage &image = GetPieceImage(piece, 0);
		const int rows = image.height;
		if (masksOf != piece) {
			auto cached = std::find_if(maskCache.begin(), maskCache.end(), [piece](const auto &entry) { return entry.first == piece; });
			if (cached == maskCache.end()) {
				std::vector<uint64_t> masks(static_cast<size_t>(rows), 0);
				for (int i = 0; i < rows; ++i) {
					for (int c = 0; c < PieceImageWidth; ++c) {
						if (image.opacity[static_cast<size_t>(i) * PieceImageWidth + c] != 0 && IsAboveFloor(rows, i, c))
							masks[i] |= uint64_t { 1 } << c;
					}
				}
				maskCache.emplace_back(piece, std::move(masks));
				cached = maskCache.end() - 1;
			}
			paintMasks = &cached->second;
			masksOf = piece;
		}
		const int firstColumn = (cell.x - cell.y) * 32 - left - 32;
		const int firstWord = firstColumn / 32;
		std::array<float, PieceImageWidth> columnDepth;
		std::array<int64_t, PieceImageWidth> columnDepth64;
		for (int c = 0; c < PieceImageWidth; ++c) {
			const float screenX = static_cast<float>(left + firstColumn + c) + 0.5F;
			// On the wall along the tile's back-left edge (world x = x) or its back-right edge (z = y).
			columnDepth[c] = c < 32 ? 2.0F * static_cast<float>(cell.x) - screenX / 32.0F : 2.0F * static_cast<float>(cell.y) + screenX / 32.0F;
			columnDepth64[c] = static_cast<int64_t>(columnDepth[c] * 64.0F);
		}
		const int rowOffset = (cell.x + cell.y + 2) * 16 - rows - top;
		const int firstRow = std::max(0, -rowOffset);
		const int endRow = std::min(rows, height - rowOffset);
		for (int i = firstRow; i < endRow; ++i) {
			const int row = i + rowOffset;
			uint32_t *covered = &coverageBits[static_cast<size_t>(row) * coverageWords + firstWord];
			uint64_t paint = (*paintMasks)[i] & ~(covered[0] | static_cast<uint64_t>(covered[1]) << 32);
			if (paint == 0)
				continue;
			covered[0] |= static_cast<uint32_t>(paint);
			covered[1] |= static_cast<uint32_t>(paint >> 32);
			painted = true;
			// Raw row pointers: the byte stores below could alias the vectors' own fields.
			const uint8_t *source = &image.indexes[static_cast<size_t>(i) * PieceImageWidth];
			const size_t rowAt = static_cast<size_t>(row) * width + firstColumn;
			uint8_t *indexes = composite.paletteIndexes.data() + rowAt;
			uint8_t *coverage = composite.coverage.data() + rowAt;
			float *depths = composite.depths.data() + rowAt;
			uint8_t *rgba = composite.rgba.data() + rowAt * 4;
			int64_t *sums = blockSum.data() + static_cast<size_t>(row / 8) * blockColumns;
			int32_t *counts = blockCount.data() + static_cast<size_t>(row / 8) * blockColumns;
			for (; paint != 0; paint &= paint - 1) {
				const int c = std::countr_zero(paint);
				const uint8_t index = source[c];
				indexes[c] = index;
				coverage[c] = 1;
				depths[c] = columnDepth[c];
				std::memcpy(rgba + 4 * c, opaqueColours[index].data(), 4);
				const int block = (firstColumn + c) / 8;
				sums[block] += columnDepth64[c];
				++counts[block];
			}
		}
	}
	if (!painted)
		return;
	const auto blockAt = [&](int r, int k) -> std::optional<size_t> {
		if (r < 0 || k < 0 || r >= blockRows || k >= blockColumns)
			return std::nullopt;
		return static_cast<size_t>(r) * blockColumns + k;
	};

	const int nodeRows = height / 8 + 2;
	const int nodeColumns = width / 8 + 1;
	std::vector<Node> nodes(static_cast<size_t>(nodeRows) * nodeColumns);
	for (int r = 0; r < nodeRows; ++r) {
		for (int k = 0; k < nodeColumns; ++k) {
			int64_t sum = 0;
			int count = 0;
			for (int br = r - 1; br <= r; ++br) {
				for (int bk = k - 1; bk <= k; ++bk) {
					if (const std::optional<size_t> block = blockAt(br, bk)) {
						sum += blockSum[*block];
						count += blockCount[*block];
					}
				}
			}
			if (count == 0)
				continue;
			const float ground = static_cast<float>(8 * r + top) / 16.0F;
			const double depthSum = static_cast<double>(sum) / 64.0;
			nodes[static_cast<size_t>(r) * nodeColumns + k] = { true, std::max(static_cast<float>(depthSum / count), ground) };
		}
	}

	const auto index = static_cast<int32_t>(TownArtComposites.size());
	auto corner = [&](int r, int k, Vec3 &position, TexelPoint &texel) {
		const float depth = nodes[static_cast<size_t>(r) * nodeColumns + k].depth;
		const auto columnX = static_cast<float>(8 * k);
		const auto rowY = static_cast<float>(8 * r);
		const float screenX = columnX + static_cast<float>(left);
		const float screenY = rowY + static_cast<float>(top);
		position = { (screenX / 32.0F + depth) / 2.0F, (16.0F * depth - screenY) / PixelsPerHeightUnit, (depth - screenX / 32.0F) / 2.0F };
		texel = { columnX, rowY };
	};
	auto validNode = [&](int r, int k) { return nodes[static_cast<size_t>(r) * nodeColumns + k].valid; };
	const Vec3 up { 0, 1, 0 };
	for (int r = 0; r * 8 < height; ++r) {
		for (int k = 0; k * 8 < width; ++k) {
			const bool any = blockCount[static_cast<size_t>(r) * blockColumns + k] != 0;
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

	TownArtComposites.push_back(std::move(composite));
}

} // namespace morvellian

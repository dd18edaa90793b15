/*
 * Writes atlas, town tile and tree cluster data to files for inspection outside the game. The two
 * image dumps compose an RGB buffer in memory and hand it to one shared writer, while the tile
 * table is printed straight to its file. The tree dump reads the palette table and the tree atlas
 * list, so it has to run while the tile indexes of that rebuild are still valid.
 */
#include "level_mesh/level_mesh_dumps.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "level_mesh/piece_images.hpp"
#include "utils/log.hpp"

namespace morvellian {

namespace {

/// Writes a P6 image of width x height RGB pixels.
void WritePpm(const std::string &path, int width, int height, const std::vector<uint8_t> &rgb)
{
	// Binary mode matters: a text stream on Windows would expand each byte of value 10 and shift
	// the pixels after it.
	std::FILE *file = std::fopen(path.c_str(), "wb");
	if (file == nullptr)
		return;
	std::fprintf(file, "P6\n%d %d\n255\n", width, height);
	std::fwrite(rgb.data(), 1, rgb.size(), file);
	std::fclose(file);
}

void PutRgb(std::vector<uint8_t> &rgb, int width, int x, int y, const uint8_t *colour)
{
	// Takes the first three bytes of an RGBA colour. Nothing is checked here, so the caller keeps
	// x and y inside the image.
	std::copy(colour, colour + 3, rgb.begin() + (static_cast<std::ptrdiff_t>(y) * width + x) * 3);
}

} // namespace

void DumpLevelAtlas(const LevelMesh &mesh, std::string_view prefix, int levelType)
{
	const int w = mesh.atlasWidth;
	const int h = mesh.atlasHeight;
	// A mesh that was never built has size 0 and stops here.
	if (w <= 0 || h <= 0 || mesh.atlasPixels.size() < static_cast<size_t>(w) * h * 4)
		return;
	std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
	for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
		const uint8_t *p = &mesh.atlasPixels[i * 4];
		const uint8_t magenta[3] = { 255, 0, 255 };
		// Only alpha 0 turns magenta; a partly transparent texel keeps its colour unblended.
		std::copy(p[3] != 0 ? p : magenta, (p[3] != 0 ? p : magenta) + 3, rgb.begin() + static_cast<std::ptrdiff_t>(i * 3));
	}
	WritePpm(fmt::format("{}_{}.ppm", prefix, levelType), w, h, rgb);
}

void WriteTownTileCsv(std::string_view path)
{
	std::FILE *file = std::fopen(std::string(path).c_str(), "w");
	if (file == nullptr)
		return;
	std::fputs("x,y,piece,solid,heightPx,density,r,g,b,faces,blockMissile\n", file);
	for (int y = 0; y < LevelGridSize; ++y) {
		for (int x = 0; x < LevelGridSize; ++x) {
			// This grid is indexed x first, unlike the [y][x] grids of the level state.
			const int piece = PieceMap[x][y];
			const PieceStats stats = MeasurePieceStats(piece);
			const uint8_t flags = piece < MaxPieces ? PieceFlags[piece] : 0;
			std::fprintf(file, "%d,%d,%d,%d,%d,%.3f,%.0f,%.0f,%.0f,%d,%d\n", x, y, piece, flags & PieceSolid ? 1 : 0, stats.opaqueHeight,
			    static_cast<double>(stats.density), static_cast<double>(stats.meanRed), static_cast<double>(stats.meanGreen),
			    static_cast<double>(stats.meanBlue), GetPieceShape(static_cast<uint16_t>(piece)).sides, flags & PieceBlocksMissiles ? 1 : 0);
		}
	}
	std::fclose(file);
}

void DumpTreeCluster(std::string_view folder, std::span<const CardTile> tiles, int ax, int ay)
{
	int minAcross = 0, maxAcross = 0, height = 0;
	for (const CardTile &t : tiles) {
		const int across = (t.x - t.y) - (ax - ay);
		const int back = (ax + ay) - (t.x + t.y);
		const PieceImage &image = GetPieceImage(t.piece, 0);
		LogInfo("render3d: tree {},{} piece {},{} #{} across {} back {} solid {} height {}", ax, ay, t.x, t.y, t.piece, across, back,
		    (PieceFlags[t.piece] & PieceSolid) != 0 ? 1 : 0, image.height);
		minAcross = std::min(minAcross, across);
		maxAcross = std::max(maxAcross, across);
		// A tile's foot lies 16 rows higher per step back, so back 2 with a 96-row image needs 128
		// rows.
		height = std::max(height, back * 16 + image.height);
	}
	// Tiles step 32 pixels sideways but cards are 64 wide, hence the 2 extra steps: across -1..1
	// gives a panel of 128.
	const int panel = (maxAcross - minAcross + 2) * 32;
	const int width = 2 * panel;
	std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
	for (size_t i = 0; i < rgb.size(); i += 3) {
		rgb[i] = 255;
		rgb[i + 1] = 0;
		rgb[i + 2] = 255;
	}
	const std::vector<CardPart> parts = BuildTreeCardParts(tiles, ax, ay);
	std::vector<size_t> order(tiles.size());
	for (size_t i = 0; i < order.size(); ++i)
		order[i] = i;
	// Farthest tiles come first, so nearer ones paint over them. The sorted indexes address both
	// `parts` and `tiles`, which must therefore run in parallel.
	std::stable_sort(order.begin(), order.end(), [&parts](size_t a, size_t b) { return parts[a].back > parts[b].back; });
	const auto place = [&](const CardPart &p, int j, int c, int offset, const uint8_t *colour) {
		// j counts up from the tile's foot while image rows count down: back 0, j 0 is the bottom
		// row.
		const int row = height - p.back * 16 - j - 1;
		const int column = offset + (p.across - minAcross) * 32 + c;
		if (row >= 0 && row < height && column >= 0 && column < width)
			PutRgb(rgb, width, column, row, colour);
	};
	for (const size_t i : order) {
		const CardPart &p = parts[i];
		const PieceImage &image = GetPieceImage(tiles[i].piece, 0);
		for (int j = 0; j < image.height; ++j) {
			for (int c = 0; c < PieceImageWidth; ++c) {
				if (image.OpaqueAt(c, image.height - 1 - j))
					place(p, j, c, 0, levelPaletteTable[image.IndexAt(c, image.height - 1 - j)].data());
			}
		}
		for (int j = 0; j < p.rows; ++j) {
			// The lowest 16 image rows stay magenta in the card panel; a part at back 1 or more
			// loses nothing.
			if (p.back * 16 + j < 16)
				continue;
			const int32_t tile = j >= 32 ? p.upperTile : p.lowerTile;
			if (tile < 0 || static_cast<size_t>(tile) >= TreeTiles.size())
				continue;
			const std::vector<uint8_t> &pixels = TreeTiles[tile].pixels;
			const int tileRow = wallTexelHeight - 1 - j;
			for (int c = 0; c < 64; ++c) {
				if (j < 32 && (p.rowMasks[j] >> c & 1U) == 0)
					continue;
				const size_t at = (static_cast<size_t>(tileRow) * 64 + c) * 4;
				// For a negative `tileRow` the unsigned offset has wrapped, so the row is tested
				// before the offset is used.
				if (tileRow < 0 || at + 3 >= pixels.size() || pixels[at + 3] == 0)
					continue;
				place(p, j, c, panel, &pixels[at]);
			}
		}
	}
	WritePpm(fmt::format("{}/tree_{}_{}.ppm", folder, ax, ay), width, height, rgb);
}

} // namespace morvellian

/*
 * Packs the tile and town-art pixel lists into one image, then rewrites the builder's vertices to
 * point into it. The work runs in a fixed order: the default wall is chosen, the region heights
 * and composite positions are settled, the pixels are copied, and only then are texture
 * coordinates computed, because they divide by the final atlas height. Copying and addressing
 * repeat the same slot arithmetic, so a change to one region's layout has to be made in both.
 */
#include "level_mesh/level_atlas.hpp"

#include <algorithm>
#include <cstring>

#include "utils/log.hpp"

namespace morvellian {

namespace {

constexpr int CellsPerRow = LevelAtlasWidth / 32;
constexpr int TreesPerRow = LevelAtlasWidth / 64;

// Rounds up for a >= 0 and b > 0: 65 squares at 64 a row need (65 + 63) / 64 = 2 rows, and 0
// squares need none.
int CeilDiv(int a, int b)
{
	return (a + b - 1) / b;
}

/// The index of the most used wall tile; a fallback wall is appended when there is none.
int ChooseDefaultWall(int cell)
{
	// The plain opaque tile goes into both lists so that their indices stay aligned. Otherwise the
	// first tile with the highest use count wins a tie.
	if (WallTileUse.empty()) {
		std::vector<uint8_t> pixels(static_cast<size_t>(32) * cell * 4);
		for (size_t i = 0; i < pixels.size(); i += 4) {
			pixels[i] = 40;
			pixels[i + 1] = 36;
			pixels[i + 2] = 32;
			pixels[i + 3] = 255;
		}
		WallTiles.push_back({ 1, cell, std::move(pixels) });
		WallTileUse.push_back(0);
		return static_cast<int>(WallTiles.size()) - 1;
	}
	return static_cast<int>(std::max_element(WallTileUse.begin(), WallTileUse.end()) - WallTileUse.begin());
}

// The source rows are tightly packed while the atlas rows are LevelAtlasWidth pixels apart.
// Nothing is clipped, so the caller must pass a block that lies wholly inside the atlas.
void CopyCell(std::vector<uint8_t> &atlas, int x, int y, const uint8_t *pixels, int width, int rows)
{
	for (int r = 0; r < rows; ++r) {
		std::memcpy(&atlas[(static_cast<size_t>(y + r) * LevelAtlasWidth + x) * 4], pixels + static_cast<size_t>(r) * width * 4,
		    static_cast<size_t>(width) * 4);
	}
}

// A negative x marks a composite that got no place.
struct Position {
	int x = -1;
	int y = -1;
};

} // namespace

void ComposeLevelAtlas(LevelMesh &mesh, LevelMeshBuilder &builder)
{
	const int cell = wallTexelHeight;
	// Must run before the walls are counted, since it may append one.
	const int defaultWall = ChooseDefaultWall(cell);

	const int squares = static_cast<int>(FloorSquares.size());
	const int walls = static_cast<int>(WallTiles.size());
	const int trees = static_cast<int>(TreeTiles.size());
	const int squaresH = CeilDiv(squares, CellsPerRow) * 32;
	// At least one wall row is kept, so the default has a slot to fall back on. With 640 squares
	// (320 pixel rows) and a cell of 160, up to (8192 - 320) / 160 = 49 rows fit, or 3136 walls.
	const int wallRows = std::min(std::max(1, (LevelAtlasMaxHeight - squaresH) / cell), CeilDiv(walls, CellsPerRow));
	const int wallsH = wallRows * cell;
	const int wallSlots = wallRows * CellsPerRow;
	const int treeRows = std::min(std::max(0, (LevelAtlasMaxHeight - wallsH - squaresH) / cell), CeilDiv(trees, TreesPerRow));
	const int treesH = treeRows * cell;
	const int treeSlots = treeRows * TreesPerRow;
	const int townArtTop = squaresH + wallsH + treesH;

	// Composites in bands, behind the reserved fallback cell at the region's left.
	std::vector<Position> placed(TownArtComposites.size());
	int bandX = 32;
	int bandY = 0;
	int bandHeight = 32;
	for (size_t i = 0; i < TownArtComposites.size(); ++i) {
		const TownArtComposite &composite = TownArtComposites[i];
		const int w32 = CeilDiv(composite.width, 32) * 32;
		const int h32 = CeilDiv(composite.height, 32) * 32;
		if (w32 > LevelAtlasWidth)
			continue;
		// A composite that would cross the right edge opens a new band below the tallest one in
		// the current band.
		if (bandX + w32 > LevelAtlasWidth) {
			bandY += bandHeight;
			bandX = 0;
			bandHeight = 0;
		}
		if (townArtTop + bandY + h32 > LevelAtlasMaxHeight) {
			LogInfo("render3d: town art composite {} ({} x {}) does not fit the level atlas", i, composite.width, composite.height);
			// Later, smaller composites are still tried.
			continue;
		}
		placed[i] = { bandX, townArtTop + bandY };
		bandX += w32;
		bandHeight = std::max(bandHeight, h32);
	}
	const int bandsUsed = TownArtComposites.empty() ? 0 : bandY + bandHeight;
	mesh.atlasWidth = LevelAtlasWidth;
	mesh.atlasHeight = std::max(32, townArtTop + bandsUsed);
	// The zero fill is what makes the reserved cell and the padding around composites transparent.
	mesh.atlasPixels.assign(static_cast<size_t>(LevelAtlasWidth) * mesh.atlasHeight * 4, 0);

	for (int j = 0; j < squares; ++j)
		CopyCell(mesh.atlasPixels, (j % CellsPerRow) * 32, (j / CellsPerRow) * 32, FloorSquares[j].pixels.data(), 32, 32);
	for (int j = 0; j < std::min(walls, wallSlots); ++j)
		CopyCell(mesh.atlasPixels, (j % CellsPerRow) * 32, squaresH + (j / CellsPerRow) * cell, WallTiles[j].pixels.data(), 32, cell);
	for (int j = 0; j < std::min(trees, treeSlots); ++j)
		CopyCell(mesh.atlasPixels, (j % TreesPerRow) * 64, squaresH + wallsH + (j / TreesPerRow) * cell, TreeTiles[j].pixels.data(), 64,
		    cell);
	for (size_t i = 0; i < TownArtComposites.size(); ++i) {
		if (placed[i].x >= 0) {
			const TownArtComposite &composite = TownArtComposites[i];
			CopyCell(mesh.atlasPixels, placed[i].x, placed[i].y, composite.rgba.data(), composite.width, composite.height);
		}
	}

	const float invHeight = 1.0F / static_cast<float>(mesh.atlasHeight);
	auto wallCell = [&](int i, int &px, int &py) {
		// If the default wall itself lies beyond the slots, the last slot stands in.
		if (i < 0 || i >= wallSlots)
			i = std::min(wallSlots - 1, defaultWall);
		px = (i % CellsPerRow) * 32;
		py = squaresH + (i / CellsPerRow) * cell;
	};
	mesh.vertices.clear();
	mesh.vertices.reserve(builder.vertices.size());
	for (const LevelBuildVertex &build : builder.vertices) {
		LevelVertex out = build.vertex;
		int i = build.atlasIndex;
		int px = 0;
		int py = 0;
		bool sampled = true;
		switch (build.atlasKind) {
		case AtlasFloorSquare:
			px = (i % CellsPerRow) * 32;
			py = (i / CellsPerRow) * 32;
			break;
		case AtlasTownArt:
			if (i < 0 || static_cast<size_t>(i) >= placed.size() || placed[i].x < 0) {
				// 16 / 2048, the middle of the reserved cell, so the vertex's own texel offsets
				// are ignored.
				out.u = 1.0F / 128.0F;
				out.v = (static_cast<float>(townArtTop) + 16.0F) * invHeight;
				sampled = false;
			} else {
				px = placed[i].x;
				py = placed[i].y;
			}
			break;
		case AtlasTreeTile:
			if (i >= 0 && i < treeSlots) {
				px = (i % TreesPerRow) * 64;
				py = squaresH + wallsH + (i / TreesPerRow) * cell;
			} else {
				wallCell(-1, px, py);
			}
			break;
		default:
			if (i < 0)
				i = defaultWall;
			wallCell(i, px, py);
			break;
		}
		if (sampled) {
			out.u = (static_cast<float>(px) + build.texelU) / static_cast<float>(LevelAtlasWidth);
			out.v = (static_cast<float>(py) + build.texelV) * invHeight;
		}
		mesh.vertices.push_back(out);
	}
	mesh.indices = std::vector<uint32_t>();
	// The indices stay valid unchanged because the vertices were written one for one in builder
	// order.
	mesh.indices = std::move(builder.indices);
	builder.indices = {};
}

} // namespace morvellian

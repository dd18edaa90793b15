/*
 * Rebuilds one town house from its built tiles, taking textures and proportions from the classic
 * art. Wall faces on the visible sides supply the facade tiles, a bright patch of a piece supplies
 * the roof texture, and the row where roof colours begin on the facades supplies the eave height.
 * The roof crop must come first, since its colours are what the eave search looks for. Walls then
 * go up along the outline, gabled roofs cover a set of rectangles, and the cathedral gets a tower
 * in addition.
 */
#include "level_mesh/town_houses.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>

#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "level_mesh/mesh_primitives.hpp"
#include "level_mesh/piece_images.hpp"
#include "level_mesh/roof_pieces.hpp"
#include "utils/log.hpp"

namespace morvellian {

namespace {

constexpr int N = LevelGridSize;
constexpr float PixelsPerUnit = 39.191833F;

// `axis` is 0 for a wall that stands across x and 1 for one across z; `face` selects both the half
// of the piece image and the facade list.
struct HouseDirection {
	Point offset;
	int axis;
	Vec3 normal;
	int face;
};
constexpr std::array<HouseDirection, 4> HouseDirections { {
	{ { 1, 0 }, 0, { 1, 0, 0 }, 0 },
	{ { -1, 0 }, 0, { -1, 0, 0 }, 0 },
	{ { 0, 1 }, 1, { 0, 0, 1 }, 1 },
	{ { 0, -1 }, 1, { 0, 0, -1 }, 1 },
} };

// One entry per visible outer face, repeats included, so frequent pieces weigh more in the colour
// count and the eave median.
struct FacadeMeasurement {
	uint16_t piece;
	int face;
	int32_t wallTile;
};

bool IsBuilt(BuiltMask built, int x, int y)
{
	return x >= 0 && x < N && y >= 0 && y < N && built[y * N + x] != 0;
}

/// The image row of face column c (0..31) at `j` rows above the face's base.
int FaceRow(const PieceImage &image, int face, int c, int j)
{
	// The base line climbs one row every two columns toward the middle of the image: on face 0 it
	// is 0 at column 0 and 15 at column 31, and face 1 mirrors this.
	const int base = face == 0 ? c / 2 : (31 - c) / 2;
	return image.height - 1 - (base + j);
}

int FaceColumn(int face, int c)
{
	return face == 0 ? c : 32 + c;
}

bool DumpTownOn()
{
	return std::getenv("MVL_W3D_DUMP_TOWN") != nullptr;
}

RoofColours ComputeRoofColours(const RoofCrop &crop, const std::vector<FacadeMeasurement> &facades)
{
	std::array<int, 256> roof {};
	const PieceImage &image = GetPieceImage(crop.piece, 0);
	for (int row = crop.row; row < crop.row + 32; ++row) {
		for (int x = crop.x; x < crop.x + 32; ++x) {
			if (image.OpaqueAt(x, row))
				++roof[image.IndexAt(x, row)];
		}
	}
	std::array<int, 256> facade {};
	int counted = 0;
	for (const FacadeMeasurement &m : facades) {
		const PieceImage &faceImage = GetPieceImage(m.piece, 0);
		// The lowest 20 rows of a face stand for plain wall, well below the row 32 where an eave
		// may first be found.
		for (int j = 0; j < 20; ++j) {
			for (int c = 0; c < 32; ++c) {
				const int row = FaceRow(faceImage, m.face, c, j);
				const int column = FaceColumn(m.face, c);
				if (faceImage.OpaqueAt(column, row)) {
					++facade[faceImage.IndexAt(column, row)];
					++counted;
				}
			}
		}
	}
	RoofColours colours {};
	// A roof colour fills at least 6 texels of the crop and at most 1 % of the wall sample. One
	// fully opaque face gives 640 texels, so a colour may occur there 6 times but not 7. With no
	// facades the first condition alone decides.
	for (int i = 0; i < 256; ++i)
		colours[i] = roof[i] >= 6 && counted >= facade[i] * 100;
	return colours;
}

} // namespace

// Climbs the face row by row and returns the first of four successive rows in which at least 16
// columns are opaque and half of those or more have roof colours.
int MeasureEaveRow(int piece, int face, const RoofColours &roofColours)
{
	const PieceImage &image = GetPieceImage(piece, 0);
	int run = 0;
	for (int j = 0; j < image.height; ++j) {
		int opaque = 0;
		int roofy = 0;
		for (int c = 0; c < 32; ++c) {
			const int row = FaceRow(image, face, c, j);
			const int column = FaceColumn(face, c);
			if (!image.OpaqueAt(column, row))
				continue;
			++opaque;
			if (roofColours[image.IndexAt(column, row)])
				++roofy;
		}
		if (opaque >= 16 && 2 * roofy >= opaque) {
			// The first run settles the result: rows 80 to 83 give 80, but a run that starts below
			// row 32 gives -1 without looking further up.
			if (++run == 4)
				return j >= 35 ? j - 3 : -1;
		} else {
			run = 0;
		}
	}
	return -1;
}

RoofCrop FindRoofCrop(std::span<const int> pieces)
{
	// The demand is relaxed only when no piece meets the stricter one, so a brighter crop beats a
	// higher one.
	for (const int threshold : { 1000, 940, 860, 760 }) {
		std::optional<RoofCrop> best;
		int bestE = 0;
		for (const int piece : pieces) {
			const PieceImage &image = GetPieceImage(piece, 0);
			for (int x = 0; x <= 32; x += 4) {
				for (int i = 0; i <= image.height - 64; i += 2) {
					if (CountBrightTexels(image, x, i) < threshold)
						continue;
					// Two rows below the first hit, to get off the roof's edge, yet with at least
					// 32 rows left under the crop. Pieces lower than 64 rows never get here.
					const int r = std::min(i + 2, image.height - 64);
					const int e = image.height - r - 32;
					// `e` counts the rows below the crop, so the highest crop wins; in a piece of
					// 160 rows a hit at 10 gives row 12 and e = 116. Ties keep the earlier piece,
					// which makes the order of `pieces` matter.
					if ((best && e <= bestE) || CountBrightTexels(image, x, r) < threshold)
						break;
					best = RoofCrop { piece, x, r };
					bestE = e;
					break;
				}
			}
		}
		if (best)
			return *best;
	}
	// Without any bright patch, the crop comes from the first piece's middle 32 columns, 10 rows
	// under the topmost opaque texel: row 30 if that is at 20. It is held inside the image where
	// the height allows.
	const int first = pieces.empty() ? 0 : pieces.front();
	const PieceImage &image = GetPieceImage(first, 0);
	int c = image.height - 32;
	for (int row = 0; row < image.height; ++row) {
		bool opaque = false;
		for (int x = 16; x < 48 && !opaque; ++x)
			opaque = image.OpaqueAt(x, row);
		if (opaque) {
			c = row;
			break;
		}
	}
	return { first, 16, std::min(std::max(image.height - 32, 0), std::max(c + 10, 0)) };
}

// Greedy cover with at most eight rectangles, which may overlap but hold built tiles only. Bounds
// are inclusive, and the given box must contain all the tiles, as they index the local grid
// unchecked.
std::vector<TileRect> DecomposeRoofRects(std::span<const Point> builtTiles, int minX, int minY, int maxX, int maxY)
{
	const int w = maxX - minX + 1;
	const int h = maxY - minY + 1;
	std::vector<TileRect> rects;
	if (builtTiles.empty() || w <= 0 || h <= 0)
		return rects;
	std::vector<uint8_t> built(static_cast<size_t>(w) * h, 0);
	std::vector<uint8_t> covered(built.size(), 0);
	for (const Point &p : builtTiles)
		built[static_cast<size_t>(p.y - minY) * w + (p.x - minX)] = 1;
	// Summed-area tables, (w + 1) x (h + 1).
	const auto sat = [w, h](const std::vector<uint8_t> &cells) {
		std::vector<int> table(static_cast<size_t>(w + 1) * (h + 1), 0);
		for (int y = 0; y < h; ++y) {
			for (int x = 0; x < w; ++x)
				table[(y + 1) * (w + 1) + x + 1] = cells[y * w + x] + table[y * (w + 1) + x + 1] + table[(y + 1) * (w + 1) + x] - table[y * (w + 1) + x];
		}
		return table;
	};
	// Sum over an inclusive rectangle; the table's extra zero row and column spare the edges a
	// special case.
	const auto sum = [w](const std::vector<int> &t, int x0, int y0, int x1, int y1) {
		return t[(y1 + 1) * (w + 1) + x1 + 1] - t[y0 * (w + 1) + x1 + 1] - t[(y1 + 1) * (w + 1) + x0] + t[y0 * (w + 1) + x0];
	};
	const std::vector<int> builtSat = sat(built);
	size_t uncovered = builtTiles.size();
	while (uncovered > 0 && rects.size() < 8) {
		std::vector<uint8_t> fresh(built.size());
		for (size_t i = 0; i < built.size(); ++i)
			fresh[i] = built[i] != 0 && covered[i] == 0;
		const std::vector<int> freshSat = sat(fresh);
		int bestNew = 0;
		int bestArea = 0;
		TileRect best {};
		for (int y0 = 0; y0 < h; ++y0) {
			for (int x0 = 0; x0 < w; ++x0) {
				for (int y1 = y0; y1 < h; ++y1) {
					for (int x1 = x0; x1 < w; ++x1) {
						const int area = (x1 - x0 + 1) * (y1 - y0 + 1);
						if (sum(builtSat, x0, y0, x1, y1) != area)
							break; // wider rectangles of this row span hold an unbuilt tile too
						const int added = sum(freshSat, x0, y0, x1, y1);
						// Most newly covered tiles first, then the smaller area. A 4 x 4 square
						// lacking a 2 x 2 corner gives a 4 x 2 rectangle, then the remaining 2 x 2
						// rather than the 2 x 4 that would cover the same new tiles.
						if (added > bestNew || (added == bestNew && added > 0 && area < bestArea)) {
							bestNew = added;
							bestArea = area;
							best = { x0, y0, x1, y1 };
						}
					}
				}
			}
		}
		if (bestNew == 0)
			break;
		for (int y = best.y0; y <= best.y1; ++y) {
			for (int x = best.x0; x <= best.x1; ++x) {
				if (covered[y * w + x] == 0)
					--uncovered;
				covered[y * w + x] = 1;
			}
		}
		rects.push_back({ best.x0 + minX, best.y0 + minY, best.x1 + minX, best.y1 + minY });
	}
	return rects;
}

void BuildTownHouseGeometry(LevelMeshState & /*state*/, LevelMeshBuilder &builder, const TownRegion &house, BuiltMask built,
    bool isCathedral)
{
	std::vector<Point> builtTiles;
	int minX = N, minY = N, maxX = -1, maxY = -1;
	for (const Point &p : house.tiles) {
		if (!IsBuilt(built, p.x, p.y))
			continue;
		builtTiles.push_back(p);
		minX = std::min(minX, p.x);
		maxX = std::max(maxX, p.x);
		minY = std::min(minY, p.y);
		maxY = std::max(maxY, p.y);
	}
	if (builtTiles.empty())
		return;

	std::array<std::vector<int32_t>, 2> facadeLists;
	std::vector<FacadeMeasurement> measurements;
	for (const Point &p : builtTiles) {
		const uint16_t piece = PieceMap[p.x][p.y];
		for (int face = 0; face < 2; ++face) {
			// Only the +X and +Z sides are read, each where no built tile adjoins.
			const Point side = face == 0 ? Point { p.x + 1, p.y } : Point { p.x, p.y + 1 };
			if (IsBuilt(built, side.x, side.y))
				continue;
			const int t = GetWallTile(piece, face);
			if (t < 0)
				continue;
			facadeLists[face].push_back(t);
			measurements.push_back({ piece, face, t });
		}
	}
	// A side without facades borrows the other's list; both stay empty only if no wall tile was
	// found at all.
	if (facadeLists[0].empty())
		facadeLists[0] = facadeLists[1];
	if (facadeLists[1].empty())
		facadeLists[1] = facadeLists[0];

	// The tallest piece goes first, which favours it in crop ties and makes it the fallback. All
	// house tiles are looked at here, not just the built ones.
	int tallest = -1;
	int tallestHeight = -1;
	for (const Point &p : house.tiles) {
		const uint16_t piece = PieceMap[p.x][p.y];
		if (GetPieceShape(piece).height > tallestHeight) {
			tallestHeight = GetPieceShape(piece).height;
			tallest = piece;
		}
	}
	std::vector<int> pieces;
	if (tallest >= 0)
		pieces.push_back(tallest);
	for (const Point &p : house.tiles) {
		const int piece = PieceMap[p.x][p.y];
		if (std::find(pieces.begin(), pieces.end(), piece) == pieces.end())
			pieces.push_back(piece);
	}
	const RoofCrop crop = FindRoofCrop(pieces);
	const int roofTile = GetRoofTile(crop);
	const RoofColours roofColours = ComputeRoofColours(crop, measurements);

	std::vector<int> eaves;
	// Facades repeat their pieces: each piece and face is measured once.
	std::map<std::pair<int, int>, int> eaveRows;
	for (const FacadeMeasurement &m : measurements) {
		auto measured = eaveRows.find({ m.piece, m.face });
		if (measured == eaveRows.end())
			measured = eaveRows.emplace(std::pair<int, int> { m.piece, m.face }, MeasureEaveRow(m.piece, m.face, roofColours)).first;
		const int r = measured->second;
		if (r >= 1)
			eaves.push_back(r);
	}
	int o = isCathedral ? 150 : 96;
	if (!eaves.empty()) {
		std::vector<int> sorted = eaves;
		// The median, the upper one for an even count, keeps single misread faces from moving the
		// eave: 80, 90, 100, 110 give 100.
		std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
		o = sorted[sorted.size() / 2];
	}
	const float m = isCathedral ? std::clamp(static_cast<float>(o) / PixelsPerUnit, 3.0F, 4.6F)
	                            : std::clamp(static_cast<float>(o) / PixelsPerUnit, 1.9F, 3.4F);
	// The row count follows the clamped height so that both agree: 200 rows would be 5.1 units,
	// are cut to 3.4 and become 133 rows.
	o = static_cast<int>(m * PixelsPerUnit + 0.5F);

	const std::vector<TileRect> rects = DecomposeRoofRects(builtTiles, minX, minY, maxX, maxY);
	if (DumpTownOn()) {
		LogInfo("render3d: built house {}..{} x {}..{}: eave {} rows ({} facades measured), {} roof rects, roof crop piece {} x{} y{}", minX, maxX,
		    minY, maxY, o, eaves.size(), rects.size(), crop.piece, crop.x, crop.row);
		for (const TileRect &r : rects)
			LogInfo("render3d:   roof rect {}..{} x {}..{}", r.x0, r.x1, r.y0, r.y1);
	}

	for (const Point &p : builtTiles) {
		const uint16_t piece = PieceMap[p.x][p.y];
		for (const HouseDirection &d : HouseDirections) {
			if (IsBuilt(built, p.x + d.offset.x, p.y + d.offset.y))
				continue;
			const int a = d.axis == 0 ? p.x : p.y;
			const int s = d.axis == 0 ? p.y : p.x;
			const Point previous = d.axis == 0 ? Point { p.x, p.y - 1 } : Point { p.x - 1, p.y };
			const Point next = d.axis == 0 ? Point { p.x, p.y + 1 } : Point { p.x + 1, p.y };
			// Walls stand on tile centres, so their ends must be adjusted to meet. At an outer
			// corner the wall stops half a tile short, at an inner corner it runs on half a tile,
			// and in a straight run it ends at the tile edge. Tiles 10 to 12 between two outer
			// corners give a wall from 10.5 to 12.5.
			const auto extension = [&](const Point &along) {
				if (!IsBuilt(built, along.x, along.y))
					return -0.5F;
				return IsBuilt(built, along.x + d.offset.x, along.y + d.offset.y) ? 0.5F : 0.0F;
			};
			const float e0 = extension(previous);
			const float e1 = extension(next);
			int wall = -1;
			if (d.offset.x > 0 || d.offset.y > 0)
				wall = GetWallTile(piece, d.face);
			// The back sides, and front tiles without a wall tile, take one from the list by their
			// position along the wall, so the choice is repeatable and varies from tile to tile.
			if (wall < 0) {
				const std::vector<int32_t> &list = facadeLists[d.face];
				wall = list.empty() ? -1 : list[static_cast<size_t>(s) % list.size()];
			}
			int texels = wallTexelHeight;
			if (wall >= 0 && static_cast<size_t>(wall) < WallTiles.size()) {
				++WallTileUse[wall];
				texels = WallTiles[wall].height;
			}
			// Scales the texture so that `o` of its rows measure `m`: with 96 rows for 2.45 units,
			// 160 texels span 4.08. A texture with fewer rows than `o` is stretched to the full
			// wall height.
			const float fullHeight = std::max(static_cast<float>(texels) * m / static_cast<float>(std::max(std::min(texels, o), 1)), m);
			EmitWallQuad(builder, d.axis == 1, static_cast<float>(a) + 0.5F, static_cast<float>(s) - e0, static_cast<float>(s) + 1 + e1, 0, m,
			    fullHeight, d.normal, wall, wallTexelHeight, 1.6F, 0, 32, 0);
		}
	}

	const int32_t gable = facadeLists[0].empty() ? -1 : facadeLists[0].front();
	// The inclusive tile bounds become outer tile edges, half a tile beyond the wall planes.
	for (const TileRect &r : rects) {
		EmitGabledRoof(builder, static_cast<float>(r.x0), static_cast<float>(r.y0), static_cast<float>(r.x1 + 1), static_cast<float>(r.y1 + 1), m,
		    1.0F, isCathedral ? 3.0F : 2.2F, roofTile, gable, static_cast<float>(o) * 0.3F);
	}

	if (!isCathedral)
		return;
	float apex = m;
	// Estimates the highest ridge as half the distance between the walls of the shorter side: 6
	// tiles put them 5 apart and add 2.5, while 8 tiles are capped at 3. The tower's top must
	// clear this.
	for (const TileRect &r : rects)
		apex = std::max(apex, m + std::clamp(static_cast<float>(std::min(r.x1 - r.x0, r.y1 - r.y0) + 1) * 0.5F - 0.5F, 0.2F, 3.0F));
	const float top = apex + 2.2F;
	// The corner belongs to the bounding box and need not be a built tile; the tower extends from
	// it toward -X and -Z.
	const float cx = static_cast<float>(maxX) + 0.5F;
	const float cz = static_cast<float>(maxY) + 0.5F;
	const int32_t wallX = facadeLists[0].empty() ? -1 : facadeLists[0].back();
	const int32_t wallZ = facadeLists[1].empty() ? -1 : facadeLists[1].back();
	// The tower's texture keeps the art's own scale, 160 texels being 4.08 units; without a wall
	// tile the tower's height stands in.
	const float towerFull = wallX >= 0 && static_cast<size_t>(wallX) < WallTiles.size()
	    ? std::max(1.0F, static_cast<float>(WallTiles[wallX].height) / PixelsPerUnit)
	    : std::max(1.0F, top);
	EmitBox(builder, { cx - 2.6F, 0, cz - 2.6F }, { cx, top, cz }, towerFull, wallX, wallZ, -1, wallTexelHeight, 0.95F, 0);
	EmitPyramidRoof(builder, cx - 2.6F - 0.2F, cz - 2.6F - 0.2F, cx + 0.2F, cz + 0.2F, top, top + 2.4F, roofTile);
}

} // namespace morvellian

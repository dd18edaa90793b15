/*
 * Turns marked map tiles into textured upright quads. `BuildTreeCards` flood-fills clusters,
 * `ChooseAnchors` assigns each tile to an anchor, and `EmitTreeCard` emits the quads of one
 * anchor's tiles from the parts that `BuildTreeCardParts` prepares. Rows are counted upward from
 * the image bottom while images store them from the top, hence the `height - 1 - row` flips. The
 * parts of one anchor share a canvas, so a texel accepted in one tile can support texels of a tile
 * in front of it.
 */
#include "level_mesh/tree_cards.hpp"

#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "level_mesh/level_mesh_dumps.hpp"
#include "level_mesh/piece_images.hpp"

namespace morvellian {

namespace {

constexpr int N = LevelGridSize;
constexpr float PixelsPerUnit = 39.191833F;
constexpr float Diagonal = 0.70710677F;

bool IsSolidPiece(int piece)
{
	return (PieceFlags[piece] & PieceSolid) != 0;
}

bool InMap(int x, int y)
{
	return x >= 0 && x < N && y >= 0 && y < N;
}

/// A byte grid of card texels, row r counted upward, column k.
class Canvas {
public:
	Canvas(int width, int height)
	    : width_(width)
	    , height_(height)
	    , cells_(static_cast<size_t>(width) * height, 0)
	{
	}
	// Positions outside the canvas read as empty and `Set` ignores them, so neighbour lookups at
	// the border need no checks of their own.
	bool At(int row, int column) const
	{
		return row >= 0 && row < height_ && column >= 0 && column < width_ && cells_[static_cast<size_t>(row) * width_ + column] != 0;
	}
	void Set(int row, int column)
	{
		if (row >= 0 && row < height_ && column >= 0 && column < width_)
			cells_[static_cast<size_t>(row) * width_ + column] = 1;
	}

private:
	int width_, height_;
	std::vector<uint8_t> cells_;
};

struct ColourHistogram {
	std::array<int, 256> counts {};
	int total = 0;
	void Add(uint8_t index)
	{
		++counts[index];
		++total;
	}
	// Adding 1 to each count keeps unseen colours above zero: 9 hits among 744 texels give 10 /
	// 1000 = 0.01, and an empty histogram gives 1 / 256 for every colour.
	float Share(uint8_t index) const { return static_cast<float>(counts[index] + 1) / static_cast<float>(total + 256); }
};

bool Bit(const CardPart &part, int row, int column)
{
	return row >= 0 && row < 32 && column >= 0 && column < 64 && (part.rowMasks[row] >> column & 1U) != 0;
}

/// The floor texels of a piece: opaque with the floor, transparent without it, in its lowest 32 rows.
void AddFloorColours(int piece, ColourHistogram &floor)
{
	const PieceImage &with = GetPieceImage(piece, 0);
	const PieceImage &without = GetPieceImage(piece, 1);
	const int rows = std::min({ 32, with.height, without.height });
	for (int j = 0; j < rows; ++j) {
		for (int c = 0; c < 64; ++c) {
			// Each image is indexed from its own bottom row, because the two may differ in height.
			if (with.OpaqueAt(c, with.height - 1 - j) && !without.OpaqueAt(c, without.height - 1 - j))
				floor.Add(with.IndexAt(c, with.height - 1 - j));
		}
	}
}

/// The tree tile's texel of row i (from the bottom) is opaque.
bool TreeTexelOpaque(int32_t tile, int column, int row)
{
	if (tile < 0 || static_cast<size_t>(tile) >= TreeTiles.size())
		return false;
	const AtlasTile &t = TreeTiles[tile];
	const int tileRow = wallTexelHeight - 1 - row;
	if (tileRow < 0 || tileRow >= wallTexelHeight || column < 0 || column >= 64)
		return false;
	// Four bytes per texel and 64 texels per row; + 3 picks the alpha byte.
	const size_t at = (static_cast<size_t>(tileRow) * 64 + column) * 4 + 3;
	return at < t.pixels.size() && t.pixels[at] != 0;
}

// The rank is the height grid's value at the tile; the piece number plays no part.
int PieceRank(const std::vector<Point> &tiles, size_t i, const std::span<const int32_t> heightGrid)
{
	return heightGrid[tiles[i].y * N + tiles[i].x];
}

/// The tile among `candidates` with the largest x + y, then the larger height; the earlier one on ties.
size_t FrontMost(const std::vector<Point> &tiles, const std::vector<size_t> &candidates, std::span<const int32_t> heightGrid)
{
	// `candidates` must not be empty.
	size_t best = candidates.front();
	for (const size_t i : candidates) {
		const int sum = tiles[i].x + tiles[i].y;
		const int bestSum = tiles[best].x + tiles[best].y;
		if (sum > bestSum || (sum == bestSum && PieceRank(tiles, i, heightGrid) > PieceRank(tiles, best, heightGrid)))
			best = i;
	}
	return best;
}

/// The anchors of one cluster: for every tile the index of the tile that anchors it; the anchor list in
/// the order the anchors are made.
std::vector<int> ChooseAnchors(const std::vector<Point> &tiles, const TreeCardGrids &grids)
{
	// Three stages: a group shares its front-most tile, each ungrouped solid tile anchors itself,
	// and the remaining tiles join a nearby anchor or become one. An anchor's entry is its own
	// index, which is how `BuildTreeCards` recognises it.
	std::vector<int> anchor(tiles.size(), -1);
	std::vector<size_t> anchors;
	const auto group = [&](size_t i) { return grids.groupGrid[tiles[i].y * N + tiles[i].x]; };
	for (size_t i = 0; i < tiles.size(); ++i) {
		if (group(i) < 0 || anchor[i] >= 0)
			continue;
		std::vector<size_t> same;
		// Starting at i loses nothing, since an earlier tile of the group would have settled the
		// whole group.
		for (size_t j = i; j < tiles.size(); ++j) {
			if (group(j) == group(i))
				same.push_back(j);
		}
		const size_t a = FrontMost(tiles, same, grids.heightGrid);
		anchors.push_back(a);
		for (const size_t j : same) {
			if (anchor[j] < 0)
				anchor[j] = static_cast<int>(a);
		}
	}
	for (size_t i = 0; i < tiles.size(); ++i) {
		if (anchor[i] < 0 && IsSolidPiece(PieceMap[tiles[i].x][tiles[i].y])) {
			anchor[i] = static_cast<int>(i);
			anchors.push_back(i);
		}
	}
	// Each round attaches what it can, then promotes the front-most leftover to an anchor that may
	// draw in others next round. At least one tile is settled per round, so the loop ends.
	while (true) {
		for (size_t t = 0; t < tiles.size(); ++t) {
			if (anchor[t] >= 0)
				continue;
			int best = -1;
			int bestScore = 0;
			for (const size_t a : anchors) {
				// d is how far the anchor lies in front of the tile, w the sideways offset. For
				// anchor (10, 10), tile (9, 10) gives d = 1, w = 1, score 3; tile (12, 8) gives d
				// = 0, w = 4, score 4. Refusing d < 0 keeps `back` from going negative.
				const int d = (tiles[a].x + tiles[a].y) - (tiles[t].x + tiles[t].y);
				const int w = std::abs((tiles[a].x - tiles[t].x) - (tiles[a].y - tiles[t].y));
				if (d < 0 || d > 2 || w > 6)
					continue;
				if (best < 0 || 2 * d + w < bestScore) {
					best = static_cast<int>(a);
					bestScore = 2 * d + w;
				}
			}
			anchor[t] = best;
		}
		std::vector<size_t> unattached;
		for (size_t t = 0; t < tiles.size(); ++t) {
			if (anchor[t] < 0)
				unattached.push_back(t);
		}
		if (unattached.empty())
			break;
		const size_t a = FrontMost(tiles, unattached, grids.heightGrid);
		anchor[a] = static_cast<int>(a);
		anchors.push_back(a);
	}
	return anchor;
}

/// The rows [from, to) of a part's tile as one quad over columns [k, l).
void EmitCardQuad(LevelMeshBuilder &builder, const CardPart &part, int anchorX, int anchorY, int k, int l, int from, int to, int32_t tile,
    uint32_t packed)
{
	// With across = 0 and back = 0, column 0 lands on the corner (anchorX, anchorY + 1) and column
	// 64 on (anchorX + 1, anchorY), so column 32 is the tile centre. One step across moves the
	// part half a tile along x and half a tile back along z.
	const float a = static_cast<float>(part.across * 32 - 32) / 64.0F;
	// Each step back sets the part 0.004 further behind along the normal, so overlapping parts do
	// not share a plane.
	const float o = static_cast<float>(part.back) * 0.004F * Diagonal;
	const float xs = static_cast<float>(anchorX) + 0.5F + a - o;
	const float zs = static_cast<float>(anchorY) + 0.5F - a - o;
	const auto corner = [&](int column, int row) {
		// Row 16 of the anchor tile is ground level, y = 0; a part one step back has its row 0
		// there.
		const float y = static_cast<float>(row + part.back * 16 - 16) / PixelsPerUnit;
		return Vec3 { xs + static_cast<float>(column) / 64.0F, y, zs - static_cast<float>(column) / 64.0F };
	};
	const float S = static_cast<float>(wallTexelHeight);
	// Texture rows run downward, so v is measured from S. The 0.02 inset keeps the coordinates off
	// the borders with neighbouring texels.
	EmitQuad(builder, corner(k, to), corner(l, to), corner(l, from), corner(k, from), static_cast<float>(k) + 0.02F,
	    S - static_cast<float>(to) + 0.02F, static_cast<float>(l) - 0.02F, S - static_cast<float>(from) - 0.02F, { Diagonal, 0, Diagonal },
	    AtlasTreeTile, tile, packed);
}

} // namespace

std::vector<CardPart> BuildTreeCardParts(std::span<const CardTile> tiles, int ax, int ay)
{
	std::vector<CardPart> parts(tiles.size());
	int minAcross = 0, maxAcross = 0, canvasHeight = 1;
	for (size_t i = 0; i < tiles.size(); ++i) {
		CardPart &p = parts[i];
		int rows = 0;
		p.upperTile = GetTreeTile(tiles[i].piece, 0, rows);
		int lowerRows = 0;
		p.lowerTile = GetTreeTile(tiles[i].piece, 1, lowerRows);
		p.rows = rows;
		p.across = (tiles[i].x - tiles[i].y) - (ax - ay);
		p.back = (ax + ay) - (tiles[i].x + tiles[i].y);
		minAcross = std::min(minAcross, p.across);
		maxAcross = std::max(maxAcross, p.across);
		canvasHeight = std::max(canvasHeight, p.back * 16 + p.rows + 1);
	}
	// Parts one step apart start 32 columns apart but are 64 wide, hence the + 2: across from -1
	// to 1 needs (2 + 2) * 32 = 128 columns.
	Canvas canvas((maxAcross - minAcross + 2) * 32, canvasHeight);
	const auto canvasColumn = [&](const CardPart &p, int c) { return (p.across - minAcross) * 32 + c; };

	ColourHistogram tree;
	for (size_t i = 0; i < tiles.size(); ++i) {
		CardPart &p = parts[i];
		const PieceImage &without = GetPieceImage(tiles[i].piece, 1);
		// A solid piece's lowest 32 rows stay undecided here and are settled by colour below;
		// other pieces take their floorless art from row 0.
		const int start = IsSolidPiece(tiles[i].piece) ? 32 : 0;
		for (int j = start; j < p.rows; ++j) {
			for (int c = 0; c < 64; ++c) {
				const int row = without.height - 1 - j;
				if (!without.OpaqueAt(c, row))
					continue;
				canvas.Set(p.back * 16 + j, canvasColumn(p, c));
				tree.Add(without.IndexAt(c, row));
				if (j < 32)
					p.rowMasks[j] |= uint64_t { 1 } << c;
			}
		}
	}

	// Floor colours come from non-solid tiles up to two steps away that are not among `tiles`,
	// each counted once even where the neighbourhoods overlap.
	ColourHistogram floor;
	std::vector<uint8_t> counted(static_cast<size_t>(N) * N, 0);
	const auto inCluster = [&tiles](int x, int y) {
		return std::any_of(tiles.begin(), tiles.end(), [x, y](const CardTile &t) { return t.x == x && t.y == y; });
	};
	for (const CardTile &t : tiles) {
		for (int k = -2; k <= 2; ++k) {
			for (int i = -2; i <= 2; ++i) {
				const int x = t.x + i;
				const int y = t.y + k;
				if (!InMap(x, y) || counted[y * N + x] != 0 || IsSolidPiece(PieceMap[x][y]) || inCluster(x, y))
					continue;
				counted[y * N + x] = 1;
				AddFloorColours(PieceMap[x][y], floor);
			}
		}
	}

	std::vector<size_t> order(parts.size());
	std::iota(order.begin(), order.end(), 0);
	// Parts further back sit higher on the canvas, so they go first: a part with back = 1 settles
	// its rows, from canvas row 16 up, before the part with back = 0 looks at them.
	std::stable_sort(order.begin(), order.end(), [&parts](size_t a, size_t b) { return parts[a].back > parts[b].back; });

	for (const size_t i : order) {
		CardPart &p = parts[i];
		const PieceImage &with = GetPieceImage(tiles[i].piece, 0);
		// Goes from the top row down, so that a texel accepted here can carry the one below it in
		// the same pass.
		for (int j = std::min(p.rows, 32) - 1; j >= 0; --j) {
			for (int c = 0; c < 64; ++c) {
				const int row = with.height - 1 - j;
				if (Bit(p, j, c) || !with.OpaqueAt(c, row))
					continue;
				const uint8_t colour = with.IndexAt(c, row);
				// Equal shares count as floor.
				if (!(tree.Share(colour) > floor.Share(colour)))
					continue;
				const int above = p.back * 16 + j + 1;
				const int column = canvasColumn(p, c);
				// Colour alone is not enough: the texel must also touch accepted art in the row
				// above, directly or diagonally, so isolated floor specks of a tree colour stay
				// out.
				if (!canvas.At(above, column - 1) && !canvas.At(above, column) && !canvas.At(above, column + 1))
					continue;
				p.rowMasks[j] |= uint64_t { 1 } << c;
				canvas.Set(p.back * 16 + j, column);
			}
		}
	}

	// Closes small holes in opaque art without looking at colour. In a gap of 5 columns the first
	// pass fills the middle one, 3 away from both sides, then the two to its right; the second
	// pass fills the two on the left.
	for (int pass = 0; pass < 2; ++pass) {
		for (const size_t i : order) {
			CardPart &p = parts[i];
			const PieceImage &with = GetPieceImage(tiles[i].piece, 0);
			const auto set = [&](int j, int c) {
				// The masks end at row 31, so the look upward continues on the canvas.
				if (j >= 32)
					return canvas.At(p.back * 16 + j, canvasColumn(p, c));
				return Bit(p, j, c);
			};
			const int rows = std::min(p.rows, 32);
			for (int j = 0; j < rows; ++j) {
				for (int c = 0; c < 64; ++c) {
					if (Bit(p, j, c) || !with.OpaqueAt(c, with.height - 1 - j))
						continue;
					bool left = false, right = false, below = false, above = false;
					for (int d = 1; d <= 3; ++d) {
						left = left || Bit(p, j, c - d);
						right = right || Bit(p, j, c + d);
						below = below || (j - d >= 0 && Bit(p, j - d, c));
						above = above || set(j + d, c);
					}
					if ((left && right) || (below && above)) {
						p.rowMasks[j] |= uint64_t { 1 } << c;
						canvas.Set(p.back * 16 + j, canvasColumn(p, c));
					}
				}
			}
		}
	}
	return parts;
}

void EmitTreeCard(LevelMeshBuilder &builder, std::span<const CardTile> tiles, int anchorX, int anchorY, float brightness)
{
	const std::vector<CardPart> parts = BuildTreeCardParts(tiles, anchorX, anchorY);
	const uint32_t packed = 8U | ShadeBits(brightness);
	for (const CardPart &part : parts) {
		for (int r = 0; r < part.rows; r += 8) {
			const int end = std::min(r + 8, part.rows);
			// Skips strips that lie wholly at or below ground: with back = 0, rows 8 to 15 give 16
			// - 16 = 0 and are dropped, while rows 16 to 23 give 8 and stay.
			if (!(end + part.back * 16 - 16 > 0))
				continue;
			// r is a multiple of 8, so no strip straddles row 32. Upper strips use the floorless
			// tile, so whole blocks of 8 columns will do and just the blank ones are dropped.
			if (end > 32) {
				for (int band = 0; band < 8; ++band) {
					bool any = false;
					for (int i = r; i < end && !any; ++i) {
						for (int c = band * 8; c < band * 8 + 8 && !any; ++c)
							any = TreeTexelOpaque(part.upperTile, c, i);
					}
					if (any)
						EmitCardQuad(builder, part, anchorX, anchorY, band * 8, band * 8 + 8, r, end, part.upperTile, packed);
				}
				continue;
			}
			// The lower tile contains floor art, so quads here follow the masks exactly. Rows
			// below ground are cut: work begins at row 16 for back = 0 and at row 0 for back = 1.
			const int ground = 16 - part.back * 16;
			int i = std::max(r, ground);
			while (i < end) {
				// Consecutive rows with equal masks merge into one quad, but not beyond the strip.
				int stop = i + 1;
				while (stop < end && part.rowMasks[stop] == part.rowMasks[i])
					++stop;
				const uint64_t mask = part.rowMasks[i];
				for (int k = 0; k < 64;) {
					if ((mask >> k & 1U) == 0) {
						++k;
						continue;
					}
					int l = k;
					// Bits 3 to 5 and 9 give the column runs [3, 6) and [9, 10). l < 64 is tested
					// first because shifting a 64-bit value by 64 is undefined.
					while (l < 64 && (mask >> l & 1U) != 0)
						++l;
					EmitCardQuad(builder, part, anchorX, anchorY, k, l, i, stop, part.lowerTile, packed);
					k = l;
				}
				i = stop;
			}
		}
	}
}

void BuildTreeCards(LevelMeshBuilder &builder, const TreeCardGrids &grids)
{
	std::vector<uint8_t> visited(static_cast<size_t>(N) * N, 0);
	const char *dumpFolder = std::getenv("MVL_W3D_DUMP_TREES");
	// An unset or empty variable turns dumping off.
	const bool dumping = dumpFolder != nullptr && *dumpFolder != '\0';
	const auto isCard = [&grids](int x, int y) { return InMap(x, y) && grids.cardMask[y * N + x] != 0; };
	for (int y = 0; y < N; ++y) {
		for (int x = 0; x < N; ++x) {
			if (!isCard(x, y) || visited[y * N + x] != 0)
				continue;
			std::vector<Point> tiles;
			std::vector<Point> stack { { x, y } };
			visited[y * N + x] = 1;
			while (!stack.empty()) {
				const Point p = stack.back();
				stack.pop_back();
				tiles.push_back(p);
				// Diagonal neighbours join the cluster too.
				for (int ny = p.y - 1; ny <= p.y + 1; ++ny) {
					for (int nx = p.x - 1; nx <= p.x + 1; ++nx) {
						if (!isCard(nx, ny) || visited[ny * N + nx] != 0)
							continue;
						visited[ny * N + nx] = 1;
						stack.push_back({ nx, ny });
					}
				}
			}
			const std::vector<int> anchor = ChooseAnchors(tiles, grids);
			// A single uncovered tile leaves the whole cluster unmarked.
			const bool covered = std::all_of(tiles.begin(), tiles.end(), [&grids](const Point &p) { return grids.coveredGrid[p.y * N + p.x] != 0; });
			for (size_t a = 0; a < tiles.size(); ++a) {
				if (anchor[a] != static_cast<int>(a))
					continue;
				std::vector<CardTile> cardTiles;
				for (size_t t = 0; t < tiles.size(); ++t) {
					if (anchor[t] == static_cast<int>(a))
						cardTiles.push_back({ tiles[t].x, tiles[t].y, PieceMap[tiles[t].x][tiles[t].y] });
				}
				// Remembers where this anchor's vertices start, so they can be flagged after they
				// are emitted.
				const size_t first = builder.vertices.size();
				EmitTreeCard(builder, cardTiles, tiles[a].x, tiles[a].y, 1.0F);
				if (covered) {
					for (size_t v = first; v < builder.vertices.size(); ++v)
						builder.vertices[v].vertex.packed |= 0x80;
					// Writes ones and never clears, so the caller has to zero the grid beforehand.
					for (const Point &p : tiles)
						grids.coveredClusterGrid[p.y * N + p.x] = 1;
				}
				if (dumping)
					DumpTreeCluster(dumpFolder, cardTiles, tiles[a].x, tiles[a].y);
			}
		}
	}
}

} // namespace morvellian

/*
 * Draws dungeon pieces with the tile renderer into palette images, then cuts floor squares, wall
 * faces, trees and roofs out of them for the atlas. Cutting and measuring start from
 * GetPieceImage, which draws a piece on first use and keeps the result. The cutters turn palette
 * indexes into colours through levelPaletteTable, append a tile to an atlas list and remember its
 * index in a map. Two lifetimes meet here: images last until ClearPieceImageCaches, tiles and
 * their index maps until ResetAtlasTileCaches. Tile pixels hold final colours, so a new palette
 * needs new tiles as well.
 */
#include "level_mesh/piece_images.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <unordered_map>

#include "render/tile_format.hpp"
#include "render/tile_light_context.hpp"
#include "render/tile_renderer.hpp"
#include "hd_packs/dungeon_cels.hpp"
#include "levels/level_pieces.hpp"
#include "level_mesh/level_mesh.hpp"
#include "level_mesh/level_mesh_services.hpp"
#include "level_mesh/tile_renderer_services.hpp"
#include "utils/sdl_wrap.hpp"

namespace morvellian {

namespace {

constexpr int LastPieceImage = PieceImageCacheSize - 1;

// Entry 0 holds the images with the floor diamond, entry 1 those without. Each vector gets its
// full size on first use and does not grow after that, so references handed out by GetPieceImage
// stay valid until ClearPieceImageCaches empties it.
std::vector<PieceImage> imageCaches[2];
/// The image of ids above the caches' range.
PieceImage outOfRangeImage;

// Tile caches of one rebuild.
std::unordered_map<int, int> floorSquareCache;
// Keyed by piece * 2 + face. A rejected face is stored as -1, so it is not examined again during
// the rebuild.
std::unordered_map<int, int> wallTileCache;
std::unordered_map<int, int> treeTileCache;
// Keyed by piece, window column and window row packed into one int; see GetRoofTile.
std::unordered_map<int, int> roofTileCache;

/// Whether a piece's floor is liquid for the palette range it was worked out for, kept with the piece
/// images it was worked out from: every floor cell of a level asks for its piece.
struct LiquidFloor {
	// Both ends of the range are inclusive. They are part of the entry because the same piece must
	// be counted again when the range changes.
	int first;
	int last;
	bool liquid;
};
std::unordered_map<int, LiquidFloor> liquidFloorCache;

/// The two drawing targets of the opacity test, kept while the piece height stays.
struct DrawTargets {
	// Starts as all 0 and its partner as all 255, so that a pixel left undrawn differs between the
	// two.
	SdlSurfaceUniquePtr cleared;
	SdlSurfaceUniquePtr filled;
	int height = 0;
} targets;

/// Light level 0: every colour stays itself.
const std::array<uint8_t, 256> &FullBrightness()
{
	// Built once and static, so the raw pointers DrawMicro passes to the renderer stay valid.
	static const std::array<uint8_t, 256> table = [] {
		std::array<uint8_t, 256> t {};
		for (int i = 0; i < 256; ++i)
			t[i] = static_cast<uint8_t>(i);
		return t;
	}();
	return table;
}

int PieceImageHeight()
{
	// Micros stand in two columns of 32-row blocks: 10 micros give 5 blocks, 160 rows. The minimum
	// of one block keeps the bottom 32 rows, where the floor diamond is read, inside the image.
	return 32 * std::max(1, MicroTileCount / 2);
}

void ResetImage(PieceImage &image, int height)
{
	// Set before anything is drawn, so a piece that turns out empty counts as done and stays a
	// fully transparent image.
	image.loaded = true;
	image.height = height;
	image.indexes.assign(static_cast<size_t>(PieceImageWidth) * height, 0);
	image.opacity.assign(static_cast<size_t>(PieceImageWidth) * height, 0);
}

/// Draws one micro frame with its bottom row at `bottom`; a frame whose bytes do not hold the kind's
/// layout is left out, so game data can never make the renderer read past it.
void DrawMicro(const Surface &target, TileType kind, std::span<const uint8_t> bytes, int left, int bottom, int rows)
{
	// The kind comes from three raw bits of a micro word, so it must be checked before it is used
	// to choose a layout.
	if (static_cast<uint8_t>(kind) > static_cast<uint8_t>(TileType::RightTrapezoid) || bytes.empty())
		return;
	if (!ValidateTileBlock(kind, bytes.data(), bytes.size(), rows).ok())
		return;
	TileLightContext light {};
	light.fullyLit = FullBrightness().data();
	// The identity table serves as both light tables, so the pixels written are the frame's own
	// palette indexes, which the image needs.
	RenderTile(target, light, { left, bottom }, kind, bytes.data(), rows, TileMask::Solid, FullBrightness().data(), false);
}

std::array<uint8_t, 4> ColourOf(uint8_t index)
{
	return levelPaletteTable[index];
}

void PutPixel(std::vector<uint8_t> &pixels, int width, int x, int y, const std::array<uint8_t, 4> &rgba)
{
	// There is no bounds check; callers keep x below width and y below the tile's rows. Texel (3,
	// 2) of a 32-wide tile starts at byte (2 * 32 + 3) * 4 = 268.
	std::memcpy(&pixels[(static_cast<size_t>(y) * width + x) * 4], rgba.data(), 4);
}

bool IsBrightTexel(const PieceImage &image, int x, int row)
{
	if (!image.OpaqueAt(x, row))
		return false;
	const uint8_t index = image.IndexAt(x, row);
	if (index == 0)
		return false;
	const std::array<uint8_t, 4> c = ColourOf(index);
	// The sum must reach 24: a colour of 8, 8, 8 counts as bright, 8, 8, 7 does not.
	return c[0] + c[1] + c[2] > 23;
}

int AppendTile(std::vector<AtlasTile> &list, uint8_t kind, int height, std::vector<uint8_t> pixels)
{
	list.push_back({ kind, height, std::move(pixels) });
	// The index is the tile's place in the list and holds only while tiles are appended; clearing
	// the list voids it.
	return static_cast<int>(list.size()) - 1;
}

/// A 32 x 32 tile for `FloorSquares`: texel (k, j) takes the colour of the image texel `source` gives for
/// it (column and row, or none); the others take the mean colour of those copied divided by `meanDivisor`,
/// or grey `empty` when none was copied.
template <typename Source>
int CutSquareTile(const PieceImage &image, Source &&source, uint64_t meanDivisor, uint8_t empty)
{
	std::vector<uint8_t> pixels(32 * 32 * 4, 0);
	std::vector<bool> copied(32 * 32, false);
	uint64_t sum[3] = {};
	uint64_t count = 0;
	for (int j = 0; j < 32; ++j) {
		for (int k = 0; k < 32; ++k) {
			const std::optional<std::pair<int, int>> texel = source(k, j);
			if (!texel)
				continue;
			const std::array<uint8_t, 4> c = ColourOf(image.IndexAt(texel->first, texel->second));
			PutPixel(pixels, 32, k, j, { c[0], c[1], c[2], 255 });
			// Copied texels are tracked apart from the pixels so that the mean, known only after
			// the whole pass, goes to the gaps alone.
			copied[j * 32 + k] = true;
			for (int i = 0; i < 3; ++i)
				sum[i] += c[i];
			++count;
		}
	}
	std::array<uint8_t, 4> gap { empty, empty, empty, 255 };
	if (count != 0) {
		// Integer division rounds down: a channel sum of 3000 over 100 texels is a mean of 30, and
		// a divisor of 2 makes the gap 15.
		for (int i = 0; i < 3; ++i)
			gap[i] = static_cast<uint8_t>(sum[i] / count / meanDivisor);
	}
	for (int t = 0; t < 32 * 32; ++t) {
		if (!copied[t])
			PutPixel(pixels, 32, t % 32, t / 32, gap);
	}
	return AppendTile(FloorSquares, 0, 32, std::move(pixels));
}

/// The floor diamond of the variant-0 image, unskewed into a square; its gaps take half the mean colour.
/// The texel (column, row) of a piece's floor diamond that texel (k, j) of its 32 x 32 floor square
/// samples, when it is opaque.
std::optional<std::pair<int, int>> FloorDiamondTexel(const PieceImage &image, int k, int j)
{
	// Half a texel is added so that the square is sampled at texel centres, which keeps the
	// corners inside the diamond.
	const float a = (static_cast<float>(k) + 0.5F) / 32.0F;
	const float b = (static_cast<float>(j) + 0.5F) / 32.0F;
	// Moving along k goes right and down in the image, along j left and down. Texel (0, 0) reads
	// column 32, row 0 of the diamond, (31, 0) reads column 63, row 16, and (31, 31) reads column
	// 32, row 31. The diamond fills the bottom 32 rows, hence the added image.height - 32.
	const int column = std::clamp(static_cast<int>(32.0F + 32.0F * (a - b)), 0, 63);
	const int row = std::clamp(static_cast<int>(16.0F * (a + b)), 0, 31) + image.height - 32;
	if (row < 0 || row >= image.height || !image.OpaqueAt(column, row))
		return std::nullopt;
	return std::pair { column, row };
}

// A piece with no opaque diamond texel still gets a tile, plain grey 8, so callers always receive
// a usable index.
int BuildFloorSquare(int piece)
{
	const PieceImage &image = GetPieceImage(piece, 0);
	return CutSquareTile(
	    image, [&image](int k, int j) { return FloorDiamondTexel(image, k, j); }, 2, 8);
}

/// Fills the transparent texels of a wall tile's content rows (S - h .. S - 1) from their row, then from
/// their column, then from the column to the left.
void FillWallHoles(std::vector<uint8_t> &pixels, int cell, int h)
{
	auto filled = [&](int x, int y) { return pixels[(static_cast<size_t>(y) * 32 + x) * 4 + 3] != 0; };
	auto copy = [&](int toX, int toY, int fromX, int fromY) {
		std::memcpy(&pixels[(static_cast<size_t>(toY) * 32 + toX) * 4], &pixels[(static_cast<size_t>(fromY) * 32 + fromX) * 4], 4);
	};
	// Needs h no larger than cell; BuildWallTile caps it. Rows above the content stay transparent.
	const int first = cell - h;
	for (int y = first; y < cell; ++y) {
		// Opacity is noted before the row is filled, so each hole takes its nearest original texel
		// and not one copied a moment ago. On a tie the left one wins: with texels at 4 and 8,
		// hole 6 copies 4.
		bool opaque[32];
		for (int x = 0; x < 32; ++x)
			opaque[x] = filled(x, y);
		for (int x = 0; x < 32; ++x) {
			if (opaque[x])
				continue;
			for (int d = 1; d < 32; ++d) {
				if (x - d >= 0 && opaque[x - d]) {
					copy(x, y, x - d, y);
					break;
				}
				if (x + d < 32 && opaque[x + d]) {
					copy(x, y, x + d, y);
					break;
				}
			}
		}
	}
	// After the row pass a row is either full or empty. Going upwards first carries a full row
	// through all the empty rows above it; going downwards then serves the empty rows beneath the
	// lowest full one.
	for (int x = 0; x < 32; ++x) {
		for (int y = cell - 2; y >= first; --y) {
			if (!filled(x, y) && filled(x, y + 1))
				copy(x, y, x, y + 1);
		}
		for (int y = first + 1; y < cell; ++y) {
			if (!filled(x, y) && filled(x, y - 1))
				copy(x, y, x, y - 1);
		}
	}
	for (int x = 1; x < 32; ++x) {
		bool any = false;
		for (int y = first; y < cell && !any; ++y)
			any = filled(x, y);
		if (any)
			continue;
		for (int y = first; y < cell; ++y)
			copy(x, y, x - 1, y);
	}
}

// Tests run from cheap to costly, and a tile is appended only after the last one passes, so a
// rejected face leaves nothing in the atlas lists.
int BuildWallTile(int piece, int face)
{
	const uint8_t needed = face == 0 ? PieceSideLeft : PieceSideRight;
	if ((GetPieceShape(static_cast<uint16_t>(piece)).sides & needed) == 0)
		return -1;
	const PieceImage &image = GetPieceImage(piece, 0);
	const int n = image.height;
	const int cell = wallTexelHeight;
	// Face texel (c, j): j rows above the face column's base, which climbs half a row per column.
	auto imageRow = [&](int c, int j) { return n - 1 - (face == 0 ? c / 2 : (31 - c) / 2) - j; };
	auto imageColumn = [&](int c) { return face == 0 ? c : 32 + c; };
	auto opaque = [&](int c, int j) {
		const int row = imageRow(c, j);
		return row >= 0 && image.OpaqueAt(imageColumn(c), row);
	};

	// For each column, the highest opaque row above the base, or -1 when there is none.
	std::array<int, 32> tops {};
	int wallLike = 0;
	for (int c = 0; c < 32; ++c) {
		int top = -1;
		int count = 0;
		for (int j = 0; imageRow(c, j) >= 0; ++j) {
			if (opaque(c, j)) {
				top = j;
				++count;
			}
		}
		tops[c] = top;
		// A column counts when it is at least 17 rows tall and three quarters of its rows up to
		// the top are opaque. With top = 39 it has 40 rows and needs 30 opaque ones, as 4 * 30 >=
		// 3 * 39 + 3.
		if (top > 15 && 4 * count >= 3 * top + 3)
			++wallLike;
	}
	// At least half of the 32 columns must look like wall.
	if (wallLike < 16)
		return -1;
	std::array<int, 32> sorted = tops;
	std::sort(sorted.begin(), sorted.end());
	// The 21st smallest top sets the height, so up to 11 taller columns, such as an ornament,
	// cannot stretch the tile. Adding 1 turns a row number into a row count: a top of 95 gives 96
	// rows if the cell has room.
	const int h = std::min(cell, std::max(sorted[20] + 1, 16));

	uint64_t brightness = 0;
	uint64_t texels = 0;
	std::vector<uint8_t> pixels(static_cast<size_t>(32) * cell * 4, 0);
	for (int c = 0; c < 32; ++c) {
		for (int j = 0; j < h; ++j) {
			if (!opaque(c, j))
				continue;
			const std::array<uint8_t, 4> colour = ColourOf(image.IndexAt(imageColumn(c), imageRow(c, j)));
			// Weights 3, 6 and 1 add up to 10, so the total is ten times the brightness and needs
			// no fractions.
			brightness += 3U * colour[0] + 6U * colour[1] + colour[2];
			++texels;
			// Row j counts upwards while pixel rows run down, so the base lands on the last row of
			// the cell.
			PutPixel(pixels, 32, c, cell - 1 - j, { colour[0], colour[1], colour[2], 255 });
		}
	}
	// The average must exceed 13.9: a face of plain grey 13 scores 130 per texel and is refused,
	// grey 14 scores 140 and is kept.
	if (texels == 0 || brightness <= 139 * texels)
		return -1;
	FillWallHoles(pixels, cell, h);
	const int index = AppendTile(WallTiles, 1, h, std::move(pixels));
	// Keeps a use counter at the same index as the tile just appended.
	WallTileUse.push_back(0);
	return index;
}

// Runs build only for a key not seen since the last reset and stores whatever it returns, -1
// included.
template <typename Build>
int Cached(std::unordered_map<int, int> &cache, int key, Build &&build)
{
	if (const auto found = cache.find(key); found != cache.end())
		return found->second;
	const int index = build();
	cache.emplace(key, index);
	return index;
}

} // namespace

void DrawPieceImage(const Surface &target, int piece, int height, int variant)
{
	// The id indexes PieceMicros and PieceFlags directly below, so it must be checked first.
	if (piece < 0 || piece > LastPieceImage)
		return;
	const LevelTileArt art = GetLevelMeshServices().TileArt();
	const uint16_t *micros = PieceMicros[piece];
	const bool blocking = (PieceFlags[piece] & (PieceSolid | PieceBlocksMissiles)) != 0;
	const int count = std::min<int>(MicroTileCount, MaxPieceMicros);
	for (int i = 0; i < count; ++i) {
		const uint16_t word = micros[i];
		if (word == 0)
			continue;
		// Bits 12 to 14 hold the kind and the low 12 bits the frame: 0x2005 is kind 2, frame 5.
		const auto kind = static_cast<TileType>((word >> 12) & 7);
		const std::span<const uint8_t> bytes = DungeonFrameBytes(art.data, art.size, static_cast<uint16_t>(word & 0xFFF));
		const int left = (i % 2) * 32;
		// Even micros go left, odd ones right, and each pair stands 32 rows above the one before.
		// In a 160-row image micro 3 has left 32 and bottom 160 - 32 - 1 = 127.
		const int bottom = height - (i / 2) * 32 - 1;
		// Only the two lowest micros of a walkable piece are floor. On a solid or missile-blocking
		// piece they belong to the structure and are drawn whole in both variants.
		if (i > 1 || blocking) {
			const bool triangle = kind == TileType::LeftTriangle || kind == TileType::RightTriangle;
			DrawMicro(target, kind, bytes, left, bottom, triangle ? TriangleTileHeight : TileMaxHeight);
			continue;
		}
		// The floor micros of a walkable piece: the diamond alone, and the foliage rows of a see-through
		// floor frame, which follow its 512-byte floor triangle.
		if (variant == 0)
			DrawMicro(target, i == 0 ? TileType::LeftTriangle : TileType::RightTriangle, bytes, left, bottom, TriangleTileHeight);
		// The size test makes sure that bytes remain after the triangle before the span is cut
		// there.
		if (kind == TileType::TransparentSquare && bytes.size() > TriangleTileSize)
			DrawMicro(target, TileType::TransparentSquare, bytes.subspan(TriangleTileSize), left, bottom - 16, 16);
	}
}

// Draws the piece twice, over a background of 0 and one of 255, and takes as opaque the pixels
// that come out equal. One drawing would not do, because 0 and 255 are also indexes that art can
// use.
const PieceImage &GetPieceImage(int piece, int variant)
{
	const int n = PieceImageHeight();
	if (piece < 0 || piece > LastPieceImage) {
		if (!outOfRangeImage.loaded || outOfRangeImage.height != n)
			ResetImage(outOfRangeImage, n);
		return outOfRangeImage;
	}
	std::vector<PieceImage> &cache = imageCaches[variant != 0 ? 1 : 0];
	if (cache.size() < PieceImageCacheSize)
		cache.resize(PieceImageCacheSize);
	PieceImage &image = cache[piece];
	if (image.loaded)
		return image;
	// Done before the test for graphics, so a piece asked for without them is cached as empty
	// until ClearPieceImageCaches runs.
	ResetImage(image, n);
	if (GetLevelMeshServices().TileArt().data == nullptr)
		return image;

	if (targets.height != n || targets.cleared == nullptr) {
		targets.cleared = SDLWrap::CreateSurface(0, PieceImageWidth, n, 8, SDL_PIXELFORMAT_INDEX8);
		targets.filled = SDLWrap::CreateSurface(0, PieceImageWidth, n, 8, SDL_PIXELFORMAT_INDEX8);
		targets.height = n;
	}
	SDL_Surface *cleared = targets.cleared.get();
	SDL_Surface *filled = targets.filled.get();
	for (int y = 0; y < n; ++y) {
		// Rows are cleared one by one through the pitch, since a surface row may be longer than
		// its 64 pixels.
		std::memset(static_cast<uint8_t *>(cleared->pixels) + static_cast<ptrdiff_t>(y) * cleared->pitch, 0, PieceImageWidth);
		std::memset(static_cast<uint8_t *>(filled->pixels) + static_cast<ptrdiff_t>(y) * filled->pitch, 255, PieceImageWidth);
	}
	DrawPieceImage(Surface(cleared), piece, n, variant);
	DrawPieceImage(Surface(filled), piece, n, variant);
	// A pixel the drawing left alone still shows its background, which differs between the two.
	for (int y = 0; y < n; ++y) {
		const uint8_t *a = static_cast<const uint8_t *>(cleared->pixels) + static_cast<ptrdiff_t>(y) * cleared->pitch;
		const uint8_t *b = static_cast<const uint8_t *>(filled->pixels) + static_cast<ptrdiff_t>(y) * filled->pitch;
		for (int x = 0; x < PieceImageWidth; ++x) {
			if (a[x] != b[x])
				continue;
			// An art pixel of index 0 reads 0 on both surfaces and is kept as opaque; an untouched
			// one reads 0 and 255 and is skipped.
			image.indexes[static_cast<size_t>(y) * PieceImageWidth + x] = a[x];
			image.opacity[static_cast<size_t>(y) * PieceImageWidth + x] = 1;
		}
	}
	return image;
}

int GetFloorSquareTile(int piece)
{
	return Cached(floorSquareCache, piece, [piece] { return BuildFloorSquare(piece); });
}

bool IsLiquidFloorPiece(int piece, int first, int last)
{
	if (first > last)
		return false;
	// An entry for another range does not count as a hit and is overwritten below.
	if (const auto found = liquidFloorCache.find(piece); found != liquidFloorCache.end() && found->second.first == first && found->second.last == last)
		return found->second.liquid;
	const PieceImage &image = GetPieceImage(piece, 0);
	int opaque = 0;
	int cycled = 0;
	// The floor diamond's texels as the floor square samples them.
	for (int j = 0; j < 32; ++j) {
		for (int k = 0; k < 32; ++k) {
			const auto texel = FloorDiamondTexel(image, k, j);
			if (!texel)
				continue;
			++opaque;
			const int index = image.IndexAt(texel->first, texel->second);
			if (index >= first && index <= last)
				++cycled;
		}
	}
	// Without the test for opaque texels an empty diamond would pass as 0 >= 0. With 400 opaque
	// texels, 200 in the range are enough.
	const bool liquid = opaque > 0 && 2 * cycled >= opaque;
	liquidFloorCache[piece] = { first, last, liquid };
	return liquid;
}

int GetWallTile(int piece, int face)
{
	// Any face other than 0 is taken as 1 in both the key and the build, so the two cannot
	// disagree: piece 10, right face, has key 21.
	return Cached(wallTileCache, piece * 2 + (face != 0 ? 1 : 0), [piece, face] { return BuildWallTile(piece, face != 0 ? 1 : 0); });
}

int GetTreeTile(int piece, int variant, int &rows)
{
	const int cell = wallTexelHeight;
	// The numbers run opposite to the image variants: tree variant 0 uses the image without the
	// floor diamond, any other the one with it.
	const PieceImage &image = GetPieceImage(piece, variant == 0 ? 1 : 0);
	// Set before the cache lookup so that the caller gets the row count on a hit too. An image
	// taller than the cell loses its top rows, since copying starts at the bottom.
	rows = std::min(image.height, cell);
	return Cached(treeTileCache, piece * 2 + (variant != 0 ? 1 : 0), [&image, cell, rows] {
		std::vector<uint8_t> pixels(static_cast<size_t>(64) * cell * 4, 0);
		for (int g = 0; g < rows; ++g) {
			const int row = image.height - 1 - g;
			for (int x = 0; x < 64; ++x) {
				if (!image.OpaqueAt(x, row))
					continue;
				const std::array<uint8_t, 4> c = ColourOf(image.IndexAt(x, row));
				PutPixel(pixels, 64, x, cell - 1 - g, { c[0], c[1], c[2], 255 });
			}
		}
		return AppendTile(TreeTiles, 2, rows, std::move(pixels));
	});
}

int GetRoofTile(const RoofCrop &crop)
{
	// Piece 2, x 8, row 40 gives ((2 << 6 | 2) << 10) | 40 = 133160. Keys stay distinct while x is
	// a multiple of 4 from 0 to 252 and row lies in 0..1023.
	const int key = ((crop.piece << 6 | crop.x / 4) << 10) | crop.row;
	return Cached(roofTileCache, key, [&crop] {
		const PieceImage &image = GetPieceImage(crop.piece, 0);
		return CutSquareTile(
		    image,
		    [&image, &crop](int k, int j) -> std::optional<std::pair<int, int>> {
			    const int x = crop.x + k;
			    // Dark texels count as gaps too, so they take the mean of the bright ones, or grey
			    // 24 when the window has none.
			    const int row = crop.row + j;
			    if (x < 0 || x >= PieceImageWidth || row < 0 || row >= image.height || !IsBrightTexel(image, x, row))
				    return std::nullopt;
			    return std::pair { x, row };
		    },
		    1, 24);
	});
}

int CountBrightTexels(const PieceImage &image, int x, int row)
{
	int count = 0;
	// The window is clipped to the image, so parts outside it add nothing; a full window counts at
	// most 1024.
	for (int j = std::max(row, 0); j < std::min(row + 32, image.height); ++j) {
		for (int k = std::max(x, 0); k < std::min(x + 32, PieceImageWidth); ++k)
			count += IsBrightTexel(image, k, j) ? 1 : 0;
	}
	return count;
}

PieceStats MeasurePieceStats(int piece)
{
	const PieceImage &image = GetPieceImage(piece, 0);
	const int n = image.height;
	PieceStats stats;
	// Starts one past the last row, so a piece without opaque texels ends up with height 0 and
	// keeps its zero means and density.
	int first = n;
	uint64_t sum[3] = {};
	uint64_t opaque = 0;
	for (int row = 0; row < n; ++row) {
		for (int x = 0; x < PieceImageWidth; ++x) {
			if (!image.OpaqueAt(x, row))
				continue;
			first = std::min(first, row);
			const std::array<uint8_t, 4> c = ColourOf(image.IndexAt(x, row));
			for (int i = 0; i < 3; ++i)
				sum[i] += c[i];
			++opaque;
			if (row < n - 32)
				++stats.opaqueAboveFloor;
		}
	}
	stats.opaqueHeight = n - first;
	if (opaque != 0) {
		stats.meanRed = static_cast<float>(sum[0]) / static_cast<float>(opaque);
		stats.meanGreen = static_cast<float>(sum[1]) / static_cast<float>(opaque);
		stats.meanBlue = static_cast<float>(sum[2]) / static_cast<float>(opaque);
	}
	// Share of opaque texels between the highest one and the floor rows: height 96 with 2048
	// texels above the floor gives 2048 / (64 * 64) = 0.5. The test also keeps the divisor above
	// zero.
	if (stats.opaqueHeight > 32)
		stats.density = static_cast<float>(stats.opaqueAboveFloor) / static_cast<float>((stats.opaqueHeight - 32) * 64);
	return stats;
}

// Accepts a piece on either of two signs of solid mass above the bottom 32 rows: one window almost
// filled with bright texels, or art made mostly of texels enclosed by others. A 32-row image has
// nothing above its floor and gives false.
bool IsBlockLikePiece(int piece)
{
	const PieceImage &image = GetPieceImage(piece, 0);
	const int n = image.height;
	for (int row = 0; row + 32 <= n - 32; row += 4) {
		for (int x = 0; x <= 32; x += 4) {
			// At least 900 of the 1024 texels, about 88 percent. Windows are tried every 4 texels.
			if (CountBrightTexels(image, x, row) > 899)
				return true;
		}
	}
	const int rows = n - 32;
	int opaque = 0;
	int inner = 0;
	for (int row = 0; row < rows; ++row) {
		for (int x = 0; x < PieceImageWidth; ++x) {
			if (!image.OpaqueAt(x, row))
				continue;
			++opaque;
			// An inner texel has four opaque neighbours. Border texels never count, and the row
			// limit keeps the neighbour below out of the floor rows.
			if (x > 0 && x < PieceImageWidth - 1 && row > 0 && row < rows - 1 && image.OpaqueAt(x - 1, row)
			    && image.OpaqueAt(x + 1, row) && image.OpaqueAt(x, row - 1) && image.OpaqueAt(x, row + 1))
				++inner;
		}
	}
	// Thin shapes have few inner texels and fail here: of 100 opaque texels 60 must be inner.
	// Fewer than 48 opaque texels are too little to judge by.
	return opaque >= 48 && 5 * inner >= 3 * opaque;
}

void ClearPieceImageCaches()
{
	for (std::vector<PieceImage> &cache : imageCaches)
		cache.clear();
	outOfRangeImage = {};
	// Liquid verdicts were read from the dropped images, so they must go with them. References
	// from GetPieceImage are void after this call.
	liquidFloorCache.clear();
}

// Lists and index maps must be emptied together: an index left in a map would name whatever tile
// is appended at that place next.
void ResetAtlasTileCaches()
{
	FloorSquares.clear();
	WallTiles.clear();
	TreeTiles.clear();
	WallTileUse.clear();
	floorSquareCache.clear();
	wallTileCache.clear();
	treeTileCache.clear();
	roofTileCache.clear();
}

} // namespace morvellian

/*
 * Draws one frame of the isometric world and tracks which host pixels are marked as view.
 * DrawWorldView works out the visible rows and columns, builds the missile map, then either hands
 * over to the 3D view or fills the shared frame state and draws the floor, the tile stacks and the
 * area outside the map, in that order. The helpers read the level's tables from that state, so it
 * must be filled before any of them runs. Tile blocks are queued and flushed before sprites go on
 * top. ClearWorldViewport and MarkHostViewRows clear and tag the view's rows, sparing a rectangle
 * set by KeepViewRect.
 */
#include "world_view/world_view.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "engine/back_buffer.hpp"
#include "engine/hd_capture.hpp"
#include "engine/lifecycle.hpp"
#include "render/clx_draw.hpp"
#include "render/tile_renderer.hpp"
#include "view/lighting.hpp"
#include "world_view/corpses.hpp"
#include "world_view/frame_overlay_services.hpp"
#include "world_view/game_frame.hpp"
#include "world_view/hd_view_services.hpp"
#include "world_view/world_sprites.hpp"
#include "world_view/world_tables.hpp"
#include "world_view/world_view_3d_services.hpp"
#include "world_view/world_view_services.hpp"
#include "levels/level_grids.hpp"
#include "options/options.hpp"
#include "panels/panel_layout.hpp"
#include "players/player.hpp"
#include "utils/display.hpp"

namespace morvellian {

namespace {

constexpr uint8_t PieceSolid = LevelPieceTables::Solid;
constexpr uint8_t PieceBlocksMissiles = LevelPieceTables::BlocksMissiles;
constexpr uint8_t PieceTransparent = LevelPieceTables::Transparent;
constexpr uint8_t TileHasMissile = 0x01;
constexpr uint8_t TileHasDeadPlayer = 0x04;
constexpr int8_t PlayerModeWalkSouth = 2;
constexpr int8_t PlayerModeWalkSideways = 3;
constexpr uint8_t DirectionEast = 6;
constexpr int32_t HitPointsOfOneLife = 64;
/// The floor triangle of a see-through floor block comes first; its 16 rows of foliage follow.
constexpr size_t FoliageOffset = 512;
constexpr int FoliageRows = 16;

ZoomedViewRect publishedRect {};

/// What one world view reads over and over: the level's tables, the frame's light and the choices.
struct WorldFrame {
	// Refreshed by DrawWorldView each classic frame; FlagsOf, MicrosOf and BlockOf depend on it.
	LevelPieceTables tables;
	bool perPixel = false;
	// Scratch for one cell's cropped light map, overwritten by each crop, so nothing may keep
	// using an earlier window.
	std::array<uint8_t, TileLightWindowSize> window {};
} frame;

bool InMap(Point tile)
{
	return InWorldGrid(tile.x, tile.y);
}

uint16_t PieceAt(Point tile)
{
	return PieceMap[tile.x][tile.y];
}

uint8_t FlagsOf(uint16_t piece)
{
	// A piece without flags reads as 0, which makes it floor-like: neither solid, missile-blocking
	// nor transparent.
	return frame.tables.flags != nullptr && piece < frame.tables.pieceCount ? frame.tables.flags[piece] : 0;
}

const uint16_t *MicrosOf(uint16_t piece)
{
	// Each piece owns 16 consecutive words, so piece 3 starts at word 48.
	return frame.tables.micros != nullptr && piece < frame.tables.pieceCount ? frame.tables.micros + 16 * size_t { piece } : nullptr;
}

uint32_t ReadLe32(const uint8_t *p)
{
	// Assembled byte by byte, so neither the host's byte order nor the alignment of the data
	// matters.
	return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

/// The block a micro word names, at least `skip` bytes long after `skip`; null for none or one outside
/// the tile data.
const uint8_t *BlockOf(uint16_t word, size_t skip = 0)
{
	const size_t number = word & 0x0FFF;
	const std::span<const uint8_t> data = frame.tables.tileData;
	// The data begins with a table of 32-bit offsets, and a block ends where the next begins.
	// Block 5 reads the offsets at bytes 20 and 24, so at least 28 bytes must exist.
	if (number == 0 || 4 * number + 8 > data.size())
		return nullptr;
	const uint32_t begin = ReadLe32(data.data() + 4 * number);
	const uint32_t end = ReadLe32(data.data() + 4 * number + 4);
	// Rejects reversed or overlong ranges, and blocks with nothing left after the skip: 512 bytes
	// with a skip of 512 give null.
	if (begin > end || end > data.size() || end - begin <= skip)
		return nullptr;
	return data.data() + begin + skip;
}

std::optional<TileKind> KindOf(uint16_t word)
{
	// Bits 12 to 14 hold the shape and the low 12 bits the block number, so 0x1005 is shape 1 of
	// block 5.
	const int kind = (word >> 12) & 7;
	if (kind > static_cast<int>(TileKind::RightTrapezoid))
		return std::nullopt;
	return static_cast<TileKind>(kind);
}

int HeightOf(TileKind kind)
{
	return kind == TileKind::LeftTriangle || kind == TileKind::RightTriangle ? TriangleTileHeight : TileMaxHeight;
}

const uint8_t *ShadeTable(int light)
{
	return ShadeTables[std::clamp(light, 0, 15)];
}

int LightAt(Point tile)
{
	return LightMap[tile.x][tile.y];
}

bool IsWall(Point tile)
{
	// A special piece, such as an arch, also makes a tile a wall, even when its own piece has
	// neither flag.
	return (FlagsOf(PieceAt(tile)) & (PieceSolid | PieceBlocksMissiles)) != 0 || SpecialPieceMap[tile.x][tile.y] != 0;
}

bool IsSolid(Point tile)
{
	return (FlagsOf(PieceAt(tile)) & PieceSolid) != 0;
}

bool IsTransparentRegion(Point tile)
{
	return TransparencyList[TransparencyRegionMap[tile.x][tile.y]];
}

void QueueMicro(const Surface &out, const SpriteLightMap &light, Point position, uint16_t word, TileMask mask, const uint8_t *shade)
{
	const std::optional<TileKind> kind = KindOf(word);
	const uint8_t *block = BlockOf(word);
	if (!kind || block == nullptr)
		return;
	QueueTileDraw(out, light, position, *kind, block, HeightOf(*kind), mask, shade);
}

/// The left half's mask of a transparent row-0 word, and the right half's.
TileMask LeftMask(TileKind kind, uint8_t flags)
{
	// The piece's flag decides only for squares and for the trapezoid of this side. Triangles stay
	// solid, and the remaining shapes become see-through as a whole.
	switch (kind) {
	case TileKind::TransparentSquare:
	case TileKind::LeftTrapezoid: return (flags & LevelPieceTables::LeftHalfTransparent) != 0 ? TileMask::Left : TileMask::Solid;
	case TileKind::LeftTriangle: return TileMask::Solid;
	default: return TileMask::Transparent;
	}
}

TileMask RightMask(TileKind kind, uint8_t flags)
{
	switch (kind) {
	case TileKind::TransparentSquare:
	case TileKind::RightTrapezoid: return (flags & LevelPieceTables::RightHalfTransparent) != 0 ? TileMask::Right : TileMask::Solid;
	case TileKind::RightTriangle: return TileMask::Solid;
	default: return TileMask::Transparent;
	}
}

/// The row walk; visit (tile, screen position, column within the row).
template <typename Visit>
void WalkRows(Point firstTile, Point offset, int rows, int columns, Visit &&visit)
{
	Point rowTile = firstTile;
	Point rowPosition = offset;
	int count = columns;
	// Rows are 16 pixels apart and alternate rows sit half a tile to the side. From (10, 20) with
	// 3 columns, row 0 visits (10, 20), (11, 19), (12, 18); row 1 starts at (10, 21), 32 pixels to
	// the left, with 4 tiles; row 2 starts at (11, 21), below the first tile, with 3 again. The
	// walk does not check the map's bounds, so visitors must.
	for (int row = 0; row < rows; ++row) {
		Point tile = rowTile;
		Point position = rowPosition;
		for (int column = 0; column < count; ++column) {
			visit(tile, position, column);
			tile.x += 1;
			tile.y -= 1;
			position.x += 64;
		}
		rowPosition.y += 16;
		if (row % 2 == 0) {
			rowTile.y += 1;
			rowPosition.x -= 32;
			++count;
		} else {
			rowTile.x += 1;
			rowPosition.x += 32;
			--count;
		}
	}
}

bool IsSmallScreen()
{
	const Rectangle &panel = MainPanelRect();
	// True when the main panel spans the screen's width and at most 352 pixels of height remain
	// beside it.
	return panel.width >= GetScreenWidth() && GetScreenHeight() <= panel.height + 352;
}

bool AnySidePanelOpen()
{
	FrameOverlayServices &overlays = GetFrameOverlayServices();
	return overlays.IsCharacterPanelOpen() || overlays.IsQuestLogOpen() || overlays.IsStashOpen() || overlays.IsVisualStoreOpen()
	    || overlays.IsInventoryOpen() || overlays.IsSpellBookOpen();
}

bool HoldsSomething(Point tile)
{
	WorldViewServices &world = GetWorldViewServices();
	return CorpseMap[tile.x][tile.y] != 0 || world.ItemMapCell(tile) != 0 || world.ObjectAtTile(tile).has_value()
	    || world.PlayerMapCell(tile) != 0 || world.MonsterMapCell(tile) != 0
	    || (DungeonFlagMap[tile.x][tile.y] & (TileHasMissile | TileHasDeadPlayer)) != 0;
}

void DrawGroundItemIf(const Surface &out, Point tile, Point position, int light, bool postDraw)
{
	WorldViewServices &world = GetWorldViewServices();
	const int cell = world.ItemMapCell(tile);
	if (cell <= 0)
		return;
	const Item *item = world.GroundItem(cell - 1);
	// DrawTileStack calls this with both values of the flag, so an item is drawn in exactly one of
	// the two passes.
	if (item != nullptr && item->postDraw == postDraw)
		DrawGroundItem(out, cell - 1, position, light);
}

void DrawDeadPlayers(const Surface &out, Point tile, Point position, int light)
{
	uint8_t &flags = DungeonFlagMap[tile.x][tile.y];
	if ((flags & TileHasDeadPlayer) == 0)
		return;
	// The flag is dropped and set again only if a dead player is still found here, so a stale flag
	// costs one search of the table and then disappears.
	flags &= static_cast<uint8_t>(~TileHasDeadPlayer);
	for (const Player &player : PlayerTable) {
		if (!player._pActive || player.plrlevel != CurrentLevel || player._pOnSetLevel != OnSetLevel || CurrentLevelType == DTYPE_TOWN
		    || player._pHitPoints >= HitPointsOfOneLife || Point { player.position.tile.x, player.position.tile.y } != tile)
			continue;
		flags |= TileHasDeadPlayer;
		DrawPlayerSprite(out, player, tile, position, light);
	}
}

/// Where an actor walking toward the south or east into this tile is drawn: as from its previous tile.
struct WalkerPlacement {
	Point tile;
	Point position;
};

WalkerPlacement FromPreviousTile(Point tile, Point position, bool sideways, uint8_t direction)
{
	// The screen shift matches the tile step: one back along x is (-32, -16), one back along y is
	// (32, -16), and the sideways step from (x - 1, y + 1) is a full 64 pixels.
	if (sideways)
		return { { tile.x - 1, tile.y + 1 }, { position.x - 64, position.y } };
	switch (direction) {
	case 0: return { { tile.x - 1, tile.y - 1 }, { position.x, position.y - 32 } };
	case 1: return { { tile.x, tile.y - 1 }, { position.x + 32, position.y - 16 } };
	default: return { { tile.x - 1, tile.y }, { position.x - 32, position.y - 16 } };
	}
}

void DrawPlayerOfTile(const Surface &out, Point tile, Point position, int light)
{
	const int cell = GetWorldViewServices().PlayerMapCell(tile);
	if (cell == 0)
		return;
	const size_t index = static_cast<size_t>(std::abs(cell) - 1);
	if (index >= PlayerTable.size())
		return;
	const Player &player = PlayerTable[index];
	// A positive cell means that the player is drawn at this tile.
	if (cell > 0) {
		DrawPlayerSprite(out, player, tile, position, light);
		return;
	}
	// A negative cell is drawn only for a walk south or sideways to the east. Those walkers head
	// for a tile visited later than the one they left, so drawing them at this tile's turn keeps
	// its piece from covering them.
	const bool south = player._pMode == PlayerModeWalkSouth;
	const bool sidewaysEast = player._pMode == PlayerModeWalkSideways && player._pDir == DirectionEast;
	if (!south && !sidewaysEast)
		return;
	// Position and visibility come from the previous tile, but the light level stays that of the
	// tile being drawn.
	const WalkerPlacement from = FromPreviousTile(tile, position, sidewaysEast, player._pDir);
	DrawPlayerSprite(out, player, from.tile, from.position, light);
}

void DrawMonsterOfTile(const Surface &out, Point tile, Point position, int light)
{
	WorldViewServices &world = GetWorldViewServices();
	const int cell = world.MonsterMapCell(tile);
	if (cell == 0)
		return;
	if (cell > 0) {
		DrawMonsterOnTile(out, tile, position, light);
		return;
	}
	if (CurrentLevelType == DTYPE_TOWN)
		return;
	// Negative cells hold minus the index minus one, so -5 names monster 4.
	const std::optional<MonsterSprite> monster = world.MonsterForDrawing(static_cast<size_t>(-cell - 1));
	if (!monster)
		return;
	const bool south = monster->mode == PlayerModeWalkSouth;
	const bool sidewaysEast = monster->mode == PlayerModeWalkSideways && monster->direction == DirectionEast;
	if (!south && !sidewaysEast)
		return;
	const WalkerPlacement from = FromPreviousTile(tile, position, sidewaysEast, monster->direction);
	// DrawMonsterOnTile looks up the monster again from the previous tile's cell, so that cell
	// must still name it; with 0 there nothing is drawn.
	DrawMonsterOnTile(out, from.tile, from.position, light);
}

void DrawSpecialPieces(const Surface &out, const SpriteLightMap &light, Point tile, Point position, int lightLevel)
{
	if (!frame.tables.SpecialPieceSprites)
		return;
	const ClxSpriteList specials = *frame.tables.SpecialPieceSprites;
	HdViewServices &hd = GetHdViewServices();
	if (CurrentLevelType == DTYPE_TOWN) {
		// Tree tops: the special piece of the tile behind, drawn over the sprites of this row.
		if (tile.x <= 0 || tile.y <= 0 || position.y <= 32)
			return;
		const Point behind { tile.x - 1, tile.y - 1 };
		// Special pieces are numbered from 1, so 0 becomes -1 here and means none.
		const int special = SpecialPieceMap[behind.x][behind.y] - 1;
		if (special < 0 || static_cast<uint32_t>(special) >= specials.numSprites())
			return;
		const Point at { position.x, position.y - 32 };
		hd.HdTilesOfferSpecialPiece(behind, special + 1, at, 0, false);
		RenderClxSprite(out, at, specials.ClxSpriteAt(static_cast<uint32_t>(special)));
		return;
	}
	const int special = SpecialPieceMap[tile.x][tile.y] - 1;
	if (special < 0 || static_cast<uint32_t>(special) >= specials.numSprites())
		return;
	const ClxSprite sprite = specials.ClxSpriteAt(static_cast<uint32_t>(special));
	const bool transparent = IsTransparentRegion(tile);
	hd.HdTilesOfferSpecialPiece(tile, special + 1, position, lightLevel, transparent);
	if (transparent)
		hd.ReportHdOccluder(position, sprite.width(), sprite.height());
	if (frame.perPixel) {
		// The shared window may be overwritten here because DrawPieceColumn has already flushed
		// the tile draws that used it.
		const SpriteLightMap window = CropSpriteLightMap(true, light, position, frame.window);
		if (transparent)
			RenderClxSpriteLightMappedBlended(out, position, sprite, window);
		else
			RenderClxSpriteLightMapped(out, position, sprite, window);
	} else if (lightLevel == 0) {
		if (transparent)
			RenderClxSpriteBlended(out, position, sprite);
		else
			RenderClxSprite(out, position, sprite);
	} else if (transparent) {
		RenderClxSpriteBlendedWithTrn(out, position, sprite, ShadeTable(lightLevel));
	} else {
		RenderClxSpriteWithTrn(out, position, sprite, ShadeTable(lightLevel));
	}
}

} // namespace

void PublishZoomedViewRect(const ZoomedViewRect &rect)
{
	publishedRect = rect;
}

const ZoomedViewRect &GetCurrentZoomGeometry()
{
	return publishedRect;
}

namespace {

/// The rectangle of the view's rows that the next 3D frames leave as it is (none when empty).
Rectangle keptViewRect;
/// Whether the last 3D view left the kept rectangle's pixels and tags as they were.
bool keptViewHeld = false;
/// Whether the last host mark tagged every view row.
bool lastMarkWhole = true;
/// The rectangle whose tags the last host mark kept.
Rectangle keptAtLastMark;

} // namespace

void KeepViewRect(const Rectangle &rect)
{
	keptViewRect = rect;
	// Held is false until ClearWorldViewport has cleared around the new rectangle.
	keptViewHeld = false;
}

bool KeptViewRectHeld()
{
	return keptViewHeld;
}

void MarkHostViewRows(const Surface &out, int rows)
{
	HdLightCaptureRecord &capture = HdLightCapture;
	// Only the surface whose first pixel is the captured frame's base is tagged, as the tag plane
	// lines up with no other.
	if (capture.tagPlane == nullptr || out.surface == nullptr || out.begin() != capture.frameBase)
		return;
	const Rectangle &kept = keptViewRect;
	const int n = std::clamp(rows, 0, static_cast<int>(capture.rows));
	const size_t bytes = static_cast<size_t>(n) * capture.pitch;
	// Tagging only the changes works when the same number of bytes was marked last time and
	// written columns are recorded; otherwise every view row is tagged afresh.
	const bool again = capture.hostMarkedBytes == bytes && capture.writtenColumns != nullptr;
	lastMarkWhole = !again;
	if (!again)
		std::memset(capture.tagPlane, 0x20, bytes);
	// A rectangle kept by the last mark and no longer kept is cleared with the view's rows: its tags are
	// set again with theirs (what stood there had untagged them).
	if (again && !(keptAtLastMark == kept) && keptAtLastMark.width > 0 && keptAtLastMark.height > 0) {
		const int top = std::max(keptAtLastMark.y, 0);
		const int bottom = std::min(keptAtLastMark.y + keptAtLastMark.height, n);
		const auto left = static_cast<uint32_t>(std::clamp(keptAtLastMark.x, 0, static_cast<int>(capture.pitch)));
		const auto right = static_cast<uint32_t>(std::clamp(keptAtLastMark.x + keptAtLastMark.width, 0, static_cast<int>(capture.pitch)));
		if (top < bottom)
			NoteTagColumnsWritten(static_cast<size_t>(top), static_cast<size_t>(bottom), left, right);
	}
	keptAtLastMark = kept;
	// Only what was written since the last mark differs from it; the record is forgotten either way. The
	// kept rectangle keeps its tags.
	const auto tag = [&](int row, uint32_t first, uint32_t end) {
		if (first < end)
			std::memset(capture.tagPlane + static_cast<size_t>(row) * capture.pitch + first, 0x20, end - first);
	};
	// Each word packs the first written column in its low half and the end column, exclusive, in
	// its high half: 0x00500010 means columns 16 to 79. Records are reset even for rows below the
	// view or after a full mark, so they do not carry over.
	for (int row = capture.writtenFirstRow; row < capture.writtenLastRow; ++row) {
		uint32_t &columns = capture.writtenColumns[row];
		const uint32_t first = columns & 0xFFFF;
		const uint32_t end = std::min<uint32_t>(columns >> 16, capture.pitch);
		columns = NoColumnsWritten;
		if (!again || row >= n || first >= end)
			continue;
		if (kept.width <= 0 || row < kept.y || row >= kept.y + kept.height) {
			tag(row, first, end);
		} else {
			const auto keptBegin = static_cast<uint32_t>(std::max(kept.x, 0));
			const auto keptEnd = static_cast<uint32_t>(std::max(kept.x + kept.width, 0));
			// Tags the written span left and right of the kept rectangle. With columns 100 to 299
			// kept and 50 to 399 written, 50 to 99 and 300 to 399 are tagged; a span inside the
			// kept columns leaves both parts empty.
			tag(row, first, std::min(end, keptBegin));
			tag(row, std::max(first, keptEnd), end);
		}
	}
	capture.hostMarkedBytes = bytes;
	// First row above last row stands for an empty record, so the loop above does nothing until
	// something is written.
	capture.writtenFirstRow = UINT16_MAX;
	capture.writtenLastRow = 0;
	capture.state = HdCaptureState::Overlay;
}

void ClearWorldViewport(const Surface &out, int rows)
{
	const int n = std::clamp(rows, 0, out.h());
	const SDL_Surface *buffer = GetBackBufferForReading();
	bool held = false;
	// The recorded clear applies only to the back buffer itself, from its origin and over its full
	// width. Any other surface is cleared row by row, including the kept rectangle.
	if (buffer != nullptr && out.surface == buffer && out.region.x == 0 && out.region.y == 0 && out.w() == buffer->w) {
		// The back buffer records what was written into these rows since they were last cleared.
		ClearDrawnBackBufferRows(n, keptViewRect);
		held = keptViewRect.width > 0 && keptViewRect.height > 0;
	} else {
		for (int y = 0; y < n; ++y)
			std::memset(out.at(0, y), 0, static_cast<size_t>(out.w()));
		NoteSurfaceWritten(out, { 0, 0, out.w(), n });
	}
	// Reset beforehand because MarkHostViewRows can return without setting it. The rectangle
	// counts as held only if the clear spared it and the mark did not retag every row.
	lastMarkWhole = false;
	MarkHostViewRows(out, n);
	keptViewHeld = held && !lastMarkWhole;
	CollectHostItemLabels3D(out.w(), n);
}

void DrawFloorPiece(const Surface &out, const SpriteLightMap &light, Point tile, Point position)
{
	// The caller passes only tiles on the map that are neither solid nor missile-blocking, and
	// flushes the queue after the whole floor pass.
	const uint16_t piece = PieceAt(tile);
	const int level = LightAt(tile);
	GetHdViewServices().HdTilesOfferFloor(tile, piece, position, level);
	const uint16_t *micros = MicrosOf(piece);
	if (micros == nullptr)
		return;
	const uint8_t *shade = ShadeTable(level);
	// A floor is two triangles side by side: word 0 on the left, word 1 on the right, 32 pixels
	// further.
	if (const uint8_t *left = BlockOf(micros[0]); micros[0] != 0 && left != nullptr)
		QueueTileDraw(out, light, position, TileKind::LeftTriangle, left, TriangleTileHeight, TileMask::Solid, shade);
	if (const uint8_t *right = BlockOf(micros[1]); micros[1] != 0 && right != nullptr)
		QueueTileDraw(out, light, { position.x + 32, position.y }, TileKind::RightTriangle, right, TriangleTileHeight, TileMask::Solid, shade);
}

void DrawPieceColumn(const Surface &out, const SpriteLightMap &light, Point tile, Point position, int lightLevel)
{
	const uint16_t piece = PieceAt(tile);
	const uint8_t flags = FlagsOf(piece);
	const uint16_t *micros = MicrosOf(piece);
	if (micros != nullptr) {
		// See-through needs both the piece's flag and a region that is currently transparent.
		const bool transparent = (flags & PieceTransparent) != 0 && IsTransparentRegion(tile);
		const bool floorLike = (flags & (PieceSolid | PieceBlocksMissiles)) == 0;
		const uint8_t *shade = ShadeTable(lightLevel);
		const SpriteLightMap cellLight = CropSpriteLightMap(frame.perPixel, light, position, frame.window);
		HdViewServices &hd = GetHdViewServices();

		for (int half = 0; half < 2; ++half) {
			const uint16_t word = micros[half];
			const Point at { position.x + 32 * half, position.y };
			const std::optional<TileKind> kind = KindOf(word);
			if (word == 0 || !kind)
				continue;
			// This also covers pieces with unknown flags, since FlagsOf returns 0 for them.
			if (floorLike) {
				// The rest of a floor comes from the floor pass: only a see-through floor's foliage is drawn here.
				if (*kind != TileKind::TransparentSquare)
					continue;
				if (const uint8_t *foliage = BlockOf(word, FoliageOffset); foliage != nullptr)
					QueueTileDraw(out, cellLight, { at.x, at.y - 16 }, TileKind::TransparentSquare, foliage, FoliageRows, TileMask::Solid, shade);
				continue;
			}
			TileMask mask = TileMask::Solid;
			if (transparent)
				mask = half == 0 ? LeftMask(*kind, flags) : RightMask(*kind, flags);
			if (mask != TileMask::Solid)
				hd.ReportHdOccluder(at, 32, 32);
			QueueMicro(out, cellLight, at, word, mask, shade);
		}

		// Two words make a row 32 pixels high, and the cap of 16 keeps within a piece's words. A
		// count of 10 gives 5 rows: the bottom one above and rows 1 to 4 here, each 32 pixels
		// higher.
		const int microRows = std::min<int>(frame.tables.microTileCount, 16) / 2;
		for (int row = 1; row < microRows; ++row) {
			const Point at { position.x, position.y - 32 * row };
			const uint16_t left = micros[2 * row];
			const uint16_t right = micros[2 * row + 1];
			if (transparent && (left != 0 || right != 0))
				hd.ReportHdOccluder(at, 64, 32);
			const TileMask mask = transparent ? TileMask::Transparent : TileMask::Solid;
			if (left != 0)
				QueueMicro(out, cellLight, at, left, mask, shade);
			if (right != 0)
				QueueMicro(out, cellLight, { at.x + 32, at.y }, right, mask, shade);
		}
	}
	// The flush puts the piece on the surface before the sprites that stand on it, and before the
	// cell's light window is reused.
	FlushTileDrawQueue();
}

void DrawTileStack(const Surface &out, const SpriteLightMap &light, Point tile, Point position)
{
	WorldViewServices &world = GetWorldViewServices();
	HdViewServices &hd = GetHdViewServices();
	const int level = LightAt(tile);
	const bool hdTiles = hd.IsHdTileLayerActive();
	if (hdTiles)
		hd.HdTilesOfferPiece(tile, PieceAt(tile), position, level, (FlagsOf(PieceAt(tile)) & PieceTransparent) != 0 && IsTransparentRegion(tile));
	DrawPieceColumn(out, light, tile, position, level);
	if (hdTiles && HoldsSomething(tile))
		hd.HdTilesMarkOccupied(position);

	if (world.MissilePreDrawFlag())
		DrawMissilesOnTile(out, tile, position, true, level);
	// At level 15 corpses and objects are left out, while items, players, monsters and missiles
	// decide for themselves.
	if (level < 15 && CorpseMap[tile.x][tile.y] != 0)
		DrawCorpse(out, tile, position, level);
	// Fetched once, since preDraw decides whether the object goes under the actors or over them.
	// Whatever is drawn later in this method covers what came before.
	const std::optional<ObjectSprite> object = level < 15 ? world.ObjectAtTile(tile) : std::nullopt;
	if (object && object->preDraw)
		DrawObjectSprite(out, *object, tile, position, level);
	DrawGroundItemIf(out, tile, position, level, false);
	DrawDeadPlayers(out, tile, position, level);
	DrawPlayerOfTile(out, tile, position, level);
	DrawMonsterOfTile(out, tile, position, level);
	DrawMissilesOnTile(out, tile, position, false, level);
	if (object && !object->preDraw)
		DrawObjectSprite(out, *object, tile, position, level);
	DrawGroundItemIf(out, tile, position, level, true);
	DrawSpecialPieces(out, light, tile, position, level);
	// Has to come after everything that belongs to the tile, as it closes the tile for the HD
	// layer.
	hd.HdTilesEndTile();
}

void DrawTileRows(const Surface &out, const SpriteLightMap &light, Point firstTile, Point position, int rows, int columns)
{
	bool drawnAhead = false;
	// Extra rows are walked below the view because tall pieces reach up into it. With 16 words a
	// piece is 8 rows of 32 pixels, 256 in all, which equals 16 tile rows of 16 pixels.
	WalkRows(firstTile, position, rows + frame.tables.microTileCount, columns, [&](Point tile, Point at, int column) {
		const bool marked = column != 0 && drawnAhead;
		// Cleared before any early return, so the mark covers only the very next tile; the column
		// test above stops it from crossing into a new row.
		drawnAhead = false;
		if (!InMap(tile))
			return;
		if (tile.x + 1 < MapSize && tile.y >= 1 && at.x + 64 <= out.w()) {
			const Point next { tile.x + 1, tile.y - 1 };
			// The bounds test above makes the x + 1 and y - 1 neighbours valid to read; x - 1
			// needs its own test.
			const bool wallRun = IsWall(tile) && (IsWall({ tile.x + 1, tile.y }) || (tile.x > 0 && IsWall({ tile.x - 1, tile.y })));
			// The tile behind a wall running along the x axis comes first, so that what moves there stays
			// behind the wall.
			if (wallRun && !IsSolid(next) && !IsSolid({ tile.x, tile.y - 1 })) {
				DrawTileStack(out, light, next, { at.x + 64, at.y });
				drawnAhead = true;
			}
		}
		if (!marked)
			DrawTileStack(out, light, tile, at);
	});
}

void DrawWorldView(const Surface &target, Point firstTile, Point offset)
{
	const Surface out = target.subregion(0, 0, target.w(), std::min<int>(target.h(), GetViewportHeight()));
	const WorldViewSpan span = GetWorldViewSpan(out.w());
	const int zoom = GetEffectiveZoomLevel();
	const ZoomedViewRect rect = BuildZoomedViewRect(zoom, out.w(), out.h(), span.width, span.xOffset);
	// Drawing is limited to the rows that the zoom will enlarge; the full-height surface is needed
	// again for the upscaling.
	const Surface world = out.subregion(0, 0, out.w(), std::clamp(rect.sourceHeight, 0, out.h()));

	int columns = ViewGeometry.tileColumns;
	int rows = ViewGeometry.tileRows;
	if (IsSmallScreen() && AnySidePanelOpen())
		columns -= (1280 / zoom - 1) / 64;

	// Built ahead of the branch, so the missile places are current for the 3D view as well.
	BuildMissileRenderMap();
	HdViewServices &hd = GetHdViewServices();
	const Rectangle viewRegion { out.region.x, out.region.y, out.w(), out.h() };
	if (UsesWorldView3D()) {
		PublishZoomedViewRect(rect);
		hd.HdSpritesBeginFrame(out, false);
		hd.SetHdUiViewRect(viewRegion);
		PrepareWorldView3D(IsClassicHudHidden() ? target : out, IsClassicHudHidden() ? target.h() : out.h());
		return;
	}

	// The classic view covers the whole view area.
	NoteSurfaceWritten(out, { 0, 0, out.w(), out.h() });
	if (const Player *local = LocalPlayer(); local != nullptr) {
		const Displacement walk = local->position.GetWalkOffset(local->IsWalking(), static_cast<Direction>(local->_pDir), local->_pAnimInfo);
		if (*OptionsInstance().Gameplay.smoothMovement) {
			// The view slides with the walking player, so the uncovered edge needs extra tiles. A
			// walk offset of (-40, 20) adds 1 column and 2 rows; rows grow in pairs, because two
			// of them make 32 pixels.
			columns += (std::abs(walk.x) + 63) / 64;
			rows += 2 * ((std::abs(walk.y) + 31) / 32);
		} else if (local->IsWalking()) {
			// Without smooth movement the extra tiles depend on the walking direction alone, not
			// on how far the step has come.
			switch (local->_pDir) {
			case 0:
			case 4: rows += 2; break;
			case 2:
			case 6: columns += 1; break;
			case 5:
				columns += 1;
				rows += 2;
				break;
			default:
				columns += 1;
				rows += 1;
				break;
			}
		}
	}

	// Must precede the walks and the light map: the geometry takes the micro count from here, and
	// the piece helpers read these tables.
	frame.tables = GetWorldViewServices().PieceTables();
	frame.perPixel = *OptionsInstance().Graphics.perPixelLighting;
	const ViewLightGeometry geometry { firstTile, offset, static_cast<uint16_t>(GetScreenWidth()), GetViewportHeight(), rows, columns,
		frame.tables.microTileCount };
	const SpriteLightMap light = BuildSpriteLightMap(frame.perPixel, geometry, world.begin(), static_cast<uint16_t>(world.pitch()),
	    &ShadeTables[0][0], BrightestShadeTable, DarkestShadeTable, LightMap);

	PublishZoomedViewRect(rect);
	hd.HdTilesBeginFrame(world, EmbeddedFlag);
	hd.HdSpritesBeginFrame(world, true);
	hd.SetHdUiViewRect(viewRegion);

	// The whole floor goes first. Drawn tile by tile with the stacks, a later floor would cover
	// sprites and walls that overhang it.
	WalkRows(firstTile, offset, rows, columns, [&](Point tile, Point position, int) {
		if (InMap(tile) && (FlagsOf(PieceAt(tile)) & (PieceSolid | PieceBlocksMissiles)) == 0)
			DrawFloorPiece(world, light, tile, position);
	});
	FlushTileDrawQueue();

	DrawTileRows(world, light, firstTile, offset, rows, columns);
	hd.HdTilesEndContent(world);

	const bool town = CurrentLevelType == DTYPE_TOWN;
	// Tiles outside the map are filled last, over anything that reaches onto them from the map's
	// edge, and five more rows are walked for the pieces that stand up into the view.
	WalkRows(firstTile, offset, rows + 5, columns, [&](Point tile, Point position, int) {
		if (InMap(tile))
			return;
		// The fill repeats the map's first 2 x 2 tiles by the lowest bit of each coordinate, which
		// also works for negative ones: (-3, 4) uses tile (1, 0). The town, or an empty pattern
		// tile, gets black instead.
		const Point pattern { tile.x & 1, tile.y & 1 };
		if (!town && PieceAt(pattern) != 0)
			DrawPieceColumn(world, light, pattern, position, LightAt(pattern));
		else
			DrawBlackTile(world, position);
	});
	FlushTileDrawQueue();

	// Zoom 4 is the unscaled size. Above it the picture is enlarged within the same surface, and
	// the overlay mask and the HD tiles follow with the same rectangle to stay aligned.
	if (zoom > 4) {
		UpscaleZoomedView(out.begin(), out.pitch(), rect);
		ZoomOverlayMaskRect(out, rect);
		hd.HdTilesApplyZoom(rect);
	}
	hd.HdSpritesFinishFrame(rect);
}

} // namespace morvellian

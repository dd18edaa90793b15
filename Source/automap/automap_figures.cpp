/*
 * Draws the figure of one mega-tile on the automap, from its automap word and those of its eight
 * neighbours. `DrawAutomapTile` collects the words and colours in a `Tile`, then layers dirt,
 * stairs, strokes toward neighbouring walls and the figure, so later layers cover earlier ones.
 * The helpers give positions in scale-independent units relative to the tile's anchor; `Units` and
 * `At` turn them into pixels. Everything ends in `Pixel`, which clips and applies the current
 * automap type. The line functions outside the unnamed namespace take plain pixels and steps, so
 * their callers scale first.
 */
#include "automap/automap_figures.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <initializer_list>

#include "automap/automap.hpp"
#include "automap/quest_services.hpp"
#include "engine/blend_tables.hpp"
#include "engine/fatal_error.hpp"
#include "levels/level_grids.hpp"
#include "world/quest_data.hpp"
#include "world/world_ids.hpp"

namespace morvellian {

namespace {

// A position relative to a mega-tile's anchor in unscaled units, x to the right and y down. It
// must pass through `At` before it is a pixel.
struct Offset {
	int x, y;
};

/// A length or offset in units as pixels at the current scale.
int Units(int k)
{
	// Integer division truncates toward zero, so mirrored offsets stay mirrored: at scale 50, 24
	// gives 12 and -24 gives -12. Multiples of 4 come out exact at scales that are multiples of
	// 25; at scale 45, 16 gives 7 but 8 gives 3, so a line of 8 steps ends a pixel short of an
	// offset 16 away.
	return k * AutomapScaleFactor() / 100;
}

// Scales each offset component on its own and leaves the anchor alone, as that is already in
// pixels. At scale 50 the offset (-24, 4) lands 12 pixels left of and 2 below the anchor.
Point At(Point anchor, Offset offset)
{
	return { anchor.x + Units(offset.x), anchor.y + Units(offset.y) };
}

// The one place where figures reach the surface, so callers may pass points outside it. In the
// transparent type the result depends on what is already there, so setting the same point twice
// blends twice.
void Pixel(const Surface &out, Point p, uint8_t colour)
{
	// Must come before `out.at`, which is asked for a reference to the pixel itself.
	if (p.x < 0 || p.y < 0 || p.x >= out.w() || p.y >= out.h())
		return;
	uint8_t &pixel = *out.at(p.x, p.y);
	NotePrimitiveWritten(out, { p.x, p.y, 1, 1 });
	switch (CurrentAutomapType) {
	// The row is the new colour and the column the pixel already on the surface.
	case AutomapType::Transparent: pixel = BlendTable[colour][pixel]; break;
	case AutomapType::Minimap:
		// The minimap's right and bottom edges are exclusive: a rectangle at x 10 of width 100
		// takes x 10 to 109.
		if (p.x < MinimapRect.x || p.y < MinimapRect.y || p.x >= MinimapRect.x + MinimapRect.width || p.y >= MinimapRect.y + MinimapRect.height)
			return;
		pixel = colour;
		break;
	case AutomapType::Opaque: pixel = colour; break;
	}
}

/// A diagonal line of `steps` steps of (dx, dy), then its end point. A shallow step (dx +-2) sets the
/// point and its horizontal neighbour toward dx, a steep one (dy +-2) the point and its vertical neighbour
/// toward dy; colour 0 goes directly below the step's pixels (below the lower one of a steep pair) and
/// below the end point, so a line never blackens its own pixels.
void Diagonal(const Surface &out, Point from, int steps, int dx, int dy, uint8_t colour)
{
	// The step's larger component picks the form, so (dx, dy) has to be (+-2, +-1) or (+-1, +-2).
	// Two pixels per step along the longer axis leave no gaps: from (10, 10), two steps of (2, 1)
	// colour (10, 10), (11, 10), (12, 11), (13, 11) and the end point (14, 12).
	const bool shallow = std::abs(dx) == 2;
	Point p = from;
	for (int i = 0; i < steps; ++i) {
		if (shallow) {
			const Point q { p.x + (dx > 0 ? 1 : -1), p.y };
			Pixel(out, p, colour);
			Pixel(out, q, colour);
			Pixel(out, { p.x, p.y + 1 }, 0);
			Pixel(out, { q.x, q.y + 1 }, 0);
		} else {
			const int ny = p.y + (dy > 0 ? 1 : -1);
			Pixel(out, p, colour);
			Pixel(out, { p.x, ny }, colour);
			// On a steep line the pixel directly below p can belong to the pair, so the lower of
			// the two decides. Going up from y 10 the pair is 10 and 9 and colour 0 goes to 11;
			// going down it is 10 and 11 and colour 0 goes to 12.
			Pixel(out, { p.x, std::max(p.y, ny) + 1 }, 0);
		}
		p = { p.x + dx, p.y + dy };
	}
	// Outside the loop, so a line whose step count scales down to 0 still leaves one coloured
	// pixel.
	Pixel(out, p, colour);
	Pixel(out, { p.x, p.y + 1 }, 0);
}

// Draws up and to the right. Each step is 2 across and 1 up, so 8 steps from (-16, -8) end at (0,
// -16); the horizontal reach is twice the step count.
void Rise(const Surface &out, Point anchor, Offset start, int steps, uint8_t colour)
{
	DrawAutomapLineNE(out, At(anchor, start), Units(steps), colour);
}

// The downward twin of `Rise`: 12 steps from (0, -8) end at (24, 4).
void Fall(const Surface &out, Point anchor, Offset start, int steps, uint8_t colour)
{
	DrawAutomapLineSE(out, At(anchor, start), Units(steps), colour);
}

void PlotDot(const Surface &out, Point anchor, Offset offset, uint8_t colour)
{
	Pixel(out, At(anchor, offset), colour);
}

void Dots(const Surface &out, Point anchor, std::initializer_list<Offset> dots, uint8_t colour)
{
	for (const Offset dot : dots)
		PlotDot(out, anchor, dot, colour);
}

/// Bresenham's line between two pixels.
void StraightLine(const Surface &out, Point from, Point to, uint8_t colour)
{
	const int dx = std::abs(to.x - from.x);
	// Kept negative so that one error term serves both axes: an x step adds dy and lowers it, a y
	// step adds dx and raises it.
	const int dy = -std::abs(to.y - from.y);
	const int sx = from.x < to.x ? 1 : -1;
	const int sy = from.y < to.y ? 1 : -1;
	int error = dx + dy;
	Point p = from;
	while (true) {
		Pixel(out, p, colour);
		// Tested after plotting and before stepping, so both ends are drawn and equal ends give a
		// single pixel.
		if (p.x == to.x && p.y == to.y)
			return;
		// Taken once for both tests, since the x step changes `error` and the y test needs the
		// value from before it. From (0, 0) to (3, 1) the pixels are (0, 0), (1, 0), (2, 1) and
		// (3, 1).
		const int twice = 2 * error;
		if (twice >= dy) {
			error += dy;
			p.x += sx;
		}
		if (twice <= dx) {
			error += dx;
			p.y += sy;
		}
	}
}

/// The midpoint ellipse of half-width a and half-height b around the centre.
void Ellipse(const Surface &out, Point centre, int a, int b, uint8_t colour)
{
	// A half-height of 0 is reached when r is 1, as r / 2 truncates; nothing is drawn then.
	if (a <= 0 || b <= 0)
		return;
	// Computes one quarter and mirrors it. Points on an axis coincide with their mirror image and
	// are set twice, which in the transparent type blends them twice.
	const auto four = [&](int x, int y) {
		Pixel(out, { centre.x + x, centre.y + y }, colour);
		Pixel(out, { centre.x - x, centre.y + y }, colour);
		Pixel(out, { centre.x + x, centre.y - y }, colour);
		Pixel(out, { centre.x - x, centre.y - y }, colour);
	};
	// 64 bits, because the decision terms multiply squared radii by further squares and would soon
	// outgrow an int.
	const long long a2 = static_cast<long long>(a) * a;
	const long long b2 = static_cast<long long>(b) * b;
	int x = 0;
	int y = b;
	long long d1 = b2 - a2 * b + a2 / 4;
	// The flat part near the top: x advances each time and y drops only when the midpoint lies on
	// or outside the curve. For a = 4 and b = 2 this gives (0, 2), (1, 2), (2, 2) and (3, 1).
	while (b2 * x < a2 * y) {
		four(x, y);
		if (d1 < 0) {
			d1 += b2 * (2 * x + 3);
		} else {
			d1 += b2 * (2 * x + 3) + a2 * (-2 * y + 2);
			--y;
		}
		++x;
	}
	// From here the curve is steep, so the roles swap: y drops each time and x grows only when the
	// midpoint is not outside. The decision value is computed afresh for the new midpoint. With a
	// = 4 and b = 2 it starts at 33 for (4, 0), the last point.
	long long d2 = b2 * (2 * x + 1) * (2 * x + 1) / 4 + a2 * (y - 1) * (y - 1) - a2 * b2;
	while (y >= 0) {
		four(x, y);
		if (d2 > 0) {
			d2 += a2 * (-2 * y + 3);
		} else {
			d2 += b2 * (2 * x + 2) + a2 * (-2 * y + 3);
			++x;
		}
		--y;
	}
}

/// The ellipse of half-width r and half-height r / 2 around p + (-r, 0), r the size in units.
void DrawAutomapEllipse(const Surface &out, Point p, int size, uint8_t colour)
{
	// The given point is the ellipse's rightmost one, not its centre: size 64 at scale 50 gives r
	// = 32, a centre 32 pixels to the left and a half-height of 16.
	const int r = Units(size);
	Ellipse(out, { p.x - r, p.y }, r, r / 2, colour);
}

/// The five-pointed star inside `DrawAutomapEllipse` of the same point and size.
void DrawAutomapPentagram(const Surface &out, Point p, int size, uint8_t colour)
{
	const int r = Units(size);
	const Point c { p.x - r, p.y };
	// The corners are fractions of r in 128ths, with heights halved to match the ellipse. Their
	// order matters: each one skips a corner of the outline, so joining them in sequence and
	// closing the loop gives the star, while going round the outline would give a plain pentagon.
	// Multiplying before dividing keeps the precision: for r = 32 the first corner is 18 left and
	// 12 up.
	const std::array<Point, 5> points {
		Point { c.x + (-75 * r / 128), c.y + (-51 * r / 128) },
		Point { c.x + (121 * r / 128), c.y + (19 * r / 128) },
		Point { c.x + (-121 * r / 128), c.y + (19 * r / 128) },
		Point { c.x + (75 * r / 128), c.y + (-51 * r / 128) },
		Point { c.x, c.y + r / 2 },
	};
	for (std::size_t i = 0; i < points.size(); ++i)
		StraightLine(out, points[i], points[(i + 1) % points.size()], colour);
}

// Doors are left out on purpose of this mask: the wall functions handle them in their own branch.
constexpr uint16_t AnyOpeningOrGrate = AutomapOpeningA | AutomapOpeningB | AutomapGrateA | AutomapGrateB;

/// The words of a mega-tile and its neighbours, and the colours.
struct Tile {
	// The mega-tile's own word, then the neighbours as `DrawAutomapTile` fills them: l is x - 1, u
	// is y - 1, dn is y + 1, r is x + 1, and the pairs combine two of these. On screen l lies to
	// the upper left, u to the upper right, r to the lower right and dn to the lower left. The
	// struct is filled by position, so reordering fields would compile and mix up the neighbours.
	uint16_t t, l, u, dn, r, rd, lu, ld, ru;
	uint8_t wall, door, pattern;
	[[nodiscard]] static int Shape(uint16_t word) { return word & 0xFF; }
	// True when at least one of the flags is set, not only when all are.
	[[nodiscard]] static bool Has(uint16_t word, uint16_t flags) { return (word & flags) != 0; }
};

bool ShapeIn(int shape, std::initializer_list<int> shapes)
{
	for (const int s : shapes) {
		if (s == shape)
			return true;
	}
	return false;
}

// p is the bottom corner, not the centre. For (0, 0) the left corner is (-16, -8), the top (0,
// -16) and the right (16, -8), which puts the centre at (0, -8).
void DrawSmallDiamond(const Surface &out, Point anchor, Offset p, uint8_t colour)
{
	Rise(out, anchor, { p.x - 16, p.y - 8 }, 8, colour);
	Fall(out, anchor, { p.x - 16, p.y - 8 }, 8, colour);
	Fall(out, anchor, { p.x, p.y - 16 }, 8, colour);
	Rise(out, anchor, p, 8, colour);
}

// The wall stub and diamond of a door, for a wall that falls to the right and for one that rises.
// Each stub touches the middle of a diamond edge. In the Cathedral entry the falling stub runs
// from (0, -8) to (8, -4), halfway along the edge from (0, 0) to (16, -8). Moving a diamond
// therefore means moving its stub too.
struct DoorShape {
	Offset fallingStub;
	int fallingSteps;
	Offset fallingDiamond;
	Offset risingStub;
	int risingSteps;
	Offset risingDiamond;
};

// The shapes are static, so the returned reference stays valid. Level types without a door shape,
// such as town, end in `FatalError`; the wall functions call this only for words with a door flag.
const DoorShape &DoorShapeOfLevel()
{
	static constexpr DoorShape Cathedral { { 0, -8 }, 4, { 16, 8 }, { -8, -4 }, 4, { -16, 8 } };
	static constexpr DoorShape Catacombs { { 8, -4 }, 8, { 0, 0 }, { -24, 4 }, 8, { 0, 0 } };
	static constexpr DoorShape Caves { { -8, 4 }, 8, { -16, 8 }, { -8, 12 }, 8, { 16, 8 } };
	switch (CurrentLevelType) {
	case DTYPE_CATHEDRAL:
	case DTYPE_CRYPT: return Cathedral;
	case DTYPE_CATACOMBS: return Catacombs;
	case DTYPE_CAVES: return Caves;
	default: FatalError("Invalid leveltype");
	}
}

// Draws the door in a wall that falls to the right. Only in the cathedral can the neighbour's
// openings suppress the stub; the crypt shares the cathedral's shape but keeps the stub in every
// case.
void DrawFallingDoor(const Surface &out, Point anchor, const Tile &tile, uint16_t neighbour)
{
	const DoorShape &shape = DoorShapeOfLevel();
	const bool keepStub = CurrentLevelType != DTYPE_CATHEDRAL || !Tile::Has(neighbour, AutomapDoorB | AutomapOpeningB | AutomapGrateB);
	if (keepStub)
		Fall(out, anchor, shape.fallingStub, shape.fallingSteps, tile.wall);
	DrawSmallDiamond(out, anchor, shape.fallingDiamond, tile.door);
}

// The mirror of `DrawFallingDoor`, so it looks at the neighbour's A features instead of the B
// ones.
void DrawRisingDoor(const Surface &out, Point anchor, const Tile &tile, uint16_t neighbour)
{
	const DoorShape &shape = DoorShapeOfLevel();
	const bool keepStub = CurrentLevelType != DTYPE_CATHEDRAL || !Tile::Has(neighbour, AutomapDoorA | AutomapOpeningA | AutomapGrateA);
	if (keepStub)
		Rise(out, anchor, shape.risingStub, shape.risingSteps, tile.wall);
	DrawSmallDiamond(out, anchor, shape.risingDiamond, tile.door);
}

// Three dots along the wall line, each with a pixel of colour 0 below it; sign 1 puts them right
// of the anchor, -1 left. Only x is mirrored, so the outer dot is the lowest on both sides. At
// scale 50 the right grate has dots at (6, -1), (8, 0) and (10, 1).
void Grate(const Surface &out, Point anchor, int sign, uint8_t colour)
{
	for (const Offset dot : { Offset { 16 - 4, -2 }, Offset { 16, 0 }, Offset { 16 + 4, 2 } }) {
		const Point p { anchor.x + sign * (Units(16) + (dot.x - 16 < 0 ? -Units(4) : dot.x - 16 > 0 ? Units(4)
			                                                                                        : 0)),
			anchor.y + Units(dot.y) };
		Pixel(out, { p.x, p.y + 1 }, 0);
		Pixel(out, p, colour);
	}
}

void DrawRightGrate(const Surface &out, Point anchor, uint8_t colour)
{
	Grate(out, anchor, 1, colour);
}

void DrawLeftGrate(const Surface &out, Point anchor, uint8_t colour)
{
	Grate(out, anchor, -1, colour);
}

// Repaints the upper left edge of the diamond at the anchor in the door colour. With the left
// neighbour's anchor 32 units left and 16 up, a cathedral door there has its diamond's lower right
// edge on this very line. Where the diamond itself is drawn, this has to follow it. Catacombs
// doors sit at their own anchor and do not reach this far.
void DrawDoorSideRising(const Surface &out, Point anchor, const Tile &tile, uint16_t neighbour)
{
	if (Tile::Has(neighbour, AutomapDoorB) && CurrentLevelType != DTYPE_CATACOMBS)
		Rise(out, anchor, { -16, -8 }, 8, tile.door);
}

// The same for the upper right edge, from (0, -16) to (16, -8), and a neighbour with door A.
void DrawDoorSideFalling(const Surface &out, Point anchor, const Tile &tile, uint16_t neighbour)
{
	if (Tile::Has(neighbour, AutomapDoorA) && CurrentLevelType != DTYPE_CATACOMBS)
		Fall(out, anchor, { 0, -16 }, 8, tile.door);
}

bool CavesOrNest()
{
	return CurrentLevelType == DTYPE_CAVES || CurrentLevelType == DTYPE_HIVE;
}

// Draws the wall from (-24, 4) up to (0, -8), or what replaces it. A door takes precedence over a
// grate and a grate over an opening; an opening leaves the wall out and shows only the diamond.
void DrawUpperLeftWall(const Surface &out, Point anchor, const Tile &tile)
{
	const int shape = Tile::Shape(tile.t);
	int length = 12;
	Offset start { -24, 4 };
	if (Tile::Has(tile.u, AutomapOpeningA | AutomapGrateA) || Tile::Has(tile.l, AutomapOpeningB | AutomapGrateB) || Tile::Has(tile.t, AnyOpeningOrGrate)
	    || shape == 56) {
		DrawSmallDiamond(out, anchor, { 0, 0 }, tile.wall);
		DrawDoorSideFalling(out, anchor, tile, tile.l);
		DrawDoorSideFalling(out, anchor, tile, tile.u);
		// Ends the wall at (-8, -4), the middle of the diamond's lower left edge, instead of
		// running on to its centre.
		length = 8;
	}
	// With no matching wall in the lower left neighbour, the wall begins at (-16, 0), the point
	// where `DrawLowerLeftWall` starts for the same shapes, so the two meet in a corner without an
	// overhang.
	if (CavesOrNest() && (shape == 8 || shape == 25) && !ShapeIn(Tile::Shape(tile.dn), { 2, 7, 8, 25 })) {
		start = { -16, 0 };
		length = 8;
	}
	if (Tile::Has(tile.t, AutomapDoorA))
		DrawRisingDoor(out, anchor, tile, tile.u);
	else if (Tile::Has(tile.t, AutomapGrateA))
		DrawLeftGrate(out, anchor, tile.wall);
	else if (!Tile::Has(tile.t, AutomapOpeningA))
		Rise(out, anchor, start, length, tile.wall);
}

// Mirrors `DrawUpperLeftWall` with the B features: the plain wall falls from (0, -8) to (24, 4).
void DrawUpperRightWall(const Surface &out, Point anchor, const Tile &tile)
{
	const int shape = Tile::Shape(tile.t);
	int length = 12;
	Offset start { 0, -8 };
	if (Tile::Has(tile.u, AutomapOpeningA | AutomapGrateA) || Tile::Has(tile.l, AutomapOpeningB | AutomapGrateB) || Tile::Has(tile.t, AnyOpeningOrGrate)
	    || shape == 57) {
		DrawSmallDiamond(out, anchor, { 0, 0 }, tile.wall);
		DrawDoorSideRising(out, anchor, tile, tile.l);
		DrawDoorSideFalling(out, anchor, tile, tile.u);
		// The near end is the one at the diamond here, so the start moves as well as the length;
		// the far end stays at (24, 4).
		start = { 8, -4 };
		length = 8;
	}
	// Ends the wall at (16, 0), where the lower right wall of these shapes also ends.
	if (CavesOrNest() && (shape == 9 || shape == 26) && !ShapeIn(Tile::Shape(tile.r), { 3, 7, 9, 26 }))
		length = 8;
	if (Tile::Has(tile.t, AutomapDoorB))
		DrawFallingDoor(out, anchor, tile, tile.l);
	else if (Tile::Has(tile.t, AutomapGrateB))
		DrawRightGrate(out, anchor, tile.wall);
	else if (!Tile::Has(tile.t, AutomapOpeningB))
		Fall(out, anchor, start, length, tile.wall);
}

// Four dots along the lower left border of the mega-tile, outside the wall that
// `DrawLowerLeftWall` draws.
void DrawLowerLeftFringe(const Surface &out, Point anchor, uint8_t colour)
{
	Dots(out, anchor, { { -24, 4 }, { -16, 8 }, { -8, 12 }, { 0, 16 } }, colour);
}

void DrawLowerRightFringe(const Surface &out, Point anchor, uint8_t colour)
{
	Dots(out, anchor, { { 0, 16 }, { 8, 12 }, { 16, 8 }, { 24, 4 } }, colour);
}

// A door replaces both fringe and wall. In town the fringe appears only when the neighbour on that
// side carries dirt; elsewhere it also appears for shapes outside the list.
void DrawLowerLeftWall(const Surface &out, Point anchor, const Tile &tile)
{
	const int shape = Tile::Shape(tile.t);
	if (Tile::Has(tile.t, AutomapDoorA)) {
		DrawFallingDoor(out, anchor, tile, tile.l);
		return;
	}
	if (Tile::Has(tile.dn, AutomapDirt) || (CurrentLevelType != DTYPE_TOWN && !ShapeIn(shape, { 25, 30, 32, 34 })))
		DrawLowerLeftFringe(out, anchor, tile.wall);
	if (shape == 8 || shape == 25)
		Fall(out, anchor, { -16, 0 }, 8, tile.wall);
	else
		Fall(out, anchor, { -24, -4 }, 12, tile.wall);
}

// Mirror of `DrawLowerLeftWall`. Both walls share the point (0, 8), so a shape that draws the two
// gets a closed bottom corner.
void DrawLowerRightWall(const Surface &out, Point anchor, const Tile &tile)
{
	const int shape = Tile::Shape(tile.t);
	if (Tile::Has(tile.t, AutomapDoorB)) {
		DrawRisingDoor(out, anchor, tile, tile.u);
		return;
	}
	if (Tile::Has(tile.r, AutomapDirt) || (CurrentLevelType != DTYPE_TOWN && !ShapeIn(shape, { 26, 31, 32, 33 })))
		DrawLowerRightFringe(out, anchor, tile.wall);
	Rise(out, anchor, { 0, 8 }, shape == 9 || shape == 26 ? 8 : 12, tile.wall);
}

// The full lattice of 16 dots: columns 8 units apart, dots 8 apart within a column, and
// neighbouring columns shifted by 4. Both dirt and pattern 51 use it.
constexpr std::initializer_list<Offset> DirtDots { { -24, 4 }, { -16, 0 }, { -16, 8 }, { -8, -4 }, { -8, 4 }, { -8, 12 }, { 0, -8 }, { 0, 0 }, { 0, 8 },
	{ 0, 16 }, { 8, -4 }, { 8, 4 }, { 8, 12 }, { 16, 0 }, { 16, 8 }, { 24, 4 } };

/// The dots of the dot pattern of a shape type; `marked` leaves out the dots of types 35 and 36 that the
/// variants 54 and 55 lack.
void DotPattern(const Surface &out, Point anchor, int type, uint8_t colour, bool leaveMarked = false)
{
	// A type without a case draws nothing. `Figure` passes 54 as 35 and 55 as 36 with the flag
	// set, which leaves six dots of each.
	switch (type) {
	case 13: Dots(out, anchor, { { 0, 0 }, { 8, -4 }, { 8, 4 }, { 16, 0 }, { 16, 8 }, { 24, 4 } }, colour); break;
	case 14:
		Dots(out, anchor, { { -16, 8 }, { -8, 4 }, { -8, 12 }, { 0, 0 }, { 0, 8 }, { 0, 16 }, { 8, -4 }, { 8, 4 }, { 8, 12 }, { 16, 0 }, { 16, 8 }, { 24, 4 } }, colour);
		break;
	case 15: Dots(out, anchor, { { 16, 0 }, { 16, 8 }, { 24, 4 } }, colour); break;
	case 16: Dots(out, anchor, { { -8, -4 }, { 0, -8 }, { 8, -4 } }, colour); break;
	case 19:
		Dots(out, anchor,
		    { { -16, 0 }, { -16, 8 }, { -8, -4 }, { -8, 4 }, { -8, 16 }, { 0, -8 }, { 0, 0 }, { 0, 8 }, { 0, 16 }, { 8, -4 }, { 8, 4 }, { 8, 12 }, { 16, 0 }, { 16, 8 },
		        { 24, 4 } },
		    colour);
		break;
	case 20: Dots(out, anchor, { { -24, 4 }, { -16, 0 }, { -16, 8 }, { -8, 12 }, { 0, 16 }, { 8, 12 } }, colour); break;
	case 21:
		Dots(out, anchor, { { -16, 0 }, { -16, 8 }, { -8, -4 }, { -8, 4 }, { -8, 12 }, { 0, -8 }, { 0, 0 }, { 0, 8 }, { 0, 16 }, { 8, -4 }, { 8, 4 }, { 8, 12 } }, colour);
		break;
	case 22:
		Dots(out, anchor,
		    { { -24, 4 }, { -16, 0 }, { -16, 8 }, { -8, 4 }, { -8, 12 }, { 0, 0 }, { 0, 8 }, { 8, -4 }, { 8, 4 }, { 8, 12 }, { 16, 0 }, { 16, 8 }, { 24, 4 } }, colour);
		break;
	case 23:
		Dots(out, anchor, { { -16, 8 }, { -8, 4 }, { -8, 12 }, { 0, 0 }, { 0, 8 }, { 0, 16 }, { 8, 4 }, { 8, 12 }, { 16, 0 }, { 16, 8 }, { 24, 4 } }, colour);
		break;
	case 24: Dots(out, anchor, { { -8, 4 }, { -8, 12 }, { 0, 0 }, { 0, 8 }, { 0, 16 }, { 8, -4 }, { 8, 4 }, { 8, 12 }, { 16, 0 }, { 16, 8 }, { 24, 4 } }, colour); break;
	case 35:
		if (!leaveMarked)
			Dots(out, anchor, { { -8, -4 }, { -16, 0 } }, colour);
		Dots(out, anchor, { { 0, 0 }, { -8, 4 }, { 8, 4 }, { 0, 8 }, { 16, 8 }, { 8, 12 } }, colour);
		break;
	case 36:
		if (!leaveMarked)
			Dots(out, anchor, { { 8, -4 }, { 16, 0 } }, colour);
		Dots(out, anchor, { { 0, 0 }, { -8, 4 }, { -16, 8 }, { 8, 4 }, { 0, 8 }, { -8, 12 } }, colour);
		break;
	case 37: Dots(out, anchor, { { -8, 4 }, { -16, 8 }, { 8, 4 }, { 0, 8 }, { -8, 12 }, { 16, 8 }, { 8, 12 } }, colour); break;
	case 38: Dots(out, anchor, { { -8, -4 }, { -16, 0 }, { 0, 0 }, { -8, 4 }, { -16, 8 }, { 0, 8 }, { -8, 12 } }, colour); break;
	case 39: Dots(out, anchor, { { 8, -4 }, { 0, 0 }, { 16, 0 }, { 8, 4 }, { 0, 8 }, { 16, 8 }, { 8, 12 } }, colour); break;
	case 40: Dots(out, anchor, { { -8, -4 }, { -16, 0 }, { 8, -4 }, { 0, 0 }, { -8, 4 }, { 16, 0 }, { 8, 4 } }, colour); break;
	case 41: Dots(out, anchor, { { 8, 4 }, { 0, 8 }, { 16, 8 }, { 8, 12 } }, colour); break;
	case 42: Dots(out, anchor, { { -8, 4 }, { -16, 8 }, { 0, 8 }, { -8, 12 } }, colour); break;
	case 43:
		Dots(out, anchor, { { -16, 8 }, { -8, 12 }, { 0, 16 }, { 16, 8 }, { 8, 12 }, { 24, 4 }, { 8, -4 }, { 16, 0 }, { 0, 0 }, { -8, 4 }, { 8, 4 }, { 0, 8 } }, colour);
		break;
	case 44:
		Dots(out, anchor, { { -8, -4 }, { -16, 0 }, { -24, 4 }, { -16, 8 }, { -8, 12 }, { 0, 16 }, { 16, 8 }, { 8, 12 }, { 0, 0 }, { -8, 4 }, { 8, 4 }, { 0, 8 } }, colour);
		break;
	case 45:
		Dots(out, anchor, { { 0, -8 }, { -8, -4 }, { -16, 0 }, { 16, 8 }, { 8, 12 }, { 24, 4 }, { 8, -4 }, { 16, 0 }, { 0, 0 }, { -8, 4 }, { 8, 4 }, { 0, 8 } }, colour);
		break;
	case 46:
		Dots(out, anchor, { { 0, -8 }, { -8, -4 }, { -16, 0 }, { -24, 4 }, { -16, 8 }, { -8, 12 }, { 8, -4 }, { 16, 0 }, { 0, 0 }, { -8, 4 }, { 8, 4 }, { 0, 8 } }, colour);
		break;
	case 47: Dots(out, anchor, { { -16, 8 }, { -8, 12 }, { 0, 16 }, { 16, 8 }, { 8, 12 }, { -8, 4 }, { 8, 4 }, { 0, 8 } }, colour); break;
	case 48: Dots(out, anchor, { { -8, -4 }, { -16, 0 }, { -24, 4 }, { -16, 8 }, { -8, 12 }, { 0, 0 }, { -8, 4 }, { 0, 8 } }, colour); break;
	case 49: Dots(out, anchor, { { 16, 8 }, { 8, 12 }, { 24, 4 }, { 8, -4 }, { 16, 0 }, { 0, 0 }, { 8, 4 }, { 0, 8 } }, colour); break;
	case 50: Dots(out, anchor, { { 0, -8 }, { -8, -4 }, { -16, 0 }, { 8, -4 }, { 16, 0 }, { 0, 0 }, { -8, 4 }, { 8, 4 } }, colour); break;
	case 51: Dots(out, anchor, DirtDots, colour); break;
	case 52: Dots(out, anchor, { { 8, -4 }, { 0, 0 }, { 16, 0 }, { 8, 4 } }, colour); break;
	case 53: Dots(out, anchor, { { -8, -4 }, { -16, 0 }, { 0, 0 }, { -8, 4 } }, colour); break;
	default: break;
	}
}

uint8_t PatternColour()
{
	if (CurrentLevelType == DTYPE_HIVE)
		return 148;
	const Quest &water = QuestTable()[Q_PWATER];
	// A `setLevel` of 0 means the quest has none to compare, so it must not match a `SetLevelId`
	// of 0. On the matching set level the colour follows the quest state; other levels fall
	// through to 154.
	if (OnSetLevel && water.setLevel != 0 && static_cast<uint8_t>(water.setLevel) == SetLevelId)
		return water.state == QuestDone ? 130 : 148;
	return 154;
}

// Picks the strokes by the low byte of the word; the features in the high byte are left to the
// wall functions. Composite shapes call several of them. A shape with neither a case nor a range
// in the default branch, such as 0, draws nothing.
void Figure(const Surface &out, Point anchor, const Tile &tile)
{
	const int shape = Tile::Shape(tile.t);
	switch (shape) {
	case 1: DrawSmallDiamond(out, anchor, { 0, 0 }, tile.wall); break;
	case 2:
	case 5:
	case 56: DrawUpperLeftWall(out, anchor, tile); break;
	case 3:
	case 6:
	case 57: DrawUpperRightWall(out, anchor, tile); break;
	case 4:
		DrawUpperLeftWall(out, anchor, tile);
		DrawUpperRightWall(out, anchor, tile);
		break;
	case 8:
	case 25:
		DrawUpperLeftWall(out, anchor, tile);
		DrawLowerLeftWall(out, anchor, tile);
		break;
	case 9:
	case 26:
		DrawUpperRightWall(out, anchor, tile);
		DrawLowerRightWall(out, anchor, tile);
		break;
	case 10:
	case 30: DrawLowerLeftWall(out, anchor, tile); break;
	case 11:
	case 31: DrawLowerRightWall(out, anchor, tile); break;
	case 12:
		// A side with a door draws no fringe, so this dot keeps the bottom corner marked even when
		// both sides have one.
		PlotDot(out, anchor, { 0, 16 }, tile.wall);
		DrawLowerLeftWall(out, anchor, tile);
		DrawLowerRightWall(out, anchor, tile);
		break;
	case 32:
	case 33:
	case 34:
		DrawLowerLeftWall(out, anchor, tile);
		DrawLowerRightWall(out, anchor, tile);
		break;
	case 17: PlotDot(out, anchor, { 0, 16 }, 129); break;
	case 18: Dots(out, anchor, { { -24, 4 }, { -16, 0 } }, 129); break;
	case 27:
		// Two short strokes that meet at (-16, 0), the left tip of the figure; shape 28 does the
		// same on the right from (16, 0).
		Fall(out, anchor, { -24, -4 }, 4, tile.wall);
		Rise(out, anchor, { -24, 4 }, 4, tile.wall);
		break;
	case 28:
		Fall(out, anchor, { 16, 0 }, 4, tile.wall);
		Rise(out, anchor, { 16, 0 }, 4, tile.wall);
		break;
	case 29: PlotDot(out, anchor, { 0, 16 }, tile.wall); break;
	case 41:
		DrawUpperLeftWall(out, anchor, tile);
		DotPattern(out, anchor, 41, tile.pattern);
		break;
	case 42:
		DrawUpperRightWall(out, anchor, tile);
		DotPattern(out, anchor, 42, tile.pattern);
		break;
	case 52:
		DrawLowerLeftWall(out, anchor, tile);
		DotPattern(out, anchor, 52, tile.pattern);
		break;
	case 53:
		DrawLowerRightWall(out, anchor, tile);
		DotPattern(out, anchor, 53, tile.pattern);
		break;
	case 54: DotPattern(out, anchor, 35, tile.pattern, true); break;
	case 55: DotPattern(out, anchor, 36, tile.pattern, true); break;
	case 58:
	case 59:
		// Ellipses and straight lines add no colour 0 below themselves as the diagonals do, so the
		// whole figure is first drawn one pixel lower in 0. Both of these calls must precede the
		// coloured ones, or they would blacken parts of them.
		DrawAutomapEllipse(out, { anchor.x, anchor.y + 1 }, 64, 0);
		DrawAutomapPentagram(out, { anchor.x, anchor.y + 1 }, 64, 0);
		DrawAutomapEllipse(out, anchor, 64, shape == 58 ? tile.wall : 138);
		DrawAutomapPentagram(out, anchor, 64, shape == 58 ? tile.wall : 138);
		break;
	default:
		// Types 13 to 16 and 19 to 24 have a fixed colour; the others take the one `PatternColour`
		// chose for the level.
		if ((shape >= 13 && shape <= 16) || (shape >= 19 && shape <= 24))
			DotPattern(out, anchor, shape, 129);
		else if ((shape >= 35 && shape <= 40) || (shape >= 43 && shape <= 51))
			DotPattern(out, anchor, shape, tile.pattern);
		break;
	}
}

// Outside town, dirt shows only beside something else: any shape in the tile itself or toward the
// bottom of the screen, or certain shapes in the remaining neighbours. A tile whose word is just
// 0x4000 shows with shape 9 to its left, but not if shape 2 there is all that surrounds it.
// Unexplored neighbours have word 0 and so do not count.
bool DirtShows(const Tile &tile)
{
	if (!Tile::Has(tile.t, AutomapDirt))
		return false;
	if (CurrentLevelType == DTYPE_TOWN)
		return true;
	return Tile::Shape(tile.t) != 0 || Tile::Shape(tile.dn) != 0 || Tile::Shape(tile.rd) != 0 || Tile::Shape(tile.r) != 0
	    || ShapeIn(Tile::Shape(tile.l), { 9, 11, 12, 34, 53 }) || Tile::Shape(tile.lu) == 12 || ShapeIn(Tile::Shape(tile.u), { 8, 10, 12, 33, 52 })
	    || Tile::Shape(tile.ld) == 9 || Tile::Shape(tile.ru) == 8;
}

void DrawDirt(const Surface &out, Point anchor, const Tile &tile)
{
	for (const Offset dot : DirtDots) {
		// The dot at (0, -8) would fall in the centre of the small diamond that the upper walls
		// draw for such a neighbour.
		if (dot.x == 0 && dot.y == -8 && (Tile::Has(tile.l, AutomapOpeningB | AutomapGrateB) || Tile::Has(tile.u, AutomapOpeningA | AutomapGrateA)))
			continue;
		PlotDot(out, anchor, dot, tile.wall);
	}
}

/// The strokes toward the lower neighbours' walls (town, caves and nest).
void DrawCaveConnections(const Surface &out, Point anchor, const Tile &tile)
{
	// Bridges the gap between that neighbour's lower right wall, which stops at (-8, 12) seen from
	// here, and this tile's bottom point (0, 8). The second stroke does the same from (0, 8) to
	// (8, 12) for the neighbour on the right.
	if (ShapeIn(Tile::Shape(tile.dn), { 11, 12, 28, 31, 32, 33, 34, 53 }))
		Rise(out, anchor, { -8, 12 }, 4, tile.wall);
	if (ShapeIn(Tile::Shape(tile.r), { 10, 12, 27, 30, 32, 33, 34, 52 }))
		Fall(out, anchor, { 0, 8 }, 4, tile.wall);
}

/// The strokes that join the walls of the left and upper neighbours.
void DrawWallConnections(const Surface &out, Point anchor, const Tile &tile)
{
	// In the cathedral `DrawFallingDoor` drops this very stub when the left neighbour has a door
	// B; between two such doors it is drawn here instead.
	if (Tile::Has(tile.t, AutomapDoorB) && Tile::Has(tile.l, AutomapDoorB))
		Fall(out, anchor, { 0, -8 }, 4, tile.wall);
	if (ShapeIn(Tile::Shape(tile.l), { 3, 4, 6, 26, 28, 42, 57 })) {
		// Carries the left neighbour's wall on from (-8, -12) to (0, -8), where this tile's upper
		// walls start. The upper neighbour's stroke leaves from the same point toward (8, -12).
		Fall(out, anchor, { -8, -12 }, 4, tile.wall);
		DrawDoorSideRising(out, anchor, tile, tile.l);
	}
	if (ShapeIn(Tile::Shape(tile.u), { 2, 4, 5, 25, 27, 41, 56 })) {
		Rise(out, anchor, { 0, -8 }, 4, tile.wall);
		DrawDoorSideFalling(out, anchor, tile, tile.u);
	}
}

} // namespace

int AutomapUnits(int k)
{
	return Units(k);
}

void SetAutomapPixel(const Surface &out, Point p, uint8_t colour)
{
	Pixel(out, p, colour);
}

// Steps are pixel steps and are not scaled: 4 steps from (10, 10) end at (18, 14). `Fall` passes
// its count through `Units` first.
void DrawAutomapLineSE(const Surface &out, Point from, int steps, uint8_t colour)
{
	Diagonal(out, from, steps, 2, 1, colour);
}

void DrawAutomapLineNE(const Surface &out, Point from, int steps, uint8_t colour)
{
	Diagonal(out, from, steps, 2, -1, colour);
}

void DrawAutomapLineSW(const Surface &out, Point from, int steps, uint8_t colour)
{
	Diagonal(out, from, steps, -2, 1, colour);
}

void DrawAutomapLineNW(const Surface &out, Point from, int steps, uint8_t colour)
{
	Diagonal(out, from, steps, -2, -1, colour);
}

// The steep variants swap the proportions, 1 across and 2 down or up per step, so 4 steps cover 4
// by 8 pixels.
void DrawAutomapLineSteepSE(const Surface &out, Point from, int steps, uint8_t colour)
{
	Diagonal(out, from, steps, 1, 2, colour);
}

void DrawAutomapLineSteepNE(const Surface &out, Point from, int steps, uint8_t colour)
{
	Diagonal(out, from, steps, 1, -2, colour);
}

void DrawAutomapLineSteepSW(const Surface &out, Point from, int steps, uint8_t colour)
{
	Diagonal(out, from, steps, -1, 2, colour);
}

void DrawAutomapLineSteepNW(const Surface &out, Point from, int steps, uint8_t colour)
{
	Diagonal(out, from, steps, -1, -2, colour);
}

// Covers exactly `length` pixels, without colour 0 below them. A length of 0 draws nothing, unlike
// the diagonals, which still set their end point.
void DrawAutomapLineDown(const Surface &out, Point from, int length, uint8_t colour)
{
	for (int i = 0; i < length; ++i)
		Pixel(out, { from.x, from.y + i }, colour);
}

void DrawAutomapLineRight(const Surface &out, Point from, int length, uint8_t colour)
{
	for (int i = 0; i < length; ++i)
		Pixel(out, { from.x + i, from.y }, colour);
}

void DrawAutomapLine(const Surface &out, Point from, Point to, uint8_t colour)
{
	StraightLine(out, from, to, colour);
}

// The point is the diamond's bottom corner in pixels; only the size follows the scale.
void DrawAutomapSmallDiamond(const Surface &out, Point point, uint8_t colour)
{
	DrawSmallDiamond(out, point, { 0, 0 }, colour);
}

// Draws one mega-tile m with its anchor at the given pixel. m may lie outside the map, since
// `GetAutomapTypeView` answers for the dirt bordering it.
void DrawAutomapTile(const Surface &out, Point anchor, Point m)
{
	// The initialisers follow the field order of `Tile`. The wall and door colours set here are
	// those for explored tiles and hold unless the kind below replaces them.
	Tile tile {
		GetAutomapTypeView(m),
		GetAutomapTypeView({ m.x - 1, m.y }),
		GetAutomapTypeView({ m.x, m.y - 1 }),
		GetAutomapTypeView({ m.x, m.y + 1 }),
		GetAutomapTypeView({ m.x + 1, m.y }),
		GetAutomapTypeView({ m.x + 1, m.y + 1 }),
		GetAutomapTypeView({ m.x - 1, m.y - 1 }),
		GetAutomapTypeView({ m.x - 1, m.y + 1 }),
		GetAutomapTypeView({ m.x + 1, m.y - 1 }),
		200,
		144,
		PatternColour(),
	};
	// Clamping keeps the read inside the array for the border outside the map, which takes the
	// kind of the nearest edge tile: (-1, 5) reads [0][5].
	const uint8_t kind = AutomapView[std::clamp(m.x, 0, AutomapSize - 1)][std::clamp(m.y, 0, AutomapSize - 1)];
	if (kind == 2) {
		tile.wall = 251;
		tile.door = 243;
	} else if (kind == 3) {
		tile.wall = 170;
		tile.door = 162;
	}

	const int shape = Tile::Shape(tile.t);
	// The connecting strokes run to (0, -8), the centre of the small diamond, so they are left out
	// for openings, grates and shape 1, which put a diamond there. A catacombs door also has its
	// diamond at the anchor.
	const bool noConnect = Tile::Has(tile.t, AnyOpeningOrGrate) || Tile::Has(tile.l, AutomapOpeningB | AutomapGrateB)
	    || Tile::Has(tile.u, AutomapOpeningA | AutomapGrateA) || shape == 1
	    || ((CurrentLevelType == DTYPE_CATACOMBS || CurrentLevelType == DTYPE_CAVES) && Tile::Has(tile.t, AutomapDoorA | AutomapDoorB));

	// Dirt goes first, so that walls drawn later cover the dots they cross.
	if (DirtShows(tile))
		DrawDirt(out, anchor, tile);
	if (Tile::Has(tile.t, AutomapStairs)) {
		const int lift = CurrentLevelType == DTYPE_CATACOMBS || CurrentLevelType == DTYPE_HELL ? 8 : 0;
		// Four parallel lines of 16 steps, each starting 8 units further left and 4 lower: the
		// first runs from (-8, -4) to (24, 12), the last from (-32, 8) to (0, 24). The lift moves
		// all of them up by 8 units.
		for (const Offset start : { Offset { -8, -4 }, Offset { -16, 0 }, Offset { -24, 4 }, Offset { -32, 8 } })
			Fall(out, anchor, { start.x, start.y - lift }, 16, tile.door);
	}
	if (!noConnect) {
		if (CurrentLevelType == DTYPE_TOWN || CavesOrNest())
			DrawCaveConnections(out, anchor, tile);
		DrawWallConnections(out, anchor, tile);
	}
	Figure(out, anchor, tile);
}

} // namespace morvellian

// The smooth light map: the crossing table, worked cells with hand-derived levels, every band of random
// cells against a point-in-polygon reference of the band's outline, clipping, and whole builds against a
// reference walk over the view.
#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "render/smooth_light_map.hpp"

namespace morvellian {
namespace {

// ---- Reference: the band of one level as outlines, and coverage by a perturbed crossing test ----

using Outline = std::vector<SubPixelPoint>;

SubPixelPoint Sub(Point p)
{
	return { p.x * 16, p.y * 16 };
}

SubPixelPoint Along(Point p, Point q, int k)
{
	return { p.x * 16 + k * (q.x - p.x), p.y * 16 + k * (q.y - p.y) };
}

/// The outlines whose union is the band of level j, built as the band's description reads.
std::vector<Outline> BandOf(LightCellCorners corners, Point top, int j)
{
	const int level[4] = { corners.top, corners.right, corners.bottom, corners.left };
	const Point at[4] = { top, { top.x + 32, top.y + 16 }, { top.x, top.y + 32 }, { top.x - 32, top.y + 16 } };
	bool in[4];
	int count = 0;
	for (int i = 0; i < 4; ++i) {
		in[i] = level[i] <= j;
		count += in[i];
	}
	if (count == 0)
		return {};
	if (count == 4)
		return { { Sub(at[0]), Sub(at[1]), Sub(at[2]), Sub(at[3]) } };
	const auto cross = [&](int p, int q) { return Along(at[p], at[q], LightCrossingTable[j - level[p]][level[q] - level[p]]); };
	const bool saddle = in[0] == in[2] && in[1] == in[3] && in[0] != in[1];
	if (!saddle) {
		Outline outline;
		for (int i = 0; i < 4; ++i) {
			const int n = (i + 1) % 4;
			if (in[i])
				outline.push_back(Sub(at[i]));
			if (in[i] != in[n])
				outline.push_back(in[i] ? cross(i, n) : cross(n, i));
		}
		return { outline };
	}
	const int m = (level[0] + level[1] + level[2] + level[3] + 2) / 4;
	const Point centre { top.x, top.y + 16 };
	std::vector<Outline> bands;
	if (j < m) {
		for (int i = 0; i < 4; ++i)
			if (in[i])
				bands.push_back({ Sub(at[i]), cross(i, (i + 1) % 4), Along(at[i], centre, LightCrossingTable[j - level[i]][m - level[i]]),
				    cross(i, (i + 3) % 4) });
		return bands;
	}
	Outline outline;
	for (int i = 0; i < 4; ++i) {
		if (in[i]) {
			outline.push_back(Sub(at[i]));
			continue;
		}
		outline.push_back(cross((i + 3) % 4, i));
		outline.push_back(Along(centre, at[i], LightCrossingTable[j - m][level[i] - m]));
		outline.push_back(cross((i + 1) % 4, i));
	}
	return { outline };
}

/// Whether the sample point (16 X, 16 Y), moved right by an infinitely small e and down by e squared, lies
/// inside the outline: counts the edges that the rightward ray from it crosses.
bool Covers(const Outline &outline, int X, int Y)
{
	const int64_t px = 16 * int64_t { X };
	const int64_t py = 16 * int64_t { Y };
	bool inside = false;
	for (size_t i = 0; i < outline.size(); ++i) {
		const SubPixelPoint u = outline[i];
		const SubPixelPoint v = outline[(i + 1) % outline.size()];
		if (u.y == v.y)
			continue;
		const int64_t lo = std::min(u.y, v.y);
		const int64_t hi = std::max(u.y, v.y);
		if (!(lo <= py && py < hi))
			continue;
		// The edge's x at height py exceeds px (a tie loses against the rightward move).
		const int64_t dy = v.y - u.y;
		const int64_t lhs = int64_t { u.x } * dy + (py - u.y) * (v.x - u.x);
		if (dy > 0 ? lhs > px * dy : lhs < px * dy)
			inside = !inside;
	}
	return inside;
}

bool BandCovers(const std::vector<Outline> &band, int X, int Y)
{
	return std::any_of(band.begin(), band.end(), [&](const Outline &o) { return Covers(o, X, Y); });
}

/// The reference of a whole cell: every pixel of the buffer gets the lowest level whose band covers it.
void ReferenceCell(LightCellCorners corners, Point top, std::vector<uint8_t> &buffer, int width, int rows)
{
	const int lo = std::min({ corners.top, corners.right, corners.bottom, corners.left });
	const int hi = std::max({ corners.top, corners.right, corners.bottom, corners.left });
	if (lo >= 15)
		return;
	for (int j = std::min(hi, 14); j >= lo; --j) {
		const std::vector<Outline> band = BandOf(corners, top, j);
		for (int Y = std::max(0, top.y); Y <= std::min(rows - 1, top.y + 32); ++Y)
			for (int X = std::max(0, top.x - 32); X <= std::min(width - 1, top.x + 32); ++X)
				if (BandCovers(band, X, Y))
					buffer[static_cast<size_t>(Y) * width + X] = static_cast<uint8_t>(j);
	}
}

// ---- Tests ----

TEST(SmoothLightMap, CrossingTableRows)
{
	const std::array<uint8_t, 16> row0 { 0, 8, 4, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0 };
	EXPECT_EQ(LightCrossingTable[0], row0);
	EXPECT_EQ(LightCrossingTable[14][0], 0);
	EXPECT_EQ(LightCrossingTable[14][1], 232);
	EXPECT_EQ(LightCrossingTable[14][2], 116);
	EXPECT_EQ(LightCrossingTable[14][3], 77);
	EXPECT_EQ(LightCrossingTable[14][4], 58);
}

struct Cell {
	static constexpr int Width = 96;
	static constexpr int Rows = 48;
	std::vector<uint8_t> buffer = std::vector<uint8_t>(Width * Rows, 15);
	uint8_t &at(int x, int y) { return buffer[static_cast<size_t>(y) * Width + x]; }
	/// Fills the levels from the darkest corner down, as a build does.
	void Fill(LightCellCorners corners, Point top, int lowest = 0)
	{
		const int lo = std::min({ corners.top, corners.right, corners.bottom, corners.left });
		const int hi = std::max({ corners.top, corners.right, corners.bottom, corners.left });
		for (int j = std::min(hi, 14); j >= std::max(lo, lowest); --j)
			FillLightCell(corners, top, static_cast<uint8_t>(j), buffer.data(), Width, Rows);
	}
};

// A cell lit only at its top corner: on the centre column, row Y takes the first level whose crossing
// (16 j + 8) / 15 lies below Y; the top corner pixel itself lies on a right edge and stays 15.
TEST(SmoothLightMap, EdgeCellBandsAroundItsTopCorner)
{
	Cell cell;
	cell.Fill({ 0, 15, 15, 15 }, { 48, 4 });
	const std::array<int, 17> column { 15, 2, 3, 4, 5, 6, 7, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15 };
	for (int y = 0; y <= 16; ++y)
		EXPECT_EQ(cell.at(48, 4 + y), column[y]) << y;
	EXPECT_EQ(cell.at(16, 20), 15); // the left corner
	EXPECT_EQ(cell.at(48, 36), 15); // the bottom corner

	// Level 7 alone: the triangle from the top corner to the midpoints of its two sides (crossing 8/16).
	Cell seven;
	std::fill(seven.buffer.begin(), seven.buffer.end(), 255);
	FillLightCell({ 0, 15, 15, 15 }, { 48, 4 }, 7, seven.buffer.data(), Cell::Width, Cell::Rows);
	for (int x = 0; x < Cell::Width; ++x) {
		EXPECT_EQ(seven.at(x, 4 + 7), x >= 48 - 14 && x <= 48 + 13 ? 7 : 255) << x;
		EXPECT_EQ(seven.at(x, 4 + 8), 255) << x;
	}
}

// The saddle top 0, right 15, bottom 0, left 15 has centre level 8: levels below it are two bands around
// the lit corners, and from level 8 on one band joins them through the centre.
TEST(SmoothLightMap, SaddleCellJoinsItsBandsAtTheCentreLevel)
{
	const LightCellCorners saddle { 0, 15, 0, 15 };
	Cell below;
	below.Fill(saddle, { 48, 4 }, 0);
	Cell upTo7;
	for (int j = 7; j >= 0; --j)
		FillLightCell(saddle, { 48, 4 }, static_cast<uint8_t>(j), upTo7.buffer.data(), Cell::Width, Cell::Rows);
	EXPECT_EQ(upTo7.at(48, 20), 15);
	EXPECT_EQ(below.at(48, 20), 8);

	const std::array<int, 33> column { 15, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 8, 7, 7, 6, 6, 5, 5, 4, 4, 3, 3, 2, 2,
		1, 1, 15 };
	for (int y = 0; y <= 32; ++y)
		EXPECT_EQ(below.at(48, 4 + y), column[y]) << y;
}

TEST(SmoothLightMap, UniformCellsFillTheWholeDiamondOrNothing)
{
	Cell dark;
	dark.Fill({ 15, 15, 15, 15 }, { 48, 4 });
	EXPECT_TRUE(std::all_of(dark.buffer.begin(), dark.buffer.end(), [](uint8_t b) { return b == 15; }));

	Cell six;
	std::fill(six.buffer.begin(), six.buffer.end(), 255);
	six.Fill({ 6, 6, 6, 6 }, { 48, 4 });
	for (int y = 0; y < Cell::Rows; ++y)
		for (int x = 0; x < Cell::Width; ++x) {
			const int k = y - 4 <= 16 ? y - 4 : 32 - (y - 4);
			const bool inDiamond = k >= 1 && x >= 48 - 2 * k && x <= 48 + 2 * k - 1;
			ASSERT_EQ(six.at(x, y), inDiamond ? 6 : 255) << x << "," << y;
		}
}

// Every band of random cells, some partly outside the buffer, covers exactly the pixels of the reference.
TEST(SmoothLightMap, EveryBandMatchesThePointInPolygonReference)
{
	std::mt19937 rng(77);
	std::uniform_int_distribution<int> level(0, 15);
	constexpr int Width = 80;
	constexpr int Rows = 40;
	std::vector<uint8_t> actual(Width * Rows);
	for (int iteration = 0; iteration < 500; ++iteration) {
		LightCellCorners corners { static_cast<uint8_t>(level(rng)), static_cast<uint8_t>(level(rng)),
			static_cast<uint8_t>(level(rng)), static_cast<uint8_t>(level(rng)) };
		if (iteration % 5 == 0) // saddles of every shape
			corners = { static_cast<uint8_t>(level(rng) % 6), static_cast<uint8_t>(9 + level(rng) % 7),
				static_cast<uint8_t>(level(rng) % 6), static_cast<uint8_t>(9 + level(rng) % 7) };
		const Point top { std::uniform_int_distribution<int>(-20, Width + 20)(rng), std::uniform_int_distribution<int>(-20, Rows)(rng) };
		for (int j = 0; j < 15; ++j) {
			std::fill(actual.begin(), actual.end(), 255);
			FillLightCell(corners, top, static_cast<uint8_t>(j), actual.data(), Width, Rows);
			const std::vector<Outline> band = BandOf(corners, top, j);
			for (int Y = 0; Y < Rows; ++Y)
				for (int X = 0; X < Width; ++X)
					ASSERT_EQ(actual[static_cast<size_t>(Y) * Width + X] == j, BandCovers(band, X, Y))
					    << "corners " << int(corners.top) << " " << int(corners.right) << " " << int(corners.bottom) << " "
					    << int(corners.left) << " top " << top.x << "," << top.y << " level " << j << " pixel " << X << "," << Y;
		}
	}
}

// A cell cut by the buffer's left edge is filled through triangles; what shows equals the same cell filled
// whole, by the diamond path, further right.
TEST(SmoothLightMap, ClippedCellsShowWhatAWholeFillShows)
{
	for (const LightCellCorners corners : { LightCellCorners { 4, 4, 4, 4 }, LightCellCorners { 2, 9, 5, 13 } }) {
		std::vector<uint8_t> cut(128 * 40, 15);
		std::vector<uint8_t> whole(192 * 40, 15);
		for (int j = 14; j >= 0; --j) {
			FillLightCell(corners, { 10, 2 }, static_cast<uint8_t>(j), cut.data(), 128, 40);
			FillLightCell(corners, { 74, 2 }, static_cast<uint8_t>(j), whole.data(), 192, 40);
		}
		for (int y = 0; y < 40; ++y)
			for (int x = 0; x < 128; ++x)
				ASSERT_EQ(cut[static_cast<size_t>(y) * 128 + x], whole[static_cast<size_t>(y) * 192 + x + 64]) << x << "," << y;
	}
}

/// The reference walk over the view, with clamped tile lookups, filling cells through the reference.
std::vector<uint8_t> ReferenceBuild(Point first, Point pixel, int width, int height, int tileRows, int tileColumns,
    const uint8_t (*map)[112], int perPiece)
{
	const int rows = height + 32 * (perPiece / 2) + 32;
	std::vector<uint8_t> buffer(static_cast<size_t>(rows) * width, 15);
	const auto lv = [&](int x, int y) { return map[std::clamp(x, 0, 111)][std::clamp(y, 0, 111)]; };
	int fx = first.x - 2;
	int fy = first.y;
	int sx = pixel.x - 32;
	int sy = pixel.y - 48;
	int cells = tileColumns + 1;
	for (int row = 0; row < tileRows + perPiece + 5; ++row) {
		for (int k = 0; k < cells; ++k) {
			const int tx = fx + k;
			const int ty = fy - k;
			ReferenceCell({ lv(tx, ty), lv(tx + 1, ty), lv(tx + 1, ty + 1), lv(tx, ty + 1) }, { sx + 64 * k, sy }, buffer, width, rows);
		}
		if (row % 2 == 0) {
			fy += 1;
			sx -= 32;
			++cells;
		} else {
			fx += 1;
			sx += 32;
			--cells;
		}
		sy += 16;
	}
	return buffer;
}

TEST(SmoothLightMap, BuildsMatchTheReferenceWalkAtTheMapsEdges)
{
	static uint8_t map[112][112];
	std::mt19937 rng(3);
	struct Case {
		Point first;
		uint8_t perPiece;
	} const cases[] = { { { 0, 0 }, 10 }, { { 108, 111 }, 1 }, { { 50, 60 }, 4 }, { { -1, 112 }, 0 } };
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.first.x << "," << c.first.y);
		// Smooth random light: blobs of low levels in a dark map.
		for (auto &column : map)
			std::fill(std::begin(column), std::end(column), uint8_t { 15 });
		for (int blob = 0; blob < 400; ++blob) {
			const int bx = static_cast<int>(rng() % 112);
			const int by = static_cast<int>(rng() % 112);
			map[bx][by] = static_cast<uint8_t>(rng() % 16);
		}
		for (int x = 0; x < 112; ++x)
			map[x][0] = map[0][x] = map[111][x] = map[x][111] = static_cast<uint8_t>(rng() % 16);
		BuildSmoothLightMap(c.first, { 0, 15 }, 192, 96, 6, 3, map, c.perPiece);
		EXPECT_EQ(SmoothLightMap.width, 192);
		EXPECT_EQ(SmoothLightMap.rows, 96 + 32 * (c.perPiece / 2) + 32);
		EXPECT_EQ(SmoothLightMap.levels, ReferenceBuild(c.first, { 0, 15 }, 192, 96, 6, 3, map, c.perPiece));
	}
}

TEST(SmoothLightMap, AUniformMapLightsTheWholeViewAndKeepsTheStorage)
{
	static uint8_t map[112][112];
	for (auto &column : map)
		std::fill(std::begin(column), std::end(column), uint8_t { 6 });
	// The world drawing's walk over a 640 x 352 view (a 640 x 480 screen above its 128-row panel): the first
	// tile's block at (0, -17), 25 tile rows of 10 columns.
	BuildSmoothLightMap({ 40, 40 }, { 0, -17 }, 640, 352, 25, 10, map, 10);
	ASSERT_EQ(SmoothLightMap.levels.size(), size_t { 640 } * (352 + 160 + 32));
	for (int y = 0; y < 352; ++y)
		for (int x = 0; x < 640; ++x)
			ASSERT_EQ(SmoothLightMap.levels[static_cast<size_t>(y) * 640 + x], 6) << x << "," << y;

	// A smaller view reuses the buffer.
	const size_t capacity = SmoothLightMap.levels.capacity();
	BuildSmoothLightMap({ 40, 40 }, { 0, -17 }, 320, 200, 15, 5, map, 1);
	EXPECT_EQ(SmoothLightMap.rows, 232);
	EXPECT_EQ(SmoothLightMap.levels.capacity(), capacity);
}

} // namespace
} // namespace morvellian

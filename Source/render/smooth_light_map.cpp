#include "render/smooth_light_map.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace morvellian {

namespace {

int64_t FloorDiv(int64_t a, int64_t b) // b > 0
{
	const int64_t q = a / b;
	return (a % b != 0 && a < 0) ? q - 1 : q;
}

int64_t CeilDiv(int64_t a, int64_t b) // b > 0
{
	return -FloorDiv(-a, b);
}

SubPixelPoint ToSubPixel(Point p)
{
	return { p.x * 16, p.y * 16 };
}

/// P + k (Q - P) / 16, with P and Q in whole pixels and the result in sixteenths.
SubPixelPoint Toward(Point p, Point q, int k)
{
	return { p.x * 16 + k * (q.x - p.x), p.y * 16 + k * (q.y - p.y) };
}

/// Fills the fan of triangles (pivot, v[i + 1], v[i]) over the closed outline v, which runs in the
/// positive direction (T, R, B, L) around the pivot; the reversed order gives each triangle the negative
/// area that `FillLightTriangle` fills.
void FillFan(SubPixelPoint pivot, const SubPixelPoint *v, int count, bool closed, uint8_t level, uint8_t *buffer,
    int width, int rows)
{
	const int last = closed ? count : count - 1;
	for (int i = 0; i < last; ++i)
		FillLightTriangle(pivot, v[(i + 1) % count], v[i], level, buffer, width, rows);
}

} // namespace

SmoothLightMapBuffer SmoothLightMap;

void FillLightTriangle(SubPixelPoint a, SubPixelPoint b, SubPixelPoint c, uint8_t level, uint8_t *buffer, int width,
    int rows)
{
	const int64_t area = int64_t { b.x - a.x } * (c.y - a.y) - int64_t { b.y - a.y } * (c.x - a.x);
	if (area >= 0)
		return;
	const int64_t firstRow = std::max<int64_t>(0, CeilDiv(std::min({ a.y, b.y, c.y }), 16));
	const int64_t lastRow = std::min<int64_t>(rows - 1, CeilDiv(std::max({ a.y, b.y, c.y }), 16) - 1);
	const int64_t firstColumn = std::max<int64_t>(0, CeilDiv(std::min({ a.x, b.x, c.x }), 16));
	const int64_t lastColumn = std::min<int64_t>(width - 1, CeilDiv(std::max({ a.x, b.x, c.x }), 16) - 1);
	if (firstRow > lastRow || firstColumn > lastColumn)
		return;

	// Edge u -> v: E(p) = dx (p.y - u.y) - dy (p.x - u.x) is negative inside. A sample on the edge counts
	// when the edge is a left edge (dy > 0) or a horizontal top edge (dy = 0, dx < 0).
	struct Edge {
		int64_t dx;
		int64_t dy;
		int64_t ux;
		int64_t uy;
		int64_t limit; ///< E(p) <= limit covers
	};
	const auto makeEdge = [](SubPixelPoint u, SubPixelPoint v) {
		const int64_t dx = v.x - u.x;
		const int64_t dy = v.y - u.y;
		return Edge { dx, dy, u.x, u.y, (dy > 0 || (dy == 0 && dx < 0)) ? 0 : -1 };
	};
	const Edge edges[3] = { makeEdge(a, b), makeEdge(b, c), makeEdge(c, a) };

	for (int64_t y = firstRow; y <= lastRow; ++y) {
		int64_t from = firstColumn;
		int64_t to = lastColumn;
		for (const Edge &e : edges) {
			// E(X) = k - 16 dy X with k = dx (16 y - u.y) + dy u.x.
			const int64_t k = e.dx * (16 * y - e.uy) + e.dy * e.ux;
			if (e.dy == 0) {
				if (k > e.limit)
					to = from - 1;
			} else if (e.dy > 0) {
				from = std::max(from, CeilDiv(k - e.limit, 16 * e.dy));
			} else {
				to = std::min(to, FloorDiv(e.limit - k, -16 * e.dy));
			}
		}
		if (from <= to)
			std::memset(buffer + y * width + from, level, static_cast<size_t>(to - from + 1));
	}
}

void FillLightDiamond(Point top, uint8_t level, uint8_t *buffer, int width)
{
	for (int k = 1; k <= 16; ++k) {
		const auto span = static_cast<size_t>(4 * k);
		std::memset(buffer + static_cast<ptrdiff_t>(top.y + k) * width + top.x - 2 * k, level, span);
		if (k != 16)
			std::memset(buffer + static_cast<ptrdiff_t>(top.y + 32 - k) * width + top.x - 2 * k, level, span);
	}
}

void FillLightCell(LightCellCorners corners, Point top, uint8_t level, uint8_t *buffer, int width, int rows)
{
	const uint8_t levels[4] = { corners.top, corners.right, corners.bottom, corners.left };
	const Point points[4] = { top, { top.x + 32, top.y + 16 }, { top.x, top.y + 32 }, { top.x - 32, top.y + 16 } };
	bool inside[4];
	int insideCount = 0;
	for (int i = 0; i < 4; ++i) {
		inside[i] = levels[i] <= level;
		insideCount += inside[i] ? 1 : 0;
	}
	if (insideCount == 0)
		return;

	if (insideCount == 4) {
		if (top.x - 32 >= 0 && top.x + 32 < width && top.y >= 0 && top.y + 32 < rows) {
			FillLightDiamond(top, level, buffer, width);
		} else {
			FillLightTriangle(ToSubPixel(points[0]), ToSubPixel(points[3]), ToSubPixel(points[2]), level, buffer, width, rows);
			FillLightTriangle(ToSubPixel(points[0]), ToSubPixel(points[2]), ToSubPixel(points[1]), level, buffer, width, rows);
		}
		return;
	}

	// The crossing on the side from inside corner i to outside corner o.
	const auto crossing = [&](int i, int o) {
		return Toward(points[i], points[o], LightCrossingTable[level - levels[i]][levels[o] - levels[i]]);
	};

	const bool saddle = inside[0] == inside[2] && inside[1] == inside[3] && inside[0] != inside[1];
	if (!saddle) {
		SubPixelPoint outline[6];
		int count = 0;
		for (int i = 0; i < 4; ++i) {
			const int next = (i + 1) % 4;
			if (inside[i])
				outline[count++] = ToSubPixel(points[i]);
			if (inside[i] != inside[next])
				outline[count++] = inside[i] ? crossing(i, next) : crossing(next, i);
		}
		FillFan(outline[0], outline + 1, count - 1, false, level, buffer, width, rows);
		return;
	}

	const int centreLevel = (levels[0] + levels[1] + levels[2] + levels[3] + 2) / 4;
	const Point centre { top.x, top.y + 16 };
	if (level < centreLevel) {
		// Two separate bands, one around each inside corner.
		for (int i = 0; i < 4; ++i) {
			if (!inside[i])
				continue;
			const int next = (i + 1) % 4;
			const int previous = (i + 3) % 4;
			const SubPixelPoint band[3] = {
				crossing(i, next),
				Toward(points[i], centre, LightCrossingTable[level - levels[i]][centreLevel - levels[i]]),
				crossing(i, previous),
			};
			FillFan(ToSubPixel(points[i]), band, 3, false, level, buffer, width, rows);
		}
		return;
	}

	// One band through the centre: each outside corner is cut off by three points.
	SubPixelPoint outline[8];
	int count = 0;
	for (int i = 0; i < 4; ++i) {
		if (inside[i]) {
			outline[count++] = ToSubPixel(points[i]);
			continue;
		}
		const int next = (i + 1) % 4;
		const int previous = (i + 3) % 4;
		outline[count++] = crossing(previous, i);
		outline[count++] = Toward(centre, points[i], LightCrossingTable[level - centreLevel][levels[i] - centreLevel]);
		outline[count++] = crossing(next, i);
	}
	FillFan(ToSubPixel(centre), outline, count, true, level, buffer, width, rows);
}

void BuildSmoothLightMap(Point firstTile, Point firstTilePixel, uint16_t viewWidth, uint16_t viewHeight, int tileRows,
    int tileColumns, const uint8_t (*tileLightMap)[112], uint8_t tilesPerPiece)
{
	const auto rows = static_cast<uint16_t>(viewHeight + 32 * (tilesPerPiece / 2) + 32);
	SmoothLightMap.width = viewWidth;
	SmoothLightMap.rows = rows;
	SmoothLightMap.levels.resize(static_cast<size_t>(rows) * viewWidth);
	std::fill(SmoothLightMap.levels.begin(), SmoothLightMap.levels.end(), uint8_t { 15 });
	uint8_t *buffer = SmoothLightMap.levels.data();

	const auto levelAt = [tileLightMap](int x, int y) { return tileLightMap[std::clamp(x, 0, 111)][std::clamp(y, 0, 111)]; };

	Point rowTile { firstTile.x - 2, firstTile.y };
	Point rowCorner { firstTilePixel.x - 32, firstTilePixel.y - 48 };
	int cells = tileColumns + 1;
	const int cellRows = tileRows + tilesPerPiece + 5;
	for (int row = 0; row < cellRows; ++row) {
		for (int k = 0; k < cells; ++k) {
			const Point t { rowTile.x + k, rowTile.y - k };
			const LightCellCorners corners { levelAt(t.x, t.y), levelAt(t.x + 1, t.y), levelAt(t.x + 1, t.y + 1),
				levelAt(t.x, t.y + 1) };
			const uint8_t lo = std::min({ corners.top, corners.right, corners.bottom, corners.left });
			if (lo >= 15)
				continue;
			const uint8_t hi = std::max({ corners.top, corners.right, corners.bottom, corners.left });
			const Point top { rowCorner.x + 64 * k, rowCorner.y };
			for (int j = std::min<int>(hi, 14); j >= lo; --j)
				FillLightCell(corners, top, static_cast<uint8_t>(j), buffer, viewWidth, rows);
		}
		if (row % 2 == 0) {
			rowTile.y += 1;
			rowCorner.x -= 32;
			cells += 1;
		} else {
			rowTile.x += 1;
			rowCorner.x += 32;
			cells -= 1;
		}
		rowCorner.y += 16;
	}
}

} // namespace morvellian

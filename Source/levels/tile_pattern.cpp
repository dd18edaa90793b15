#include "levels/tile_pattern.hpp"

#include "engine/random.hpp"
#include "levels/level_grids.hpp"

namespace morvellian {

namespace {

bool MatchesAt(const TilePattern &pattern, int x, int y, bool unprotected)
{
	for (int j = 0; j < pattern.height; ++j) {
		for (int k = 0; k < pattern.width; ++k) {
			const int cx = x + k;
			const int cy = y + j;
			if (!InMegaGrid(cx, cy))
				return false;
			if (unprotected && ProtectedMegaTiles.test(MegaCellBit(cx, cy)))
				return false;
			const uint8_t search = pattern.search[j][k];
			if (search != 0 && search != MegaTileGrid[cx][cy])
				return false;
		}
	}
	return true;
}

void ReplaceAt(const TilePattern &pattern, int x, int y)
{
	for (int j = 0; j < pattern.height; ++j) {
		for (int k = 0; k < pattern.width; ++k) {
			if (pattern.replace[j][k] != 0)
				MegaTileGrid[x + k][y + j] = pattern.replace[j][k];
		}
	}
}

} // namespace

std::optional<Point> PlaceTilePattern(const TilePattern &pattern, int32_t tries, bool cathedralRule)
{
	const int xEnd = MegaGridSize - pattern.width;
	const int yEnd = MegaGridSize - pattern.height;
	int x = GameRandomBelow(xEnd);
	int y = GameRandomBelow(yEnd);
	for (int32_t i = 0; i < tries; ++i, ++x) {
		if (x == xEnd) {
			x = 0;
			++y;
			if (y == yEnd)
				y = 0;
		}
		if (cathedralRule) {
			bool moved = false;
			if (x <= 12) {
				++x;
				moved = true;
			}
			if (y <= 12) {
				++y;
				moved = true;
			}
			if (moved)
				continue;
		}
		const MegaRect &room = SetPieceRoomArea;
		if (x >= room.x && x < room.x + room.w && y >= room.y && y < room.y + room.h)
			continue;
		// A position outside the grid (the generator's one negative value) matches nothing.
		if (MatchesAt(pattern, x, y, true)) {
			ReplaceAt(pattern, x, y);
			return Point { x, y };
		}
	}
	return std::nullopt;
}

} // namespace morvellian

#include "players/player_map.hpp"

#include <array>
#include <cstring>

#include "players/player.hpp"

namespace morvellian {

int8_t PlayerMap[PlayerMapSize][PlayerMapSize];

namespace {

bool InMap(Point tile)
{
	return tile.x >= 0 && tile.x < PlayerMapSize && tile.y >= 0 && tile.y < PlayerMapSize;
}

/// The cells a player's marks were written to since its marks were last all cleared: a removal clears
/// those (where they still hold the mark) instead of searching the whole map. Every mark is written
/// through `SetPlayerMapCell`, except the marks of a map filled whole (a saved game); after that, and
/// when a player wrote more cells than are kept, the next removal searches the whole map.
struct WrittenCells {
	static constexpr size_t Capacity = 8;
	std::array<Point, Capacity> cells {};
	uint8_t count = 0;
	bool searchWholeMap = false;
};

/// One per index a cell can name (index + 1 and ~index both fit a signed byte up to 127).
std::array<WrittenCells, 128> writtenCells;

} // namespace

void SetPlayerMapCell(const Player &player, Point tile, bool moving)
{
	if (!InMap(tile))
		return;
	const int index = PlayerIndexOf(player);
	PlayerMap[tile.x][tile.y] = static_cast<int8_t>(moving ? ~index : index + 1);
	if (index < 0 || static_cast<size_t>(index) >= writtenCells.size())
		return;
	WrittenCells &written = writtenCells[static_cast<size_t>(index)];
	for (uint8_t i = 0; i < written.count; ++i) {
		if (written.cells[i] == tile)
			return;
	}
	if (written.count == WrittenCells::Capacity)
		written.searchWholeMap = true;
	else
		written.cells[written.count++] = tile;
}

Player *FindPlayerAtTile(Point tile, bool ignoreMoving)
{
	if (!InMap(tile))
		return nullptr;
	const int cell = PlayerMap[tile.x][tile.y];
	if (cell == 0 || (ignoreMoving && cell < 0))
		return nullptr;
	const size_t index = static_cast<size_t>(cell > 0 ? cell - 1 : -cell - 1);
	return index < PlayerTable.size() ? &PlayerTable[index] : nullptr;
}

void RemovePlayerFromMap(const Player &player)
{
	const int index = PlayerIndexOf(player);
	const auto standing = static_cast<int8_t>(index + 1);
	const auto moving = static_cast<int8_t>(~index);
	WrittenCells *written = index >= 0 && static_cast<size_t>(index) < writtenCells.size() ? &writtenCells[static_cast<size_t>(index)] : nullptr;
	if (written != nullptr && !written->searchWholeMap) {
		for (uint8_t i = 0; i < written->count; ++i) {
			int8_t &cell = PlayerMap[written->cells[i].x][written->cells[i].y];
			if (cell == standing || cell == moving)
				cell = 0;
		}
		written->count = 0;
		return;
	}
	for (auto &column : PlayerMap) {
		for (int8_t &cell : column) {
			if (cell == standing || cell == moving)
				cell = 0;
		}
	}
	if (written != nullptr)
		*written = {};
}

void ClearPlayerMap()
{
	std::memset(PlayerMap, 0, sizeof(PlayerMap));
	writtenCells.fill({});
}

void NotePlayerMapFilledWhole()
{
	for (WrittenCells &written : writtenCells)
		written = { .cells = {}, .count = 0, .searchWholeMap = true };
}

} // namespace morvellian

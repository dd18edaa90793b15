#include "players/player_map.hpp"

#include <cstring>

#include "players/player.hpp"

namespace morvellian {

int8_t PlayerMap[PlayerMapSize][PlayerMapSize];

namespace {

bool InMap(Point tile)
{
	return tile.x >= 0 && tile.x < PlayerMapSize && tile.y >= 0 && tile.y < PlayerMapSize;
}

} // namespace

void SetPlayerMapCell(const Player &player, Point tile, bool moving)
{
	if (!InMap(tile))
		return;
	const int index = PlayerIndexOf(player);
	PlayerMap[tile.x][tile.y] = static_cast<int8_t>(moving ? ~index : index + 1);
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
	for (auto &column : PlayerMap) {
		for (int8_t &cell : column) {
			if (cell == standing || cell == moving)
				cell = 0;
		}
	}
}

void ClearPlayerMap()
{
	std::memset(PlayerMap, 0, sizeof(PlayerMap));
}

} // namespace morvellian

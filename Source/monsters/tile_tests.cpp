/*
 * Combines a tile's piece flags with the monster map, the player map and the object lookup into
 * yes-or-no answers.
 */
#include "monsters/tile_tests.hpp"

#include "levels/level_pieces.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_services.hpp"
#include "players/player_map.hpp"

namespace morvellian {

bool IsTileWalkable(Point tile, bool doorsCountAsFree)
{
	if (const std::optional<TileObject> object = GetMonsterServices().ObjectOnTile(tile)) {
		if (doorsCountAsFree && object->isDoor)
			return true;
		// An object that is neither solid nor a door counted as free leaves the decision to the
		// piece below.
		if (object->solid)
			return false;
	}
	return IsTileNotSolid(tile);
}

bool IsTileOccupied(Point tile)
{
	// The bounds test comes first because both maps are indexed directly with the coordinates.
	if (!InMonsterMap(tile) || IsTileSolid(tile))
		return true;
	if (MonsterMap[tile.x][tile.y] != 0 || PlayerMap[tile.x][tile.y] != 0)
		return true;
	return GetMonsterServices().ObjectOnTile(tile).has_value();
}

bool IsMissileBlockedAt(Point tile)
{
	if (!InMonsterMap(tile) || (TilePieceFlags(tile) & PieceBlocksMissiles) != 0)
		return true;
	const std::optional<TileObject> object = GetMonsterServices().ObjectOnTile(tile);
	return object.has_value() && !object->missilesPass;
}

} // namespace morvellian

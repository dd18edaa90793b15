#pragma once
// What the host input asks of the world areas that are not in the tree yet: whether a monster, towner,
// object or floor item can be targeted and where it stands, the monsters, objects, towners and floor
// items on a tile, and the
// path finder's answers for walking to a clicked tile.
//
// Real: the monsters, the towners, the objects and the floor items. Least answers until the path finder is
// reached from here: a tile is free for the player when it lies on the map and its piece is not solid, no
// path is found, and the approach to a tile is the tile itself. The owners install their implementation with `SetHostWorldQueries`; tests install fakes.
#include <optional>

#include "players/player.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

class HostWorldQueries {
public:
	virtual ~HostWorldQueries() = default;

	/// The tile of monster `index` (0..199) when it is active with at least one point of life.
	virtual std::optional<Point> LivingMonsterTile(int index);
	[[nodiscard]] virtual int TownerCount();
	/// The towner's tile; (0, 0) for an index outside the towners.
	virtual Point TownerTile(int index);
	/// The towner standing on the tile, -1 none.
	virtual int TownerAt(Point tile);
	/// The tile of object `index` (0..126) when it can be selected.
	virtual std::optional<Point> SelectableObjectTile(int index);
	/// The selectable object on the tile (the other tiles of large objects included), -1 none.
	virtual int FindObjectAtTile(Point tile);
	/// The tile of floor item `index` (0..126) when it lies on the map and the item map at its tile holds it.
	virtual std::optional<Point> FloorItemTile(int index);
	/// The monster on the tile (or stepping onto it) that a pointer may target (`IsTargetableMonster`), -1 none.
	virtual int TargetableMonsterAt(Point tile);
	/// The floor item lying on the tile, -1 none.
	virtual int FloorItemAt(Point tile);
	/// On the map, not solid, and no other living player or monster stands there.
	virtual bool IsPositionFreeForPlayer(const Player &player, Point tile);
	/// The steps of a path from the player's tile to the tile, at most `maxSteps`; 0 or less when none.
	virtual int FindPathSteps(const Player &player, Point target, int maxSteps)
	{
		(void)player, (void)target, (void)maxSteps;
		return 0;
	}
	/// The nearest tile from which the target can be reached within `maxSteps`.
	virtual Point FindApproachTile(const Player &player, Point target, int maxSteps)
	{
		(void)player, (void)maxSteps;
		return target;
	}
};

HostWorldQueries &GetHostWorldQueries();
/// Installs the queries (null: the built-in least ones); returns the previous installed ones.
HostWorldQueries *SetHostWorldQueries(HostWorldQueries *queries);

} // namespace morvellian

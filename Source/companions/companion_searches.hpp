#pragma once
// The small tile searches a companion's behaviour, reflexes and the external bridge choose places from:
// rings of tiles around a point, spots with a clear shot at a monster, the blocking tile in front of the
// leader, a safer tile to retreat to; and the two line-of-fire tests. Distances are Chebyshev distances;
// "free" is `IsPositionFreeForPlayer`; the leader is `CompanionLeader`; an enemy is an active, usable
// monster (at least 64 hit points, not talking) that is not a player's golem. Shots aim at a monster's
// future tile.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "players/player.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// An active, usable monster (at least 64 hit points, not talking) that is not a player's golem.
[[nodiscard]] bool IsCompanionEnemy(int monster);
/// The monster's index names a monster in the active list.
[[nodiscard]] bool IsMonsterInPlay(int monster);
/// The active monsters' indices in the order of the active list.
[[nodiscard]] std::span<const uint32_t> ActiveMonsterIndices();

/// The Chebyshev distance between two tiles.
[[nodiscard]] int TileDistance(Point a, Point b);
/// The tile next to the tile in the direction.
[[nodiscard]] Point StepFrom(Point tile, int direction);

/// The distance a companion of the class shoots or casts from: 5 for the Rogue, 8 for the Sorcerer, else 1.
[[nodiscard]] int CompanionRange(uint8_t heroClass);

/// The free tiles at distance exactly r (r 0: the centre alone), x offsets outer, y offsets inner.
[[nodiscard]] std::vector<Point> RingTiles(const Player &player, Point centre, int radius);
/// The free tiles at distances 1..r, nearest to the player's own tile first (stable).
[[nodiscard]] std::vector<Point> TilesAround(const Player &player, Point centre, int radius);
/// The companion's future tile, or a walk of at most 100 steps over free tiles reaches the tile.
[[nodiscard]] bool PathExists(const Player &companion, Point tile);

/// Tiles on rings 1..3 around the companion, near the leader (at most 6), within range of the monster and
/// with a clear shot; at most `most` of them.
[[nodiscard]] std::vector<Point> ShotPositions(const Player &companion, int monster, bool orderedTarget, size_t most);
/// Tiles on rings 1..range around the monster with a clear shot, nearest to the companion first.
[[nodiscard]] std::vector<Point> ShotTiles(const Player &companion, int monster, bool orderedTarget);
/// The nearest of `ShotTiles` (the first found among equally near ones).
[[nodiscard]] std::optional<Point> BestShotTile(const Player &companion, int monster, bool orderedTarget);
/// The free tile next to the leader in the direction of the monster, unless the companion stands there.
[[nodiscard]] std::optional<Point> BlockTile(const Player &companion, int monster);

/// The distance from the tile to the nearest enemy's tile or future tile; 99 without enemies.
[[nodiscard]] int NearestEnemyDistance(Point tile);

struct RetreatCandidate {
	Point tile;
	int danger;
	int leaderDistance;
	int ring;
};
[[nodiscard]] std::vector<RetreatCandidate> RetreatCandidates(const Player &companion);
/// The safest reachable tile within 4 of the companion at least 3 (and 2 more than now) from every enemy.
[[nodiscard]] std::optional<Point> FindRetreatTile(const Player &companion);

/// The missile line from `from` to `to` is clear and passes beside no other player of the level.
[[nodiscard]] bool IsShotClearOfPlayers(const Player &companion, Point from, Point to);
/// Also no valid monster but the target lies within half a tile of the line or on its end.
[[nodiscard]] bool IsShotClearOfMonsters(const Player &companion, Point from, Point to, int target);

} // namespace morvellian

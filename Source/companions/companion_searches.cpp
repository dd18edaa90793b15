/*
 * Answers tile questions for companions by scanning small square rings: where a shot is possible,
 * which tile shields the leader, where to retreat. The scan order (small radius first, then x,
 * then y) settles ties, so the same world state gives the same tile. The shot searches drop tiles
 * by cheap coordinate and distance checks before testing the line of fire, and the retreat search
 * leaves path finding to the end. Nothing is cached: the functions read the live player table,
 * active monster list and current level, so an answer holds for the moment it was computed.
 */
#include "companions/companion_searches.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>

#include "companions/companion_hiring.hpp"
#include "engine/path_finding.hpp"
#include "engine/movement_geometry.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_ai_services.hpp"
#include "monsters/monster_movement.hpp"
#include "player_actions/walk_paths.hpp"

namespace morvellian {

namespace {

constexpr int NoEnemy = 99;
// Inclusive bound: a shot tile at 111 passes, one at 112 is skipped before the free-tile and line
// tests.
constexpr int MaxMapCoordinate = 111;
// Bounds the path finding of one retreat search. After six unreachable tiles the search gives up,
// even if a seventh would have been reachable.
constexpr int MaxRetreatPathTests = 6;

Point FutureTile(const Player &player)
{
	return { player.position.future.x, player.position.future.y };
}

Point MonsterFutureTile(const Monster &monster)
{
	return { monster.position.future.x, monster.position.future.y };
}

Point MonsterTile(const Monster &monster)
{
	return { monster.position.tile.x, monster.position.tile.y };
}

Point LeaderTile(const Player &companion)
{
	// A companion without a leader stands in for its own leader, so the distance checks need no
	// null case.
	const Player *leader = CompanionLeader(companion);
	return TileOf(leader != nullptr ? *leader : companion);
}

bool IsEnemy(const Monster &monster)
{
	// Life of 64 is the threshold that counts as one point, so a monster with a smaller remainder
	// is no longer an enemy.
	return monster.life >= 64 && !IsMonsterTalking(monster) && !IsPlayerGolem(monster);
}

/// The visits of a square scan of the radius: x offsets outer, y offsets inner, the ring only.
template <typename Visit>
void ScanRing(Point centre, int radius, Visit visit)
{
	for (int dx = -radius; dx <= radius; ++dx) {
		for (int dy = -radius; dy <= radius; ++dy) {
			// The whole square is walked and its inside skipped, which keeps the x-then-y order.
			// Radius 1 visits 8 of 9 tiles; radius 0 visits the centre once.
			if (std::max(std::abs(dx), std::abs(dy)) == radius)
				visit(Point { centre.x + dx, centre.y + dy });
		}
	}
}

bool HasClearShot(const Player &companion, Point from, int monster, bool ordered)
{
	const Point target = MonsterFutureTile(Monsters[static_cast<size_t>(monster)]);
	// An ordered target uses the stricter test, where other monsters in the line also spoil the
	// shot; otherwise players alone do.
	return ordered ? IsShotClearOfMonsters(companion, from, target, monster) : IsShotClearOfPlayers(companion, from, target);
}

void SortByDistanceTo(std::vector<Point> &tiles, Point from)
{
	// Stability keeps equally near tiles in ring order, so the first entry of ShotTiles is the
	// tile BestShotTile returns.
	std::stable_sort(tiles.begin(), tiles.end(), [from](Point a, Point b) { return TileDistance(a, from) < TileDistance(b, from); });
}

/// A point P beside the segment from A along S (squared length D): its dot and cross products.
struct LineOffset {
	int32_t dot;
	int32_t cross;
};

LineOffset OffsetFromLine(Point from, Point segment, Point point)
{
	const int32_t vx = point.x - from.x;
	const int32_t vy = point.y - from.y;
	// Both products are scaled by the segment's length, so callers compare them with the squared
	// length and need no root. For segment (4, 0) and a point offset by (2, 1), dot is 8 and cross
	// is 2*0 - 1*4 = -4.
	return { vx * segment.x + vy * segment.y, vx * segment.y - vy * segment.x };
}

} // namespace

bool IsMonsterInPlay(int monster)
{
	const std::span<const uint32_t> active = ActiveMonsterIndices();
	// The range test guards the cast of a negative index, and a true result means the index may be
	// used on Monsters.
	return monster >= 0 && monster < static_cast<int>(MaxMonsters) && std::find(active.begin(), active.end(), static_cast<uint32_t>(monster)) != active.end();
}

int TileDistance(Point a, Point b)
{
	return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y));
}

Point StepFrom(Point tile, int direction)
{
	const Point offset = DirectionOffset(direction);
	return { tile.x + offset.x, tile.y + offset.y };
}

std::span<const uint32_t> ActiveMonsterIndices()
{
	// This is a view of the live array, not a copy, so changes to the active list show through it.
	return { ActiveMonsters.data(), std::min<size_t>(ActiveMonsterCount, MaxMonsters) };
}

bool IsCompanionEnemy(int monster)
{
	return IsMonsterInPlay(monster) && IsEnemy(Monsters[static_cast<size_t>(monster)]);
}

int CompanionRange(uint8_t heroClass)
{
	switch (heroClass) {
	case 1: return 5;
	case 2: return 8;
	default: return 1;
	}
}

std::vector<Point> RingTiles(const Player &player, Point centre, int radius)
{
	std::vector<Point> tiles;
	ScanRing(centre, radius, [&](Point tile) {
		if (IsPositionFreeForPlayer(player, tile))
			tiles.push_back(tile);
	});
	return tiles;
}

std::vector<Point> TilesAround(const Player &player, Point centre, int radius)
{
	std::vector<Point> tiles;
	for (int r = 1; r <= radius; ++r) {
		const std::vector<Point> ring = RingTiles(player, centre, r);
		tiles.insert(tiles.end(), ring.begin(), ring.end());
	}
	SortByDistanceTo(tiles, TileOf(player));
	return tiles;
}

bool PathExists(const Player &companion, Point tile)
{
	// A step under way ends on the future tile, so the path starts there. Standing on the goal is
	// answered here because the search below must find at least one step to succeed.
	const Point start = FutureTile(companion);
	if (start == tile)
		return true;
	int8_t path[MaxPathLength];
	return FindPath([](Point from, Point to) { return IsStepClearOfCorners(from, to); },
	           [&](Point step) { return IsPositionFreeForPlayer(companion, step); }, start, tile, path, MaxPathLength)
	    > 0;
}

std::vector<Point> ShotPositions(const Player &companion, int monster, bool orderedTarget, size_t most)
{
	std::vector<Point> tiles;
	if (!IsMonsterInPlay(monster) || most == 0)
		return tiles;
	const Point leader = LeaderTile(companion);
	const Point target = MonsterFutureTile(Monsters[static_cast<size_t>(monster)]);
	const int range = CompanionRange(companion._pClass);
	// Rings grow outward until enough tiles are found, so nearer positions are preferred; once the
	// list is full, the rest of the ring returns at once.
	for (int r = 1; r <= 3 && tiles.size() < most; ++r) {
		ScanRing(TileOf(companion), r, [&](Point tile) {
			if (tiles.size() >= most || tile.x > MaxMapCoordinate || tile.y > MaxMapCoordinate)
				return;
			if (TileDistance(tile, leader) <= 6 && TileDistance(tile, target) <= range && IsPositionFreeForPlayer(companion, tile)
			    && HasClearShot(companion, tile, monster, orderedTarget))
				tiles.push_back(tile);
		});
	}
	return tiles;
}

std::vector<Point> ShotTiles(const Player &companion, int monster, bool orderedTarget)
{
	std::vector<Point> tiles;
	if (!IsMonsterInPlay(monster))
		return tiles;
	const Point target = MonsterFutureTile(Monsters[static_cast<size_t>(monster)]);
	for (int r = 1; r <= CompanionRange(companion._pClass); ++r) {
		ScanRing(target, r, [&](Point tile) {
			if (tile.x <= MaxMapCoordinate && tile.y <= MaxMapCoordinate && IsPositionFreeForPlayer(companion, tile)
			    && HasClearShot(companion, tile, monster, orderedTarget))
				tiles.push_back(tile);
		});
	}
	SortByDistanceTo(tiles, TileOf(companion));
	return tiles;
}

std::optional<Point> BestShotTile(const Player &companion, int monster, bool orderedTarget)
{
	if (!IsMonsterInPlay(monster))
		return std::nullopt;
	const Point own = TileOf(companion);
	const Point target = MonsterFutureTile(Monsters[static_cast<size_t>(monster)]);
	std::optional<Point> best;
	for (int r = 1; r <= CompanionRange(companion._pClass); ++r) {
		ScanRing(target, r, [&](Point tile) {
			// Strictly nearer tiles alone go on to the costlier tests. With a tile at distance 3
			// held, another 3 is skipped and a 2 is tested.
			if (tile.x > MaxMapCoordinate || tile.y > MaxMapCoordinate || (best && TileDistance(tile, own) >= TileDistance(*best, own)))
				return;
			if (IsPositionFreeForPlayer(companion, tile) && HasClearShot(companion, tile, monster, orderedTarget))
				best = tile;
		});
	}
	return best;
}

std::optional<Point> BlockTile(const Player &companion, int monster)
{
	if (!IsMonsterInPlay(monster))
		return std::nullopt;
	const Point leader = LeaderTile(companion);
	const Point target = MonsterTile(Monsters[static_cast<size_t>(monster)]);
	const Point tile = StepFrom(leader, GetDirection(leader.x, leader.y, target.x, target.y));
	// Already standing on the tile and finding it taken both give nullopt, so the caller cannot
	// tell the two apart.
	if (tile == TileOf(companion) || !IsPositionFreeForPlayer(companion, tile))
		return std::nullopt;
	return tile;
}

int NearestEnemyDistance(Point tile)
{
	int nearest = NoEnemy;
	for (const uint32_t index : ActiveMonsterIndices()) {
		const Monster &monster = Monsters[index];
		if (!IsEnemy(monster))
			continue;
		// Counting both tiles catches an enemy that is walking closer: current tile at 4 and
		// future tile at 3 gives 3.
		nearest = std::min({ nearest, TileDistance(tile, MonsterTile(monster)), TileDistance(tile, MonsterFutureTile(monster)) });
	}
	return nearest;
}

// `danger` holds the distance to the nearest enemy, so a higher value means a safer tile.
std::vector<RetreatCandidate> RetreatCandidates(const Player &companion)
{
	std::vector<RetreatCandidate> candidates;
	const Point own = TileOf(companion);
	const Point leader = LeaderTile(companion);
	for (int r = 1; r <= 4; ++r) {
		for (const Point tile : RingTiles(companion, own, r))
			candidates.push_back({ tile, NearestEnemyDistance(tile), TileDistance(tile, leader), r });
	}
	return candidates;
}

std::optional<Point> FindRetreatTile(const Player &companion)
{
	std::vector<RetreatCandidate> candidates = RetreatCandidates(companion);
	std::vector<bool> rejected(candidates.size(), false);
	// An enemy at distance 1 asks for tiles at 3 or more, one at 2 for 4 or more. Without enemies
	// the threshold is 101, which no candidate reaches, so there is no retreat.
	const int threshold = std::max(3, NearestEnemyDistance(TileOf(companion)) + 2);
	for (int tests = 0; tests < MaxRetreatPathTests; ++tests) {
		int best = -1;
		for (size_t i = 0; i < candidates.size(); ++i) {
			const RetreatCandidate &candidate = candidates[i];
			if (rejected[i] || candidate.danger < threshold)
				continue;
			if (best >= 0) {
				const RetreatCandidate &held = candidates[static_cast<size_t>(best)];
				// Distance beyond 4 earns nothing more: dangers of 5 and 9 tie, and the tile
				// nearer the leader wins, then the smaller ring, then the earlier candidate.
				const int danger = std::min(candidate.danger, 4);
				const int heldDanger = std::min(held.danger, 4);
				const bool better = danger != heldDanger              ? danger > heldDanger
				    : candidate.leaderDistance != held.leaderDistance ? candidate.leaderDistance < held.leaderDistance
				                                                      : candidate.ring < held.ring;
				if (!better)
					continue;
			}
			best = static_cast<int>(i);
		}
		if (best < 0)
			return std::nullopt;
		if (PathExists(companion, candidates[static_cast<size_t>(best)].tile))
			return candidates[static_cast<size_t>(best)].tile;
		// Striking out the unreachable tile makes the next pass yield the runner-up.
		rejected[static_cast<size_t>(best)] = true;
	}
	return std::nullopt;
}

bool IsShotClearOfPlayers(const Player &companion, Point from, Point to)
{
	if (from == to || !IsMissilePathClear(from, to))
		return false;
	const Point segment { to.x - from.x, to.y - from.y };
	const int32_t length = segment.x * segment.x + segment.y * segment.y;
	for (const Player &other : PlayerTable) {
		if (&other == &companion || !other._pActive || other.plrlevel != CurrentLevel || other._pOnSetLevel != OnSetLevel)
			continue;
		if (other.IsDead())
			continue;
		for (const Point at : { TileOf(other), FutureTile(other) }) {
			const LineOffset offset = OffsetFromLine(from, segment, at);
			// cross * cross / length is the squared distance from the line, so this blocks within
			// one tile. On segment (4, 0), length 16, offset (2, 1) gives 16 and blocks, while (2,
			// 2) gives 64 and does not. Players behind the start have a negative dot and are
			// ignored.
			if (offset.dot > 0 && offset.dot <= length && offset.cross * offset.cross <= length)
				return false;
		}
	}
	return true;
}

bool IsShotClearOfMonsters(const Player &companion, Point from, Point to, int target)
{
	if (!IsShotClearOfPlayers(companion, from, to))
		return false;
	const Point segment { to.x - from.x, to.y - from.y };
	const int32_t length = segment.x * segment.x + segment.y * segment.y;
	for (const uint32_t index : ActiveMonsterIndices()) {
		const Monster &monster = Monsters[index];
		// Golems and talking monsters are not exempt here; they block the line like others.
		if (static_cast<int>(index) == target || monster.life < 64)
			continue;
		for (const Point at : { MonsterTile(monster), MonsterFutureTile(monster) }) {
			if (at == to)
				return false;
			const LineOffset offset = OffsetFromLine(from, segment, at);
			// The factor 4 narrows the band to half a tile: on segment (4, 0), offset (2, 1) gives
			// 64 against 16 and passes. The end tile itself was handled by the equality test
			// above.
			if (offset.dot > 0 && offset.dot < length && 4 * offset.cross * offset.cross <= length)
				return false;
		}
	}
	return true;
}

} // namespace morvellian

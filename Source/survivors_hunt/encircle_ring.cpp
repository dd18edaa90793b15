/*
 * Turns a view size into spawn tiles around a hunter, then steers the spawned monsters until their
 * release. A request passes through the offset, the tile choice and the spawn, and each placed
 * monster leaves a record in the shared list Held. UpdateEncircleRing works through that list and
 * drops finished records; its tick must come from the same clock as the request's, because the
 * release ticks are compared with it.
 */
#include "survivors_hunt/encircle_ring.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "monsters/monster.hpp"
#include "monsters/monster_movement.hpp"
#include "monsters/tile_tests.hpp"
#include "players/player.hpp"
#include "survivors/survivors_services.hpp"
#include "survivors_hunt/world_services.hpp"
#include "utils/display.hpp"

namespace morvellian {

namespace {

std::vector<HeldRingMonster> Held;

// Also serves as the ring's mark: a held monster whose AI differs from this has been taken over
// elsewhere.
constexpr uint8_t RingAi = static_cast<uint8_t>(MonsterAiId::SkeletonMelee);

int RoundAway(double value)
{
	return static_cast<int>(std::lround(value));
}

int Sign(int value)
{
	return (value > 0) - (value < 0);
}

bool IsLive(uint32_t index)
{
	for (size_t i = 0; i < ActiveMonsterCount; ++i) {
		if (ActiveMonsters[i] == index)
			return true;
	}
	return false;
}

} // namespace

Point ComputeRingOffset(uint32_t i, uint32_t n, double phase, int halfWidth, int halfHeight)
{
	const double angle = (i + phase) / std::max(n, 1U) * 2 * std::numbers::pi;
	const double c = std::cos(angle);
	const double s = std::sin(angle);
	// Distance along the ray to the view's side edge, and below to its top or bottom edge; the
	// nearer one counts. A ray almost parallel to an edge gets a huge distance instead of a
	// division by nearly zero.
	const double a = std::abs(c) > 0.000001 ? std::max(halfWidth, 1) / std::abs(c) : 1'000'000'000.0;
	const double b = std::abs(s) > 0.000001 ? std::max(halfHeight, 1) / std::abs(s) : 1'000'000'000.0;
	const double r = std::min(a, b) + 56;
	// Undoes the isometric projection, where x + y grows by one per 16 pixels down and x - y by
	// one per 32 pixels across. With half extents 320 and 176 at angle 0, r is 376, u is 11.75,
	// and the offset rounds to (6, -6).
	const double t = r * s * 0.0625;
	const double u = r * c * 0.03125;
	const int tx = RoundAway((t + u) * 0.5);
	const int ty = RoundAway((t - u) * 0.5);
	const int d = std::max(std::abs(tx), std::abs(ty));
	if (d == 0)
		return { 8, 0 };
	if (d >= 8 && d <= 18)
		return { tx, ty };
	// Scales the larger coordinate to 8 or 18, keeping the direction roughly: (6, -6) becomes (8,
	// -8).
	const double scale = (d < 8 ? 8.0 : 18.0) / d;
	return { RoundAway(scale * tx), RoundAway(scale * ty) };
}

std::vector<Point> CollectRingTiles(Point centre, uint32_t count, double phase, int halfWidth, int halfHeight, const std::function<bool(Point)> &usable)
{
	std::vector<Point> tiles;
	for (uint32_t i = 0; i < count; ++i) {
		const Point o = ComputeRingOffset(i, count, phase, halfWidth, halfHeight);
		const Point s { -Sign(o.x), -Sign(o.y) };
		const Point q { -s.y, s.x };
		// Tried in order, as steps toward the centre and sideways: straight inward first, then to
		// the sides. The first usable tile wins, and a point without one leaves a gap.
		static constexpr int Steps[][2] = { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 3, 0 }, { 4, 0 }, { 0, 1 }, { 0, -1 }, { 1, 1 }, { 1, -1 }, { 0, 2 }, { 0, -2 }, { 1, 2 }, { 1, -2 } };
		for (const auto &[inward, sideways] : Steps) {
			const Point candidate { o.x + inward * s.x + sideways * q.x, o.y + inward * s.y + sideways * q.y };
			if (std::max(std::abs(candidate.x), std::abs(candidate.y)) < 6)
				continue;
			const Point tile { centre.x + candidate.x, centre.y + candidate.y };
			// Neighbouring ring points can land on the same tile, which may hold one monster only.
			if (std::find(tiles.begin(), tiles.end(), tile) != tiles.end())
				continue;
			if (usable(tile)) {
				tiles.push_back(tile);
				break;
			}
		}
	}
	return tiles;
}

bool IsRingTileUsable(Point tile)
{
	// The piece map holds 0-based piece numbers, so every tile on the map holds a piece; a solid one fails
	// the walk test.
	return InMonsterMap(tile) && IsTileWalkable(tile) && !IsTileOccupied(tile);
}

uint32_t SpawnEncircleRing(const EncircleRingRequest &request)
{
	if (request.target == nullptr || request.count == 0)
		return 0;
	const Point centre { request.target->position.tile.x, request.target->position.tile.y };
	const std::vector<Point> tiles = CollectRingTiles(centre, request.count, request.phase, GetScreenWidth() / 2, GetViewportHeight() / 2, IsRingTileUsable);
	const uint32_t releaseTick = std::max(request.ticksPerSecond, 1U) * 14 + request.now;
	// The target must be an element of PlayerTable, as its index comes from the pointer
	// difference.
	const auto enemy = static_cast<uint8_t>(request.target - PlayerTable.data());
	uint32_t spawned = 0;
	for (const Point &tile : tiles) {
		// The tiles were all tested before the first spawn, so each is tested again in case it has
		// been occupied since.
		if (!IsRingTileUsable(tile))
			continue;
		Monster *monster = SpawnMonster(tile, DirectionTo(tile, centre), request.monsterType, true);
		if (monster == nullptr)
			break;
		// Runs before the AI is saved, so an AI set by the callback is the one restored at
		// release.
		if (request.onSpawn)
			request.onSpawn(*monster);
		monster->alertTicks = 255;
		monster->enemy = enemy;
		monster->enemyTile = request.target->position.tile;
		Held.push_back({ static_cast<uint32_t>(MonsterIndexOf(*monster)), monster->ai, releaseTick });
		monster->ai = RingAi;
		++spawned;
	}
	return spawned;
}

void UpdateEncircleRing(uint32_t now)
{
	SurvivorsServices &survivors = GetSurvivorsServices();
	std::erase_if(Held, [&](const HeldRingMonster &held) {
		Monster &monster = Monsters[held.monsterIndex];
		// Dead, removed or taken-over monsters lose their record with their AI untouched; 64 life
		// units are one whole point.
		if (!IsLive(held.monsterIndex) || monster.life < 64 || monster.ai != RingAi)
			return true;
		if (survivors.IsMonsterMarkedForSector(static_cast<int>(held.monsterIndex)) || now >= held.releaseTick) {
			monster.ai = held.savedAi;
			return true;
		}
		const Point goal { monster.enemyTile.x, monster.enemyTile.y };
		const Point tile = monster.tile();
		if (std::max(std::abs(tile.x - goal.x), std::abs(tile.y - goal.y)) <= 2)
			return false;
		if (monster.mode == MonsterMode::Delay)
			StartMonsterStand(monster, monster.facing);
		if (monster.mode == MonsterMode::Stand) {
			const int dir = DirectionTo(tile, goal);
			monster.facing = static_cast<uint8_t>(dir);
			// Tries straight ahead, then 45 and 90 degrees to either side. Adding 8 keeps the
			// remainder positive: direction 0 with turn -2 gives 6.
			for (const int turn : { 0, -1, 1, -2, 2 }) {
				if (TryMonsterWalk(monster, (dir + turn + 8) % 8))
					break;
			}
		}
		return false;
	});
}

void ClearEncircleRing()
{
	// Restores no AI: the saved values go with the records.
	Held.clear();
}

const std::vector<HeldRingMonster> &HeldRingMonsters()
{
	return Held;
}

} // namespace morvellian

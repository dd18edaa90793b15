/*
 * Does the shared work behind the monsters' decisions: finding a way round obstacles, choosing a
 * smooth walking direction, placing raised or copied monsters, and carrying out damage. The small
 * tile tests at the top decide which tiles count as open for each of these uses. Placing a monster
 * writes both its position and the monster map, which have to agree. `ApplyMonsterDamage` lowers
 * the life and reports it to the level delta and the network, but starts no reaction; the caller
 * does that afterwards, as `ReflectDamageToMonster` shows.
 */
#include "monsters/monster_ai_services.hpp"

#include <array>

#include "engine/path_finding.hpp"
#include "engine/random.hpp"
#include "engine/movement_geometry.hpp"
#include "levels/level_pieces.hpp"
#include "monsters/monster_combat.hpp"
#include "monsters/monster_movement.hpp"
#include "monsters/monster_script_events.hpp"
#include "monsters/monster_services.hpp"
#include "monsters/monster_tick.hpp"
#include "monsters/net_command_services.hpp"
#include "monsters/summons.hpp"
#include "monsters/tile_tests.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "players/player.hpp"
#include "players/player_map.hpp"

namespace morvellian {

namespace {

// Upper limit for one path search; an enemy that needs a longer way round is treated as
// unreachable.
constexpr int MaxMonsterPathSteps = 25;
/// The order in which the neighbours of a tile take a rising monster.
constexpr std::array<int, 8> RisingOrder { 4, 5, 6, 3, 7, 2, 1, 0 };

// The bounds test must come first, as it guards both lookups. Any value other than 0, negative
// ones included, counts as occupied.
bool IsFreeOfActors(Point tile)
{
	return InMonsterMap(tile) && PlayerMap[tile.x][tile.y] == 0 && MonsterMap[tile.x][tile.y] == 0;
}

Point Add(Point a, Point b)
{
	return { a.x + b.x, a.y + b.y };
}

// The products are formed in 64 bits, because the callers compare vectors already scaled by 256.
int64_t SquaredDistance(Point a, Point b)
{
	const int64_t dx = a.x - b.x;
	const int64_t dy = a.y - b.y;
	return dx * dx + dy * dy;
}

// In C++ the remainder of a negative number is negative, so 8 is added before the second
// remainder: -1 becomes 7, and 8 becomes 0.
int Wrap(int direction)
{
	return (direction % 8 + 8) % 8;
}

} // namespace

// Turns a path finder's step code into a walking direction; code 3, for instance, gives 7. The
// result 8 lies outside the directions 0 to 7 and means no direction, also for a code out of
// range.
int PathStepDirection(int8_t stepCode)
{
	static constexpr std::array<int, 9> Directions { 8, 5, 3, 7, 1, 4, 6, 0, 2 };
	return stepCode >= 1 && stepCode <= 8 ? Directions[stepCode] : 8;
}

// A path must avoid other actors, and doors count as open for a monster that can use them.
bool IsPathTileOpen(const Monster &monster, Point tile)
{
	return IsFreeOfActors(tile) && IsTileWalkable(tile, monster.hasFlag(MFLAG_CAN_OPEN_DOOR)) && IsTileSafeForMonster(monster, tile);
}

// Looser about actors but stricter about doors than the path test: a closed door blocks the line
// even for a monster that can open it, which sends that monster to the path search.
bool IsLineTileOpen(const Monster &monster, Point tile)
{
	return IsTileWalkable(tile, false) && IsTileSafeForMonster(monster, tile);
}

bool IsTileFreeForSummon(Point tile)
{
	return IsFreeOfActors(tile) && IsTileWalkable(tile, false);
}

// Returns true only when it has started a step along a path. On false the monster is still free to
// think for itself.
bool MonsterPathWalk(Monster &monster)
{
	const bool golem = monster.type().typeId == MT_GOLEM;
	if (!golem) {
		if (monster.alertTicks == 0 || monster.mode != MonsterMode::Stand)
			return false;
		if (monster.goal != MonsterGoal::Normal && monster.goal != MonsterGoal::Move && monster.goal != MonsterGoal::Attack)
			return false;
		if (monster.position.tile == GolemHoldingTile)
			return false;
	}
	const Point tile = monster.tile();
	const Point enemy = ToPoint(monster.enemyTile);
	const bool clear = LineClear([&](Point t) { return IsLineTileOpen(monster, t); }, tile, enemy);
	// The count delays the costly search. A blocked line raises it from 0 to 4 with no search, and
	// at 5 the first path is tried. If the line then clears, the path is still followed while the
	// count is 5 to 7, so the monster does not drop back into the same obstacle.
	if (!clear || (monster.stepCount >= 5 && monster.stepCount < 8)) {
		if (monster.hasFlag(MFLAG_CAN_OPEN_DOOR))
			GetMonsterServices().MonsterOpenDoors(monster);
		monster.stepCount++;
		if (monster.stepCount < 5)
			return false;
		int8_t path[MaxPathLength];
		const int steps = FindPath([](Point from, Point to) { return IsStepClearOfCorners(from, to); },
		    [&](Point t) { return IsPathTileOpen(monster, t); }, tile, enemy, path, MaxMonsterPathSteps);
		// Only the first step is used, since the path is searched again next time. Without a path
		// control reaches the reset below, and the waiting starts over for all but golems.
		if (steps != 0) {
			// The exact target is handed on only when the line is clear and there is an enemy;
			// otherwise the walk follows the path's direction alone.
			std::optional<Point> target;
			if (clear && !monster.hasFlag(MFLAG_NO_ENEMY))
				target = enemy;
			WalkMonsterToward(monster, PathStepDirection(path[0]), target);
			return true;
		}
	}
	if (!golem)
		monster.stepCount = 0;
	return false;
}

// Picks the direction that best matches the line to the target, corrected by the current `offset`,
// and returns 8 when the target is the same tile or none of the three candidates is open.
int ChooseSmoothWalkDirection(const Monster &monster, Point from, Point target, Point offset)
{
	const int n = std::max(std::abs(target.x - from.x), std::abs(target.y - from.y));
	if (n == 0)
		return 8;
	// Works in 256ths of a tile to match `DirectionVector256`. From (10, 10) to (14, 12), `n` is 4
	// and the delta is (1024, 512).
	const Point delta { (target.x - from.x) * 256, (target.y - from.y) * 256 };
	const Point goal = StepTowardByDivisor(offset, delta, n);
	int best = 0;
	for (int k = 1; k < 8; ++k) {
		// The strict comparison keeps the lower direction number on a tie.
		if (SquaredDistance(goal, DirectionVector256(k)) < SquaredDistance(goal, DirectionVector256(best)))
			best = k;
	}
	if (IsDirectionOpenForMonster(monster, best))
		return best;
	// The two neighbours of the best direction wrap round, so 0 gives 7 and 1. The one nearer to
	// the goal is tried first.
	int first = Wrap(best - 1);
	int second = Wrap(best + 1);
	if (SquaredDistance(goal, DirectionVector256(second)) < SquaredDistance(goal, DirectionVector256(first)))
		std::swap(first, second);
	for (const int candidate : { first, second }) {
		if (IsDirectionOpenForMonster(monster, candidate))
			return candidate;
	}
	return 8;
}

void PlaceRisingMonster(Monster &monster, Point tile, int direction)
{
	// The map stores the index plus one, because 0 means empty. The caller must have found the
	// tile free, as this overwrites whatever was there.
	MonsterMap[tile.x][tile.y] = static_cast<int16_t>(MonsterIndexOf(monster) + 1);
	monster.position.tile = monster.position.future = monster.position.old = ToTile(tile);
	ActorPositionClearOffsets(monster.position);
	NewMonsterAnimation(monster, MonsterGraphic::Special, direction);
	monster.position.future = monster.position.old = ToTile(tile);
	monster.mode = MonsterMode::SpecialStand;
}

// Tries the wanted tile first and then the free ones around it. If all are taken it returns
// without placing the monster.
void SpawnMonsterBeside(Monster &monster, Point tile)
{
	if (IsFreeOfActors(tile) && IsTileWalkable(tile, false)) {
		PlaceRisingMonster(monster, tile, 1);
		return;
	}
	std::array<int, 8> usable {};
	int count = 0;
	for (const int direction : RisingOrder) {
		const Point neighbour = Add(tile, DirectionOffset(direction));
		if (IsFreeOfActors(neighbour) && IsTileWalkable(neighbour, false))
			usable[count++] = direction;
	}
	if (count == 0)
		return;
	// `count` is at least 1 here, so the remainder is valid: with 3 usable tiles a draw of 14
	// gives index 2.
	const int chosen = usable[GameRandomBelow(15) % count];
	// Adding 4 turns the monster back towards the original tile: one placed in direction 6 faces
	// 2.
	PlaceRisingMonster(monster, Add(tile, DirectionOffset(chosen)), Wrap(chosen + 4));
}

void SpawnMonsterCopy(Monster &monster)
{
	Point candidate {};
	for (int direction = 0; direction < 8; ++direction) {
		const Point neighbour = Add(monster.tile(), DirectionOffset(direction));
		// The loop does not stop at a hit, so the free neighbour with the highest direction number
		// wins.
		if (IsFreeOfActors(neighbour) && IsTileWalkable(neighbour, false))
			candidate = neighbour;
	}
	if (candidate == Point {})
		return;
	size_t slot = 0;
	// `SummonMonster` takes the position in the level's type list, so the type id has to be looked
	// up there first.
	while (slot < LevelMonsterTypeCount && LevelMonsterTypes[slot].typeId != monster.type().typeId)
		++slot;
	SummonMonster(candidate, monster.facing, slot);
}

void ApplyMonsterDamage(uint8_t damageKind, Monster &monster, int damage)
{
	MultiplayerServices &net = GetMultiplayerServices();
	// In an async game only the world authority carries damage out. The others leave before the
	// script hook and before the life changes.
	if (net.IsAsyncNetActive() && !net.IsWorldAuthority())
		return;
	// The hook runs before the subtraction, so scripts still see the life from before the blow.
	LuaOnMonsterTakeDamage(monster, damage, damageKind);
	monster.life -= damage;
	// The level's delta holds the blow wherever it is carried out, so that the level entered again or
	// sent to a joiner has the monster hurt or dead.
	const auto index = static_cast<int32_t>(MonsterIndexOf(monster));
	// A monster counts as dead at 63 or less, not at 0: a life of 100 less 40 leaves 60 and is
	// recorded as a death.
	if (monster.life > 63)
		net.RecordMonsterLifeInDelta(static_cast<std::size_t>(index), monster.life);
	else
		net.RecordMonsterDeathInDelta(static_cast<std::size_t>(index), monster.position.tile.x, monster.position.tile.y);
	// In a lockstep game every peer on the level carried the same damage out on this tick: a report
	// would reach the others at a later tick and count it twice.
	if (IsLockstepNetGame())
		return;
	if (monster.life > 63)
		SendMonsterDamageCommand(false, static_cast<uint16_t>(index), static_cast<uint32_t>(damage));
	else
		net.SendLocationParam1Command(false, CmdMonsterDeath, monster.position.tile.x, monster.position.tile.y, index);
}

int ReflectDamageToMonster(Monster &monster, Player &player, int damage)
{
	// The message goes out only when the count lands exactly on 0, so the player must have at
	// least one reflection left on entry.
	player._pReflections--;
	if (player._pReflections == 0)
		GetMultiplayerServices().SendParam1Command(true, CmdReflections, 0);
	const int roll = GameRandomBelow(10);
	// Reflects 20 to 29 percent, rounded down: 640 damage with a roll of 5 gives 160, and 3 damage
	// gives 0.
	const int reflected = damage * (20 + roll) / 100;
	// Must run before the life is tested, since the result decides between a hit reaction and a
	// kill.
	ApplyMonsterDamage(0, monster, reflected);
	if (monster.life > 63)
		StartMonsterHitByPlayer(monster, player, reflected);
	else
		KillMonsterByPlayer(monster, player, true);
	return reflected;
}

bool IsMonsterTalking(const Monster &monster)
{
	return monster.goal == MonsterGoal::Talking || monster.goal == MonsterGoal::Inquiring;
}

} // namespace morvellian

/*
 * Decides whether a monster may step to a neighbouring tile and carries the step out across ticks.
 * The walk routines pick a direction, test it and hand it to StartMonsterWalk, which claims the
 * next tile in MonsterMap and saves the step in modeData1 to modeData3. FinishMonsterStep reads
 * those fields on the last animation frame, moves the tile and returns the monster to standing.
 * With smooth walking, the walk vector in ActorPosition carries a sub-tile offset from one step
 * into the next. Knock-back and teleport write position.old, the tile that hit recovery restores.
 */
#include "monsters/monster_movement.hpp"

#include <algorithm>
#include <cstdlib>

#include "engine/random.hpp"
#include "view/lighting.hpp"
#include "engine/lifecycle.hpp"
#include "engine/movement_geometry.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "monsters/monster_services.hpp"
#include "monsters/monster_tick.hpp"
#include "monsters/tile_tests.hpp"
#include "options/options.hpp"
#include "players/player_map.hpp"

namespace morvellian {

namespace {

constexpr uint8_t FireWallTile = 0x10;
constexpr uint8_t LightningWallTile = 0x20;

int TurnDirection(int direction, int turn)
{
	// The second modulo brings negative sums back into 0..7: direction 0 turned by -1 gives -1,
	// then 7.
	return ((direction + turn) % 8 + 8) % 8;
}

Point Add(Point a, Point b)
{
	return { a.x + b.x, a.y + b.y };
}

int ChebyshevDistance(Point a, Point b)
{
	return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y));
}

bool IsWalkingMode(MonsterMode mode)
{
	return mode == MonsterMode::WalkNorth || mode == MonsterMode::WalkSouth || mode == MonsterMode::WalkSideways;
}

/// The walk track of a step: from the carried offset toward the target, or one tile along the direction.
void ComputeMonsterWalkVector(Monster &monster, int direction, std::optional<Point> target)
{
	ActorPosition &position = monster.position;
	Point goal;
	int steps = 2;
	// Offsets count 256 units to a tile. A target 3 tiles across and 1 down gives a goal of (768,
	// 256) over 3 steps; without a target the goal lies two tiles ahead.
	if (target) {
		const Point displacement { target->x - position.tile.x, target->y - position.tile.y };
		goal = { displacement.x * 256, displacement.y * 256 };
		steps = std::max(std::abs(displacement.x), std::abs(displacement.y));
	} else {
		const Point vector = DirectionVector256(direction);
		goal = { 2 * vector.x, 2 * vector.y };
	}
	const WalkOffsetPlan plan = PlanWalkOffset({ position.offsetX, position.offsetY }, direction, goal, steps);
	position.walkStartX = plan.start.x;
	position.walkStartY = plan.start.y;
	position.walkEndX = plan.next.x;
	position.walkEndY = plan.next.y;
	position.walkTrackActive = true;
}

void ClearWalkVector(ActorPosition &position)
{
	position.walkStartX = position.walkStartY = position.walkEndX = position.walkEndY = 0;
	position.walkTrackActive = false;
}

} // namespace

bool IsSmoothWalkingOn()
{
	return *OptionsInstance().Gameplay.smoothMovement && !MultiplayerFlag;
}

bool IsTileSafeForMonster(const Monster &monster, Point tile)
{
	if (!InMonsterMap(tile))
		return false;
	const bool boss = monster.type().typeId == MT_VHORAK;
	const bool fearsFire = boss || (monster.resistances & IMMUNE_FIRE) == 0;
	const bool fearsLightning = boss || (monster.resistances & IMMUNE_LIGHTNING) == 0;
	const uint8_t flags = DungeonFlagMap[tile.x][tile.y];
	return !(((flags & FireWallTile) != 0 && fearsFire) || ((flags & LightningWallTile) != 0 && fearsLightning));
}

bool IsTileAvailableForMonster(const Monster &monster, Point tile)
{
	// The bounds test must come first because the map lookups index arrays with the tile. A
	// MonsterMap value of either sign counts as taken, so a tile another walker has claimed is
	// refused too.
	return InMonsterMap(tile) && PlayerMap[tile.x][tile.y] == 0 && MonsterMap[tile.x][tile.y] == 0 && IsTileWalkable(tile, false)
	    && IsTileSafeForMonster(monster, tile);
}

bool IsStepClear(const Monster &monster, Point from, int direction)
{
	const Point to = Add(from, DirectionOffset(direction));
	if (!InMonsterMap(to) || !IsTileAvailableForMonster(monster, to))
		return false;
	switch (direction) {
	case 0: return !IsTileSolid({ from.x, from.y + 1 }) && !IsTileSolid({ from.x + 1, from.y });
	case 2: return !IsTileSolid({ from.x, from.y + 1 });
	case 4: return !IsTileSolid({ from.x, from.y - 1 }) && !IsTileSolid({ from.x - 1, from.y });
	case 6: return !IsTileSolid({ from.x + 1, from.y });
	default: return true;
	}
}

bool IsDirectionOpenForMonster(const Monster &monster, int direction)
{
	const Point from = monster.tile();
	if (!IsStepClear(monster, from, direction))
		return false;
	const Point to = Add(from, DirectionOffset(direction));
	// A leashed follower may not end more than 3 tiles from the tile its leader is heading for, on
	// either axis; if no leader is found, the leash does not hold it.
	if (monster.leaderBond == LeaderBond::Leashed) {
		if (const Monster *leader = GetMonsterLeader(monster))
			return ChebyshevDistance(to, ToPoint(leader->position.future)) <= 3;
		return true;
	}
	const UniqueMonsterRecord *unique = monster.uniqueRecord();
	if (unique == nullptr || unique->monsterPack != UniqueMonsterPack::Leashed)
		return true;
	const size_t index = MonsterIndexOf(monster);
	int members = 0;
	// The leader of a leashed pack may step only where the 7 by 7 block around the destination
	// holds its whole pack: with packCount 5 and 4 followers inside, the step is refused. Zero and
	// negative cells are skipped, so a walking follower counts once, at the tile it is leaving.
	for (int x = to.x - 3; x <= to.x + 3; ++x) {
		for (int y = to.y - 3; y <= to.y + 3; ++y) {
			if (!InMonsterMap({ x, y }) || MonsterMap[x][y] <= 0)
				continue;
			const Monster &other = Monsters[MonsterMap[x][y] - 1];
			if (other.leaderBond == LeaderBond::Leashed && other.leader == index)
				++members;
		}
	}
	return members == monster.packCount;
}

void StartMonsterStand(Monster &monster, int direction)
{
	// The mode being left is kept in modeData1, with modeData2 at zero, so StartMonsterWalk can
	// tell that a step has just ended. This must happen before mode is overwritten below.
	monster.modeData1 = static_cast<int16_t>(monster.mode);
	monster.modeData2 = 0;
	monster.modeData3 = 0;
	monster.position.temp = {};
	if (monster.type().typeId == MT_GOLEM)
		NewMonsterAnimation(monster, MonsterGraphic::Walk, direction);
	else
		NewMonsterAnimation(monster, MonsterGraphic::Stand, direction);
	monster.facing = static_cast<uint8_t>(direction);
	monster.position.future = monster.position.tile;
	monster.position.old = monster.position.tile;
	monster.mode = MonsterMode::Stand;
	FindMonsterEnemy(monster);
}

void StartMonsterWalk(Monster &monster, int direction, std::optional<Point> target)
{
	if (IsSmoothWalkingOn()) {
		// Read before mode and modeData1 are replaced further down. Right after a finished walk
		// the last drawn direction is the reference for the new one; otherwise the logical facing
		// is.
		const bool justArrived = monster.mode == MonsterMode::Stand && monster.modeData2 == 0
		    && IsWalkingMode(static_cast<MonsterMode>(monster.modeData1));
		const int reference = justArrived ? monster.drawFacing : monster.facing;
		ComputeMonsterWalkVector(monster, direction, target);
		const ActorPosition &position = monster.position;
		const int chosen = ChooseStableWalkDirection({ position.walkEndX - position.walkStartX, position.walkEndY - position.walkStartY }, reference);
		monster.drawFacing = static_cast<uint8_t>(chosen >= 0 && chosen < 8 ? chosen : direction);
	} else {
		ClearWalkVector(monster.position);
		monster.drawFacing = static_cast<uint8_t>(direction);
	}
	switch (direction) {
	case 0:
	case 1:
	case 7: monster.mode = MonsterMode::WalkSouth; break;
	case 2:
	case 6: monster.mode = MonsterMode::WalkSideways; break;
	default: monster.mode = MonsterMode::WalkNorth; break;
	}
	const Point step = DirectionOffset(direction);
	monster.position.old = monster.position.tile;
	monster.position.future = ToTile(Add(monster.tile(), step));
	// position.tile stays put until FinishMonsterStep. The claim written here keeps other monsters
	// from entering the future tile during the walk.
	SetMonsterMapCell(monster, ToPoint(monster.position.future), true);
	monster.modeData1 = static_cast<int16_t>(step.x);
	monster.modeData2 = static_cast<int16_t>(step.y);
	monster.modeData3 = static_cast<int8_t>(direction);
	NewMonsterAnimation(monster, MonsterGraphic::Walk, direction, AnimationFlags::TickPending, -1, 0);
	SetMonsterAnimFrames(monster, MonsterGraphic::Walk, monster.drawFacing);
}

void StartMonsterHitRecovery(Monster &monster)
{
	if (monster.type().typeId != MT_GOLEM) {
		const AnimationFlags flags = GameLogicPhase < 2 ? AnimationFlags::TickPending : AnimationFlags::None;
		NewMonsterAnimation(monster, MonsterGraphic::Hit, monster.facing, flags);
	}
	monster.mode = MonsterMode::HitRecovery;
	// The tile is restored before the map is written, as SetMonsterMapCell below takes
	// monster.tile(). A step under way is thereby cancelled, and KnockMonsterBack moves the
	// monster by changing position.old before calling here.
	monster.position.tile = monster.position.old;
	monster.position.future = monster.position.old;
	ActorPositionClearOffsets(monster.position);
	RemoveMonsterFromMap(monster);
	SetMonsterMapCell(monster, monster.tile(), false);
}

bool TryMonsterStep(Monster &monster, int direction)
{
	if (!IsDirectionOpenForMonster(monster, direction))
		return false;
	if (direction != 8)
		StartMonsterWalk(monster, direction);
	return true;
}

bool WalkMonsterToward(Monster &monster, int direction, std::optional<Point> target)
{
	// Both draws are made before any branch, so they are used up whether or not steering takes
	// over or a step is found.
	const bool firstLeft = GameRandomOneIn(2);
	const bool secondLeft = GameRandomOneIn(2);
	if (target && IsSmoothWalkingOn()) {
		const Point offset { monster.position.offsetX, monster.position.offsetY };
		const int steered = GetMonsterServices().ChooseSmoothWalkDirection(monster, monster.tile(), *target, offset);
		if (steered >= 0 && steered < 8) {
			StartMonsterWalk(monster, steered, target);
			return true;
		}
	}
	// For direction 3 with both draws true, the order is 3, 4, 2, 1, 5: straight on, an eighth
	// turn to either side, then a quarter turn.
	const int near = firstLeft ? 1 : -1;
	const int far = secondLeft ? -2 : 2;
	const int order[] = { direction, TurnDirection(direction, near), TurnDirection(direction, -near), TurnDirection(direction, far),
		TurnDirection(direction, -far) };
	for (const int candidate : order) {
		if (IsDirectionOpenForMonster(monster, candidate))
			return TryMonsterStep(monster, candidate);
	}
	return false;
}

bool WalkMonsterTowardEnemy(Monster &monster, int direction)
{
	std::optional<Point> target;
	if (!monster.hasFlag(MFLAG_NO_ENEMY)) {
		const Point tile = monster.tile();
		// A tile becomes the target only if it lies in the requested direction, enemyTile being
		// tried before position.last. Excluding the monster's own tile keeps the step count in
		// ComputeMonsterWalkVector at one or more.
		for (const WorldTilePosition candidate : { monster.enemyTile, monster.position.last }) {
			const Point point = ToPoint(candidate);
			if (InMonsterMap(point) && point != tile && DirectionTo(tile, point) == direction) {
				target = point;
				break;
			}
		}
	}
	return WalkMonsterToward(monster, direction, target);
}

bool WalkMonsterAround(Monster &monster, int direction, int8_t &sense)
{
	// With direction 4 and sense 0 the tries are 6, 5, then 4; if those are shut, sense becomes 1
	// and the monster heads for 2, the opposite side. The flip stays even when that last walk
	// fails.
	const int first = TurnDirection(direction, sense != 0 ? -2 : 2);
	const int second = TurnDirection(direction, sense != 0 ? -1 : 1);
	for (const int candidate : { first, second }) {
		if (IsDirectionOpenForMonster(monster, candidate)) {
			StartMonsterWalk(monster, candidate);
			return true;
		}
	}
	if (TryMonsterStep(monster, direction))
		return true;
	sense = sense != 0 ? 0 : 1;
	return WalkMonsterTowardEnemy(monster, TurnDirection(first, 4));
}

bool LineClear(const std::function<bool(Point)> &clear, Point start, Point end)
{
	int dx = end.x - start.x;
	int dy = end.y - start.y;
	const bool alongX = std::abs(dx) > std::abs(dy);
	Point from = start;
	Point to = end;
	// The walk always runs forward along its major axis.
	if ((alongX && dx < 0) || (!alongX && dy < 0)) {
		// Swapping the ends makes the line cross the same tiles in both directions, so a test from
		// one end agrees with a test from the other.
		std::swap(from, to);
		dx = -dx;
		dy = -dy;
	}
	const int major = alongX ? dx : dy;
	const int minor = alongX ? dy : dx;
	// Integer line stepping: from (0, 0) to (3, 1), decision starts at 2 - 3 = -1 and the tiles
	// are (1, 0), (2, 1), (3, 1). With equal start and end, major is 0 and the result is true.
	int decision = minor > 0 ? 2 * minor - major : 2 * minor + major;
	Point current = from;
	for (int step = 0; step < major && current != to; ++step) {
		(alongX ? current.x : current.y) += 1;
		if ((minor <= 0) == (decision <= 0)) {
			(alongX ? current.y : current.x) += minor > 0 ? 1 : -1;
			decision += minor > 0 ? 2 * (minor - major) : 2 * (minor + major);
		} else {
			decision += 2 * minor;
		}
		// A blocked inner tile ends the walk short of `to`. A refusal at `to` itself still returns
		// true below, as the position already matches.
		if (current != start && !clear(current))
			break;
	}
	return current == to;
}

bool IsMissilePathClear(Point start, Point end)
{
	return LineClear([](Point tile) { return (TilePieceFlags(tile) & PieceBlocksMissiles) == 0; }, start, end);
}

bool IsMissileLineClear(Point start, Point end)
{
	return LineClear([](Point tile) { return !IsMissileBlockedAt(tile); }, start, end);
}

void KnockMonsterBack(Monster &monster, Point attackerTile)
{
	const int direction = DirectionTo(attackerTile, monster.tile());
	// Tested from position.old, since that is the tile hit recovery starts from. If the push is
	// blocked, the monster gets no hit recovery from here.
	if (!IsStepClear(monster, ToPoint(monster.position.old), direction))
		return;
	RemoveMonsterFromMap(monster);
	monster.position.old = ToTile(Add(ToPoint(monster.position.old), DirectionOffset(direction)));
	StartMonsterHitRecovery(monster);
	ChangeLightPosition(monster.lightId, monster.tile());
}

void TeleportMonster(Monster &monster)
{
	if (monster.mode == MonsterMode::Petrified)
		return;
	const int sx = 2 * GameRandomBelow(2) - 1;
	const int sy = 2 * GameRandomBelow(2) - 1;
	const Point tile = monster.tile();
	const Point enemy = ToPoint(monster.enemyTile);
	for (int i = -1; i <= 1; ++i) {
		for (int j = -1; j <= 1; ++j) {
			if (i == 0 && j == 0)
				continue;
			const Point target { enemy.x + i * sx, enemy.y + j * sy };
			if (!InMonsterMap(target) || target.x == tile.x || target.y == tile.y)
				continue;
			if (PlayerMap[target.x][target.y] != 0 || MonsterMap[target.x][target.y] != 0 || !IsTileWalkable(target, false)
			    || !IsTileSafeForMonster(monster, target))
				continue;
			RemoveMonsterFromMap(monster);
			const Point old = ToPoint(monster.position.old);
			if (InMonsterMap(old))
				MonsterMap[old.x][old.y] = 0;
			SetMonsterMapCell(monster, target, false);
			monster.position.old = ToTile(target);
			ActorPositionClearOffsets(monster.position);
			monster.facing = static_cast<uint8_t>(DirectionTo(target, enemy));
			ChangeLightPosition(monster.lightId, target);
			return;
		}
	}
}

bool FinishMonsterStep(Monster &monster)
{
	bool finished = false;
	if (monster.anim.frame == monster.anim.frameCount - 1) {
		ActorPosition &position = monster.position;
		const Point from = monster.tile();
		if (InMonsterMap(from))
			MonsterMap[from.x][from.y] = 0;
		position.tile = ToTile(Add(from, { monster.modeData1, monster.modeData2 }));
		if (position.walkTrackActive) {
			const Point step = DirectionVector256(monster.modeData3);
			// walkEnd is measured from the tile just left; taking off the step's vector makes it
			// relative to the new one. An end of 300 with a step of 256 leaves 44. This must
			// precede ClearWalkVector.
			position.offsetX = position.walkEndX - step.x;
			position.offsetY = position.walkEndY - step.y;
		} else {
			position.offsetX = 0;
			position.offsetY = 0;
		}
		ClearWalkVector(position);
		SetMonsterMapCell(monster, monster.tile(), false);
		ChangeLightPosition(monster.lightId, monster.tile());
		StartMonsterStand(monster, monster.facing);
		finished = true;
	} else if (monster.type().typeId == MT_FLESTHNG && monster.anim.frame == 0 && monster.anim.tickInFrame == 0) {
		PlayMonsterSound(monster, MonsterSound::Special);
	}
	UpdateMonsterLightOffset(monster);
	return finished;
}

void UpdateMonsterLightOffset(Monster &monster)
{
	if (monster.lightId == NoLight)
		return;
	const bool walking = IsMonsterWalking(monster);
	// modeData3 holds a direction only during a walk, so a standing monster passes 8 for none.
	const auto direction = static_cast<Direction>(walking ? monster.modeData3 : 8);
	ChangeLightOffset(monster.lightId, monster.position.GetWalkOffsetShifted4(walking, direction, monster.anim));
}

void ResetMonsterWalkDisplay()
{
	for (size_t i = 0; i < ActiveMonsterCount; ++i) {
		Monster &monster = Monsters[ActiveMonsters[i]];
		ActorPositionClearOffsets(monster.position);
		monster.drawFacing = monster.facing;
		if (IsMonsterWalking(monster))
			SetMonsterAnimFrames(monster, MonsterGraphic::Walk, monster.facing);
		UpdateMonsterLightOffset(monster);
	}
}

} // namespace morvellian

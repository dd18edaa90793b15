// The per-tick handlers of the missiles that build walls and waves, burst into rings, sweep an area, and
// carry a timed spell state (the guardian, the flash, runes, teleport, stone curse, rage, infravision and
// search). The portals' handlers are missiles/town_portals.cpp.
#include "missiles/engine_services.hpp"
#include "missiles/missile_process_handlers.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

#include "engine/fatal_error.hpp"
#include "engine/lifecycle.hpp"
#include "engine/path_finding.hpp"
#include "engine/random.hpp"
#include "levels/level_pieces.hpp"
#include "levels/transparency.hpp"
#include "menus/menu_services.hpp"
#include "missiles/missile_handler_support.hpp"
#include "missiles/missile_hits.hpp"
#include "missiles/missile_motion.hpp"
#include "missiles/missile_processing.hpp"
#include "missiles/missile_services.hpp"
#include "missiles/player_item_services.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_movement.hpp"
#include "monsters/monster_services.hpp"
#include "objects/object.hpp"
#include "players/player.hpp"
#include "players/player_item_bonuses.hpp"
#include "players/player_map.hpp"
#include "players/player_services.hpp"
#include "view/lighting.hpp"
#include "view/view_geometry.hpp"

namespace morvellian {

using namespace missile_handlers;

namespace {

// Light radii that ProcessFireWall runs up and back down and that ProcessFlameWave climbs once and
// then holds at the last entry. Both compute an index of 0 to 11, so a change of length must be
// matched there.
constexpr std::array<int, 12> FireLightRadii { 2, 3, 4, 5, 5, 6, 7, 8, 9, 10, 11, 12 };
constexpr int RageEndSpeech = 71;
constexpr int16_t SpellEndSound = 61;

/// The guardian's search offsets, tried in this order (each with its four mirror images).
constexpr std::array<Point, 48> GuardianOffsets { {
	{ 6, 0 },
	{ 5, 0 },
	{ 4, 0 },
	{ 3, 0 },
	{ 2, 0 },
	{ 1, 0 },
	{ 6, 1 },
	{ 5, 1 },
	{ 4, 1 },
	{ 3, 1 },
	{ 6, 2 },
	{ 2, 1 },
	{ 5, 2 },
	{ 6, 3 },
	{ 4, 2 },
	{ 5, 3 },
	{ 3, 2 },
	{ 1, 1 },
	{ 6, 4 },
	{ 6, 5 },
	{ 5, 4 },
	{ 4, 3 },
	{ 2, 2 },
	{ 5, 5 },
	{ 4, 4 },
	{ 3, 3 },
	{ 6, 6 },
	{ 5, 6 },
	{ 4, 5 },
	{ 3, 4 },
	{ 2, 3 },
	{ 4, 6 },
	{ 3, 5 },
	{ 2, 4 },
	{ 1, 2 },
	{ 3, 6 },
	{ 2, 5 },
	{ 1, 3 },
	{ 0, 1 },
	{ 2, 6 },
	{ 1, 4 },
	{ 1, 5 },
	{ 1, 6 },
	{ 0, 2 },
	{ 0, 3 },
	{ 0, 6 },
	{ 0, 5 },
	{ 0, 4 },
} };

// One quarter of a ring four tiles out; SpawnNovaRing mirrors it into the other three. The two
// axis points mirror onto themselves, so each of the four straight directions gets two missiles.
constexpr std::array<Point, 9> NovaOffsets { { { 4, 0 }, { 4, 1 }, { 4, 2 }, { 4, 3 }, { 4, 4 }, { 3, 4 }, { 2, 4 }, { 1, 4 }, { 0, 4 } } };

// Does no bounds check: the result may lie off the grid, so test it with InGrid before using it to
// index a map.
Point Step(Point tile, int direction)
{
	const Point offset = DirectionOffset(direction);
	return { tile.x + offset.x, tile.y + offset.y };
}

bool BlocksMissiles(Point tile)
{
	return (TilePieceFlags(tile) & PieceBlocksMissiles) != 0;
}

// aux3 holds the direction plus one, so that 0 can mean an ordinary segment while direction 0
// stays usable. A stored 7 gives direction 6.
std::optional<int> GapDirection(const Missile &missile)
{
	return missile.aux3 != 0 ? std::optional<int>(missile.aux3 - 1) : std::nullopt;
}

// The neighbouring tile serves purely as a destination that gives the missile its heading, so it
// is not checked against the grid. The target kind is Both: these walls and waves can hurt players
// as well as monsters.
Missile *SpawnMissileTowardDirection(int source, MissileID id, Point tile, int direction, int spellLevel, int damage)
{
	return SpawnMissile(tile, Step(tile, direction), direction, id, TargetKind::Both, source, damage, spellLevel);
}

/// One segment of a wall on the tile, and for a diagonal growth the hidden segment on the corner beside it;
/// true when the main segment was created.
bool SpawnWallSegment(int source, MissileID id, Point tile, int growth, int segmentDirection, int spellLevel, int damage)
{
	// Even directions are the diagonals. Two wall tiles that touch only at a corner leave a gap
	// through which an actor could walk diagonally. Growing in direction 0 from (9,9) to (10,10)
	// puts the hidden segment on (9,10). It is placed even when the main tile then turns out to be
	// blocked.
	if (growth == 0 || growth == 2 || growth == 4 || growth == 6) {
		const Point gap = Step(tile, (growth + 3) % 8);
		if (InGrid(gap) && !BlocksMissiles(gap)) {
			if (Missile *segment = SpawnMissileTowardDirection(source, id, gap, segmentDirection, spellLevel, damage); segment != nullptr) {
				segment->drawFlag = false;
				// Shown about midway between the previous and this wall tile.
				switch (growth) {
				// Travelled distance is 16.16 fixed point, hence the shift. 30 across and 15 down
				// stay just below the half step at which the tile is rounded: 32 or 16 would make
				// UpdateMissilePosition move the segment to another tile.
				case 0: segment->position.traveled.x += 30 << 16; break;
				case 2: segment->position.traveled.y += 15 << 16; break;
				case 4: segment->position.traveled.x -= 30 << 16; break;
				default: segment->position.traveled.y -= 15 << 16; break;
				}
				// Stores the direction across the wall, plus one, for GapDirection. For growth 0
				// this is 6 + 1 = 7: from the hidden segment on (9,10), direction 6 leads to
				// (10,9), so a target walking between those two tiles is hit.
				segment->aux3 = ((growth - 2 + 8) % 8) + 1;
				UpdateMissilePosition(*segment);
			}
		}
	}
	// False tells the caller that this arm of the wall ends here; nothing grows past a blocking
	// tile.
	if (!InGrid(tile) || BlocksMissiles(tile))
		return false;
	SpawnMissileTowardDirection(source, id, tile, segmentDirection, spellLevel, damage);
	return true;
}

// Fires 9 offsets times 4 mirror images, 36 missiles, on each tick until the range runs out, so a
// range of 3 gives three rings. A missile without a source (-1) aims at players, any other at
// monsters.
void SpawnNovaRing(Missile &missile, MissileID id)
{
	const Point tile = TileOf(missile);
	const TargetKind target = missile.source != -1 ? TargetKind::Monsters : TargetKind::Players;
	const int direction = SourceFacing(missile);
	for (const Point offset : NovaOffsets) {
		for (const Point aim : { Point { tile.x + offset.x, tile.y + offset.y }, Point { tile.x - offset.x, tile.y - offset.y },
		         Point { tile.x - offset.x, tile.y + offset.y }, Point { tile.x + offset.x, tile.y - offset.y } })
			SpawnMissile(tile, aim, direction, id, target, missile.source, missile.damage, missile.spellLevel);
	}
	missile.range--;
	if (missile.range <= 0)
		missile.deleteFlag = true;
}

// Fires at the monster on the tile and returns true, or returns false with no random number drawn,
// so rejected tiles do not disturb the sequence shared by the peers.
bool GuardianTryFireAt(Missile &guardian, Point tile)
{
	const Point from = TileOf(guardian);
	// InGrid has to come first because the later tests index by the tile. A positive map cell is
	// the monster's index plus one; empty and negative cells are refused.
	if (!InGrid(tile) || !IsMissileLineClear(from, tile) || MonsterMap[tile.x][tile.y] <= 0)
		return false;
	const Monster &monster = Monsters[static_cast<std::size_t>(MonsterMap[tile.x][tile.y] - 1)];
	// Life is in 1/64 points, so below 64 the monster has less than one whole point left and is
	// not worth a shot.
	if (IsPlayerGolem(monster) || monster.life < 64)
		return false;
	const int damage = GrowByEighths(SourceLevel(guardian) / 2 + GameRandomBelow(10) + 1, guardian.spellLevel);
	const Player *player = GetMissileSourcePlayer(guardian);
	const int spellLevel = player != nullptr ? std::max(0, static_cast<int>(player->_pSpellLevelBonus)) : 0;
	SpawnMissile(from, tile, DirectionTo(from, tile), MissileID::Firebolt, TargetKind::Monsters, guardian.source, damage, spellLevel, &guardian);
	// Starts the firing sprite; aux2 is the countdown after which ProcessGuardian goes back to
	// direction 1, on the third tick from here.
	guardian.direction = 2;
	SetMissileSprite(guardian, guardian.graphic);
	guardian.aux2 = 3;
	return true;
}

// Tests the given neighbours of the missile's tile on every tick, keeping the range, so a target
// that stays is tested again each time. A caster exists here only when the missile is aimed at
// monsters.
void ProcessFlash(Missile &missile, std::initializer_list<int> directions)
{
	Player *caster = missile.targetKind == TargetKind::Monsters ? GetMissileSourcePlayer(missile) : nullptr;
	// Set again each tick before the tiles are tested and cleared after them on the last tick, so
	// the caster stays invincible through the final test too.
	if (caster != nullptr)
		caster->_pInvincible = true;
	missile.range--;
	const Point tile = TileOf(missile);
	for (const int direction : directions)
		CheckMissileCollision(missile, DamageTypeOf(missile), missile.damage, missile.damage, true, Step(tile, direction), true);
	if (missile.range <= 0) {
		missile.deleteFlag = true;
		if (caster != nullptr)
			caster->_pInvincible = false;
	}
	PutMissile(missile);
}

} // namespace

// Grows a wall from its centre in two arms, one tile per arm and tick. The left arm keeps its tile
// in aux1 and aux2, its direction in aux3 and its end mark in limitReached; the right arm uses
// aux5 and aux6, aux4 and aux7. When both arms have ended, the control still lives until its range
// runs out.
void ProcessWallControl(Missile &missile)
{
	missile.range--;
	if (missile.range <= 0) {
		missile.deleteFlag = true;
		return;
	}
	MissileID segment;
	int damage = 0;
	switch (missile.missileId) {
	case MissileID::FireWallControl: segment = MissileID::FireWall; break;
	case MissileID::LightningWallControl: {
		segment = MissileID::LightningWall;
		// Rolled on every tick, even if no arm can grow any more, so moving the rolls behind those
		// tests would change the random sequence. Level 20 with rolls 3 and 7 gives 16 * 32 = 512,
		// or 8 life points in 1/64 units.
		const int first = GameRandomBelow(10);
		const int second = GameRandomBelow(10);
		damage = 16 * (first + second + SourceLevel(missile) + 2);
		break;
	}
	default: FatalError("ProcessWallControl: Invalid missile type for control missile");
	}
	const Point left { missile.aux1, missile.aux2 };
	const Point right { missile.aux5, missile.aux6 };
	// Both arms still share the centre tile on the first pass: one segment is placed there and the
	// arms move apart. A blocked centre cancels the whole wall.
	if (left == right) {
		if (!InGrid(left) || BlocksMissiles(left)) {
			missile.deleteFlag = true;
			return;
		}
		SpawnMissileTowardDirection(missile.source, segment, left, missile.aux3, missile.spellLevel, damage);
		const std::optional<Point> nextLeft = TileInDirection(left, missile.aux3);
		const std::optional<Point> nextRight = TileInDirection(left, missile.aux4);
		if (nextLeft) {
			missile.aux1 = nextLeft->x;
			missile.aux2 = nextLeft->y;
		} else {
			missile.limitReached = true;
		}
		if (nextRight) {
			missile.aux5 = nextRight->x;
			missile.aux6 = nextRight->y;
		} else {
			missile.aux7 = 1;
		}
		return;
	}
	// An arm stops for good when its tile is blocked or its next tile is off the grid; the other
	// arm goes on alone.
	if (!missile.limitReached) {
		const std::optional<Point> next = SpawnWallSegment(missile.source, segment, left, missile.aux3, 0, missile.spellLevel, damage)
		    ? TileInDirection(left, missile.aux3)
		    : std::nullopt;
		if (next) {
			missile.aux1 = next->x;
			missile.aux2 = next->y;
		} else {
			missile.limitReached = true;
		}
	}
	if (missile.aux7 == 0) {
		const std::optional<Point> next = SpawnWallSegment(missile.source, segment, right, missile.aux4, 0, missile.spellLevel, damage)
		    ? TileInDirection(right, missile.aux4)
		    : std::nullopt;
		if (next) {
			missile.aux5 = next->x;
			missile.aux6 = next->y;
		} else {
			missile.aux7 = 1;
		}
	}
}

// Burns in three stages: direction 0 flares up, direction 1 burns from a random frame so that
// neighbouring flames differ, and direction 0 played backwards dies down. The tile is tested on
// each tick and a hit does not use up the range.
void ProcessFireWall(Missile &missile)
{
	missile.range--;
	if (missile.range == missile.aux1) {
		missile.direction = 1;
		SetMissileSprite(missile, missile.graphic);
		missile.animFrame = GameRandomBelow(11) + 1;
	}
	if (missile.range == missile.animLength - 1) {
		missile.direction = 0;
		SetMissileSprite(missile, missile.graphic);
		missile.animFrame = 13;
		missile.animStep = -1;
	}
	CheckMissileCollision(missile, DamageTypeOf(missile), missile.damage, missile.damage, true, TileOf(missile), true, GapDirection(missile));
	if (missile.range <= 0) {
		missile.deleteFlag = true;
		RemoveLight(missile.lightId);
	}
	// aux2 advances only in the direction 0 stages, so the light grows while the fire flares up,
	// holds while it burns and shrinks at the end. The index mirrors at 11: aux2 of 0, 11 and 22
	// gives entries 0, 11 and 0, radii 2, 12 and 2.
	if (missile.direction == 0 && missile.range > 0 && missile.aux2 <= 22) {
		if (missile.aux2 == 0)
			missile.lightId = AddLight(TileOf(missile), 2);
		ChangeLight(missile.lightId, TileOf(missile), FireLightRadii[static_cast<std::size_t>(11 - std::abs(missile.aux2 - 11))]);
		missile.aux2++;
	}
	PutMissile(missile);
}

void ProcessLightningWall(Missile &missile)
{
	missile.range--;
	const int range = missile.range;
	CheckMissileCollision(missile, DamageTypeOf(missile), missile.damage, missile.damage, true, TileOf(missile), false, GapDirection(missile));
	// The collision test may end the range. After a hit the value is put back so that the wall
	// outlives its targets; without a hit, as when terrain stops it, the change stands.
	if (missile.hitFlag)
		missile.range = range;
	if (missile.range <= 0)
		missile.deleteFlag = true;
	PutMissile(missile);
}

void ProcessFlameWave(Missile &missile)
{
	MissilePosition &position = missile.position;
	// Between ticks the wave is stored one tile further along both axes and 32 pixels higher,
	// which is the same place on screen: (20,20) is kept as (21,21). The motion and the tile tests
	// need the true tile, so the shift is undone first and applied again before PutMissile.
	position.tile = { static_cast<uint8_t>(position.tile.x - 1), static_cast<uint8_t>(position.tile.y - 1) };
	position.offset.y += 32;
	missile.aux1++;
	if (missile.aux1 == missile.animLength) {
		missile.direction = 1;
		SetMissileSprite(missile, missile.graphic);
		missile.animFrame = GameRandomBelow(11) + 1;
	}
	const int range = missile.range;
	MoveMissileAndCheckCollision(missile, DamageTypeOf(missile), missile.damage, missile.damage, false, false);
	// As with the lightning wall, a hit does not spend the wave, while a stop without a hit does.
	if (missile.hitFlag)
		missile.range = range;
	if (missile.range <= 0) {
		missile.deleteFlag = true;
		RemoveLight(missile.lightId);
	} else {
		if (missile.aux2 == 0)
			missile.lightId = AddLight(TileOf(missile), 2);
		ChangeLight(missile.lightId, TileOf(missile), FireLightRadii[static_cast<std::size_t>(std::clamp(missile.aux2, 0, 11))]);
		if (missile.aux2 < 11)
			missile.aux2++;
	}
	position.tile = { static_cast<uint8_t>(position.tile.x + 1), static_cast<uint8_t>(position.tile.y + 1) };
	position.offset.y -= 32;
	PutMissile(missile);
}

// Lays a line of waves across the direction to the target, beginning one step ahead of the
// control. Each side gets up to spellLevel / 2 + 2 segments, so level 5 gives 4 a side and 9 in
// all. The segments travel in the source's facing, and a blocked tile ends its side only.
void ProcessFlameWaveControl(Missile &missile)
{
	const int facing = SourceFacing(missile);
	const Point tile = TileOf(missile);
	const int direction = DirectionTo(tile, { missile.aux1, missile.aux2 });
	const Point start = Step(tile, direction);
	if (InGrid(start) && !BlocksMissiles(start)) {
		SpawnMissileTowardDirection(missile.source, MissileID::FlameWave, start, facing, missile.spellLevel, 0);
		const int count = missile.spellLevel / 2 + 2;
		for (const int side : { (direction + 6) % 8, (direction + 2) % 8 }) {
			Point segment = start;
			for (int i = 0; i < count; ++i) {
				segment = Step(segment, side);
				if (!SpawnWallSegment(missile.source, MissileID::FlameWave, segment, side, facing, missile.spellLevel, 0))
					break;
			}
		}
	}
	missile.range--;
	if (missile.range <= 0)
		missile.deleteFlag = true;
}

// aux2 is a start delay: until it reaches 0 the flame is neither drawn nor lit, though its tile is
// already tested for hits.
void ProcessInferno(Missile &missile)
{
	missile.range--;
	const int range = missile.range;
	missile.aux2--;
	CheckMissileCollision(missile, DamageTypeOf(missile), missile.damage, missile.damage, true, TileOf(missile), false);
	if (missile.range == 0 && missile.hitFlag)
		missile.range = range;
	if (missile.aux2 == 0)
		missile.animFrame = 20;
	// The radius follows the animation up and then down: frame 11 gives 11, frame 12 gives 12 and
	// frame 20 gives 4.
	if (missile.aux2 <= 0)
		ChangeLight(missile.lightId, TileOf(missile), missile.animFrame <= 11 ? missile.animFrame : 24 - missile.animFrame);
	if (missile.range <= 0) {
		missile.deleteFlag = true;
		RemoveLight(missile.lightId);
	}
	if (missile.aux2 <= 0)
		PutMissile(missile);
}

// Moves an unseen head along its path and leaves a flame on each new tile it reaches. aux1 and
// aux2 remember the last tile, so slow motion within one tile adds nothing. A blocking tile zeroes
// the range, which ends the control on the same tick.
void ProcessInfernoControl(Missile &missile)
{
	missile.range--;
	missile.position.traveled.x += missile.position.velocity.x;
	missile.position.traveled.y += missile.position.velocity.y;
	UpdateMissilePosition(missile);
	const Point tile = TileOf(missile);
	if (tile.x != missile.aux1 || tile.y != missile.aux2) {
		if (BlocksMissiles(tile)) {
			missile.range = 0;
		} else {
			// The running count aux3 is passed in the damage argument, so successive flames
			// receive successive numbers. The control ends when the count reaches 3.
			SpawnMissile(tile, StartOf(missile), 0, MissileID::Inferno, missile.targetKind, missile.source, missile.aux3, missile.spellLevel, &missile);
			missile.aux3++;
			missile.aux1 = tile.x;
			missile.aux2 = tile.y;
		}
	}
	if (missile.range <= 0 || missile.aux3 == 3)
		missile.deleteFlag = true;
}

// Does all its work in one tick. Both rolls come before the limitReached exit, so they are drawn
// either way. Level 10 with rolls 4 and 6 gives 8 * 20 + 16 = 176, or 2.75 life points in 1/64
// units.
void ProcessRingOfFire(Missile &missile)
{
	missile.deleteFlag = true;
	const int base = missile.targetKind == TargetKind::Monsters ? SourceLevel(missile) : LevelNumber();
	const int first = GameRandomBelow(10);
	const int second = GameRandomBelow(10);
	const int damage = 8 * (base + first + second) + 16;
	if (missile.limitReached)
		return;
	const Point centre { missile.aux1, missile.aux2 };
	const Point from = TileOf(missile);
	CrawlRings(3, 3, [&](Point displacement) {
		const Point tile { centre.x + displacement.x, centre.y + displacement.y };
		// The ring lies around aux1 and aux2, but the clear path is measured from the missile's
		// own tile. InGrid goes first because the other tests look the tile up.
		if (!InGrid(tile) || IsTileSolid(tile) || FindObjectAtTile(tile, true) != nullptr)
			return true;
		if (!IsMissilePathClear(from, tile))
			return true;
		if (BlocksMissiles(tile)) {
			missile.limitReached = true;
			return false;
		}
		SpawnMissile(tile, tile, 0, MissileID::FireWall, TargetKind::Both, missile.source, damage, missile.spellLevel);
		return true;
	});
}

void ProcessNova(Missile &missile)
{
	SpawnNovaRing(missile, MissileID::NovaBall);
}

void ProcessImmolation(Missile &missile)
{
	SpawnNovaRing(missile, MissileID::FireballBow);
}

// Scans the rectangle of rows aux2 to aux3 and columns aux6 to aux5, ends excluded, and sets off
// one explosion per tick. The scan position is kept in aux2 and aux4 between ticks; a pass that
// finds no more monsters deletes the missile.
void ProcessApocalypse(Missile &missile)
{
	const Point from = TileOf(missile);
	for (int y = missile.aux2; y < missile.aux3; ++y) {
		for (int x = y == missile.aux2 ? missile.aux4 : missile.aux6; x < missile.aux5; ++x) {
			if (!InGrid({ x, y }))
				continue;
			const int cell = MonsterMap[x][y];
			if (cell <= 0 || cell > MaxMonsters || IsPlayerGolem(Monsters[static_cast<std::size_t>(cell - 1)]) || IsTileSolid({ x, y }))
				continue;
			if (AshmournActive && !IsMissilePathClear(from, { x, y }))
				continue;
			SpawnMissile({ x, y }, { x, y }, SourceFacing(missile), MissileID::ApocalypseBoom, TargetKind::Monsters, missile.source, missile.damage, 0);
			// Resume just after this monster: after (30,40) the next tick starts at (31,40). If
			// that is past the last column, the inner loop is empty and the next row begins at
			// aux6.
			missile.aux2 = y;
			missile.aux4 = x + 1;
			return;
		}
	}
	missile.deleteFlag = true;
}

void ProcessApocalypseBoom(Missile &missile)
{
	missile.range--;
	// aux1 marks that the explosion has hit, so it strikes once while the animation plays on. Here
	// the damage is in whole life points, unlike in the walls.
	if (missile.aux1 == 0) {
		CheckMissileCollision(missile, DamageTypeOf(missile), missile.damage, missile.damage, false, TileOf(missile), true);
		if (missile.hitFlag)
			missile.aux1 = 1;
	}
	if (missile.range <= 0)
		missile.deleteFlag = true;
	PutMissile(missile);
}

void ProcessFlashBottom(Missile &missile)
{
	// Direction 8 has no grid step and so stands for the missile's own tile. With the three
	// directions of ProcessFlashTop, the two halves cover the 3 by 3 block with no tile tested
	// twice.
	ProcessFlash(missile, { 3, 8, 7, 2, 1, 0 });
}

void ProcessFlashTop(Missile &missile)
{
	ProcessFlash(missile, { 4, 5, 6 });
}

void ProcessGuardian(Missile &missile)
{
	missile.range--;
	if (missile.aux2 > 0)
		missile.aux2--;
	if (missile.range == missile.aux1 || (missile.direction == 2 && missile.aux2 == 0)) {
		missile.direction = 1;
		SetMissileSprite(missile, missile.graphic);
	}
	// Looks for a target every 16 ticks and fires at the first acceptable tile in table order, at
	// most one shot per search.
	if (missile.range % 16 == 0) {
		const Point tile = TileOf(missile);
		bool fired = false;
		for (const Point offset : GuardianOffsets) {
			for (const Point aim : { Point { tile.x + offset.x, tile.y + offset.y }, Point { tile.x - offset.x, tile.y - offset.y },
			         Point { tile.x + offset.x, tile.y - offset.y }, Point { tile.x - offset.x, tile.y + offset.y } }) {
				if (GuardianTryFireAt(missile, aim)) {
					fired = true;
					break;
				}
			}
			if (fired)
				break;
		}
	}
	// Folds the guardian up by playing the sprite backwards. The step is set before the light is
	// updated below, so the glow starts to shrink on this same tick.
	if (missile.range == 14) {
		missile.direction = 0;
		SetMissileSprite(missile, missile.graphic);
		missile.animFrame = 15;
		missile.animStep = -1;
	}
	// aux3 is the light radius; it follows the animation step, up to a cap of 15. The light itself
	// is left alone at the cap and at 0 or below.
	missile.aux3 += missile.animStep;
	if (missile.aux3 > 15)
		missile.aux3 = 15;
	else if (missile.aux3 > 0)
		ChangeLight(missile.lightId, TileOf(missile), missile.aux3);
	if (missile.range <= 0) {
		missile.deleteFlag = true;
		RemoveLight(missile.lightId);
	}
	PutMissile(missile);
}

// Waits without counting its range down until a monster or any player, the caster included, is on
// the tile, then releases the missile whose id is in aux1.
void ProcessRune(Missile &missile)
{
	const Point tile = TileOf(missile);
	std::optional<Point> target;
	if (InGrid(tile) && MonsterMap[tile.x][tile.y] != 0) {
		// The sign of the cell is dropped, so negative cells trigger the rune too. The direction
		// is taken from the monster's own recorded tile, which need not be this one.
		const int index = std::abs(MonsterMap[tile.x][tile.y]) - 1;
		if (index < MaxMonsters)
			target = Monsters[static_cast<std::size_t>(index)].tile();
	} else if (const Player *player = FindPlayerAtTile(tile); player != nullptr) {
		target = ToPoint(player->position.tile);
	}
	if (target) {
		missile.deleteFlag = true;
		RemoveLight(missile.lightId);
		SpawnMissile(tile, tile, DirectionTo(tile, *target), static_cast<MissileID>(missile.aux1), TargetKind::Both, missile.source, missile.damage,
		    missile.spellLevel);
	}
	PutMissile(missile);
}

// Puts the caster on the first free tile found around the missile, from the tile itself out to
// distance 5. The range is tested first, so a missile that starts with a range of 1 ends without
// moving anyone. With no free tile it tries again on the next tick.
void ProcessTeleport(Missile &missile)
{
	missile.range--;
	if (missile.range <= 0) {
		missile.deleteFlag = true;
		return;
	}
	Player *player = GetMissileSourcePlayer(missile);
	if (player == nullptr)
		return;
	const std::optional<Point> tile = FindTileByCrawl(
	    [&](Point candidate) { return GetPlayerServices().IsPositionFreeForPlayer(*player, candidate); }, TileOf(missile), 0, 5);
	if (!tile)
		return;
	// The map cells and the transparency of the old place have to be cleared while the player
	// still holds the old position; after the assignment below that tile is lost.
	RemovePlayerFromMap(*player);
	ClearTransparencyAround(ToPoint(player->position.tile));
	player->position.tile = player->position.future = player->position.old = ToTile(*tile);
	ActorPositionClearOffsets(player->position);
	RevealTransparencyAround(*tile);
	missile.aux1 = 1;
	SetPlayerMapCell(*player, *tile, false);
	if (CurrentLevelType != DTYPE_TOWN) {
		ChangeLightPosition(player->_pLightId, *tile);
		ChangeVisionPosition(PlayerIndexOf(*player), *tile);
	}
	if (player == LocalPlayer())
		ViewPosition = *tile;
}

// Holds monster aux2 petrified until the range runs out; aux1 keeps the mode to give back. If
// something else has already changed the mode, the missile ends without touching the monster.
void ProcessStoneCurse(Missile &missile)
{
	missile.range--;
	if (missile.aux2 < 0 || missile.aux2 >= MaxMonsters) {
		missile.deleteFlag = true;
		return;
	}
	Monster &monster = Monsters[static_cast<std::size_t>(missile.aux2)];
	const auto shatter = Graphic(MissileGraphicId::StoneCurseShatter);
	// A petrified monster that has died switches to the shatter animation once. This comes before
	// the expiry test, so even a death on the last tick gets the full 11 ticks before the corpse
	// is laid.
	if (monster.life == 0 && missile.graphic != shatter) {
		missile.direction = 0;
		SetMissileSprite(missile, missile.graphic);
		missile.drawFlag = true;
		SetMissileSprite(missile, shatter);
		missile.range = 11;
	}
	if (monster.mode != MonsterMode::Petrified) {
		missile.deleteFlag = true;
		return;
	}
	if (missile.range <= 0) {
		missile.deleteFlag = true;
		if (monster.life > 0) {
			monster.mode = static_cast<MonsterMode>(missile.aux1);
			monster.anim.frozen = false;
		} else {
			// The low five bits hold the corpse id and the upper three the facing: facing 3 adds 3
			// << 5 = 96.
			GetMonsterServices().AddCorpse(monster.tile(), static_cast<uint8_t>((PetrifiedCorpseId & 0x1F) | (monster.facing << 5)));
		}
	}
	if (missile.graphic == shatter)
		PutMissile(missile);
}

// One missile times two phases: when the rage runs out it reloads its range from aux1 for the
// cool-down, and when that ends it is deleted. Between these moments it does nothing but count.
void ProcessRage(Missile &missile)
{
	missile.range--;
	if (missile.range > 0)
		return;
	Player *player = GetMissileSourcePlayer(missile);
	if (player == nullptr) {
		missile.deleteFlag = true;
		return;
	}
	if ((player->_pSpellFlags & SpellFlagRageActive) != 0) {
		player->_pSpellFlags = static_cast<uint8_t>((player->_pSpellFlags & ~SpellFlagRageActive) | SpellFlagRageCooldown);
		missile.range = missile.aux1;
	} else {
		// The cool-down ends (or the rage was already cleared, when the level changed).
		player->_pSpellFlags &= static_cast<uint8_t>(~SpellFlagRageCooldown);
		missile.deleteFlag = true;
	}
	ComputePlayerItemValues(*player, true);
	// The recomputed values can leave too little life, so outside town it is raised to 64, one
	// whole point, before any damage below.
	if (CurrentLevelType != DTYPE_TOWN && player->_pHitPoints < 64)
		SetPlayerHitPoints(*player, 64);
	GetMenuServices().RedrawEverything();
	GetMissileServices().PlayerSpeak(*player, RageEndSpeech);
	// The damage is dealt at the end of the cool-down, not when the rage changes into it.
	if (missile.deleteFlag)
		GetMissileServices().ApplyPlayerDamage(DamageType::Physical, *player, missile.damage, 1, 0, false);
}

// Sets the flag anew on each tick, so a reset elsewhere does not last while the spell runs. At the
// end the flag is not cleared here; recomputing the item values is left to settle it.
void ProcessInfravision(Missile &missile)
{
	missile.range--;
	Player *player = GetMissileSourcePlayer(missile);
	if (player != nullptr)
		player->_pInfravision = true;
	if (missile.range <= 0) {
		missile.deleteFlag = true;
		if (player != nullptr)
			ComputePlayerItemValues(*player, true);
	}
}

// Acts just once, when the range runs out. The sound is played at the caster, or at the missile if
// there is none, but the item display is switched off only on the caster's own machine.
void ProcessSearch(Missile &missile)
{
	missile.range--;
	if (missile.range > 0)
		return;
	missile.deleteFlag = true;
	const Player *player = GetMissileSourcePlayer(missile);
	GetMissileServices().PlaySfxAtPosition(SpellEndSound, player != nullptr ? ToPoint(player->position.tile) : TileOf(missile), true);
	if (player != nullptr && player == LocalPlayer())
		AutomapShowItems = false;
}

void ProcessResurrectBeam(Missile &missile)
{
	missile.range--;
	if (missile.range <= 0)
		missile.deleteFlag = true;
	PutMissile(missile);
}

} // namespace morvellian

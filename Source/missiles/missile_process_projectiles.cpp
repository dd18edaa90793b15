// The per-tick handlers of the missiles that fly and explode: arrows, bolts, balls and beams, the lightning
// family, the charging monster and the short explosions.
#include "missiles/engine_services.hpp"
#include "missiles/missile_process_handlers.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>

#include <fmt/format.h>

#include "engine/fatal_error.hpp"
#include "engine/path_finding.hpp"
#include "engine/random.hpp"
#include "levels/level_pieces.hpp"
#include "missiles/missile_handler_support.hpp"
#include "missiles/missile_hits.hpp"
#include "missiles/missile_motion.hpp"
#include "missiles/missile_processing.hpp"
#include "monsters/level_layout_services.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_combat.hpp"
#include "monsters/monster_movement.hpp"
#include "monsters/summons.hpp"
#include "monsters/tile_tests.hpp"
#include "objects/object.hpp"
#include "players/player.hpp"
#include "view/lighting.hpp"

namespace morvellian {

using namespace missile_handlers;

namespace {

// Inclusive bounds for one hit. The default of 0 to 0 is what a missile gets when its source can
// no longer be found.
struct DamageRange {
	int minimum = 0;
	int maximum = 0;
};

/// The directions of a splash, the centre first.
constexpr std::array<int, 9> SplashOrder { 8, 1, 5, 7, 6, 0, 3, 2, 4 };

// Falls back to an empty range when no source monster is found, so callers can use the result
// without a null check.
DamageRange SourceMonsterDamage(const Missile &missile)
{
	const Monster *monster = GetMissileSourceMonster(missile);
	return monster != nullptr ? DamageRange { monster->minDamage, monster->maxDamage } : DamageRange {};
}

DamageRange SourcePlayerItemDamage(const Missile &missile)
{
	const Player *player = GetMissileSourcePlayer(missile);
	return player != nullptr ? DamageRange { player->_pIMinDam, player->_pIMaxDam } : DamageRange {};
}

// The result is not checked against the map edge, so a caller that indexes a grid with it must
// test it first.
Point Step(Point tile, int direction)
{
	const Point offset = DirectionOffset(direction);
	return { tile.x + offset.x, tile.y + offset.y };
}

// Callers lower range before this call and test it afterwards, because the collision code can
// change range. A flight that is cut short thus ends in the same tick.
void Move(Missile &missile, DamageRange damage, bool ignoreStartTile, bool stopBeforeFailedTile)
{
	MoveMissileAndCheckCollision(missile, DamageTypeOf(missile), damage.minimum, damage.maximum, ignoreStartTile, stopBeforeFailedTile);
}

/// The missile turns into the explosion graphic where it stands.
void Explode(Missile &missile, uint8_t graphic, bool stop = true)
{
	// The direction has to be 0 before the sprite is set, since SetMissileSprite picks the frames,
	// delay and length by direction.
	missile.direction = 0;
	SetMissileSprite(missile, missile.graphic);
	SetMissileSprite(missile, graphic);
	// animLength already belongs to the new graphic here. An explosion of 10 frames gets a range
	// of 9 and so lasts nine more ticks.
	missile.range = missile.animLength - 1;
	if (stop)
		StopMissile(missile);
}

/// Every neighbour of the missile's tile (and the tile) that no solid piece hides from the origin.
void Splash(Missile &missile, Point origin, DamageRange damage, bool shifted)
{
	const Point tile = TileOf(missile);
	for (const int direction : SplashOrder) {
		const Point target = Step(tile, direction);
		// The origin is the point the blast is judged from, so a neighbour behind a wall as seen
		// from there is spared even though it touches the impact tile.
		if (!IsPathBlockedBySolid(origin, target))
			CheckMissileCollision(missile, DamageTypeOf(missile), damage.minimum, damage.maximum, shifted, target, true);
	}
}

/// A lightning trail is a monster's thin lightning when a storm kind fired it.
MissileID TrailSegment(const Missile &missile)
{
	switch (SourceMonsterType(missile)) {
	case MT_STORM:
	case MT_RSTORM:
	case MT_STORML:
	case MT_MAEL: return MissileID::ThinLightning;
	default: return MissileID::Lightning;
	}
}

bool SeesThrough(Point tile)
{
	// The grid test comes first because RegionMap is indexed directly. A tile off the map counts
	// as not seen, so it never triggers a drawing correction.
	return InGrid(tile) && TransparencyList[RegionMap[tile.x][tile.y]];
}

bool IsSolid(Point tile)
{
	return (TilePieceFlags(tile) & PieceSolid) != 0;
}

bool SeenSolid(Point tile)
{
	return SeesThrough(tile) && IsSolid(tile);
}

/// The exploding fireball is drawn from a neighbouring tile or with a shifted offset where walls it stands
/// beside would hide it.
void CorrectExplosionDrawing(Missile &missile)
{
	// The impact tile is copied because position.tile may be moved below, while the later wall
	// tests must still look at the neighbours of the real impact. The velocity must still be that
	// of the flight, so this has to run before it is zeroed.
	const Point tile = TileOf(missile);
	const Displacement velocity = missile.position.velocity;
	const bool besideRowWall = SeenSolid({ tile.x, tile.y + 1 }) || SeenSolid({ tile.x, tile.y - 1 });
	if (!SeesThrough(tile) || (velocity.x < 0 && besideRowWall)) {
		// One tile further on both axes lies 32 pixels lower on the screen. The offset takes those
		// 32 pixels back, so the picture stays in place and only its drawing order changes.
		missile.position.tile = { static_cast<uint8_t>(missile.position.tile.x + 1), static_cast<uint8_t>(missile.position.tile.y + 1) };
		missile.position.offset.y -= 32;
	}
	// This correction and the next move only the picture, not the tile. They add up with the
	// first: flying toward lower x and higher y with seen walls on both axes raises the offset by
	// 64 in total.
	if (velocity.y > 0 && (SeenSolid({ tile.x + 1, tile.y }) || SeenSolid({ tile.x - 1, tile.y })))
		missile.position.offset.y -= 32;
	if (velocity.x > 0 && besideRowWall)
		missile.position.offset.x -= 32;
}

/// The spirits turn toward the nearest visible monster (or the caster's facing) once, at their target or
/// when told to search.
void SeekTarget(Missile &missile, bool changeDamage)
{
	// aux3 is the state: 0 flies to the tile in aux4 and aux5, 1 asks for a search at once, and 2
	// means the turn has been made. Setting it to 2 below is what keeps the turn from happening
	// twice.
	if (!((missile.aux3 == 0 && missile.position.tile.x == missile.aux4 && missile.position.tile.y == missile.aux5) || missile.aux3 == 1))
		return;
	missile.aux3 = 2;
	// The turn starts a new leg of the flight, so the time already spent does not count against
	// it.
	missile.range = 255;
	const Point tile = TileOf(missile);
	Point aim;
	if (const Monster *monster = FindVisibleMonsterNear(tile, 19); monster != nullptr) {
		// The shift divides the monster's current life by 128, so a life of 12800 gives a damage
		// of 100. Without changeDamage the missile keeps the damage it was created with.
		if (changeDamage)
			missile.damage = monster->life >> 7;
		missile.direction = DirectionTo(tile, monster->tile());
		// The frames depend on the direction, so the same graphic is set again after the turn.
		// This also restarts the animation at frame 1.
		SetMissileSprite(missile, missile.graphic);
		aim = monster->tile();
	} else {
		const int facing = SourceFacing(missile);
		missile.direction = facing;
		SetMissileSprite(missile, missile.graphic);
		// With no monster in sight, the next tile in the facing direction serves only to give the
		// velocity a heading.
		aim = Step(tile, facing);
	}
	SetMissileVelocity(missile, aim, 16);
}

// aux1 counts the ticks of the explosion. Tick 0 creates the light with radius 9, and later ticks
// read radii by aux1, so the first entry is never looked up; with { 9, 10, 11 } the radii run 9,
// 10, 11 and then stay at 11, because the index is held at the last entry.
void ProcessExplosionLight(Missile &missile, std::span<const int> radii, bool onlyWhileRunning)
{
	if (missile.aux1 == 0)
		missile.lightId = AddLight(TileOf(missile), 9);
	else if (!onlyWhileRunning || missile.range > 0)
		ChangeLight(missile.lightId, TileOf(missile), radii[static_cast<std::size_t>(std::min<int>(missile.aux1, static_cast<int>(radii.size()) - 1))]);
	missile.aux1++;
}

} // namespace

// Damage is worked out anew each tick from the source, so a change in the monster's or player's
// values affects arrows already in the air.
void ProcessArrow(Missile &missile)
{
	missile.range--;
	missile.distance++;
	DamageRange damage;
	// A source of -1 means that nobody fired the arrow, and the dungeon level sets the damage:
	// level 8 gives 8 to 16.
	if (missile.source == -1)
		damage = { LevelNumber(), 2 * LevelNumber() };
	else if (missile.targetKind == TargetKind::Players)
		damage = SourceMonsterDamage(missile);
	else
		damage = SourcePlayerItemDamage(missile);
	Move(missile, damage, true, false);
	if (missile.range <= 0)
		missile.deleteFlag = true;
	PutMissile(missile);
}

// The graphic doubles as the state. While it is one of the two explosion graphics the arrow has
// already struck and only its light and range change; otherwise it is still flying.
void ProcessElementalArrow(Missile &missile)
{
	missile.range--;
	const uint8_t graphic = missile.graphic;
	if (graphic == Graphic(MissileGraphicId::ChargedBolt) || graphic == Graphic(MissileGraphicId::MagmaBallExplosion)) {
		ChangeLight(missile.lightId, TileOf(missile), missile.animFrame + 5);
	} else {
		missile.distance++;
		// Each bound has its own draw, the minimum first. On level 10 the minimum falls between 11
		// and 20 and the maximum between 21 and 30. Swapping the draws would change the results
		// for the same random sequence.
		const auto trapDamage = [] {
			const int level = LevelNumber();
			const int minimum = level + 1 + GameRandomBelow(10);
			const int maximum = 2 * level + 1 + GameRandomBelow(10);
			return DamageRange { minimum, maximum };
		};
		DamageRange damage;
		if (missile.source == -1)
			damage = trapDamage();
		else if (missile.targetKind == TargetKind::Monsters)
			damage = SourcePlayerItemDamage(missile);
		else
			damage = SourceMonsterDamage(missile);
		// The arrow itself always strikes as physical damage. The elemental part is a second,
		// separate collision check once the flight is over.
		MoveMissileAndCheckCollision(missile, DamageType::Physical, damage.minimum, damage.maximum, true, false);
		if (missile.range != 0)
			LightFollows(missile, 5);
		if (missile.range == 0) {
			// Called with the arrow's own graphic, so the range comes from that graphic's length.
			// The explosion graphic set further down changes the frames but leaves the range
			// alone.
			Explode(missile, missile.graphic);
			const Player *player = GetMissileSourcePlayer(missile);
			DamageRange element;
			uint8_t explosion = 0;
			DamageType type = DamageType::Fire;
			switch (missile.missileId) {
			case MissileID::FireArrow:
				// A player's fire comes from the item bonuses, a sourceless arrow makes two fresh
				// draws, and a monster uses its ordinary damage again. The lightning case follows
				// the same order.
				element = player != nullptr ? DamageRange { player->_pIFMinDam, player->_pIFMaxDam } : missile.source == -1 ? trapDamage()
				                                                                                                            : SourceMonsterDamage(missile);
				explosion = Graphic(MissileGraphicId::MagmaBallExplosion);
				type = DamageType::Fire;
				break;
			case MissileID::LightningArrow:
				element = player != nullptr ? DamageRange { player->_pILMinDam, player->_pILMaxDam } : missile.source == -1 ? trapDamage()
				                                                                                                            : SourceMonsterDamage(missile);
				explosion = Graphic(MissileGraphicId::ChargedBolt);
				type = DamageType::Lightning;
				break;
			default: FatalError(fmt::format("wrong missile ID {}", static_cast<int>(missile.missileId)));
			}
			SetMissileSprite(missile, explosion);
			CheckMissileCollision(missile, type, element.minimum, element.maximum, false, TileOf(missile), true);
		}
	}
	// Reached in both phases. Right after an impact the range has normally been renewed by
	// Explode, so the missile lives on until the explosion has counted down.
	if (missile.range <= 0)
		EndWithLight(missile);
	PutMissile(missile);
}

void ProcessGenericProjectile(Missile &missile)
{
	missile.range--;
	Move(missile, { missile.damage, missile.damage }, true, true);
	if (missile.range <= 0) {
		missile.deleteFlag = true;
		// Kinds that are not listed leave this empty and vanish without an explosion.
		std::optional<MissileID> explosion;
		switch (missile.missileId) {
		case MissileID::Firebolt:
		case MissileID::MagmaBall: explosion = MissileID::MagmaBallExplosion; break;
		case MissileID::BloodStar: explosion = MissileID::BloodStarExplosion; break;
		case MissileID::Acid: explosion = MissileID::AcidSplat; break;
		case MissileID::OrangeFlare: explosion = MissileID::OrangeExplosion; break;
		case MissileID::BlueFlare: explosion = MissileID::BlueExplosion; break;
		case MissileID::RedFlare: explosion = MissileID::RedExplosion; break;
		case MissileID::YellowFlare: explosion = MissileID::YellowExplosion; break;
		case MissileID::BlueFlare2: explosion = MissileID::BlueExplosion2; break;
		default: break;
		}
		// The explosion is a missile of its own with no damage, created on the tile where the
		// flight ended.
		if (explosion)
			SpawnMissile(TileOf(missile), { 0, 0 }, missile.direction, *explosion, missile.targetKind, missile.source, 0, 0, &missile);
		if (missile.lightId != NoLight)
			RemoveLight(missile.lightId);
	} else {
		const Point tile = TileOf(missile);
		// aux1 and aux2 hold the last tile that was lit, so the light is updated only when the
		// missile enters another tile.
		if (tile.x != missile.aux1 || tile.y != missile.aux2) {
			missile.aux1 = tile.x;
			missile.aux2 = tile.y;
			if (missile.lightId != NoLight)
				ChangeLight(missile.lightId, tile, 8);
		}
	}
	PutMissile(missile);
}

void ProcessFireball(Missile &missile)
{
	missile.range--;
	// Once the explosion graphic is set, the fireball does no more damage: the splash below
	// happens in the impact tick alone, and these ticks only run out the animation.
	if (missile.graphic == Graphic(MissileGraphicId::BigExplosion)) {
		if (missile.range <= 0)
			EndWithLight(missile);
		PutMissile(missile);
		return;
	}
	DamageRange damage { missile.damage, missile.damage };
	// A monster's fireball uses the monster's damage range while that monster can be found. In
	// other cases the damage fixed at creation counts.
	if (missile.targetKind != TargetKind::Monsters && GetMissileSourceMonster(missile) != nullptr)
		damage = SourceMonsterDamage(missile);
	Move(missile, damage, true, false);
	if (missile.range != 0)
		LightFollows(missile, 8);
	if (missile.range == 0) {
		ChangeLight(missile.lightId, TileOf(missile), missile.animFrame);
		// The splash is judged from the tile the fireball was fired from, so walls between the
		// shooter and a neighbour of the impact protect that neighbour.
		Splash(missile, StartOf(missile), damage, false);
		// Must come before the velocity is cleared, because the correction depends on the
		// direction of flight.
		CorrectExplosionDrawing(missile);
		missile.direction = 0;
		SetMissileSprite(missile, missile.graphic);
		SetMissileSprite(missile, Graphic(MissileGraphicId::BigExplosion));
		missile.position.velocity = {};
		missile.range = missile.animLength - 1;
	}
	PutMissile(missile);
}

void ProcessHolyBolt(Missile &missile)
{
	missile.range--;
	// The graphic tells the two phases apart, as the flight ends by switching to the explosion
	// graphic.
	if (missile.graphic == Graphic(MissileGraphicId::HolyBoltExplosion)) {
		ChangeLight(missile.lightId, TileOf(missile), missile.animFrame + 7);
		if (missile.range <= 0)
			EndWithLight(missile);
	} else {
		Move(missile, { missile.damage, missile.damage }, true, true);
		if (missile.range != 0)
			LightFollows(missile, 8);
		else
			Explode(missile, Graphic(MissileGraphicId::HolyBoltExplosion));
	}
	PutMissile(missile);
}

void ProcessChargedBolt(Missile &missile)
{
	static constexpr std::array<int, 16> Turns { -1, 0, 1, -1, 0, 1, -1, -1, 0, 0, 1, 1, 0, 1, -1, 0 };
	missile.range--;
	if (missile.graphic != Graphic(MissileGraphicId::Lightning)) {
		// After a turn the bolt keeps its course for 16 ticks while aux3 counts down, so it turns
		// on every 17th tick.
		if (missile.aux3 != 0) {
			missile.aux3--;
		} else {
			const int turn = Turns[static_cast<std::size_t>(missile.wanderIndex & 15)];
			// aux2 is the main direction and is not changed here, so turns do not add up and the
			// bolt stays within one step of it. Adding 8 keeps the result in 0 to 7: direction 0
			// with turn -1 gives 7.
			const int direction = ((missile.aux2 + turn) % 8 + 8) % 8;
			missile.wanderIndex = (missile.wanderIndex + 1) & 15;
			SetMissileVelocity(missile, Step(TileOf(missile), direction), 8);
			missile.aux3 = 16;
		}
		Move(missile, { missile.damage, missile.damage }, false, false);
		// The bolt stops on a hit and changes graphic. That graphic keeps later ticks out of this
		// branch, so it neither moves nor strikes again while the range runs out.
		if (missile.hitFlag) {
			missile.aux1 = 8;
			missile.direction = 0;
			SetMissileSprite(missile, missile.graphic);
			missile.position.offset = {};
			missile.position.velocity = {};
			SetMissileSprite(missile, Graphic(MissileGraphicId::Lightning));
			missile.range = missile.animLength;
		}
		ChangeLight(missile.lightId, TileOf(missile), missile.aux1);
	}
	if (missile.range <= 0)
		EndWithLight(missile);
	PutMissile(missile);
}

void ProcessBoneSpirit(Missile &missile)
{
	missile.range--;
	// Direction 8 marks the closing phase. The graphic stays the same throughout, so it cannot
	// serve as the mark here.
	if (missile.direction == 8) {
		ChangeLight(missile.lightId, TileOf(missile), missile.animFrame);
		if (missile.range <= 0)
			EndWithLight(missile);
		PutMissile(missile);
		return;
	}
	Move(missile, { missile.damage, missile.damage }, false, false);
	// Comes after the move so that arrival at the target tile is noticed in the tick it happens.
	SeekTarget(missile, true);
	LightFollows(missile, 8);
	if (missile.range == 0) {
		missile.direction = 8;
		SetMissileSprite(missile, missile.graphic);
		missile.position.velocity = {};
		missile.range = 7;
	}
	PutMissile(missile);
}

void ProcessElemental(Missile &missile)
{
	missile.range--;
	if (missile.graphic == Graphic(MissileGraphicId::BigExplosion)) {
		ChangeLight(missile.lightId, TileOf(missile), missile.animFrame);
		// After a turn the spirit no longer flies in a straight line from its start, so walls are
		// judged from the point in aux4 and aux5 instead.
		const Point origin = missile.aux3 == 2 ? Point { missile.aux4, missile.aux5 } : StartOf(missile);
		// Unlike the fireball, this splash is repeated on each tick of the explosion.
		Splash(missile, origin, { missile.damage, missile.damage }, true);
		if (missile.range <= 0)
			EndWithLight(missile);
	} else {
		Move(missile, { missile.damage, missile.damage }, false, false);
		SeekTarget(missile, false);
		LightFollows(missile, 8);
		if (missile.range == 0)
			Explode(missile, Graphic(MissileGraphicId::BigExplosion));
	}
	PutMissile(missile);
}

void ProcessNovaBall(Missile &missile)
{
	missile.range--;
	const int range = missile.range;
	Move(missile, { missile.damage, missile.damage }, false, false);
	// A hit does not use the ball up: the range saved before the move is put back, and the ball
	// flies on. A range cut short without a hit stands and ends it.
	if (missile.hitFlag)
		missile.range = range;
	// On the tile kept in aux1 and aux2, a shrine does not stop the ball either.
	if (missile.position.tile.x == missile.aux1 && missile.position.tile.y == missile.aux2) {
		if (const DungeonObject *object = FindObjectAtTile(TileOf(missile), true); object != nullptr && (object->type == OBJ_SHRINEL || object->type == OBJ_SHRINER))
			missile.range = range;
	}
	if (missile.range <= 0)
		missile.deleteFlag = true;
	PutMissile(missile);
}

void ProcessLightning(Missile &missile)
{
	missile.range--;
	const int range = missile.range;
	// The segment on the starting tile is shown but does not strike.
	if (missile.position.tile != missile.position.start)
		CheckMissileCollision(missile, DamageTypeOf(missile), missile.damage, missile.damage, true, TileOf(missile), false);
	// A struck target does not shorten the segment's life, so it can strike again on later ticks.
	if (missile.hitFlag)
		missile.range = range;
	if (missile.range <= 0)
		EndWithLight(missile);
	PutMissile(missile);
}

void ProcessLightningTrail(Missile &missile, int damage)
{
	missile.range--;
	const Point start = StartOf(missile);
	const bool sourceless = missile.source == -1;
	MoveMissile(
	    missile,
	    [&](Point tile) {
		    // A trail without a source may begin on a tile that blocks missiles, so that tile is
		    // let through. For other trails the start is tested like the rest.
		    if (sourceless && tile == start)
			    return true;
		    // Outside the map there is no piece: the trail passes, and the walk ends it next tick.
		    if ((TilePieceFlags(tile) & PieceBlocksMissiles) != 0) {
			    missile.range = 0;
			    return false;
		    }
		    return true;
	    },
	    false);
	const Point tile = TileOf(missile);
	// aux1 and aux2 remember the last tile that got a segment. Without them a slow trail would
	// pile up several segments on one tile. The trail deals no damage itself; its segments do.
	if (InGrid(tile) && (TilePieceFlags(tile) & PieceBlocksMissiles) == 0 && (tile.x != missile.aux1 || tile.y != missile.aux2)) {
		SpawnMissile(tile, start, 0, TrailSegment(missile), missile.targetKind, missile.source, damage, missile.spellLevel, &missile);
		missile.aux1 = tile.x;
		missile.aux2 = tile.y;
	}
	if (missile.range <= 0)
		missile.deleteFlag = true;
}

void ProcessLightningBow(Missile &missile)
{
	ProcessLightningTrail(missile, missile.damage);
}

// Range drops here and again in ProcessLightningTrail, so a range of 10 lasts five ticks. The
// damage is drawn on each tick, even when no new tile is reached, and so differs from segment to
// segment.
void ProcessLightningControl(Missile &missile)
{
	missile.range--;
	int damage = 0;
	if (missile.source == -1) {
		// On level 5 this gives 10 to 14.
		damage = GameRandomBelow(LevelNumber()) + 2 * LevelNumber();
	} else if (missile.targetKind == TargetKind::Players) {
		const DamageRange range = SourceMonsterDamage(missile);
		// The + 1 makes the maximum reachable: a monster with 4 to 10 deals an even number from 8
		// to 20.
		damage = 2 * (range.minimum + GameRandomBelow(range.maximum - range.minimum + 1));
	} else {
		// A source level of 10 draws 0 to 9, then adds 0 or 1 and 2, which makes 2 to 12 before
		// the factor of 64, or 128 to 768.
		const int level = GameRandomBelow(SourceLevel(missile));
		damage = (level + GameRandomBelow(2) + 2) * 64;
	}
	ProcessLightningTrail(missile, damage);
}

void ProcessChainLightning(Missile &missile)
{
	const Point tile = TileOf(missile);
	const Point target { missile.aux1, missile.aux2 };
	// The damage of 1 is only a filler, as ProcessLightningControl works out its own.
	SpawnMissile(tile, target, DirectionTo(tile, target), MissileID::LightningControl, TargetKind::Monsters, missile.source, 1, missile.spellLevel);
	// Spell level 5 searches rings 1 to 8, and from level 15 on the limit of 18 holds. The target
	// tile is not left out, so a monster there within reach draws a second bolt.
	CrawlRings(1, std::min(missile.spellLevel + 3, 18), [&](Point displacement) {
		const Point candidate { tile.x + displacement.x, tile.y + displacement.y };
		if (InGrid(candidate) && MonsterMap[candidate.x][candidate.y] > 0)
			SpawnMissile(tile, candidate, DirectionTo(tile, candidate), MissileID::LightningControl, TargetKind::Monsters, missile.source, 1, missile.spellLevel);
		return true;
	});
	missile.range--;
	if (missile.range <= 0)
		missile.deleteFlag = true;
}

void ProcessSpectralArrow(Missile &missile)
{
	MissileID kind = MissileID::Arrow;
	TargetKind target = TargetKind::Players;
	int direction = 0;
	if (const Player *player = GetMissileSourcePlayer(missile); player != nullptr) {
		target = TargetKind::Monsters;
		direction = player->_pDir;
		// For these bows the minimum lightning damage is a selector from 0 to 3, not an amount.
		// Any other value fires a plain arrow.
		switch (player->_pILMinDam) {
		case 0: kind = MissileID::FireballBow; break;
		case 1: kind = MissileID::LightningBow; break;
		case 2: kind = MissileID::ChargedBoltBow; break;
		case 3: kind = MissileID::HolyBoltBow; break;
		default: break;
		}
	}
	const int shots = kind == MissileID::ChargedBoltBow ? 3 : 1;
	for (int i = 0; i < shots; ++i)
		SpawnMissile(TileOf(missile), { missile.aux1, missile.aux2 }, direction, kind, target, missile.source, missile.damage, missile.aux3);
	missile.range--;
	if (missile.range <= 0)
		missile.deleteFlag = true;
}

void ProcessHorkSpawn(Missile &missile)
{
	missile.range--;
	// Checked with zero damage on the current tile before moving; if this ends the range, the
	// monster is summoned at once.
	CheckMissileCollision(missile, DamageTypeOf(missile), 0, 0, false, TileOf(missile), false);
	if (missile.range > 0) {
		missile.distance++;
		missile.position.traveled.x += missile.position.velocity.x;
		missile.position.traveled.y += missile.position.velocity.y;
		UpdateMissilePosition(missile);
	} else {
		missile.deleteFlag = true;
		// Tries the missile's own tile first and then its neighbours. If all are occupied or off
		// the map, nothing is summoned.
		if (const std::optional<Point> tile = FindTileByCrawl([](Point candidate) { return InGrid(candidate) && !IsTileOccupied(candidate); }, TileOf(missile), 0, 1))
			SummonMonster(*tile, missile.aux1, 1);
	}
	PutMissile(missile);
}

namespace {

/// The charging monster is drawn from a tile further down the screen so that it sorts correctly.
void ShiftRhinoDrawTile(Missile &missile, const Monster &monster)
{
	Point step;
	Displacement shift;
	// Each shift cancels the screen distance of its tile step, so the monster does not appear to
	// jump. The remaining directions need no change.
	switch (missile.direction) {
	case 0:
	case 1:
	case 7:
		step = { 1, 1 };
		shift = { 0, -32 };
		break;
	case 2:
		step = { 0, 1 };
		shift = { 32, -16 };
		break;
	case 6:
		step = { 1, 0 };
		shift = { -32, -16 };
		break;
	default: return;
	}
	const Point stepped { missile.position.tile.x + step.x, missile.position.tile.y + step.y };
	if (!IsTileAvailableForMonster(monster, stepped))
		return;
	missile.position.tile = ToTile(stepped);
	missile.position.offset.x += shift.x;
	missile.position.offset.y += shift.y;
}

} // namespace

void ProcessRhino(Missile &missile)
{
	Monster *monster = GetMissileSourceMonster(missile);
	// The missile lives only as long as the charge. If something else took the monster out of that
	// mode, its position must not be touched here.
	if (monster == nullptr || monster->mode != MonsterMode::Charge) {
		missile.deleteFlag = true;
		return;
	}
	// Works the tile out again from the distance travelled, which undoes the drawing shift of the
	// previous tick before the map cell is cleared.
	UpdateMissilePosition(missile);
	// The cell is emptied first so that the monster does not block its own way.
	if (const Point tile = TileOf(missile); InGrid(tile))
		MonsterMap[tile.x][tile.y] = 0;
	const bool snake = monster->aiId() == MonsterAiId::Snake;
	Point lookAhead {};
	MissilePosition &position = missile.position;
	if (snake) {
		// Snakes look one step ahead: two velocities are added, the tile is read, and one is taken
		// back, for a net advance of one.
		position.traveled.x += 2 * position.velocity.x;
		position.traveled.y += 2 * position.velocity.y;
		UpdateMissilePosition(missile);
		lookAhead = TileOf(missile);
		position.traveled.x -= position.velocity.x;
		position.traveled.y -= position.velocity.y;
	} else {
		position.traveled.x += position.velocity.x;
		position.traveled.y += position.velocity.y;
	}
	UpdateMissilePosition(missile);
	const Point tile = TileOf(missile);
	// A snake also stops when the tile ahead is taken or its animation reaches the last frame.
	const bool goesOn = IsTileAvailableForMonster(*monster, tile)
	    && (!snake || (IsTileAvailableForMonster(*monster, lookAhead) && missile.animFrame < missile.animLength));
	if (goesOn) {
		monster->position.tile = monster->position.future = monster->position.old = ToTile(tile);
		ActorPositionClearOffsets(monster->position);
		SetMonsterMapCell(*monster, tile, true);
		if (monster->isUnique())
			ChangeLightPosition(missile.lightId, tile);
		ShiftRhinoDrawTile(missile, *monster);
		PutMissile(missile);
		return;
	}
	// The monster's own tile is still the last one it could enter, since it is updated only when
	// the charge goes on. The blocked tile is passed beside it.
	EndMonsterCharge(*monster, missile.direction, monster->tile(), tile, StartOf(missile));
	missile.deleteFlag = true;
}

void ProcessAcidSplate(Missile &missile)
{
	// Holds on the first tick when the range starts at the animation's length. Because the range
	// drops right afterwards, the shift is made once.
	if (missile.range == missile.animLength) {
		missile.position.tile = { static_cast<uint8_t>(missile.position.tile.x + 1), static_cast<uint8_t>(missile.position.tile.y + 1) };
		missile.position.offset.y -= 32;
	}
	missile.range--;
	if (missile.range > 0) {
		PutMissile(missile);
		return;
	}
	missile.deleteFlag = true;
	const Monster *monster = GetMissileSourceMonster(missile);
	// The puddle deals 2 if the source monster is found and has level 2 or more, otherwise 1.
	const int damage = monster != nullptr && monster->data().level >= 2 ? 2 : 1;
	SpawnMissile(TileOf(missile), { 0, 0 }, 0, MissileID::AcidPuddle, TargetKind::Players, missile.source, damage, missile.spellLevel);
}

void ProcessAcidPuddle(Missile &missile)
{
	missile.range--;
	const int range = missile.range;
	CheckMissileCollision(missile, DamageTypeOf(missile), missile.damage, missile.damage, true, TileOf(missile), false);
	// Undoes whatever the collision check did to the range, so victims do not use up the puddle.
	missile.range = range;
	if (missile.range <= 0) {
		// The puddle has two stages. When direction 0 runs out, it plays the frames of direction 1
		// for their full length, still doing damage, and only then goes.
		if (missile.direction == 0) {
			missile.direction = 1;
			SetMissileSprite(missile, missile.graphic);
			missile.range = missile.animLength;
		} else {
			missile.deleteFlag = true;
		}
	}
	PutMissile(missile);
}

void ProcessBigExplosion(Missile &missile)
{
	missile.range--;
	if (missile.range <= 0)
		EndWithLight(missile);
	PutMissile(missile);
}

void ProcessMissileExplosion(Missile &missile)
{
	// Indexed by the tick count in aux1; the trailing zeros keep a long explosion dark.
	static constexpr std::array<int, 15> Radii { 9, 10, 11, 12, 11, 10, 8, 6, 4, 2, 1, 0, 0, 0, 0 };
	missile.range--;
	if (missile.range <= 0) {
		EndWithLight(missile);
		return;
	}
	ProcessExplosionLight(missile, Radii, false);
	PutMissile(missile);
}

void ProcessWeaponExplosion(Missile &missile)
{
	static constexpr std::array<int, 10> Radii { 9, 10, 11, 12, 11, 10, 8, 6, 4, 2 };
	missile.range--;
	// Runs before the end test, so the light exists by the time EndWithLight is reached, even for
	// an explosion that lasts a single tick.
	ProcessExplosionLight(missile, Radii, true);
	if (missile.range > 0)
		PutMissile(missile);
	else
		EndWithLight(missile);
}

} // namespace morvellian

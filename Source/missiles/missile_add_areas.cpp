// The creation handlers of the missiles that hit an area, build walls and waves, control their segments,
// burst as novas, sweep the apocalypse, wait as runes, stand guard or flash, and the one-tick effects.
#include "missiles/missile_add_handlers.hpp"

#include <algorithm>

#include "engine/lifecycle.hpp"
#include "engine/path_finding.hpp"
#include "engine/random.hpp"
#include "levels/level_pieces.hpp"
#include "missiles/missile_handler_support.hpp"
#include "missiles/missile_hits.hpp"
#include "missiles/missile_motion.hpp"
#include "missiles/missile_processing.hpp"
#include "missiles/player_item_services.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_movement.hpp"
#include "objects/object.hpp"
#include "players/player.hpp"
#include "view/lighting.hpp"

namespace morvellian {

using namespace missile_handlers;

namespace {

/// The rune's place: a free tile within 9 of the destination it can be thrown to; none removes the rune.
void PlaceRune(Missile &missile, AddMissileParameter &parameter, MissileID released)
{
	const Point destination = DestinationOf(parameter);
	// The path is tested to the tile aimed at, not to the tile the rune finally takes, which the
	// crawl may pick further off.
	if (!IsMissilePathClear(StartOf(missile), destination)) {
		missile.deleteFlag = true;
		return;
	}
	const std::optional<Point> tile = FindTileByCrawl(
	    [](Point candidate) {
		    // InGrid has to stay the first test, because DungeonFlagMap is indexed with the
		    // candidate.
		    return InGrid(candidate) && FindObjectAtTile(candidate, true) == nullptr && (DungeonFlagMap[candidate.x][candidate.y] & 0x01) == 0
		        && !IsTileSolid(candidate);
	    },
	    destination, 0, 9);
	if (!tile) {
		missile.deleteFlag = true;
		return;
	}
	missile.position.tile = ToTile(*tile);
	// aux1 carries the id of the missile to release, as a plain number. Only `tile` moved to the
	// rune's place; `position.start` still holds the point it was thrown from.
	missile.aux1 = static_cast<int>(released);
	missile.lightId = AddLight(*tile, 8);
}

/// The source monster's type selects a coloured explosion.
void RecolourExplosion(Missile &missile)
{
	// Missiles aimed at monsters and missiles without a source keep the graphic they were spawned
	// with, as do monster types outside the four cases.
	if (missile.targetKind == TargetKind::Monsters || missile.source < 0)
		return;
	switch (SourceMonsterType(missile)) {
	case MT_SUCCUBUS: SetMissileSprite(missile, Graphic(MissileGraphicId::BloodStarExplosion)); break;
	case MT_SNOWWICH: SetMissileSprite(missile, Graphic(MissileGraphicId::BloodStarBlueExplosion)); break;
	case MT_HLSPWN: SetMissileSprite(missile, Graphic(MissileGraphicId::BloodStarRedExplosion)); break;
	case MT_SOLBRNR: SetMissileSprite(missile, Graphic(MissileGraphicId::BloodStarYellowExplosion)); break;
	default: break;
	}
}

/// The flash's damage for a player: level + 1 plus that many draws below 20, grown by the spell level,
/// then by half.
int PlayerFlashDamage(const Missile &missile)
{
	const int level = SourceLevel(missile);
	int damage = level + 1;
	// At level 9 the base is 10 and ten draws of 0-19 are added, giving 10 to 200 before the spell
	// level's growth. Without growth the final half makes that 15 to 300.
	for (int i = 0; i < level + 1; ++i)
		damage += GameRandomBelow(20);
	damage = GrowByEighths(damage, missile.spellLevel);
	return damage + damage / 2;
}

/// The sum of `count` draws below `n`.
int SumOfDraws(int count, int n)
{
	int sum = 0;
	for (int i = 0; i < count; ++i)
		sum += GameRandomBelow(n);
	return sum;
}

// Tells whether a guardian can stand on the tile. InGrid must come first because MonsterMap and
// DungeonFlagMap are indexed with the tile. The path from the caster's tile is tested last, for
// tiles that passed everything else.
bool IsFreeForGuardian(Point tile, Point start)
{
	if (!InGrid(tile) || MonsterMap[tile.x][tile.y] != 0 || FindObjectAtTile(tile, true) != nullptr || (DungeonFlagMap[tile.x][tile.y] & 0x01) != 0)
		return false;
	if ((TilePieceFlags(tile) & (PieceSolid | PieceBlocksMissiles)) != 0)
		return false;
	return IsMissilePathClear(start, tile);
}

} // namespace

// For a player's missile the 3 by 3 tiles around it are hit at once, here in the handler, with a
// damage worked out anew. For a trap's or a monster's missile this block is skipped and the damage
// stays as passed.
void AddBigExplosion(Missile &missile, AddMissileParameter &parameter)
{
	(void)parameter;
	if (missile.source != -1 && missile.targetKind != TargetKind::Players && GetMissileSourcePlayer(missile) != nullptr) {
		missile.damage = PlayerSpellPower(missile);
		const Point tile = TileOf(missile);
		for (int x = tile.x - 1; x <= tile.x + 1; ++x) {
			for (int y = tile.y - 1; y <= tile.y + 1; ++y)
				CheckMissileCollision(missile, DamageTypeOf(missile), missile.damage, missile.damage, false, { x, y }, true);
		}
	}
	missile.lightId = AddLight(StartOf(missile), 8);
	missile.direction = 0;
	// SetMissileSprite supplies animLength, so the lifetime can be derived from it only
	// afterwards. A 10-frame length gives a range of 9.
	SetMissileSprite(missile, missile.graphic);
	missile.range = missile.animLength - 1;
}

void AddMissileExplosion(Missile &missile, AddMissileParameter &parameter)
{
	// Recolouring can swap the sprite and with it animLength, which becomes the range at the end,
	// so it has to come first.
	RecolourExplosion(missile);
	const Missile *parent = parameter.parent;
	if (parent == nullptr) {
		// Without a parent there is nothing to explode.
		missile.deleteFlag = true;
		return;
	}
	// Tile, start, offset and travel are taken over together, so the explosion appears exactly
	// where the parent had got to and not at the middle of a tile.
	missile.position.tile = parent->position.tile;
	missile.position.start = parent->position.start;
	missile.position.offset = parent->position.offset;
	missile.position.traveled = parent->position.traveled;
	missile.range = missile.animLength;
}

void AddWeaponExplosion(Missile &missile, AddMissileParameter &parameter)
{
	const bool fire = parameter.destination.x == 1;
	// A damage of 0 or less skips the hit but still shows the explosion.
	if (missile.damage > 0)
		CheckMissileCollision(missile, fire ? DamageType::Fire : DamageType::Lightning, missile.damage, missile.damage, false, TileOf(missile), true);
	SetMissileSprite(missile, Graphic(fire ? MissileGraphicId::MagmaBallExplosion : MissileGraphicId::ChargedBolt));
	missile.range = missile.animLength - 1;
}

// Stands on the destination and ignores the source: AddVhorakApocalypse spawns it from { 0, 0 }
// with the player's tile as destination.
void AddApocalypseBoom(Missile &missile, AddMissileParameter &parameter)
{
	missile.position.tile = missile.position.start = parameter.destination;
	missile.range = missile.animLength;
}

// Acts as a launcher: it spawns a boom on the `position.future` tile of each active player that
// the start has a clear path to, then flags itself for deletion. With no such player nothing is
// spawned, and the call still does not count as refused.
void AddVhorakApocalypse(Missile &missile, AddMissileParameter &parameter)
{
	(void)parameter;
	for (Player &player : PlayerTable) {
		if (!player._pActive)
			continue;
		const Point target = ToPoint(player.position.future);
		if (!IsMissilePathClear(StartOf(missile), target))
			continue;
		SpawnMissile({ 0, 0 }, target, 0, MissileID::VhorakApocalypseBoom, missile.targetKind, missile.source, missile.damage, 0);
	}
	missile.deleteFlag = true;
}

// Sets off four explosions on a fixed 2 by 2 block of tiles, whatever source and destination it
// was given. For a player's missile their 3 by 3 areas together cover x 79-82 and y 61-64, and the
// four middle tiles are tested by all four.
void AddOpenNest(Missile &missile, AddMissileParameter &parameter)
{
	for (const Point from : { Point { 80, 62 }, Point { 80, 63 }, Point { 81, 62 }, Point { 81, 63 } })
		SpawnMissile(from, { 80, 62 }, parameter.direction, MissileID::BigExplosion, missile.targetKind, missile.source, missile.damage, 0);
	missile.deleteFlag = true;
}

void AddFireWall(Missile &missile, AddMissileParameter &parameter)
{
	// A player's wall scales with the player's level, a trap's or a monster's with the level
	// number.
	const int level = missile.source >= 0 && GetMissileSourcePlayer(missile) != nullptr ? SourceLevel(missile) : LevelNumber();
	const int first = GameRandomBelow(10);
	const int second = GameRandomBelow(10);
	// With level 10 and draws of 3 and 4 this is (3 + 4 + 2 + 10) * 8 = 152.
	missile.damage = (first + second + 2 + level) * 8;
	SetMissileVelocity(missile, DestinationOf(parameter), 16);
	// Spell level 0 gives 10 and a range of 160 ticks; spell level 3 gives 40 and 640 ticks. Walls
	// of traps and monsters add the level number before the factor of 16.
	int lifetime = missile.spellLevel >= 1 ? 10 * missile.spellLevel + 10 : 10;
	if (missile.targetKind == TargetKind::Players || missile.source < 0)
		lifetime += LevelNumber();
	missile.range = 16 * lifetime;
	// `range` is the remaining lifetime, so aux1 is the value it has once animLength ticks have
	// passed.
	missile.aux1 = missile.range - missile.animLength;
}

void AddFlameWave(Missile &missile, AddMissileParameter &parameter)
{
	missile.damage = GameRandomBelow(10) + SourceLevel(missile) + 1;
	SetMissileVelocity(missile, DestinationOf(parameter), 16);
	missile.range = 255;
	// `position.start` keeps the launch tile. The step of one tile on both axes and the 32 pixels
	// taken off the offset belong together; changing one without the other moves the picture.
	missile.position.tile = { static_cast<uint8_t>(missile.position.tile.x + 1), static_cast<uint8_t>(missile.position.tile.y + 1) };
	missile.position.offset.y -= 32;
}

// Only stores the destination, because the parameter object does not outlive SpawnMissile. AddNova
// and AddChainLightning likewise keep it in aux1 and aux2 with a range of 1.
void AddFlameWaveControl(Missile &missile, AddMissileParameter &parameter)
{
	missile.aux1 = parameter.destination.x;
	missile.aux2 = parameter.destination.y;
	missile.range = 1;
	missile.animFrame = 4;
}

void AddLightningControl(Missile &missile, AddMissileParameter &parameter)
{
	missile.aux1 = missile.position.start.x;
	missile.aux2 = missile.position.start.y;
	SetMissileVelocity(missile, DestinationOf(parameter), 32);
	missile.range = 256;
	// Frames count from 1, so a draw of 0-7 starts the animation at one of the frames 1 to 8.
	missile.animFrame = GameRandomBelow(8) + 1;
}

void AddLightning(Missile &missile, AddMissileParameter &parameter)
{
	// `start` becomes the destination while `tile` stays where the segment was spawned; the
	// parent's offset and travel then line the segment up with the missile that laid it.
	missile.position.start = parameter.destination;
	if (const Missile *parent = parameter.parent; parent != nullptr) {
		missile.position.offset = parent->position.offset;
		missile.position.traveled = parent->position.traveled;
	}
	missile.animFrame = GameRandomBelow(8) + 1;
	// The -1 case must come first: a trap's missile also has target kind Players, but it has no
	// source monster whose type could be asked for. For a player, spell level 5 gives 5 / 2 + 6 =
	// 8 ticks.
	if (missile.source == -1)
		missile.range = 8;
	else if (missile.targetKind == TargetKind::Players)
		missile.range = SourceMonsterType(missile) == MT_FAMILIAR ? 8 : 10;
	else
		missile.range = missile.spellLevel / 2 + 6;
	missile.lightId = AddLight(TileOf(missile), 4);
}

void AddLightningWall(Missile &missile, AddMissileParameter &parameter)
{
	SetMissileVelocity(missile, DestinationOf(parameter), 16);
	missile.animFrame = GameRandomBelow(8) + 1;
	// Spell level 0 lasts 255 ticks and spell level 2 lasts 765.
	missile.range = 255 * (missile.spellLevel + 1);
	if (missile.source == -1) {
		missile.aux1 = missile.position.start.x;
		missile.aux2 = missile.position.start.y;
	} else if (missile.targetKind != TargetKind::Players) {
		// For a player's wall aux1 and aux2 hold the player's own tile, which can differ from the
		// tile the missile starts on. A monster's wall takes neither branch and keeps 0 in both.
		const Point tile = SourceTile(missile);
		missile.aux1 = tile.x;
		missile.aux2 = tile.y;
	}
}

void AddInfernoControl(Missile &missile, AddMissileParameter &parameter)
{
	AimMissileAtDirection(missile, parameter);
	SetMissileVelocity(missile, DestinationOf(parameter), 32);
	missile.aux1 = missile.position.start.x;
	missile.aux2 = missile.position.start.y;
	missile.range = 256;
}

void AddInferno(Missile &missile, AddMissileParameter &parameter)
{
	// Must be read before the roll below replaces the damage. A damage of 3 passed in gives aux2
	// 15 and a lifetime of 35 ticks.
	missile.aux2 = 5 * missile.damage;
	missile.position.start = parameter.destination;
	if (const Missile *parent = parameter.parent; parent != nullptr) {
		missile.position.offset = parent->position.offset;
		missile.position.traveled = parent->position.traveled;
	}
	missile.range = missile.aux2 + 20;
	missile.lightId = AddLight(StartOf(missile), 1);
	if (missile.targetKind != TargetKind::Monsters) {
		missile.damage = RollSourceMonsterDamage(missile);
	} else {
		// At level 10 the draws add up to 0-10, so the base is 16 to 96 and the damage with its
		// extra half 24 to 144.
		const int first = GameRandomBelow(SourceLevel(missile));
		const int base = (first + GameRandomBelow(2)) * 8 + 16;
		missile.damage = base + base / 2;
	}
}

void AddNova(Missile &missile, AddMissileParameter &parameter)
{
	missile.aux1 = parameter.destination.x;
	missile.aux2 = parameter.destination.y;
	if (missile.source == -1) {
		// On level number 9 three draws of 0-2 plus 4 give 4 to 10.
		missile.damage = SumOfDraws(3, 3) + LevelNumber() / 2;
	} else {
		// Five draws of 0-5 give 0-25. A source of level 11 then has (0 + 11 + 5) / 2 = 8 up to
		// (25 + 11 + 5) / 2 = 20 before the spell level's growth.
		const int draws = SumOfDraws(5, 6);
		missile.damage = GrowByEighths((draws + SourceLevel(missile) + 5) / 2, missile.spellLevel);
	}
	missile.range = 1;
}

void AddChainLightning(Missile &missile, AddMissileParameter &parameter)
{
	missile.aux1 = parameter.destination.x;
	missile.aux2 = parameter.destination.y;
	missile.range = 1;
}

void AddApocalypse(Missile &missile, AddMissileParameter &parameter)
{
	(void)parameter;
	const Point start = StartOf(missile);
	missile.aux1 = 8;
	// The square around the start is clipped to 1 .. MapSize - 1, with y in aux2-aux3 and x in
	// aux4-aux5. From (5, 50) it spans x 1-13 and y 42-58. aux6 begins as a copy of the lowest x.
	missile.aux2 = std::max(start.y - 8, 1);
	missile.aux3 = std::min(start.y + 8, MapSize - 1);
	missile.aux4 = std::max(start.x - 8, 1);
	missile.aux5 = std::min(start.x + 8, MapSize - 1);
	missile.aux6 = missile.aux4;
	missile.range = 255;
	const int level = SourceLevel(missile);
	// Equal to rolling one six-sided die per level: level 10 gives 10 to 60.
	missile.damage = level + SumOfDraws(level, 6);
}

void AddRingOfFire(Missile &missile, AddMissileParameter &parameter)
{
	(void)parameter;
	missile.aux1 = missile.position.start.x;
	missile.aux2 = missile.position.start.y;
	missile.range = 7;
}

void AddWallControl(Missile &missile, AddMissileParameter &parameter)
{
	const Point start = StartOf(missile);
	const std::optional<Point> tile = FindTileByCrawl(
	    [&](Point candidate) {
		    // The caster's own tile is excluded, so the wall cannot be centred on it.
		    return candidate != start && (TilePieceFlags(candidate) & PieceBlocksMissiles) == 0 && IsMissilePathClear(start, candidate);
	    },
	    DestinationOf(parameter), 0, 5);
	if (!tile) {
		missile.deleteFlag = true;
		parameter.cancelled = true;
		return;
	}
	// Both coordinate pairs begin on the same tile, and the two directions point two of eight
	// steps to either side of the cast. Direction 0 gives (0 - 2) & 7 = 6 and 2; the mask also
	// wraps negative values into 0-7.
	missile.aux1 = missile.aux5 = tile->x;
	missile.aux2 = missile.aux6 = tile->y;
	missile.aux3 = (parameter.direction - 2) & 7;
	missile.aux4 = (parameter.direction + 2) & 7;
	missile.range = 7;
}

void AddRuneOfFire(Missile &missile, AddMissileParameter &parameter)
{
	PlaceRune(missile, parameter, MissileID::BigExplosion);
}

void AddRuneOfImmolation(Missile &missile, AddMissileParameter &parameter)
{
	PlaceRune(missile, parameter, MissileID::Immolation);
}

void AddRuneOfLight(Missile &missile, AddMissileParameter &parameter)
{
	// Runes laid by a trap or a monster count as level 0. The damage is rolled when the rune is
	// laid: level 20 with draws of 4 and 5 gives (20 + 4 + 5 + 2) * 16 = 496.
	const int level = missile.source != -1 && missile.targetKind != TargetKind::Players ? SourceLevel(missile) : 0;
	const int first = GameRandomBelow(10);
	const int second = GameRandomBelow(10);
	missile.damage = (level + first + second + 2) * 16;
	PlaceRune(missile, parameter, MissileID::LightningWall);
}

void AddRuneOfNova(Missile &missile, AddMissileParameter &parameter)
{
	PlaceRune(missile, parameter, MissileID::Nova);
}

void AddRuneOfStone(Missile &missile, AddMissileParameter &parameter)
{
	PlaceRune(missile, parameter, MissileID::StoneCurse);
}

void AddFlashBottom(Missile &missile, AddMissileParameter &parameter)
{
	(void)parameter;
	if (missile.source == -1) {
		missile.damage = LevelNumber() / 2;
	} else if (missile.targetKind == TargetKind::Players) {
		const Monster *monster = GetMissileSourceMonster(missile);
		// A source slot that yields no monster leaves a flash without damage.
		missile.damage = monster != nullptr ? 2 * GetMonsterLevel(*monster, GameDifficulty) : 0;
	} else {
		missile.damage = PlayerFlashDamage(missile);
	}
	missile.range = 19;
}

void AddFlashTop(Missile &missile, AddMissileParameter &parameter)
{
	(void)parameter;
	// Unlike AddFlashBottom, a missile not aimed at monsters keeps the damage passed in. For a
	// player the damage is drawn afresh, so the two flashes of one cast may differ.
	if (missile.targetKind == TargetKind::Monsters)
		missile.damage = missile.source != -1 ? PlayerFlashDamage(missile) : LevelNumber() / 2;
	missile.preFlag = true;
	missile.range = 19;
}

void AddGuardian(Missile &missile, AddMissileParameter &parameter)
{
	const Point start = StartOf(missile);
	const std::optional<Point> tile = FindTileByCrawl([&](Point candidate) { return IsFreeForGuardian(candidate, start); }, DestinationOf(parameter), 0, 5);
	if (!tile) {
		missile.deleteFlag = true;
		parameter.cancelled = true;
		return;
	}
	// `start` moves along with `tile`, so the guardian's origin is the place it stands on and not
	// the caster's tile.
	missile.position.tile = missile.position.start = ToTile(*tile);
	missile.lightId = AddLight(*tile, 1);
	missile.aux3 = 1;
	// Spell level 3 with source level 20 gives 16 * (3 + 10) = 208 ticks. The inner cap limits the
	// lifetime to 480, and the outer floor lifts very low values to 30.
	missile.range = std::max(30, 16 * std::min(missile.spellLevel + SourceLevel(missile) / 2, 30));
	missile.aux1 = missile.range - missile.animLength;
}

void AddResurrectBeam(Missile &missile, AddMissileParameter &parameter)
{
	missile.position.tile = missile.position.start = parameter.destination;
	const auto resurrect = Graphic(MissileGraphicId::Resurrect);
	// The lifetime comes from the Resurrect graphic, not from the beam's own sprite. The bounds
	// test guards the table lookup; a graphic outside the table gives range 0.
	missile.range = resurrect < GetMissileDataCount() ? GetMissileFrameLength(GetMissileSpriteData(resurrect), 0) : 0;
}

} // namespace morvellian

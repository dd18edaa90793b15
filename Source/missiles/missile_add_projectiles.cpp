// The creation handlers of the missiles that fly: arrows, bolts, balls, acid, the charging monster and the
// random spell.
#include "missiles/missile_add_handlers.hpp"

#include <algorithm>

#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "missiles/missile_handler_support.hpp"
#include "missiles/missile_hits.hpp"
#include "missiles/missile_motion.hpp"
#include "missiles/missile_processing.hpp"
#include "monsters/monster.hpp"
#include "players/player.hpp"
#include "menus/engine_services.hpp"
#include "view/lighting.hpp"

namespace morvellian {

using namespace missile_handlers;

namespace {

/// The four attack-speed bits of the player's items, read together as a number 0..15.
int AttackSpeedBits(const Player &player)
{
	// Bits 17 to 20 end up as bits 0 to 3: bit 17 alone gives 1, bits 17 and 20 together give 9.
	return static_cast<int>((static_cast<uint32_t>(player._pIFlags) >> 17) & 0xF);
}

/// The arrow bonus of a class: class 1 a quarter of the levels past the first, classes 0 and 4 an eighth.
int ArrowClassBonus(const Player &player, int level)
{
	// The division drops the remainder: for 25 passed in, class 1 gets 6 and classes 0 and 4 get
	// 3. AddElementalArrow passes the full level and the other callers one less, so their bonus
	// steps fall on different levels.
	switch (player._pClass) {
	case 1: return level / 4;
	case 0:
	case 4: return level / 8;
	default: return 0;
	}
}

void SetFrameDirection(Missile &missile, Point destination)
{
	// The direction picks the frame here and not the sprite list. Frames count from 1, so
	// direction 0 shows frame 1.
	missile.animFrame = GetDirection16(StartOf(missile), destination) + 1;
}

bool IsSnakeType(int type)
{
	return type == MT_NSNAKE || type == MT_RSNAKE || type == MT_BSNAKE || type == MT_GSNAKE;
}

/// The start, or the source player's tile for a missile with a source.
void StoreLaunchTile(Missile &missile)
{
	const Point tile = missile.source < 0 ? StartOf(missile) : SourceTile(missile);
	missile.aux1 = tile.x;
	missile.aux2 = tile.y;
}

// Shared by the spell and the bow version. `keepPlayerDamage` matters only for missiles aimed at
// monsters; any other charged bolt gets a damage of 15.
void AddChargedBoltWithDamage(Missile &missile, AddMissileParameter &parameter, bool keepPlayerDamage)
{
	missile.wanderIndex = GameRandomBelow(15) + 1;
	if (missile.targetKind == TargetKind::Monsters) {
		// A magic of 40 gives a draw below 10 plus 1, so 1 to 10.
		if (!keepPlayerDamage)
			missile.damage = GameRandomBelow(SourceMagic(missile) / 4) + 1;
	} else {
		missile.damage = 15;
	}
	AimMissileAtDirection(missile, parameter);
	missile.animFrame = GameRandomBelow(8) + 1;
	missile.lightId = AddLight(StartOf(missile), 5);
	SetMissileVelocity(missile, DestinationOf(parameter), 8);
	missile.aux1 = 5;
	missile.aux2 = parameter.direction;
	missile.range = 256;
}

void AddSeekingSpirit(Missile &missile, AddMissileParameter &parameter)
{
	const Point destination = DestinationOf(parameter);
	SetMissileVelocity(missile, destination, 16);
	// The sprite is chosen by direction, so the direction has to be stored before SetMissileSprite
	// runs.
	missile.direction = DirectionTo(StartOf(missile), destination);
	SetMissileSprite(missile, missile.graphic);
	missile.aux1 = missile.position.start.x;
	missile.aux2 = missile.position.start.y;
	// The destination goes to aux4 and aux5, beside the start in aux1 and aux2; aux3 stays 0.
	missile.aux4 = destination.x;
	missile.aux5 = destination.y;
	missile.range = 256;
	missile.lightId = AddLight(StartOf(missile), 8);
}

} // namespace

void AddArrow(Missile &missile, AddMissileParameter &parameter)
{
	// Aiming goes first, because it is handed the parameter whose destination the velocity and the
	// frame are computed from.
	AimMissileAtDirection(missile, parameter);
	int speed = 32;
	if (missile.targetKind == TargetKind::Monsters) {
		if (const Player *player = GetMissileSourcePlayer(missile); player != nullptr) {
			// The random velocity replaces the base of 32 with 16 to 47; the bonuses are added to
			// either. Class 1 at level 21 without the effect reaches 32 + 20 / 4 = 37.
			if (HasAnyOf(player->_pIFlags, ItemSpecialEffect::RandomArrowVelocity))
				speed = 16 + GameRandomBelow(32);
			speed += ArrowClassBonus(*player, player->_pLevel - 1);
			if (AshmournActive)
				speed += AttackSpeedBits(*player);
		}
	}
	SetMissileVelocity(missile, DestinationOf(parameter), speed);
	SetFrameDirection(missile, DestinationOf(parameter));
	missile.range = 256;
}

void AddElementalArrow(Missile &missile, AddMissileParameter &parameter)
{
	AimMissileAtDirection(missile, parameter);
	int speed = 32;
	if (missile.targetKind == TargetKind::Monsters) {
		if (const Player *player = GetMissileSourcePlayer(missile); player != nullptr) {
			speed += ArrowClassBonus(*player, player->_pLevel);
			// The item bits add 0-15 with AshmournActive. Without it the classes that have an
			// arrow bonus lose 1: class 1 at level 20 flies at 32 + 5 - 1 = 36.
			if (AshmournActive)
				speed += AttackSpeedBits(*player);
			else if (player->_pClass == 0 || player->_pClass == 1 || player->_pClass == 4)
				speed -= 1;
		}
	}
	LaunchMissile(missile, DestinationOf(parameter), speed, 5);
}

// Sets no velocity: it keeps the destination and a speed bonus for later and lives for one tick.
// The bonus includes the attack-speed bits whether or not AshmournActive is set, unlike in
// AddArrow.
void AddSpectralArrow(Missile &missile, AddMissileParameter &parameter)
{
	missile.aux1 = parameter.destination.x;
	missile.aux2 = parameter.destination.y;
	missile.aux3 = 0;
	if (missile.source != -1 && missile.targetKind != TargetKind::Players) {
		if (const Player *player = GetMissileSourcePlayer(missile); player != nullptr)
			missile.aux3 = ArrowClassBonus(*player, player->_pLevel - 1) + AttackSpeedBits(*player);
	}
	missile.range = 1;
}

void AddFirebolt(Missile &missile, AddMissileParameter &parameter)
{
	AimMissileAtDirection(missile, parameter);
	int speed = 26;
	// Spell level 10 gives a speed of 36. The bonus stops at 47, so from spell level 24 on the
	// speed stays at 63.
	if (missile.targetKind == TargetKind::Monsters)
		speed = missile.source == -1 ? 16 : 16 + std::min(2 * missile.spellLevel, 47);
	LaunchMissile(missile, DestinationOf(parameter), speed, 8);
	// Zero asks for a roll; any other damage passed in is kept, so a caller can fix it. A player's
	// roll replaces what the trap or monster step left: magic 40 and spell level 3 give 9 to 18.
	if (missile.damage == 0) {
		ApplyTrapOrMonsterDamage(missile);
		if (GetMissileSourcePlayer(missile) != nullptr)
			missile.damage = GameRandomBelow(10) + SourceMagic(missile) / 8 + missile.spellLevel + 1;
	}
}

void AddFireball(Missile &missile, AddMissileParameter &parameter)
{
	AimMissileAtDirection(missile, parameter);
	int speed = 16;
	if (missile.targetKind == TargetKind::Monsters) {
		// The damage passed in is replaced here, unlike in AddFirebolt. The speed reaches its cap
		// of 50 at spell level 17.
		missile.damage = PlayerSpellPower(missile);
		speed = std::min(2 * missile.spellLevel + 16, 50);
	}
	LaunchMissile(missile, DestinationOf(parameter), speed, 8);
}

void AddHolyBolt(Missile &missile, AddMissileParameter &parameter)
{
	AimMissileAtDirection(missile, parameter);
	const int speed = missile.source == -1 ? 16 : std::min(2 * missile.spellLevel + 16, 63);
	LaunchMissile(missile, DestinationOf(parameter), speed, 8);
	// Overrides the damage passed in: a source of level 20 deals 29 to 38.
	missile.damage = GameRandomBelow(10) + SourceLevel(missile) + 9;
}

void AddImmolation(Missile &missile, AddMissileParameter &parameter)
{
	AimMissileAtDirection(missile, parameter);
	const int speed = missile.targetKind == TargetKind::Monsters ? std::min(missile.spellLevel + 16, 50) : 16;
	// Saved and put back around LaunchMissile, so that whatever it stores in aux1 and aux2 does
	// not last. A record fresh from SpawnMissile holds 0 in both.
	const int aux1 = missile.aux1;
	const int aux2 = missile.aux2;
	LaunchMissile(missile, DestinationOf(parameter), speed, 8);
	missile.aux1 = aux1;
	missile.aux2 = aux2;
}

void AddGenericMagicMissile(Missile &missile, AddMissileParameter &parameter)
{
	AimMissileAtDirection(missile, parameter);
	const Point destination = DestinationOf(parameter);
	SetMissileVelocity(missile, destination, 16);
	missile.aux1 = missile.position.start.x;
	missile.aux2 = missile.position.start.y;
	missile.range = 256;
	missile.lightId = AddLight(StartOf(missile), 8);
	if (missile.targetKind != TargetKind::Monsters && missile.source > 0) {
		switch (SourceMonsterType(missile)) {
		case MT_SUCCUBUS: SetMissileSprite(missile, Graphic(MissileGraphicId::BloodStar)); break;
		case MT_SNOWWICH: SetMissileSprite(missile, Graphic(MissileGraphicId::BloodStarBlue)); break;
		case MT_HLSPWN: SetMissileSprite(missile, Graphic(MissileGraphicId::BloodStarRed)); break;
		case MT_SOLBRNR: SetMissileSprite(missile, Graphic(MissileGraphicId::BloodStarYellow)); break;
		default: break;
		}
	}
	// Tested after the recolouring, because the graphic now in place decides whether there are 16
	// directions to choose from.
	if (missile.graphic < GetMissileDataCount() && GetMissileSpriteData(missile.graphic).numFrames == 16) {
		missile.direction = GetDirection16(StartOf(missile), destination);
		SetMissileSprite(missile, missile.graphic);
	}
	if (missile.damage == 0) {
		ApplyTrapOrMonsterDamage(missile);
		if (GetMissileSourcePlayer(missile) != nullptr) {
			const int magic = SourceMagic(missile);
			// Spell level 4 with magic 80 gives 12 + 40 - 10 = 42; there is no draw in it.
			missile.damage = 3 * missile.spellLevel + magic / 2 - magic / 8;
		}
	}
}

void AddAcid(Missile &missile, AddMissileParameter &parameter)
{
	const Point destination = DestinationOf(parameter);
	SetMissileVelocity(missile, destination, 16);
	missile.direction = GetDirection16(StartOf(missile), destination);
	SetMissileSprite(missile, missile.graphic);
	// An intelligence of 3 gives 5 * (3 + 4) = 35 ticks. With AshmournActive a missile that has no
	// velocity ends after one tick, so the velocity must be set before this test.
	missile.range = AshmournActive && HasNoVelocity(missile) ? 1 : 5 * (SourceIntelligence(missile) + 4);
	missile.aux1 = missile.position.start.x;
	missile.aux2 = missile.position.start.y;
	missile.lightId = NoLight;
	ApplyTrapOrMonsterDamage(missile);
	PutMissile(missile);
}

void AddAcidPuddle(Missile &missile, AddMissileParameter &parameter)
{
	(void)parameter;
	missile.lightFlag = true;
	missile.preFlag = true;
	// An intelligence of 2 gives 120 to 134 ticks.
	missile.range = GameRandomBelow(15) + 40 * (SourceIntelligence(missile) + 1);
}

void AddMagmaBall(Missile &missile, AddMissileParameter &parameter)
{
	SetMissileVelocity(missile, DestinationOf(parameter), 16);
	// Three ticks of travel are credited in advance, so the ball begins ahead of its source. This
	// needs the velocity set above, and UpdateMissilePosition must follow so that the place agrees
	// with the travel. The light is still added at the start tile.
	missile.position.traveled.x += 3 * missile.position.velocity.x;
	missile.position.traveled.y += 3 * missile.position.velocity.y;
	UpdateMissilePosition(missile);
	missile.range = AshmournActive && HasNoVelocity(missile) ? 1 : 256;
	missile.aux1 = missile.position.start.x;
	missile.aux2 = missile.position.start.y;
	missile.lightId = AddLight(StartOf(missile), 8);
	ApplyTrapOrMonsterDamage(missile);
}

void AddChargedBolt(Missile &missile, AddMissileParameter &parameter)
{
	AddChargedBoltWithDamage(missile, parameter, false);
}

void AddChargedBoltBow(Missile &missile, AddMissileParameter &parameter)
{
	AddChargedBoltWithDamage(missile, parameter, true);
}

void AddLightningBow(Missile &missile, AddMissileParameter &parameter)
{
	AimMissileAtDirection(missile, parameter);
	SetMissileVelocity(missile, DestinationOf(parameter), 32);
	missile.range = 255;
	missile.animFrame = GameRandomBelow(8) + 1;
	StoreLaunchTile(missile);
	// A damage of 5 passed in becomes 320. AddNovaBall, which stores its launch tile in the same
	// way, leaves the damage alone.
	missile.damage *= 64;
}

void AddNovaBall(Missile &missile, AddMissileParameter &parameter)
{
	SetMissileVelocity(missile, DestinationOf(parameter), 16);
	missile.range = 255;
	missile.animFrame = GameRandomBelow(8) + 1;
	StoreLaunchTile(missile);
}

void AddBoneSpirit(Missile &missile, AddMissileParameter &parameter)
{
	AimMissileAtDirection(missile, parameter);
	AddSeekingSpirit(missile, parameter);
}

void AddElemental(Missile &missile, AddMissileParameter &parameter)
{
	AimMissileAtDirection(missile, parameter);
	// Half of what AddFireball uses, rounded down, in place of the damage passed in; AddBoneSpirit
	// keeps the passed value.
	missile.damage = PlayerSpellPower(missile) / 2;
	AddSeekingSpirit(missile, parameter);
}

void AddHorkSpawn(Missile &missile, AddMissileParameter &parameter)
{
	SetMissileVelocity(missile, DestinationOf(parameter), 8);
	missile.range = 9;
	// Kept because the parameter is gone once the missile has been created.
	missile.aux1 = parameter.direction;
	PutMissile(missile);
}

void AddRhino(Missile &missile, AddMissileParameter &parameter)
{
	SetMissileVelocity(missile, DestinationOf(parameter), 18);
	missile.direction = parameter.direction;
	SetMissileSprite(missile, missile.graphic);
	missile.spriteFlags = MissileGraphicFlags::None;
	const Monster *monster = GetMissileSourceMonster(missile);
	// From here on the monster's own charge animation replaces the sprite set above, so the
	// missile looks like the monster that charges.
	const MonsterAnimation *animation = monster != nullptr ? ChargeAnimation(*monster) : nullptr;
	if (animation != nullptr) {
		const bool headless = GetEngineServices().IsHeadless();
		// Headless runs carry no frames and take the width from the animation record. Delay and
		// length are set in both cases, so the timing does not depend on drawing.
		missile.spriteFrames = headless ? std::nullopt : animation->ForDirection(missile.direction);
		const uint16_t width = !headless && missile.spriteFrames && missile.spriteFrames->numSprites() > 0 ? (*missile.spriteFrames)[0].width() : animation->width;
		missile.animWidth = width;
		missile.animDelay = animation->ticksPerFrame;
		missile.animLength = animation->frameCount;
	} else {
		missile.spriteFrames.reset();
		missile.animWidth = 0;
		missile.animDelay = 0;
		missile.animLength = 0;
	}
	missile.animStep = 1;
	missile.aux1 = 0;
	missile.aux2 = 0;
	// A width of 128 gives 32 and a width of 64 gives 0; without an animation the width of 0 gives
	// -32.
	missile.animWidth2 = static_cast<int16_t>((missile.animWidth - 64) / 2);
	missile.lightFlag = true;
	missile.range = 256;
	if (monster != nullptr && IsSnakeType(SourceMonsterType(missile)))
		missile.animFrame = 7;
	// No light is added: the missile carries the id of the unique monster's light, so both refer
	// to the same one.
	if (monster != nullptr && monster->isUnique())
		missile.lightId = monster->lightId;
	PutMissile(missile);
}

void AddJester(Missile &missile, AddMissileParameter &parameter)
{
	// Firebolt stands twice, so it comes up in 2 of 10 draws and every other kind in 1 of 10. The
	// length must match the draw and the clamp below.
	static constexpr MissileID Kinds[] = { MissileID::Firebolt, MissileID::Firebolt, MissileID::Fireball, MissileID::FireWallControl,
		MissileID::Guardian, MissileID::ChainLightning, MissileID::TownPortal, MissileID::Teleport, MissileID::Apocalypse, MissileID::StoneCurse };
	const int draw = GameRandomBelow(10);
	const MissileID kind = Kinds[std::clamp(draw, 0, 9)];
	// The damage of 0 lets a handler such as AddFirebolt roll its own. A kind that is forbidden or
	// refused gives null, which then counts as a refusal of this missile too.
	const Missile *spawned = SpawnMissile(StartOf(missile), DestinationOf(parameter), parameter.direction, kind, missile.targetKind,
	    missile.source, 0, missile.spellLevel, nullptr, std::nullopt);
	parameter.cancelled = spawned == nullptr;
	missile.deleteFlag = true;
}

} // namespace morvellian

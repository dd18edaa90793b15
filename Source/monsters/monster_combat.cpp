/*
 * Carries out close combat between monsters and players, from the start of a swing to death, loot
 * and the end of the game. A Start function sets mode and animation; MonsterAttackStep then lands
 * the blow on a set frame through AttackMonsterEnemy, which picks the monster or the player
 * version. A target that survives goes through StartMonsterHit or StartGotHit, a monster that dies
 * through KillMonster, after which MonsterDeathStep plays out the death and lays the corpse. Life
 * and damage count in 1/64 points, so anything below 64 is dead. Draws come from the shared game
 * generator, so their order matters.
 */
#include "monsters/monster_combat.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "monsters/player_services.hpp"
#include "view/lighting.hpp"
#include "view/view_geometry.hpp"
#include "item_generation/item_generation.hpp"
#include "levels/level_grids.hpp"
#include "menus/menu_services.hpp"
#include "monsters/monster_ai_services.hpp"
#include "monsters/monster_movement.hpp"
#include "monsters/monster_population.hpp"
#include "monsters/item_services.hpp"
#include "monsters/monster_services.hpp"
#include "monsters/monster_tick.hpp"
#include "monsters/vhorak_ending.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "players/class_data.hpp"
#include "players/companion_party.hpp"
#include "players/player.hpp"
#include "players/player_attributes.hpp"
#include "players/player_damage.hpp"
#include "players/player_experience.hpp"
#include "players/player_map.hpp"
#include "players/player_modes.hpp"
#include "players/player_services.hpp"
#include "sound/effects.hpp"
#include "survivors/survivors_services.hpp"
#include "world/world_services.hpp"
#include "world/spell_data.hpp"

namespace morvellian {

namespace {

// Null until SetGameEndingHandler stores one; PrepareGameEnding then skips the call.
GameEndingHandler gameEndingHandler = nullptr;

constexpr int MissileAcidPuddle = static_cast<int>(MissileID::AcidPuddle);
constexpr int MissileHolyBolt = static_cast<int>(MissileID::HolyBolt);
constexpr int VhorakEndingTick = 140;
constexpr int UniqueGarbud = 0;
constexpr int UniqueLazarusAmulet = 10;
constexpr int UniqueDefiler = 11;
constexpr int DefilerItem = 22;
constexpr int AlternateUniqueItem = 40;
constexpr int DaRazoBook = 24;

Point Add(Point a, Point b)
{
	return { a.x + b.x, a.y + b.y };
}

// A diagonal step counts as one, so offsets of 3 and 1 give a distance of 3.
int Chebyshev(Point a, Point b)
{
	return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y));
}

bool IsLastFrame(const Monster &monster)
{
	return monster.anim.frame == monster.anim.frameCount - 1;
}

/// The four types that always react to a hit.
bool AlwaysStaggers(const Monster &monster)
{
	const int16_t type = monster.type().typeId;
	return type == MT_SNEAK || type == MT_STALKER || type == MT_UNSEEN || type == MT_ILLWEAV;
}

// Other types react only to a hit of at least their level plus 3 whole points: at level 10 that is
// 13 points, or 832. A damage of 831 divides down to 12 and does not stagger.
bool StaggersAt(const Monster &monster, int damage)
{
	return AlwaysStaggers(monster) || damage / 64 >= GetMonsterLevel(monster, GameDifficulty) + 3;
}

int FacingEnemy(const Monster &monster)
{
	return DirectionTo(monster.tile(), ToPoint(monster.enemyTile));
}

// KillMonster puts a monster back on its old tile, so an action that holds it in place has to
// bring old level with tile first, or the body would jump to an earlier tile.
void SetFutureAndOldToTile(Monster &monster)
{
	monster.position.future = monster.position.tile;
	monster.position.old = monster.position.tile;
}

AnimationFlags ReactionFlags()
{
	return GameLogicPhase < 2 ? AnimationFlags::TickPending : AnimationFlags::None;
}

bool IsCompanion(const Player &player)
{
	return IsCompanionPlayer(player);
}

/// Pushes the player one tile in the direction when the tile is free for it.
void PushPlayer(Player &player, int direction)
{
	const Point target = Add(TileOf(player), DirectionOffset(direction));
	if (!GetPlayerServices().IsPositionFreeForPlayer(player, target))
		return;
	player.position.tile = ToTile(target);
	SettlePlayerOnTile(player, static_cast<Direction>(player._pDir));
	// The player comes off the map before the new cell is written; in the other order the removal
	// could wipe the new entry.
	RemovePlayerFromMap(player);
	SetPlayerMapCell(player, target, false);
	player.position.old = player.position.tile;
}

/// Hit recovery forced on the player, unless it recovers or lies dead already.
void ForceHitRecovery(Player &player, bool unlessDead)
{
	const PlayerMode mode = ModeOf(player);
	if (mode == PlayerMode::GotHit || (unlessDead && mode == PlayerMode::Death))
		return;
	StartGotHit(player, 0, true);
}

// The bonus for a unique doubles the difficulty bonus too: 500 base experience gives 3000 at
// difficulty 1, and 6000 for a unique there.
int ExperienceOf(const Monster &monster)
{
	int experience = monster.data().exp;
	if (GameDifficulty == 1)
		experience = 2 * experience + 2000;
	else if (GameDifficulty == 2)
		experience = 4 * experience + 4000;
	if (monster.isUnique())
		experience *= 2;
	return experience;
}

void MakeNearbyFallenFlee(const Monster &dead)
{
	const Point tile = dead.tile();
	for (size_t i = 0; i < ActiveMonsterCount; ++i) {
		Monster &other = Monsters[ActiveMonsters[i]];
		// A life below 64 is less than one point, so fallen that are already dying are left alone.
		if (&other == &dead || other.aiId() != MonsterAiId::Fallen || other.life < 64)
			continue;
		if (Chebyshev(other.tile(), tile) > 4)
			continue;
		other.goal = MonsterGoal::Retreat;
		const int level = other.data().level;
		// The flight is shorter for higher base levels: 7 thinks at level 1, 2 from level 6
		// upward. FallenAi counts the number down and returns to Normal on the think that finds 0.
		other.goalData1 = static_cast<int16_t>(level > 6 ? 2 : 8 - level);
		// The direction runs from the dead monster to the other one, which is the way to flee.
		other.goalData2 = static_cast<int8_t>(DirectionTo(tile, other.tile()));
	}
}

} // namespace

// Only starts the swing; the damage comes later from MonsterAttackStep. The facing is taken from
// enemyTile, so callers that change the enemy must update that tile first.
void StartMonsterAttack(Monster &monster)
{
	NewMonsterAnimation(monster, MonsterGraphic::Attack, FacingEnemy(monster), AnimationFlags::TickPending);
	monster.mode = MonsterMode::MeleeAttack;
	SetFutureAndOldToTile(monster);
}

// The missile and its damage wait in modeData1 and modeData2 while the animation runs.
void StartMonsterRangedAttack(Monster &monster, int missile, int damage)
{
	NewMonsterAnimation(monster, MonsterGraphic::Attack, FacingEnemy(monster), AnimationFlags::TickPending);
	monster.mode = MonsterMode::RangedAttack;
	monster.modeData1 = static_cast<int16_t>(missile);
	monster.modeData2 = static_cast<int16_t>(damage);
	SetFutureAndOldToTile(monster);
}

void StartMonsterSpecialRangedAttack(Monster &monster, int missile, int damage)
{
	const int8_t spread = monster.aiId() == MonsterAiId::Mega ? monster.data().animFrameNumSpecial : 0;
	NewMonsterAnimation(monster, MonsterGraphic::Special, FacingEnemy(monster), AnimationFlags::TickPending, 0, spread);
	monster.mode = MonsterMode::SpecialRangedAttack;
	monster.modeData1 = static_cast<int16_t>(missile);
	monster.modeData2 = 0;
	// Here the damage goes into modeData3 and modeData2 starts at 0, unlike the plain ranged
	// attack. The cast to int8_t limits the damage to 127.
	monster.modeData3 = static_cast<int8_t>(damage);
	SetFutureAndOldToTile(monster);
}

void StartMonsterSpecialAttack(Monster &monster)
{
	NewMonsterAnimation(monster, MonsterGraphic::Special, FacingEnemy(monster));
	monster.mode = MonsterMode::SpecialMeleeAttack;
	SetFutureAndOldToTile(monster);
}

// Takes the direction from the caller instead of turning to the enemy, as the fallen's rally and
// the Skeleton King's summoning need.
void StartMonsterSpecialStand(Monster &monster, int direction)
{
	NewMonsterAnimation(monster, MonsterGraphic::Special, direction);
	monster.mode = MonsterMode::SpecialStand;
	SetFutureAndOldToTile(monster);
}

int GetMonsterHitChance(const Monster &monster, int difficulty)
{
	// Golems and flagged monsters carry a finished hit chance, so the difficulty does not change
	// it.
	if (IsPlayerGolem(monster) || monster.hasFlag(MFLAG_OWN_HIT_CHANCE))
		return monster.golemHitChance;
	return MonsterHitChanceFrom(monster, monster.data().toHit, difficulty);
}

// Rules out the dead, monsters with a talk text, chargers, retreating MT_ILLWEAV, and counselors
// whose goal is anything but Normal.
bool CanMonsterBeHit(const Monster &monster)
{
	if (monster.life <= 63 || monster.talkText != -1)
		return false;
	const int16_t type = monster.type().typeId;
	if (type == MT_ILLWEAV && monster.goal == MonsterGoal::Retreat)
		return false;
	if (monster.mode == MonsterMode::Charge || monster.mode == MonsterMode::Death)
		return false;
	const bool counselor = type == MT_COUNSLR || type == MT_MAGISTR || type == MT_CABALIST || type == MT_ADVOCATE;
	return !(counselor && monster.goal != MonsterGoal::Normal);
}

bool IsMonsterResistant(const Monster &monster, int missile, MonsterDamageKind kind)
{
	const uint16_t resistances = monster.resistances;
	switch (kind) {
	case MonsterDamageKind::Magic:
		if ((resistances & RESIST_MAGIC) != 0)
			return true;
		break;
	case MonsterDamageKind::Fire:
		if ((resistances & RESIST_FIRE) != 0)
			return true;
		break;
	case MonsterDamageKind::Lightning:
		if ((resistances & RESIST_LIGHTNING) != 0)
			return true;
		break;
	default: break;
	}
	const int16_t type = monster.type().typeId;
	return AshmournActive && missile == MissileHolyBolt && (type == MT_VHORAK || type == MT_BONEDEMN);
}

bool IsMonsterImmune(const Monster &monster, int missile, MonsterDamageKind kind)
{
	const uint16_t resistances = monster.resistances;
	switch (kind) {
	case MonsterDamageKind::Magic:
		if ((resistances & IMMUNE_MAGIC) != 0)
			return true;
		break;
	case MonsterDamageKind::Fire:
		if ((resistances & IMMUNE_FIRE) != 0)
			return true;
		break;
	case MonsterDamageKind::Lightning:
		if ((resistances & IMMUNE_LIGHTNING) != 0)
			return true;
		break;
	case MonsterDamageKind::Acid:
		if ((resistances & IMMUNE_ACID) != 0)
			return true;
		break;
	default: break;
	}
	// Holy Bolt hurts only the undead and MT_VHORAK, whatever the resistance bits say; the other
	// classes count as immune.
	return missile == MissileHolyBolt && monster.type().typeId != MT_VHORAK && monster.data().monsterClass != MonsterClass::Undead;
}

// The sound plays for any hit, the rest only for one that staggers. EndMonsterCharge passes a
// damage of 0, which staggers just the four types of AlwaysStaggers.
void StartMonsterHit(Monster &monster, int damage)
{
	PlayMonsterSound(monster, MonsterSound::Hit);
	if (!StaggersAt(monster, damage))
		return;
	const int16_t type = monster.type().typeId;
	// Resetting the goal and its data makes these types forget a remembered corpse and start over.
	if ((type >= MT_NSCAV && type <= MT_YSCAV) || type == MT_GRAVEDIG) {
		monster.goal = MonsterGoal::Normal;
		monster.goalData1 = 0;
		monster.goalData2 = 0;
	}
	if (type == MT_BLINK)
		TeleportMonster(monster);
	// A petrified monster keeps its mode, so a hit does not free it from the stone.
	if (monster.mode != MonsterMode::Petrified)
		StartMonsterHitRecovery(monster);
}

void StartMonsterHitByPlayer(Monster &monster, Player &player, int damage)
{
	TagMonsterHitBy(monster, player);
	// Only a hit that staggers makes the monster turn on this player. enemyTile is set before
	// FacingEnemy, which reads it.
	if (StaggersAt(monster, damage)) {
		monster.enemy = PlayerIndexOf(player);
		monster.flags &= ~uint32_t { MFLAG_TARGETS_MONSTER };
		monster.enemyTile = player.position.future;
		if (monster.mode != MonsterMode::Petrified)
			monster.facing = static_cast<uint8_t>(FacingEnemy(monster));
	}
	StartMonsterHit(monster, damage);
}

void KillMonsterByPlayer(Monster &monster, Player &player, bool send)
{
	// The tag has to come before KillMonster, which hands out the experience by hitByPlayers.
	TagMonsterHitBy(monster, player);
	KillMonster(monster, DirectionTo(monster.tile(), TileOf(player)), send);
}

void KillPlayerGolem(Monster &monster)
{
	Player *local = LocalPlayer();
	if (local == nullptr)
		return;
	// Sent before the kill, because KillMonster moves the monster back to its old tile and the
	// notice carries the present one.
	GetMultiplayerServices().SendLocationParam1Command(false, CmdMonsterDeath, monster.position.tile.x, monster.position.tile.y,
	    static_cast<int32_t>(MonsterIndexOf(monster)));
	KillMonsterByPlayer(monster, *local, true);
}

// Applies a death whose place is given by the caller, without sending it on. A monster already
// dead is skipped, so experience and loot are not given twice.
void SyncMonsterDeathAt(Monster &monster, Point tile, Player &player)
{
	if (monster.life == 0 || monster.mode == MonsterMode::Death)
		return;
	// An occupied tile leaves the monster to die where it stands. Otherwise tile and old are both
	// moved, since KillMonster goes back to old.
	if (InMonsterMap(tile) && MonsterMap[tile.x][tile.y] == 0) {
		RemoveMonsterFromMap(monster);
		monster.position.tile = monster.position.old = ToTile(tile);
	}
	KillMonsterByPlayer(monster, player, false);
}

// Gives the rewards first and then turns the monster into a dying body on one whole tile. It does
// not check for an earlier death, so a second call would pay out again.
void KillMonster(Monster &monster, int direction, bool send)
{
	MonsterServices &services = GetMonsterServices();
	if (!IsPlayerGolem(monster))
		AwardMonsterExperience(GetMonsterLevel(monster, GameDifficulty), static_cast<uint32_t>(ExperienceOf(monster)), monster.hitByPlayers);
	const int16_t type = monster.type().typeId;
	if (type >= 0 && static_cast<size_t>(type) < MonsterKillCounts.size())
		MonsterKillCounts[type]++;
	// Loot is drawn from the monster's own seed, so the same seed starts the same sequence. A draw
	// added between this line and SpawnMonsterLoot would change what drops.
	SetGameRandomSeed(monster.dropSeed);
	monster.flags &= ~uint32_t { MFLAG_HIDDEN };
	monster.life = 0;
	SpawnMonsterLoot(monster, send);
	if (type == MT_VHORAK)
		OnVhorakDefeated(monster, send);
	else
		PlayMonsterSound(monster, MonsterSound::Death);
	// A petrified monster gets no death animation and keeps its mode; a unique one loses its light
	// here instead.
	if (monster.mode != MonsterMode::Petrified) {
		NewMonsterAnimation(monster, MonsterGraphic::Death, type == MT_GOLEM ? 0 : direction, ReactionFlags());
		monster.mode = MonsterMode::Death;
	} else if (monster.isUnique() && monster.lightId != NoLight) {
		RemoveLight(monster.lightId);
		monster.lightId = NoLight;
	}
	// A monster killed in mid-step falls back to the tile it came from. The position is settled
	// before the map is cleared and the cell written, so the body holds exactly that tile.
	monster.position.tile = monster.position.old;
	monster.position.future = monster.position.old;
	monster.goal = MonsterGoal::None;
	// MonsterDeathStep counts up from this 0.
	monster.modeData1 = 0;
	ActorPositionClearOffsets(monster.position);
	RemoveMonsterFromMap(monster);
	SetMonsterMapCell(monster, monster.tile(), false);
	services.CheckQuestKill(monster, send);
	// Runs last among the position steps, as the flight direction is taken from the body's final
	// tile.
	MakeNearbyFallenFlee(monster);
	if ((type >= MT_NACID && type <= MT_XACID) || type == MT_SPIDLORD)
		services.SpawnMonsterMissile(monster, monster.tile(), monster.tile(), 0, MissileAcidPuddle, monster.intelligence + 1);
}

void MonsterDeathStep(Monster &monster)
{
	monster.modeData1++;
	if (monster.type().typeId == MT_VHORAK) {
		const Point target = monster.tile();
		// Each comparison pair gives -1, 0 or 1, so the view glides one tile per step on each axis
		// until it rests on the body.
		ViewPosition.x += (target.x > ViewPosition.x) - (target.x < ViewPosition.x);
		ViewPosition.y += (target.y > ViewPosition.y) - (target.y < ViewPosition.y);
		// The equality test starts the ending once, on step 140. This type returns before the
		// corpse code, so it keeps its map cell and leaves no corpse.
		if (monster.modeData1 == VhorakEndingTick)
			PrepareGameEnding();
		return;
	}
	if (!IsLastFrame(monster))
		return;
	const uint8_t kind = monster.isUnique() ? monster.corpseKind : monster.type().corpseKind;
	const Point tile = monster.tile();
	// The low five bits hold the corpse kind and the top three the facing: kind 7 with facing 3
	// becomes 7 + 96 = 103.
	GetMonsterServices().AddCorpse(tile, static_cast<uint8_t>((kind & 0x1F) | (monster.facing << 5)));
	if (InMonsterMap(tile))
		MonsterMap[tile.x][tile.y] = 0;
	monster.finished = 1;
	UnlinkMonsterFromPack(monster);
}

void WeakenDaRazo()
{
	// A negative index means there is no such monster; SpawnMonsterLoot writes -2 when it dies.
	if (CurrentLevel != 24 || DaRazoMonsterIndex < 0 || DaRazoMonsterIndex >= MaxMonsters)
		return;
	Monster &monster = Monsters[DaRazoMonsterIndex];
	if (monster.life < 64)
		return;
	PlayMonsterSound(monster, MonsterSound::Death);
	monster.armorClass = static_cast<uint8_t>(std::max(0, monster.armorClass - 50));
	const int32_t half = monster.maxLife / 2;
	monster.maxLife = half;
	// Life becomes the new maximum whatever it was: a maxLife of 12800 leaves both at 6400.
	monster.life = half;
	monster.resistances = 0;
}

// Ends the charge that StartCharge began: the monster stands again on the stop tile and whoever is
// on the missile's tile is struck and pushed along the line of the charge.
void EndMonsterCharge(Monster &monster, int direction, Point stopTile, Point missileTile, Point missileStart)
{
	// The positive cell replaces the negative one of the charge, so searches for standing monsters
	// find it again.
	MonsterMap[stopTile.x][stopTile.y] = static_cast<int16_t>(MonsterIndexOf(monster) + 1);
	monster.facing = static_cast<uint8_t>(direction);
	monster.position.tile = ToTile(stopTile);
	ActorPositionClearOffsets(monster.position);
	StartMonsterStand(monster, direction);
	StartMonsterHit(monster, 0);
	const int16_t type = monster.type().typeId;
	if (type == MT_GLOOM || !InMonsterMap(missileTile))
		return;
	const bool snake = type >= MT_NSNAKE && type <= MT_GSNAKE;
	const int push = DirectionTo(missileStart, missileTile);
	if (monster.hasFlag(MFLAG_TARGETS_MONSTER)) {
		const int16_t cell = MonsterMap[missileTile.x][missileTile.y];
		if (cell <= 0)
			return;
		Monster &target = Monsters[cell - 1];
		// A chance of 500 beats the roll of 0 to 99, so a charge that reaches a monster which can
		// be hit does not miss.
		MonsterAttackMonster(monster, target, 500, monster.minDamageSpecial, monster.maxDamageSpecial);
		if (snake)
			return;
		const Point next = Add(missileTile, DirectionOffset(push));
		if (IsTileAvailableForMonster(target, next)) {
			MonsterMap[missileTile.x][missileTile.y] = 0;
			MonsterMap[next.x][next.y] = static_cast<int16_t>(MonsterIndexOf(target) + 1);
			target.position.tile = target.position.future = ToTile(next);
		}
		return;
	}
	Player *player = FindPlayerAtTile(missileTile);
	if (player == nullptr)
		return;
	MonsterAttackPlayer(monster, *player, 500, monster.minDamageSpecial, monster.maxDamageSpecial);
	if (IsSurvivorsMode() || snake)
		return;
	// The blow may have killed the player, so a dead one is not forced into hit recovery.
	ForceHitRecovery(*player, true);
	PushPlayer(*player, push);
}

// Runs for each frame of a swing and returns true when the swing is over and the monster stands
// again.
bool MonsterAttackStep(Monster &monster)
{
	const MonsterTypeRecord &data = monster.data();
	const int16_t type = monster.type().typeId;
	// Read once, because a blow can start a new animation; the extra-hit tests below still see the
	// frame of this swing.
	const int frame = monster.anim.frame;
	// animFrameNum counts from 1 and frame from 0, so a value of 9 strikes on frame 8.
	if (frame + 1 == data.animFrameNum) {
		AttackMonsterEnemy(monster, GetMonsterHitChance(monster, GameDifficulty), monster.minDamage, monster.maxDamage);
		if (monster.aiId() != MonsterAiId::Snake)
			PlayMonsterSound(monster, MonsterSound::Attack);
	}
	// These types strike a second time in the same swing, more surely but for 2 points less; the
	// storm types below do it less surely and for 4 points more.
	if (type >= MT_NMAGMA && type <= MT_WMAGMA && frame == 8) {
		AttackMonsterEnemy(monster, GetMonsterHitChance(monster, GameDifficulty) + 10, monster.minDamage - 2, monster.maxDamage - 2);
		PlayMonsterSound(monster, MonsterSound::Attack);
	}
	if (type >= MT_STORM && type <= MT_MAEL && frame == 12) {
		AttackMonsterEnemy(monster, GetMonsterHitChance(monster, GameDifficulty) - 20, monster.minDamage + 4, monster.maxDamage + 4);
		PlayMonsterSound(monster, MonsterSound::Attack);
	}
	if (monster.aiId() == MonsterAiId::Snake && frame == 0)
		PlayMonsterSound(monster, MonsterSound::Attack);
	if (!IsLastFrame(monster))
		return false;
	StartMonsterStand(monster, monster.facing);
	return true;
}

// The same enemy index means a slot in Monsters or in PlayerTable depending on
// MFLAG_TARGETS_MONSTER, so the flag is tested first and each range is checked separately.
void AttackMonsterEnemy(Monster &monster, int hitChance, int minDamage, int maxDamage)
{
	if (monster.hasFlag(MFLAG_NO_ENEMY))
		return;
	if (monster.hasFlag(MFLAG_TARGETS_MONSTER)) {
		if (monster.enemy < MaxMonsters)
			MonsterAttackMonster(monster, Monsters[monster.enemy], hitChance, minDamage, maxDamage);
		return;
	}
	if (monster.enemy < PlayerTable.size())
		MonsterAttackPlayer(monster, PlayerTable[monster.enemy], hitChance, minDamage, maxDamage);
}

void MonsterAttackMonster(Monster &attacker, Monster &target, int hitChance, int minDamage, int maxDamage)
{
	if (!CanMonsterBeHit(target))
		return;
	// Drawn before the gargoyle and petrified cases are sorted out, so these use up a number too.
	// Moving it would shift the draws that follow.
	const int roll = GameRandomBelow(100);
	if (WakeGargoyle(target))
		return;
	if (target.mode != MonsterMode::Petrified && roll >= hitChance)
		return;
	// Drawn in whole points and then scaled: 4 to 8 gives 256, 320, 384, 448 or 512.
	const int damage = (minDamage + GameRandomBelow(maxDamage - minDamage + 1)) * 64;
	const bool wasAlert = target.alertTicks != 0;
	ApplyMonsterDamage(0, target, damage);
	// A golem's hit is credited to its owner, and before the kill, so that the owner shares in the
	// experience.
	if (IsPlayerGolem(attacker) && attacker.goalData3 >= 0 && static_cast<size_t>(attacker.goalData3) < PlayerTable.size())
		TagMonsterHitBy(target, PlayerTable[attacker.goalData3]);
	if (target.life > 63) {
		// Half a turn from the attacker's facing makes the target look back at it: 2 becomes 6.
		if (StaggersAt(target, damage))
			target.facing = static_cast<uint8_t>((attacker.facing + 4) % 8);
		StartMonsterHit(target, damage);
	} else {
		KillMonster(target, DirectionTo(target.tile(), attacker.tile()), true);
		if (AshmournActive)
			StartMonsterStand(attacker, attacker.facing);
	}
	if (!wasAlert) {
		target.alertTicks = 255;
		target.position.last = attacker.position.tile;
	}
}

// Rolls the hit and the block, then applies drains, damage, reflection, thorns and knockback in
// that order. The life test is skipped for a player in town.
void MonsterAttackPlayer(Monster &monster, Player &player, int hitChance, int minDamage, int maxDamage)
{
	const bool town = player.plrlevel == 0;
	if ((!town && player._pHitPoints < 64) || player._pInvincible || (player._pSpellFlags & SpellFlagEtherealize) != 0)
		return;
	if (Chebyshev(monster.tile(), TileOf(player)) >= 2)
		return;
	const int roll = GameRandomBelow(100);
	const int monsterLevel = GetMonsterLevel(monster, GameDifficulty);
	int armour = player._pIAC + player._pIBonusAC + player._pDexterity / 5;
	if (HasAnyOf(player._pDamAcFlags, ItemSpecialEffectAm::ACAgainstDemons) && monster.data().monsterClass == MonsterClass::Demon)
		armour += 40;
	if (HasAnyOf(player._pDamAcFlags, ItemSpecialEffectAm::ACAgainstUndead) && monster.data().monsterClass == MonsterClass::Undead)
		armour += 20;
	// With a hit chance of 60, monster level 10, player level 12 and armour 40 this is 60 + 26 -
	// 40 = 46. The floor below keeps at least 15 in 100 however good the armour, rising to 30 on
	// level 16.
	int hit = hitChance + (monsterLevel - player._pLevel + 15) * 2 - armour;
	const int minimum = CurrentLevel == 14 ? 20 : CurrentLevel == 15 ? 25
	    : CurrentLevel == 16                                         ? 30
	                                                                 : 15;
	hit = std::max(hit, minimum);
	const PlayerMode mode = ModeOf(player);
	// block is capped at 100, so a roll left at 100 is not below it and a player who cannot block
	// does not.
	int blockRoll = 100;
	if ((mode == PlayerMode::Stand || mode == PlayerMode::Attack) && player._pCanBlock)
		blockRoll = GameRandomBelow(100);
	const int block = std::clamp(GetClassCombatData(player._pClass).blockBonus + (player._pLevel - monsterLevel) * 2 + player._pDexterity, 0, 100);
	if (roll >= hit)
		return;
	// Life and reflection change only where this player's hits are carried out, or for a
	// companion; elsewhere the animations still play.
	const bool decides = CarriesOutHitsOf(player) || IsCompanion(player);
	if (blockRoll < block) {
		StartBlock(player, static_cast<Direction>(DirectionTo(TileOf(player), monster.tile())));
		if (decides && player._pReflections > 0) {
			const int reflected = std::max((minDamage + player._pIGetHit) * 64 + GameRandomBelow((maxDamage - minDamage) * 64 + 1), 64);
			ReflectDamageToMonster(monster, player, reflected);
		}
		return;
	}
	// Drains come before the damage, which is then taken from life already cut to the lowered
	// maximum.
	ApplyMonsterHitEffects(monster, player);
	// Unlike the blow between monsters, this draw is in 1/64 points: 2 to 6 points gives any value
	// from 128 to 384. A negative _pIGetHit lowers it, but not below one point.
	int damage = minDamage * 64 + GameRandomBelow((maxDamage - minDamage) * 64 + 1) + player._pIGetHit * 64;
	damage = std::max(damage, 64);
	if (decides) {
		if (player._pReflections > 0)
			damage = std::max(damage - ReflectDamageToMonster(monster, player, damage), 0);
		ApplyPlayerDamage(0, player, 0, 0, damage, DeathReason::MonsterOrTrap);
	}
	// The reflection may have killed the monster already, and the mode test prevents a second
	// death.
	if (HasAnyOf(player._pIFlags, ItemSpecialEffect::Thorns) && monster.mode != MonsterMode::Death) {
		const int thorns = (GameRandomBelow(3) + 1) * 64;
		ApplyMonsterDamage(0, monster, thorns);
		if (monster.life > 63)
			StartMonsterHitByPlayer(monster, player, thorns);
		else
			KillMonsterByPlayer(monster, player, true);
	}
	if (!monster.hasFlag(MFLAG_NOLIFESTEAL) && monster.type().typeId == MT_SKING && MultiplayerFlag)
		monster.life += damage;
	if (town || player._pHitPoints >= 64) {
		StartGotHit(player, damage, false);
		if (!IsSurvivorsMode() && monster.hasFlag(MFLAG_KNOCKBACK)) {
			// Reached only with the player alive or in town, so no test for death is needed.
			ForceHitRecovery(player, false);
			PushPlayer(player, monster.facing);
		}
	} else if (AshmournActive) {
		StartMonsterStand(monster, monster.facing);
	}
}

void ApplyMonsterHitEffects(const Monster &monster, Player &player)
{
	if (!CarriesOutHitsOf(player))
		return;
	if (monster.drainStrength != 0)
		ModifyPlayerStrength(player, -monster.drainStrength);
	if (monster.drainMagic != 0)
		ModifyPlayerMagic(player, -monster.drainMagic);
	if (monster.drainDexterity != 0)
		ModifyPlayerDexterity(player, -monster.drainDexterity);
	if (monster.drainVitality != 0)
		ModifyPlayerVitality(player, -monster.drainVitality);
	if (monster.drainMaxLife != 0) {
		// Leaves at least one point of base life: a drain of 3 on a base of 200 takes 136 instead
		// of 192. Mana has no such floor and can reach 0.
		const int32_t taken = std::min(monster.drainMaxLife * 64, player._pMaxHPBase - 64);
		player._pMaxHP = std::max(player._pMaxHP - taken, 64);
		// Current values are cut after the maximum, so they do not stay above it.
		player._pHitPoints = std::min(player._pHitPoints, player._pMaxHP);
		player._pMaxHPBase -= taken;
		player._pHPBase = std::min(player._pHPBase, player._pMaxHPBase);
		if (&player == LocalPlayer())
			GetMenuServices().RedrawComponent(LifeDisplay);
	}
	if (monster.drainMaxMana != 0) {
		const int32_t taken = std::min(monster.drainMaxMana * 64, player._pMaxManaBase);
		player._pMaxMana = std::max(player._pMaxMana - taken, 0);
		player._pMana = std::min(player._pMana, player._pMaxMana);
		player._pMaxManaBase -= taken;
		player._pManaBase = std::min(player._pManaBase, player._pMaxManaBase);
		if (&player == LocalPlayer())
			GetMenuServices().RedrawComponent(ManaDisplay);
	}
}

// Tries the special cases first, and those that match replace the ordinary drop. KillMonster seeds
// the generator just before, so the order of the draws here decides the items.
void SpawnMonsterLoot(Monster &monster, bool send)
{
	MonsterServices &services = GetMonsterServices();
	const int16_t type = monster.type().typeId;
	const Point tile = monster.tile();
	if (type == MT_HORKSPWN)
		return;
	// If the quest is not available here, this unique goes on to the ordinary drop.
	if (monster.uniqueId == UniqueGarbud && services.QuestAvailableHere(Q_GARBUD)) {
		SpawnRandomItemOfType(Add(tile, { 1, 1 }), true, ItemType::Mace, 0, send, false, false);
		return;
	}
	if (monster.uniqueId == UniqueDefiler) {
		StopStreamedEffect();
		services.SpawnItemWithIdAt(DefilerItem, tile, true);
		GetWorldServices().SetQuestState(Q_DEFILER, 3);
		return;
	}
	if (monster.uniqueId == UniqueLazarusAmulet) {
		if (services.AlternateUniqueDropOption())
			services.SpawnItemWithIdAt(AlternateUniqueItem, tile, true);
		else
			SpawnAmuletAt(tile, 13, true, false, false);
		return;
	}
	if (type == MT_DARAZO) {
		StopStreamedEffect();
		DaRazoMonsterIndex = -2;
		services.SpawnMatchingItemAt(tile, 1, 134, true);
		services.SpawnMatchingItemAt(tile, 10, 124, true);
		services.SpawnMatchingItemAt(tile, 3, 120, true);
		SpawnSpellBookAt(tile, static_cast<SpellID>(DaRazoBook), true, false);
		return;
	}
	if (IsPlayerGolem(monster))
		return;
	// One in five ordinary monsters drops something in this mode. Elsewhere the draw is not made
	// at all, so the seeded sequence stays untouched.
	if (IsSurvivorsMode() && !monster.isUnique() && GameRandomBelow(5) != 0)
		return;
	services.SpawnMonsterDrop(monster, tile, send);
}

void PrepareGameEnding()
{
	if (Player *local = LocalPlayer(); local != nullptr)
		local->_pBossKillLevel = static_cast<uint8_t>(std::max<int>(local->_pBossKillLevel, GameDifficulty + 1));
	for (Player &player : PlayerTable) {
		SetMode(player, PlayerMode::Quit);
		player._pInvincible = true;
		if (!MultiplayerFlag)
			continue;
		// A dead player outside town is raised to one point of life before the ending.
		if (player.plrlevel != 0 && player._pHitPoints < 64)
			SetPlayerHitPoints(player, 64);
		if (player._pMana < 64) {
			// The base rises by the same gap as the mana: at 20 it gains 44 and the mana becomes
			// 64.
			player._pManaBase += 64 - player._pMana;
			player._pMana = 64;
		}
	}
	// Called last, when the players have already been put in Quit mode and made invincible.
	if (gameEndingHandler != nullptr)
		gameEndingHandler();
}

// Returns the previous handler, so a caller can put it back later; null switches the call off.
GameEndingHandler SetGameEndingHandler(GameEndingHandler handler)
{
	return std::exchange(gameEndingHandler, handler);
}

} // namespace morvellian

#include "monsters/monster_tick.hpp"

#include <algorithm>
#include <cstdlib>
#include <span>

#include "engine/random.hpp"
#include "menus/engine_services.hpp"
#include "monsters/level_layout_services.hpp"
#include "view/lighting.hpp"
#include "engine/lifecycle.hpp"
#include "levels/level_grids.hpp"
#include "monsters/level_monster_types.hpp"
#include "monsters/monster_ai.hpp"
#include "monsters/monster_movement.hpp"
#include "monsters/monster_population.hpp"
#include "monsters/item_services.hpp"
#include "monsters/monster_services.hpp"
#include "monsters/monster_talk.hpp"
#include "options/options.hpp"
#include "players/player.hpp"
#include "survivors/survivors_services.hpp"
#include "utils/log.hpp"

namespace morvellian {

std::array<MonsterAiRoutine, MonsterAiCount> MonsterAiTable = BuiltInMonsterAi();

namespace {

/// Effects the quest monsters greet with.
constexpr int CleaverGreeting = 787;
constexpr int DefilerGreeting = 876;

bool thinkCapLogged = false;

/// The live monsters with the golem flag, in the live list's order, found at the first enemy search of a
/// pass over the monsters: an ordinary monster takes only a golem for an enemy, and a still level has
/// many searches a tick. The list holds for the pass while the live count and the golem revision stand
/// (nothing gave a monster the flag or changed the live list).
struct PassGolems {
	bool inPass = false;
	bool found = false;
	uint32_t revision = 0;
	size_t liveCount = 0;
	size_t count = 0;
	std::array<uint32_t, MaxMonsters> indices {};
} passGolems;

/// The live golems of the pass, found again when the list no longer holds.
std::span<const uint32_t> LiveGolems()
{
	PassGolems &golems = passGolems;
	if (!golems.found || golems.revision != MonsterGolemsRevision() || golems.liveCount != ActiveMonsterCount) {
		golems.count = 0;
		for (size_t i = 0; i < ActiveMonsterCount; ++i) {
			if (Monsters[ActiveMonsters[i]].hasFlag(MFLAG_GOLEM))
				golems.indices[golems.count++] = ActiveMonsters[i];
		}
		golems.found = true;
		golems.revision = MonsterGolemsRevision();
		golems.liveCount = ActiveMonsterCount;
	}
	return { golems.indices.data(), golems.count };
}
HostMonsterSoundSink hostSoundSink = nullptr;

bool IsLastFrame(const Monster &monster)
{
	return monster.anim.frame == monster.anim.frameCount - 1;
}

/// Ends the mode when its animation shows the last frame.
bool EndOnLastFrame(Monster &monster)
{
	if (!IsLastFrame(monster))
		return false;
	StartMonsterStand(monster, monster.facing);
	return true;
}

/// Whether the action frame (1-based in the data) is the current frame.
bool AtActionFrame(const Monster &monster, int8_t actionFrame)
{
	return monster.anim.frame + 1 == actionFrame;
}

void RunAiRoutine(Monster &monster)
{
	const int id = static_cast<int8_t>(monster.ai);
	if (id < 0 || id >= MonsterAiCount)
		return;
	if (const MonsterAiRoutine routine = MonsterAiTable[id])
		routine(monster);
}

void FollowLeader(Monster &monster)
{
	if (monster.leaderBond != LeaderBond::Leashed)
		return;
	const Monster *leader = GetMonsterLeader(monster);
	if (leader == nullptr)
		return;
	if (leader->alertTicks > monster.alertTicks) {
		monster.position.last = leader->position.tile;
		monster.alertTicks = static_cast<uint8_t>(leader->alertTicks - 1);
	}
	if (monster.aiId() == MonsterAiId::Gargoyle && monster.hasFlag(MFLAG_ALLOW_SPECIAL) && leader->mode != MonsterMode::SpecialMeleeAttack) {
		monster.mode = MonsterMode::SpecialMeleeAttack;
		monster.flags &= ~uint32_t { MFLAG_ALLOW_SPECIAL };
	}
}

void Regenerate(Monster &monster)
{
	if (monster.life < 64 || monster.life >= monster.maxLife)
		return;
	const int level = GetMonsterLevel(monster, GameDifficulty);
	const int gain = level == 0 || level == 1 ? level : level / 2;
	monster.life = std::min(monster.life + gain, monster.maxLife);
}

void Notice(Monster &monster, bool seen)
{
	if (!seen || monster.alertTicks != 0)
		return;
	switch (monster.type().typeId) {
	case MT_CLEAVER: GetEngineServices().PlaySfx(CleaverGreeting); break;
	case MT_DARAZO: GetEngineServices().PlaySfx(GetMonsterServices().DarazoGreetingEffect()); break;
	case MT_DEFILER: GetEngineServices().PlaySfx(DefilerGreeting); break;
	default: break;
	}
	FindMonsterEnemy(monster);
}

void TrackEnemy(Monster &monster, bool seen)
{
	if (!monster.hasFlag(MFLAG_NO_ENEMY)) {
		if (monster.hasFlag(MFLAG_TARGETS_MONSTER)) {
			const Monster &enemy = Monsters[monster.enemy];
			monster.position.last = enemy.position.future;
			monster.enemyTile = enemy.position.future;
			return;
		}
		if (monster.enemy < PlayerTable.size()) {
			const Player &enemy = PlayerTable[monster.enemy];
			monster.enemyTile = enemy.position.future;
			if (seen) {
				monster.position.last = enemy.position.future;
				monster.alertTicks = 255;
				return;
			}
		}
	} else if (!monster.hasFlag(MFLAG_TARGETS_MONSTER)) {
		if (seen) {
			monster.alertTicks = 255;
			return;
		}
	} else {
		return;
	}
	if (monster.alertTicks > 0 && monster.type().typeId != MT_VHORAK)
		monster.alertTicks--;
}

void ThinkAndAct(Monster &monster)
{
	for (int repeat = 0;; ++repeat) {
		// The services only for a searching monster: most monsters of a tick are not.
		if (!monster.hasFlag(MFLAG_SEARCH) || !GetMonsterServices().MonsterPathWalk(monster))
			RunAiRoutine(monster);
		if (!UpdateMonsterMode(monster))
			return;
		UpdateLeaderBond(monster);
		if (repeat + 1 >= MaxThinkRepeats) {
			// A mode that ends at once (a one-frame animation) would repeat for ever.
			if (!thinkCapLogged) {
				thinkCapLogged = true;
				LogWarn("Monster {} (type {}) ended its mode {} times in one tick; it waits for the next tick", MonsterIndexOf(monster),
				    monster.type().typeId, MaxThinkRepeats);
			}
			return;
		}
	}
}

bool IsChasingRunningPlayer(const Monster &monster)
{
	// The walk first: the options are asked only for a walking monster (every monster asks every tick).
	if (MultiplayerFlag || !IsMonsterWalking(monster) || !*OptionsInstance().Gameplay.enableRun)
		return false;
	if (monster.hasFlag(MFLAG_TARGETS_MONSTER) || monster.hasFlag(MFLAG_NO_ENEMY) || monster.enemy >= PlayerTable.size())
		return false;
	return PlayerTable[monster.enemy]._pRunning;
}

void Animate(Monster &monster)
{
	if (monster.mode == MonsterMode::Petrified || monster.hasFlag(MFLAG_ALLOW_SPECIAL))
		return;
	const bool reverse = monster.hasFlag(MFLAG_LOCK_ANIMATION);
	monster.anim.ProcessAnimation(reverse);
	if (IsChasingRunningPlayer(monster) && !IsLastFrame(monster))
		monster.anim.ProcessAnimation(reverse);
}

void UpdateRangedAttack(Monster &monster)
{
	const MonsterTypeRecord &data = monster.data();
	if (!AtActionFrame(monster, data.animFrameNum))
		return;
	if (monster.modeData1 != -1) {
		const int shots = monster.modeData1 == 52 ? 3 : 1;
		for (int i = 0; i < shots; ++i) {
			GetMonsterServices().SpawnMonsterMissile(monster, monster.tile(), ToPoint(monster.enemyTile), monster.facing, monster.modeData1,
			    monster.modeData2);
		}
	}
	PlayMonsterSound(monster, MonsterSound::Attack);
}

void UpdateSpecialRangedAttack(Monster &monster)
{
	const MonsterTypeRecord &data = monster.data();
	if (!AtActionFrame(monster, data.animFrameNumSpecial))
		return;
	const bool mega = monster.aiId() == MonsterAiId::Mega;
	if (monster.anim.tickInFrame == 0 && (!mega || monster.modeData2 == 0)) {
		if (GetMonsterServices().SpawnMonsterMissile(monster, monster.tile(), ToPoint(monster.enemyTile), monster.facing, monster.modeData1,
		        monster.modeData3))
			PlayMonsterSound(monster, MonsterSound::Special);
	}
	if (mega) {
		const int16_t before = monster.modeData2++;
		if (before == 0)
			monster.flags |= MFLAG_ALLOW_SPECIAL;
		else if (before == 14)
			monster.flags &= ~uint32_t { MFLAG_ALLOW_SPECIAL };
	}
}

bool UpdateDelay(Monster &monster)
{
	SetMonsterAnimFrames(monster, MonsterGraphic::Stand, DirectionTo(monster.tile(), ToPoint(monster.enemyTile)));
	if (monster.aiId() == MonsterAiId::Vadavaz && (monster.modeData2 > 8 || monster.modeData2 < 0))
		monster.modeData2 = 8;
	const int16_t before = monster.modeData2--;
	if (before != 0)
		return false;
	const int8_t frame = monster.anim.frame;
	StartMonsterStand(monster, monster.facing);
	monster.anim.frame = frame;
	return true;
}

void UpdateHeal(Monster &monster)
{
	if (monster.anim.frame != 0)
		return;
	monster.flags &= ~uint32_t { MFLAG_LOCK_ANIMATION };
	monster.flags |= MFLAG_ALLOW_SPECIAL;
	if (monster.life + monster.modeData1 < monster.maxLife) {
		monster.life += monster.modeData1;
		return;
	}
	monster.life = monster.maxLife;
	monster.flags &= ~uint32_t { MFLAG_LOCK_ANIMATION | MFLAG_ALLOW_SPECIAL };
	monster.mode = MonsterMode::SpecialMeleeAttack;
}

/// Whether a fade has reached its end: frame 0 running backwards, the last frame running forwards.
bool IsFadeOver(const Monster &monster)
{
	return monster.hasFlag(MFLAG_LOCK_ANIMATION) ? monster.anim.frame == 0 : IsLastFrame(monster);
}

struct EnemyChoice {
	bool found = false;
	bool sameRegion = false;
	int distance = 0;
	int id = 0; ///< the combined enemy id
	WorldTilePosition tile;
};

/// Swaps in the frames of the kind and direction. Inline in the stand, which every standing monster runs
/// each tick.
[[gnu::always_inline]] inline void ReplaceAnimFrames(Monster &monster, MonsterGraphic kind, int direction)
{
	const MonsterAnimation &anim = monster.type().anims[static_cast<size_t>(kind)];
	monster.anim.ReplaceAnimationData(anim.ForDirection(direction), static_cast<int8_t>(anim.frameCount), static_cast<int8_t>(anim.ticksPerFrame));
}

/// Inline: a search considers every live monster (a golem's, each time its stand ends).
[[gnu::always_inline]] inline void ConsiderEnemy(EnemyChoice &best, const Monster &monster, Point candidateTile, int id, WorldTilePosition remembered)
{
	const Point tile = monster.tile();
	const bool inGrid = InWorldGrid(tile.x, tile.y) && InWorldGrid(candidateTile.x, candidateTile.y);
	const bool sameRegion = inGrid && RegionMap[tile.x][tile.y] == RegionMap[candidateTile.x][candidateTile.y];
	const int distance = std::max(std::abs(tile.x - candidateTile.x), std::abs(tile.y - candidateTile.y));
	const bool better = !best.found || (sameRegion && (!best.sameRegion || distance < best.distance))
	    || (!sameRegion && !best.sameRegion && distance < best.distance);
	if (better)
		best = { true, sameRegion, distance, id, remembered };
}

} // namespace

void ProcessMonsters()
{
	DeleteMonsterList();
	passGolems.inPass = true;
	passGolems.found = false;
	SurvivorsServices &survivors = GetSurvivorsServices();
	for (size_t i = 0; i < ActiveMonsterCount; ++i) {
		const uint32_t index = ActiveMonsters[i];
		if (survivors.IsMonsterMarkedForSector(static_cast<int>(index)))
			continue;
		Monster &monster = Monsters[index];
		FollowLeader(monster);
		if (MultiplayerFlag) {
			SetGameRandomSeed(monster.thinkSeed);
			monster.thinkSeed = static_cast<uint32_t>(NextGameRandom());
		}
		Regenerate(monster);
		const bool seen = IsMonsterSeen(monster);
		Notice(monster, seen);
		TrackEnemy(monster, seen);
		ThinkAndAct(monster);
		Animate(monster);
	}
	passGolems.inPass = false;
	DeleteMonsterList();
}

bool UpdateMonsterMode(Monster &monster)
{
	switch (monster.mode) {
	case MonsterMode::Stand:
		ReplaceAnimFrames(monster, monster.type().typeId == MT_GOLEM ? MonsterGraphic::Walk : MonsterGraphic::Stand, monster.facing);
		if (IsLastFrame(monster))
			FindMonsterEnemy(monster);
		if (monster.modeData2 < 32767)
			monster.modeData2++;
		return false;
	case MonsterMode::WalkNorth:
	case MonsterMode::WalkSouth:
	case MonsterMode::WalkSideways: return FinishMonsterStep(monster);
	case MonsterMode::MeleeAttack: return GetMonsterServices().MonsterAttackStep(monster);
	case MonsterMode::HitRecovery: return EndOnLastFrame(monster);
	case MonsterMode::Death: GetMonsterServices().MonsterDeathStep(monster); return false;
	case MonsterMode::SpecialMeleeAttack:
		if (AtActionFrame(monster, monster.data().animFrameNumSpecial) && !monster.hasFlag(MFLAG_NO_ENEMY)) {
			GetMonsterServices().AttackMonsterEnemy(monster, MonsterSpecialHitChance(monster, GameDifficulty), monster.minDamageSpecial,
			    monster.maxDamageSpecial);
		}
		return EndOnLastFrame(monster);
	case MonsterMode::FadeIn:
		if (!IsFadeOver(monster))
			return false;
		StartMonsterStand(monster, monster.facing);
		monster.flags &= ~uint32_t { MFLAG_LOCK_ANIMATION };
		return true;
	case MonsterMode::FadeOut:
		if (!IsFadeOver(monster))
			return false;
		monster.flags &= ~uint32_t { MFLAG_LOCK_ANIMATION };
		monster.flags |= MFLAG_HIDDEN;
		StartMonsterStand(monster, monster.facing);
		return true;
	case MonsterMode::RangedAttack: UpdateRangedAttack(monster); return EndOnLastFrame(monster);
	case MonsterMode::SpecialStand:
		if (AtActionFrame(monster, monster.data().animFrameNumSpecial))
			PlayMonsterSound(monster, MonsterSound::Special);
		return EndOnLastFrame(monster);
	case MonsterMode::SpecialRangedAttack: UpdateSpecialRangedAttack(monster); return EndOnLastFrame(monster);
	case MonsterMode::Delay: return UpdateDelay(monster);
	case MonsterMode::Charge: return false;
	case MonsterMode::Petrified:
		if (monster.life <= 0) {
			const Point tile = monster.tile();
			if (InMonsterMap(tile))
				MonsterMap[tile.x][tile.y] = 0;
			monster.finished = 1;
		}
		return false;
	case MonsterMode::Heal: UpdateHeal(monster); return false;
	case MonsterMode::Talk: MonsterTalk(monster); return false;
	}
	return false;
}

void FindMonsterEnemy(Monster &monster)
{
	EnemyChoice best;
	const bool golem = IsPlayerGolem(monster);
	if (!golem) {
		for (size_t p = 0; p < PlayerTable.size(); ++p) {
			const Player &player = PlayerTable[p];
			if (!IsPlayerOnActiveLevel(player) || player._pChangingLevel)
				continue;
			// Outside town only the living count, but a dead hero stays the enemy of a single-player game.
			if (CurrentLevel != 0 && player._pHitPoints < 64 && MultiplayerFlag)
				continue;
			ConsiderEnemy(best, monster, ToPoint(player.position.tile), static_cast<int>(MaxMonsters + p), player.position.future);
		}
	}
	const bool ordinary = !monster.hasFlag(MFLAG_GOLEM) && !monster.hasFlag(MFLAG_BERSERK);
	const MonsterAiId ai = monster.aiId();
	const bool reachesFar = ai == MonsterAiId::SkeletonRanged || ai == MonsterAiId::GoatRanged || ai == MonsterAiId::Succubus
	    || ai == MonsterAiId::VadavazSuccubus;
	const size_t self = MonsterIndexOf(monster);
	const auto consider = [&] [[gnu::always_inline]] (uint32_t index) {
		const Monster &other = Monsters[index];
		if (index == self || other.life < 64 || other.position.tile == GolemHoldingTile)
			return;
		if ((HasTalkerAi(other) && other.talkText != -1) || (golem && IsPlayerGolem(other)))
			return;
		if (ordinary) {
			const Point a = monster.tile();
			const Point b = other.tile();
			const int distance = std::max(std::abs(a.x - b.x), std::abs(a.y - b.y));
			if (!other.hasFlag(MFLAG_GOLEM) || (distance > 1 && !reachesFar))
				return;
		}
		ConsiderEnemy(best, monster, other.tile(), static_cast<int>(index), other.position.future);
	};
	const size_t count = ActiveMonsterCount;
	if (ordinary) {
		// An ordinary monster takes only a golem for an enemy: the flag rules out nearly every monster of a
		// level, so it is tested first (the tests are all filters, so their order does not change the choice).
		if (passGolems.inPass) {
			// `consider` tests the flag again, so a golem that lost it since the list was found is passed over.
			for (const uint32_t index : LiveGolems())
				consider(index);
		} else {
			for (size_t i = 0; i < count; ++i) {
				if (Monsters[ActiveMonsters[i]].hasFlag(MFLAG_GOLEM))
					consider(ActiveMonsters[i]);
			}
		}
	} else {
		for (size_t i = 0; i < count; ++i)
			consider(ActiveMonsters[i]);
	}
	if (!best.found) {
		monster.flags |= MFLAG_NO_ENEMY;
		return;
	}
	if (best.id < MaxMonsters) {
		monster.flags |= MFLAG_TARGETS_MONSTER;
		monster.enemy = static_cast<uint8_t>(best.id);
	} else {
		monster.flags &= ~uint32_t { MFLAG_TARGETS_MONSTER };
		monster.enemy = static_cast<uint8_t>(best.id - MaxMonsters);
	}
	monster.enemyTile = best.tile;
	monster.flags &= ~uint32_t { MFLAG_NO_ENEMY };
}

void NewMonsterAnimation(Monster &monster, MonsterGraphic kind, int direction, AnimationFlags flags, int8_t skippedFrames,
    int8_t distributeBeforeFrame)
{
	const MonsterAnimation &anim = monster.type().anims[static_cast<size_t>(kind)];
	monster.anim.setNewAnimation(anim.ForDirection(direction), static_cast<int8_t>(anim.frameCount), static_cast<int8_t>(anim.ticksPerFrame),
	    flags, skippedFrames, distributeBeforeFrame);
	monster.flags &= ~uint32_t { MFLAG_LOCK_ANIMATION | MFLAG_ALLOW_SPECIAL };
	monster.facing = static_cast<uint8_t>(direction);
}

void SetMonsterAnimFrames(Monster &monster, MonsterGraphic kind, int direction)
{
	ReplaceAnimFrames(monster, kind, direction);
}

std::expected<void, std::string> SyncMonsterAnimation(Monster &monster)
{
	if (monster.isUnique()) {
		if (auto trn = LoadUniqueMonsterTrn(monster); !trn)
			return trn;
	}
	MonsterGraphic kind = MonsterGraphic::Special;
	bool firstFrame = false;
	const MonsterMode mode = GetMonsterMode(monster);
	switch (mode) {
	case MonsterMode::WalkNorth:
	case MonsterMode::WalkSouth:
	case MonsterMode::WalkSideways: kind = MonsterGraphic::Walk; break;
	case MonsterMode::HitRecovery: kind = MonsterGraphic::Hit; break;
	case MonsterMode::Death: kind = MonsterGraphic::Death; break;
	case MonsterMode::Charge:
		kind = MonsterGraphic::Attack;
		firstFrame = true;
		break;
	case MonsterMode::MeleeAttack:
	case MonsterMode::RangedAttack: kind = MonsterGraphic::Attack; break;
	case MonsterMode::Stand:
	case MonsterMode::Delay:
	case MonsterMode::Talk: kind = MonsterGraphic::Stand; break;
	case MonsterMode::Petrified:
		kind = MonsterGraphic::Stand;
		firstFrame = true;
		break;
	default:
		if (static_cast<uint8_t>(mode) >= 18) {
			kind = MonsterGraphic::Stand;
			firstFrame = true;
		}
		break;
	}
	if (firstFrame)
		monster.anim.frame = 0;
	// A loaded monster only gets its sprites and counts back: the timing read from the record, frame
	// spreading included, goes on as it was, so a restored game ticks on like the one that was saved.
	const MonsterAnimation &anim = monster.type().anims[static_cast<size_t>(kind)];
	monster.anim.sprites = anim.ForDirection(monster.facing);
	monster.anim.frameCount = static_cast<int8_t>(anim.frameCount);
	// A new animation never runs below one tick per frame (an animation the type lacks has 0), nor does one
	// put back.
	monster.anim.ticksPerFrame = static_cast<int8_t>(std::max(1, static_cast<int>(anim.ticksPerFrame)));
	return {};
}

void PlayMonsterSound(Monster &monster, MonsterSound kind)
{
	// The local player's arrival silences the sound. In a multiplayer game the variant is still drawn: the
	// draw is part of the monster's tick, which every machine runs alike, and the arrival is this machine's
	// alone (a hero that took a portal arrives while the others play on by the same monsters).
	const Player *local = LocalPlayer();
	const bool arriving = local != nullptr && local->_pLevelEntryDelay > 0;
	if (arriving && !MultiplayerFlag)
		return;
	const int variant = GameRandomBelow(2);
	if (arriving)
		return;
	MonsterServices &services = GetMonsterServices();
	const Point tile = monster.tile();
	if (EmbeddedFlag) {
		if (!services.IsSoundHeldOff() && hostSoundSink != nullptr)
			hostSoundSink(monster.type().typeId, static_cast<int32_t>(kind), variant, tile.x, tile.y);
		return;
	}
	if (!GetEngineServices().IsSoundInitialised() || !services.AreSoundEffectsOn() || services.IsSoundHeldOff())
		return;
	const MonsterSoundHandle &sample = monster.type().sounds[static_cast<size_t>(kind)][variant];
	if (sample == nullptr || services.IsSoundSamplePlaying(sample))
		return;
	if (const std::optional<SoundVolumePan> loudness = services.SoundVolumePanAt(tile))
		services.PlaySoundSample(sample, *loudness);
}

HostMonsterSoundSink SetHostMonsterSoundSink(HostMonsterSoundSink sink)
{
	const HostMonsterSoundSink previous = hostSoundSink;
	hostSoundSink = sink;
	return previous;
}

} // namespace morvellian

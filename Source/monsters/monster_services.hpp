#pragma once
// The monsters' services: what the start-up and the game loop call, and what the monster code asks of
// the Parts that are not built yet.
//
// Callers reach them through `GetMonsterServices()`. Real: loading the monster tables, the monsters' part
// of level creation, the per-tick update and freeing the level's monster types. Least until their owners exist (noted at each method): the AI's
// path walk and steering, the attacks, deaths and talk of monsters, the missiles they fire and the stone
// curse, the quest values the population reads, the objects on tiles, and sound samples. The AI routines
// themselves are the table `MonsterAiTable` (monsters/monster_tick.hpp). Tests install a recording or
// scripted implementation with `SetMonsterServices`.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "utils/rectangle.hpp"
#include "monsters/monster.hpp"

namespace morvellian {

/// What a tile's object means for walking.
struct TileObject {
	bool solid = false;
	bool isDoor = false;
	bool missilesPass = true;
};

/// The loudness of a position.
struct SoundVolumePan {
	int volume = 0;
	int pan = 0;
};

class MonsterServices {
public:
	virtual ~MonsterServices() = default;

	// The start-up, level creation and the game loop.
	/// The monster type and unique monster tables.
	virtual void LoadMonsterData();
	/// Before a level is built: the level's monster records reset.
	virtual void InitLevelMonsters();
	/// A new dungeon level, in this order: its types, the golem records, its monsters (with their graphics).
	virtual std::expected<void, std::string> ChooseLevelMonsterTypes();
	virtual void ReserveGolemRecords();
	virtual std::expected<void, std::string> PopulateLevelMonsters();
	/// A level restored from its saved state: the sprites of its types.
	virtual std::expected<void, std::string> LoadMonsterGraphics();
	/// After a level is built or restored: every berserk monster gets a light of the radius at its tile.
	virtual void LightBerserkMonsters(int radius);
	/// Monsters forget the local player's light; other monster lights follow their monster's tile.
	virtual void SyncMonsterLights(int localPlayerLight);
	/// Alone on the level: charging monsters stand again.
	virtual void ResetWaitingMonsters();
	/// Once per tick on a dungeon level: `ProcessMonsters`.
	virtual void UpdateMonsters();
	/// Leaving a level.
	virtual void FreeMonsterTypes();

	// The AI's services. Least: no path walk (the routine runs instead), no steering (the walk tries the
	// eight directions).
	virtual bool MonsterPathWalk(Monster &monster) { (void)monster; return false; }
	/// A direction 0..7 towards the target that is open for the monster, or 8 for none.
	virtual int ChooseSmoothWalkDirection(Monster &monster, Point from, Point target, Point offset)
	{
		(void)monster, (void)from, (void)target, (void)offset;
		return 8;
	}

	// Attacks, deaths and talk. Least: an attack strikes nothing and ends on its last frame; a death lays
	// no corpse and ends on the death animation's last frame; a monster that talks says nothing.
	/// Per tick in the MeleeAttack mode; true when the mode ended.
	virtual bool MonsterAttackStep(Monster &monster);
	/// Per tick in the Death mode.
	virtual void MonsterDeathStep(Monster &monster);
	/// The monster's hit on its enemy (a monster or a player).
	virtual void AttackMonsterEnemy(Monster &monster, int hitChance, int minDamage, int maxDamage)
	{
		(void)monster, (void)hitChance, (void)minDamage, (void)maxDamage;
	}
	/// Per tick in the Talk mode.
	virtual void MonsterTalk(Monster &monster) { (void)monster; }

	// Damage, reactions and death as missiles deal them. Least: damage lowers life, every monster with life
	// can be hit and has no immunity or resistance, the hit chance is 0, and no reaction, death or drain
	// follows.
	/// Every hit on a monster (1/64 points, of damage kind 0..4).
	virtual void ApplyMonsterDamage(int damageKind, Monster &monster, int damage) { (void)damageKind, monster.life -= damage; }
	virtual bool CanMonsterBeHit(const Monster &monster) { return monster.life >= 64; }
	virtual bool IsMonsterImmune(const Monster &monster, int missile, int damageKind) { (void)monster, (void)missile, (void)damageKind; return false; }
	virtual bool IsMonsterResistant(const Monster &monster, int missile, int damageKind) { (void)monster, (void)missile, (void)damageKind; return false; }
	virtual int GetMonsterHitChance(const Monster &monster, int difficulty) { (void)monster, (void)difficulty; return 0; }
	virtual void StartMonsterHit(Monster &monster, int damage) { (void)monster, (void)damage; }
	virtual void StartMonsterHitByPlayer(Monster &monster, Player &player, int damage) { (void)monster, (void)player, (void)damage; }
	virtual void KillMonster(Monster &monster, int direction, bool send) { (void)monster, (void)direction, (void)send; }
	virtual void KillMonsterByPlayer(Monster &monster, Player &player, bool send) { (void)monster, (void)player, (void)send; }
	/// The drains a monster's hit inflicts on a player.
	virtual void ApplyMonsterHitEffects(Monster &monster, Player &player) { (void)monster, (void)player; }

	// Missiles. Least: none are created (the game installs the missiles' launch), no monster is under a stone
	// curse. Real: the art of the graphics that monster types own.
	/// Launches the missile from the monster; true when one was created.
	virtual bool SpawnMonsterMissile(Monster &monster, Point from, Point to, int direction, int missile, int damage)
	{
		(void)monster, (void)from, (void)to, (void)direction, (void)missile, (void)damage;
		return false;
	}
	/// The mode that the stone curse holding the monster keeps, or none.
	virtual std::optional<MonsterMode> PetrifiedMonsterMode(size_t monster) { (void)monster; return std::nullopt; }
	virtual std::expected<void, std::string> LoadMissileGraphic(int graphic);

	// Quests and game options. Least: progress 0; the crypt's boss greets with effect 882.
	virtual int QuestProgress1(int quest) { (void)quest; return 0; }
	virtual int DarazoGreetingEffect() { return 882; }

	// The tile's object (any object covering it). Least: there are none (the game installs the objects'
	// answer).
	virtual std::optional<TileObject> ObjectOnTile(Point tile) { (void)tile; return std::nullopt; }

	// Sound samples. Least: the sound layer has no samples, every position is out of earshot and nothing
	// holds sound off.
	virtual std::expected<MonsterSoundHandle, std::string> LoadSoundSample(std::string_view path);
	virtual bool IsSoundSamplePlaying(const MonsterSoundHandle &sample) { (void)sample; return false; }
	virtual void PlaySoundSample(const MonsterSoundHandle &sample, SoundVolumePan loudness) { (void)sample, (void)loudness; }
	virtual std::optional<SoundVolumePan> SoundVolumePanAt(Point tile) { (void)tile; return std::nullopt; }
	virtual bool AreSoundEffectsOn() { return true; }
	virtual bool IsSoundHeldOff() { return false; }
};

MonsterServices &GetMonsterServices();
/// Installs the services (null: the built-in ones); returns the previous installed ones.
MonsterServices *SetMonsterServices(MonsterServices *services);

} // namespace morvellian

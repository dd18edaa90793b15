#pragma once
// The monsters' services: what the start-up and the game loop call, the monsters' combat entry points
// that missiles and objects use, and what the monster code asks of the Parts that are not built yet.
//
// Callers reach them through `GetMonsterServices()`. Real: loading the monster tables, the monsters' part
// of level creation, the per-tick update, freeing the level's monster types, the AI's path walk and
// steering, attacks, damage, hit reactions and deaths (monsters/monster_ai_services.hpp,
// monsters/monster_combat.hpp). Least until their owners exist (noted at each method): doors and map
// changes, the missiles monsters fire and the stone curse, item drops, quest events, corpses, the objects
// on tiles, the players' processing, and sound samples. The AI routines themselves
// are the table `MonsterAiTable` (monsters/monster_tick.hpp). Tests install a recording or scripted
// implementation with `SetMonsterServices`.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "monsters/monster.hpp"
#include "utils/rectangle.hpp"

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

	// The AI's services.
	/// A step along a path to the enemy when the straight line is blocked; true when one started.
	virtual bool MonsterPathWalk(Monster &monster);
	/// A direction 0..7 towards the target that is open for the monster, or 8 for none.
	virtual int ChooseSmoothWalkDirection(Monster &monster, Point from, Point target, Point offset);
	/// Opens the closed doors next to the monster. Least: there are no doors yet.
	virtual void MonsterOpenDoors(Monster &monster) { (void)monster; }
	/// The map change of the mega-tile rectangle (x1, y1)..(x2, y2) (`quietly`: without new door objects),
	/// and the players' visions placed again after it. Least: nothing changes (the game installs the
	/// objects' map change).
	virtual void ChangeMapRegion(int x1, int y1, int x2, int y2, bool quietly) { (void)x1, (void)y1, (void)x2, (void)y2, (void)quietly; }
	virtual void RefreshPlayerVisions() { }

	// Attacks, damage and deaths.
	/// Per tick in the MeleeAttack mode; true when the mode ended.
	virtual bool MonsterAttackStep(Monster &monster);
	/// Per tick in the Death mode.
	virtual void MonsterDeathStep(Monster &monster);
	/// The monster's hit on its enemy (a monster or a player).
	virtual void AttackMonsterEnemy(Monster &monster, int hitChance, int minDamage, int maxDamage);
	/// Damage in 1/64 points (of damage kind 0..4) with its network notice (missiles, objects and players
	/// hit through these).
	virtual void ApplyMonsterDamage(int damageKind, Monster &monster, int damage);
	virtual bool CanMonsterBeHit(const Monster &monster);
	virtual bool IsMonsterImmune(const Monster &monster, int missile, int damageKind);
	virtual bool IsMonsterResistant(const Monster &monster, int missile, int damageKind);
	virtual int GetMonsterHitChance(const Monster &monster, int difficulty);
	/// The drains a monster's hit inflicts on a player.
	virtual void ApplyMonsterHitEffects(Monster &monster, Player &player);
	virtual void StartMonsterHit(Monster &monster, int damage);
	virtual void StartMonsterHitByPlayer(Monster &monster, Player &player, int damage);
	virtual void KillMonster(Monster &monster, int direction, bool send);
	virtual void KillMonsterByPlayer(Monster &monster, Player &player, bool send);

	// What a death starts. Least until the quests and corpses exist: no quest moves and no corpse is laid.
	/// The regular drop of a dying monster (item_generation/item_drops.hpp).
	virtual void SpawnMonsterDrop(Monster &monster, Point tile, bool send);
	/// The special drops of quest monsters: an item by id, a random item of a type matching a value.
	virtual void SpawnItemWithIdAt(int itemId, Point tile, bool send) { (void)itemId, (void)tile, (void)send; }
	virtual void SpawnMatchingItemAt(Point tile, int itemType, int value, bool send) { (void)tile, (void)itemType, (void)value, (void)send; }
	/// The game option that swaps a quest unique's amulet for its own item.
	virtual bool AlternateUniqueDropOption() { return false; }
	/// The quest is available on this dungeon level (`QuestAvailableHere`, levels/level_services.hpp).
	virtual bool QuestAvailableHere(int quest);
	virtual void CheckQuestKill(Monster &monster, bool send) { (void)monster, (void)send; }
	/// The final boss's fall stops the players' processing for the rest of the game. Least: nothing (the
	/// game installs its loop's flag).
	virtual void StopPlayerProcessing() { }
	/// Lays a corpse (kind in the low 5 bits, direction x 32) on the tile.
	virtual void AddCorpse(Point tile, uint8_t corpse) { (void)tile, (void)corpse; }

	// Missiles. Least: none are created and no monster is under a stone curse (the game installs the
	// missiles' launch and the stone curse's answer). Real: the art of the graphics that monster types own.
	/// Launches the missile from the monster; true when one was created.
	virtual bool SpawnMonsterMissile(Monster &monster, Point from, Point to, int direction, int missile, int damage)
	{
		(void)monster, (void)from, (void)to, (void)direction, (void)missile, (void)damage;
		return false;
	}
	/// The mode that the stone curse holding the monster keeps, or none.
	virtual std::optional<MonsterMode> PetrifiedMonsterMode(size_t monster)
	{
		(void)monster;
		return std::nullopt;
	}
	virtual std::expected<void, std::string> LoadMissileGraphic(int graphic);

	// Quests and game options. The quest record's first progress value; the crypt's boss greets with effect
	// 882.
	virtual int QuestProgress1(int quest);
	virtual int DarazoGreetingEffect() { return 882; }

	// The tile's object (any object covering it). Least: there are none (the game installs the objects'
	// answer).
	virtual std::optional<TileObject> ObjectOnTile(Point tile)
	{
		(void)tile;
		return std::nullopt;
	}

	// Sound samples. Least: the sound layer has no samples, every position is out of earshot and nothing
	// holds sound off.
	virtual std::expected<MonsterSoundHandle, std::string> LoadSoundSample(std::string_view path);
	virtual bool IsSoundSamplePlaying(const MonsterSoundHandle &sample)
	{
		(void)sample;
		return false;
	}
	virtual void PlaySoundSample(const MonsterSoundHandle &sample, SoundVolumePan loudness) { (void)sample, (void)loudness; }
	virtual std::optional<SoundVolumePan> SoundVolumePanAt(Point tile)
	{
		(void)tile;
		return std::nullopt;
	}
	virtual bool AreSoundEffectsOn() { return true; }
	/// Whether the sound effect still plays (the talkers wait for their speech).
	virtual bool IsEffectPlaying(int16_t effect);
	virtual bool IsSoundHeldOff() { return false; }
};

MonsterServices &GetMonsterServices();
/// Installs the services (null: the built-in ones); returns the previous installed ones.
MonsterServices *SetMonsterServices(MonsterServices *services);

} // namespace morvellian

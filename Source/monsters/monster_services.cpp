/*
 * Puts the monster code behind one replaceable service object, which callers reach through
 * `GetMonsterServices`. Many methods hand straight over to the free function that does the work,
 * some after converting plain integers to the narrower types it takes. The rest hold small pieces
 * of logic of their own: passes over the active monsters for lights and modes, the facts for an
 * item drop, and lookups of quests and missile graphics. Those passes go through `ActiveMonsters`,
 * whose entries are indices into `Monsters`, not the records themselves.
 */
#include "monsters/monster_services.hpp"

#include "view/lighting.hpp"
#include "engine/lifecycle.hpp"
#include "item_generation/item_drops.hpp"
#include "levels/level_grids.hpp"
#include "monsters/level_monster_types.hpp"
#include "monsters/monster_ai_services.hpp"
#include "monsters/monster_combat.hpp"
#include "monsters/monster_movement.hpp"
#include "monsters/monster_population.hpp"
#include "monsters/monster_tick.hpp"
#include "sound/effects.hpp"
#include "utils/service_slot.hpp"
#include "world/missile_data.hpp"
#include "levels/level_services.hpp"
#include "world/quest_data.hpp"
#include "world/world_services.hpp"

namespace morvellian {

namespace {

ServiceSlot<MonsterServices> slot;

} // namespace

MonsterServices &GetMonsterServices()
{
	return slot.Get();
}

MonsterServices *SetMonsterServices(MonsterServices *services)
{
	return slot.Set(services);
}

void MonsterServices::LoadMonsterData()
{
	// The namespace qualifier is needed: inside the method the bare name would find the method
	// itself and call it without end. The same holds for the other forwards that share their name
	// with a free function.
	morvellian::LoadMonsterData();
}

void MonsterServices::InitLevelMonsters()
{
	morvellian::InitLevelMonsters();
}

std::expected<void, std::string> MonsterServices::ChooseLevelMonsterTypes()
{
	return morvellian::ChooseLevelMonsterTypes();
}

void MonsterServices::ReserveGolemRecords()
{
	morvellian::ReserveGolemRecords();
}

std::expected<void, std::string> MonsterServices::PopulateLevelMonsters()
{
	return morvellian::PopulateLevelMonsters();
}

std::expected<void, std::string> MonsterServices::LoadMonsterGraphics()
{
	return morvellian::LoadMonsterGraphics();
}

// Gives each active monster with the berserk flag a new light at its tile and stores the id in the
// record, where `SyncMonsterLights` later finds it. An id already held is overwritten, not
// released.
void MonsterServices::LightBerserkMonsters(int radius)
{
	for (size_t i = 0; i < ActiveMonsterCount; ++i) {
		Monster &monster = Monsters[ActiveMonsters[i]];
		if (monster.hasFlag(MFLAG_BERSERK))
			monster.lightId = static_cast<int8_t>(AddLight(monster.tile(), radius));
	}
}

// Brings the lights of active monsters back in line with their tiles. It also breaks any link
// between a monster and the local player's light.
void MonsterServices::SyncMonsterLights(int localPlayerLight)
{
	for (size_t i = 0; i < ActiveMonsterCount; ++i) {
		Monster &monster = Monsters[ActiveMonsters[i]];
		if (monster.lightId == NoLight)
			continue;
		// This must come before the move below. If the player's light has id 5 and a monster also
		// holds 5, the monster gives up the id; otherwise the player's light would be pulled to
		// the monster's tile.
		if (monster.lightId == localPlayerLight) {
			monster.lightId = NoLight;
			continue;
		}
		// The range tests run first because the id indexes `Lights`. Comparing tiles then leaves
		// the light of a monster that has not moved untouched.
		if (monster.lightId >= 0 && monster.lightId < MaxLights && Lights[monster.lightId].tile != monster.position.tile)
			ChangeLightPosition(monster.lightId, monster.tile());
	}
}

void MonsterServices::ResetWaitingMonsters()
{
	for (size_t i = 0; i < ActiveMonsterCount; ++i) {
		Monster &monster = Monsters[ActiveMonsters[i]];
		// Only a charge is ended here; monsters in other modes keep them.
		if (monster.mode == MonsterMode::Charge)
			monster.mode = MonsterMode::Stand;
	}
}

void MonsterServices::UpdateMonsters()
{
	ProcessMonsters();
}

void MonsterServices::FreeMonsterTypes()
{
	morvellian::FreeMonsterTypes();
}

bool MonsterServices::MonsterPathWalk(Monster &monster)
{
	return morvellian::MonsterPathWalk(monster);
}

int MonsterServices::ChooseSmoothWalkDirection(Monster &monster, Point from, Point target, Point offset)
{
	return morvellian::ChooseSmoothWalkDirection(monster, from, target, offset);
}

bool MonsterServices::MonsterAttackStep(Monster &monster)
{
	return morvellian::MonsterAttackStep(monster);
}

void MonsterServices::MonsterDeathStep(Monster &monster)
{
	morvellian::MonsterDeathStep(monster);
}

void MonsterServices::AttackMonsterEnemy(Monster &monster, int hitChance, int minDamage, int maxDamage)
{
	morvellian::AttackMonsterEnemy(monster, hitChance, minDamage, maxDamage);
}

void MonsterServices::ApplyMonsterDamage(int damageKind, Monster &monster, int damage)
{
	// Callers pass the damage kind as an `int`, and the cast keeps its low 8 bits, so the value
	// must lie in 0..255.
	morvellian::ApplyMonsterDamage(static_cast<uint8_t>(damageKind), monster, damage);
}

bool MonsterServices::CanMonsterBeHit(const Monster &monster)
{
	return morvellian::CanMonsterBeHit(monster);
}

bool MonsterServices::IsMonsterImmune(const Monster &monster, int missile, int damageKind)
{
	return morvellian::IsMonsterImmune(monster, missile, static_cast<MonsterDamageKind>(damageKind));
}

bool MonsterServices::IsMonsterResistant(const Monster &monster, int missile, int damageKind)
{
	return morvellian::IsMonsterResistant(monster, missile, static_cast<MonsterDamageKind>(damageKind));
}

int MonsterServices::GetMonsterHitChance(const Monster &monster, int difficulty)
{
	return morvellian::GetMonsterHitChance(monster, difficulty);
}

void MonsterServices::ApplyMonsterHitEffects(Monster &monster, Player &player)
{
	morvellian::ApplyMonsterHitEffects(monster, player);
}

void MonsterServices::StartMonsterHit(Monster &monster, int damage)
{
	morvellian::StartMonsterHit(monster, damage);
}

void MonsterServices::StartMonsterHitByPlayer(Monster &monster, Player &player, int damage)
{
	morvellian::StartMonsterHitByPlayer(monster, player, damage);
}

void MonsterServices::KillMonster(Monster &monster, int direction, bool send)
{
	morvellian::KillMonster(monster, direction, send);
}

// Collects what the item code needs into a small struct, so that the drop is worked out from these
// facts and not from the monster record. The tile comes from the caller and need not be the
// monster's own.
void MonsterServices::SpawnMonsterDrop(Monster &monster, Point tile, bool send)
{
	MonsterDropFacts facts;
	facts.typeLevel = monster.data().level;
	facts.treasure = monster.data().treasure;
	facts.unique = monster.isUnique();
	// Unlike the type's own level above, this one is computed from the record and the current
	// difficulty.
	facts.itemLevel = MonsterItemLevel(monster, GameDifficulty);
	morvellian::DropMonsterItem(facts, tile, send, false);
}

void MonsterServices::KillMonsterByPlayer(Monster &monster, Player &player, bool send)
{
	morvellian::KillMonsterByPlayer(monster, player, send);
}

bool MonsterServices::QuestAvailableHere(int quest)
{
	return morvellian::QuestAvailableHere(quest);
}

bool MonsterServices::IsEffectPlaying(int16_t effect)
{
	return morvellian::IsEffectPlaying(effect);
}

int MonsterServices::QuestProgress1(int quest)
{
	const Quest *record = FindQuest(quest);
	// An unknown quest reads as 0, so a caller cannot tell it from a quest whose progress is still
	// 0.
	return record != nullptr ? record->progress1 : 0;
}

std::expected<void, std::string> MonsterServices::LoadMissileGraphic(int graphic)
{
	// An id outside the range counts as success with nothing loaded, so callers may pass
	// `MissileGraphicNone` without a check. Negative ids are turned away before the casts, which
	// would make -1 a huge `size_t` here and 255 in the call below.
	if (graphic < 0 || graphic >= MissileGraphicNone || static_cast<size_t>(graphic) >= GetMissileDataCount())
		return {};
	return LoadMissileGraphics(GetMissileSpriteData(static_cast<uint8_t>(graphic)));
}

std::expected<MonsterSoundHandle, std::string> MonsterServices::LoadSoundSample(std::string_view path)
{
	(void)path;
	return std::unexpected(std::string("Sound samples cannot be loaded: there is no sound layer"));
}

} // namespace morvellian

#include "monsters/monster_services.hpp"

#include "engine/view/lighting.hpp"
#include "levels/level_grids.hpp"
#include "monsters/level_monster_types.hpp"
#include "monsters/monster_movement.hpp"
#include "monsters/monster_population.hpp"
#include "monsters/monster_tick.hpp"
#include "utils/service_slot.hpp"
#include "world/missile_data.hpp"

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

void MonsterServices::LightBerserkMonsters(int radius)
{
	for (size_t i = 0; i < ActiveMonsterCount; ++i) {
		Monster &monster = Monsters[ActiveMonsters[i]];
		if (monster.hasFlag(MFLAG_BERSERK))
			monster.lightId = static_cast<int8_t>(AddLight(monster.tile(), radius));
	}
}

void MonsterServices::SyncMonsterLights(int localPlayerLight)
{
	for (size_t i = 0; i < ActiveMonsterCount; ++i) {
		Monster &monster = Monsters[ActiveMonsters[i]];
		if (monster.lightId == NoLight)
			continue;
		if (monster.lightId == localPlayerLight) {
			monster.lightId = NoLight;
			continue;
		}
		if (monster.lightId >= 0 && monster.lightId < MaxLights && Lights[monster.lightId].tile != monster.position.tile)
			ChangeLightPosition(monster.lightId, monster.tile());
	}
}

void MonsterServices::ResetWaitingMonsters()
{
	for (size_t i = 0; i < ActiveMonsterCount; ++i) {
		Monster &monster = Monsters[ActiveMonsters[i]];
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

bool MonsterServices::MonsterAttackStep(Monster &monster)
{
	if (monster.anim.frame != monster.anim.frameCount - 1)
		return false;
	StartMonsterStand(monster, monster.facing);
	return true;
}

void MonsterServices::MonsterDeathStep(Monster &monster)
{
	monster.modeData1++;
	// The final boss's death runs the ending, which is not built yet: it stays in its death.
	if (monster.type().typeId == MT_VHORAK || monster.anim.frame != monster.anim.frameCount - 1)
		return;
	const Point tile = monster.tile();
	if (InMonsterMap(tile))
		MonsterMap[tile.x][tile.y] = 0;
	monster.finished = 1;
	UnlinkMonsterFromPack(monster);
}

std::expected<void, std::string> MonsterServices::LoadMissileGraphic(int graphic)
{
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

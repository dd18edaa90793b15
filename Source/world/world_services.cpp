#include "world/world_services.hpp"

#include "utils/service_slot.hpp"
#include "world/missile_data.hpp"
#include "world/object_data.hpp"
#include "world/spell_data.hpp"

namespace morvellian {

namespace {

ServiceSlot<WorldServices> slot;

} // namespace

WorldServices &GetWorldServices()
{
	return slot.Get();
}

WorldServices *SetWorldServices(WorldServices *services)
{
	return slot.Set(services);
}

void WorldServices::LoadSpellData()
{
	morvellian::LoadSpellData();
}

void WorldServices::LoadMissileData()
{
	LoadMissileTables();
}

void WorldServices::LoadObjectData()
{
	morvellian::LoadObjectData();
}

void WorldServices::FreeLevelGraphics()
{
	FreeMissileGraphics();
}

std::expected<void, std::string> WorldServices::LoadMissileGraphics()
{
	return InitMissileGraphics();
}

void WorldServices::InitQuests()
{
	for (int &state : questStates_)
		state = 0;
}

} // namespace morvellian

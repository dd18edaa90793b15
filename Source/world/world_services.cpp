/*
 * Holds the installed world and item creation services and gives the world services their built-in
 * bodies. Those bodies forward to the table loaders and missile graphics functions, or read and
 * write the quest records through FindQuest. The two slots are independent, so replacing one
 * service leaves the other in place.
 */
#include "world/world_services.hpp"

#include "utils/service_slot.hpp"
#include "world/item_creation_services.hpp"
#include "world/missile_data.hpp"
#include "world/object_data.hpp"
#include "world/quest_data.hpp"
#include "world/spell_data.hpp"
#include "world/text_data.hpp"

namespace morvellian {

namespace {

ServiceSlot<WorldServices> slot;
ServiceSlot<ItemCreationServices> itemSlot;

} // namespace

WorldServices &GetWorldServices()
{
	return slot.Get();
}

WorldServices *SetWorldServices(WorldServices *services)
{
	return slot.Set(services);
}

ItemCreationServices &GetItemCreationServices()
{
	return itemSlot.Get();
}

ItemCreationServices *SetItemCreationServices(ItemCreationServices *services)
{
	return itemSlot.Set(services);
}

void WorldServices::LoadSpellData()
{
	// The namespace qualifier is needed: inside the member, the bare name would find the member
	// itself and recurse without end.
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

void WorldServices::LoadTextData()
{
	morvellian::LoadTextData();
}

void WorldServices::LoadQuestData()
{
	morvellian::LoadQuestData();
}

void WorldServices::InitQuests()
{
	Quests = {};
}

int WorldServices::QuestState(int quest)
{
	const Quest *record = FindQuest(quest);
	// An id without a record reads as 0, the same answer as a quest that is not available.
	return record != nullptr ? record->state : 0;
}

int WorldServices::QuestSetLevelId(int quest)
{
	const Quest *record = FindQuest(quest);
	return record != nullptr ? record->setLevel : -1;
}

void WorldServices::SetQuestState(int quest, int state)
{
	// An id without a record is ignored. The state is stored in one byte, so only 0 to 255 survive
	// the cast; 259 would be stored as 3.
	if (Quest *record = FindQuest(quest); record != nullptr)
		record->state = static_cast<uint8_t>(state);
}

int WorldServices::QuestDungeonLevel(int quest)
{
	const Quest *record = FindQuest(quest);
	return record != nullptr ? record->level : 0;
}

void WorldServices::SetQuestDungeonLevel(int quest, int level)
{
	if (Quest *record = FindQuest(quest); record != nullptr)
		record->level = static_cast<uint8_t>(level);
}

} // namespace morvellian

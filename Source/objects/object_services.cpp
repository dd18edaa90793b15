/*
 * Forwards the default object services to the free functions that do the work, and keeps in one
 * slot the implementation that GetObjectServices hands out.
 */
#include "objects/object_services.hpp"

#include "objects/object_graphics.hpp"
#include "objects/quest_objects.hpp"
#include "utils/service_slot.hpp"

namespace morvellian {

namespace {

ServiceSlot<ObjectServices> slot;

} // namespace

ObjectServices &GetObjectServices()
{
	return slot.Get();
}

ObjectServices *SetObjectServices(ObjectServices *services)
{
	return slot.Set(services);
}

std::expected<void, std::string> ObjectServices::LoadObjectGraphics()
{
	return LoadLevelObjectGraphics();
}

void ObjectServices::InitObjects()
{
	InitLevelObjects();
}

void ObjectServices::ClearObjects()
{
	// The qualifier reaches the free function; unqualified, the member would call itself without
	// end.
	morvellian::ClearObjects();
}

void ObjectServices::PlaceQuestObjects(QuestObjectStep step)
{
	PlaceQuestObjectStep(step);
}

void ObjectServices::FreeObjectGraphics()
{
	morvellian::FreeObjectGraphics();
}

} // namespace morvellian

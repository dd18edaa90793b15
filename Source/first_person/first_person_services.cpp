/*
 * Holds the one pointer through which first-person code reaches the game, falling back to a static
 * default object while none is installed, so callers get a valid reference from the start.
 */
#include "first_person/first_person_services.hpp"

#include "items/item_services.hpp"

namespace morvellian {

namespace {

FirstPersonServices defaults;
FirstPersonServices *installed = nullptr;

} // namespace

FirstPersonHover FirstPersonServices::Hover()
{
	const CursorTargets &t = GetItemServices().targets;
	return { t.floorItem, t.object, t.monster, t.player, { t.tileX, t.tileY } };
}

FirstPersonServices &GetFirstPersonServices()
{
	return installed != nullptr ? *installed : defaults;
}

FirstPersonServices *SetFirstPersonServices(FirstPersonServices *services)
{
	FirstPersonServices *previous = installed;
	// Just the pointer is kept: the installer owns the object and must keep it alive while it is
	// installed.
	installed = services;
	return previous;
}

} // namespace morvellian

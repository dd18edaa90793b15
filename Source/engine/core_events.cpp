/*
 * Reserves two consecutive SDL event types and stores the first; the second is derived by adding
 * one, and 0 stands for unregistered.
 */
#include "engine/core_events.hpp"

#include <SDL.h>

#include "engine/fatal_error.hpp"

namespace morvellian {

namespace {

uint16_t coreEventType = 0;

} // namespace

void RegisterCoreEventType()
{
	const Uint32 type = SDL_RegisterEvents(2);
	if (type == static_cast<Uint32>(-1))
		FatalError("The core's custom SDL event type cannot be registered: SDL has no user event types left");
	coreEventType = static_cast<uint16_t>(type);
}

uint16_t CoreEventType()
{
	return coreEventType;
}

uint16_t HostPointerEventType()
{
	return coreEventType == 0 ? 0 : static_cast<uint16_t>(coreEventType + 1);
}

bool IsCoreEventType(uint32_t type)
{
	// SDL types are 32 bits wide: without the last test 0x18000 would match a registered 0x8000.
	return coreEventType != 0 && static_cast<uint16_t>(type) == coreEventType && type <= 0xFFFF;
}

bool IsHostPointerEventType(uint32_t type)
{
	return coreEventType != 0 && type == HostPointerEventType();
}

} // namespace morvellian

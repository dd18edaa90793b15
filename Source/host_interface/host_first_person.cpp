/*
 * Forwards first-person control's questions to the host interface, SDL and the gameplay services,
 * holding no state.
 */
#include "host_interface/host_first_person.hpp"

#include <SDL.h>

#include "engine/gameplay_services.hpp"
#include "host_interface/host_input.hpp"
#include "host_interface/host_interface.hpp"

namespace morvellian {

bool HostFirstPersonServices::IsHost3DView()
{
	// The namespace prefix reaches the free function; unqualified, the method would call itself.
	return morvellian::IsHost3DView();
}

bool HostFirstPersonServices::IsGameRunning()
{
	return IsGameRunningEmbedded();
}

bool HostFirstPersonServices::HostPointerOnWorld()
{
	return morvellian::HostPointerOnWorld();
}

uint32_t HostFirstPersonServices::GetTicksMs()
{
	return SDL_GetTicks();
}

uint32_t HostFirstPersonServices::GameClockMs()
{
	return GetGameplayServices().GetGameTicks();
}

void InstallHostFirstPersonServices()
{
	static HostFirstPersonServices services;
	// The setter returns the earlier services, so one already installed is put back.
	FirstPersonServices *previous = SetFirstPersonServices(&services);
	if (previous != nullptr)
		SetFirstPersonServices(previous);
}

} // namespace morvellian

#pragma once
// First-person control's services from what the host interface knows: whether the host draws the 3D
// world, whether the game runs embedded, whether the host's pointer is on the world, the SDL millisecond
// clock and the game's clock. The game derives its own services from these for what blocks world input.
#include "first_person/first_person_services.hpp"

namespace morvellian {

class HostFirstPersonServices : public FirstPersonServices {
public:
	bool IsHost3DView() override;
	bool IsGameRunning() override;
	bool HostPointerOnWorld() override;
	uint32_t GetTicksMs() override;
	uint32_t GameClockMs() override;
};

/// Installs the host interface's services unless the game has installed its own.
void InstallHostFirstPersonServices();

} // namespace morvellian

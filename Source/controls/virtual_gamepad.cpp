#include "controls/virtual_gamepad.hpp"

#include "engine/back_buffer.hpp"

namespace morvellian {

void InitializeVirtualGamepad()
{
	// The gamepad's textures go with the display.
	SetDisplayReleaseHook(FreeVirtualGamepadTextures);
	// The embedded core shows no touch gamepad (the host owns touch input): there is nothing to lay out, no
	// texture to hold and no button that can be down. The gamepad's renderer fills the rest in once it exists.
}

void LoadVirtualGamepadArt() { }

void CreateVirtualGamepadTextures() { }

void FreeVirtualGamepadTextures() { }

void ReleaseVirtualGamepadButtons() { }

void ResetVirtualGamepadState()
{
	SendVirtualGamepadRelease();
}

uint16_t VirtualGamepadReleaseEventType()
{
	// A function-local static is initialised once, also when threads race to it.
	static const auto type = static_cast<uint16_t>(SDL_RegisterEvents(1));
	return type;
}

void SendVirtualGamepadRelease()
{
	SDL_Event event {};
	event.type = VirtualGamepadReleaseEventType();
	HandleVirtualGamepadEvent(event);
}

void HandleVirtualGamepadEvent(const SDL_Event &event)
{
	if (event.type == VirtualGamepadReleaseEventType())
		ReleaseVirtualGamepadButtons();
}

} // namespace morvellian

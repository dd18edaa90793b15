#pragma once
// The touch virtual gamepad, and the custom SDL event through which it is told to let go of every control.
#include <cstdint>

#include <SDL.h>

namespace morvellian {

/// Sizes and lays out the touch virtual gamepad for the current window and renderer size; its textures are
/// then freed when the display shuts down.
void InitializeVirtualGamepad();
/// Loads the art of the touch controls for a level.
void LoadVirtualGamepadArt();
/// Creates and destroys the SDL textures of the touch virtual gamepad.
void CreateVirtualGamepadTextures();
void FreeVirtualGamepadTextures();
/// Releases every button of the touch virtual gamepad.
void ReleaseVirtualGamepadButtons();
/// Clears the gamepad's pressed and held state (a new level), then sends the release event.
void ResetVirtualGamepadState();

/// The event type that releases every control: registered with SDL on the first call, the same later.
uint16_t VirtualGamepadReleaseEventType();
/// Hands a release event to `HandleVirtualGamepadEvent`.
void SendVirtualGamepadRelease();
/// The gamepad's event handler: the release event releases every touch control.
void HandleVirtualGamepadEvent(const SDL_Event &event);

} // namespace morvellian

#pragma once
// The touch virtual gamepad.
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
/// Clears the gamepad's pressed and held state (a new level).
void ResetVirtualGamepadState();

} // namespace morvellian

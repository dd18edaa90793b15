#pragma once
// The change callbacks of the option entries that act at once: the audio restart, the sound-pack
// imports, smooth movement, the free town portal, the input grab, the display options, the interface
// scale, the HD graphics, the host render mode and the language. They are installed before the core's
// entry runs and stay installed.
namespace morvellian {

/// Installs every callback once (later calls do nothing).
void InstallOptionCallbacks();

} // namespace morvellian

#pragma once
// The change callbacks of the option entries that act at once: the audio restart, the sound-pack
// imports, smooth movement, the free town portal, the input grab, the display options, the interface
// scale, the HD graphics, the host render mode and the language. They are installed before the core's
// entry runs and stay installed.
namespace morvellian {

/// Installs every callback once (later calls do nothing).
void InstallOptionCallbacks();

/// The callback of "Sound Pack": hands `SwitchSoundPack` to `RunSettingsAction`, unless the sound-pack code
/// itself is setting the option.
void OnSoundPackChanged();
/// Imports the chosen pack when it is not installed; when it still is not, sets the option back to the pack
/// in effect; otherwise turns the chosen pack's mod switch on and the other packs' off.
void SwitchSoundPack();
/// At start-up: keeps the chosen pack when it is installed; otherwise stores the pack in effect (the one
/// whose mod switch is on, else the game's own sounds) in the option, without switching anything.
void SelectDefaultSoundPack();

} // namespace morvellian

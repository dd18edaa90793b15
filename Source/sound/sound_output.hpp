#pragma once
// The audio output of a core that runs alone: a mixer at the "Sample Rate" option with the "Resampling
// Quality", played on the "Device" option's audio device (the default one when it is empty or cannot be
// opened, with one warning naming it) with the "Channels" option's channel count, in blocks of "Buffer
// Size" frames, and installed as the samples' mixer (SetSoundSampleMixer), so the core's samples and the
// videos' sound are heard. Where no device opens, SDL's dummy driver keeps the samples' clock. Embedded in the host the core opens no output:
// the host plays its sounds from the sound events.

namespace morvellian {

/// Opens the output unless the core is embedded or one is open; false when none could be opened.
bool StartSoundOutput();
/// Removes the samples' mixer and closes the output.
void StopSoundOutput();
[[nodiscard]] bool IsSoundOutputStarted();
/// The channel count the open output's device plays; 0 when none is open.
[[nodiscard]] int SoundOutputChannels();

} // namespace morvellian

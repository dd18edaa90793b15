#pragma once
// The core's sound settings and its music requests to the host.
//
// Volumes are attenuations in hundredths of a decibel from -1600 (lowest, off) to 0 (full), the scale of
// the "Sound Volume", "Audio Cues Volume" and "Music Volume" options; 1 is never a volume but the
// read-only argument of the get-or-set operations. `InitAudio` settles whether sound and music are on;
// the music requests become host sound events (sound/sound_sink.hpp), a track n being the host's sound id
// 0x10000 + n. `RestartAudio`, the change effect of the audio output options, replaces the music with
// the intro track. `ResolveAudioPath` chooses between a sound file and its MP3 twin for the host's
// sound-path lookup.
//
// Game thread only, except `GetMusicTrackPath` and `ResolveAudioPath`, which the host's side also calls;
// neither keeps state.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvellian {

inline constexpr uint32_t MusicTrackCount = 8;
/// The current music track value when none plays.
inline constexpr uint32_t NoMusicTrack = 8;
/// The track of any level type but 0 ... 6, and the one `RestartAudio` starts.
inline constexpr uint32_t IntroMusicTrack = 7;

/// Whether sound effects and music are on; `InitAudio` sets them from the volumes, the game menu and the
/// host's volume requests change them.
extern bool SoundOn;
extern bool MusicOn;
/// A copy of `SoundOn` that the world keeps around the end-of-game sequence.
extern bool SavedSoundOn;
/// The track the host plays: 0 ... 7, or 8 for none.
extern uint32_t CurrentMusicTrack;

/// Clamps "Sound Volume" and "Music Volume" into -1600 ... 0 (storing them back) and turns sound and music
/// on when their volume is above -1600. Opens no audio output.
void InitAudio();
/// Makes `RestartAudio` the change effect of the audio output options ("Sample Rate", "Channels", "Buffer
/// Size", "Resampler", "Resampling Quality", "Device").
void InstallAudioRestartCallbacks();
/// Ends the current track, `InitAudio`, opens an open audio output again with the new settings, starts the
/// intro track, and in a running game checks the local player's class effects again.
void RestartAudio();

/// Ends the current track and, with music on, asks the host to play `track` (0 ... 7), which becomes current.
void music_start(uint32_t track);
/// Ends the current track; none is current afterwards.
void StopMusic();
/// Stops the current track but keeps it current.
void MuteMusic();
/// Asks for the current track again.
void UnmuteMusic();
/// Around a video: on ends the current track, leaving none current (as `StopMusic`); off starts the current
/// track again, which plays only when one was started since the suspension.
void SetMusicSuspended(bool on);
/// 0 ... 6 give the track of the same number, any other level type the intro track.
[[nodiscard]] uint32_t GetMusicTrackForLevelType(int8_t levelType);
/// The file of a track 0 ... 7 relative to the data archives; none for a larger value.
[[nodiscard]] std::optional<std::string_view> GetMusicTrackPath(uint32_t track);

/// With 1 returns the option's value; any other value is stored into it unclamped and returned. A
/// music request takes its volume when it is queued, so the music the host already plays keeps its volume.
int32_t GetOrSetMusicVolume(int32_t value);
int32_t GetOrSetSoundVolume(int32_t value);

/// The path with everything after its last '.' replaced by "mp3" ("mp3" for a path without a '.').
[[nodiscard]] std::string GetMp3Path(std::string_view path);
/// The MP3 twin when one is found, unless it comes from an archive while the path itself is a loose
/// override file; else the path.
[[nodiscard]] std::string ResolveAudioPath(std::string_view path);

} // namespace morvellian

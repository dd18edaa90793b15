/*
 * Keeps track of the music that should be playing and tells the host's sound sink when to start or
 * stop it. CurrentMusicTrack is the shared state: starting and stopping update it, while muting
 * leaves it alone so that unmuting knows what to start again. The volume options decide whether
 * sound and music are on at all, and changed audio options run the whole start-up again through
 * RestartAudio.
 */
#include "sound/music.hpp"

#include <algorithm>
#include <array>

#include "engine/assets.hpp"
#include "options/options.hpp"
#include "sound/effects.hpp"
#include "sound/sound_output.hpp"
#include "sound/sound_sink.hpp"

namespace morvellian {

bool SoundOn = true;
bool MusicOn = true;
bool SavedSoundOn = true;
uint32_t CurrentMusicTrack = NoMusicTrack;

namespace {

constexpr int32_t LowestVolume = -1600;
constexpr int32_t FullVolume = 0;
constexpr int32_t ReadOnly = 1;

/// Track 5 is the file ending in f and track 6 the one ending in e.
constexpr std::array<std::string_view, MusicTrackCount> TrackPaths {
	"music\\dtowne.wav",
	"music\\dlvla.wav",
	"music\\dlvlb.wav",
	"music\\dlvlc.wav",
	"music\\dlvld.wav",
	"music\\dlvlf.wav",
	"music\\dlvle.wav",
	"music\\dintro.wav",
};

/// Clamps the volume option into its range, stores it back and says whether it is above the lowest.
bool SettleVolume(OptionEntryInt<int> &option)
{
	// A volume at or below the lowest counts as off: -1600 gives false, -1599 gives true, and 50
	// is stored back as 0.
	const int32_t value = std::clamp(static_cast<int32_t>(*option), LowestVolume, FullVolume);
	option.StoreValue(value);
	return value > LowestVolume;
}

void QueueStop()
{
	if (GetSoundEventSink().stopMusic != nullptr)
		GetSoundEventSink().stopMusic();
}

void QueueStart(uint32_t track)
{
	if (GetSoundEventSink().music != nullptr)
		GetSoundEventSink().music(track);
}

int32_t GetOrSet(OptionEntryInt<int> &option, int32_t value)
{
	// 1 lies above the full volume of 0, so it can serve as the request to read without taking a
	// real volume away.
	if (value == ReadOnly)
		return *option;
	option.StoreValue(value);
	return *option;
}

} // namespace

void InitAudio()
{
	AudioOptions &audio = OptionsInstance().Audio;
	SoundOn = SettleVolume(audio.soundVolume);
	SavedSoundOn = SoundOn;
	MusicOn = SettleVolume(audio.musicVolume);
}

void InstallAudioRestartCallbacks()
{
	AudioOptions &audio = OptionsInstance().Audio;
	for (OptionEntryBase *entry : std::initializer_list<OptionEntryBase *> { &audio.sampleRate, &audio.channels, &audio.bufferSize,
	         &audio.resampler, &audio.resamplingQuality, &audio.device })
		entry->SetValueChangedCallback(RestartAudio);
}

void RestartAudio()
{
	// With the track cleared here, music_start below does not queue a second stop. The track that
	// was playing is not resumed; the intro track takes its place.
	if (CurrentMusicTrack != NoMusicTrack) {
		QueueStop();
		CurrentMusicTrack = NoMusicTrack;
	}
	InitAudio();
	// A core that plays its own sound opens its output again with the new settings.
	if (IsSoundOutputStarted()) {
		StopSoundOutput();
		StartSoundOutput();
	}
	music_start(IntroMusicTrack);
	const SoundGameHooks &game = GetSoundGameHooks();
	if (game.gameRunning != nullptr && game.gameRunning())
		LoadPlayerClassEffects();
}

void music_start(uint32_t track)
{
	if (CurrentMusicTrack != NoMusicTrack) {
		QueueStop();
		CurrentMusicTrack = NoMusicTrack;
	}
	// The test comes after the stop, so with music off the old track still ends and no track is
	// recorded as current.
	if (!MusicOn)
		return;
	QueueStart(track);
	CurrentMusicTrack = track;
}

void StopMusic()
{
	if (CurrentMusicTrack == NoMusicTrack)
		return;
	QueueStop();
	CurrentMusicTrack = NoMusicTrack;
}

void MuteMusic()
{
	// CurrentMusicTrack stays set, unlike in StopMusic, because UnmuteMusic starts that same track
	// again.
	if (CurrentMusicTrack != NoMusicTrack)
		QueueStop();
}

void UnmuteMusic()
{
	if (CurrentMusicTrack == NoMusicTrack)
		return;
	QueueStop();
	QueueStart(CurrentMusicTrack);
}

void SetMusicSuspended(bool on)
{
	if (on)
		StopMusic();
	else if (CurrentMusicTrack != NoMusicTrack)
		music_start(CurrentMusicTrack);
}

uint32_t GetMusicTrackForLevelType(int8_t levelType)
{
	// Level types 0 to 6 are track numbers themselves: 5 gives track 5, while -1 or 7 gives the
	// intro.
	return levelType >= 0 && levelType <= 6 ? static_cast<uint32_t>(levelType) : IntroMusicTrack;
}

std::optional<std::string_view> GetMusicTrackPath(uint32_t track)
{
	if (track >= MusicTrackCount)
		return std::nullopt;
	return TrackPaths[track];
}

int32_t GetOrSetMusicVolume(int32_t value)
{
	return GetOrSet(OptionsInstance().Audio.musicVolume, value);
}

int32_t GetOrSetSoundVolume(int32_t value)
{
	return GetOrSet(OptionsInstance().Audio.soundVolume, value);
}

std::string GetMp3Path(std::string_view path)
{
	const size_t dot = path.rfind('.');
	if (dot == std::string_view::npos)
		return "mp3";
	std::string mp3(path.substr(0, dot + 1));
	mp3 += "mp3";
	return mp3;
}

std::string ResolveAudioPath(std::string_view path)
{
	std::string mp3 = GetMp3Path(path);
	const AssetLocator twin = OpenAssetFile(mp3);
	if (!twin.found())
		return std::string(path);
	// The mp3 twin normally wins. The exception is a twin from outside the override folder when
	// the original lies inside it, so that an override .wav is not hidden by an mp3 that is not an
	// override.
	if (!twin.fromOverrideFolder) {
		const AssetLocator original = OpenAssetFile(path);
		if (original.found() && original.fromOverrideFolder)
			return std::string(path);
	}
	return mp3;
}

} // namespace morvellian

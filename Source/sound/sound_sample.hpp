#pragma once
// The core's one playable sound: an effect, a speech line or a music track, held in memory (the whole file,
// shared with every duplicate of the sample) or streamed from an asset, played on the core's mixer.
//
//   SetSoundSampleMixer(&mixer);              // once, by whoever owns the audio output
//   SoundSample s;
//   if (s.SetChunk(bytes, bytes->size(), false) == 0) s.Play(1);
//
// The decoder is chosen by the file's first bytes ("fLaC" FLAC, "RIFF" WAV), then by the hint (MP3 or WAV),
// so a FLAC file stored under a ".wav" name plays as FLAC. Sounds of another rate than the mixer's are
// resampled by the mixer. Integer results: 0 success, -1 failure.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/mixer.hpp"
#include "audio/sound.hpp"

namespace morvellian {

/// The mixer the samples play on; null (the default) lets samples load but refuses to play them.
void SetSoundSampleMixer(audio::Mixer *mixer);
[[nodiscard]] audio::Mixer *GetSoundSampleMixer();

/// The stream both loaders build over a sound file's bytes, with the decoder of its first bytes else of the
/// hint; an error when that decoder cannot open the bytes.
[[nodiscard]] std::expected<audio::Sound, std::string> CreateAulibStream(audio::SharedBytes bytes, bool isMp3, audio::LoadMode mode);

/// Linear gain of a volume within min..max: max gives 1, min about -60 dB, logarithmic between.
[[nodiscard]] float SoundVolumeGain(int volume, int min, int max);
/// Stereo position -1..1 of a pan value (0 centre; -6000 gives -0.9).
[[nodiscard]] float SoundStereoPosition(int pan);

class SoundSample {
public:
	using FinishCallback = std::function<void(SoundSample &)>;

	SoundSample();
	SoundSample(const SoundSample &) = delete;
	SoundSample &operator=(const SoundSample &) = delete;
	~SoundSample();

	/// Holds the file's bytes (shared with duplicates) and opens a stream over them.
	int SetChunk(audio::SharedBytes fileData, uint64_t dwBytes, bool isMp3);
	/// Opens the asset and streams it while it plays; path and hint stay stored even when that fails.
	int SetChunkStream(std::string filePath, bool isMp3, bool logErrors = true);

	/// Plays `loops` times (0: until stopped); false (logged) when the stream refuses.
	bool Play(int loops = 1);
	void Stop();
	[[nodiscard]] bool IsPlaying() const;
	/// Destroys the stream and drops this sample's share of the file data.
	void Release();
	void SetVolume(int volume, int min, int max);
	void SetStereoPosition(int pan);
	/// Whole milliseconds; 0 without stream.
	[[nodiscard]] int GetLengthMs() const;
	/// Runs on the audio thread when playback ends by itself.
	void SetFinishCallback(FinishCallback callback);
	void Mute();
	void Unmute();

	[[nodiscard]] bool IsLoaded() const { return stream_ != nullptr; }
	[[nodiscard]] bool IsStreamed() const { return !filePath_.empty(); }
	[[nodiscard]] const audio::SharedBytes &FileData() const { return fileData_; }
	[[nodiscard]] uint64_t FileDataSize() const { return fileDataSize_; }
	[[nodiscard]] const std::string &FilePath() const { return filePath_; }
	[[nodiscard]] bool IsMp3() const { return isMp3_ != 0; }
	/// The stream's current linear gain and stereo position (what the mixer is told).
	[[nodiscard]] float Gain() const;
	[[nodiscard]] float StereoPosition() const;

	struct Stream;

private:
	audio::SharedBytes fileData_;
	uint64_t fileDataSize_ = 0;
	std::string filePath_;
	uint8_t isMp3_ = 0;
	std::unique_ptr<Stream> stream_;
};

/// A second sample of the same sound: in memory it shares the bytes, streamed it reopens the asset.
/// Null when the copy does not open.
std::unique_ptr<SoundSample> DuplicateSound(const SoundSample &sample);

} // namespace morvellian

/*
 * Loads a sound into a `Stream` and plays it as a voice on a mixer that someone else owns. A load
 * replaces the `Stream`; each `Play` stops the previous voice, opens a new reader over the same
 * sound and wraps it in an `IterationReader`, which the audio thread then pulls from. Volume,
 * position and mute live in the `Stream` and are copied to the voice, so they can be set before or
 * during playback. The `FinishState`, shared by stream and reader, is the link back from the audio
 * thread and has its own lock.
 */
#include "sound/sound_sample.hpp"

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

#include <SDL.h>

#include "engine/assets.hpp"
#include "utils/log.hpp"

namespace morvellian {

namespace {

/// SDL's audio log category.
constexpr auto AudioLog = static_cast<LogCategory>(SDL_LOG_CATEGORY_AUDIO);

// Borrowed, never deleted here. It is read anew at each `Play`, so a change of mixer affects later
// plays only.
std::atomic<audio::Mixer *> sampleMixer { nullptr };

enum class DecoderKind : uint8_t {
	Wav,
	Flac,
	Mp3
};

/// The decoder by the first four bytes, else by the hint.
DecoderKind ChooseDecoder(const audio::Bytes &bytes, bool isMp3)
{
	// The bytes win over the hint: RIFF data loaded with `isMp3` set still counts as WAV. Fewer
	// than four bytes leave only the hint.
	if (bytes.size() >= 4) {
		if (std::memcmp(bytes.data(), "fLaC", 4) == 0)
			return DecoderKind::Flac;
		if (std::memcmp(bytes.data(), "RIFF", 4) == 0)
			return DecoderKind::Wav;
	}
	return isMp3 ? DecoderKind::Mp3 : DecoderKind::Wav;
}

/// The finish callback, shared with the reader that runs it on the audio thread; cleared before the
/// sample goes away.
struct FinishState {
	std::mutex mutex;
	SoundSample *sample = nullptr;
	SoundSample::FinishCallback callback;

	void Fire()
	{
		// The lock stays held while the callback runs, so the stream's destructor waits for a
		// running callback. The callback must therefore not reload, release or destroy this sample
		// or set its finish callback: those take the same lock, which is not recursive.
		std::lock_guard lock(mutex);
		if (sample != nullptr && callback)
			callback(*sample);
	}
};

/// Plays the sound's reader a number of passes (0: without end), then runs the finish callback once.
class IterationReader final : public audio::SampleReader {
public:
	IterationReader(std::unique_ptr<audio::SampleReader> inner, int passes, std::shared_ptr<FinishState> finish)
	    : inner_(std::move(inner))
	    , passes_(passes)
	    , finish_(std::move(finish))
	{
	}

	uint32_t channels() const override { return inner_->channels(); }

	size_t read(float *out, size_t frames) override
	{
		size_t got = 0;
		while (got < frames && !ended_) {
			const size_t n = inner_->read(out + got * channels(), frames - got);
			got += n;
			if (got == frames)
				break;
			// One pass ended; a pass that gave nothing ends the sound so that an empty one cannot spin.
			const bool again = (passes_ == 0 || --passes_ > 0) && n > 0 && inner_->rewind();
			if (!again) {
				// Set before the callback fires and never cleared, so later reads return 0 frames
				// without touching the inner reader and the callback cannot fire twice.
				ended_ = true;
				finish_->Fire();
			}
		}
		return got;
	}

	// Passes are counted in `read`, so there is no replay from outside; `Play` builds a new reader
	// instead.
	bool rewind() override { return false; }

private:
	std::unique_ptr<audio::SampleReader> inner_;
	// Passes left, the running one included. A 0 stays 0, because the test in `read` stops before
	// the decrement.
	int passes_;
	bool ended_ = false;
	std::shared_ptr<FinishState> finish_;
};

} // namespace

// What exists only while a sound is loaded: the sound, its current voice (null until the first
// `Play` and after `Stop`) and the settings that outlast a voice. A new load starts with a new
// one, so gain, position, mute and finish callback go back to their defaults.
struct SoundSample::Stream {
	audio::Sound sound;
	std::shared_ptr<audio::Voice> voice;
	float gain = 1.0F;
	float position = 0.0F;
	bool muted = false;
	std::shared_ptr<FinishState> finish = std::make_shared<FinishState>();

	explicit Stream(audio::Sound s)
	    : sound(std::move(s))
	{
	}
	~Stream()
	{
		// The voice is stopped first, then the back pointer is cleared under the lock. A reader
		// that still holds the `FinishState` afterwards finds no sample and calls nothing.
		Stop();
		std::lock_guard lock(finish->mutex);
		finish->sample = nullptr;
	}
	void Stop()
	{
		if (voice != nullptr)
			voice->stop();
		voice = nullptr;
	}
	void ApplyTo(audio::Voice &v) const
	{
		v.set_volume(gain);
		// One ear is turned down and the other stays at full: position 0.5 gives 0.5 and 1,
		// position -0.25 gives 1 and 0.75.
		v.set_ear_gains(position > 0 ? 1.0F - position : 1.0F, position < 0 ? 1.0F + position : 1.0F);
		v.set_muted(muted);
	}
};

// The chosen decoder kind serves only to refuse data that is neither marked FLAC or RIFF nor
// hinted as MP3; the sound itself is built from the bytes and the load mode alone.
std::expected<audio::Sound, std::string> CreateAulibStream(audio::SharedBytes bytes, bool isMp3, audio::LoadMode mode)
{
	// A WAV decoder opens only RIFF data.
	if (ChooseDecoder(*bytes, isMp3) == DecoderKind::Wav && (bytes->size() < 4 || std::memcmp(bytes->data(), "RIFF", 4) != 0))
		return std::unexpected(std::string("not a WAV file"));
	return audio::Sound::from_shared_bytes(std::move(bytes), mode);
}

void SetSoundSampleMixer(audio::Mixer *mixer)
{
	sampleMixer.store(mixer);
}

audio::Mixer *GetSoundSampleMixer()
{
	return sampleMixer.load();
}

// Each tenth of the range halves the gain: in -1600 ... 0, a volume of -160 gives about 0.5 and
// -800 about 0.031. An empty range (`min` equal to `max`) gives the lowest gain instead of
// dividing by zero. The volume is not clamped, so one above `max` gives a gain above 1.
float SoundVolumeGain(int volume, int min, int max)
{
	const double f = max == min ? 0.0 : static_cast<double>(volume - min) / static_cast<double>(max - min);
	return static_cast<float>(std::pow(10.0, (f * 10000.0 - 10000.0) / 3321.928));
}

// The magnitude approaches 1 as the pan grows: 3000 gives about 0.68 and 6000 gives 0.9. The sign
// follows the pan.
float SoundStereoPosition(int pan)
{
	if (pan == 0)
		return 0.0F;
	const double magnitude = 1.0 - std::pow(10.0, -std::abs(pan) / 6000.0);
	return static_cast<float>(pan < 0 ? -magnitude : magnitude);
}

SoundSample::SoundSample() = default;
// Defined here because destroying the `unique_ptr` needs the complete `Stream`, which the header
// only declares.
SoundSample::~SoundSample() = default;

int SoundSample::SetChunk(audio::SharedBytes fileData, uint64_t dwBytes, bool isMp3)
{
	// The old stream goes first, which stops its voice, so after a failed load the sample is
	// unloaded rather than still playing the old sound.
	stream_ = nullptr;
	if (fileData == nullptr)
		return -1;
	fileData_ = std::move(fileData);
	fileDataSize_ = dwBytes;
	isMp3_ = isMp3 ? 1 : 0;
	auto sound = CreateAulibStream(fileData_, isMp3, audio::LoadMode::Auto);
	if (!sound) {
		fileData_ = nullptr;
		fileDataSize_ = 0;
		LogAt(AudioLog, SDL_LOG_PRIORITY_ERROR, "Aulib::Stream::open (from SoundSample::SetChunk): {}", sound.error());
		return -1;
	}
	stream_ = std::make_unique<Stream>(std::move(*sound));
	// The bare `this` holds for the stream's whole life, since a sample can be neither copied nor
	// moved.
	stream_->finish->sample = this;
	return 0;
}

int SoundSample::SetChunkStream(std::string filePath, bool isMp3, bool logErrors)
{
	stream_ = nullptr;
	filePath_ = std::move(filePath);
	isMp3_ = isMp3 ? 1 : 0;
	// The asset is read whole and decoded while it plays: the archives give no file path to stream from.
	auto data = ReadAssetData(filePath_);
	if (!data) {
		if (logErrors)
			LogAt(AudioLog, SDL_LOG_PRIORITY_ERROR, "OpenAsset failed (from SoundSample::SetChunkStream) for {}: {}", filePath_, data.error());
		return -1;
	}
	const auto *begin = reinterpret_cast<const uint8_t *>(data->data.get());
	// Copied out of the asset's buffer, so that the stream can share ownership of the bytes after
	// `data` is gone.
	auto bytes = std::make_shared<const audio::Bytes>(begin, begin + data->size);
	auto sound = CreateAulibStream(std::move(bytes), isMp3, audio::LoadMode::Streamed);
	if (!sound) {
		if (logErrors)
			LogAt(AudioLog, SDL_LOG_PRIORITY_ERROR, "Aulib::Stream::open (from SoundSample::SetChunkStream) for {}: {}", filePath_, sound.error());
		return -1;
	}
	stream_ = std::make_unique<Stream>(std::move(*sound));
	stream_->finish->sample = this;
	return 0;
}

bool SoundSample::Play(int loops)
{
	audio::Mixer *mixer = GetSoundSampleMixer();
	std::string error = "no stream";
	if (stream_ != nullptr && mixer == nullptr)
		error = "no audio output";
	if (stream_ != nullptr && mixer != nullptr) {
		stream_->Stop();
		// Only 0 loops without a set end; a negative count plays once.
		auto reader = std::make_unique<IterationReader>(stream_->sound.open(), loops < 0 ? 1 : loops, stream_->finish);
		audio::VoiceSettings settings;
		settings.volume = stream_->gain;
		settings.muted = stream_->muted;
		auto voice = mixer->play_reader(std::move(reader), stream_->sound.info().sample_rate, settings);
		if (voice) {
			stream_->voice = std::move(*voice);
			// The settings above carry volume and mute into the start; the ear gains reach the
			// voice only here.
			stream_->ApplyTo(*stream_->voice);
			return true;
		}
		error = voice.error();
	}
	LogAt(AudioLog, SDL_LOG_PRIORITY_ERROR, "Aulib::Stream::play (from SoundSample::Play): {}", error);
	return false;
}

void SoundSample::Stop()
{
	if (stream_ != nullptr)
		stream_->Stop();
}

bool SoundSample::IsPlaying() const
{
	// A voice that ended by itself stays stored, so a non-null voice alone does not mean that it
	// plays.
	return stream_ != nullptr && stream_->voice != nullptr && !stream_->voice->is_finished();
}

// The file path stays, so a streamed sample can still be duplicated after this, while one held in
// memory no longer can.
void SoundSample::Release()
{
	stream_ = nullptr;
	fileData_ = nullptr;
	fileDataSize_ = 0;
}

// Needs a loaded sound. Without a voice the gain is only stored, and the next `Play` uses it.
void SoundSample::SetVolume(int volume, int min, int max)
{
	if (stream_ == nullptr)
		return;
	stream_->gain = SoundVolumeGain(volume, min, max);
	if (stream_->voice != nullptr)
		stream_->ApplyTo(*stream_->voice);
}

void SoundSample::SetStereoPosition(int pan)
{
	if (stream_ == nullptr)
		return;
	stream_->position = SoundStereoPosition(pan);
	if (stream_->voice != nullptr)
		stream_->ApplyTo(*stream_->voice);
}

int SoundSample::GetLengthMs() const
{
	if (stream_ == nullptr)
		return 0;
	const audio::SoundInfo &info = stream_->sound.info();
	if (info.sample_rate == 0)
		return 0;
	// Rounded down twice: 22051 frames at 44100 Hz are 500022 microseconds, so 500 ms.
	const uint64_t micros = info.frames * 1000000 / info.sample_rate;
	return static_cast<int>(micros / 1000);
}

// Must follow the load: without a stream the callback is dropped. The lock keeps the audio thread
// from running the callback while it is replaced.
void SoundSample::SetFinishCallback(FinishCallback callback)
{
	if (stream_ == nullptr)
		return;
	std::lock_guard lock(stream_->finish->mutex);
	stream_->finish->callback = std::move(callback);
}

void SoundSample::Mute()
{
	if (stream_ == nullptr)
		return;
	// The gain is left alone, so `Unmute` brings back the same loudness.
	stream_->muted = true;
	if (stream_->voice != nullptr)
		stream_->ApplyTo(*stream_->voice);
}

void SoundSample::Unmute()
{
	if (stream_ == nullptr)
		return;
	stream_->muted = false;
	if (stream_->voice != nullptr)
		stream_->ApplyTo(*stream_->voice);
}

float SoundSample::Gain() const
{
	return stream_ != nullptr ? stream_->gain : 0.0F;
}

float SoundSample::StereoPosition() const
{
	return stream_ != nullptr ? stream_->position : 0.0F;
}

// The copy starts with default volume, position and mute and without a finish callback; it takes
// over only the sound.
std::unique_ptr<SoundSample> DuplicateSound(const SoundSample &sample)
{
	auto copy = std::make_unique<SoundSample>();
	const int result = sample.IsStreamed() ? copy->SetChunkStream(sample.FilePath(), sample.IsMp3())
	                                       : copy->SetChunk(sample.FileData(), sample.FileDataSize(), sample.IsMp3());
	if (result != 0)
		return nullptr;
	return copy;
}

} // namespace morvellian

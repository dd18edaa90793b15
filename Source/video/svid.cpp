/*
 * Keeps one playback state and moves a frame at a time through it. `SVidPlayBegin` loads the
 * video, starts its sound, decodes the first frame and sets the time at which that frame ends. A
 * step of `SVidPlayStep` then pushes the sound of the frame held in the buffer, shows it, waits
 * for its end and decodes the following one. Times are counted in units of 10 microseconds.
 * Nothing locks the state, so these calls belong on one thread.
 */
#include "video/svid.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "audio/push_stream.hpp"
#include "engine/assets.hpp"
#include "engine/back_buffer.hpp"
#include "options/options.hpp"
#include "smacker/video.hpp"
#include "sound/sound_sample.hpp"
#include "utils/log.hpp"

namespace morvellian {

namespace {

/// SDL's audio log category.
constexpr auto AudioLog = static_cast<LogCategory>(SDL_LOG_CATEGORY_AUDIO);

constexpr int kRefusingFlags = 0x10000 | 0x20000000;
constexpr int kLoopFlag = 0x40000;
constexpr int kNoAudioFlag = 0x1000000;

VideoPlatform platform;

// One millisecond is 100 units, the scale of `frameLength` and `frameEnd`.
uint64_t NowUnits()
{
	const uint64_t ms = platform.ticksMs != nullptr ? platform.ticksMs() : SDL_GetTicks64();
	return ms * 100;
}

void Delay(uint32_t ms)
{
	if (platform.delayMs != nullptr)
		platform.delayMs(ms);
	else
		SDL_Delay(ms);
}

bool HasKeyboardFocus()
{
	return platform.hasKeyboardFocus == nullptr || platform.hasKeyboardFocus();
}

struct VideoPlaybackState {
	std::optional<smacker::Video> handle;
	std::vector<uint8_t> frameBuffer;
	std::array<SDL_Color, 256> palette {};
	std::shared_ptr<audio::Voice> audioStream;
	// Not owned: the stream itself was moved into the mixer's voice, so this pointer is cleared
	// together with `audioStream`.
	audio::PushStream *decoder = nullptr;
	uint8_t audioDepth = 0;
	size_t audioBufferSize = 0;
	uint64_t frameEnd = 0;
	uint32_t frameLength = 0;
	bool loop = false;
	uint32_t width = 0;
	uint32_t height = 0;
};

VideoPlaybackState state;

void DropAudioStream()
{
	// The voice is held by a shared pointer, so letting go of this reference alone need not end
	// the sound.
	if (state.audioStream != nullptr)
		state.audioStream->stop();
	state.audioStream = nullptr;
	state.decoder = nullptr;
}

void RefreshPalette()
{
	const auto &p = state.handle->palette();
	for (size_t i = 0; i < 256; ++i)
		state.palette[i] = SDL_Color { p[i * 3], p[i * 3 + 1], p[i * 3 + 2], 255 };
	// The back buffer is 8-bit: the video's colours become the output's.
	if (SDL_Palette *out = GetPaletteObject(); out != nullptr)
		SDL_SetPaletteColors(out, state.palette.data(), 0, 256);
}

void CopyFrame()
{
	// The copy does not grow the buffer; it must already hold width * height bytes.
	const auto frame = state.handle->frame();
	std::copy(frame.begin(), frame.end(), state.frameBuffer.begin());
}

bool ShowFrame()
{
	SDL_Surface *out = GetBackBufferSdlSurface();
	if (out == nullptr) {
		LogError("SVidShowFrame: there is no output surface");
		return false;
	}
	const SDL_Rect target = SVidTargetRect(out->w, out->h, static_cast<int>(state.width), static_cast<int>(state.height), true);
	// Palette indices are copied as they are: the output shows them in the video's palette.
	for (int y = 0; y < target.h; ++y) {
		const int oy = target.y + y;
		if (oy < 0 || oy >= out->h)
			continue;
		// Columns outside the output are cut off, not scaled. A 640 wide video on a 600 wide
		// output has target.x = -20, so first = 20 and last = 620: 600 bytes go to column 0
		// onwards.
		const int first = std::max(0, -target.x);
		const int last = std::min(target.w, out->w - target.x);
		if (first >= last)
			continue;
		const uint8_t *src = state.frameBuffer.data() + static_cast<size_t>(y) * state.width + first;
		auto *dst = static_cast<uint8_t *>(out->pixels) + static_cast<ptrdiff_t>(oy) * out->pitch + target.x + first;
		std::memcpy(dst, src, static_cast<size_t>(last - first));
	}
	PresentFrame();
	return true;
}

bool DecodeNextFrame()
{
	smacker::Video &video = *state.handle;
	if (video.current_frame() >= video.frame_count()) {
		if (!state.loop)
			return false;
		video.rewind();
	}
	// The new end is counted from the previous end, not from the current time, so small delays do
	// not add up and a video that fell behind can catch up.
	state.frameEnd += state.frameLength;
	if (auto decoded = video.next_frame(); !decoded) {
		LogError("Failed to decode the video: {}", decoded.error());
		return false;
	}
	CopyFrame();
	return true;
}

void StartAudio(const smacker::AudioInfo &info)
{
	audio::Mixer *mixer = GetSoundSampleMixer();
	if (mixer == nullptr) {
		LogAt(AudioLog, SDL_LOG_PRIORITY_ERROR, "Aulib::Stream::open (from SVidPlayBegin): {}", "no audio output");
		return;
	}
	state.audioDepth = static_cast<uint8_t>(info.bits_per_sample);
	// Clearing the lowest bit keeps whole 16-bit samples: 4097 becomes 4096.
	state.audioBufferSize = info.ideal_buffer_size & ~size_t { 1 };
	auto decoder = std::make_unique<audio::PushStream>(info.channels, info.sample_rate);
	audio::PushStream *feed = decoder.get();
	DropAudioStream();
	audio::VoiceSettings settings;
	// A setting of 0 gives full volume 1.0, -800 gives 0.5 and -1600 gives silence.
	settings.volume = static_cast<float>(*OptionsInstance().Audio.soundVolume + 1600) / 1600.0F;
	settings.muted = !HasKeyboardFocus();
	auto voice = mixer->play_reader(std::move(decoder), info.sample_rate, settings);
	if (!voice) {
		LogAt(AudioLog, SDL_LOG_PRIORITY_ERROR, "Aulib::Stream::open (from SVidPlayBegin): {}", voice.error());
		return;
	}
	// Both members are set only once the voice exists; after a failure they stay null and
	// `PushFrameAudio` does nothing.
	state.audioStream = std::move(*voice);
	state.decoder = feed;
}

void PushFrameAudio()
{
	if (state.decoder == nullptr || state.audioStream == nullptr || state.audioStream->is_finished())
		return;
	const auto sound = state.handle->audio(0);
	const size_t length = std::min(sound.size(), state.audioBufferSize);
	if (state.audioDepth == 16) {
		std::vector<int16_t> samples(length / 2);
		// The samples are little-endian: bytes 0x34, 0x12 become 0x1234 on a host of either byte
		// order.
		for (size_t i = 0; i < samples.size(); ++i)
			samples[i] = static_cast<int16_t>(sound[i * 2] | sound[i * 2 + 1] << 8);
		state.decoder->PushSamples16(samples.data(), samples.size());
	} else {
		state.decoder->PushSamples8(sound.data(), length);
	}
}

} // namespace

VideoPlatform SetVideoPlatform(const VideoPlatform &p)
{
	return std::exchange(platform, p);
}

uint32_t SVidFrameLength(float framesPerSecond)
{
	// The test comes before the cast so that the divisor is at least 1 and no negative rate is
	// cast to unsigned. A rate of 29.97 counts as 29 and gives 3448 units.
	const auto whole = framesPerSecond >= 1.0F ? static_cast<uint32_t>(framesPerSecond) : 1U;
	return 100000 / whole;
}

SDL_Rect SVidTargetRect(int ow, int oh, int vw, int vh, bool indexedOutput)
{
	int w = vw;
	int h = vh;
	if (!indexedOutput) {
		// Cross-multiplying compares the two shapes without fractions, in 64 bits against
		// overflow. For 640x480 on 1920x1080, 691200 is not above 921600, so the height is filled:
		// 1440x1080 at x = 240.
		if (static_cast<int64_t>(vw) * oh > static_cast<int64_t>(ow) * vh) {
			w = ow;
			h = static_cast<int>(static_cast<int64_t>(vh) * ow / vw);
		} else {
			w = static_cast<int>(static_cast<int64_t>(vw) * oh / vh);
			h = oh;
		}
	}
	return SDL_Rect { (ow - w) / 2, (oh - h) / 2, w, h };
}

bool SVidPlayBegin(std::string_view path, int flags)
{
	// Refused before the state is reset, so a video already open stays open.
	if ((flags & kRefusingFlags) != 0)
		return false;
	state = {};
	state.loop = (flags & kLoopFlag) != 0;
	auto data = ReadAssetData(path);
	if (!data) {
		LogError("Failed to open the video {}: {}", path, data.error());
		return false;
	}
	const auto *begin = reinterpret_cast<const uint8_t *>(data->data.get());
	auto video = smacker::Video::open(std::make_shared<const std::vector<uint8_t>>(begin, begin + data->size));
	if (!video) {
		LogError("Failed to open the video {}: {}", path, video.error());
		return false;
	}
	state.handle.emplace(std::move(*video));
	const smacker::AudioInfo info = state.handle->audio_info(0);
	LogAt(AudioLog, SDL_LOG_PRIORITY_VERBOSE, "SVid audio depth={} channels={} rate={}", info.bits_per_sample, info.channels, info.sample_rate);
	if ((flags & kNoAudioFlag) == 0 && info.bits_per_sample != 0) {
		// Comes before `StartAudio`, while the video's own voice does not exist yet.
		if (platform.stopAllEffects != nullptr)
			platform.stopAllEffects();
		StartAudio(info);
	}

	state.frameLength = SVidFrameLength(state.handle->frame_rate());
	state.width = state.handle->width();
	state.height = state.handle->height();
	// `ShowFrame` writes only the video's rectangle, so the borders around it depend on this fill.
	if (SDL_Surface *out = GetBackBufferSdlSurface(); out != nullptr)
		SDL_FillRect(out, nullptr, 0);
	state.frameBuffer.assign(static_cast<size_t>(state.width) * state.height, 0);
	// The first frame is decoded here because a step shows the buffer before it decodes. On
	// failure the stop closes the video again, and `SVidIsPlaying` gives false.
	if (auto decoded = state.handle->next_frame(); !decoded) {
		LogError("Failed to decode the video {}: {}", path, decoded.error());
		SVidPlayStop();
		return false;
	}
	CopyFrame();
	RefreshPalette();
	// Taken after loading and decoding, so that their time is not charged to the first frame.
	state.frameEnd = NowUnits() + state.frameLength;
	return true;
}

bool SVidPlayStep()
{
	if (!state.handle)
		return false;
	// Done ahead of the check for lateness: a late frame is not shown, but its palette still
	// reaches the output.
	if (state.handle->palette_changed())
		RefreshPalette();
	if (NowUnits() < state.frameEnd) {
		PushFrameAudio();
		// Pushing the sound takes time, so the clock is read again before showing the frame.
		if (NowUnits() < state.frameEnd) {
			if (!ShowFrame())
				return false;
			if (const uint64_t now = NowUnits(); now < state.frameEnd)
				Delay(static_cast<uint32_t>((state.frameEnd - now) / 100));
		}
	}
	// A late frame gets neither its sound, nor its display, nor a wait.
	return DecodeNextFrame();
}

void SVidPlayStop()
{
	// Must come before the reset, which would release the voice without stopping it.
	DropAudioStream();
	state = {};
}

void SVidMuteAudio()
{
	// Without a voice nothing is remembered; the next video takes its muting from the keyboard
	// focus when it starts.
	if (state.audioStream != nullptr)
		state.audioStream->set_muted(true);
}

void SVidUnmuteAudio()
{
	if (state.audioStream != nullptr)
		state.audioStream->set_muted(false);
}

bool SVidIsPlaying()
{
	return state.handle.has_value();
}

} // namespace morvellian

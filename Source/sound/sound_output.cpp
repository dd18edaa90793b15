/*
 * Owns the mixer and the SDL output that plays it, one pair for the whole process. Starting builds
 * both as locals and moves them into the shared variables only once the output has opened, so a
 * failed start leaves the state as it was. The samples get the mixer last and lose it first when
 * stopping. A non-null `output` is what counts as open.
 */
#include "sound/sound_output.hpp"

#include <memory>

#include <SDL.h>

#include "audio/sdl_output.hpp"
#include "engine/lifecycle.hpp"
#include "options/options.hpp"
#include "sound/sound_sample.hpp"

namespace morvellian {

namespace {

std::shared_ptr<audio::Mixer> outputMixer;
// Declared after the mixer, so that an output still open at exit is destroyed before the mixer
// variable.
std::unique_ptr<audio::SdlOutput> output;

} // namespace

bool StartSoundOutput()
{
	if (EmbeddedFlag)
		return false;
	if (output != nullptr)
		return true;
	const AudioOptions &options = OptionsInstance().Audio;
	auto mixer = std::make_shared<audio::Mixer>(*options.sampleRate, static_cast<int>(*options.resamplingQuality));
	const audio::OutputChoice choice { .channels = *options.channels, .device = *options.device };
	auto opened = audio::SdlOutput::open(mixer, static_cast<uint16_t>(*options.bufferSize), choice);
	if (!opened) {
		SDL_LogError(SDL_LOG_CATEGORY_AUDIO, "Failed to open the audio output: %s", opened.error().c_str());
		return false;
	}
	if (!(*opened)->device_fallback_reason().empty())
		SDL_LogWarn(SDL_LOG_CATEGORY_AUDIO, "Audio device \"%s\" is not available (%s): playing on the default device",
		    choice.device.c_str(), (*opened)->device_fallback_reason().c_str());
	// Neither warning is a failure: the output is open and the start goes on to return true.
	if (!(*opened)->fallback_reason().empty())
		SDL_LogWarn(SDL_LOG_CATEGORY_AUDIO, "No audio device (%s): sound plays unheard", (*opened)->fallback_reason().c_str());
	SDL_LogInfo(SDL_LOG_CATEGORY_AUDIO, "Audio output: %d channels at %u Hz (%s)", (*opened)->channels(), mixer->sample_rate(),
	    (*opened)->driver().c_str());
	outputMixer = std::move(mixer);
	output = std::move(*opened);
	// The samples get a bare pointer; `outputMixer` keeps the mixer alive until `StopSoundOutput`
	// takes that pointer back.
	SetSoundSampleMixer(outputMixer.get());
	return true;
}

void StopSoundOutput()
{
	if (output == nullptr)
		return;
	SetSoundSampleMixer(nullptr);
	// The device stops pulling from the mixer before the mixer goes.
	output = nullptr;
	outputMixer = nullptr;
}

bool IsSoundOutputStarted()
{
	return output != nullptr;
}

int SoundOutputChannels()
{
	return output != nullptr ? output->channels() : 0;
}

} // namespace morvellian

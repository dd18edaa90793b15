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
	auto opened = audio::SdlOutput::open(mixer, static_cast<uint16_t>(*options.bufferSize));
	if (!opened) {
		SDL_LogError(SDL_LOG_CATEGORY_AUDIO, "Failed to open the audio output: %s", opened.error().c_str());
		return false;
	}
	if (!(*opened)->fallback_reason().empty())
		SDL_LogWarn(SDL_LOG_CATEGORY_AUDIO, "No audio device (%s): sound plays unheard", (*opened)->fallback_reason().c_str());
	outputMixer = std::move(mixer);
	output = std::move(*opened);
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

} // namespace morvellian

#include "sound/sound_video_services.hpp"

namespace morvellian {

namespace {

SoundVideoServices builtIn;
SoundVideoServices *installed = nullptr;

} // namespace

SoundVideoServices &GetSoundVideoServices()
{
	return installed != nullptr ? *installed : builtIn;
}

SoundVideoServices *SetSoundVideoServices(SoundVideoServices *services)
{
	SoundVideoServices *previous = installed;
	installed = services;
	return previous;
}

} // namespace morvellian

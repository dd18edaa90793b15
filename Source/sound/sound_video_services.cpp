/*
 * Keeps one process-wide slot for the services and passes both reading and installing straight on
 * to it.
 */
#include "sound/sound_video_services.hpp"

#include "utils/service_slot.hpp"

namespace morvellian {

namespace {

ServiceSlot<SoundVideoServices> slot;

} // namespace

SoundVideoServices &GetSoundVideoServices()
{
	return slot.Get();
}

SoundVideoServices *SetSoundVideoServices(SoundVideoServices *services)
{
	return slot.Set(services);
}

} // namespace morvellian

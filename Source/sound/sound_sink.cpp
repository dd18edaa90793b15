/*
 * Keeps copies of the installed sink and game hooks in two process-wide variables, without a lock.
 * Their function pointers start out null, so a caller has to test one before calling it.
 */
#include "sound/sound_sink.hpp"

namespace morvellian {

namespace {

SoundEventSink eventSink;
SoundGameHooks gameHooks;

} // namespace

SoundEventSink SetSoundEventSink(const SoundEventSink &sink)
{
	const SoundEventSink previous = eventSink;
	eventSink = sink;
	return previous;
}

const SoundEventSink &GetSoundEventSink()
{
	return eventSink;
}

SoundGameHooks SetSoundGameHooks(const SoundGameHooks &hooks)
{
	const SoundGameHooks previous = gameHooks;
	gameHooks = hooks;
	return previous;
}

const SoundGameHooks &GetSoundGameHooks()
{
	return gameHooks;
}

} // namespace morvellian

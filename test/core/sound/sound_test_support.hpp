#pragma once
// Shared by the sound suites: the host's sound-event queue as the requests' sink, the events taken out
// of it, and the state the requests read reset per test.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/lifecycle.hpp"
#include "host_interface/host_api.hpp"
#include "host_interface/sound_events.hpp"
#include "options/options.hpp"
#include "players/player.hpp"
#include "sound/effects.hpp"
#include "sound/music.hpp"
#include "sound/sound_sink.hpp"
#include "survivors/survivors_services.hpp"

namespace morvellian::test {

/// An event as "start 3", "stop 3" (music tracks) or "effect 51", "stop effect 51".
inline std::string Describe(const HostSoundEvent &event)
{
	if (event.id >= MusicSoundIdBase && event.id < MusicSoundIdBase + MusicTrackCount)
		return (event.stop != 0 ? "stop " : "start ") + std::to_string(event.id - MusicSoundIdBase);
	return (event.stop != 0 ? "stop effect " : "effect ") + std::to_string(event.id);
}

class SoundTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		InstallHostSoundSink();
		ResetHostSoundEvents();
		SoundOn = true;
		MusicOn = true;
		CurrentMusicTrack = NoMusicTrack;
		MultiplayerFlag = false;
		SurvivorsModeActive = false;
		hero = Player {};
		hero._pActive = true;
		SetLocalPlayer(&hero);
		AudioOptions &audio = OptionsInstance().Audio;
		audio.soundVolume.SetValue(0);
		audio.musicVolume.SetValue(0);
		StopStreamedEffect();
		ResetHostSoundEvents();
	}
	void TearDown() override
	{
		SetSoundEventSink({});
		SetLocalPlayer(nullptr);
		CurrentMusicTrack = NoMusicTrack;
	}

	static std::vector<HostSoundEvent> Take()
	{
		std::vector<HostSoundEvent> events;
		TakeHostSoundEvents(events);
		return events;
	}
	static std::vector<std::string> TakeDescribed()
	{
		std::vector<std::string> out;
		for (const HostSoundEvent &event : Take())
			out.push_back(Describe(event));
		return out;
	}

	Player hero;
};

} // namespace morvellian::test

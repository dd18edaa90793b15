// The audio output of a core that runs alone, on SDL's dummy driver: the samples' mixer at the options'
// rate, a sample played on it to its end, the output opened again by an options change and closed at the
// end; none while embedded. The output plays the "Channels" count on the "Device", falling back to the
// default device with one warning.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>

#include "engine/lifecycle.hpp"
#include "fixtures/audio/wav_writer.hpp"
#include "options/options.hpp"
#include "options/settings_file.hpp"
#include "sound/music.hpp"
#include "sound/sound_output.hpp"
#include "sound/sound_sample.hpp"

namespace morvellian {
namespace {

struct LoggedLine {
	SDL_LogPriority priority;
	std::string text;
};
std::vector<LoggedLine> LoggedLines;

void KeepLogLine(void * /*userdata*/, int category, SDL_LogPriority priority, const char *message)
{
	if (category == SDL_LOG_CATEGORY_AUDIO)
		LoggedLines.push_back({ priority, message });
}

// Loads the sample with `frames` stereo frames at 22050 Hz, plays it and waits (5 s at most) for it to end.
void PlayOut(SoundSample &sample, int frames)
{
	const auto pcm = fixtures::audio::constant_s16(frames, 2, 1000);
	auto bytes = std::make_shared<const audio::Bytes>(fixtures::audio::wav_s16(pcm, 2, 22050));
	ASSERT_EQ(sample.SetChunk(bytes, bytes->size(), false), 0);
	ASSERT_TRUE(sample.Play(1));
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
	while (sample.IsPlaying() && std::chrono::steady_clock::now() < deadline)
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// The audio lines logged since the last call that start with the prefix.
int CountLines(SDL_LogPriority priority, std::string_view prefix)
{
	int n = 0;
	for (const LoggedLine &line : LoggedLines)
		n += line.priority == priority && line.text.starts_with(prefix) ? 1 : 0;
	return n;
}

void UseDevice(const char *name)
{
	GetOptionsIni().SetString("Audio", "Device", std::string_view(name));
	OptionsInstance().Audio.device.LoadFromIni("Audio");
}

class SoundOutputTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		setenv("SDL_AUDIODRIVER", "dummy", 1);
		LoggedLines.clear();
		SDL_LogGetOutputFunction(&oldLog_, &oldLogData_);
		SDL_LogSetOutputFunction(&KeepLogLine, nullptr);
		SDL_LogSetPriority(SDL_LOG_CATEGORY_AUDIO, SDL_LOG_PRIORITY_INFO);
	}
	void TearDown() override
	{
		StopSoundOutput();
		EmbeddedFlag = false;
		OptionsInstance().Audio.sampleRate.SetValue(22050);
		OptionsInstance().Audio.channels.SetValue(2);
		UseDevice("");
		SDL_LogSetOutputFunction(oldLog_, oldLogData_);
	}

private:
	SDL_LogOutputFunction oldLog_ = nullptr;
	void *oldLogData_ = nullptr;
};

TEST_F(SoundOutputTest, TheOutputPlaysTheChannelsOptionsCount)
{
	for (const int channels : { 1, 2, 6 }) {
		OptionsInstance().Audio.channels.SetValue(static_cast<unsigned char>(channels));
		ASSERT_TRUE(StartSoundOutput()) << channels;
		EXPECT_EQ(SoundOutputChannels(), channels);
		// A sample plays out on the device's clock whatever the channel count.
		SoundSample sample;
		ASSERT_NO_FATAL_FAILURE(PlayOut(sample, 441));
		EXPECT_FALSE(sample.IsPlaying()) << channels;
		sample.Release();
		StopSoundOutput();
	}
	EXPECT_EQ(SoundOutputChannels(), 0);
}

TEST_F(SoundOutputTest, AnUnknownDeviceFallsBackToTheDefaultWithOneWarning)
{
	UseDevice("No Such Speakers");
	ASSERT_TRUE(StartSoundOutput());
	EXPECT_EQ(SoundOutputChannels(), 2);
	EXPECT_EQ(CountLines(SDL_LOG_PRIORITY_WARN, "Audio device \"No Such Speakers\" is not available"), 1);
	EXPECT_EQ(CountLines(SDL_LOG_PRIORITY_WARN, ""), 1);

	// The device the driver lists opens without a warning.
	const char *listed = SDL_GetAudioDeviceName(0, 0);
	ASSERT_NE(listed, nullptr);
	const std::string name = listed;
	StopSoundOutput();
	LoggedLines.clear();
	UseDevice(name.c_str());
	ASSERT_TRUE(StartSoundOutput());
	EXPECT_EQ(CountLines(SDL_LOG_PRIORITY_WARN, ""), 0);
}

TEST_F(SoundOutputTest, AChangeOfChannelsOrDeviceReopensTheOutputOnce)
{
	InstallAudioRestartCallbacks();
	ASSERT_TRUE(StartSoundOutput());
	ASSERT_EQ(SoundOutputChannels(), 2);
	LoggedLines.clear();
	OptionsInstance().Audio.channels.SetValue(1);
	EXPECT_EQ(SoundOutputChannels(), 1);
	EXPECT_EQ(CountLines(SDL_LOG_PRIORITY_INFO, "Audio output: "), 1);

	LoggedLines.clear();
	ASSERT_GE(OptionsInstance().Audio.device.GetListSize(), 2u);
	OptionsInstance().Audio.device.SetActiveListIndex(1);
	EXPECT_EQ(*OptionsInstance().Audio.device, SDL_GetAudioDeviceName(0, 0));
	EXPECT_EQ(CountLines(SDL_LOG_PRIORITY_INFO, "Audio output: "), 1);
	EXPECT_TRUE(IsSoundOutputStarted());
}

TEST_F(SoundOutputTest, ACoreAloneHearsItsSamplesOnTheOptionsRate)
{
	OptionsInstance().Audio.sampleRate.SetValue(44100);
	ASSERT_TRUE(StartSoundOutput());
	ASSERT_NE(GetSoundSampleMixer(), nullptr);
	EXPECT_EQ(GetSoundSampleMixer()->sample_rate(), 44100u);

	// 50 ms of sound plays out on the output's clock.
	SoundSample sample;
	ASSERT_NO_FATAL_FAILURE(PlayOut(sample, 1102));
	EXPECT_FALSE(sample.IsPlaying());

	// A change of the output options opens it again at the new rate.
	OptionsInstance().Audio.sampleRate.SetValue(48000);
	RestartAudio();
	ASSERT_TRUE(IsSoundOutputStarted());
	EXPECT_EQ(GetSoundSampleMixer()->sample_rate(), 48000u);

	StopSoundOutput();
	EXPECT_FALSE(IsSoundOutputStarted());
	EXPECT_EQ(GetSoundSampleMixer(), nullptr);
	EXPECT_FALSE(sample.Play(1));
}

TEST_F(SoundOutputTest, EmbeddedTheCoreOpensNoOutput)
{
	EmbeddedFlag = true;
	EXPECT_FALSE(StartSoundOutput());
	EXPECT_EQ(GetSoundSampleMixer(), nullptr);
	// An options change does not open one either.
	RestartAudio();
	EXPECT_FALSE(IsSoundOutputStarted());
}

} // namespace
} // namespace morvellian

// The audio output of a core that runs alone, on SDL's dummy driver: the samples' mixer at the options'
// rate, a sample played on it to its end, the output opened again by an options change and closed at the
// end; none while embedded.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include <SDL.h>

#include "engine/lifecycle.hpp"
#include "fixtures/audio/wav_writer.hpp"
#include "options/options.hpp"
#include "sound/music.hpp"
#include "sound/sound_output.hpp"
#include "sound/sound_sample.hpp"

namespace morvellian {
namespace {

class SoundOutputTest : public ::testing::Test {
protected:
	void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
	void TearDown() override
	{
		StopSoundOutput();
		EmbeddedFlag = false;
		OptionsInstance().Audio.sampleRate.SetValue(22050);
	}
};

TEST_F(SoundOutputTest, ACoreAloneHearsItsSamplesOnTheOptionsRate)
{
	OptionsInstance().Audio.sampleRate.SetValue(44100);
	ASSERT_TRUE(StartSoundOutput());
	ASSERT_NE(GetSoundSampleMixer(), nullptr);
	EXPECT_EQ(GetSoundSampleMixer()->sample_rate(), 44100u);

	// 50 ms of sound plays out on the output's clock.
	const auto pcm = fixtures::audio::constant_s16(1102, 2, 1000);
	auto bytes = std::make_shared<const audio::Bytes>(fixtures::audio::wav_s16(pcm, 2, 22050));
	SoundSample sample;
	ASSERT_EQ(sample.SetChunk(bytes, bytes->size(), false), 0);
	ASSERT_TRUE(sample.Play(1));
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
	while (sample.IsPlaying() && std::chrono::steady_clock::now() < deadline)
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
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

/*
 * Plays SoundSample objects on a mixer and compares the floats it renders into a buffer with
 * computed values. The sound data is made on the spot, by libsndfile or by the WAV fixture, then
 * handed over as shared bytes or written out as an asset. The fixture registers its mixer globally
 * before a test and clears the registration before the mixer is destroyed; Play depends on it. A
 * render moves playback on, so successive renders cover successive stretches of sound. Failures
 * are checked through the captured log text as well as the return values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <SDL.h>
#include <sndfile.h>
#include <unistd.h>

#include "fixtures/audio/wav_writer.hpp"
#include "sound/sound_sample.hpp"
#include "utils/paths.hpp"

namespace morvellian {
namespace {

namespace fs = std::filesystem;

/// Collects the log lines written while it lives.
class LogCapture {
public:
	// Saves the current output function, its data and the audio priority before replacing them, so
	// the destructor can put them back. SDL holds the address of this object meanwhile, so the
	// object must stay where it was built until it is destroyed.
	LogCapture()
	{
		SDL_LogGetOutputFunction(&previous_, &previousData_);
		previousPriority_ = SDL_LogGetPriority(SDL_LOG_CATEGORY_AUDIO);
		// SDL drops messages below the category's priority before the output function sees them,
		// so the threshold is lowered here.
		SDL_LogSetPriority(SDL_LOG_CATEGORY_AUDIO, SDL_LOG_PRIORITY_VERBOSE);
		// A lambda without captures converts to the C function pointer SDL takes; the object
		// reaches it as the user data.
		SDL_LogSetOutputFunction([](void *self, int, SDL_LogPriority, const char *message) { static_cast<LogCapture *>(self)->text += std::string(message) + "\n"; }, this);
	}
	~LogCapture()
	{
		SDL_LogSetOutputFunction(previous_, previousData_);
		SDL_LogSetPriority(SDL_LOG_CATEGORY_AUDIO, previousPriority_);
	}
	std::string text;

private:
	SDL_LogOutputFunction previous_ = nullptr;
	void *previousData_ = nullptr;
	SDL_LogPriority previousPriority_ {};
};

/// The core's samples on a mixer at 48 kHz for the test's lifetime.
class SoundSampleTest : public ::testing::Test {
protected:
	void SetUp() override { SetSoundSampleMixer(&mixer); }
	void TearDown() override { SetSoundSampleMixer(nullptr); }

	// The output is interleaved stereo: frame n has its left value at 2n and its right value at 2n
	// + 1.
	std::vector<float> Render(size_t frames)
	{
		std::vector<float> out(frames * 2);
		mixer.render(out);
		return out;
	}

	audio::Mixer mixer { 48000 };
};

std::vector<int16_t> StereoRamp(size_t frames)
{
	std::vector<int16_t> pcm;
	for (size_t i = 0; i < frames; ++i) {
		// Left climbs by 37 a frame from -10000 and right falls by 53 from 12000, so frame 1 holds
		// -9963 and 11947 and swapped channels would show. The subtraction runs in size_t and
		// wraps for small i; the cast keeps the low 16 bits, which give the negative value.
		pcm.push_back(static_cast<int16_t>(i * 37 % 20000 - 10000));
		pcm.push_back(static_cast<int16_t>(12000 - i * 53 % 24000));
	}
	return pcm;
}

// The tests pass a named vector, which is copied into the parameter, so they can still ask for its
// size in the same call.
audio::SharedBytes Shared(std::vector<uint8_t> bytes)
{
	return std::make_shared<const audio::Bytes>(std::move(bytes));
}

/// A scratch file of this process: the suite's tests run side by side in one temporary folder.
fs::path ScratchPath(const std::string &stem, int format)
{
	return fs::path(::testing::TempDir()) / (stem + std::to_string(::getpid()) + "_" + std::to_string(format));
}

/// A file written by libsndfile in the format, and its bytes.
std::vector<uint8_t> WriteWithLibsndfile(const std::vector<int16_t> &pcm, int format)
{
	const fs::path path = ScratchPath("sample_", format);
	SF_INFO info {};
	info.samplerate = 48000;
	info.channels = 2;
	info.format = format;
	SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
	EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
	sf_writef_short(f, pcm.data(), static_cast<sf_count_t>(pcm.size() / 2));
	// Closing completes the header and flushes the data; a file read before that could be short.
	sf_close(f);
	std::ifstream in(path, std::ios::binary);
	std::vector<uint8_t> bytes { std::istreambuf_iterator<char>(in), {} };
	fs::remove(path);
	return bytes;
}

/// libsndfile's own decode of the bytes as floats.
std::vector<float> DecodeWithLibsndfile(const std::vector<uint8_t> &bytes, int format)
{
	const fs::path path = ScratchPath("decode_", format);
	fixtures::audio::write_file(path, bytes);
	SF_INFO info {};
	SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
	EXPECT_NE(f, nullptr);
	std::vector<float> samples(static_cast<size_t>(info.frames * info.channels));
	// libsndfile scales 16-bit samples by 1/32768 when it reads them as floats, so the values lie
	// between -1 and 1.
	sf_readf_float(f, samples.data(), info.frames);
	sf_close(f);
	fs::remove(path);
	return samples;
}

TEST_F(SoundSampleTest, PlayedSamplesEqualLibsndfilesDecodeAfterTheGain)
{
	const auto pcm = StereoRamp(3000);
	for (const int format : { SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_FLAC | SF_FORMAT_PCM_16 }) {
		SCOPED_TRACE(format);
		const auto bytes = WriteWithLibsndfile(pcm, format);
		const auto expected = DecodeWithLibsndfile(bytes, format);
		ASSERT_EQ(expected.size(), pcm.size());
		SoundSample sample;
		ASSERT_EQ(sample.SetChunk(Shared(bytes), bytes.size(), false), 0);
		EXPECT_EQ(sample.GetLengthMs(), 62); // 3000 frames at 48 kHz: 62.5 ms, truncated
		sample.SetVolume(-800, -1600, 0);
		// -800 is the middle of the range -1600 to 0. The expected 10^(-5000 / 3321.928) equals
		// 2^-5, about 0.03125.
		const float gain = sample.Gain();
		EXPECT_NEAR(gain, std::pow(10.0, -5000.0 / 3321.928), 1e-6);
		ASSERT_TRUE(sample.Play(1));
		EXPECT_TRUE(sample.IsPlaying());
		// 200 frames more than the sample has: 6000 floats are compared with the decode and the
		// last 400 must be silence.
		const auto out = Render(3200);
		for (size_t i = 0; i < expected.size(); ++i)
			ASSERT_FLOAT_EQ(out[i], expected[i] * gain) << i;
		for (size_t i = expected.size(); i < out.size(); ++i)
			ASSERT_EQ(out[i], 0.0F) << i;
		EXPECT_FALSE(sample.IsPlaying());
	}
}

TEST_F(SoundSampleTest, CreateAulibStreamChoosesTheDecoderByContentBeforeTheHint)
{
	const auto pcm = StereoRamp(100);
	const auto flac = WriteWithLibsndfile(pcm, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
	const auto wav = fixtures::audio::wav_s16(pcm, 2, 48000);
	// These bytes open with an ID3 tag, yet under the WAV hint they are refused: content overrides
	// the hint for FLAC and RIFF, but not here.
	const std::vector<uint8_t> notRiff { 'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4 };
	const std::vector<uint8_t> tiny { 'R', 'I' };
	struct Case {
		const char *name;
		const std::vector<uint8_t> &bytes;
		bool isMp3;
		int result;
	};
	const Case cases[] = {
		{ "FLAC with the MP3 hint", flac, true, 0 },
		{ "RIFF with the MP3 hint", wav, true, 0 },
		{ "not RIFF with the WAV hint", notRiff, false, -1 },
		{ "shorter than 4 bytes with the WAV hint", tiny, false, -1 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		for (const audio::LoadMode mode : { audio::LoadMode::Auto, audio::LoadMode::Streamed })
			EXPECT_EQ(CreateAulibStream(Shared(c.bytes), c.isMp3, mode).has_value(), c.result == 0);
		LogCapture log;
		SoundSample sample;
		EXPECT_EQ(sample.SetChunk(Shared(c.bytes), c.bytes.size(), c.isMp3), c.result);
		EXPECT_EQ(sample.IsLoaded(), c.result == 0);
		if (c.result != 0) {
			EXPECT_NE(log.text.find("Aulib::Stream::open (from SoundSample::SetChunk): "), std::string::npos) << log.text;
			EXPECT_EQ(sample.FileData(), nullptr);
			EXPECT_FALSE(sample.IsPlaying());
			EXPECT_EQ(sample.GetLengthMs(), 0);
		}
	}
}

TEST(SoundSampleFormulas, VolumeAndStereoPosition)
{
	EXPECT_FLOAT_EQ(SoundVolumeGain(0, -1600, 0), 1.0F);
	// The bottom of the range gives 2^-10, about 0.00098, rather than silence.
	EXPECT_NEAR(SoundVolumeGain(-1600, -1600, 0), std::pow(10.0, -3.0103), 1e-7);
	EXPECT_NEAR(SoundVolumeGain(0, 0, 0), std::pow(10.0, -3.0103), 1e-7); // min = max: f = 0
	EXPECT_FLOAT_EQ(SoundStereoPosition(0), 0.0F);
	EXPECT_NEAR(SoundStereoPosition(-6000), -0.9F, 1e-6);
	EXPECT_NEAR(SoundStereoPosition(6000), 0.9F, 1e-6);
}

TEST_F(SoundSampleTest, APannedSampleIsQuieterOnTheFarEar)
{
	const auto wav = fixtures::audio::wav_s16(fixtures::audio::constant_s16(200, 1, 16384), 1, 48000);
	SoundSample sample;
	ASSERT_EQ(sample.SetChunk(Shared(wav), wav.size(), false), 0);
	sample.SetStereoPosition(-6000);
	ASSERT_TRUE(sample.Play(1));
	const auto out = Render(100);
	// 16384 / 32768 gives 0.5. Position -6000 is a balance of -0.9, which leaves the left ear
	// whole and the right at a tenth, 0.05.
	EXPECT_FLOAT_EQ(out[0], 0.5F);
	EXPECT_NEAR(out[1], 0.05F, 1e-6);
}

TEST_F(SoundSampleTest, ADuplicateOutlivesItsSource)
{
	const auto wav = fixtures::audio::wav_s16(fixtures::audio::constant_s16(400, 1, 8192), 1, 48000);
	auto source = std::make_unique<SoundSample>();
	ASSERT_EQ(source->SetChunk(Shared(wav), wav.size(), false), 0);
	auto duplicate = DuplicateSound(*source);
	ASSERT_NE(duplicate, nullptr);
	EXPECT_EQ(duplicate->FileData(), source->FileData()); // the bytes are shared, not copied
	ASSERT_TRUE(source->Play(1));
	ASSERT_TRUE(duplicate->Play(1));
	EXPECT_FLOAT_EQ(Render(10)[0], 0.5F); // both voices
	source->Release();
	source = nullptr;
	// These are frames 10 to 109 of 400, so the duplicate is still sounding, now alone at 8192 /
	// 32768 = 0.25.
	const auto out = Render(100);
	EXPECT_FLOAT_EQ(out[0], 0.25F);
	EXPECT_FLOAT_EQ(out[199], 0.25F);
	EXPECT_TRUE(duplicate->IsPlaying());
}

TEST_F(SoundSampleTest, LoopsPlayTheirCountThenTheFinishCallbackRuns)
{
	const auto wav = fixtures::audio::wav_s16(fixtures::audio::constant_s16(100, 1, 16384), 1, 48000);
	SoundSample sample;
	ASSERT_EQ(sample.SetChunk(Shared(wav), wav.size(), false), 0);
	int finished = 0;
	sample.SetFinishCallback([&finished](SoundSample &) { ++finished; });
	ASSERT_TRUE(sample.Play(3));
	const auto out = Render(400);
	// Three passes of 100 frames end after frame 299. The callback runs once for the whole play,
	// not once a pass.
	EXPECT_FLOAT_EQ(out[2 * 299], 0.5F);
	EXPECT_EQ(out[2 * 300], 0.0F);
	EXPECT_EQ(finished, 1);
	EXPECT_FALSE(sample.IsPlaying());

	// Without end (0) until stopped; stopping runs no callback.
	ASSERT_TRUE(sample.Play(0));
	EXPECT_FLOAT_EQ(Render(1000)[2 * 999], 0.5F);
	sample.Stop();
	EXPECT_FALSE(sample.IsPlaying());
	EXPECT_EQ(Render(10)[0], 0.0F);
	EXPECT_EQ(finished, 1);
}

TEST_F(SoundSampleTest, AStreamedSampleComesFromItsAssetAndItsDuplicateReopensIt)
{
	const fs::path root = fs::path(::testing::TempDir()) / "sample_assets";
	fs::create_directories(root / "sfx");
	const auto wav = fixtures::audio::wav_s16(fixtures::audio::constant_s16(480, 1, 8192), 1, 48000);
	fixtures::audio::write_file(root / "sfx" / "tone.wav", wav);
	const std::string previous = GetAssetsPath();
	// The folder and the asset name use backslashes while the file was written with the platform's
	// separator, so the lookup has to convert them.
	SetAssetsPath(root.string() + "\\");
	SoundSample sample;
	ASSERT_EQ(sample.SetChunkStream("sfx\\tone.wav", false), 0);
	EXPECT_TRUE(sample.IsStreamed());
	EXPECT_EQ(sample.FileData(), nullptr); // nothing held in the sample itself
	EXPECT_EQ(sample.GetLengthMs(), 10);
	auto duplicate = DuplicateSound(sample);
	// Both samples have opened their data by now, so the folder can go before either plays.
	SetAssetsPath(previous);
	fs::remove_all(root);
	ASSERT_NE(duplicate, nullptr);
	EXPECT_EQ(duplicate->FilePath(), "sfx\\tone.wav");
	ASSERT_TRUE(sample.Play(1));
	ASSERT_TRUE(duplicate->Play(1));
	const auto out = Render(500);
	EXPECT_FLOAT_EQ(out[0], 0.5F);
	EXPECT_FLOAT_EQ(out[2 * 479], 0.5F);
	EXPECT_EQ(out[2 * 480], 0.0F);
}

TEST_F(SoundSampleTest, FailuresLeaveASampleWithoutStream)
{
	{
		LogCapture log;
		SoundSample streamed;
		// The third argument turns on the log line for a missing asset; the next block passes
		// false and expects none. The path is kept although the load fails.
		EXPECT_EQ(streamed.SetChunkStream("sfx\\no_such_sound.wav", false, true), -1);
		EXPECT_EQ(streamed.FilePath(), "sfx\\no_such_sound.wav");
		EXPECT_NE(log.text.find("OpenAsset failed (from SoundSample::SetChunkStream) for sfx\\no_such_sound.wav: "), std::string::npos) << log.text;
		EXPECT_FALSE(streamed.Play(1));
		EXPECT_NE(log.text.find("Aulib::Stream::play (from SoundSample::Play): "), std::string::npos);
	}
	{
		LogCapture log;
		SoundSample quiet;
		EXPECT_EQ(quiet.SetChunkStream("sfx\\no_such_sound.wav", false, false), -1);
		EXPECT_EQ(log.text.find("OpenAsset failed"), std::string::npos);
	}
	// Without a mixer a loaded sample refuses to play.
	const auto wav = fixtures::audio::wav_s16(fixtures::audio::constant_s16(10, 1, 1), 1, 48000);
	SoundSample sample;
	ASSERT_EQ(sample.SetChunk(Shared(wav), wav.size(), false), 0);
	// The mixer is taken away after the load succeeded, so it is Play that depends on it here.
	SetSoundSampleMixer(nullptr);
	EXPECT_FALSE(sample.Play(1));
}

} // namespace
} // namespace morvellian

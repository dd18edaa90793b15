/*
 * Plays small generated Smacker videos and compares the pixels, palettes, sound and timing that
 * come out with what was written into them. The fixture replaces the player's surroundings: a
 * clock that moves only when the player waits or a test advances it, a presenter that records each
 * shown frame, and a mixer that the tests render by hand. A test writes a file, begins the video
 * and then steps it, one frame a step, until a step returns false. The clock, focus and records
 * are variables outside the fixture, so SetUp must reset them before each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <SDL.h>
#include <unistd.h>

#include "core/display_suite.hpp"
#include "engine/back_buffer.hpp"
#include "fixtures/smacker/smk_writer.hpp"
#include "options/options.hpp"
#include "panels/panel_layout.hpp"
#include "sound/sound_sample.hpp"
#include "utils/paths.hpp"
#include "video/svid.hpp"

namespace morvellian {
namespace {

namespace fs = std::filesystem;

// Milliseconds of the fake clock. The player's wait function adds to it, so playback takes no real
// time and its waits can be compared exactly.
uint64_t clockMs = 0;
bool focused = true;
int effectStops = 0;
std::vector<std::vector<uint8_t>> shownFrames; // the video's rectangle of the back buffer at each present
std::vector<std::vector<uint8_t>> shownPalettes;

// The 32 x 32 video centred on a 640 x 480 back buffer: its left edge is at 304 and its top at
// 224.
constexpr int kVideoX = (640 - 32) / 2;
constexpr int kVideoY = (480 - 32) / 2;

// Called at each present in place of the real presenter. It copies the pixels and colours, since
// the back buffer and the palette change with later frames.
void RecordPresent()
{
	const SDL_Surface *out = GetBackBufferForReading();
	std::vector<uint8_t> rect;
	for (int y = 0; y < 32; ++y) {
		// Rows are pitch bytes apart, which may be more than the width: the rectangle's first byte
		// lies at 224 * pitch + 304.
		const auto *row = static_cast<const uint8_t *>(out->pixels) + (kVideoY + y) * out->pitch + kVideoX;
		rect.insert(rect.end(), row, row + 32);
	}
	shownFrames.push_back(std::move(rect));
	std::vector<uint8_t> colours;
	const SDL_Palette *palette = GetPaletteObject();
	// Red, green and blue in turn, 768 bytes in all, the layout in which the written palettes are
	// compared.
	for (int i = 0; i < 256; ++i) {
		colours.push_back(palette->colors[i].r);
		colours.push_back(palette->colors[i].g);
		colours.push_back(palette->colors[i].b);
	}
	shownPalettes.push_back(std::move(colours));
}

/// Three 32 x 32 frames at 10 frames a second with 16-bit mono sound at the mixer's rate (4800 samples a
/// frame), palette changes at frames 0 and 2.
fixtures::smacker::Video ThreeFrames(uint32_t bits = 16)
{
	fixtures::smacker::Video v;
	v.sample_rate = 48000;
	v.bits = bits;
	// Each frame is recognisable by its content. Byte 100 of frame 0 is 300 mod 256 = 44 and that
	// of frame 2 is 500 mod 256 = 244, while frame 1 is two flat halves of 5 and 6.
	for (int f = 0; f < 3; ++f) {
		fixtures::smacker::Frame frame;
		frame.pixels.resize(32 * 32);
		for (size_t i = 0; i < frame.pixels.size(); ++i)
			frame.pixels[i] = static_cast<uint8_t>(f == 1 ? (i % 32 < 16 ? 5 : 6) : i * (f + 3));
		// Frame 1 carries no palette, so it must be shown in the one that frame 0 set.
		if (f != 1)
			frame.palette = fixtures::smacker::palette(static_cast<uint8_t>(f * 5 + 1));
		for (int i = 0; i < 4800; ++i) {
			// The thousands tell the frame: frame 1 begins with sample 2000, stored low byte first
			// as D0 07.
			const int16_t s = static_cast<int16_t>((f + 1) * 1000 + i % 100);
			frame.audio.push_back(static_cast<uint8_t>(s & 0xff));
			frame.audio.push_back(static_cast<uint8_t>(s >> 8));
		}
		v.frames.push_back(std::move(frame));
	}
	return v;
}

class SVidTest : public test::DisplaySuiteTest {
protected:
	void SetUp() override
	{
		fs::remove_all(root);
		fs::create_directories(root / "gendata");
		previousAssets = GetAssetsPath();
		// The tests name their files with backslashes, and the assets path ends in one too.
		SetAssetsPath(root.string() + "\\");
		clockMs = 1000;
		focused = true;
		shownFrames.clear();
		shownPalettes.clear();
		effectStops = 0;
		// In order: the time, the wait, the keyboard focus and the stopping of sound effects. The
		// previous platform is kept for TearDown.
		previousPlatform = SetVideoPlatform({ [] { return clockMs; }, [](uint32_t ms) { clockMs += ms; }, [] { return focused; }, [] { ++effectStops; } });
		previousPresenter = SetFramePresenter(RecordPresent);
		SetSoundSampleMixer(&mixer);
	}
	void TearDown() override
	{
		// The video stops while the fake platform and the mixer are still in place. The mixer is a
		// member of the fixture, so it must be unset before the fixture is destroyed.
		SVidPlayStop();
		SetSoundSampleMixer(nullptr);
		SetFramePresenter(previousPresenter);
		SetVideoPlatform(previousPlatform);
		SetAssetsPath(previousAssets);
		fs::remove_all(root);
	}

	void Write(const std::string &name, const std::vector<uint8_t> &bytes)
	{
		// The stream is a temporary that closes at the end of the statement, so the file is
		// complete before a video is begun from it.
		std::ofstream(root / "gendata" / name, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
	}

	// The process number keeps test processes that run at the same time out of each other's
	// folder.
	const fs::path root = fs::temp_directory_path() / ("sk_svid_" + std::to_string(::getpid()));
	std::string previousAssets;
	VideoPlatform previousPlatform;
	FramePresenter previousPresenter = nullptr;
	// The same rate as the sound of ThreeFrames, so written and rendered samples can be compared
	// one to one.
	audio::Mixer mixer { 48000 };
};

TEST_F(SVidTest, FramesAreShownCentredInTheirPaletteAndTheSoundKeepsStep)
{
	const auto written = ThreeFrames();
	Write("test.smk", fixtures::smacker::write(written));
	OptionsInstance().Audio.soundVolume.SetValue(-800); // the video's sound at half gain
	ASSERT_TRUE(SVidPlayBegin("gendata\\test.smk", 0x10280808));
	EXPECT_TRUE(SVidIsPlaying());
	EXPECT_EQ(mixer.voice_count(), 1u);
	EXPECT_EQ(effectStops, 1); // the effects that played stop before the video's sound
	EXPECT_TRUE(SVidPlayStep());
	EXPECT_TRUE(SVidPlayStep());
	EXPECT_FALSE(SVidPlayStep()); // the step that would pass the last frame ends the video
	ASSERT_EQ(shownFrames.size(), 3u);
	for (size_t f = 0; f < 3; ++f) {
		SCOPED_TRACE(f);
		EXPECT_EQ(shownFrames[f], written.frames[f].pixels);
		const auto &palette = written.frames[f == 1 ? 0 : f].palette;
		EXPECT_EQ(shownPalettes[f], std::vector<uint8_t>(palette->begin(), palette->end()));
	}
	EXPECT_EQ(clockMs, 1000u + 300u); // each frame was shown for its 100 ms
	// The sound of the three shown frames, in order, at the sound volume's gain.
	std::vector<float> out(2 * 3 * 4800);
	// The output holds left and right in turn, hence the factor 2 in its size and in the index
	// below.
	mixer.render(out);
	for (size_t f = 0; f < 3; ++f)
		for (size_t i = 0; i < 4800; i += 479) {
			// Sample 479 of frame 1 is 2000 + 79 = 2079, so out[(4800 + 479) * 2] must be 0.5 *
			// 2079 / 32768, about 0.0317.
			const auto &a = written.frames[f].audio;
			const float expected = 0.5F * static_cast<int16_t>(a[i * 2] | a[i * 2 + 1] << 8) / 32768.0F;
			ASSERT_FLOAT_EQ(out[(f * 4800 + i) * 2], expected) << f << " " << i;
		}
	SVidPlayStop();
	EXPECT_FALSE(SVidIsPlaying());
	std::vector<float> after(200);
	mixer.render(after);
	EXPECT_EQ(mixer.voice_count(), 0u);
}

TEST_F(SVidTest, ALoopingVideoStartsAgainAndALateFrameIsNeitherShownNorHeard)
{
	const auto written = ThreeFrames();
	Write("test.smk", fixtures::smacker::write(written));
	ASSERT_TRUE(SVidPlayBegin("gendata\\test.smk", 0x100C0808));
	// One step more than the video has frames, so the fourth shows frame 0 again.
	for (int i = 0; i < 4; ++i)
		ASSERT_TRUE(SVidPlayStep()) << i;
	ASSERT_EQ(shownFrames.size(), 4u);
	EXPECT_EQ(shownFrames[3], written.frames[0].pixels);
	// Frame 1 of the second pass is late: decoded, not shown, its sound not pushed, no wait.
	clockMs += 250;
	const uint64_t before = clockMs;
	ASSERT_TRUE(SVidPlayStep());
	EXPECT_EQ(shownFrames.size(), 4u);
	EXPECT_EQ(clockMs, before);
	// Room for four frames and 10 more sample pairs; index 38400 is the first value after the four
	// frames' sound.
	std::vector<float> out(2 * 4 * 4800 + 2 * 10);
	mixer.render(out);
	EXPECT_EQ(out[2 * 4 * 4800], 0.0F); // four frames' sound, then silence
}

TEST_F(SVidTest, RefusedSilentAndUnfocusedStarts)
{
	Write("test.smk", fixtures::smacker::write(ThreeFrames()));
	Write("silent.smk", fixtures::smacker::write(ThreeFrames(0)));
	// The file exists and is well formed, so these two starts are refused for their flags alone.
	EXPECT_FALSE(SVidPlayBegin("gendata\\test.smk", 0x10000));
	EXPECT_FALSE(SVidPlayBegin("gendata\\test.smk", 0x20000000));
	EXPECT_FALSE(SVidIsPlaying());
	EXPECT_FALSE(SVidPlayBegin("gendata\\missing.smk", 0));
	// No stream for a silent video, nor for a video with sound under the no-sound flag.
	for (const auto &[name, flags] : { std::pair { "gendata\\silent.smk", 0 }, std::pair { "gendata\\test.smk", 0x1000000 } }) {
		ASSERT_TRUE(SVidPlayBegin(name, flags)) << name;
		EXPECT_EQ(mixer.voice_count(), 0u) << name;
		// Effects are stopped only to make way for a video's sound, so these starts leave them
		// playing.
		EXPECT_EQ(effectStops, 0) << name;
		EXPECT_TRUE(SVidPlayStep());
		SVidPlayStop();
	}
	// Without the keyboard focus the sound starts muted; unmuting lets it be heard.
	focused = false;
	ASSERT_TRUE(SVidPlayBegin("gendata\\test.smk", 0));
	EXPECT_TRUE(SVidPlayStep());
	// Ten sample pairs a render stay well inside frame 0, whose samples run from 1000 to 1099. A
	// zero can therefore only come from muting.
	std::vector<float> out(20);
	mixer.render(out);
	EXPECT_EQ(out[0], 0.0F);
	SVidUnmuteAudio();
	mixer.render(out);
	EXPECT_NE(out[0], 0.0F);
	SVidMuteAudio();
	mixer.render(out);
	EXPECT_EQ(out[0], 0.0F);
}

TEST_F(SVidTest, ADamagedFrameEndsTheVideo)
{
	auto bytes = fixtures::smacker::write(ThreeFrames());
	// The bytes are taken from the end of the file, so the first two frames stay whole. The second
	// step still shows frame 1 and then fails to get the next.
	bytes.resize(bytes.size() - 40);
	Write("cut.smk", bytes);
	ASSERT_TRUE(SVidPlayBegin("gendata\\cut.smk", 0));
	EXPECT_TRUE(SVidPlayStep());
	EXPECT_FALSE(SVidPlayStep()); // frame 2 is cut short
	EXPECT_EQ(shownFrames.size(), 2u);
}

TEST(SVidRules, FrameLengthAndTargetRectangle)
{
	// The unit is a hundredth of a millisecond and the rate loses its fraction first: 12.5 counts
	// as 12, and 100000 / 12 = 8333. A rate of 0.5 would become 0 and gets the length of one frame
	// a second instead of a division by zero.
	EXPECT_EQ(SVidFrameLength(15.0F), 6666u);
	EXPECT_EQ(SVidFrameLength(12.5F), 8333u);
	EXPECT_EQ(SVidFrameLength(0.5F), 100000u);
	struct Case {
		int ow, oh, vw, vh;
		bool indexed;
		SDL_Rect rect;
	};
	// The smaller of the two ratios scales the video: for 1920 x 1080 these are 3 and 2.25, giving
	// 1440 x 1080 with (1920 - 1440) / 2 = 240 to the left. The indexed video keeps its size and
	// is only centred.
	const Case cases[] = {
		{ 1280, 960, 640, 480, false, { 0, 0, 1280, 960 } },
		{ 1920, 1080, 640, 480, false, { 240, 0, 1440, 1080 } },
		{ 640, 600, 640, 480, false, { 0, 60, 640, 480 } },
		{ 640, 480, 32, 32, true, { 304, 224, 32, 32 } },
	};
	for (const Case &c : cases) {
		const SDL_Rect r = SVidTargetRect(c.ow, c.oh, c.vw, c.vh, c.indexed);
		EXPECT_EQ(r.x, c.rect.x);
		EXPECT_EQ(r.y, c.rect.y);
		EXPECT_EQ(r.w, c.rect.w);
		EXPECT_EQ(r.h, c.rect.h);
	}
}

} // namespace
} // namespace morvellian

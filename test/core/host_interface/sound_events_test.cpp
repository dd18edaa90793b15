/*
 * Checks the sound events the core queues for the host: which requests become events, how ids,
 * gains and positions are filled in, and how ids lead back to file paths. Typically a test sets
 * global options and tables, queues requests, then empties the queue through Take and compares.
 * SoundEventsTest puts those globals into a known state; SoundFilesTest adds a temporary folder
 * for WAV durations, path lookup and asset reads. The last test calculates volume and pan directly
 * and queues nothing.
 */
#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/lifecycle.hpp"
#include "host_interface/core_services.hpp"
#include "host_interface/host_interface.hpp"
#include "host_interface/sound_events.hpp"
#include "log_capture.hpp"
#include "options/options.hpp"
#include "sound/effects.hpp"
#include "sound/music.hpp"
#include "survivors/survivors_services.hpp"
#include "utils/paths.hpp"

namespace morvellian {
namespace {

// An event without a position holds exactly this NaN. NaN is unequal even to itself, so the tests
// compare bit patterns.
constexpr uint32_t NaNBits = 0x7FC00000;

class SoundEventsTest : public ::testing::Test {
protected:
	// Also called again between the cases of one test, so the flags and the hero's entry delay are
	// written afresh here and not only initialised once.
	void SetUp() override
	{
		ResetHostSoundEvents();
		SoundOn = true;
		MessageBuffering = false;
		MultiplayerFlag = false;
		SurvivorsModeActive = false;
		hero = Player {};
		hero._pActive = true;
		SetLocalPlayer(&hero);
		AudioOptions &audio = OptionsInstance().Audio;
		audio.soundVolume.SetValue(0);
		audio.audioCuesVolume.SetValue(0);
		audio.musicVolume.SetValue(0);
		// One plain record, so that no test reads the effect table's file.
		SoundEffectTable() = { SoundEffectRecord {} };
		MonstersData.clear();
	}
	// The hero dies with the fixture, so the pointer handed over in SetUp must not outlive it.
	void TearDown() override { SetLocalPlayer(nullptr); }

	static std::vector<HostSoundEvent> Take()
	{
		std::vector<HostSoundEvent> events;
		TakeHostSoundEvents(events);
		return events;
	}

	Player hero;
};

// The gain is 10 to the power of volume / 2000: -800 gives 10^-0.4, about 0.3981. At -1600 and
// below it is cut to 0, although the formula would still give about 0.158, and above 0 it stays at
// 1.
TEST_F(SoundEventsTest, VolumesInHundredthsOfADecibelBecomeLinearGains)
{
	// clang-format off
	const std::pair<int32_t, float> cases[] = {
		{ -1600, 0.0F }, { -1599, 0.1587F }, { -800, 0.3981F }, { -400, 0.6310F }, { 0, 1.0F }, { 300, 1.0F }, { -5000, 0.0F },
	};
	// clang-format on
	for (const auto &[volume, gain] : cases)
		EXPECT_NEAR(DecibelToGain(volume), gain, 1e-4) << volume;
}

TEST_F(SoundEventsTest, EffectsCarryTheGainOfTheirVolumeOptionAndNoPosition)
{
	OptionsInstance().Audio.soundVolume.SetValue(-800);
	OptionsInstance().Audio.audioCuesVolume.SetValue(-1600);
	// The ids probe both edges of the range that follows the cue volume: 907 and 916 get gain 0
	// from -1600, while 906 and 917 follow the sound volume and get 0.3981.
	for (int16_t id : { 5, 906, 907, 916, 917 })
		QueueEffectEvent(id, false, 3, 4);
	const std::vector<HostSoundEvent> events = Take();
	ASSERT_EQ(events.size(), 5u);
	const float expected[] = { 0.3981F, 0.3981F, 0.0F, 0.0F, 0.3981F };
	for (size_t i = 0; i < events.size(); ++i) {
		SCOPED_TRACE(events[i].id);
		EXPECT_NEAR(events[i].gain, expected[i], 1e-4);
		EXPECT_EQ(std::bit_cast<uint32_t>(events[i].x), NaNBits);
		EXPECT_EQ(std::bit_cast<uint32_t>(events[i].y), NaNBits);
		EXPECT_EQ(events[i].stop, 0);
		EXPECT_EQ(events[i].music, 0);
	}
	EXPECT_TRUE(Take().empty()) << "the take leaves the queue empty";
}

TEST_F(SoundEventsTest, PositionalEffectsNeedAHeroAndSitAtTheTileCentre)
{
	QueueEffectEvent(9, true, 12, 34);
	std::vector<HostSoundEvent> events = Take();
	ASSERT_EQ(events.size(), 1u);
	EXPECT_FLOAT_EQ(events[0].x, 12.5F);
	EXPECT_FLOAT_EQ(events[0].y, 34.5F);

	SetLocalPlayer(nullptr);
	QueueEffectEvent(9, true, 12, 34);
	QueueEffectEvent(9, false, 0, 0);
	events = Take();
	ASSERT_EQ(events.size(), 1u) << "only the positional one needs a hero";
	EXPECT_TRUE(std::isnan(events[0].x));
}

TEST_F(SoundEventsTest, EffectsAreDroppedWhileSoundIsOffOrTheNetworkBuffersOrOnEnteringAMultiplayerLevel)
{
	struct Case {
		const char *name;
		void (*set)(Player &);
		int16_t id;
	};
	const Case cases[] = {
		{ "sound off", [](Player &) { SoundOn = false; }, 1 },
		{ "network buffering", [](Player &) { MessageBuffering = true; }, 1 },
		{ "negative id", [](Player &) {}, -1 },
		{ "multiplayer level entry", [](Player &p) {
		     MultiplayerFlag = true;
		     p._pLevelEntryDelay = 10;
		 },
		    1 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// Undoes the previous case. The flags are globals, so one left set would silence the next
		// case too and hide which condition was at work.
		SetUp();
		c.set(hero);
		QueueEffectEvent(c.id, false, 0, 0);
		EXPECT_TRUE(Take().empty());
	}
	SetUp();
	hero._pLevelEntryDelay = 10;
	QueueEffectEvent(1, false, 0, 0);
	EXPECT_EQ(Take().size(), 1u) << "the entry countdown only matters in multiplayer";
}

TEST_F(SoundEventsTest, TheQueueHoldsAtMost4096PendingEvents)
{
	for (int i = 0; i < 4100; ++i)
		QueueEffectEvent(static_cast<int16_t>(i % 300), false, 0, 0);
	EXPECT_EQ(Take().size(), 4096u);
	QueueEffectEvent(1, false, 0, 0);
	EXPECT_EQ(Take().size(), 1u) << "a take makes room again";
}

TEST_F(SoundEventsTest, SurvivorsRunsQuietenAndThrottleTheirNoisyEffects)
{
	SurvivorsModeActive = true;
	const int32_t start = HostClockMs();
	QueueEffectEvent(58, false, 0, 0);
	// 811 comes at the same instant as 58 and still sounds, so the throttle is kept per effect and
	// not shared.
	QueueEffectEvent(811, false, 0, 0);
	QueueEffectEvent(57, false, 0, 0);
	AdvanceHostClock(89);
	QueueEffectEvent(58, false, 0, 0); // within 90 ms: dropped
	QueueEffectEvent(57, false, 0, 0); // not attenuated: never suppressed
	AdvanceHostClock(1);
	QueueEffectEvent(58, false, 0, 0); // 90 ms later: sounds again
	const std::vector<HostSoundEvent> events = Take();
	ASSERT_EQ(events.size(), 5u);
	EXPECT_EQ(events[0].id, 58u);
	EXPECT_NEAR(events[0].gain, DecibelToGain(-900), 1e-6);
	EXPECT_EQ(events[1].id, 811u);
	EXPECT_NEAR(events[1].gain, DecibelToGain(-900), 1e-6);
	EXPECT_EQ(events[2].id, 57u);
	EXPECT_FLOAT_EQ(events[2].gain, 1.0F);
	EXPECT_EQ(events[3].id, 57u);
	EXPECT_EQ(events[4].id, 58u);
	// A negative step: it takes back the 90 ms added above, because the clock is shared with later
	// tests in the process.
	AdvanceHostClock(start - HostClockMs());
}

TEST_F(SoundEventsTest, MusicAndStopEvents)
{
	OptionsInstance().Audio.musicVolume.SetValue(-400);
	QueueMusicEvent(3);
	// The stop takes its id from the current track, so the test sets it by hand; 0x10000 + 3 then
	// matches the event queued above.
	CurrentMusicTrack = 3;
	StopMusicEvent();
	LogCapture log;
	StopVoiceLine(917);
	const std::vector<HostSoundEvent> events = Take();
	ASSERT_EQ(events.size(), 3u);
	EXPECT_EQ(events[0].id, 0x10003u);
	EXPECT_EQ(events[0].music, 1);
	EXPECT_EQ(events[0].stop, 0);
	EXPECT_NEAR(events[0].gain, 0.6310F, 1e-4);
	for (const HostSoundEvent &stop : { events[1], events[2] }) {
		EXPECT_EQ(stop.stop, 1);
		EXPECT_EQ(stop.gain, 0.0F);
		EXPECT_EQ(stop.music, 0);
		EXPECT_EQ(std::bit_cast<uint32_t>(stop.x), NaNBits);
	}
	EXPECT_EQ(events[1].id, 0x10003u);
	EXPECT_EQ(events[2].id, 917u);
	EXPECT_TRUE(log.Contains("voice line 917 stop sent at tick " + std::to_string(TotalGameFrames())));
	// 8 is one past the last track that has a path, so track 3 does not stay current for later
	// tests.
	CurrentMusicTrack = 8;
}

// The id is 0x20000 + monster * 8 + sound * 2 + variant, so monster 1, sound 2, variant 1 gives 8
// + 4 + 1. Sound 4 has to be refused: for monster 0 it would give 4 * 2 = 8, the first id of
// monster 1.
TEST_F(SoundEventsTest, MonsterSoundsEncodeKindSoundAndVariant)
{
	MonstersData = { { "zombie", false }, { "bat", true } };
	QueueSoundAt(1, 2, 1, 5, 6);
	QueueSoundAt(1, 3, 2, 5, 6); // variant 2 keeps only its low bit
	QueueSoundAt(0, 3, 0, 5, 6); // no special sound
	QueueSoundAt(2, 0, 0, 5, 6); // no such monster
	QueueSoundAt(-1, 0, 0, 5, 6);
	QueueSoundAt(0, 4, 0, 5, 6); // would name monster 1's sound
	SetLocalPlayer(nullptr);
	QueueSoundAt(0, 0, 0, 5, 6);
	const std::vector<HostSoundEvent> events = Take();
	ASSERT_EQ(events.size(), 2u);
	EXPECT_EQ(events[0].id, 0x20000u + 8 + 4 + 1);
	EXPECT_FLOAT_EQ(events[0].x, 5.5F);
	EXPECT_FLOAT_EQ(events[0].y, 6.5F);
	EXPECT_EQ(events[1].id, 0x20000u + 8 + 6);
}

class SoundFilesTest : public SoundEventsTest {
protected:
	void SetUp() override
	{
		SoundEventsTest::SetUp();
		folder = std::filesystem::temp_directory_path() / ("host_sound_" + std::to_string(::getpid()));
		std::filesystem::create_directories(folder);
		// The sounds are named by absolute paths, which the asset lookup reads inside its own folders.
		previousAssets = GetAssetsPath();
		SetAssetsPath(folder.string() + "\\");
	}
	void TearDown() override
	{
		SetAssetsPath(previousAssets);
		std::filesystem::remove_all(folder);
		SoundEventsTest::TearDown();
	}

	std::string Write(const std::string &name, const std::vector<uint8_t> &bytes)
	{
		const std::filesystem::path path = folder / name;
		std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
		return path.string();
	}

	// Appends a chunk header: the tag, then the size as four little-endian bytes. 176400 (0x2B110)
	// becomes 10 B1 02 00.
	static void Put(std::vector<uint8_t> &out, std::string_view tag, uint32_t size)
	{
		out.insert(out.end(), tag.begin(), tag.end());
		for (int i = 0; i < 4; ++i)
			out.push_back(static_cast<uint8_t>(size >> (8 * i)));
	}
	// The body is 8 + 4 + 4 bytes, matching the declared 16. Only the byte rate varies, since the
	// duration is the data size divided by it.
	static std::vector<uint8_t> FmtChunk(uint32_t byteRate)
	{
		std::vector<uint8_t> out;
		Put(out, "fmt ", 16);
		const uint8_t body[8] = { 1, 0, 2, 0, 0x44, 0xAC, 0, 0 };
		out.insert(out.end(), body, body + 8);
		for (int i = 0; i < 4; ++i)
			out.push_back(static_cast<uint8_t>(byteRate >> (8 * i)));
		const uint8_t tail[4] = { 4, 0, 16, 0 };
		out.insert(out.end(), tail, tail + 4);
		return out;
	}
	// The size after RIFF stays 0, so the expected durations cannot depend on it. The trailing
	// zeros mostly serve as the payload of a final data header. The file is 12 bytes plus chunks
	// plus trailing, a total the estimated durations rest on.
	static std::vector<uint8_t> Wav(std::vector<std::vector<uint8_t>> chunks, size_t trailing)
	{
		std::vector<uint8_t> out;
		Put(out, "RIFF", 0);
		out.insert(out.end(), { 'W', 'A', 'V', 'E' });
		for (const auto &chunk : chunks)
			out.insert(out.end(), chunk.begin(), chunk.end());
		out.resize(out.size() + trailing, 0);
		return out;
	}
	static std::vector<uint8_t> Header(std::string_view tag, uint32_t size)
	{
		std::vector<uint8_t> out;
		Put(out, tag, size);
		return out;
	}

	uint32_t DurationOf(const std::vector<uint8_t> &bytes)
	{
		SoundEffectTable() = { { 0, Write("effect.wav", bytes) } };
		return WavDurationMs(0);
	}

	std::filesystem::path folder;
	std::string previousAssets;
};

// A usable header gives data bytes * 1000 / byte rate, at least 1 ms. The declared data size is
// limited to what the file still holds: 1000000 declared with 2000 left, at 1000 bytes per second,
// gives 2000 ms.
TEST_F(SoundFilesTest, WavDurationsComeFromTheHeaderOrAnEstimate)
{
	std::vector<uint8_t> odd = Header("LIST", 3);
	odd.insert(odd.end(), { 1, 2, 3, 0 }); // a pad byte follows an odd-sized chunk
	struct Case {
		const char *name;
		std::vector<uint8_t> bytes;
		uint32_t ms;
	};
	// Where the header is of no use, the estimate is file size / 16, at least 1000 ms. Data before
	// fmt makes 12 + 8 + 100 + 24 + 32000 = 32144 bytes, so 2009. With no byte rate, 12 + 24 + 8 +
	// 32000 = 32044 gives 2002, rounded down. 15 bytes are raised to 1000, while 11 bytes give the
	// fixed 10000 also used for a missing file.
	const Case cases[] = {
		{ "one second", Wav({ FmtChunk(176400), Header("data", 176400) }, 176400), 1000 },
		{ "after an odd chunk", [&] {
		     // If the pad byte were not skipped, the reader would look for the fmt tag one byte
		     // too early and miss it.
		     std::vector<std::vector<uint8_t>> chunks { odd, FmtChunk(1000), Header("data", 500) };
		     return Wav(chunks, 500);
		 }(),
		    500 },
		{ "data cut by the file end", Wav({ FmtChunk(1000), Header("data", 1000000) }, 2000), 2000 },
		{ "at least 1 ms", Wav({ FmtChunk(176400), Header("data", 10) }, 10), 1 },
		{ "data before fmt", Wav({ Header("data", 100), std::vector<uint8_t>(100), FmtChunk(1000) }, 32000), 2009 },
		{ "fmt with no byte rate", Wav({ FmtChunk(0), Header("data", 100) }, 32000), 2002 },
		{ "not a WAV", std::vector<uint8_t>(40000, 'x'), 2500 },
		{ "short file estimate", std::vector<uint8_t>(15, 'x'), 1000 },
		{ "at most 11 bytes", std::vector<uint8_t>(11, 'x'), 10000 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(DurationOf(c.bytes), c.ms);
	}

	SoundEffectTable() = { { 0, (folder / "missing.wav").string() }, { 0, "" } };
	EXPECT_EQ(WavDurationMs(0), 10000u) << "missing file";
	EXPECT_EQ(WavDurationMs(1), 10000u) << "no file name";
	EXPECT_EQ(WavDurationMs(2), 10000u) << "no such effect";
}

TEST_F(SoundFilesTest, StreamedEffectsLogTheirDuration)
{
	// The stream flag is what brings in the log line; 1500 data bytes at 1000 bytes per second
	// give its 1500 ms.
	SoundEffectTable() = { { SoundEffectStream, Write("speech.wav", Wav({ FmtChunk(1000), Header("data", 1500) }, 1500)) } };
	LogCapture log;
	QueueEffectEvent(0, false, 0, 0);
	EXPECT_EQ(Take().size(), 1u);
	EXPECT_TRUE(log.Contains("voice line 0 queued at tick " + std::to_string(TotalGameFrames()) + " (1500 ms)"));
}

TEST_F(SoundFilesTest, SoundPathsBehindEventIds)
{
	const std::string plain = Write("plain.wav", { 1 });
	const std::string withMp3 = Write("voiced.wav", { 1 });
	Write("voiced.mp3", { 1 });
	SoundEffectTable() = { { 0, plain }, { 0, withMp3 }, { 0, "" } };
	MonstersData = { { "zombie", false }, { "", false } };

	const auto path = [](uint32_t id) -> std::string {
		const char *p = HostGetSoundPath(id);
		return p != nullptr ? p : "(null)";
	};
	EXPECT_EQ(path(0), plain);
	EXPECT_EQ(path(1), (folder / "voiced.mp3").string()) << "an existing mp3 of the same name is preferred";
	EXPECT_EQ(path(2), "(null)") << "no file name";
	EXPECT_EQ(path(3), "(null)") << "no such effect";
	EXPECT_EQ(path(0x8000), "(null)");
	EXPECT_EQ(path(0xFFFF), "(null)");
	EXPECT_EQ(path(0x10000), "music\\dtowne.wav");
	EXPECT_EQ(path(0x10006), "music\\dlvle.wav");
	EXPECT_EQ(path(0x10007), "music\\dintro.wav");
	EXPECT_EQ(path(0x10008), "(null)");
	EXPECT_EQ(path(0x1FFFF), "(null)");
	EXPECT_EQ(path(0x20000), "monsters\\zombiea1.wav");
	// 7 is sound 3 * 2 + variant 1, and file names count variants from 1, hence s2. The path is
	// given although this monster has no special sound; that is checked when a sound is queued.
	EXPECT_EQ(path(0x20000 + 7), "monsters\\zombies2.wav");
	EXPECT_EQ(path(0x20000 + 8 + 2), "monsters\\(nullptr)h1.wav");
	EXPECT_EQ(path(0x20000 + 8 * 2), "(null)") << "one past the monster table";
	EXPECT_EQ(path(0xFFFFFFFF), "(null)");
}

TEST_F(SoundFilesTest, HostReadAssetGivesTheWholeSizeAndCopiesWhatFits)
{
	std::vector<uint8_t> bytes(100);
	// Values 1 to 100 never equal the 0xEE filler or the zeros of a fresh vector, so an uncopied
	// byte cannot pass as copied.
	for (size_t i = 0; i < bytes.size(); ++i)
		bytes[i] = static_cast<uint8_t>(i + 1);
	const std::string path = Write("sound.wav", bytes);

	EXPECT_EQ(HostReadAsset(path.c_str(), nullptr, 0), 100) << "a null buffer asks for the size";
	std::vector<uint8_t> small(12, 0xEE);
	EXPECT_EQ(HostReadAsset(path.c_str(), small.data(), 10), 100) << "the whole size, whatever was copied";
	EXPECT_EQ(std::vector<uint8_t>(small.begin(), small.begin() + 10), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 10));
	EXPECT_EQ(small[10], 0xEE) << "nothing past the capacity";
	std::vector<uint8_t> whole(100);
	EXPECT_EQ(HostReadAsset(path.c_str(), whole.data(), 100), 100);
	EXPECT_EQ(whole, bytes);
	EXPECT_EQ(HostReadAsset(path.c_str(), whole.data(), 0), 100) << "capacity 0 asks for the size";

	EXPECT_EQ(HostReadAsset((folder / "missing.wav").string().c_str(), whole.data(), 100), 0);
	EXPECT_EQ(HostReadAsset("", whole.data(), 100), 0);
	EXPECT_EQ(HostReadAsset(nullptr, whole.data(), 100), 0);
}

} // namespace
} // namespace morvellian

namespace morvellian {
namespace {

// Volume falls by 64 per tile of distance, and pan is 256 * (dx - dy), limited to 6400 either way:
// dx 7 gives -448 and 1792, dx 30 gives 7680, cut to 6400. The distance is a whole-number
// approximation: 3, 3 counts as 4, and 101 counts as 99 (99 * 64 = 6336).
TEST_F(SoundEventsTest, ASoundIsQuieterAndPannedByItsDistanceFromTheHeroAndUnheardFrom100Tiles)
{
	hero.position.tile = { 5, 5 };
	struct Case {
		int dx;
		int dy;
		bool audible;
		int32_t volume;
		int32_t pan;
	};
	const Case cases[] = {
		{ 0, 0, true, 0, 0 },
		{ 7, 0, true, -448, 1792 },
		{ 0, 7, true, -448, -1792 },
		{ 3, 3, true, -4 * 64, 0 },
		{ 30, 0, true, -1920, 6400 },
		{ 101, 0, true, -6336, 6400 },
		{ 102, 0, false, 77, 6400 },
		{ 0, 102, false, 77, -6400 },
	};
	for (const Case &c : cases) {
		// 77 is a marker that no audible case yields. The inaudible cases expect it back in volume
		// but not in pan, so such a call leaves volume alone and still writes pan.
		int32_t volume = 77;
		int32_t pan = 77;
		EXPECT_EQ(CalculateSoundVolumePan(5 + c.dx, 5 + c.dy, volume, pan), c.audible) << c.dx << "," << c.dy;
		EXPECT_EQ(volume, c.volume) << c.dx << "," << c.dy;
		EXPECT_EQ(pan, c.pan) << c.dx << "," << c.dy;
	}
}

} // namespace
} // namespace morvellian

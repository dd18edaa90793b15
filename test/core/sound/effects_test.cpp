// Sound effects: the effect table's file, random variants, the requests and the host events they become,
// the remembered speech effects, the class check and the Survivors lowering.
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/fatal_exit.hpp"
#include "core/sound/sound_test_support.hpp"
#include "engine/fatal_error.hpp"
#include "engine/random.hpp"
#include "fixtures/datatables/data_tables.hpp"

namespace morvellian::test {
namespace {

using Events = std::vector<std::string>;

// Runs the sound effect functions against tables held in memory and checks the host events they
// queue. The fixture frees the loaded effect table before and after each test, because the table
// is kept once read and would otherwise hide the file the next test serves. Tests make requests,
// then drain the queue with Take or TakeDescribed, so each expectation covers only what was queued
// since the last drain. Variant draws, volume and Survivors mode are global state, which is why
// seeds and flags are set just before the calls that depend on them.
class EffectsTest : public SoundTest {
protected:
	void SetUp() override
	{
		SoundTest::SetUp();
		InstallDataFatalErrorHandler();
		// The argument true drops the table itself and not just the samples, so the first lookup
		// in a test reads that test's file.
		UnloadEffectSamples(true);
	}
	void TearDown() override
	{
		UnloadEffectSamples(true);
		SoundTest::TearDown();
	}

	/// A table of `rows` effects; rows listed in `streamed` carry the speech flag.
	void ServeTable(int rows, const std::set<int> &streamed = {})
	{
		// The row number is the effect's id: ServeTable(2, { 1 }) writes e0 with Misc and e1 with
		// Stream. This only replaces the file; a table already loaded stays in use until it is
		// freed.
		std::string text = "name\tflags\tpath\n";
		for (int i = 0; i < rows; ++i)
			text += "e" + std::to_string(i) + "\t" + (streamed.contains(i) ? "Stream" : "Misc") + "\tsfx\\e" + std::to_string(i) + ".wav\n";
		files_.Set(std::string(SoundEffectsFile), text);
	}

	InMemoryDataFiles files_;
};

TEST_F(EffectsTest, TheFileGivesOneRecordPerRowInOrder)
{
	// The header has a fourth column the loader must ignore, and the later rows leave it out.
	// Quiet has an empty flags field, which is valid and means 0.
	files_.Set(std::string(SoundEffectsFile),
	    "name\tflags\tpath\textra\n"
	    "Walk\tMisc,Ui\tsfx\\misc\\walk1.wav\tignored\n"
	    "Quiet\t\tsfx\\quiet.wav\n"
	    "Speech\tStream,Monk,Rogue,Warrior,Sorcerer\tsfx\\speech.wav\n");
	const SoundEffectRecord *walk = GetEffectRecord(0);
	ASSERT_NE(walk, nullptr);
	EXPECT_EQ(walk->flags, SoundEffectMisc | SoundEffectUi);
	EXPECT_EQ(walk->path, "sfx\\misc\\walk1.wav");
	EXPECT_EQ(GetEffectRecord(1)->flags, 0);
	EXPECT_EQ(GetEffectRecord(1)->path, "sfx\\quiet.wav");
	// Written as plain bits to pin the numeric values: the five names together make 121.
	EXPECT_EQ(GetEffectRecord(2)->flags, 1 | 8 | 16 | 32 | 64);
	EXPECT_EQ(GetEffectRecord(3), nullptr);
	EXPECT_EQ(GetEffectRecord(-1), nullptr);
	EXPECT_EQ(SoundEffectTable().size(), 3U);
	// Capacity equal to size shows that loading leaves no spare room in the vector.
	EXPECT_EQ(SoundEffectTable().capacity(), 3U);

	// The table is kept until it is freed; then the next use reads the file again.
	files_.Set(std::string(SoundEffectsFile), "name\tflags\tpath\nOnly\tUi\tsfx\\only.wav\n");
	// With false the table survives, so the replaced file goes unnoticed and effect 0 keeps its
	// old path.
	UnloadEffectSamples(false);
	EXPECT_EQ(GetEffectRecord(0)->path, "sfx\\misc\\walk1.wav");
	UnloadEffectSamples(true);
	EXPECT_EQ(GetEffectRecord(0)->path, "sfx\\only.wav");
	EXPECT_EQ(GetEffectRecord(1), nullptr);
}

TEST_F(EffectsTest, FileErrorsAreFatal)
{
	struct Row {
		const char *name;
		const char *text; ///< null: no file
		const char *message;
	};
	// Flag names are case-sensitive, and a trailing comma adds an empty name that is refused,
	// although a wholly empty field is accepted. Columns count from 0 in the message: flags, the
	// second one, is column 1.
	const Row rows[] = {
		{ "lower-case flag", "name\tflags\tpath\nWalk\tmisc\tsfx\\walk.wav\n",
		    "Error: Invalid value misc for flags in txtdata\\sound\\effects.tsv at row 1 and column 1\nUnknown enum value" },
		{ "trailing comma", "name\tflags\tpath\nWalk\tMisc,\tsfx\\walk.wav\n",
		    "Error: Invalid value Misc, for flags in txtdata\\sound\\effects.tsv at row 1 and column 1\nUnknown enum value" },
		{ "too few columns", "name\tflags\tpath\nWalk\tMisc\n",
		    "Error: Your txtdata\\sound\\effects.tsv file doesn't have the expected columns, please make sure it matches the documented format." },
		{ "no file", nullptr, "Error: Unable to load data from file txtdata\\sound\\effects.tsv" },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		UnloadEffectSamples(true);
		if (row.text != nullptr)
			files_.Set(std::string(SoundEffectsFile), row.text);
		else
			files_.Remove(std::string(SoundEffectsFile));
		EXPECT_EQ(FatalMessageOf([] { LoadSoundEffectsTsv(); }), row.message);
	}
}

TEST_F(EffectsTest, RandomVariants)
{
	// A fixed seed makes the 200 draws the same on each run, so the sets below cannot vary by
	// chance.
	SetGameRandomSeed(1234);
	std::set<int> seen51;
	std::set<int> seen475;
	for (int i = 0; i < 200; ++i) {
		seen51.insert(RandomizeEffectVariant(51));
		seen475.insert(RandomizeEffectVariant(475));
		// Only the first id of a group is varied: 52 is a possible result for 51, yet it comes
		// back unchanged when asked for itself.
		EXPECT_EQ(RandomizeEffectVariant(52), 52);
		EXPECT_EQ(RandomizeEffectVariant(-1), -1);
	}
	// Comparing whole sets checks both that each variant turns up and that no id outside the group
	// does.
	EXPECT_EQ(seen51, (std::set<int> { 51, 52 }));
	EXPECT_EQ(seen475, (std::set<int> { 475, 476, 477 }));

	// The variant is drawn from the game's random sequence.
	SetGameRandomSeed(99);
	const int16_t first = RandomizeEffectVariant(820);
	SetGameRandomSeed(99);
	EXPECT_EQ(RandomizeEffectVariant(820), first);
	SetGameRandomSeed(99);
	// The variant is the base id plus the first draw after seeding, here 820 to 822. An extra draw
	// before it or another bound would shift the game's random sequence.
	EXPECT_EQ(first, 820 + GameRandomBelow(3));
}

TEST_F(EffectsTest, RequestsBecomeHostEventsWithTheirGains)
{
	ServeTable(900);
	// Volumes are in hundredths of a decibel: -400 is -4 dB, a gain of about 0.631.
	OptionsInstance().Audio.soundVolume.SetValue(-400);
	PlaySfx(10);
	PlayUiEffect(11);
	PlaySfxAtPosition(12, { 30, 40 }, false);
	SetGameRandomSeed(5);
	PlaySfx(64);
	// Each variant uses up a draw, so the seed is set again before each call that makes one; the
	// helper call below then yields the id that both randomised requests must carry.
	SetGameRandomSeed(5);
	const int16_t variant = RandomizeEffectVariant(64);
	SetGameRandomSeed(5);
	PlaySfxAtPosition(64, { 1, 2 }, true);
	// With false as the last argument the id is kept, as it is for PlayUiEffect, so these two
	// events carry 64 itself.
	PlaySfxAtPosition(64, { 1, 2 }, false);
	PlayUiEffect(64);
	const std::vector<HostSoundEvent> events = Take();
	ASSERT_EQ(events.size(), 7U);
	const std::vector<uint32_t> ids { 10, 11, 12, static_cast<uint32_t>(variant), static_cast<uint32_t>(variant), 64, 64 };
	// A sound at a tile is attenuated by its distance from the local hero (on tile 0, 0): 64 a tile of the
	// distance estimate, 2 tiles for (1, 2); at (30, 40), 51 tiles, the level falls below -1599 and the gain is 0.
	const float full = DecibelToGain(-400);
	// -400 - 128 = -528, a gain of about 0.545. For (30, 40) the sum is -400 - 51 * 64 = -3664,
	// far below the limit; that event is still queued, with gain 0.
	const float near = DecibelToGain(-400 - 2 * 64);
	const std::vector<float> gains { full, full, 0.0F, full, near, near, full };
	for (size_t i = 0; i < events.size(); ++i) {
		SCOPED_TRACE(i);
		EXPECT_EQ(events[i].id, ids[i]);
		EXPECT_NEAR(events[i].gain, gains[i], 1e-4);
		EXPECT_EQ(events[i].music, 0);
		EXPECT_EQ(events[i].stop, 0);
	}
	// The event carries the middle of the tile, hence the added half.
	EXPECT_FLOAT_EQ(events[2].x, 30.5F);
	EXPECT_FLOAT_EQ(events[2].y, 40.5F);
	// NaN coordinates mark a sound without a position.
	EXPECT_TRUE(std::isnan(events[0].x) && std::isnan(events[1].x));

	// In a Survivors run the noisy effects are 9 dB quieter.
	SurvivorsModeActive = true;
	PlayUiEffect(58);
	const std::vector<HostSoundEvent> lowered = Take();
	ASSERT_EQ(lowered.size(), 1U);
	EXPECT_NEAR(lowered[0].gain, DecibelToGain(-400 - 900), 1e-6);
}

TEST_F(EffectsTest, SpeechEffectsAreRememberedOnceAndStoppedInOrder)
{
	ServeTable(20, { 3, 4, 7 });
	PlaySfx(4);
	PlaySfx(3);
	PlaySfx(4);
	// Effect 7 carries the speech flag too, but requests at a position or from the interface are
	// not remembered; only PlaySfx adds to the list.
	PlaySfxAtPosition(7, { 1, 1 }, false);
	PlayUiEffect(7);
	PlaySfx(5);
	EXPECT_EQ(TakeDescribed(), (Events { "effect 4", "effect 3", "effect 4", "effect 7", "effect 7", "effect 5" }));
	// The order is that of the first play: the second request for 4 queues an event but neither
	// adds nor moves an entry.
	EXPECT_EQ(std::vector<int16_t>(StreamedEffects().begin(), StreamedEffects().end()), (std::vector<int16_t> { 4, 3 }));
	EXPECT_FALSE(IsEffectPlaying(4));

	StopStreamedEffect();
	EXPECT_EQ(TakeDescribed(), (Events { "stop effect 4", "stop effect 3" }));
	// The first stop emptied the list, so a second one queues nothing.
	StopStreamedEffect();
	EXPECT_TRUE(Take().empty());

	// With sound off the event is dropped but the speech is still remembered.
	SoundOn = false;
	PlaySfx(7);
	EXPECT_TRUE(Take().empty());
	EXPECT_EQ(StreamedEffects().size(), 1U);
	StopStreamedEffect();
	EXPECT_EQ(TakeDescribed(), (Events { "stop effect 7" }));
}

TEST_F(EffectsTest, ClassCheckOfTheLocalPlayer)
{
	// Static because the hook below is a lambda without captures, which could not read an ordinary
	// local.
	static int classNumber = 0;
	const SoundGameHooks previous = SetSoundGameHooks({ nullptr, [] { return classNumber; }, [] { return size_t { 8 }; } });
	struct Row {
		int classNumber;
		bool multiplayer;
		const char *message;
	};
	// The hook reports 8 classes, so 7 is the last valid number and 8 the first fatal one.
	// Multiplayer skips the check, even for 9.
	const Row rows[] = {
		{ 0, false, "<no fatal error>" },
		{ 5, false, "<no fatal error>" },
		{ 7, false, "<no fatal error>" },
		{ 8, false, "Error: effects:1" },
		{ 9, false, "Error: effects:1" },
		{ 9, true, "<no fatal error>" },
		{ -1, false, "<no fatal error>" }, // no local player
	};
	for (const Row &row : rows) {
		classNumber = row.classNumber;
		MultiplayerFlag = row.multiplayer;
		EXPECT_EQ(FatalMessageOf([] { LoadPlayerClassEffects(); }), row.message) << row.classNumber;
	}
	// The flag and the hooks are global and outlive the test, so both are put back.
	MultiplayerFlag = false;
	SetSoundGameHooks(previous);
}

TEST_F(EffectsTest, SurvivorsAttenuation)
{
	EXPECT_EQ(GetSurvivorsEffectAttenuation(58), 0);
	EXPECT_EQ(GetSurvivorsEffectAttenuation(57), 0);
	SurvivorsModeActive = true;
	// -900 is the 9 dB reduction in the volume's unit. Effect 57, right beside 58, shows that only
	// listed ids are lowered.
	EXPECT_EQ(GetSurvivorsEffectAttenuation(58), -900);
	EXPECT_EQ(GetSurvivorsEffectAttenuation(811), -900);
	EXPECT_EQ(GetSurvivorsEffectAttenuation(57), 0);
}

} // namespace
} // namespace morvellian::test

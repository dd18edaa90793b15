// Sound settings and music requests: tracks, the events and gains they become, the volume get-or-set
// operations, the start-up's clamping, the restart of the audio output, and the choice of MP3 twins.
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/sound/sound_test_support.hpp"
#include "engine/assets.hpp"
#include "fixtures/datatree/data_tree.hpp"
#include "archives/mpq_archive.hpp"

namespace morvellian::test {
namespace {

using Events = std::vector<std::string>;

// Checks how music requests, volume settings and audio option changes turn into host events, and
// which file a sound path resolves to. Requests act on a global current track and queue events,
// which the tests drain between steps so that each expectation sees only the newest ones. The
// tests of the restart and of the MP3 twins also replace global hooks, option callbacks, archives
// and override folders, and clear or restore them when done, since these outlive a single test.
TEST(MusicTracks, TracksOfLevelTypesAndTheirFiles)
{
	// Level types 0 to 6 are their own track; a value outside that range, such as -1, 7 or 100,
	// gives the intro track 7.
	const std::pair<int8_t, uint32_t> levelTypes[] = { { -1, 7 }, { 0, 0 }, { 5, 5 }, { 6, 6 }, { 7, 7 }, { 100, 7 } };
	for (const auto &[type, track] : levelTypes)
		EXPECT_EQ(GetMusicTrackForLevelType(type), track) << int { type };
	// The file letters do not follow the track numbers here: track 6 is dlvle and track 5 is
	// dlvlf.
	EXPECT_EQ(GetMusicTrackPath(6), "music\\dlvle.wav");
	EXPECT_EQ(GetMusicTrackPath(5), "music\\dlvlf.wav");
	EXPECT_EQ(GetMusicTrackPath(0), "music\\dtowne.wav");
	EXPECT_EQ(GetMusicTrackPath(7), "music\\dintro.wav");
	EXPECT_EQ(GetMusicTrackPath(8), std::nullopt);
}

TEST_F(SoundTest, MusicRequestsBecomeHostEventsWithTheMusicVolume)
{
	OptionsInstance().Audio.musicVolume.SetValue(-400);
	music_start(3);
	std::vector<HostSoundEvent> events = Take();
	ASSERT_EQ(events.size(), 1U);
	EXPECT_EQ(Describe(events[0]), "start 3");
	EXPECT_EQ(events[0].music, 1);
	// -400 hundredths of a decibel is 10^(-400/2000) = 0.6310.
	EXPECT_NEAR(events[0].gain, 0.6310F, 1e-4);
	EXPECT_TRUE(std::isnan(events[0].x));
	EXPECT_EQ(CurrentMusicTrack, 3U);

	MuteMusic();
	EXPECT_EQ(TakeDescribed(), (Events { "stop 3" }));
	// Muting keeps the current track, unlike StopMusic; this is how UnmuteMusic knows what to
	// start again.
	EXPECT_EQ(CurrentMusicTrack, 3U);

	// The volume of a request is the one of the moment it is queued.
	OptionsInstance().Audio.musicVolume.SetValue(0);
	UnmuteMusic();
	events = Take();
	ASSERT_EQ(events.size(), 2U);
	// The muted track still counts as current, so a stop for it goes out ahead of the new start.
	EXPECT_EQ(Describe(events[0]), "stop 3");
	EXPECT_EQ(Describe(events[1]), "start 3");
	EXPECT_FLOAT_EQ(events[1].gain, 1.0F);

	StopMusic();
	EXPECT_EQ(TakeDescribed(), (Events { "stop 3" }));
	EXPECT_EQ(CurrentMusicTrack, NoMusicTrack);
	// Without a current track, stopping, unmuting and muting queue nothing.
	StopMusic();
	UnmuteMusic();
	MuteMusic();
	EXPECT_TRUE(Take().empty());

	music_start(4);
	music_start(1);
	// Starting a track while another is current ends that one first, so the host never gets two
	// starts without a stop between them.
	EXPECT_EQ(TakeDescribed(), (Events { "start 4", "stop 4", "start 1" }));
}

TEST_F(SoundTest, WithMusicOffAStartOnlyEndsTheCurrentTrack)
{
	music_start(5);
	// Discards the start of track 5, leaving only what the second request queues.
	Take();
	MusicOn = false;
	music_start(2);
	EXPECT_EQ(TakeDescribed(), (Events { "stop 5" }));
	EXPECT_EQ(CurrentMusicTrack, NoMusicTrack);
}

TEST_F(SoundTest, VolumeGetOrSet)
{
	AudioOptions &audio = OptionsInstance().Audio;
	audio.soundVolume.SetValue(-700);
	// The argument 1 asks for the volume without changing it; it cannot be mistaken for a setting
	// because real volumes end at 0. The 0 below is a setting, the loudest one.
	EXPECT_EQ(GetOrSetSoundVolume(1), -700);
	EXPECT_EQ(*audio.soundVolume, -700);
	EXPECT_EQ(GetOrSetSoundVolume(0), 0);
	EXPECT_EQ(*audio.soundVolume, 0);
	// Stored as given, outside the option's range too.
	EXPECT_EQ(GetOrSetMusicVolume(-2500), -2500);
	EXPECT_EQ(GetOrSetMusicVolume(1), -2500);
}

TEST_F(SoundTest, InitAudioClampsTheVolumesAndSettlesSoundAndMusic)
{
	struct Row {
		int sound;
		int music;
		int storedSound;
		int storedMusic;
		bool soundOn;
		bool musicOn;
	};
	// Volumes are clamped to -1600 to 0, and the lowest value means off: -2000 becomes -1600 and
	// turns sound off, while -1599 leaves it on. Music follows the same rule, with 50 lowered to
	// 0.
	const Row rows[] = {
		{ -2000, 50, -1600, 0, false, true },
		{ -1599, -1600, -1599, -1600, true, false },
		{ 0, -400, 0, -400, true, true },
	};
	AudioOptions &audio = OptionsInstance().Audio;
	for (const Row &row : rows) {
		audio.soundVolume.StoreValue(row.sound);
		audio.musicVolume.StoreValue(row.music);
		// Preset to the opposite of the expected value, so the check below passes only if
		// InitAudio writes it.
		SavedSoundOn = !row.soundOn;
		InitAudio();
		EXPECT_EQ(*audio.soundVolume, row.storedSound);
		EXPECT_EQ(*audio.musicVolume, row.storedMusic);
		EXPECT_EQ(SoundOn, row.soundOn);
		EXPECT_EQ(SavedSoundOn, row.soundOn);
		EXPECT_EQ(MusicOn, row.musicOn);
	}
}

TEST_F(SoundTest, ChangingAnAudioOutputOptionRestartsWithTheIntroTrack)
{
	static int classChecks = 0;
	static bool running = false;
	// Statics keep their value if the test is repeated in one process, so the count starts from 0
	// here.
	classChecks = 0;
	// The hooks tell, in order, whether a game is running, the local player's class and the number
	// of classes. Counting calls of the second one reveals whether the class check ran.
	const SoundGameHooks previous = SetSoundGameHooks({ [] { return running; }, [] {
		                                                   ++classChecks;
		                                                   return 0; },
	    [] { return size_t { 6 }; } });
	InstallAudioRestartCallbacks();
	AudioOptions &audio = OptionsInstance().Audio;

	running = true;
	music_start(2);
	Take();
	// Storing the value the option already has is enough to run the callback. The restart begins
	// the intro track, not track 2, which was current.
	audio.bufferSize.StoreValue(static_cast<int32_t>(*audio.bufferSize));
	EXPECT_EQ(TakeDescribed(), (Events { "stop 2", "start 7" }));
	EXPECT_EQ(CurrentMusicTrack, 7U);
	EXPECT_EQ(classChecks, 1);

	// In the menus: no class check.
	running = false;
	audio.sampleRate.StoreValue(static_cast<int32_t>(*audio.sampleRate));
	EXPECT_EQ(TakeDescribed(), (Events { "stop 7", "start 7" }));
	EXPECT_EQ(classChecks, 1);

	// The options are global, so a callback left installed would restart the audio when a later
	// test stores one of these values.
	for (OptionEntryBase *entry : std::initializer_list<OptionEntryBase *> { &audio.sampleRate, &audio.channels, &audio.bufferSize,
	         &audio.resampler, &audio.resamplingQuality, &audio.device })
		entry->SetValueChangedCallback({});
	SetSoundGameHooks(previous);
}

class Mp3TwinTest : public SoundTest {
protected:
	void SetUp() override
	{
		SoundTest::SetUp();
		LoadedMpqArchives.clear();
		OverrideFolders.clear();
	}
	void TearDown() override
	{
		// An archive is opened from a file inside the tree, so it is closed here, before the tree
		// is destroyed with the fixture.
		LoadedMpqArchives.clear();
		OverrideFolders.clear();
		SoundTest::TearDown();
	}

	/// A fresh tree with the archive and the loose override files.
	void Install(const std::vector<ArchiveMember> &archived, const std::vector<std::string> &loose)
	{
		// Emptied before the new tree replaces the old one, so that no open archive still refers
		// to a file of the tree being destroyed.
		LoadedMpqArchives.clear();
		OverrideFolders.clear();
		tree_ = std::make_unique<DataTree>();
		if (!archived.empty()) {
			tree_->WriteArchive("data.mpq", archived);
			auto archive = MpqArchiveOpen((tree_->Root() / "data.mpq").string().c_str());
			ASSERT_TRUE(archive.has_value());
			LoadedMpqArchives.emplace(1000, std::move(*archive));
		}
		for (const std::string &name : loose) {
			std::string relative = "override/" + name;
			// Game paths use backslashes but the files on disk need slashes: sfx\a.wav is written
			// as override/sfx/a.wav.
			std::replace(relative.begin(), relative.end(), '\\', '/');
			tree_->WriteFile(relative, "x");
		}
		OverrideFolders.push_back(tree_->Folder("override"));
	}

	std::unique_ptr<DataTree> tree_;
};

TEST_F(Mp3TwinTest, TheTwinIsChosenUnlessALooseWavOverridesAnArchivedMp3)
{
	EXPECT_EQ(GetMp3Path("music\\dintro.wav"), "music\\dintro.mp3");
	// Only the text after the last dot is replaced, so a dot in a folder name does no harm. A name
	// without a dot is replaced whole, as the next line shows.
	EXPECT_EQ(GetMp3Path("a.b\\c.wav"), "a.b\\c.mp3");
	EXPECT_EQ(GetMp3Path("noextension"), "mp3");

	struct Row {
		const char *name;
		std::vector<ArchiveMember> archived;
		std::vector<std::string> loose;
		const char *resolved;
	};
	// The MP3 wins wherever it exists, except when the WAV is loose and the MP3 is only archived:
	// an override of the WAV must not be hidden by the older sound. When neither file exists, the
	// path comes back unchanged.
	const Row rows[] = {
		{ "both archived", { { "sfx\\a.wav", "w" }, { "sfx\\a.mp3", "m" } }, {}, "sfx\\a.mp3" },
		{ "loose wav over archived mp3", { { "sfx\\a.mp3", "m" } }, { "sfx\\a.wav" }, "sfx\\a.wav" },
		{ "both loose", {}, { "sfx\\a.wav", "sfx\\a.mp3" }, "sfx\\a.mp3" },
		{ "loose mp3 over archived wav", { { "sfx\\a.wav", "w" } }, { "sfx\\a.mp3" }, "sfx\\a.mp3" },
		{ "no twin", { { "sfx\\a.wav", "w" } }, {}, "sfx\\a.wav" },
		{ "nothing at all", {}, {}, "sfx\\a.wav" },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		Install(row.archived, row.loose);
		EXPECT_EQ(ResolveAudioPath("sfx\\a.wav"), row.resolved);
	}

	// The host's path lookup passes effects and music through the same choice.
	Install({ { "music\\dlvla.mp3", "m" }, { "sfx\\a.mp3", "m" } }, {});
	// Filled directly, without a table file, so that effect 0 has a known path; it is cleared at
	// the end because the table is global.
	SoundEffectTable() = { { 0, "sfx\\a.wav" } };
	EXPECT_STREQ(HostGetSoundPath(0), "sfx\\a.mp3");
	// Effects and music share one range of ids: from MusicSoundIdBase up, the rest is the track
	// number. Track 1 has an archived MP3 and resolves to it; track 2 has none and keeps its WAV.
	EXPECT_STREQ(HostGetSoundPath(MusicSoundIdBase + 1), "music\\dlvla.mp3");
	EXPECT_STREQ(HostGetSoundPath(MusicSoundIdBase + 2), "music\\dlvlb.wav");
	SoundEffectTable().clear();
}

} // namespace
} // namespace morvellian::test

/*
 * Plays a small movie file through the game's movie player and counts the frames it presents, to
 * check what ends, skips, loops or prevents playback. The fixture writes a three-frame file to a
 * temporary folder and replaces the event source, clock and frame presenter. Each test fills the
 * event queue, plays the movie and compares the number of presented frames with what the events
 * allow. The replaced services are global, so they are put back after every test.
 */
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <SDL.h>
#include <unistd.h>

#include "core/display_suite.hpp"
#include "engine/back_buffer.hpp"
#include "engine/hd_capture.hpp"
#include "engine/lifecycle.hpp"
#include "fixtures/smacker/smk_writer.hpp"
#include "game/movie_playback.hpp"
#include "engine/gameplay_services.hpp"
#include "panels/panel_layout.hpp"
#include "sound/sound_video_services.hpp"
#include "sound/music.hpp"
#include "sound/sound_sink.hpp"
#include "menus/engine_services.hpp"
#include "utils/paths.hpp"
#include "video/svid.hpp"

namespace morvellian {
namespace {

namespace fs = std::filesystem;

// Moves only when the player waits, so playback takes no real time.
uint64_t clockMs = 0;
int presents = 0;

/// Events handed out one at a time, and whether a demo plays.
class QueuedEvents final : public GameplayServices {
public:
	bool FetchMessage(SDL_Event *event, uint16_t *modState) override
	{
		// An empty queue ends the reading of events for this frame, and the movie goes on.
		if (queue.empty())
			return false;
		*event = queue.front();
		queue.pop_front();
		*modState = 0;
		return true;
	}
	bool IsDemoActive() override { return demo; }

	std::deque<SDL_Event> queue;
	bool demo = false;
};

SDL_Event Key(SDL_Keycode key)
{
	SDL_Event e {};
	e.type = SDL_KEYDOWN;
	e.key.keysym.sym = key;
	return e;
}

SDL_Event Event(uint32_t type)
{
	SDL_Event e {};
	e.type = type;
	return e;
}

class MoviePlaybackTest : public test::DisplaySuiteTest {
protected:
	void SetUp() override
	{
		fs::create_directories(root / "gendata");
		fixtures::smacker::Video v;
		v.bits = 0;
		// Each frame is filled with its own index. The three frames made here are the count the
		// tests expect from a movie that runs to its end.
		for (int f = 0; f < 3; ++f)
			v.frames.push_back({ std::vector<uint8_t>(32 * 32, static_cast<uint8_t>(f)), fixtures::smacker::palette(1), {} });
		const auto bytes = fixtures::smacker::write(v);
		// The temporary stream closes at the end of this statement, so the file is complete before
		// a movie is opened.
		std::ofstream(root / "gendata" / "movie.smk", std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
		previousAssets = GetAssetsPath();
		SetAssetsPath(root.string() + "\\");
		previousGameplay = SetGameplayServices(&events);
		previousPlatform = SetVideoPlatform({ [] { return clockMs; }, [](uint32_t ms) { clockMs += ms; }, [] { return true; }, nullptr });
		previousPresenter = SetFramePresenter([] { ++presents; });
		presents = 0;
		// Must be off, since an embedded game plays no movies and every count would be 0.
		EmbeddedFlag = false;
		InstallGameMovieServices();
		// Set a second time so that the test clock is in force whatever the install put in place;
		// the first call has already saved the previous platform.
		SetVideoPlatform({ [] { return clockMs; }, [](uint32_t ms) { clockMs += ms; }, [] { return true; }, nullptr });
	}
	void TearDown() override
	{
		SetFramePresenter(previousPresenter);
		SetVideoPlatform(previousPlatform);
		SetGameplayServices(previousGameplay);
		SetAssetsPath(previousAssets);
		fs::remove_all(root);
	}

	// The process id keeps test processes that run at the same time out of each other's folders.
	const fs::path root = fs::temp_directory_path() / ("sk_movie_" + std::to_string(::getpid()));
	QueuedEvents events;
	std::string previousAssets;
	GameplayServices *previousGameplay = nullptr;
	VideoPlatform previousPlatform;
	FramePresenter previousPresenter = nullptr;
};

TEST_F(MoviePlaybackTest, WhatEndsAMovie)
{
	struct Case {
		const char *name;
		std::vector<SDL_Event> events;
		bool skippable;
		// Events are read before a frame is shown, so one that ends the movie at the start leaves
		// 0 frames.
		int frames;
	};
	const Case cases[] = {
		{ "no events: to its end", {}, false, 3 },
		{ "a click, skipping allowed", { Event(SDL_MOUSEBUTTONUP) }, true, 0 },
		{ "a click, no skipping", { Event(SDL_MOUSEBUTTONUP) }, false, 3 },
		{ "a key, skipping allowed", { Key(SDLK_a) }, true, 0 },
		{ "a key, no skipping", { Key(SDLK_a) }, false, 3 },
		{ "Escape, no skipping", { Key(SDLK_ESCAPE) }, false, 0 },
		{ "a button press (not a release)", { Event(SDL_MOUSEBUTTONDOWN) }, true, 3 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// Replaces the whole queue, so events a previous row left unread cannot end this movie.
		events.queue.assign(c.events.begin(), c.events.end());
		presents = 0;
		GetSoundVideoServices().PlayMovieFile("gendata\\movie.smk", c.skippable);
		EXPECT_EQ(presents, c.frames);
		EXPECT_FALSE(MoviePlaying);
		EXPECT_FALSE(SVidIsPlaying());
	}
}

TEST_F(MoviePlaybackTest, ABurstOfEventsIsTakenThirtyTwoAFrame)
{
	// 40 motions and Escape: 32 before the first frame, the other 8 and Escape before the second.
	for (int i = 0; i < 40; ++i)
		events.queue.push_back(Event(SDL_MOUSEMOTION));
	events.queue.push_back(Key(SDLK_ESCAPE));
	PlayMovieFile("gendata\\movie.smk", false);
	EXPECT_EQ(presents, 1);
	EXPECT_TRUE(events.queue.empty());
}

TEST_F(MoviePlaybackTest, NothingPlaysInADemoOrEmbedded)
{
	events.demo = true;
	PlayMovieFile("gendata\\movie.smk", false);
	EXPECT_EQ(presents, 0);
	events.demo = false;
	EmbeddedFlag = true;
	PlayMovieFile("gendata\\movie.smk", false);
	EXPECT_EQ(presents, 0);
	EmbeddedFlag = false;
	// A looping movie of three frames plays on until it is ended: Escape comes after five frames' events.
	GetSoundVideoServices().SetVideoLooping(true);
	for (int i = 0; i < 5 * 32; ++i)
		events.queue.push_back(Event(SDL_MOUSEMOTION));
	events.queue.push_back(Key(SDLK_ESCAPE));
	PlayMovieFile("gendata\\movie.smk", false);
	// Looping outlasts the call and has to be switched off, or a later movie without an ending
	// event would never finish.
	GetSoundVideoServices().SetVideoLooping(false);
	// 160 motions at 32 a frame last for five frames, and Escape is read before the sixth. Five is
	// more than the file's three, so the movie did start over.
	EXPECT_EQ(presents, 5);
	presents = 0;
	// A movie that cannot be opened shows nothing.
	PlayMovieFile("gendata\\none.smk", true);
	EXPECT_EQ(presents, 0);
}

TEST_F(MoviePlaybackTest, AMovieStopsTheMusicAndTheHdOverlayAndRestartsOnlyATrackStartedMeanwhile)
{
	// Static, because the callbacks below capture nothing and can still reach these variables.
	static std::vector<std::string> music;
	static bool startDuringMovie = false;
	music.clear();
	const SoundEventSink previousSink = SetSoundEventSink({ nullptr, [](uint32_t track) { music.push_back("start " + std::to_string(track)); },
	    [] { music.push_back("stop"); }, nullptr, nullptr });
	// The video's clock: the first wait of the playback may start a track, as a change of the audio
	// options would.
	SetVideoPlatform({ [] { return clockMs; },
	    [](uint32_t ms) {
		    clockMs += ms;
		    // The exchange clears the flag as it reads it, so the track starts at the first wait
		    // only.
		    if (std::exchange(startDuringMovie, false))
			    music_start(2);
	    },
	    [] { return true; }, nullptr });
	const bool musicWasOn = MusicOn;
	MusicOn = true;

	struct Case {
		const char *name;
		bool startDuringMovie;
		std::vector<std::string> events;
		uint32_t trackAfter;
	};
	const Case cases[] = {
		{ "the level's track stops and stays stopped", false, { "stop" }, NoMusicTrack },
		{ "a track started during the movie starts again after it", true, { "stop", "start 2", "stop", "start 2" }, 2 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		CurrentMusicTrack = NoMusicTrack;
		music_start(1);
		// Drops the "start 1" just recorded, leaving only what the playback itself does to the
		// music.
		music.clear();
		HdLightCapture.state = HdCaptureState::Overlay;
		startDuringMovie = c.startDuringMovie;
		PlayMovieFile("gendata\\movie.smk", false);
		EXPECT_GT(presents, 0);
		// In the second row the movie stops track 1, track 2 starts during the first wait, the
		// movie's end stops it, and it is then started again.
		EXPECT_EQ(music, c.events);
		EXPECT_EQ(CurrentMusicTrack, c.trackAfter);
		// The movie's frames draw with the host's view tags out of force.
		EXPECT_EQ(HdLightCapture.state, HdCaptureState::Off);
		// Reset so that the next row's frame check cannot pass on this row's frames.
		presents = 0;
	}

	StopMusic();
	MusicOn = musicWasOn;
	SetSoundEventSink(previousSink);
}

} // namespace
} // namespace morvellian

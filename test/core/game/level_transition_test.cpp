// Level transitions: every kind on its load thread with the level globals it sets and the loader's entry
// kind, the cut screens, the progress bar and its events, the threshold before the cut screen, failures
// that reach the fatal path, the wait for events, and the core's custom event type.
#include <algorithm>
#include <atomic>
#include <ctime>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "core/fatal_exit.hpp"
#include "core/game/level_recording.hpp"
#include "engine/back_buffer.hpp"
#include "fixtures/datatree/level_data.hpp"
#include "game/game_loop.hpp"
#include "game/level_loading.hpp"
#include "game/level_transition.hpp"
#include "game/mouse_commands.hpp"
#include "engine/lifecycle.hpp"
#include "host_interface/core_services.hpp"
#include "engine/host_events.hpp"
#include "host_interface/host_interface.hpp"
#include "host_interface/sound_events.hpp"
#include "levels/level_grids.hpp"
#include "options/options.hpp"
#include "panels/panel_layout.hpp"
#include "utils/display.hpp"
#include "utils/paths.hpp"

namespace morvellian {
namespace {

using Entries = std::vector<std::string>;

bool Has(const Entries &log, const std::string &entry)
{
	return std::find(log.begin(), log.end(), entry) != log.end();
}

/// The event types the handler that was installed before the transition saw.
std::vector<uint32_t> OuterHandlerEvents;
void OuterHandler(const SDL_Event &event, uint16_t)
{
	OuterHandlerEvents.push_back(event.type);
}

/// Custom events of a code waiting in SDL's queue, taken out.
int TakeQueued(ProgressMode code)
{
	SDL_Event events[64];
	int count = 0;
	const int taken = SDL_PeepEvents(events, 64, SDL_GETEVENT, CoreEventType(), CoreEventType());
	for (int i = 0; i < taken; ++i)
		count += GetCustomEventCode(events[i]) == code ? 1 : 0;
	return count;
}

class LevelTransitionTest : public ::testing::Test {
protected:
	static void SetUpTestSuite()
	{
		SDL_InitSubSystem(SDL_INIT_EVENTS);
		RegisterCoreEventType();
		SetScreenSize(640, 480);
		InitPaletteAndBackBuffer();
	}
	static void TearDownTestSuite()
	{
		ShutdownDisplay();
		SDL_QuitSubSystem(SDL_INIT_EVENTS);
	}
	void SetUp() override
	{
		previousAssets = GetAssetsPath();
		test::WriteLooseFiles(data.Dir("assets"), test::LevelDataMembers());
		SetAssetsPath(data.Folder("assets"));
		EmbeddedFlag = false;
		MultiplayerFlag = false;
		OptionsInstance().Gameplay.skipLoadingScreenThresholdMs.SetValue(0);
		ResetLevelState();
		SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
		ClearHostEvents();
		OuterHandlerEvents.clear();
		services.gameplay.SetEventHandler(OuterHandler);
	}
	void TearDown() override
	{
		SetAssetsPath(previousAssets);
		ResetLevelState();
		MultiplayerFlag = false;
		EmbeddedFlag = false;
		FreeLevelGraphicsData();
	}
	Entries Run(ProgressMode mode)
	{
		services.log.Clear();
		services.engine.presented.clear();
		RunLevelTransition(mode);
		return services.log.Entries();
	}

	test::DataTree data;
	std::string previousAssets;
	test::LevelRecorder services;
};

TEST_F(LevelTransitionTest, EveryKindLoadsItsLevelOnTheLoadThread)
{
	struct Case {
		const char *name;
		ProgressMode mode;
		uint8_t levelBefore;
		bool onSetBefore;
		uint8_t playerLevel;
		uint8_t level;
		int8_t type;
		bool onSet;
		uint8_t entry;
		bool firstLoad;
		uint32_t progress;
	} const cases[] = {
		{ "next level", WM_NEXT_LEVEL, 1, false, 2, 2, DTYPE_CATHEDRAL, false, EntryFromAbove, false, 534 },
		{ "previous level", WM_PREV_LEVEL, 5, false, 4, 4, DTYPE_CATHEDRAL, false, EntryFromBelow, false, 534 },
		{ "leave a quest level", WM_LEAVE_SET_LEVEL, SL_BONECHAMB, true, 6, 6, DTYPE_CATACOMBS, false, EntryReturnFromSetLevel, false, 534 },
		{ "enter a quest level", WM_ENTER_SET_LEVEL, 6, false, 6, SL_BONECHAMB, DTYPE_CATACOMBS, true, EntrySetLevel, false, 534 },
		{ "portal", WM_PORTAL, 0, false, 0, 0, DTYPE_TOWN, false, EntryPortal, false, 534 },
		{ "town warp down", WM_TOWN_WARP_DOWN, 0, false, 9, 9, DTYPE_CAVES, false, EntryTownWarpDown, false, 534 },
		{ "town warp up", WM_TOWN_WARP_UP, 13, false, 0, 0, DTYPE_TOWN, false, EntryTownWarpUp, false, 534 },
		{ "restart in town", WM_RESTART_IN_TOWN, 7, false, 0, 0, DTYPE_TOWN, false, EntryFromAbove, false, 534 },
		{ "new game", WM_NEW_GAME, 0, false, 0, 0, DTYPE_TOWN, false, EntryFromAbove, true, 534 },
		{ "load game", WM_LOAD_GAME, 0, false, 0, 0, DTYPE_TOWN, false, 0xFF, false, 6 * ProgressStep },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		CurrentLevel = c.levelBefore;
		CurrentLevelType = c.onSetBefore ? DTYPE_CATACOMBS : GetDungeonTypeForLevel(c.levelBefore);
		OnSetLevel = c.onSetBefore;
		SetLevelId = SL_BONECHAMB;
		SetLevelType = DTYPE_CATACOMBS;
		services.quests.entryDepth = 6;
		services.players.place = { c.playerLevel, c.onSet, { 12, 34 } };
		CurrentLevelEntry = 0xFF;

		const Entries log = Run(c.mode);
		EXPECT_NE(services.log.loadThread, SDL_ThreadID());
		EXPECT_EQ(CurrentLevel, c.level);
		EXPECT_EQ(CurrentLevelType, c.type);
		EXPECT_EQ(OnSetLevel, c.onSet);
		EXPECT_EQ(CurrentLevelEntry, c.entry);
		EXPECT_EQ(LoadingScreen.progress, c.progress);
		EXPECT_EQ(Has(log, "InitControlPanel"), c.firstLoad);
		const bool leaves = c.mode <= WM_RESTART_IN_TOWN;
		EXPECT_EQ(Has(log, "SaveLevel"), leaves);
		EXPECT_EQ(Has(log, "FreeLevelGraphics"), c.mode != WM_LOAD_GAME);
		EXPECT_EQ(Has(log, "LoadSavedGame first"), c.mode == WM_LOAD_GAME);
		EXPECT_EQ(Has(log, "RemoveTemporaryLevelFiles"), c.mode == WM_NEW_GAME);
		EXPECT_EQ(Has(log, "ApplyPortalDestination"), c.mode == WM_PORTAL);
		// The end of every transition: the handler back, the arrival announced, the messages delayed.
		EXPECT_TRUE(Has(log, "SendLocationCommand 52 high 12,34 " + std::to_string(c.playerLevel) + (c.onSet ? " 1" : " 0")));
		EXPECT_TRUE(Has(log, "DelayPlayerMessages"));
		EXPECT_FALSE(LoadingScreen.progressActive);
		EXPECT_EQ(services.gameplay.SetEventHandler(OuterHandler), OuterHandler);
	}
	EXPECT_EQ(SetLevelReturn.level, 6);
	EXPECT_EQ(SetLevelReturn.levelType, DTYPE_CATACOMBS);
	EXPECT_EQ(SetLevelReturn.position, (Point { 25, 30 }));
}

TEST_F(LevelTransitionTest, TheLeaveStepSavesWhereTheLevelIsKept)
{
	struct Case {
		const char *name;
		bool multiplayer, asyncNet, authority, survivors;
		bool save, delta;
	} const cases[] = {
		{ "single player", false, false, true, false, true, false },
		{ "multiplayer", true, false, true, false, false, true },
		{ "authoritative, this side holds the world", true, true, true, false, true, true },
		{ "authoritative, another side holds the world", true, true, false, false, false, true },
		{ "authoritative Survivors run", true, true, true, true, false, true },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		MultiplayerFlag = c.multiplayer;
		services.net.asyncNet = c.asyncNet;
		services.net.authority = c.authority;
		services.survivors.survivors = c.survivors;
		services.players.place = { 2, false, { 1, 1 } };
		CurrentLevel = 1;
		const Entries log = Run(WM_NEXT_LEVEL);
		EXPECT_EQ(Has(log, "SaveLevel"), c.save);
		EXPECT_EQ(Has(log, "DeltaLeaveSync"), c.delta);
		EXPECT_EQ(Has(log, "ClearLevelChangePending"), c.asyncNet);
	}
}

TEST(CutScreens, EachTransitionShowsItsOwn)
{
	test::LevelRecorder services;
	struct Case {
		const char *name;
		ProgressMode mode;
		uint8_t playerLevel;
		uint8_t setLevel;
		int8_t setLevelType;
		CutScreenIndex screen;
	} const cases[] = {
		{ "down from town to level 1", WM_NEXT_LEVEL, 1, 0, 0, CutTown },
		{ "down to level 16", WM_NEXT_LEVEL, 16, 0, 0, CutGate },
		{ "up to level 16", WM_PREV_LEVEL, 16, 0, 0, CutHell },
		{ "down to level 5", WM_NEXT_LEVEL, 5, 0, 0, CutCatacombs },
		{ "down to level 17", WM_NEXT_LEVEL, 17, 0, 0, CutHive },
		{ "down to level 21", WM_NEXT_LEVEL, 21, 0, 0, CutCrypt },
		{ "warp down to level 1", WM_TOWN_WARP_DOWN, 1, 0, 0, CutCathedral },
		{ "warp up to town", WM_TOWN_WARP_UP, 0, 0, 0, CutTown },
		{ "enter the church arena", WM_ENTER_SET_LEVEL, 0, SL_ARENA_CHURCH, DTYPE_CATHEDRAL, CutCathedral },
		{ "enter the hell arena", WM_ENTER_SET_LEVEL, 0, SL_ARENA_HELL, DTYPE_HELL, CutHell },
		{ "leave an arena", WM_LEAVE_SET_LEVEL, 0, SL_ARENA_CIRCLE_OF_LIFE, DTYPE_HELL, CutTown },
		{ "the bone chamber", WM_ENTER_SET_LEVEL, 0, SL_BONECHAMB, DTYPE_CATACOMBS, CutCatacombs },
		{ "the betrayer", WM_LEAVE_SET_LEVEL, 0, SL_VILEBETRAYER, DTYPE_HELL, CutPortalRed },
		{ "the skeleton king", WM_ENTER_SET_LEVEL, 0, SL_SKELKING, DTYPE_CATHEDRAL, CutCathedral },
		{ "the maze", WM_LEAVE_SET_LEVEL, 0, SL_MAZE, DTYPE_CATACOMBS, CutCathedral },
		{ "poisoned water", WM_ENTER_SET_LEVEL, 0, SL_POISONWATER, DTYPE_CAVES, CutCathedral },
		{ "portal", WM_PORTAL, 0, 0, 0, CutPortal },
		{ "restart", WM_RESTART_IN_TOWN, 5, 0, 0, CutTown },
		{ "new game", WM_NEW_GAME, 5, 0, 0, CutStart },
		{ "load game", WM_LOAD_GAME, 5, 0, 0, CutStart },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		services.players.place.level = c.playerLevel;
		SetLevelId = c.setLevel;
		SetLevelType = c.setLevelType;
		EXPECT_EQ(ChooseCutScreen(c.mode), c.screen);
	}
	EXPECT_EQ(CutScreenForDungeonType(DTYPE_NONE), CutCathedral);
	EXPECT_EQ(CutScreenForDungeonType(7), CutCathedral);
	EXPECT_EQ(test::FatalMessageOf([] { (void)ChooseCutScreen(WM_PROGRESS); }), "Error: Unknown progress mode");
	EXPECT_STREQ(CutScreens[CutHive].name, "cutl6");
	EXPECT_EQ(CutScreens[CutCatacombs].barStyle, 2);
	ResetLevelState();
}

TEST_F(LevelTransitionTest, ProgressAdvancesInStepsAndPushesItsEvents)
{
	// The load thread writes the bar while the game thread draws it: both flags are atomics.
	static_assert(std::is_same_v<decltype(LoadingScreenState::progress), std::atomic<uint32_t>>);
	static_assert(std::is_same_v<decltype(LoadingScreenState::progressActive), std::atomic<bool>>);
	LoadingScreen.progressActive = false;
	LoadingScreen.progress = 0;
	AdvanceLoadProgress(3);
	EXPECT_EQ(LoadingScreen.progress, 0U);
	EXPECT_EQ(TakeQueued(WM_PROGRESS), 0);

	LoadingScreen.progressActive = true;
	AdvanceLoadProgress(1);
	AdvanceLoadProgress(2);
	EXPECT_EQ(LoadingScreen.progress, 69U);
	EXPECT_EQ(TakeQueued(WM_PROGRESS), 2);
	AdvanceLoadProgress(0xFFFFFFFFU);
	EXPECT_EQ(LoadingScreen.progress, 534U);
	AdvanceLoadProgress(1); // unchanged: nothing pushed
	EXPECT_EQ(TakeQueued(WM_PROGRESS), 1);

	struct Case {
		uint32_t from, to;
	} const finishes[] = { { 0, 529 }, { 520, 520 }, { 511, 534 }, { 534, 534 } };
	for (const Case &c : finishes) {
		LoadingScreen.progress = c.from;
		FinishLoadProgress();
		EXPECT_EQ(LoadingScreen.progress, c.to) << c.from;
	}

	// Headless: the bar counts but pushes nothing, and is not finished.
	services.engine.headless = true;
	TakeQueued(WM_PROGRESS);
	LoadingScreen.progress = 0;
	AdvanceLoadProgress(2);
	EXPECT_EQ(LoadingScreen.progress, 46U);
	FinishLoadProgress();
	EXPECT_EQ(LoadingScreen.progress, 46U);
	EXPECT_EQ(TakeQueued(WM_PROGRESS), 0);
	LoadingScreen.progressActive = false;
}

TEST_F(LevelTransitionTest, TheCutScreenShowsAtTheThresholdAndTheBarFollows)
{
	// Threshold 0: the cut screen at the first pass, then the bar on the changed values, then the full bar.
	services.players.place = { 2, false, { 1, 1 } };
	CurrentLevel = 1;
	Entries log = Run(WM_NEXT_LEVEL);
	const std::vector<SDL_Rect> &shown = services.engine.presented;
	ASSERT_GE(shown.size(), 3U);
	EXPECT_EQ(shown.front().w, 0); // the whole screen
	const BarStyleRecord style = BarStyles[static_cast<size_t>(CutScreens[CutCathedral].barStyle)];
	for (size_t i = 1; i < shown.size(); ++i) {
		EXPECT_EQ(shown[i].x, style.position.x);
		EXPECT_EQ(shown[i].y, style.position.y);
		EXPECT_EQ(shown[i].h, ProgressBarHeight);
		EXPECT_GE(shown[i].w, shown[i - 1].w);
	}
	EXPECT_EQ(shown.back().w, 534);
	EXPECT_EQ(static_cast<uint8_t *>(GetBackBufferSdlSurface()->pixels)[(style.position.y + 5) * GetBackBufferSdlSurface()->pitch + style.position.x + 100],
	    style.colour);
	EXPECT_TRUE(Has(log, "ChangeCursor 1"));
	EXPECT_TRUE(LoadingScreen.cutArt.empty());

	// A threshold longer than the load: no cut screen, no bar, no cursor change; the rest of the end as ever.
	OptionsInstance().Gameplay.skipLoadingScreenThresholdMs.SetValue(600000);
	log = Run(WM_NEXT_LEVEL);
	EXPECT_TRUE(services.engine.presented.empty());
	EXPECT_FALSE(Has(log, "ChangeCursor 1"));
	EXPECT_TRUE(Has(log, "SendLocationCommand 52 high 1,1 2 0"));
	EXPECT_TRUE(Has(log, "DelayPlayerMessages"));
	EXPECT_EQ(services.gameplay.SetEventHandler(OuterHandler), OuterHandler);
}

/// The values a loader's own progress steps reached, and whether it has returned. Between its first two
/// steps it stops the music, as a load that changes the track does.
std::vector<uint32_t> LoaderSteps;
std::atomic<bool> LoaderDone = false;
constexpr uint32_t LoaderSound = 0x10003;
std::expected<void, std::string> SteppingLoader(bool, uint8_t)
{
	for (int i = 0; i < 3; ++i) {
		AdvanceLoadProgress(1);
		LoaderSteps.push_back(LoadingScreen.progress);
		if (i == 0) {
			HostSoundEvent stop {};
			stop.id = LoaderSound;
			stop.stop = 1;
			QueueHostSoundEvent(stop);
		}
	}
	LoaderDone = true;
	return {};
}

TEST_F(LevelTransitionTest, EveryProgressStepIsDrawnAtItsOwnValue)
{
	// The game thread hands the cut screen to a host that is still busy with it when the load has run on
	// (embedded, the host's event loop empties SDL's queue meanwhile): every step the load thread pushed is
	// still drawn, once, at the value it had, and the load's sound event comes with the frame of the step
	// after it, so a transition presents the same frames with the same sounds at any pace.
	for (const bool embedded : { false, true }) {
		SCOPED_TRACE(embedded ? "embedded" : "own window");
		LoaderSteps.clear();
		LoaderDone = false;
		EmbeddedFlag = embedded;
		const LevelLoader previous = SetLevelLoader(SteppingLoader);
		ResetHostSoundEvents();
		std::vector<int> soundFrames; // the width presented with each event of the loader's sound
		services.engine.onPresent = [this, &soundFrames] {
			while (!LoaderDone)
				SDL_Delay(1);
			if (EmbeddedFlag) {
				SDL_Event event;
				while (SDL_PollEvent(&event) == 1) { }
			}
			std::vector<HostSoundEvent> sounds;
			TakeHostSoundEvents(sounds);
			for (const HostSoundEvent &sound : sounds)
				if (sound.id == LoaderSound)
					soundFrames.push_back(services.engine.presented.back().w);
		};
		services.players.place = { 2, false, { 1, 1 } };
		CurrentLevel = 1;
		Run(WM_NEXT_LEVEL);
		services.engine.onPresent = nullptr;
		SetLevelLoader(previous);
		EmbeddedFlag = false;
		ASSERT_EQ(LoaderSteps.size(), 3U);
		std::vector<int> widths;
		for (const SDL_Rect &rect : services.engine.presented)
			widths.push_back(rect.w);
		for (const uint32_t step : LoaderSteps)
			EXPECT_EQ(std::count(widths.begin(), widths.end(), static_cast<int>(step)), 1) << step;
		EXPECT_TRUE(std::is_sorted(widths.begin(), widths.end()));
		EXPECT_EQ(soundFrames, std::vector<int> { static_cast<int>(LoaderSteps[1]) });
	}
}

TEST_F(LevelTransitionTest, AFailingLoadEndsOnTheFatalPathWithItsText)
{
	services.log.failures = { { "LoadSolData", "The piece flags do not fit their file" } };
	services.players.place = { 2, false, { 1, 1 } };
	EXPECT_EQ(test::FatalMessageOf([this] { Run(WM_NEXT_LEVEL); }), "Error: The piece flags do not fit their file");
	services.gameplay.SetEventHandler(OuterHandler);

	// The load thread was joined: the next transition runs as usual.
	services.log.failures.clear();
	EXPECT_EQ(test::FatalMessageOf([this] { Run(WM_NEXT_LEVEL); }), "<no fatal error>");
	EXPECT_EQ(CurrentLevel, 2);

	// A mode the load does not know: on the load thread when headless, from the cut screen otherwise.
	EXPECT_EQ(PerformTransitionLoad(WM_DONE).error(), "Unknown progress mode");
	services.engine.headless = true;
	EXPECT_EQ(test::FatalMessageOf([this] { Run(WM_PROGRESS); }), "Error: Unknown progress mode");
	services.gameplay.SetEventHandler(OuterHandler);
	services.engine.headless = false;
	EXPECT_EQ(test::FatalMessageOf([this] { Run(WM_ERROR); }), "Error: Unknown progress mode");
	services.gameplay.SetEventHandler(OuterHandler);
	LoadingScreen.progressActive = false;

	// A custom event with another code while a transition runs.
	SDL_Event event;
	InitCustomSdlEvent(event, WM_NEXT_LEVEL);
	EXPECT_EQ(test::FatalMessageOf([&] { TransitionEventHandler(event, 0); }), "Error: Unknown progress mode");
}

int DropCoreEvents(void *, SDL_Event *event)
{
	return IsCoreEventType(event->type) ? 0 : 1;
}

// The load thread's last event can be lost (refused by SDL, or taken from SDL's queue by the host's own
// event loop): the transition still ends, and a failure still reaches the fatal path with its text.
TEST_F(LevelTransitionTest, ALostLastEventDoesNotLeaveTheTransitionWaiting)
{
	SDL_SetEventFilter(DropCoreEvents, nullptr);
	services.players.place = { 3, false, { 1, 1 } };
	EXPECT_EQ(test::FatalMessageOf([this] { Run(WM_NEXT_LEVEL); }), "<no fatal error>");
	EXPECT_EQ(CurrentLevel, 3);
	EXPECT_FALSE(LoadingScreen.progressActive);

	services.log.failures = { { "LoadMinData", "The piece table is cut short" } };
	EXPECT_EQ(test::FatalMessageOf([this] { Run(WM_NEXT_LEVEL); }), "Error: The piece table is cut short");
	services.gameplay.SetEventHandler(OuterHandler);
	SDL_SetEventFilter(nullptr, nullptr);
}

TEST_F(LevelTransitionTest, TheGameThreadWaitsForEventsInsteadOfSpinning)
{
	services.engine.headless = true;
	services.log.slowStage = "LoadSolData";
	services.log.slowMs = 400;
	services.players.place = { 2, false, { 1, 1 } };
	timespec cpuBefore {};
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuBefore);
	const uint32_t wallBefore = SDL_GetTicks();
	Run(WM_NEXT_LEVEL);
	timespec cpuAfter {};
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuAfter);
	const double cpuMs = (cpuAfter.tv_sec - cpuBefore.tv_sec) * 1000.0 + (cpuAfter.tv_nsec - cpuBefore.tv_nsec) / 1e6;
	EXPECT_GE(SDL_GetTicks() - wallBefore, 400U);
	EXPECT_LT(cpuMs, 150.0);
}

TEST_F(LevelTransitionTest, QuitIsDroppedAndTheHostsEventsStayTheHosts)
{
	// A quit request during a transition is dropped: the game's handler never sees it.
	SDL_Event quit {};
	quit.type = SDL_QUIT;
	PushHostEvent(quit);
	services.players.place = { 2, false, { 1, 1 } };
	Run(WM_NEXT_LEVEL);
	EXPECT_TRUE(std::find(OuterHandlerEvents.begin(), OuterHandlerEvents.end(), SDL_QUIT) == OuterHandlerEvents.end());

	// Embedded, SDL's queue belongs to the host: its window events stay there for the host.
	EmbeddedFlag = true;
	SDL_Event key {};
	key.type = SDL_KEYDOWN;
	SDL_PushEvent(&key);
	Run(WM_NEXT_LEVEL);
	EXPECT_EQ(SDL_PeepEvents(&key, 1, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN), 1);

	// Pending events drain to the current handler.
	SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
	OuterHandlerEvents.clear();
	SDL_Event motion {};
	motion.type = SDL_MOUSEMOTION;
	PushHostEvent(motion);
	PushHostEvent(motion);
	DrainPendingEvents();
	EXPECT_EQ(OuterHandlerEvents.size(), 2U);
}

SDL_Event LeftButtonDown()
{
	SDL_Event down {};
	down.type = SDL_MOUSEBUTTONDOWN;
	down.button.button = SDL_BUTTON_LEFT;
	down.button.state = SDL_PRESSED;
	return down;
}

/// The level's loader, and then the left button pressed: the transition takes the press after the loader
/// let go of the mouse command.
std::expected<void, std::string> LoaderThenPress(bool firstLoad, uint8_t entry)
{
	std::expected<void, std::string> loaded = LoadLevelForEntry(firstLoad, entry);
	PushHostEvent(LeftButtonDown());
	return loaded;
}

TEST_F(LevelTransitionTest, AButtonPressedWhileTheLevelLoadsIsNotHeldIntoTheLevel)
{
	// The moment of the load at which the transition takes a press is the threads' timing (and a replay
	// hands the recorded press over as the transition starts): either way the level starts with no button
	// held and no command to repeat, so its first click is taken alike. Embedded, as the host's input comes.
	EmbeddedFlag = true;
	for (const bool late : { false, true }) {
		SCOPED_TRACE(late ? "after the loader" : "before the loader");
		MouseButtonHeld = 0;
		LastMouseCommand = MouseCommandWalk;
		if (!late)
			PushHostEvent(LeftButtonDown());
		const LevelLoader previous = SetLevelLoader(late ? LoaderThenPress : nullptr);
		services.players.place = { 2, false, { 1, 1 } };
		CurrentLevel = 1;
		Run(WM_NEXT_LEVEL);
		SetLevelLoader(previous);
		EXPECT_EQ(CurrentLevel, 2);
		EXPECT_EQ(MouseButtonHeld, 0);
		EXPECT_EQ(LastMouseCommand, MouseCommandNone);
	}
}

TEST(CoreEvents, TheCustomTypeCarriesItsCodeInTheLowByte)
{
	SDL_InitSubSystem(SDL_INIT_EVENTS);
	RegisterCoreEventType();
	SDL_Event event;
	InitCustomSdlEvent(event, WM_DONE);
	EXPECT_EQ(event.type, CoreEventType());
	EXPECT_TRUE(IsCoreEventType(event.type));
	EXPECT_FALSE(IsCoreEventType(event.type + 0x10000U));
	EXPECT_FALSE(IsCoreEventType(SDL_USEREVENT - 1));
	EXPECT_EQ(GetCustomEventCode(event), WM_DONE);
	event.user.code = 0x1FF;
	EXPECT_EQ(static_cast<int>(GetCustomEventCode(event)), 0xFF);

	// When SDL has no event types left, the registration is fatal with a clear text.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
	    {
		    while (SDL_RegisterEvents(1) != static_cast<Uint32>(-1)) {
		    }
		    const std::string message = test::FatalMessageOf([] { RegisterCoreEventType(); });
		    std::fprintf(stderr, "%s\n", message.c_str());
		    std::fflush(stderr);
		    _exit(3);
	    },
	    ::testing::ExitedWithCode(3), "Error: The core's custom SDL event type cannot be registered");
	SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

} // namespace
} // namespace morvellian

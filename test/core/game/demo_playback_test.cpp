// The demo player and recorder on an injected clock: when recorded game ticks and rendering passes are
// released, the replay's speed keys, the recorded events handed out and what a recording writes.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/game/game_test_support.hpp"
#include "game/demo_playback.hpp"
#include "game/game_loop.hpp"
#include "game/game_events.hpp"
#include "game/key_actions.hpp"
#include "game/movie_playback.hpp"
#include "game/world_bridges.hpp"
#include "engine/gameplay_services.hpp"
#include "options/keymapper.hpp"
#include "engine/demo_file.hpp"
#include "engine/core_events.hpp"
#include "engine/random.hpp"
#include "game/level_transition.hpp"
#include "first_person/first_person.hpp"
#include "engine/lifecycle.hpp"
#include "host_interface/host_api.hpp"
#include "host_interface/host_first_person.hpp"
#include "host_interface/host_input.hpp"
#include "host_interface/host_interface.hpp"
#include "host_interface/interaction.hpp"
#include "levels/level_grids.hpp"
#include "loadsave/save_services.hpp"
#include "options/options.hpp"
#include "utils/paths.hpp"

namespace morvellian {
namespace {

uint32_t Now = 0;

uint32_t TestClock()
{
	return Now;
}

/// The live events the replay polls for its own keys.
std::vector<SDL_Event> LiveEvents;

bool PollLive(SDL_Event &event)
{
	if (LiveEvents.empty())
		return false;
	event = LiveEvents.front();
	LiveEvents.erase(LiveEvents.begin());
	return true;
}

SDL_Event KeyDown(SDL_Keycode key)
{
	SDL_Event event {};
	event.type = SDL_KEYDOWN;
	event.key.keysym.sym = key;
	return event;
}

class DemoPlaybackTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ResetDemoState();
		SetPrefPath(scratch.folder());
		previousClock_ = SetDemoClock(TestClock);
		Now = 1000;
		LiveEvents.clear();
		OptionsInstance().Gameplay.tickRate.SetValue(20);
	}
	void TearDown() override
	{
		ResetDemoState();
		SetDemoClock(previousClock_);
		OptionsInstance().Gameplay.tickRate.SetValue(20);
	}
	void WriteDemo(int number, const std::vector<DemoMessage> &messages)
	{
		std::vector<uint8_t> bytes;
		AppendDemoHeader(bytes, {});
		for (const DemoMessage &message : messages)
			AppendDemoMessage(bytes, message);
		AppendDemoMessageHeader(bytes, DemoMessageType::RecordingEnd, 0);
		std::ofstream(scratch.path / ("demo_" + std::to_string(number) + ".dmo"), std::ios::binary)
		    .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
	}
	/// One game-loop pass: its tick decision.
	static bool Pass(bool &drawGame, bool &processInput)
	{
		drawGame = true;
		processInput = true;
		return GetRunGameLoop(drawGame, processInput);
	}
	test::ScratchFolder scratch;
	DemoClock previousClock_ = nullptr;
};

TEST_F(DemoPlaybackTest, RealTimeReleasesATickOneTickLengthAfterItWasRead)
{
	WriteDemo(1, { { DemoMessageType::GameTick, 0 }, { DemoMessageType::Rendering, 100 }, { DemoMessageType::GameTick, 0 } });
	ASSERT_EQ(InitPlayBack(1, false), std::nullopt);
	ASSERT_TRUE(IsDemoActive());
	NotifyGameLoopStart();
	bool draw;
	bool input;
	// The tick is read at 1000 and waits 50 ms (speed 20): the passes in between draw and take no input.
	for (const uint32_t at : { 1000U, 1025U, 1049U }) {
		Now = at;
		EXPECT_FALSE(Pass(draw, input)) << at;
		EXPECT_TRUE(draw);
		EXPECT_FALSE(input);
	}
	Now = 1050;
	EXPECT_TRUE(Pass(draw, input));
	EXPECT_FALSE(draw);
	EXPECT_EQ(GetDemoClock(), 50U);
	// The rendering pass of progress 100 is due once 100/128 of a tick (39.06 ms) has passed since it was read.
	EXPECT_FALSE(Pass(draw, input));
	Now = 1089;
	EXPECT_FALSE(Pass(draw, input));
	EXPECT_FALSE(input);
	Now = 1090;
	EXPECT_FALSE(Pass(draw, input));
	EXPECT_TRUE(input);
	EXPECT_EQ(DemoTickProgress(), 100);
}

TEST_F(DemoPlaybackTest, TimedemoReleasesEveryMessageAtOnceAndDrawsOnlyTicks)
{
	WriteDemo(2, { { DemoMessageType::Rendering, 10 }, { DemoMessageType::GameTick, 0 }, { DemoMessageType::GameTick, 0 } });
	ASSERT_EQ(InitPlayBack(2, true), std::nullopt);
	NotifyGameLoopStart();
	bool draw;
	bool input;
	EXPECT_FALSE(Pass(draw, input));
	EXPECT_FALSE(draw);
	EXPECT_TRUE(Pass(draw, input));
	EXPECT_TRUE(draw);
	EXPECT_TRUE(Pass(draw, input));
	EXPECT_EQ(GetDemoClock(), 100U);
}

TEST_F(DemoPlaybackTest, SpeedKeysStopAtOneAnd255)
{
	WriteDemo(3, { { DemoMessageType::GameTick, 0 } });
	ASSERT_EQ(InitPlayBack(3, false), std::nullopt);
	OptionEntryInt<int> &speed = OptionsInstance().Gameplay.tickRate;
	struct Case {
		int start;
		SDL_Keycode key;
		int expected;
	};
	const Case cases[] = {
		{ 20, SDLK_PLUS, 21 },
		{ 20, SDLK_KP_MINUS, 19 },
		{ 255, SDLK_KP_PLUS, 255 },
		{ 1, SDLK_MINUS, 1 },
		{ 2, SDLK_MINUS, 1 },
		{ 254, SDLK_PLUS, 255 },
	};
	for (const Case &c : cases) {
		speed.SetValue(c.start);
		LiveEvents = { KeyDown(c.key) };
		SDL_Event event {};
		uint16_t mod = 0;
		EXPECT_FALSE(FetchDemoEvent(event, mod, PollLive));
		EXPECT_EQ(*speed, c.expected) << c.start << " " << c.key;
	}
	EXPECT_TRUE(IsDemoActive());
	// Escape hands the game back to the player.
	LiveEvents = { KeyDown(SDLK_ESCAPE) };
	SDL_Event event {};
	uint16_t mod = 0;
	EXPECT_FALSE(FetchDemoEvent(event, mod, PollLive));
	EXPECT_FALSE(IsDemoActive());
}

TEST_F(DemoPlaybackTest, RecordedEventsAreHandedOutAndAQuitEndsTheLoop)
{
	WriteDemo(4, {
	                 { DemoMessageType::KeyDownEvent, 5, 'a', 0, KMOD_LSHIFT },
	                 { DemoMessageType::MouseButtonDownEvent, 6, 100, 120, KMOD_LCTRL, SDL_BUTTON_LEFT },
	                 { DemoMessageType::GameTick, 0 },
	                 { DemoMessageType::QuitEvent, 7 },
	             });
	ASSERT_EQ(InitPlayBack(4, true), std::nullopt);
	NotifyGameLoopStart();
	SDL_Event event {};
	uint16_t mod = 0;
	ASSERT_TRUE(FetchDemoEvent(event, mod, PollLive));
	EXPECT_EQ(event.type, SDL_KEYDOWN);
	EXPECT_EQ(event.key.keysym.sym, 'a');
	EXPECT_EQ(event.key.keysym.mod, KMOD_LSHIFT);
	ASSERT_TRUE(FetchDemoEvent(event, mod, PollLive));
	EXPECT_EQ(event.type, SDL_MOUSEBUTTONDOWN);
	EXPECT_EQ(event.button.x, 100);
	EXPECT_EQ(event.button.y, 120);
	EXPECT_EQ(mod, KMOD_LCTRL);
	// The game tick is left for the pacing.
	EXPECT_FALSE(FetchDemoEvent(event, mod, PollLive));
	bool draw;
	bool input;
	EXPECT_TRUE(Pass(draw, input));
	ASSERT_TRUE(FetchDemoEvent(event, mod, PollLive));
	EXPECT_EQ(event.type, SDL_QUIT);
	// Nothing is left, and the poll says so instead of stopping the game.
	EXPECT_FALSE(FetchDemoEvent(event, mod, PollLive));
}

// The town's new level seed comes from the local generator: a recorded game and its replay draw the same
// values from the game loop's start on, whatever the process drew before.
TEST_F(DemoPlaybackTest, ARecordingAndItsReplayDrawTheSameLocalValues)
{
	InitRecording(5, false);
	NotifyGameLoopStart();
	const uint32_t recorded[] = { NextLocalRandom(), NextLocalRandom() };
	NotifyGameLoopEnd();
	ASSERT_EQ(InitPlayBack(5, true), std::nullopt);
	NextLocalRandom();
	NotifyGameLoopStart();
	EXPECT_EQ(NextLocalRandom(), recorded[0]);
	EXPECT_EQ(NextLocalRandom(), recorded[1]);
}

TEST_F(DemoPlaybackTest, RecordingWritesKeysWithModifiersAndNoWindowEvents)
{
	InitRecording(5, false);
	EXPECT_TRUE(IsDemoRecording());
	NotifyGameLoopStart();
	SDL_Event key = KeyDown(SDLK_F1);
	key.key.keysym.mod = KMOD_RALT;
	RecordMessage(key, KMOD_RALT);
	SDL_Event window {};
	window.type = SDL_WINDOWEVENT;
	window.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
	RecordMessage(window, 0);
	SDL_Event wheel {};
	wheel.type = SDL_MOUSEWHEEL;
	wheel.wheel.y = -1;
	RecordMessage(wheel, KMOD_LCTRL);
	RecordGameLoopResult(false);
	RecordGameLoopResult(true);
	SDL_Event quit {};
	quit.type = SDL_QUIT;
	RecordMessage(quit, 0);
	NotifyGameLoopEnd();
	EXPECT_FALSE(IsDemoRecording());

	std::ifstream in(scratch.path / "demo_5.dmo", std::ios::binary);
	const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	const std::expected<DemoFile, std::string> file = ParseDemoFile(bytes);
	ASSERT_TRUE(file.has_value()) << file.error();
	const std::vector<DemoMessage> expected {
		{ DemoMessageType::KeyDownEvent, 0, static_cast<uint32_t>(SDLK_F1), 0, KMOD_RALT },
		{ DemoMessageType::MouseWheelEvent, 0, 0, 0xFFFF, KMOD_LCTRL },
		{ DemoMessageType::Rendering, 0 },
		{ DemoMessageType::GameTick, 0 },
		{ DemoMessageType::QuitEvent, 0 },
	};
	EXPECT_EQ(file->messages, expected);
	EXPECT_TRUE(file->closed);
	EXPECT_EQ(bytes.size(), 137U + 8 + 8 + 1 + 2 + 2 + 2);
}

TEST_F(DemoPlaybackTest, TheRecordedGameplayOptionsAreSetBackByTheReplay)
{
	Options &options = OptionsInstance();
	GameplayOptions &gameplay = options.Gameplay;
	const bool fitToScreen = *options.Graphics.fitToScreen;
	const bool hardwareCursor = *options.Graphics.hardwareCursor;
	const bool runInTown = *gameplay.runInTown;
	const bool autoEquipJewelry = *gameplay.autoEquipJewelry;
	const bool smoothMovement = *gameplay.smoothMovement;
	const int manaPotions = *gameplay.numManaPotionPickup;
	const int fullRejuvenationPotions = *gameplay.numFullRejuPotionPickup;
	gameplay.runInTown.SetValue(!runInTown);
	gameplay.autoEquipJewelry.SetValue(!autoEquipJewelry);
	gameplay.smoothMovement.SetValue(!smoothMovement);
	gameplay.numManaPotionPickup.SetValue(3);
	gameplay.numFullRejuPotionPickup.SetValue(7);

	InitRecording(6, false);
	NotifyGameLoopStart();
	RecordGameLoopResult(true);
	NotifyGameLoopEnd();
	std::ifstream in(scratch.path / "demo_6.dmo", std::ios::binary);
	const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	const std::expected<DemoFile, std::string> file = ParseDemoFile(bytes);
	ASSERT_TRUE(file.has_value()) << file.error();
	const DemoSettings &recorded = file->header.settings;
	EXPECT_EQ(recorded.runInTown, !runInTown);
	EXPECT_EQ(recorded.autoEquipJewelry, !autoEquipJewelry);
	EXPECT_EQ(recorded.smoothMovement, !smoothMovement);
	EXPECT_EQ(recorded.manaPotionPickup, 3);
	EXPECT_EQ(recorded.fullRejuvenationPotionPickup, 7);

	gameplay.runInTown.SetValue(runInTown);
	gameplay.autoEquipJewelry.SetValue(autoEquipJewelry);
	gameplay.smoothMovement.SetValue(smoothMovement);
	gameplay.numManaPotionPickup.SetValue(manaPotions);
	gameplay.numFullRejuPotionPickup.SetValue(fullRejuvenationPotions);
	ASSERT_EQ(InitPlayBack(6, false), std::nullopt);
	OverrideOptions();
	EXPECT_EQ(*gameplay.runInTown, !runInTown);
	EXPECT_EQ(*gameplay.autoEquipJewelry, !autoEquipJewelry);
	EXPECT_EQ(*gameplay.smoothMovement, !smoothMovement);
	EXPECT_EQ(*gameplay.numManaPotionPickup, 3);
	EXPECT_EQ(*gameplay.numFullRejuPotionPickup, 7);
	EXPECT_FALSE(*options.Graphics.fitToScreen);
	EXPECT_FALSE(*options.Graphics.hardwareCursor);

	gameplay.runInTown.SetValue(runInTown);
	gameplay.autoEquipJewelry.SetValue(autoEquipJewelry);
	gameplay.smoothMovement.SetValue(smoothMovement);
	gameplay.numManaPotionPickup.SetValue(manaPotions);
	gameplay.numFullRejuPotionPickup.SetValue(fullRejuvenationPotions);
	options.Graphics.fitToScreen.SetValue(fitToScreen);
	options.Graphics.hardwareCursor.SetValue(hardwareCursor);
}

/// The bytes of a file in the scratch folder; empty when there is none.
std::vector<uint8_t> ReadBytes(const std::filesystem::path &path)
{
	std::ifstream in(path, std::ios::binary);
	return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

/// The id of a process that has ended (a child that exited and was waited for).
long EndedProcessId()
{
	const pid_t child = ::fork();
	if (child == 0)
		::_exit(0);
	int status = 0;
	::waitpid(child, &status, 0);
	return static_cast<long>(child);
}

// A new recording of a demo is written beside the old one, which stays whole until the recording is closed;
// each message is in the file as soon as it is written.
TEST_F(DemoPlaybackTest, ARecordingReplacesTheOldDemoOnlyWhenClosed)
{
	WriteDemo(9, { { DemoMessageType::GameTick, 0 } });
	const std::vector<uint8_t> old = ReadBytes(scratch.path / "demo_9.dmo");
	InitRecording(9, false);
	NotifyGameLoopStart();
	RecordGameLoopResult(true);
	SDL_Event key = KeyDown(SDLK_F2);
	RecordMessage(key, 0);
	EXPECT_EQ(ReadBytes(scratch.path / "demo_9.dmo"), old) << "the old demo changed while the recording ran";
	const std::filesystem::path recording = scratch.path / ("demo_9.dmo." + std::to_string(::getpid()) + ".rec");
	const std::expected<DemoFile, std::string> written = ParseDemoFile(ReadBytes(recording));
	ASSERT_TRUE(written.has_value()) << written.error();
	EXPECT_EQ(written->messages.size(), 2U) << "the messages written so far are not all in the file";
	EXPECT_FALSE(written->closed);
	NotifyGameLoopEnd();
	EXPECT_FALSE(std::filesystem::exists(recording));
	const std::expected<DemoFile, std::string> replaced = ParseDemoFile(ReadBytes(scratch.path / "demo_9.dmo"));
	ASSERT_TRUE(replaced.has_value()) << replaced.error();
	EXPECT_EQ(replaced->messages.size(), 2U);
	EXPECT_TRUE(replaced->closed);
}

// A recording that a killed process left replaces its demo at the next start that reads it, and its cut
// last message ends the replay as a quit would; one without a whole header is removed, and one of a
// running process is left alone.
TEST_F(DemoPlaybackTest, ARecordingLeftByAKilledProcessIsReplayedUpToItsCut)
{
	WriteDemo(10, { { DemoMessageType::GameTick, 0 } });
	std::vector<uint8_t> left;
	AppendDemoHeader(left, {});
	for (const DemoMessage &message : { DemoMessage { DemoMessageType::GameTick, 0 }, DemoMessage { DemoMessageType::KeyDownEvent, 3, 'q' } })
		AppendDemoMessage(left, message);
	left.insert(left.end(), { static_cast<uint8_t>(DemoMessageType::KeyDownEvent), 4, 'w' }); // cut inside a key message
	const auto writeFile = [&](const std::string &name, const std::vector<uint8_t> &bytes) {
		std::ofstream(scratch.path / name, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
	};
	const std::string killed = "demo_10.dmo." + std::to_string(EndedProcessId()) + ".rec";
	const std::string headless = "demo_10.dmo." + std::to_string(EndedProcessId()) + ".rec";
	const std::string running = "demo_10.dmo." + std::to_string(::getppid()) + ".rec";
	writeFile(headless, std::vector<uint8_t>(left.begin(), left.begin() + 20));
	writeFile(killed, left);
	writeFile(running, left);
	// The one without a header is older.
	std::filesystem::last_write_time(scratch.path / headless, std::filesystem::last_write_time(scratch.path / killed) - std::chrono::hours(1));

	ASSERT_EQ(InitPlayBack(10, true), std::nullopt);
	EXPECT_FALSE(std::filesystem::exists(scratch.path / killed));
	EXPECT_FALSE(std::filesystem::exists(scratch.path / headless));
	EXPECT_TRUE(std::filesystem::exists(scratch.path / running));
	EXPECT_EQ(ReadBytes(scratch.path / "demo_10.dmo"), left);
	NotifyGameLoopStart();
	bool draw;
	bool input;
	EXPECT_TRUE(Pass(draw, input));
	SDL_Event event {};
	uint16_t mod = 0;
	ASSERT_TRUE(FetchDemoEvent(event, mod, PollLive));
	EXPECT_EQ(event.type, SDL_KEYDOWN);
	EXPECT_EQ(event.key.keysym.sym, 'q');
	ASSERT_TRUE(FetchDemoEvent(event, mod, PollLive));
	EXPECT_EQ(event.type, SDL_QUIT) << "the cut end does not end the replay";
}

/// The messages of demo `number` as a recording left them.
std::vector<DemoMessage> RecordedMessages(const std::filesystem::path &folder, int number)
{
	const std::expected<DemoFile, std::string> file = ParseDemoFile(ReadBytes(folder / ("demo_" + std::to_string(number) + ".dmo")));
	EXPECT_TRUE(file.has_value()) << file.error();
	return file ? file->messages : std::vector<DemoMessage> {};
}

// The input a level transition takes by its own loop goes between two marks; a replay hands it back to the
// replay's transition, not to the poll before or after it, and the load's own events are not recorded.
TEST_F(DemoPlaybackTest, ALevelTransitionsInputIsRecordedBetweenItsMarksAndReplayedThere)
{
	if (CoreEventType() == 0)
		RegisterCoreEventType();
	InitRecording(11, false);
	NotifyGameLoopStart();
	RecordMessage(KeyDown(SDLK_a), 0);
	EXPECT_FALSE(BeginDemoLevelTransition()) << "only a replay takes its input from the file";
	SDL_Event up {};
	up.type = SDL_MOUSEBUTTONUP;
	up.button.button = SDL_BUTTON_LEFT;
	up.button.x = 40;
	up.button.y = 50;
	RecordDemoTransitionEvent(up, KMOD_LSHIFT);
	SDL_Event progress;
	InitCustomSdlEvent(progress, WM_PROGRESS);
	RecordDemoTransitionEvent(progress, 0);
	SDL_Event quit {};
	quit.type = SDL_QUIT;
	RecordDemoTransitionEvent(quit, 0);
	EndDemoLevelTransition();
	RecordMessage(KeyDown(SDLK_b), 0);
	RecordGameLoopResult(true);
	NotifyGameLoopEnd();
	const std::vector<DemoMessage> expected {
		{ DemoMessageType::KeyDownEvent, 0, static_cast<uint32_t>(SDLK_a) },
		{ DemoMessageType::LevelTransition, 0 },
		{ DemoMessageType::MouseButtonUpEvent, 0, 40, 50, KMOD_LSHIFT, SDL_BUTTON_LEFT },
		{ DemoMessageType::LevelTransitionDone, 0 },
		{ DemoMessageType::KeyDownEvent, 0, static_cast<uint32_t>(SDLK_b) },
		{ DemoMessageType::GameTick, 0 },
	};
	EXPECT_EQ(RecordedMessages(scratch.path, 11), expected);

	ASSERT_EQ(InitPlayBack(11, true), std::nullopt);
	NotifyGameLoopStart();
	SDL_Event event {};
	uint16_t mod = 0;
	ASSERT_TRUE(FetchDemoEvent(event, mod, PollLive));
	EXPECT_EQ(event.key.keysym.sym, SDLK_a);
	EXPECT_FALSE(FetchDemoEvent(event, mod, PollLive)) << "the transition's input is not the poll's";
	EXPECT_FALSE(FetchDemoTransitionEvent(event, mod)) << "before the transition has begun";
	ASSERT_TRUE(BeginDemoLevelTransition());
	ASSERT_TRUE(FetchDemoTransitionEvent(event, mod));
	EXPECT_EQ(event.type, SDL_MOUSEBUTTONUP);
	EXPECT_EQ(event.button.x, 40);
	EXPECT_EQ(mod, KMOD_LSHIFT);
	EXPECT_FALSE(FetchDemoTransitionEvent(event, mod)) << "the transition's end";
	EndDemoLevelTransition();
	ASSERT_TRUE(FetchDemoEvent(event, mod, PollLive));
	EXPECT_EQ(event.key.keysym.sym, SDLK_b);
	bool draw;
	bool input;
	EXPECT_TRUE(Pass(draw, input));
}

// The pointer part of the host's input records goes into the file with the other events and comes back as
// the same event; the header keeps how the game started and its level seeds, which the replay sets back.
TEST_F(DemoPlaybackTest, TheHostsPointerAndTheLevelSeedsAreRecordedAndReplayed)
{
	if (CoreEventType() == 0)
		RegisterCoreEventType();
	const LevelSeedTable savedSeeds = LevelSeeds;
	SaveServices &saves = GetSaveServices();
	const bool loadRequested = saves.loadGameRequested;
	saves.loadGameRequested = false;
	for (size_t level = 0; level < DemoLevelSeedCount; ++level)
		LevelSeeds.seeds[level] = 1000 + static_cast<uint32_t>(level) * 7;
	HostPointerRecord pointer;
	pointer.hoverTile = { 31, -1 };
	pointer.hoverTarget = 0x01000004;
	pointer.pointer = { -2, 70000 };
	pointer.flags = HostPointerButtonsHeld | HostPointerOverHostUi | HostPointerToggleRun;
	InitRecording(12, false);
	NotifyGameLoopStart();
	RecordMessage(MakeHostPointerEvent(pointer), 0);
	RecordGameLoopResult(true);
	NotifyGameLoopEnd();
	const std::expected<DemoFile, std::string> file = ParseDemoFile(ReadBytes(scratch.path / "demo_12.dmo"));
	ASSERT_TRUE(file.has_value()) << file.error();
	EXPECT_TRUE(file->header.newGame);
	ASSERT_TRUE(file->header.levelSeeds.has_value());
	EXPECT_EQ((*file->header.levelSeeds)[24], 1000U + 24 * 7);

	for (uint32_t &seed : LevelSeeds.seeds)
		seed = 0;
	LevelSeeds.generated[3] = true;
	ASSERT_EQ(InitPlayBack(12, true), std::nullopt);
	EXPECT_TRUE(DemoPlaysNewGame());
	NotifyGameLoopStart();
	for (size_t level = 0; level < DemoLevelSeedCount; ++level)
		EXPECT_EQ(LevelSeeds.seeds[level], 1000 + level * 7) << level;
	EXPECT_FALSE(LevelSeeds.generated[3]) << "the level is made anew from its seed";
	SDL_Event event {};
	uint16_t mod = 0;
	ASSERT_TRUE(FetchDemoEvent(event, mod, PollLive));
	EXPECT_TRUE(IsHostPointerEventType(event.type));
	EXPECT_EQ(ReadHostPointerEvent(event), pointer);
	LevelSeeds = savedSeeds;
	saves.loadGameRequested = loadRequested;
}

/// The host's acts from its own thread (a look, a panel command, its choice of panels) are written where they
/// came among the events, and a replay carries them out there, refusing the live host's meanwhile. A look
/// that changed nothing and repeats the last one written is left out. The camera mode and the panels the
/// game started with come back at the replay's start.
TEST_F(DemoPlaybackTest, TheHostsActsAreRecordedWhereTheyCameAndReplayedThere)
{
	GraphicsOptions &graphics = OptionsInstance().Graphics;
	const CameraMode savedMode = *graphics.cameraMode;
	graphics.cameraMode.SetValue(CameraMode::FirstPerson);
	SetNativePanels(2);
	DemoMessage look;
	look.type = DemoMessageType::HostLookEvent;
	look.look = { LookOn | LookWalksHero, 1.5F, -0.25F, 1.5F, 1.0F, -0.5F };
	DemoMessage click;
	click.type = DemoMessageType::HostPanelEvent;
	click.panel = { 1, 12, 0.5F, 0.25F, 1 };
	DemoMessage panels;
	panels.type = DemoMessageType::HostViewEvent;
	panels.view = { DemoViewChange::NativePanels, 3 };

	InitRecording(14, false);
	EXPECT_TRUE(HostActsAllowed());
	NotifyGameLoopStart();
	EXPECT_TRUE(HostActsAllowed());
	RecordMessage(KeyDown(SDLK_a), 0);
	RecordHostAct(look, true);
	RecordHostAct(look, false); // the same look again, nothing changed: left out
	RecordHostAct(look, true);  // the same look, but it changed the aim: written
	RecordHostAct(click, true);
	RecordHostAct(panels, true);
	RecordMessage(KeyDown(SDLK_b), 0);
	RecordGameLoopResult(true);
	// With the input locked the host's acts wait: the recording could not take them.
	const EventHandler previous = GetGameplayServices().SetEventHandler(InputLockedEventHandler);
	EXPECT_FALSE(HostActsAllowed());
	GetGameplayServices().SetEventHandler(previous);
	NotifyGameLoopEnd();

	const std::expected<DemoFile, std::string> file = ParseDemoFile(ReadBytes(scratch.path / "demo_14.dmo"));
	ASSERT_TRUE(file.has_value()) << file.error();
	EXPECT_EQ(file->header.cameraMode, static_cast<uint8_t>(CameraMode::FirstPerson));
	EXPECT_EQ(file->header.nativePanels, 2);
	EXPECT_EQ(file->header.renderMode, 1) << "a core that is not embedded shows the classic view";
	std::vector<DemoMessageType> types;
	for (const DemoMessage &message : file->messages)
		types.push_back(message.type);
	const std::vector<DemoMessageType> expected { DemoMessageType::KeyDownEvent, DemoMessageType::HostLookEvent, DemoMessageType::HostLookEvent,
		DemoMessageType::HostPanelEvent, DemoMessageType::HostViewEvent, DemoMessageType::KeyDownEvent, DemoMessageType::GameTick };
	EXPECT_EQ(types, expected);
	EXPECT_EQ(file->messages[1].look, look.look);
	EXPECT_EQ(file->messages[3].panel, click.panel);

	graphics.cameraMode.SetValue(CameraMode::Isometric);
	SetNativePanels(0);
	HostLook = {};
	ASSERT_EQ(InitPlayBack(14, true), std::nullopt);
	EXPECT_TRUE(HostActsAllowed()) << "before the replayed game loop the host sets up as it likes";
	NotifyGameLoopStart();
	EXPECT_EQ(*graphics.cameraMode, CameraMode::FirstPerson);
	EXPECT_EQ(NativePanelBits(), 2);
	EXPECT_FALSE(HostActsAllowed()) << "the replay's acts come from the file";
	SDL_Event event {};
	uint16_t mod = 0;
	ASSERT_TRUE(FetchDemoEvent(event, mod, PollLive));
	EXPECT_EQ(event.key.keysym.sym, SDLK_a);
	EXPECT_EQ(HostLook.look.flags, 0U) << "the look came after the first key";
	ASSERT_TRUE(FetchDemoEvent(event, mod, PollLive));
	EXPECT_EQ(event.key.keysym.sym, SDLK_b);
	EXPECT_EQ(HostLook.look, (FirstPersonLook { LookOn | LookWalksHero, 1.5F, -0.25F, 1.5F, 1.0F, -0.5F }));
	EXPECT_EQ(NativePanelBits(), 3);
	bool draw = true;
	bool input = true;
	EXPECT_TRUE(Pass(draw, input));

	ResetDemoState();
	SetNativePanels(0);
	HostLook = {};
	graphics.cameraMode.SetValue(savedMode);
}

/// The 2D views take a recording's events alike; the 3D view is another kind of view. A replay shown in the
/// other kind switches to the recorded one, at its start and at a recorded change, and keeps it against the
/// live host's changes to the other kind (one within the kind goes through).
TEST_F(DemoPlaybackTest, AReplayFollowsTheKindOfViewItWasRecordedIn)
{
	EmbeddedFlag = true;
	InstallGameplayBridge();
	const uint32_t savedMode = CurrentRenderMode();
	struct Case {
		const char *name;
		uint8_t recorded;
		uint32_t shown;
		uint32_t replayed;
	};
	const Case cases[] = {
		{ "3D recording, classic replay: switched to 3D", 0, 1, 0 },
		{ "3D recording, HD 2D replay: switched to 3D", 0, 2, 0 },
		{ "classic recording, HD 2D replay: kept", 1, 2, 2 },
		{ "HD 2D recording, classic replay: kept", 2, 1, 1 },
		{ "HD 2D recording, 3D replay: switched to classic", 2, 0, 1 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		DemoHeader header;
		header.renderMode = c.recorded;
		DemoMessage change;
		change.type = DemoMessageType::HostViewEvent;
		change.view = { DemoViewChange::RenderMode, c.recorded == 0 ? uint8_t { 1 } : uint8_t { 0 } };
		std::vector<uint8_t> bytes;
		AppendDemoHeader(bytes, header);
		AppendDemoMessage(bytes, { DemoMessageType::KeyDownEvent, 0, static_cast<uint32_t>(SDLK_a) });
		AppendDemoMessage(bytes, change);
		AppendDemoMessage(bytes, { DemoMessageType::KeyDownEvent, 0, static_cast<uint32_t>(SDLK_b) });
		AppendDemoMessageHeader(bytes, DemoMessageType::RecordingEnd, 0);
		std::ofstream(scratch.path / "demo_15.dmo", std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

		ApplyRenderMode(c.shown);
		ASSERT_EQ(InitPlayBack(15, true), std::nullopt);
		NotifyGameLoopStart();
		EXPECT_EQ(CurrentRenderMode(), c.replayed);
		// The live host asks for the other kind of view: refused.
		const uint32_t otherKind = c.replayed == 0 ? 1 : 0;
		HostSetRenderMode(&otherKind);
		EXPECT_EQ(CurrentRenderMode(), c.replayed);
		SDL_Event event {};
		uint16_t mod = 0;
		ASSERT_TRUE(FetchDemoEvent(event, mod, PollLive));
		ASSERT_TRUE(FetchDemoEvent(event, mod, PollLive));
		EXPECT_EQ(event.key.keysym.sym, SDLK_b);
		EXPECT_EQ(CurrentRenderMode() == 0, c.recorded != 0) << "the recorded change to the other kind of view";
		ResetDemoState();
	}
	ApplyRenderMode(savedMode);
	SetGameplayServices(nullptr);
	EmbeddedFlag = false;
}

/// The first-person walk's repeated steps read the game's clock: while a demo records it is the demo's
/// clock, 50 ms a recorded tick, which the replay counts alike, not the machine's.
TEST_F(DemoPlaybackTest, TheFirstPersonWalkReadsTheDemosClock)
{
	InstallGameplayBridge();
	HostFirstPersonServices services;
	InitRecording(16, false);
	NotifyGameLoopStart();
	for (int tick = 0; tick < 3; ++tick)
		RecordGameLoopResult(true);
	RecordGameLoopResult(false);
	EXPECT_EQ(services.GameClockMs(), 150U);
	NotifyGameLoopEnd();
	SetGameplayServices(nullptr);
}

TEST_F(DemoPlaybackTest, DamagedOrMissingFilesAreRefused)
{
	EXPECT_EQ(InitPlayBack(7, false), "Demo file not found");
	std::ofstream(scratch.path / "demo_8.dmo", std::ios::binary).write("\x05\x00\x00", 3);
	EXPECT_EQ(InitPlayBack(8, false), "Demo file 8 is damaged: the header ends at offset 3");
	EXPECT_FALSE(IsDemoActive());
}

/// The game's poll: an empty queue returns false, and only what it hands out is recorded.
TEST_F(DemoPlaybackTest, ThePollRecordsOnlyWhatItHandsOut)
{
	ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
	SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
	InstallGameplayBridge();
	GameplayServices &gameplay = GetGameplayServices();
	InitRecording(6, false);
	NotifyGameLoopStart();
	SDL_Event event;
	uint16_t modState;
	EXPECT_FALSE(gameplay.FetchMessage(&event, &modState));
	SDL_Event noKeyCode {};
	noKeyCode.type = SDL_KEYUP;
	SDL_Event key = KeyDown(SDLK_b);
	SDL_PushEvent(&noKeyCode);
	SDL_PushEvent(&key);
	ASSERT_TRUE(gameplay.FetchMessage(&event, &modState));
	EXPECT_EQ(event.type, 0U);
	ASSERT_TRUE(gameplay.FetchMessage(&event, &modState));
	EXPECT_EQ(event.type, SDL_KEYDOWN);
	EXPECT_FALSE(gameplay.FetchMessage(&event, &modState));
	NotifyGameLoopEnd();
	SetGameplayServices(nullptr);
	SDL_QuitSubSystem(SDL_INIT_EVENTS);

	std::ifstream in(scratch.path / "demo_6.dmo", std::ios::binary);
	const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	const std::expected<DemoFile, std::string> file = ParseDemoFile(bytes);
	ASSERT_TRUE(file.has_value()) << file.error();
	EXPECT_EQ(file->messages, (std::vector<DemoMessage> { { DemoMessageType::KeyDownEvent, 0, static_cast<uint32_t>(SDLK_b) } }));
}

/// A handler installed while a key bound to an action is held runs that action's release first.
TEST_F(DemoPlaybackTest, ANewHandlerReleasesTheHeldKeys)
{
	static int released;
	released = 0;
	KeymapperOptions &keymapper = OptionsInstance().Keymapper;
	keymapper.AddAction(
	    "DemoTestHold", "Hold", "Held in the test", SDLK_F9, [] {}, [] { ++released; });
	keymapper.CommitActions();
	for (OptionEntryBase *entry : keymapper.GetEntries()) {
		if (entry->GetKey() == "DemoTestHold")
			static_cast<KeymapperOptions::Action *>(entry)->SetValue(SDLK_F9);
	}
	ASSERT_NE(keymapper.FindAction(SDLK_F9), nullptr);
	InstallGameplayBridge();
	GameplayServices &gameplay = GetGameplayServices();
	PressKeymapperAction(SDLK_F9);
	const EventHandler previous = gameplay.SetEventHandler(nullptr);
	EXPECT_EQ(released, 1);
	// Released once: the key is no longer held.
	gameplay.SetEventHandler(previous);
	EXPECT_EQ(released, 1);
	PressKeymapperAction(SDLK_F9);
	ReleaseKeymapperAction(SDLK_F9);
	gameplay.SetEventHandler(previous);
	EXPECT_EQ(released, 2);
	SetGameplayServices(nullptr);
}

/// A tap on a touch screen comes as mouse events of the touch mouse id: nothing for the handler, except
/// while a video plays, so that a tap can skip it.
TEST(GamePollTest, TouchMouseEventsReachTheHandlerOnlyWhileAVideoPlays)
{
	InstallGameInput();
	const EventPollFilter filter = SetEventPollFilter(nullptr);
	ASSERT_NE(filter, nullptr);
	SDL_Event tap {};
	tap.type = SDL_MOUSEBUTTONDOWN;
	tap.button.which = SDL_TOUCH_MOUSEID;
	tap.button.button = SDL_BUTTON_LEFT;
	SDL_Event mouse = tap;
	mouse.button.which = 0;
	for (const bool playing : { false, true }) {
		MoviePlaying = playing;
		EXPECT_EQ(filter(tap), playing) << playing;
		EXPECT_TRUE(filter(mouse)) << playing;
	}
	MoviePlaying = false;
}

} // namespace
} // namespace morvellian

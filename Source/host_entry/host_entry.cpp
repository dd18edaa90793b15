// The entry functions that start, tick and stop the core's game thread, which runs `CoreMain`, and the
// adapter name for the graphics report.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>
#include <fmt/format.h>

#include "engine/assets.hpp"
#include "engine/host_events.hpp"
#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "game/core_main.hpp"
#include "game/game_ticks.hpp"
#include "host_interface/core_services.hpp"
#include "host_interface/game_thread_state.hpp"
#include "host_interface/host_api.hpp"
#include "host_interface/host_frame.hpp"
#include "host_interface/host_input.hpp"
#include "host_interface/host_interface.hpp"
#include "host_interface/host_requests.hpp"
#include "host_interface/host_state.hpp"
#include "host_interface/start_arguments.hpp"
#include "store_screen/store_screen.hpp"
#include "hud/player_messages.hpp"
#include "levels/level_grids.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "panels/panel_state.hpp"
#include "player_actions/level_changes.hpp"
#include "players/player.hpp"
#include "players/player_damage.hpp"
#include "render/ui_canvas.hpp"
#include "soundpacks/host_sound_import.hpp"
#include "utils/display.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"
#include "utils/utf8.hpp"

namespace morvellian {

namespace {

/// Reserved for the game thread: the core's recursive level generation and path search need deep stacks.
constexpr size_t GameThreadStackSize = 0x4000000;
constexpr int ShutdownHandOffs = 600;
constexpr int ShutdownQuitEvery = 50;
constexpr int32_t ShutdownStepMs = 50;

bool initCalled = false;
std::string lastError;

/// The diagnostic switches, read from the environment once per process.
struct DiagnosticSwitches {
	int32_t startLevel = 0;
	bool god = false;
	std::optional<std::string> levelSeed;
	/// Stands in for the clock of the local generator's process-start seed, with no random-device part.
	std::optional<uint64_t> localSeed;
	int32_t stateSelfTest = 0;
};

bool BeginsWithOne(const char *value)
{
	return value != nullptr && value[0] == '1';
}

const DiagnosticSwitches &GetDiagnosticSwitches()
{
	static const DiagnosticSwitches switches = [] {
		DiagnosticSwitches s;
		if (const char *level = std::getenv("SKARVENDEL_HOST_START_LEVEL"); level != nullptr)
			s.startLevel = static_cast<int32_t>(std::clamp(std::strtol(level, nullptr, 10), 0L, 16L));
		s.god = BeginsWithOne(std::getenv("SKARVENDEL_HOST_GOD"));
		if (const char *seed = std::getenv("SKARVENDEL_HOST_LEVEL_SEED"); seed != nullptr)
			s.levelSeed = seed;
		if (const char *seed = std::getenv("SKARVENDEL_HOST_LOCAL_SEED"); seed != nullptr && *seed != '\0')
			s.localSeed = std::strtoull(seed, nullptr, 10);
		if (const char *count = std::getenv("SKARVENDEL_HOST_STATE_SELFTEST"); count != nullptr)
			s.stateSelfTest = static_cast<int32_t>(std::clamp(std::strtol(count, nullptr, 10), 0L, static_cast<long>(INT32_MAX)));
		return s;
	}();
	return switches;
}

/// The life switch: the local hero, while alive, has its full life. Run after every advancing tick of the
/// world and between host frames, so that the several ticks a frame may catch up on (after a level or a
/// save loaded) cannot take the hero's life either. The base life is raised with it: the life is worked out
/// again from the base whenever the hero's items are counted (a save loading, an item taken), and a base
/// left where the hits put it would then leave the hero dead.
void KeepHeroAlive()
{
	Player *player = LocalPlayer();
	if (player != nullptr && !MultiplayerFlag && player->_pHitPoints > 0 && player->_pHitPoints != player->_pMaxHP)
		SetPlayerHitPoints(*player, player->_pMaxHP);
}

bool startLevelJumpMade = false;
bool stateSelfTestRun = false;
std::optional<bool> lastDialogOpen;

int GameThreadMain(void * /*unused*/)
{
	GameThreadState &state = GameThread();
	int32_t argc = 0;
	char **argv = nullptr;
	{
		std::unique_lock lock(state.mutex);
		state.gameThreadId = SDL_ThreadID();
		state.cond.wait(lock, [&] { return state.run; });
		argc = state.argc;
		argv = state.argv;
	}
	const int status = CoreMain(argc, argv);
	SetGameEnded(status, false);
	return status;
}

bool StartGameThread(int32_t argc, char **argv)
{
	GameThreadState &state = GameThread();
	{
		std::lock_guard lock(state.mutex);
		state.argc = argc;
		state.argv = argv;
		state.ended = false;
		state.parked = false;
		state.firstFramePresented = false;
		state.run = false;
		state.endPending = false;
		state.gameThreadFailing = false;
		state.threadErrorText.clear();
		state.endErrorText.clear();
	}
	ArmHostHeroRequest();

	// SDL makes the lock around its log output with the first message unless it was initialised before.
	// The game thread and the threads it starts can log their first lines side by side (a load thread that
	// fails before the first frame), so the lock is made here, before any of them exists; no subsystem starts.
	SDL_InitSubSystem(0);
	SDL_Thread *thread = SDL_CreateThreadWithStackSize(GameThreadMain, "game", GameThreadStackSize, nullptr);
	if (thread == nullptr) {
		state.threadErrorText = "cannot create the game thread";
		LogError("HostInit: {}", state.threadErrorText);
		return false;
	}

	std::unique_lock lock(state.mutex);
	state.threadHandle = thread;
	state.started = true;
	if (!state.ended) {
		state.run = true;
		state.cond.notify_all();
		state.cond.wait(lock, [&] { return !state.run; });
	}
	if (state.ended && state.threadErrorText.empty())
		state.threadErrorText = fmt::format("the game stopped before its first frame (exit status {})", state.exitStatus);
	return !state.ended;
}

void CloseGameThread()
{
	GameThreadState &state = GameThread();
	SDL_Thread *thread = nullptr;
	bool join = false;
	{
		std::lock_guard lock(state.mutex);
		if (!state.started)
			return;
		thread = state.threadHandle;
		join = state.ended && !state.parked;
		state.threadHandle = nullptr;
		state.started = false;
	}
	// A parked or abandoned thread stays blocked for good: let it go without waiting.
	if (join)
		SDL_WaitThread(thread, nullptr);
	else
		SDL_DetachThread(thread);
}

void RunStartLevelJump(const DiagnosticSwitches &switches, Player &player)
{
	if (switches.startLevel <= 0 || startLevelJumpMade || TotalGameFrames() <= 30 || player.plrlevel != 0)
		return;
	startLevelJumpMade = true;
	if (switches.levelSeed) {
		const uint32_t seed = static_cast<uint32_t>(std::strtoul(switches.levelSeed->c_str(), nullptr, 10));
		for (uint32_t i = 0; i < 24; ++i) {
			LevelSeeds.seeds[i] = seed * 0x9E3779B1U + 0x9E37U * (i + 1);
			LevelSeeds.generated[i] = false;
		}
	}
	LogInfo("SKARVENDEL_HOST_START_LEVEL: going to level {}", switches.startLevel);
	StartNewLvl(player, LevelChangeEvent::NextLevel, switches.startLevel);
}

void RunStateSelfTest(int32_t count)
{
	using Clock = std::chrono::steady_clock;
	const auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
	stateSelfTestRun = true;
	const auto start = Clock::now();
	const uint32_t size = HostSaveState(nullptr, 0);
	std::vector<uint8_t> buffer(size);
	if (size != 0)
		HostSaveState(buffer.data(), size);
	const auto saved = Clock::now();
	bool ok = false;
	if (size != 0) {
		for (int32_t i = 0; i < count; ++i) {
			ok = HostLoadState(buffer.data(), size);
			if (!ok)
				break;
		}
	}
	const auto loaded = Clock::now();
	LogInfo("Host state self-test: {} bytes, save {} ms, {} loads {} ({} ms each)", size, ms(saved - start), count,
	    ok ? "ok" : "FAILED", ms(loaded - saved) / count);
}

void TraceDialogState()
{
	const bool store = IsStoreOpen();
	const bool quest = QuestTextActive();
	const bool open = quest || store;
	if (lastDialogOpen == open)
		return;
	lastDialogOpen = open;
	LogInfo("HostTick: {} {}", open ? "dialog open" : "dialog closed", store ? "(store)" : (quest ? "(quest text)" : ""));
}

} // namespace

} // namespace morvellian

using namespace morvellian;

extern "C" bool HostInit(const HostInitConfig *config)
{
	lastError.clear();
	const uint32_t version = config != nullptr ? config->contractVersion : 0;
	if (version == 0 || version > HostCurrentContractVersion) {
		lastError = fmt::format("contract version {} not supported (this game implements 1..{})", version, HostCurrentContractVersion);
		LogError("HostInit: {}", lastError);
		return false;
	}
	if (initCalled || EmbeddedFlag) {
		lastError = "the game is already running (one HostInit per process)";
		LogError("HostInit: {}", lastError);
		return false;
	}

	SetHostContractVersion(version);
	ParseHostArguments(config->argc, config->argv);
	if (const std::string &assets = GetHostStartOptions().assetsDir; !assets.empty())
		SetAssetsPath(assets);
	SetHostRequestedSize(config->width, config->height);

	EmbeddedFlag = true;
	initCalled = true;
	ResetFrameSoundHandover();
	ClearHostRequests();
	InstallHostHooks();
	InstallHostInputPoll();
	if (GetDiagnosticSwitches().god) {
		SetAdvancingTickHook(&KeepHeroAlive);
		LocalHeroKeptAlive = true;
	}
	// A fixed local seed makes the fresh values the core draws (the town's seed, a new game's seed) the same
	// on every run, so that two runs of one script play the same game.
	if (const std::optional<uint64_t> seed = GetDiagnosticSwitches().localSeed) {
		LocalRandom = SeedXoshiro128(*seed, {});
		LogInfo("SKARVENDEL_HOST_LOCAL_SEED: local random generator seeded with {}", *seed);
	}

	if (StartGameThread(static_cast<int32_t>(HostGameArguments().size()), HostGameArgv()))
		return true;
	lastError = GameThread().threadErrorText;
	CloseGameThread();
	EmbeddedFlag = false;
	return false;
}

extern "C" int32_t HostImportV2Sounds(const char *source, const char *output, const char *maps)
{
	return RunHostSoundImport(source, output, maps, initCalled || EmbeddedFlag, std::cout, std::cerr);
}

extern "C" int32_t HostGameExitStatus()
{
	return GameExitStatus();
}

extern "C" const char *HostGameEndError()
{
	static std::string text;
	text = GameEndErrorText();
	return text.c_str();
}

extern "C" const char *HostLastError()
{
	return lastError.c_str();
}

extern "C" HostTickResult HostTick(int32_t elapsedMs, HostTickResult *out)
{
	HostTickResult result {};
	if (!EmbeddedFlag || IsGameEnded()) {
		result.ended = 1;
		if (out != nullptr)
			*out = result;
		return result;
	}

	AdvanceHostClock(elapsedMs);
	HandOffToGameThread();
	ResetFrameSoundHandover();
	InvalidateSavedState();

	const bool running = IsGameRunningEmbedded();
	result.frames = TakeFramesSinceTick();
	result.ended = IsGameEnded() ? 1 : 0;
	result.running = running ? 1 : 0;
	result.renderModeChanged = TakeRenderModeChanged() ? 1 : 0;
	result.awaitingWorld = GameLoop.runGame && IsAwaitingAuthoritativeWorld() ? 1 : 0;

	const DiagnosticSwitches &switches = GetDiagnosticSwitches();
	Player *player = LocalPlayer();
	if (running && player != nullptr && !MultiplayerFlag) {
		RunStartLevelJump(switches, *player);
		if (switches.god)
			KeepHeroAlive();
	}
	if (switches.stateSelfTest > 0 && !stateSelfTestRun && running && TotalGameFrames() > 100)
		RunStateSelfTest(switches.stateSelfTest);
	if (IsInputTraceOn() && running)
		TraceDialogState();

	if (out != nullptr)
		*out = result;
	return result;
}

extern "C" int32_t HostTickMs()
{
	return GetMultiplayerServices().TickDelay();
}

extern "C" int32_t HostTickBacklogMs()
{
	const NetTurns &turns = GetMultiplayerServices().turns;
	if (!turns.clock)
		return 0;
	return static_cast<int32_t>(turns.clock() - turns.lastTick);
}

extern "C" void HostDropTickBacklog()
{
	// A solo game's clock restarts now, as it does behind by more than ten ticks; the others of a
	// multiplayer game keep the pace.
	NetTurns &turns = GetMultiplayerServices().turns;
	if (!MultiplayerFlag && turns.clock)
		turns.ResetClock();
}

extern "C" void HostShutdown()
{
	if (!initCalled)
		return;
	if (EmbeddedFlag && !IsGameEnded()) {
		for (int i = 0; i < ShutdownHandOffs && !IsGameEnded(); ++i) {
			if (i % ShutdownQuitEvery == 0) {
				SDL_Event quit {};
				quit.type = SDL_QUIT;
				PushHostEvent(quit);
			}
			AdvanceHostClock(ShutdownStepMs);
			HandOffToGameThread();
		}
		if (!IsGameEnded())
			LogError("HostShutdown: the game did not quit; abandoning its thread");
	}
	RemoveHostCacheFolder();
	ResetHostInput();
	ClearHostRequests();
	CloseGameThread();
	EmbeddedFlag = false;
}

extern "C" bool HostGetPlayerMessage(int32_t index, char *buffer, uint32_t capacity)
{
	if (buffer == nullptr || capacity == 0)
		return false;
	buffer[0] = '\0';
	if (index < 0 || !IsGameRunningEmbedded() || OpenPanels.ChatHistoryOpen)
		return false;
	const std::vector<PlayerMessageBand> shown = LayOutPlayerMessages(SDL_GetTicks(), GetUiCanvasWidth());
	if (static_cast<std::size_t>(index) >= shown.size())
		return false;
	CopyUtf8Truncated(buffer, PlayerMessages[shown[static_cast<std::size_t>(index)].entry].text, capacity);
	return true;
}

extern "C" void HostSetAdapterName(const char *name)
{
	SetGpuAdapterName(name, name != nullptr ? std::strlen(name) : 0);
}

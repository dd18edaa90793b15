#include <climits>
#include <optional>

#include "VhorakUI/error_dialog.hpp"
#include "engine/back_buffer.hpp"
#include "engine/fatal_error.hpp"
#include "engine/lifecycle.hpp"
#include "engine/core_events.hpp"
#include "host_interface/engine_services.hpp"
#include "host_interface/core_services.hpp"
#include "host_interface/game_hooks.hpp"
#include "host_interface/game_thread_state.hpp"
#include "host_interface/hd_frame_record.hpp"
#include "host_interface/hd_tile_services.hpp"
#include "host_interface/host_frame.hpp"
#include "host_interface/host_interface.hpp"
#include "host_interface/sound_events.hpp"
#include "host_interface/start_arguments.hpp"
#include "menus/menu_services.hpp"
#include "monsters/monster_tick.hpp"
#include "options/options.hpp"
#include "panels/panel_layout.hpp"
#include "players/player.hpp"
#include "players/player_modes.hpp"
#include "level_mesh/hd_pack.hpp"
#include "utils/display.hpp"
#include "utils/log.hpp"

namespace morvellian {

bool ClassicHudHidden = false;

namespace {

// Never destroyed: a parked or abandoned game thread still waits on its condition variable at exit.
GameThreadState &state = *new GameThreadState;
uint32_t contractVersion = 0;
uint32_t currentRenderMode = 0;
/// A mode the host set before the core started (or after it ended), applied to the option at the start.
std::optional<uint32_t> pendingRenderMode;
/// Set while the host's own change is stored, so that the option's change is not reported back to it.
bool applyingRenderMode = false;
RenderModeChangeHook renderModeChangeHook = nullptr;

constexpr uint32_t RenderModeHd2D = 2;

bool GameThreadRuns()
{
	std::lock_guard lock(state.mutex);
	return state.started && !state.ended;
}

} // namespace

void InstallHostHooks()
{
	SetFramePresenter(GameThreadYield);
	SetHostExitPath([](int status) { OnEmbeddedGameExit(status); });
	SetFatalErrorReporter(RecordEmbeddedStartupError);
	InstallSdlFailureHandler();
	SetHostMonsterSoundSink(QueueSoundAt);
	InstallHostSoundSink();
}

GameThreadState &GameThread()
{
	return state;
}

void SetHostContractVersion(uint32_t version)
{
	contractVersion = version;
}

uint32_t HostContractVersion()
{
	return contractVersion;
}

namespace {

/// Under the mutex: marks the game ended with the status, hands the turn back and wakes the host.
void MarkGameEnded(int32_t status, bool parked)
{
	state.ended = true;
	state.parked = parked;
	state.exitStatus = status;
	state.run = false;
	state.cond.notify_all();
}

/// Blocks the calling thread for good; the lock is held, so that the mutex is released only by the wait.
[[noreturn]] void BlockForGood(std::unique_lock<std::mutex> &lock)
{
	for (;;)
		state.cond.wait(lock);
}

/// On the game thread, under the mutex: ends the game that another core thread's exit path left pending.
void EndPendingGameLocked(std::unique_lock<std::mutex> &lock)
{
	if (!state.endPending)
		return;
	MarkGameEnded(state.pendingStatus, true);
	BlockForGood(lock);
}

} // namespace

void SetGameEnded(int32_t status, bool parked)
{
	std::lock_guard lock(state.mutex);
	MarkGameEnded(status, parked);
}

void EndGameIfExitPending()
{
	std::unique_lock lock(state.mutex);
	if (state.gameThreadId != 0 && state.gameThreadId == SDL_ThreadID())
		EndPendingGameLocked(lock);
}

void HandOffToGameThread()
{
	std::unique_lock lock(state.mutex);
	if (!state.started || state.ended)
		return;
	state.run = true;
	state.cond.notify_all();
	state.cond.wait(lock, [] { return !state.run; });
}

void GameThreadYield()
{
	const bool running = IsGameRunningEmbedded();
	const Player *local = running ? LocalPlayer() : nullptr;
	PrepareHdFrame(local != nullptr && !localPlayerDead);
	UpdateHostUiLayer();
	if (running)
		DrawCoverage.enabled = false;

	if (!IsGameThread())
		return;
	std::unique_lock lock(state.mutex);
	EndPendingGameLocked(lock);
	state.firstFramePresented = true;
	state.run = false;
	state.cond.notify_all();
	state.cond.wait(lock, [] { return state.run; });
	// Another core thread may have taken the exit path as the turn came back.
	EndPendingGameLocked(lock);
}

void OnEmbeddedGameExit(int32_t status)
{
	LogInfo("Embedded game ended with status {}", status);
	std::unique_lock lock(state.mutex);
	// The game thread has the turn and runs game code: not while it waits for the host's next tick, nor once
	// it is in a fatal error of its own (whose dialog may wait for the user).
	const bool gameThreadRuns = state.gameThreadId != 0 && !state.ended && state.run && !state.gameThreadFailing;
	if (gameThreadRuns && state.gameThreadId != SDL_ThreadID()) {
		// Another core thread (the level load) ends the run while the game thread goes on with its own work:
		// waking the host now would let both run core code at once. The game thread ends the game at its next
		// hand-off or wait instead, and only that wakes the host.
		if (!state.endPending) {
			state.endPending = true;
			state.pendingStatus = status;
		}
	} else {
		MarkGameEnded(status, true);
	}
	BlockForGood(lock);
}

void RecordEmbeddedStartupError(std::string_view title, std::string_view message)
{
	bool afterFirstFrame = false;
	bool recorded = false;
	{
		std::lock_guard lock(state.mutex);
		if (state.gameThreadId != 0 && state.gameThreadId == SDL_ThreadID())
			state.gameThreadFailing = true;
		afterFirstFrame = state.firstFramePresented;
		std::string &text = afterFirstFrame ? state.endErrorText : state.threadErrorText;
		if (text.empty()) {
			text.reserve(title.size() + 2 + message.size());
			text.append(title).append(": ").append(message);
			recorded = true;
		}
	}
	// After the first frame the front end's own box shows it where one is installed; otherwise the host
	// shows the recorded text through its window layer (SDL's box needs a dialog program).
	if (afterFirstFrame && HasErrorDialogPresenter())
		UiErrorOkDialog(title, message, 1);
	else if (!recorded)
		LogError("{}: {}", title, message);
}

void RecordEmbeddedStartFailure(std::string_view text)
{
	std::lock_guard lock(state.mutex);
	if (!state.firstFramePresented && state.threadErrorText.empty())
		state.threadErrorText = text;
}

void CountGameFrame()
{
	++state.framesSinceTick;
	++state.totalFrames;
}

uint32_t TotalGameFrames()
{
	return state.totalFrames;
}

uint32_t TakeFramesSinceTick()
{
	const uint32_t frames = state.framesSinceTick;
	state.framesSinceTick = 0;
	return frames;
}

void SetHostRequestedSize(int32_t width, int32_t height)
{
	ForcedResolution = { width != 0 ? width : 640, height != 0 ? height : 480 };
}

void InitEmbeddedDisplay()
{
	ClassicHudHidden = false;
	if (SDL_InitSubSystem(SDL_INIT_TIMER | SDL_INIT_EVENTS) < 0)
		FatalError(SDL_GetError());
	RegisterCoreEventType();

	if (ForcedResolution.width == 0 || ForcedResolution.height == 0)
		ForcedResolution = { 640, 480 };
	SetScreenSize(ForcedResolution.width, ForcedResolution.height);
	CreateRenderTargets();
	const HostStartOptions &options = GetHostStartOptions();
	SetHostRenderModeSource(&CurrentRenderMode);
	SelectHdPack(options.hdDir, options.noHd);
	InstallHdTileServices();
	WindowActiveFlag = 1;

	auto &renderMode = OptionsInstance().Graphics.hostRenderMode;
	renderMode.SetFlags(renderMode.GetFlags() & ~OptionEntryFlags::Invisible);
	if (pendingRenderMode) {
		renderMode.SetValue(static_cast<HostRenderModeOption>(*pendingRenderMode));
		pendingRenderMode.reset();
	}
	currentRenderMode = static_cast<uint32_t>(*renderMode);
	renderMode.SetValueChangedCallback(OnRenderModeChanged);
}

bool IsGameThread()
{
	std::lock_guard lock(state.mutex);
	return state.gameThreadId != 0 && state.gameThreadId == SDL_ThreadID();
}

bool IsGameEnded()
{
	std::lock_guard lock(state.mutex);
	return state.ended;
}

std::string GameEndErrorText()
{
	std::lock_guard lock(state.mutex);
	return state.endErrorText;
}

int32_t GameExitStatus()
{
	std::lock_guard lock(state.mutex);
	return state.exitStatus;
}

bool IsFirstFramePresented()
{
	std::lock_guard lock(state.mutex);
	return state.firstFramePresented;
}

bool IsGameRunningEmbedded()
{
	// The load thread puts the hero on the new level while the transition still shows its loading screen
	// and fades; the game ticks again only once the transition has ended (its turn timing starts anew
	// there), so the level runs from then on. Otherwise how many of the transition's frames are left when
	// the level seems to run, and so the ticks a host hands over in them, would depend on thread timing.
	// Asked first: while a transition runs, its load thread writes the players and the level, so none of
	// them is read here (by the host's thread, or by the game thread polling the host's requests) until
	// the transition has ended.
	if (IsLevelTransitionRunningForHost())
		return false;
	const Player *player = LocalPlayer();
	if (!GameLoop.runGame || player == nullptr || player->_pChangingLevel)
		return false;
	{
		std::lock_guard lock(state.mutex);
		if (!state.started || state.ended)
			return false;
	}
	return !IsAwaitingAuthoritativeWorld();
}

bool IsHost3DView()
{
	return EmbeddedFlag && CurrentRenderMode() == 0;
}

uint32_t CurrentRenderMode()
{
	return currentRenderMode;
}

void ApplyRenderMode(uint32_t mode)
{
	if (mode > RenderModeHd2D)
		return;
	if (GameThreadRuns()) {
		applyingRenderMode = true;
		OptionsInstance().Graphics.hostRenderMode.SetValue(static_cast<HostRenderModeOption>(mode));
		OnRenderModeChanged();
		applyingRenderMode = false;
		return;
	}
	pendingRenderMode = mode;
	if (mode != currentRenderMode)
		ResetHdFrameState();
	currentRenderMode = mode;
}

void OnRenderModeChanged()
{
	const auto mode = static_cast<uint32_t>(*OptionsInstance().Graphics.hostRenderMode);
	if (mode == currentRenderMode)
		return;
	currentRenderMode = mode;
	ResetHdFrameState();
	if (EmbeddedFlag) {
		if (renderModeChangeHook != nullptr)
			renderModeChangeHook();
		GetMenuServices().RedrawEverything();
	}
	if (!applyingRenderMode && IsFirstFramePresented())
		state.renderModeChanged = true;
}

void SetRenderModeChangeHook(RenderModeChangeHook hook)
{
	renderModeChangeHook = hook;
}

bool TakeRenderModeChanged()
{
	const bool changed = state.renderModeChanged;
	state.renderModeChanged = false;
	return changed;
}

} // namespace morvellian

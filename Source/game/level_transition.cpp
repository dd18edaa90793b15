#include "game/level_transition.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "companions/companion_hiring.hpp"
#include "controls/virtual_gamepad.hpp"
#include "engine/back_buffer.hpp"
#include "engine/fatal_error.hpp"
#include "game/gameplay_module_services.hpp"
#include "render/clx_draw.hpp"
#include "render/clx_loading.hpp"
#include "menus/engine_services.hpp"
#include "game/demo_playback.hpp"
#include "game/game_interface.hpp"
#include "game/game_loop.hpp"
#include "game/level_loading.hpp"
#include "engine/lifecycle.hpp"
#include "host_interface/core_services.hpp"
#include "engine/host_events.hpp"
#include "host_interface/host_interface.hpp"
#include "host_interface/sound_events.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_services.hpp"
#include "monsters/monster_combat.hpp"
#include "loadsave/save_services.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "options/options.hpp"
#include "players/player_services.hpp"
#include "survivors/survivors_services.hpp"
#include "utils/log.hpp"
#include "engine/sdl_thread.hpp"
#include "world/world_services.hpp"

namespace morvellian {

const std::array<CutScreen, 11> CutScreens = { {
	{ "gendata", "cutstart", 1 },
	{ "gendata", "cuttt", 1 },
	{ "gendata", "cutl1d", 0 },
	{ "gendata", "cut2", 2 },
	{ "gendata", "cut3", 1 },
	{ "gendata", "cut4", 1 },
	{ "nlevels", "cutl5", 1 },
	{ "nlevels", "cutl6", 1 },
	{ "gendata", "cutportl", 1 },
	{ "gendata", "cutportr", 1 },
	{ "gendata", "cutgate", 1 },
} };

const std::array<BarStyleRecord, 3> BarStyles = { {
	{ { 53, 37 }, 138 },
	{ { 53, 421 }, 43 },
	{ { 53, 37 }, 254 },
} };

LoadingScreenState LoadingScreen;
bool &PlayerWonAndLeft = LoadingScreen.playerWonAndLeft;

namespace {

/// Posted after every event the load thread pushes, so that the waiting game thread wakes at once.
SDL_sem *EventWakeup()
{
	static SDL_sem *semaphore = SDL_CreateSemaphore(0);
	return semaphore;
}

LevelLoader Loader = LoadLevelForEntry;

/// The load thread of the running transition; joined before the transition returns or fails.
SdlThread LoadThread;

/// The load thread's outcome, kept beside its last event (WM_DONE or WM_ERROR). That event can be lost:
/// SDL may refuse it, or a full host queue drop it. Once the load thread has finished and its event is not
/// in the queue, the game thread handles the outcome from here, so the transition never waits for good.
struct LoadOutcome {
	std::atomic<bool> finished { false };
	bool failed = false;
	std::string error;
	/// Set on the game thread once the outcome was handled, from the queue or from here.
	bool handled = false;
};
LoadOutcome Outcome;

/// The events the running load has pushed; load thread only.
uint32_t LoadEventsPushed = 0;
thread_local bool OnLoadThread = false;
/// Above every pushed event's number: releases all the load's held-back sound events.
constexpr uint32_t AfterEveryLoadEvent = 0xFFFFFF;

uint32_t LoadEventNumber(const SDL_Event &event)
{
	return static_cast<uint32_t>(event.user.code) >> 8;
}

/// Pushes a custom event with `data` and `value` (as data2); false (with the error logged as `what` and SDL's
/// text, and SDL's error cleared) when SDL did not take it. Embedded, the event goes to the host's queue,
/// which the transition reads first: SDL's queue belongs to the host's window, whose event loop would drop
/// whatever of the core's it takes from there while the game thread is handing the host a frame.
bool PushCoreEvent(ProgressMode code, void *data, std::string_view what, uintptr_t value = 0)
{
	SDL_Event event;
	InitCustomSdlEvent(event, code);
	// The load's events are numbered above the code's byte; the sound events the load thread makes after
	// this one are held back until the game thread handles a later one (see LoadThreadMain).
	const uint32_t sequence = ++LoadEventsPushed;
	event.user.code |= static_cast<Sint32>(sequence << 8);
	event.user.data1 = data;
	event.user.data2 = reinterpret_cast<void *>(value);
	if (OnLoadThread)
		DeferHostSoundEvents(sequence);
	if (!PushCoreLoopEvent(event)) {
		LogError("Failed to send {} {}", what, SDL_GetError());
		SDL_ClearError();
		return false;
	}
	if (SDL_sem *wakeup = EventWakeup(); wakeup != nullptr)
		SDL_SemPost(wakeup);
	return true;
}

bool IsHeadless()
{
	return GetEngineServices().IsHeadless();
}

/// The 640 x 480 interface rectangle centred on the back buffer.
Rectangle UiRectangle(const Surface &out)
{
	return { (out.w() - 640) / 2, (out.h() - 480) / 2, 640, 480 };
}

std::string ArtPath(const CutScreen &screen, std::string_view suffix)
{
	return fmt::format("{}\\{}{}", screen.folder, screen.name, suffix);
}

void PrepareCutScreen(ProgressMode mode)
{
	const CutScreen &screen = CutScreens[ChooseCutScreen(mode)];
	LoadingScreen.widescreenArt = LoadOptionalClxList(ArtPath(screen, "w.clx"));
	LoadingScreen.barStyle = screen.barStyle;
	LoadingScreen.cutArt = LoadCelSprite(ArtPath(screen, ""), 640);
	LoadPalette(ArtPath(screen, ".pal"));
	ApplyPalette(LogicalPalette);
	LoadingScreen.progress = 0;
}

void DrawCutScreen()
{
	const Surface out = GetBackBufferSurface();
	if (out.surface == nullptr)
		return;
	SDL_FillRect(out.surface, nullptr, 0);
	const Rectangle ui = UiRectangle(out);
	if (!LoadingScreen.widescreenArt.empty()) {
		const ClxSprite frame = LoadingScreen.widescreenArt.listFor(0)[0];
		RenderClxSprite(out, { ui.x - (frame.width() - ui.width) / 2, ui.y + frame.height() - 1 }, frame);
	}
	if (!LoadingScreen.cutArt.empty())
		RenderClxSprite(out, { ui.x, ui.y + 479 }, LoadingScreen.cutArt.listFor(0)[0]);
}

/// Presents until the display's palette surface is again the buffer noted before the first drawing, so
/// that every buffer of a flipping display holds the picture (one pass on a display that does not flip).
template <typename Draw>
void PresentEveryBuffer(const SDL_Rect *rect, Draw draw)
{
	EngineServices &engine = GetEngineServices();
	const void *first = engine.PaletteSurfacePixels();
	for (int pass = 0; pass < 4; ++pass) {
		engine.PresentBackBuffer(rect);
		if (engine.PaletteSurfacePixels() == first)
			break;
		draw();
	}
}

void PresentCutScreen()
{
	DrawCutScreen();
	PresentEveryBuffer(nullptr, DrawCutScreen);
	LoadingScreen.cutArt.reset();
	LoadingScreen.widescreenArt.reset();
	PaletteFadeIn(8, LoadingScreen.savedPalette);
}

/// Fills the bar's rectangle, `width` pixels wide, on the back buffer; returns it (empty without a back buffer).
SDL_Rect FillLoadBarTo(uint32_t width)
{
	const Surface out = GetBackBufferForMarkedDrawing();
	if (out.surface == nullptr)
		return {};
	const Rectangle ui = UiRectangle(out);
	const BarStyleRecord &style = BarStyles[static_cast<size_t>(std::clamp(LoadingScreen.barStyle, 0, 2))];
	SDL_Rect rect { ui.x + out.region.x + style.position.x, ui.y + out.region.y + style.position.y,
		static_cast<int>(width), ProgressBarHeight };
	SDL_FillRect(out.surface, &rect, style.colour);
	MarkBackBufferTouched(rect);
	return rect;
}

SDL_Rect FillLoadBar()
{
	return FillLoadBarTo(LoadingScreen.progress);
}

void DrawLoadBar(uint32_t width)
{
	const SDL_Rect rect = FillLoadBarTo(width);
	GetEngineServices().PresentBackBuffer(&rect);
}

void LoadThreadMain()
{
	const uint32_t start = SDL_GetTicks();
	// The sound events of the load (the music it stops) are handed to the game thread with the load's own
	// events: each reaches the frame the game thread presents for the first event pushed after it, so the
	// frame it lands in does not follow the two threads' pace.
	OnLoadThread = true;
	DeferHostSoundEvents(0);
	std::expected<void, std::string> result = PerformTransitionLoad(LoadingScreen.loadMode);
	Outcome.failed = !result;
	if (result) {
		PushCoreEvent(WM_DONE, nullptr, "WM_DONE");
	} else {
		Outcome.error = result.error();
		auto *text = new std::string(std::move(result.error()));
		if (!PushCoreEvent(WM_ERROR, text, "WM_ERROR"))
			delete text;
	}
	// After the push: whoever sees the flag also sees the event in the queue, unless it was lost.
	Outcome.finished.store(true, std::memory_order_release);
	if (SDL_sem *wakeup = EventWakeup(); wakeup != nullptr)
		SDL_SemPost(wakeup);
	if (IsLogLevel(SDL_LOG_PRIORITY_VERBOSE))
		LogVerbose("Load thread finished in {}ms", SDL_GetTicks() - start);
}

void CheckBackgroundThreshold()
{
	if (!LoadingScreen.backgroundPending)
		return;
	const auto threshold = static_cast<uint32_t>(*OptionsInstance().Gameplay.skipLoadingScreenThresholdMs);
	if (SDL_GetTicks() - LoadingScreen.loadStart < threshold)
		return;
	LoadingScreen.backgroundPending = false;
	if (!IsHeadless())
		PresentCutScreen();
}

/// The next event of the transition's loop: the host's queued input first, then SDL's queue. Embedded,
/// SDL's queue belongs to the host's window, so only the core's own events are taken from it.
bool TakeTransitionEvent(SDL_Event &event)
{
	if (PollHostEvent(&event))
		return true;
	// Read before the queue: once the load has finished, its last event is in the queue or lost.
	const bool finished = Outcome.finished.load(std::memory_order_acquire);
	if (SDL_WasInit(SDL_INIT_EVENTS) != 0) {
		if (EmbeddedFlag ? SDL_PeepEvents(&event, 1, SDL_GETEVENT, CoreEventType(), CoreEventType()) == 1 : SDL_PollEvent(&event) == 1)
			return true;
	}
	if (!finished)
		return false;
	// SDL_PollEvent stops at the sentinel it queues when it pumps, so an event pushed after that stays
	// behind it: take the load's remaining events by type before standing in for a lost last one, so that
	// none is left over for the next transition.
	if (SDL_WasInit(SDL_INIT_EVENTS) != 0 && SDL_PeepEvents(&event, 1, SDL_GETEVENT, CoreEventType(), CoreEventType()) == 1)
		return true;
	if (!Outcome.handled) {
		InitCustomSdlEvent(event, Outcome.failed ? WM_ERROR : WM_DONE);
		event.user.code |= static_cast<Sint32>(AfterEveryLoadEvent << 8);
		event.user.data1 = Outcome.failed ? new std::string(Outcome.error) : nullptr;
		return true;
	}
	return false;
}

/// An event of the running load: its progress, its end or its failure.
bool IsLoadEvent(const SDL_Event &event)
{
	if (!IsCoreEventType(event.type))
		return false;
	const ProgressMode code = GetCustomEventCode(event);
	return code == WM_PROGRESS || code == WM_DONE || code == WM_ERROR;
}

void JoinLoadThread()
{
	LoadThread.join();
	ReleaseDeferredSoundEvents(AfterEveryLoadEvent);
}

std::expected<void, std::string> LeaveLevel()
{
	AdvanceLoadProgress(1);
	MultiplayerServices &net = GetMultiplayerServices();
	if (!MultiplayerFlag || (!GetSurvivorsServices().IsSurvivorsMode() && net.IsAsyncNetActive() && net.IsWorldAuthority()))
		GetSaveServices().SaveLevel();
	if (MultiplayerFlag)
		net.DeltaLeaveSync();
	AdvanceLoadProgress(1);
	return {};
}

void SetCurrentLevel(int level)
{
	CurrentLevel = static_cast<uint8_t>(level);
	CurrentLevelType = GetDungeonTypeForLevel(level);
}

/// The steps after the globals are set: one progress step, the load of the entry, one progress step.
std::expected<void, std::string> LoadEntry(bool firstLoad, uint8_t entry)
{
	AdvanceLoadProgress(1);
	std::expected<void, std::string> loaded = Loader(firstLoad, entry);
	if (!loaded)
		return loaded;
	AdvanceLoadProgress(1);
	return {};
}

} // namespace

LevelLoader SetLevelLoader(LevelLoader loader)
{
	return std::exchange(Loader, loader != nullptr ? loader : LoadLevelForEntry);
}

LevelLoader InstalledLevelLoader()
{
	return Loader;
}

void InitCustomSdlEvent(SDL_Event &event, ProgressMode code)
{
	SDL_zero(event);
	event.type = CoreEventType();
	event.user.type = CoreEventType();
	event.user.code = static_cast<Sint32>(static_cast<uint8_t>(code));
}

ProgressMode GetCustomEventCode(const SDL_Event &event)
{
	return static_cast<ProgressMode>(static_cast<uint8_t>(event.user.code & 0xFF));
}

CutScreenIndex CutScreenForDungeonType(int8_t type)
{
	switch (type) {
	case DTYPE_TOWN: return CutTown;
	case DTYPE_CATHEDRAL: return CutCathedral;
	case DTYPE_CATACOMBS: return CutCatacombs;
	case DTYPE_CAVES: return CutCaves;
	case DTYPE_HELL: return CutHell;
	case DTYPE_HIVE: return CutHive;
	case DTYPE_CRYPT: return CutCrypt;
	default: return CutCathedral;
	}
}

CutScreenIndex ChooseCutScreen(ProgressMode mode)
{
	switch (mode) {
	case WM_NEXT_LEVEL:
	case WM_PREV_LEVEL:
	case WM_TOWN_WARP_DOWN:
	case WM_TOWN_WARP_UP: {
		const int level = GetPlayerServices().LocalPlacement().level;
		if (mode == WM_NEXT_LEVEL && level == 1)
			return CutTown;
		if (mode == WM_NEXT_LEVEL && level == 16)
			return CutGate;
		return CutScreenForDungeonType(GetDungeonTypeForLevel(level));
	}
	case WM_LEAVE_SET_LEVEL:
	case WM_ENTER_SET_LEVEL:
		switch (SetLevelId) {
		case SL_BONECHAMB: return CutCatacombs;
		case SL_VILEBETRAYER: return CutPortalRed;
		case SL_ARENA_CHURCH:
		case SL_ARENA_HELL:
		case SL_ARENA_CIRCLE_OF_LIFE: return mode == WM_ENTER_SET_LEVEL ? CutScreenForDungeonType(SetLevelType) : CutTown;
		default: return CutCathedral;
		}
	case WM_PORTAL: return CutPortal;
	case WM_RESTART_IN_TOWN: return CutTown;
	case WM_NEW_GAME:
	case WM_LOAD_GAME: return CutStart;
	default: FatalError("Unknown progress mode");
	}
}

void AdvanceLoadProgress(uint32_t steps)
{
	if (!LoadingScreen.progressActive)
		return;
	const uint32_t before = LoadingScreen.progress.load();
	const auto after = static_cast<uint32_t>(std::min<uint64_t>(uint64_t { before } + uint64_t { ProgressStep } * steps, ProgressMaximum));
	LoadingScreen.progress = after;
	if (!IsHeadless() && after != before)
		PushCoreEvent(WM_PROGRESS, nullptr, "WM_PROGRESS", after);
}

void FinishLoadProgress()
{
	if (IsHeadless() || !LoadingScreen.progressActive || LoadingScreen.progress >= ProgressMaximum)
		return;
	AdvanceLoadProgress((ProgressMaximum - LoadingScreen.progress) / ProgressStep);
}

void DrainPendingEvents()
{
	GameplayServices &gameplay = GetGameplayServices();
	SDL_Event event;
	uint16_t modifiers;
	while (FetchEvent(&event, &modifiers))
		gameplay.CallEventHandler(event, modifiers);
}

std::expected<void, std::string> PerformTransitionLoad(ProgressMode mode)
{
	AdvanceLoadProgress(1);
	GetEngineServices().LoadPlayerClassEffects();
	AdvanceLoadProgress(1);

	PlayerServices &players = GetPlayerServices();
	WorldServices &world = GetWorldServices();
	switch (mode) {
	case WM_NEXT_LEVEL:
	case WM_TOWN_WARP_DOWN:
	case WM_RESTART_IN_TOWN:
		LeaveLevel();
		FreeLevelResources();
		OnSetLevel = false;
		SetCurrentLevel(players.LocalPlacement().level);
		return LoadEntry(false, mode == WM_TOWN_WARP_DOWN ? EntryTownWarpDown : EntryFromAbove);
	case WM_PREV_LEVEL:
		LeaveLevel();
		FreeLevelResources();
		SetCurrentLevel(CurrentLevel - 1);
		return LoadEntry(false, EntryFromBelow);
	case WM_LEAVE_SET_LEVEL:
		LeaveLevel();
		OnSetLevel = false;
		FreeLevelResources();
		AdvanceLoadProgress(1);
		SetCurrentLevel(GetLevelServices().SetLevelEntryDepth());
		if (std::expected<void, std::string> loaded = Loader(false, EntryReturnFromSetLevel); !loaded)
			return loaded;
		AdvanceLoadProgress(1);
		return {};
	case WM_ENTER_SET_LEVEL: {
		const int depth = GetLevelServices().SetLevelEntryDepth();
		SetLevelReturn = { static_cast<uint8_t>(depth), GetDungeonTypeForLevel(depth), world.QuestEntrancePosition() };
		LeaveLevel();
		OnSetLevel = true;
		CurrentLevelType = SetLevelType;
		CurrentLevel = SetLevelId;
		FreeLevelResources();
		return LoadEntry(false, EntrySetLevel);
	}
	case WM_PORTAL:
		LeaveLevel();
		FreeLevelResources();
		world.ApplyPortalDestination();
		return LoadEntry(false, EntryPortal);
	case WM_TOWN_WARP_UP:
		LeaveLevel();
		FreeLevelResources();
		SetCurrentLevel(players.LocalPlacement().level);
		return LoadEntry(false, EntryTownWarpUp);
	case WM_NEW_GAME:
		players.SetClassicCathedral(!AshmournActive);
		AdvanceLoadProgress(1);
		FreeLevelResources();
		AdvanceLoadProgress(1);
		GetSaveServices().RemoveTemporaryLevelFiles();
		if (std::expected<void, std::string> entered = LoadEntry(true, EntryFromAbove); !entered)
			return entered;
		BringCompanionsAlong();
		return {};
	case WM_LOAD_GAME: {
		AdvanceLoadProgress(2);
		if (std::expected<void, std::string> loaded = GetSaveServices().LoadSavedGame(true); !loaded)
			return loaded;
		BringCompanionsAlong();
		AdvanceLoadProgress(2);
		return {};
	}
	default: return std::unexpected(std::string("Unknown progress mode"));
	}
}

void TransitionEventHandler(const SDL_Event &event, uint16_t modifiers)
{
	InputLockedEventHandler(event, modifiers);
	if (!IsCoreEventType(event.type))
		return;
	ReleaseDeferredSoundEvents(LoadEventNumber(event));
	switch (GetCustomEventCode(event)) {
	case WM_PROGRESS: {
		// Each step is drawn at the value it was pushed with, however far the load thread has gone since:
		// the transition presents one frame per step, whatever the two threads' pace.
		const auto value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(event.user.data2));
		if (!IsHeadless() && value != LoadingScreen.lastDrawnProgress && !LoadingScreen.backgroundPending) {
			DrawLoadBar(value);
			LoadingScreen.lastDrawnProgress = value;
		}
		break;
	}
	case WM_ERROR: {
		const std::unique_ptr<std::string> text(static_cast<std::string *>(event.user.data1));
		Outcome.handled = true;
		// The failure is the load thread's last act: let it end before the program does.
		JoinLoadThread();
		FatalError(text != nullptr ? std::string_view(*text) : std::string_view("Unknown error"));
	}
	case WM_DONE: {
		Outcome.handled = true;
		EngineServices &engine = GetEngineServices();
		if (!LoadingScreen.backgroundPending) {
			GetItemServices().ChangeCursor(CursorHand);
			if (!IsHeadless()) {
				ApplyPalette(LoadingScreen.savedPalette);
				const SDL_Rect rect = FillLoadBar();
				PresentEveryBuffer(&rect, FillLoadBar);
				PaletteFadeOut(8, LoadingScreen.savedPalette);
				ApplyPalette(LogicalPalette);
			}
		}
		InstallEventHandler(LoadingScreen.previousHandler);
		LoadingScreen.previousHandler = nullptr;
		LoadingScreen.progressActive = false;
		PlayerServices &players = GetPlayerServices();
		if (GetMultiplayerServices().IsAsyncNetActive())
			players.ClearLevelChangePending();
		const LocalPlayerPlace place = players.LocalPlacement();
		GetMultiplayerServices().SendLocationParam2Command(true, CmdPlayerLocation, place.tile.x, place.tile.y, place.level,
		    place.onSetLevel ? 1 : 0);
		GetGameplayServices().DelayPlayerMessages(SDL_GetTicks() - LoadingScreen.loadStart);
		if (PlayerWonAndLeft && place.level == 16 && !place.onSetLevel)
			PrepareGameEnding();
		PlayerWonAndLeft = false;
		LoadingScreen.done = true;
		if (engine.HasSdlRenderer())
			CreateVirtualGamepadTextures();
		break;
	}
	default: FatalError("Unknown progress mode");
	}
}

void RunLevelTransition(ProgressMode mode)
{
	if (CoreEventType() == 0)
		RegisterCoreEventType();
	GameplayServices &gameplay = GetGameplayServices();
	EngineServices &engine = GetEngineServices();

	LoadingScreen.progressActive = true;
	PlayerWonAndLeft = false;
	LoadingScreen.loadStart = SDL_GetTicks();
	LoadingScreen.previousHandler = InstallEventHandler(TransitionEventHandler);
	LoadingScreen.backgroundPending = true;
	LoadingScreen.done = false;
	LoadingScreen.lastDrawnProgress = 0;

	ReleaseVirtualGamepadButtons();
	FreeVirtualGamepadTextures();

	if (!IsHeadless()) {
		SDL_Event event;
		uint16_t modifiers;
		while (FetchEvent(&event, &modifiers)) {
			if (event.type != SDL_QUIT)
				gameplay.CallEventHandler(event, modifiers);
		}
		engine.ClearScreenBuffer();
		engine.RenderModalFrame();
		if (engine.IsHardwareCursorInUse()) {
			const int shown = SDL_ShowCursor(SDL_QUERY);
			const int result = shown == SDL_ENABLE ? SDL_ShowCursor(SDL_DISABLE) : shown;
			if (result < 0) {
				LogError("{}", SDL_GetError());
				SDL_ClearError();
			}
		}
		SetPaletteBlack();
		PrepareCutScreen(mode);
		LoadingScreen.savedPalette = LogicalPalette;
	}

	LoadingScreen.loadMode = mode;
	Outcome.finished.store(false, std::memory_order_relaxed);
	Outcome.failed = false;
	Outcome.error.clear();
	Outcome.handled = false;
	LoadEventsPushed = 0;
	LoadThread = SdlThread(LoadThreadMain);

	// A demo records the input this loop takes; a replay hands it the recorded input instead of the live one.
	const bool replayedInput = BeginDemoLevelTransition();
	const auto handle = [&](const SDL_Event &event, uint16_t modifiers) {
		ClearControllerInputForEvent(event);
		EndDpadMouseSimulationOnEvent(event);
		CheckBackgroundThreshold();
		if (event.type == SDL_QUIT)
			return;
		RecordDemoTransitionEvent(event, modifiers);
		gameplay.CallEventHandler(event, modifiers);
	};
	SDL_sem *wakeup = EventWakeup();
	while (true) {
		// A load thread that failed fatally stays blocked in the exit path and never finishes.
		EndGameIfExitPending();
		CheckBackgroundThreshold();
		SDL_Event event;
		uint16_t modifiers = 0;
		if (replayedInput && FetchDemoTransitionEvent(event, modifiers)) {
			handle(event, modifiers);
			continue;
		}
		if (!TakeTransitionEvent(event)) {
			// Nothing pending: sleep until the load thread pushes an event, or briefly for the host's input.
			if (wakeup != nullptr)
				SDL_SemWaitTimeout(wakeup, TransitionEventWaitMs);
			else
				SDL_Delay(1);
			continue;
		}
		if (replayedInput && !IsLoadEvent(event))
			continue; // the live input, and a level change the replayed game asked for itself: the file's come instead
		modifiers = static_cast<uint16_t>(SDL_GetModState());
		handle(event, modifiers);
		if (LoadingScreen.done)
			break;
	}
	EndDemoLevelTransition();
	JoinLoadThread();
	// A button may have gone down while the level loaded, before or after the loader let go of the mouse
	// command (and a replay hands the recorded input over as the transition starts): the level starts with
	// none held either way, after all the input the transition took.
	ResetPointerForNewLevel();
	// A load takes its time: the game ticks from the moment the level is in place.
	GetMultiplayerServices().ResetTurnTiming();
}

} // namespace morvellian

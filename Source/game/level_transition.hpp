#pragma once
// Level transitions and the loading screen: every change of level, start of a new game and loading of
// the saved game runs as one transition.
//
// `RunLevelTransition` runs on the game thread: it shows a cut screen with a progress bar and keeps
// handling events while a load thread saves and frees the level being left and builds or loads the next
// one (`PerformTransitionLoad`, over the level loader of game/level_loading.hpp). The two threads talk
// through the core's one custom SDL event type, which also carries the requests that start a transition
// (the codes 0-9 of `ProgressMode`); the load thread reports progress, success and failure with codes
// 10-12. While it waits, the game thread sleeps on a short timeout instead of spinning; embedded, it takes
// only the core's own events from SDL's queue, which otherwise belongs to the host's window.
#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <string>

#include <SDL.h>

#include "engine/core_events.hpp"
#include "palette/palette.hpp"
#include "utils/rectangle.hpp"
#include "render/clx_sprite.hpp"
#include "engine/gameplay_services.hpp"
#include "world/world_ids.hpp"

namespace morvellian {

/// Level transition kinds (0-9) and the load thread's reports (10-12).
enum ProgressMode : uint8_t {
	WM_NEXT_LEVEL = 0,
	WM_PREV_LEVEL = 1,
	WM_LEAVE_SET_LEVEL = 2,
	WM_ENTER_SET_LEVEL = 3,
	WM_PORTAL = 4,
	WM_TOWN_WARP_DOWN = 5,
	WM_TOWN_WARP_UP = 6,
	WM_RESTART_IN_TOWN = 7,
	WM_NEW_GAME = 8,
	WM_LOAD_GAME = 9,
	WM_PROGRESS = 10,
	WM_ERROR = 11,
	WM_DONE = 12,
};

// ---- The custom event type ----

// The type itself is the engine's (engine/core_events.hpp).
/// Fills an SDL user event of the custom type with the code.
void InitCustomSdlEvent(SDL_Event &event, ProgressMode code);
[[nodiscard]] ProgressMode GetCustomEventCode(const SDL_Event &event);

// ---- Cut screens ----

struct CutScreen {
	const char *folder;
	const char *name;
	int32_t barStyle;
};
enum CutScreenIndex : uint8_t {
	CutStart,
	CutTown,
	CutCathedral,
	CutCatacombs,
	CutCaves,
	CutHell,
	CutCrypt,
	CutHive,
	CutPortal,
	CutPortalRed,
	CutGate,
};
extern const std::array<CutScreen, 11> CutScreens;

struct BarStyleRecord {
	Point position; ///< relative to the 640 x 480 interface rectangle
	uint8_t colour;
};
extern const std::array<BarStyleRecord, 3> BarStyles;

/// The cut screen of a dungeon type; any unknown type, negative ones included, shows the cathedral's.
[[nodiscard]] CutScreenIndex CutScreenForDungeonType(int8_t type);
/// The cut screen a transition shows (from the local player's target level and the set level globals);
/// a mode of 10 or more is fatal ("Unknown progress mode").
[[nodiscard]] CutScreenIndex ChooseCutScreen(ProgressMode mode);

// ---- Progress ----

inline constexpr uint32_t ProgressStep = 23;
inline constexpr uint32_t ProgressMaximum = 534;
inline constexpr int ProgressBarHeight = 22;

struct LoadingScreenState {
	OwnedClxSpriteSet cutArt;
	OwnedClxSpriteSet widescreenArt;
	/// Written by the load thread while the game thread draws the bar.
	std::atomic<bool> progressActive = false;
	std::atomic<uint32_t> progress = 0;
	int32_t barStyle = 0;
	uint32_t loadStart = 0;
	EventHandler previousHandler = nullptr;
	bool backgroundPending = false;
	bool done = false;
	uint32_t lastDrawnProgress = 0;
	std::array<SDL_Color, 256> savedPalette {};
	ProgressMode loadMode = WM_NEW_GAME;
	bool playerWonAndLeft = false;
};
extern LoadingScreenState LoadingScreen;
/// Set by the network code when another player left after killing the final boss.
extern bool &PlayerWonAndLeft;

/// Runs one transition and returns when the new level is in place.
void RunLevelTransition(ProgressMode mode);
/// Load thread: advances the bar by `steps` steps (nothing while no transition runs).
void AdvanceLoadProgress(uint32_t steps);
/// Load thread: advances the bar by whole steps towards its end.
void FinishLoadProgress();
/// Hands every pending event to the current event handler.
void DrainPendingEvents();

/// The level load that transitions run: `LoadLevelForEntry` (game/level_loading.hpp) unless a test
/// installs another; returns the previous one.
using LevelLoader = std::expected<void, std::string> (*)(bool firstLoad, uint8_t entry);
LevelLoader SetLevelLoader(LevelLoader loader);
/// The level load installed now.
[[nodiscard]] LevelLoader InstalledLevelLoader();

/// The load of one transition, as the load thread runs it.
std::expected<void, std::string> PerformTransitionLoad(ProgressMode mode);
/// The event handler while a transition runs.
void TransitionEventHandler(const SDL_Event &event, uint16_t modifiers);

/// Where the hero returns to from a quest level is `SetLevelReturn` (levels/level_grids.hpp).

/// The wait of the transition's event loop when no event is pending, in milliseconds.
inline constexpr uint32_t TransitionEventWaitMs = 5;

} // namespace morvellian

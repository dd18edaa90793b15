/*
 * Connects lower-level areas of the core to the running game by handing them small callbacks, so
 * those areas can ask for game state through the hooks. Nearly all the callbacks capture nothing
 * and read globals or look up a service at the moment they are called, so an answer follows the
 * current game. The two anchor functions turn a tile into an interface point in two steps, first
 * to window coordinates and then to those of the interface, and give none when the first step
 * fails.
 */
#include "game/core_hooks.hpp"

#include <utility>

#include "companions/companion_orders.hpp"
#include "discovery/asset_versions.hpp"
#include "world_view/game_frame.hpp"
#include "game/async_net_world.hpp"
#include "game/demo_playback.hpp"
#include "game/game_interface.hpp"
#include "game/item_label_bridge.hpp"
#include "game/game_loop.hpp"
#include "game/game_selection.hpp"
#include "game/game_ticks.hpp"
#include "game/hero_choice.hpp"
#include "game/hero_start.hpp"
#include "game/level_delta_world.hpp"
#include "game/level_transition.hpp"
#include "levels/level_grids.hpp"
#include "host_interface/host_interface.hpp"
#include "host_interface/host_queries.hpp"
#include "host_interface/start_arguments.hpp"
#include "item_generation/item_origin.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_data.hpp"
#include "multiplayer/game_data.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "network/network.hpp"
#include "players/class_data.hpp"
#include "players/player.hpp"
#include "render/ui_canvas.hpp"
#include "saves/save_games.hpp"
#include "sound/sound_sink.hpp"
#include "survivors/survivors_profile.hpp"
#include "survivors/survivors_services.hpp"
#include "view/view_geometry.hpp"

namespace morvellian {

namespace {

// Shared by the frame, sound and archive release hooks, which therefore agree on whether a game
// runs.
bool GameRunningFlag()
{
	return GameRunning;
}

/// About a hero's height above the ground, in the 3D world's units (a tile is one).
constexpr float FloatingNumberHeight = 1.6F;

/// The companions' order markers sit just above the ground.
constexpr float CompanionMarkerHeight = 0.05F;

// Has no 2D branch, unlike `TileMarkerAnchor`: without a projection from the 3D view there is no
// anchor.
std::optional<Point> FloatingNumberAnchor(Point tile)
{
	const std::optional<Point> window = ProjectWorldToScreen(tile, FloatingNumberHeight);
	if (!window)
		return std::nullopt;
	return WindowToUiCoordinates(*window);
}

} // namespace

std::optional<Point> TileMarkerAnchor(Point tile, float height)
{
	std::optional<Point> window;
	// When the 3D view is in use but not shown, `window` stays empty and the result is none; it
	// does not fall back to 2D coordinates.
	if (UsesWorldView3D()) {
		if (IsHost3DView())
			window = ProjectWorldToScreen(tile, height);
	} else {
		const Point centre = GetScreenPositionOfTile(tile);
		// The offset moves from the tile's screen position to its centre: a position of (100, 200)
		// gives (132, 184). `height` plays no part here.
		window = Point { centre.x + 32, centre.y - 16 };
	}
	if (!window)
		return std::nullopt;
	return WindowToUiCoordinates(*window);
}

// `CoreMain` calls this before it parses the command line and loads the options, so a value read
// here directly, rather than inside a callback, would be a start-up default.
void InstallCoreHooks()
{
	InstallWorldFrame();
	// The hooks are matched by position, and several share the same signature, so swapping two of
	// them would still compile.
	SetGameFrameHooks({
	    GameRunningFlag,
	    [] { return ActiveInputMode == InputDeviceKind::KeyboardAndMouse; },
	    IsHost3DView,
	    [] { return ClassicHudHidden; },
	    [] { return GetHostStartOptions().hideCursor; },
	    QueueItemLabelsFor3DView,
	    FloatingNumberAnchor,
	});
	SetSoundGameHooks({
	    GameRunningFlag,
	    [] {
		    const Player *local = LocalPlayer();
		    // -1 stands for no local player.
		    return local != nullptr ? static_cast<int>(local->_pClass) : -1;
	    },
	    GetNumPlayerClasses,
	});
	SetLocalSlotQuery([] { return MyPlayerId; });
	SetHeroSelectionStep(RunHeroSelection);
	InstallGameSelectionScreens();
	InstallSaveGames({
	    FreeLevelResources,
	    [](bool firstLoad) { return InstalledLevelLoader()(firstLoad, EntrySavedGame); },
	    [](bool playSound) { ProcessPlayers = IsFinalBossAlive(playSound); },
	});
	SetArchiveReleaseHooks({ GameRunningFlag, [] { GetMultiplayerServices().NetClose(); } });
	InstallLevelDeltaWorld();
	InstallAsyncNetWorld();
	// Drop seeds count up from the given seed: with 1000, slot 3 gets 1003. The last hook reports
	// -1 outside survivors mode.
	SetNetTurnHooks({
	    [] { GameRunning = false; },
	    [](uint32_t seed) {
		    // Every machine gives each monster slot the same seed on the same tick.
		    for (std::size_t i = 0; i < Monsters.size(); ++i)
			    Monsters[i].dropSeed = seed + static_cast<uint32_t>(i);
	    },
	    [](const std::array<uint32_t, 25> &drawn) {
		    // A replay makes the recorded game's levels, and its quests with them, from the game's start.
		    const std::optional<std::array<uint32_t, DemoLevelSeedCount>> replayed = ReplayedLevelSeeds();
		    // `seeds` refers to one of the two arrays without copying; `replayed` must outlive the
		    // loop.
		    const std::array<uint32_t, 25> &seeds = replayed ? *replayed : drawn;
		    for (std::size_t level = 0; level < seeds.size(); ++level) {
			    LevelSeeds.seeds[level] = seeds[level];
			    LevelSeeds.generated[level] = false;
		    }
	    },
	    MoveLocalHeroToSlot,
	    [] { return IsSurvivorsMode() ? static_cast<int32_t>(GetSurvivorsProfile().selectedDifficulty) : -1; },
	});
	SetItemOriginTables({
	    [] { return MonsterTypeTable.size(); },
	    [](size_t index) {
		    // The index is used unchecked, so callers must keep it below the size that the
		    // preceding callback returns.
		    const MonsterTypeRecord &type = MonsterTypeTable[index];
		    return MonsterOriginType { static_cast<uint8_t>(type.level), static_cast<uint8_t>(type.availability) };
	    },
	    [] { return UniqueMonsterTable.size(); },
	    [](size_t index) { return UniqueMonsterTable[index].type; },
	});
	SetItemValidityCheck(IsItemOriginValid);
	CompanionHooks companionHooks;
	companionHooks.gameRunning = [] { return GameRunning && LocalPlayer() != nullptr; };
	// Only the value 2 counts as paused; another nonzero `PauseMode` does not.
	companionHooks.gamePaused = [] { return PauseMode == 2; };
	companionHooks.gameTick = [] { return GameTickCount; };
	companionHooks.projectTile = [](Point tile) { return TileMarkerAnchor(tile, CompanionMarkerHeight); };
	SetCompanionHooks(std::move(companionHooks));
}

} // namespace morvellian

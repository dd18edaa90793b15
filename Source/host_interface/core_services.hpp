#pragma once
// What the host interface reads of core areas that are not in the tree yet: the game loop's run flag and
// tick progress, the save storage's hero list, the monster data table and the network state.
//
// Each is the least the host interface needs, kept here until its own area takes it over; the host
// interface reaches it only through these names (the saved heroes are the save games', saves/hero_slots.hpp). Tests and the test core set the state directly. State
// that areas below the host interface read lives with its owner instead: the active edition in
// engine/lifecycle.hpp, the level seeds in levels/level_grids.hpp, the Survivors flags in
// survivors/survivors_services.hpp, the quest text with the open panels in panels/panel_state.hpp, the
// store screens in store_screen/store_screen.hpp, the sound state, the effect table and the music tracks in
// sound/.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SDL.h>

#include "players/player.hpp"
#include "saves/hero_slots.hpp"

namespace morvellian {

// ---- Game loop ----

/// The game loop's run-game flag and the elapsed fraction of the current game tick (1/128 steps). The
/// multi-player flag is `MultiplayerFlag` (engine/lifecycle.hpp).
struct GameLoopState {
	bool runGame = false;
	uint8_t tickProgress = 0;
};
extern GameLoopState GameLoop;

// ---- Players ----

// The player record and the local player are players/player.hpp's, a player's level change
// player_actions/level_changes.hpp's.

// ---- World ----

/// The monster data table: per kind its sound file base name and whether it has a special sound.
struct MonsterData {
	std::string soundBaseName;
	bool hasSpecialSound = false;
};
extern std::vector<MonsterData> MonstersData;

// ---- Save storage ----

/// The saved heroes are the save games' (saves/hero_slots.hpp).
using HeroSummary = HeroInfo;

/// The current save slot and whether the saved game is continued.
struct CurrentSaveSlotState {
	uint32_t slot = 0;
	bool ContinueSavedGame = false;
};
extern CurrentSaveSlotState CurrentSaveSlot;

/// The new game's settings.
struct NewGameSettings {
	int32_t difficulty = 0;
};

// ---- Network ----

/// True while the network code buffers incoming messages.
extern bool MessageBuffering;
/// The authoritative network mode is on, this client is not player 0, and no world was applied yet.
bool IsAwaitingAuthoritativeWorld();
/// Attenuation (hundredths of a decibel, 0 or below: 64 per tile of distance from the local hero) and pan
/// (-6400..6400, 256 per tile of screen-horizontal offset) of a sound at a tile. False, the volume left as it
/// was, without a local hero or at a distance of 100 tiles or more; the pan is written whenever there is a hero.
bool CalculateSoundVolumePan(int32_t tileX, int32_t tileY, int32_t &volume, int32_t &pan);

// ---- 3D world and HD packs ----
// The level mesh and the HD pack choice are the level mesh area's (level_mesh/level_mesh.hpp, level_mesh/hd_pack.hpp).

/// The sprite drawing's coverage mask: a byte per pixel, ' ' where nothing was drawn. (Named apart from
/// the HD coverage masks of hd_packs/sprite_coverage.hpp: two classes of one name would break the program.)
struct DrawCoverageMask {
	uint8_t *mask = nullptr;
	const SDL_Surface *surface = nullptr;
	int pitch = 0;
	int width = 0;
	int rows = 0;
	bool enabled = false;
};
extern DrawCoverageMask DrawCoverage;

} // namespace morvellian

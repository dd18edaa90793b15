#pragma once
// Level loading: entering a level in each of its entry kinds, with its tile graphics, and the content of
// a dungeon level, a quest level or the town.
//
// The level transition (game/level_transition.hpp) frees the old level, sets the level globals and calls
// `LoadLevelForEntry` on its load thread. The loader loads the level type's graphics, builds the level
// (from its seed, from its saved state, or from a quest's set map), places the players, lights and
// monsters, and brings the interface, music and 3D geometry up to date, advancing the loading bar at each
// stage. Every stage that can fail returns its error text and the load stops there; the transition shows
// the text as a fatal error. The content of the world, players, items and saves is reached through their
// areas' services.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "render/clx_sprite.hpp"
#include "levels/level_grids.hpp"

namespace morvellian {

// The level's graphics that the loader fills are `LevelGfx` (levels/level_grids.hpp).

/// The graphics files of one level type.
struct LevelGraphicsFiles {
	const char *tilePixels;
	const char *tilePixelsFallback; ///< tried when the first cannot be loaded; null for none
	const char *megaTiles;
	const char *megaTilesFallback;
	const char *specialArt; ///< without ".cel"
};
/// The files of a level type 0..6; null for any other.
[[nodiscard]] const LevelGraphicsFiles *GraphicsFilesForLevelType(int8_t levelType);
/// Loads the tile pixels, the mega tiles and the special art, each from its fallback when the first file
/// cannot be read, in that order; the first failure is returned and leaves what was loaded before it.
std::expected<void, std::string> LoadDungeonGraphics(const LevelGraphicsFiles &files);

/// The entry kind (`LevelEntryKind`) of the level load that runs or ran last; the players' placement
/// reads it.
extern uint8_t CurrentLevelEntry;

/// Enters the level that the level globals name, arriving by the entry kind (`LevelEntryKind`).
std::expected<void, std::string> LoadLevelForEntry(bool firstLoad, uint8_t entry);
/// No mouse command is held into the new level, and the cursor's target is looked for anew: the loader's
/// last step, and the level transition's again once it has taken all the input of its load.
void ResetPointerForNewLevel();
std::expected<void, std::string> LoadSetLevelContent(bool firstLoad, uint8_t entry);
std::expected<void, std::string> CreateLevel(bool firstLoad, uint8_t entry);
std::expected<void, std::string> LoadTownLevelContent(bool firstLoad, uint8_t entry);
/// Loads the graphics of `CurrentLevelType`; an unknown type gives the error "LoadLvlGFX".
std::expected<void, std::string> LoadLvlGFX();
/// `path` + ".cel" as a sprite list of frames `frameWidth` wide.
std::expected<OwnedClxSpriteSet, std::string> LoadCel(std::string_view path, uint16_t frameWidth);
/// Frees the level's graphics (part of freeing the level).
void FreeLevelGraphicsData();
/// Lets the level mesh (level_mesh/level_mesh.hpp) read the level's tile graphics; once at start-up.
void InstallLevelMeshArt();

/// The layout step of building a dungeon level: `GenerateLevelLayout` (levels/level_layout.hpp) unless a
/// test installs another; returns the previous one.
using LevelLayoutGenerator = void (*)(uint32_t seed, uint8_t entry);
LevelLayoutGenerator SetLevelLayoutGenerator(LevelLayoutGenerator generator);

/// Marks the tile of every dead player on the current level with `TileDeadPlayer`, as the level load
/// does; a saved game's flags carry no such mark.
void MarkDeadPlayerTiles();

} // namespace morvellian

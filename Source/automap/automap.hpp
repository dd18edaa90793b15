#pragma once
// The automap's data: per mega-tile id of the level type its automap word (the figure's shape type and the
// features it carries, from the level type's .amp file), what the players explored (`AutomapView`, and in
// the Survivors sector mode `SectorExplorationCache`), and the view state with the operations the keys and
// the panel call. The drawing reads this state.
//
// The automap works on the 40 x 40 mega-tile layout; a dungeon tile (x, y) belongs to mega-tile
// ((x - 16) / 2, (y - 16) / 2). Exploration kinds only rise: 0 unexplored, 2 revealed by the map shrine,
// 3 explored by a friendly player, 4 explored by the local player (and all of the town).
#include <cstdint>
#include <expected>
#include <string>

#include "automap/sector_exploration.hpp"
#include "utils/rectangle.hpp"
#include "view/animation.hpp"

namespace morvellian {

/// Automap word features (bits 8-15); `HasAutomapFlag` takes them shifted down by 8.
inline constexpr uint16_t AutomapDoorA = 0x0100;
inline constexpr uint16_t AutomapDoorB = 0x0200;
inline constexpr uint16_t AutomapOpeningA = 0x0400;
inline constexpr uint16_t AutomapOpeningB = 0x0800;
inline constexpr uint16_t AutomapGrateA = 0x1000;
inline constexpr uint16_t AutomapGrateB = 0x2000;
inline constexpr uint16_t AutomapDirt = 0x4000;
inline constexpr uint16_t AutomapStairs = 0x8000;

enum class AutomapType : uint8_t {
	Opaque = 0,
	Transparent = 1,
	Minimap = 2,
};

inline constexpr int AutomapSize = 40;

/// By mega-tile id; entry 0 is never loaded.
extern uint16_t AutomapTypes[256];
/// [x][y]: the exploration kind of each mega-tile.
extern uint8_t AutomapView[AutomapSize][AutomapSize];
extern SectorExplorationCache SectorExploration;

/// Shown (the panels' automap flag).
[[nodiscard]] bool AutomapActive();
void SetAutomapActive(bool active);
extern AutomapType CurrentAutomapType;
/// Percent, 25..200 in steps of 25.
extern int AutomapScale;
extern int MinimapScale;
extern Rectangle MinimapRect;
/// In mega-tiles.
extern Point AutomapOffset;
/// The floor items show (the Search spell).
extern bool AutomapShowItems;

/// At the start of a game: hidden, scale 50, the minimap's rectangle and scale from the screen size.
void InitAutomapOnce();
/// The level type's automap words (with its corrections) and a clean exploration record; the error names
/// the file (unreadable, odd size, fewer words than the level type's corrections name). Words past the
/// 255 the table holds are left out.
/// A level type without a file changes nothing but the exploration record.
std::expected<void, std::string> LoadAutomapData(int levelType);
/// `LoadAutomapData`, ending the program on its error.
void LoadAutomap(int levelType);
void StartAutomap();
void AutomapUp();
void AutomapDown();
void AutomapLeft();
void AutomapRight();
/// The new scale.
int AutomapZoomIn();
int AutomapZoomOut();
void ResetAutomapOffset();
/// Records the dungeon tile as explored with the kind (the vision pass).
void SetAutomapView(Point tile, int kind);
/// Raises the mega-tile's kind; the caller passes 0..39.
void RevealAutomapTile(Point megaTile, uint8_t kind);
/// The mega-tile's word with the type-7 junction read as type 1; 0 outside the map.
[[nodiscard]] uint16_t GetAutomapType(Point megaTile);
/// Whether the mega-tile's word has any of the features (given as high-byte bits: 0x01 door A ... 0x40 dirt).
[[nodiscard]] bool HasAutomapFlag(Point megaTile, uint8_t flags);
/// The word the drawing uses: 0 unexplored; the lone dirt of the column left of and the row above the map.
[[nodiscard]] uint16_t GetAutomapTypeView(Point megaTile);

/// The scale S of the current type; `AutomapLength` (n) = S n / 100; `AutomapDisplacement` likewise.
[[nodiscard]] int AutomapScaleFactor();
[[nodiscard]] int AutomapLength(uint8_t n);
[[nodiscard]] Displacement AutomapDisplacement(int8_t p, int8_t q);

} // namespace morvellian

#pragma once
// Sprites on the world grid: the drawers of ground items, objects, players, monsters, town people and
// missiles that the tile walk (world_view/world_view.hpp) calls for each tile, the badge shown
// above the local player while companion orders are shown, and the per-frame map of the tile each missile
// is drawn on while it flies between game ticks.
//
// Positions are the tile's left corner row as the walk hands it over; a sprite of width w is centred on
// its tile at x - (w - 64) / 2 with its bottom row on the tile's row. Each drawer offers its sprite to the
// HD sprite art first (world_view/hd_view_services.hpp, publishing its outline colour meanwhile)
// and draws the classic sprite only when the offer is declined: lit by the tile's light level, through a
// unique monster's colours, the stone or the infravision table, with a hover outline for what is under the
// cursor.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "render/clx_sprite.hpp"
#include "engine/surface.hpp"
#include "view/animation.hpp"
#include "world_view/world_view_services.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

struct Player;

/// Hover outline colours (palette indices).
inline constexpr uint8_t PlayerOutlineColours[4] = { 215, 199, 231, 183 };
inline constexpr uint8_t MonsterOutlineColour = 233;
inline constexpr uint8_t TownPersonOutlineColour = 166;
inline constexpr uint8_t ObjectOutlineColour = 194;

/// Level 0 draws plainly, any other through shade table [level].
void RenderClxSpriteLit(const Surface &out, Point position, ClxSprite sprite, int light);

void DrawGroundItem(const Surface &out, int item, Point position, int light);
/// `tile` is the tile being drawn: a large object seen from another of its tiles is shifted to its own.
void DrawObjectSprite(const Surface &out, const ObjectSprite &object, Point tile, Point position, int light);
void DrawPlayerSprite(const Surface &out, const Player &player, Point tile, Point position, int light);
/// The icons of the player's two effects (missile graphics 9 and 47) at the corrected position.
void DrawPlayerEffectIcons(const Surface &out, const Player &player, Point position, bool infravision, int light);
/// The monster (in the town: the town person) that the monster map names for the tile.
void DrawMonsterOnTile(const Surface &out, Point tile, Point position, int light);
void DrawMonsterSprite(const Surface &out, Point tile, Point position, const MonsterSprite &monster, int light);
/// The missiles the render map lists for the tile whose pre flag equals `pre`, in list order, as the map
/// read them when it was built.
void DrawMissilesOnTile(const Surface &out, Point tile, Point position, bool pre, int light);

/// Where a missile is drawn this frame.
struct MissileRenderEntry {
	/// Index in the active missile list.
	size_t missile = 0;
	Point tile;
	Displacement offset;
};
/// Clears and refills the render map from the active missile list for the current tick progress
/// (`TickFraction`): a missile moving between ticks is drawn on the tile its interpolated position falls
/// on, or on its own tile where that one could not hold it. Each missile's drawing place goes back to its
/// owner (`SetMissileRenderPosition`). Called at the start of every world view.
void BuildMissileRenderMap();
/// The map's entries, in the order of the active missile list.
[[nodiscard]] std::span<const MissileRenderEntry> MissileRenderEntries();

/// The 17 x 16 badge, top-left at the point, clipped to the surface.
void DrawCompanionOrderBadge(const Surface &out, Point topLeft);
/// The badge's rim colour at the time: 201 while (ms / 230) is odd, else 193.
[[nodiscard]] uint8_t CompanionBadgeRimColour(uint32_t milliseconds);

} // namespace morvellian

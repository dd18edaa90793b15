#pragma once
// The cursor: its ids, the two cursor sheets that also hold every item's inventory picture (with their
// width tables), the switching of the cursor with the held item, and the per-frame hover update that
// works out which panel, inventory place, map tile, monster, towner, player, object or floor item lies
// under the pointer, with the town and red portals' hover texts. The results are the item services'
// `targets` (items/item_services.hpp), which every click handler reads.
//
// The update takes the host's tile and target selection while its 3D view is shown (the host installs
// them with `SetCursorHostHooks`); otherwise the tile comes from the mouse through the view geometry and
// the target from the region and pixel tests.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/surface.hpp"
#include "items/item.hpp"
#include "render/clx_sprite.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// Cursor graphics from this number on are items (their inventory pictures); below it the pointers.
inline constexpr int32_t FirstItemCursor = 12;

/// The width table of a cursor sheet: decimal numbers 0..65535, each followed by any run of carriage
/// returns and line feeds, nothing else. The error is the fatal text ("Failed to parse width value from:
/// [rest]").
std::expected<std::vector<uint16_t>, std::string> ParseCursorWidths(std::string_view text);
/// Loads objcurs with its widths, and objcurs2 when its widths exist. Missing or malformed widths of the
/// first sheet are fatal ("Missing widths", "Failed to load widths", the parse error).
void LoadCursorGraphics();
void FreeCursorGraphics();
[[nodiscard]] bool AreCursorGraphicsLoaded();
/// The frame of a cursor id (an item's is its graphic + 12): objcurs first, then objcurs2.
[[nodiscard]] std::optional<ClxSprite> GetCursorSprite(int32_t cursor);
struct SpriteSize {
	int width = 0;
	int height = 0;
};
[[nodiscard]] SpriteSize GetCursorSpriteSize(int32_t cursor);

/// Draws the item's picture normally when the shown player can use it, else in red.
void DrawItemSprite(const Item &item, const Surface &out, Point bottomLeft, ClxSprite sprite);
/// Draws a cursor; a held item's with its outline first.
void DrawCursorSprite(const Surface &out, Point bottomLeft, int32_t cursor);

/// The first steps of switching the cursor: from a held item to an action cursor (2..10) the item is
/// dropped near the player first (false: it could not be, the cursor stays); below 11 the hand empties.
bool PrepareCursorChange(int32_t cursor);
/// The hand cursor, the view's tile under it and no target (a game starts).
void InitCursorState();

/// What the host gives the hover update while its 3D view is shown; a hook not installed answers false.
struct CursorHostHooks {
	/// The host's 3D view is shown and the mouse is the input device.
	bool (*hostMode)() = nullptr;
	/// The tile under the host's pointer, when it reports one.
	bool (*hostTile)(Point &tile) = nullptr;
	/// The host's target selection at its pointer; true when something was selected.
	bool (*selectTarget)() = nullptr;
	/// The 3D view layer holds the pointer (nothing is updated).
	bool (*pointerHeld)() = nullptr;
	/// The core draws the inventory itself over the host's view (not the host's own panel), so that the
	/// pointer over the core's panels names what lies under it there; not installed: it does not.
	bool (*corePanelsShown)() = nullptr;
};
CursorHostHooks SetCursorHostHooks(const CursorHostHooks &hooks);
/// The click state of the input layer: an action is held (a mouse button, its key or a pad action), and
/// the kind of world action the held click last started (0 none, 1 walking, 2 a spell at a tile, 3 at a
/// monster, 4 at a player, 5 an attack at a tile, 6 on a monster, 8 operating an object).
struct CursorInputHooks {
	bool (*actionHeld)() = nullptr;
	int (*lastMouseAction)() = nullptr;
};
CursorInputHooks SetCursorInputHooks(const CursorInputHooks &hooks);

/// The per-frame hover update (before any click of the frame is handled).
void UpdateCursorTarget();
/// Clears the kept targets that are no longer valid (a held action keeps its target while it lasts).
void RevalidateTargets();
/// The click with the telekinesis cursor on what it points at; then the hand cursor.
void ApplyTelekinesisClick();

/// The mouse's tile and the flip flag: the tile's lower neighbour (x, y + 1) rather than (x + 1, y) is
/// the one the picture of the tile's lower half shows.
struct MouseTile {
	Point tile;
	bool flip = false;
};
[[nodiscard]] MouseTile ConvertMouseToTile(Point mouse);

} // namespace morvellian

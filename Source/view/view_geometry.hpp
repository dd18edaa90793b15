#pragma once
// The isometric world view: which tile is drawn first and where, how many tiles cover the view, how a
// tile maps to the screen, how much of the view the side panels hide, and how a zoomed view is drawn
// small at the top-left of its region and then scaled up in place.
//
// The grid is 112 x 112 tiles; a tile is a 64 x 32 diamond; one step in x moves 32 pixels right and 16
// down, one step in y 32 left and 16 down. Zoom levels are quarter steps, 4 = 1x to 16 = 4x.
#include <cstdint>

#include "engine/surface.hpp"
#include "view/animation.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

struct ViewportGeometry {
	int zoom = 4;
	int tileShiftX = 0;
	int tileShiftY = 0;
	int tileOffsetX = 0;
	int tileOffsetY = 0;
	int tileColumns = 0;
	int tileRows = 0;
};
extern ViewportGeometry ViewGeometry;
/// The tile the view is centred on unless a view hook says otherwise; the players keep it on the local
/// player's tile.
extern Point ViewPosition;

/// How an unzoomed picture of sourceWidth x sourceHeight at the top-left of the view region is scaled
/// up into the destination rectangle.
struct ZoomedViewRect {
	int zoom;
	int sourceX;
	int sourceY;
	int destinationX;
	int destinationY;
	int destinationWidth;
	int destinationHeight;
	int reserved0;
	int reserved1;
	int sourceWidth;
	int sourceHeight;
	bool operator==(const ZoomedViewRect &) const = default;
};

/// What the view needs of the game, the panels and the HD tile layer; the owners install these.
/// A hook that is not installed answers false or "standing still".
struct ViewHooks {
	/// The HD tile renderer can serve the current level (fractional zoom is available).
	bool (*hdTileSetUsable)() = nullptr;
	/// A panel on the left (character, quest log, stash, visual store) or right (inventory, spell book)
	/// is open.
	bool (*leftPanelOpen)() = nullptr;
	bool (*rightPanelOpen)() = nullptr;
	/// The local player: whether it is walking, its direction and its screen walking offset.
	bool (*localPlayerWalking)() = nullptr;
	Direction (*localPlayerDirection)() = nullptr;
	Displacement (*localPlayerWalkOffset)() = nullptr;
	/// The tile the view is centred on (`ViewPosition` when not installed).
	Point (*viewTile)() = nullptr;
};
/// Installs the hooks; returns the previous set.
ViewHooks SetViewHooks(const ViewHooks &hooks);

[[nodiscard]] int GetEffectiveZoomLevel();
/// One zoom step in (+1) or out (-1): a quarter with fractional zoom, else a whole level.
void StepZoomLevel(int steps);
void ToggleZoom();
void ComputeViewportGeometry();

/// Turns the view tile into the first tile to draw and its pixel offset.
void ComputeViewOrigin(Point &tile, Point &offset);
/// The screen position of a tile for the current view tile.
[[nodiscard]] Point GetScreenPositionOfTile(Point tile);

void ComputeTileAlignment(int &x, int &y);
void GetTilesInView(int &columns, int &rows);
[[nodiscard]] int GetPanelCoveredRows();
void ShiftTileGrid(Point &point, int horizontal, int vertical);
/// The pixel displacement of a walking step that has progressed so far.
[[nodiscard]] Displacement GetStepOffset(const AnimationInfo &animation, Direction direction, bool invert);

struct WorldViewSpan {
	int width;
	int xOffset;
	bool operator==(const WorldViewSpan &) const = default;
};
[[nodiscard]] WorldViewSpan GetWorldViewSpan(int width);
[[nodiscard]] ZoomedViewRect BuildZoomedViewRect(int zoom, int regionWidth, int regionHeight, int visibleWidth, int xOffset);
[[nodiscard]] ZoomedViewRect GetScreenZoomedViewRect();
/// Nearest-neighbour scaling of the view region's top-left source area, in place.
void UpscaleZoomedView(uint8_t *pixels, int pitch, const ZoomedViewRect &rect);
/// The same for a map of 16-bit values (pitch in values).
void UpscaleZoomedView(uint16_t *values, int pitch, const ZoomedViewRect &rect);
/// Right after the view (`view`, the zoomed region) was scaled: the HD light capture's tags under it are scaled
/// the same way, so that each stays under the pixel it belongs to; nothing unless the capture has its planes
/// and is not off, and the view lies in the captured frame with its pitch.
void ZoomOverlayMaskRect(const Surface &view, const ZoomedViewRect &rect);

} // namespace morvellian

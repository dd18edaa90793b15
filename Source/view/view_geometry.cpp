/*
 * Places the isometric tile grid on the screen for the current zoom, and scales a zoomed view up
 * in place. ComputeViewportGeometry caches the grid in ViewGeometry, in unzoomed pixels;
 * ComputeViewOrigin then corrects it for walking and open side panels, and GetScreenPositionOfTile
 * builds on that same origin. ComputeViewOrigin refreshes the cache when the zoom has changed but
 * does not look at the screen size, so a resize needs its own call. Facts about the game come in
 * through the installed hooks.
 */
#include "view/view_geometry.hpp"

#include <algorithm>
#include <vector>

#include "engine/hd_capture.hpp"
#include "render/ui_canvas.hpp"
#include "options/options.hpp"
#include "panels/panel_layout.hpp"
#include "utils/display.hpp"

namespace morvellian {

ViewportGeometry ViewGeometry;
Point ViewPosition;

namespace {

ViewHooks viewHooks;

bool Ask(bool (*hook)())
{
	return hook != nullptr && hook();
}

bool FractionalZoomAvailable()
{
	return Ask(viewHooks.hdTileSetUsable);
}

int WholeZoomLevel(int value)
{
	// Rounds to the nearest whole level, halves up: 5 becomes 4, while 6 and 7 become 8.
	return (value + 2) / 4 * 4;
}

int CeilDivide(int64_t numerator, int64_t denominator)
{
	const int64_t q = numerator / denominator;
	// Division truncates towards zero, so only a positive inexact quotient needs the extra 1: 10 /
	// 4 gives 3, -10 / 4 stays -2. The denominator must be positive.
	return static_cast<int>(q * denominator < numerator ? q + 1 : q);
}

int FloorDivide(int64_t numerator, int64_t denominator)
{
	const int64_t q = numerator / denominator;
	// The mirror case: -3 / 5 truncates to 0 and is lowered to -1.
	return static_cast<int>(q * denominator > numerator ? q - 1 : q);
}

/// A 640 x 480 screen: the main panel spans the screen and the screen is at most 352 rows above it.
bool IsSmallScreen()
{
	const Rectangle &panel = MainPanelRect();
	return panel.width >= GetScreenWidth() && GetScreenHeight() <= panel.height + 352;
}

} // namespace

ViewHooks SetViewHooks(const ViewHooks &hooks)
{
	const ViewHooks previous = viewHooks;
	viewHooks = hooks;
	return previous;
}

int GetEffectiveZoomLevel()
{
	const int value = *OptionsInstance().Graphics.zoomLevel;
	if (value % 4 == 0 || FractionalZoomAvailable())
		return value;
	return WholeZoomLevel(value);
}

void StepZoomLevel(int steps)
{
	auto &entry = OptionsInstance().Graphics.zoomLevel;
	// With whole levels the stored value is rounded first, so one step in from 6 gives 8 + 4 = 12.
	if (FractionalZoomAvailable())
		entry.SetValue(*entry + steps);
	else
		entry.SetValue(WholeZoomLevel(*entry) + 4 * steps);
	ComputeViewportGeometry();
}

void ToggleZoom()
{
	OptionsInstance().Graphics.zoomLevel.SetValue(GetEffectiveZoomLevel() < 5 ? 8 : 4);
	ComputeViewportGeometry();
}

void ComputeViewportGeometry()
{
	const int z = GetEffectiveZoomLevel();
	ViewGeometry.zoom = z;
	const int width = GetScreenWidth() * 4 / z;
	const int height = GetScreenHeight() * 4 / z;
	const int covered = GetMainPanelScreenHeight() * 4 / z;

	const int centreX = width / 2;
	int centreY = (height - covered) / 2;
	if (z > 4)
		centreY += 8;

	// Rounded up so that the grid starts on or before the left and top edges. For 640 x 480 at
	// zoom 4 with 128 rows covered, the centre is 320, 176, giving 5 columns and 6 rows and a
	// start of 0, -16.
	const int tilesLeft = (centreX + 63) / 64;
	const int tilesTop = (centreY + 31) / 32;
	int startX = centreX - 64 * tilesLeft;
	int startY = centreY - 32 * tilesTop;
	// One column to the left is a tile step of (-1, +1) and one row up is (-1, -1); these are
	// their sums.
	ViewGeometry.tileShiftX = -(tilesLeft + tilesTop);
	ViewGeometry.tileShiftY = tilesLeft - tilesTop;

	// Half a tile right and half a row up, so that the first row is a short one.
	startX += 32;
	startY -= 16;
	// One step back in y is the same 32 pixels right and 16 up, so the centre tile keeps its
	// place.
	ViewGeometry.tileShiftY -= 1;

	ViewGeometry.tileOffsetX = startX - 32;
	ViewGeometry.tileOffsetY = startY + 15;
	// Counts half rows of 16 pixels, rounded up, plus one more.
	ViewGeometry.tileRows = (GetViewportHeight() * 4 / z - startY + 31) / 16;
	ViewGeometry.tileColumns = (width - (startX - 32) + 63) / 64;
}

void ComputeViewOrigin(Point &tile, Point &offset)
{
	if (GetEffectiveZoomLevel() != ViewGeometry.zoom)
		ComputeViewportGeometry();

	const bool walking = Ask(viewHooks.localPlayerWalking);
	const Displacement walk = viewHooks.localPlayerWalkOffset != nullptr ? viewHooks.localPlayerWalkOffset() : Displacement {};
	offset = { ViewGeometry.tileOffsetX - walk.x, ViewGeometry.tileOffsetY - walk.y };
	tile.x += ViewGeometry.tileShiftX;
	tile.y += ViewGeometry.tileShiftY;

	const bool left = Ask(viewHooks.leftPanelOpen);
	const bool right = Ask(viewHooks.rightPanelOpen);
	// Centres the view in the half left free. At zoom 4, n is 160: two columns (128) and 32 pixels
	// move the world 160 left, which suits an open right panel; 320 more suits a left one. When
	// zoomed, the upscaling itself places the picture beside the left panel.
	if (IsSmallScreen() && (left || right)) {
		const int n = 640 / ViewGeometry.zoom;
		const int k = n / 64;
		tile.x += k;
		tile.y -= k;
		offset.x -= n % 64;
		if (left && ViewGeometry.zoom == 4)
			offset.x += 320;
	}

	if (!*OptionsInstance().Gameplay.smoothMovement) {
		if (!walking)
			return;
		const Direction direction = viewHooks.localPlayerDirection != nullptr ? viewHooks.localPlayerDirection() : Direction::NoDirection;
		// Starts the grid earlier on the sides where the walk would uncover a gap. Each tile
		// change is cancelled by its pixel change, so tiles already in view do not jump: (-1, +1)
		// goes with 64 pixels left.
		switch (direction) {
		case Direction::SouthWest:
		case Direction::West:
			offset.x -= 64;
			tile.x -= 1;
			tile.y += 1;
			break;
		case Direction::NorthWest:
			offset.x -= 32;
			offset.y -= 16;
			tile.x -= 1;
			break;
		case Direction::North:
		case Direction::NorthEast:
			offset.y -= 32;
			tile.x -= 1;
			tile.y -= 1;
			break;
		default: break;
		}
		return;
	}
	if (walk.x < 0) {
		// Whole columns needed to fill the gap, rounded up: a walk offset of -10 gives 1.
		const int k = (63 - walk.x) / 64;
		offset.x -= 64 * k;
		tile.x -= k;
		tile.y += k;
	}
	if (walk.y < 0) {
		const int k = (31 - walk.y) / 32;
		offset.y -= 32 * k;
		tile.x -= k;
		tile.y -= k;
	}
}

Point GetScreenPositionOfTile(Point tile)
{
	Point first = viewHooks.viewTile != nullptr ? viewHooks.viewTile() : ViewPosition;
	Point offset;
	ComputeViewOrigin(first, offset);
	const int dx = tile.x - first.x;
	const int dy = tile.y - first.y;
	return { offset.x + 32 * (dx - dy), offset.y + 16 * (dx + dy) };
}

void ComputeTileAlignment(int &x, int &y)
{
	const int zoom = GetEffectiveZoomLevel();
	const int width = GetScreenWidth() * 4 / zoom;
	const int height = GetViewportHeight() * 4 / zoom;
	// Half of what the last partial column lacks: a width of 720 leaves 16, so x is (64 - 16) / 2
	// = 24.
	x = width % 64 != 0 ? (64 - width % 64) / 2 : 0;
	y = height % 32 != 0 ? (32 - height % 32) / 2 : 0;
}

void GetTilesInView(int &columns, int &rows)
{
	const int z = GetEffectiveZoomLevel();
	// Rounds up once over the whole fraction; dividing by the zoom first could lose a partial
	// column.
	columns = (64 * z + 4 * GetScreenWidth() - 1) / (64 * z);
	rows = (32 * z + 4 * GetViewportHeight() - 1) / (32 * z);
}

int GetPanelCoveredRows()
{
	if (MainPanelRect().width >= GetScreenWidth())
		return 0;
	return GetMainPanelScreenHeight() * 4 / (GetEffectiveZoomLevel() * 32);
}

void ShiftTileGrid(Point &point, int horizontal, int vertical)
{
	point.x += horizontal + vertical;
	point.y += vertical - horizontal;
}

Displacement GetStepOffset(const AnimationInfo &animation, Direction direction, bool invert)
{
	const Displacement step = ScreenStepOfDirection(direction);
	const int progress = animation.getAnimationProgress();
	// A progress of 128 is the full step, and multiplying first keeps the fraction: 64 at progress
	// 32 gives 16.
	Displacement result { step.x * progress / 128, step.y * progress / 128 };
	if (invert)
		result = { -result.x, -result.y };
	return result;
}

WorldViewSpan GetWorldViewSpan(int width)
{
	if (IsSmallScreen()) {
		// The left panel is asked first, so it wins when both are open.
		if (Ask(viewHooks.leftPanelOpen))
			return { width - 320, 320 };
		if (Ask(viewHooks.rightPanelOpen))
			return { width - 320, 0 };
	}
	return { width, 0 };
}

ZoomedViewRect BuildZoomedViewRect(int zoom, int regionWidth, int regionHeight, int visibleWidth, int xOffset)
{
	if (zoom <= 4)
		return { 4, 0, 0, 0, 0, regionWidth, regionHeight, 0, 0, regionWidth, regionHeight };
	const int sourceWidth = CeilDivide(int64_t { 4 } * visibleWidth, zoom);
	const int sourceHeight = CeilDivide(int64_t { 4 } * regionHeight, zoom);
	// The source size is rounded up, so the scaled picture may overhang; aligning it to the right
	// and bottom puts the excess at the left and top. At zoom 5 a visible width of 642 needs 514
	// source columns, which scale to 643, so sourceX is one less than xOffset.
	return { zoom, xOffset + visibleWidth - CeilDivide(int64_t { sourceWidth } * zoom, 4),
		regionHeight - CeilDivide(int64_t { sourceHeight } * zoom, 4), xOffset, 0, visibleWidth, regionHeight, 0, 0,
		sourceWidth, sourceHeight };
}

ZoomedViewRect GetScreenZoomedViewRect()
{
	const WorldViewSpan span = GetWorldViewSpan(GetScreenWidth());
	return BuildZoomedViewRect(GetEffectiveZoomLevel(), GetScreenWidth(), GetViewportHeight(), span.width, span.xOffset);
}

namespace {

/// Scales in place, bottom row first and right to left, since the source lies above and left of its
/// destination; `pitch` counts pixels.
template <typename Pixel>
void UpscaleZoomedPixels(Pixel *pixels, int pitch, const ZoomedViewRect &rect)
{
	if (rect.zoom <= 4 || rect.destinationWidth < 1 || rect.destinationHeight < 1 || rect.destinationX < 0
	    || rect.destinationY != 0 || rect.sourceWidth < 1 || rect.sourceHeight < 1)
		return;
	// Kept between calls to reuse its memory, so two calls for the same pixel type must not run at
	// once.
	static std::vector<int> columns;
	columns.resize(static_cast<size_t>(rect.destinationWidth));
	for (int i = 0; i < rect.destinationWidth; ++i) {
		const int c = FloorDivide(int64_t { 4 } * (rect.destinationX - rect.sourceX + i), rect.zoom);
		columns[i] = std::clamp(c, 0, rect.sourceWidth - 1);
	}
	int previous = -1;
	for (int y = rect.destinationHeight - 1; y >= 0; --y) {
		const int r = std::clamp(FloorDivide(int64_t { 4 } * (y - rect.sourceY), rect.zoom), 0, rect.sourceHeight - 1);
		Pixel *row = pixels + static_cast<ptrdiff_t>(y) * pitch;
		// Several rows share one source row when enlarging, so the finished row below is copied.
		// The start value of -1 never matches, so the bottom row is always computed.
		if (r == previous) {
			std::copy_n(row + pitch + rect.destinationX, rect.destinationWidth, row + rect.destinationX);
			continue;
		}
		const Pixel *source = pixels + static_cast<ptrdiff_t>(r) * pitch;
		for (int i = rect.destinationWidth - 1; i >= 0; --i)
			row[rect.destinationX + i] = source[columns[i]];
		previous = r;
	}
}

} // namespace

void UpscaleZoomedView(uint8_t *pixels, int pitch, const ZoomedViewRect &rect)
{
	UpscaleZoomedPixels(pixels, pitch, rect);
}

void UpscaleZoomedView(uint16_t *values, int pitch, const ZoomedViewRect &rect)
{
	UpscaleZoomedPixels(values, pitch, rect);
}

void ZoomOverlayMaskRect(const Surface &view, const ZoomedViewRect &rect)
{
	HdLightCaptureRecord &capture = HdLightCapture;
	if (capture.state == HdCaptureState::Off || capture.tagPlane == nullptr || view.surface == nullptr || view.pitch() != capture.pitch
	    || !IsInCapturedFrame(view.begin()) || rect.zoom <= 4 || rect.destinationWidth < 1 || rect.destinationHeight < 1 || rect.destinationX < 0)
		return;
	const auto offset = static_cast<size_t>(view.begin() - capture.frameBase);
	// Splits the view's start within the frame: with pitch 640, offset 1290 is row 2, column 10.
	const size_t row = offset / capture.pitch;
	const size_t column = offset % capture.pitch;
	const size_t right = column + static_cast<size_t>(rect.destinationX) + static_cast<size_t>(rect.destinationWidth);
	// The whole destination must fit in the tag plane; otherwise nothing is scaled or noted.
	if (right > capture.width || row + static_cast<size_t>(rect.destinationHeight) > capture.rows)
		return;
	UpscaleZoomedPixels(capture.tagPlane + offset, capture.pitch, rect);
	NoteTagColumnsWritten(row, row + static_cast<size_t>(rect.destinationHeight), static_cast<uint32_t>(column + static_cast<size_t>(rect.destinationX)),
	    static_cast<uint32_t>(right));
}

} // namespace morvellian

/*
 * Lays out the grid of mega-tiles for the frame, draws a figure or sector dot per cell, then puts
 * arrows, item marks and text over them. The shared state is `AutomapOffset`, the map's scroll in
 * mega-tiles: ComputeAutomapGrid clamps it, and the arrows and marks read it afterwards, so the
 * grid must be computed first. Everything is placed from the same screen centre and view shift,
 * which keeps the layers aligned while the local player walks.
 */
#include "automap/automap_view.hpp"

#include <algorithm>

#include "automap/automap.hpp"
#include "automap/automap_text.hpp"
#include "floor/floor_items.hpp"
#include "levels/level_grids.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "players/player.hpp"
#include "players/player_modes.hpp"
#include "survivors/survivors_services.hpp"
#include "utils/display.hpp"
#include "view/view_geometry.hpp"

namespace morvellian {

namespace {

constexpr uint8_t ItemMarkColour = 129;
constexpr uint8_t PlayerArrowColours[] = { 153, 145, 137, 129 };

Displacement WalkOffsetOf(const Player &player)
{
	return player.position.GetWalkOffset(player.IsWalking(), static_cast<Direction>(player._pDir), player._pAnimInfo);
}

/// On the classic screen size a side panel covers half of the view, so the map moves a quarter of the
/// screen away from it.
int SidePanelShift()
{
	// The shift applies when the main panel fills the screen's width and at most 352 rows remain
	// above it. Two open side panels cancel out; on a 640 pixel screen one alone moves the map by
	// 160.
	const Rectangle &panel = MainPanelRect();
	if (panel.width < GetScreenWidth() || panel.height + 352 < GetScreenHeight())
		return 0;
	int shift = 0;
	if (AnyRightPanelOpen())
		shift -= GetScreenWidth() / 4;
	if (AnyLeftPanelOpen())
		shift += GetScreenWidth() / 4;
	return shift;
}

/// Pixels of a walking offset at the current scale.
int ScaledShift(int pixels)
{
	// Dividing by 200 rather than 100 counts a walking pixel as half a unit. At scale 50, 32
	// pixels give 8, the same as the 16 units between neighbouring tiles.
	return AutomapScaleFactor() * pixels / 200;
}

Point UnitsFrom(Point p, int x, int y)
{
	return { p.x + AutomapUnits(x), p.y + AutomapUnits(y) };
}

void DrawMinimapFrame(const Surface &out)
{
	// The frame lies in the two pixels just outside the rectangle. Colour 200 is the outer line at
	// the top and left and the inner one at the bottom and right, and no line covers another.
	const Rectangle &r = MinimapRect;
	FillSurfaceRect(out, r.x, r.y, r.width, r.height);
	DrawHorizontalLine(out, { r.x - 1, r.y - 1 }, r.width + 1, 204);
	DrawHorizontalLine(out, { r.x - 2, r.y + r.height + 1 }, r.width + 4, 204);
	DrawVerticalLine(out, { r.x - 1, r.y }, r.height, 204);
	DrawVerticalLine(out, { r.x + r.width + 1, r.y - 2 }, r.height + 3, 204);
	DrawHorizontalLine(out, { r.x - 2, r.y - 2 }, r.width + 3, 200);
	DrawHorizontalLine(out, { r.x - 2, r.y + r.height }, r.width + 3, 200);
	DrawVerticalLine(out, { r.x - 2, r.y - 1 }, r.height + 1, 200);
	DrawVerticalLine(out, { r.x + r.width, r.y - 1 }, r.height + 1, 200);
}

void DrawSectorCell(const Surface &out, Point anchor, Point cell)
{
	// The sector offset is in tiles and a cell is two tiles wide, so it is halved before the local
	// cell is added; the exploration cache is keyed by world cell.
	const int64_t x = (SurvivorsSectorOffsetX() >> 1) + cell.x;
	const int64_t y = (SurvivorsSectorOffsetY() >> 1) + cell.y;
	const std::optional<uint8_t> kind = SectorExploration.Find(x, y);
	// A recorded kind of 0 is drawn like a cell that was not recorded.
	if (!kind || *kind == 0)
		return;
	DrawAutomapLine(out, { anchor.x - 1, anchor.y }, { anchor.x + 1, anchor.y }, *kind == 3 ? 170 : 200);
}

// The number alone is not enough: a player on set level 3 and one on ordinary level 3 have the
// same `plrlevel`, so the flag must match too.
bool IsOnCurrentLevel(const Player &player)
{
	if (OnSetLevel)
		return player._pOnSetLevel && player.plrlevel == SetLevelId;
	return !player._pOnSetLevel && player.plrlevel == CurrentLevel;
}

// The directions run clockwise on the screen from 0, straight down. In each case a shaft goes from
// p to a tip 16 units away (16 across and 8 down or up for the slanted ones), and two short lines
// form the head. Other values draw nothing.
void DrawArrow(const Surface &out, Point p, int direction, uint8_t colour)
{
	using Line = void (*)(const Surface &, Point, int, uint8_t);
	// Start and step count are both scaled. Eight steps of the shallow south-west line cover 16
	// units left and 8 down, since each step is two pixels by one.
	const auto line = [&](Line draw, int x, int y, int steps) { draw(out, UnitsFrom(p, x, y), AutomapUnits(steps), colour); };
	switch (direction) {
	case 0:
		DrawAutomapLineDown(out, p, AutomapUnits(16), colour);
		line(DrawAutomapLineSteepSW, 4, 8, 4);
		line(DrawAutomapLineSteepSE, -4, 8, 4);
		break;
	case 1:
		line(DrawAutomapLineSteepNE, -16, 8, 4);
		line(DrawAutomapLineSW, 0, 0, 8);
		DrawAutomapLineRight(out, UnitsFrom(p, -16, 8), AutomapUnits(8) + 1, colour);
		break;
	case 2:
		line(DrawAutomapLineNE, -16, 0, 4);
		// The extra pixel makes the shaft, drawn from the tip rightwards, include the pixel at p.
		DrawAutomapLineRight(out, UnitsFrom(p, -16, 0), AutomapUnits(16) + 1, colour);
		line(DrawAutomapLineSE, -16, 0, 4);
		break;
	case 3:
		line(DrawAutomapLineNW, 0, 0, 8);
		DrawAutomapLineRight(out, UnitsFrom(p, -16, -8), AutomapUnits(8) + 1, colour);
		line(DrawAutomapLineSteepSE, -16, -8, 4);
		break;
	case 4:
		DrawAutomapLineDown(out, UnitsFrom(p, 0, -16), AutomapUnits(16), colour);
		line(DrawAutomapLineSteepNE, -4, -8, 4);
		line(DrawAutomapLineSteepNW, 4, -8, 4);
		break;
	case 5:
		DrawAutomapLineRight(out, UnitsFrom(p, 8, -8), AutomapUnits(8), colour);
		line(DrawAutomapLineNE, 0, 0, 8);
		line(DrawAutomapLineSteepSW, 16, -8, 4);
		break;
	case 6:
		line(DrawAutomapLineNW, 16, 0, 4);
		DrawAutomapLineRight(out, p, AutomapUnits(16), colour);
		line(DrawAutomapLineSW, 16, 0, 4);
		break;
	case 7:
		line(DrawAutomapLineSteepNW, 16, 8, 4);
		line(DrawAutomapLineSE, 0, 0, 8);
		// The start is counted back from the scaled tip, because truncation can make 16 units
		// differ from twice 8 units: at scale 70 they are 11 and 5 pixels.
		DrawAutomapLineRight(out, { p.x + AutomapUnits(16) - AutomapUnits(8) - 1, p.y + AutomapUnits(8) }, AutomapUnits(8) + 1, colour);
		break;
	default: break;
	}
}

} // namespace

Point GetAutomapScreenCentre()
{
	if (CurrentAutomapType == AutomapType::Minimap)
		return { MinimapRect.x + MinimapRect.width / 2, MinimapRect.y + MinimapRect.height / 2 + AutomapUnits(8) };
	return { GetScreenWidth() / 2, (GetScreenHeight() - GetMainPanelHeight()) / 2 + AutomapUnits(8) };
}

AutomapGrid ComputeAutomapGrid()
{
	AutomapGrid grid;
	// Tiles become mega-tiles after the 8 tiles of border are taken off. A view x of 40 gives 16
	// in town and 12 elsewhere.
	int cx = (ViewPosition.x - 8) / 2;
	int cy = (ViewPosition.y - 8) / 2;
	if (CurrentLevelType != DTYPE_TOWN) {
		cx -= 4;
		cy -= 4;
	}
	if (HasSurvivorsSectorMap()) {
		AutomapOffset.x = std::clamp(AutomapOffset.x, -8192, 8192);
		AutomapOffset.y = std::clamp(AutomapOffset.y, -8192, 8192);
	} else {
		// The limits depend on the view: with cx 12 the offset may go down to -12, which puts the
		// centre on column 0.
		AutomapOffset.x = std::clamp(AutomapOffset.x, -cx, AutomapSize - 1 - cx);
		AutomapOffset.y = std::clamp(AutomapOffset.y, -cy, AutomapSize - 1 - cy);
	}
	grid.centre = { cx + AutomapOffset.x, cy + AutomapOffset.y };

	const Player *local = LocalPlayer();
	const Displacement walk = local != nullptr ? WalkOffsetOf(*local) : Displacement {};
	grid.viewShift = { -walk.x, -walk.y };

	const int tile = AutomapUnits(64);
	const int half = GetScreenWidth() / 2;
	const int remainder = tile > 0 ? half % tile : 0;
	// The count starts from the whole tiles in half the screen and is then adjusted for what
	// remains, with one more while walking so that the shifted grid still reaches the edge. At
	// scale 50 and width 640 a tile is 32 pixels, nothing remains, and 22 becomes 21. The checks
	// on `tile` avoid a division by zero when the scale truncates it to 0.
	grid.count = 2 * (tile > 0 ? half / tile : 0) + 2;
	if (remainder == 0)
		--grid.count;
	if (remainder >= AutomapUnits(32))
		++grid.count;
	if (walk.x != 0 || walk.y != 0)
		++grid.count;

	Point start = GetAutomapScreenCentre();
	// Both branches put the centre mega-tile's anchor on the screen centre, and they must agree
	// with the walk in ForEachAutomapCell. For an odd count it lies in the first row of a pair:
	// with 21, at k 11 and i 10, hence 10 tiles left and 11 rows up. For an even count it lies in
	// the second row, hence the extra 32 and 16 units.
	if (grid.count % 2 != 0) {
		start.x -= tile * ((grid.count - 1) / 2);
		start.y -= ((grid.count + 1) / 2) * AutomapUnits(32);
	} else {
		start.x = start.x - (grid.count / 2) * tile + AutomapUnits(32);
		start.y = start.y - AutomapUnits(16) - (grid.count / 2) * AutomapUnits(32);
	}
	// An odd view coordinate is half a mega-tile further on, so the map moves back by one tile: 16
	// units across and 8 up.
	if (ViewPosition.x % 2 != 0) {
		start.x -= AutomapUnits(16);
		start.y -= AutomapUnits(8);
	}
	if (ViewPosition.y % 2 != 0) {
		start.x += AutomapUnits(16);
		start.y -= AutomapUnits(8);
	}
	start.x += ScaledShift(grid.viewShift.x) + SidePanelShift();
	start.y += ScaledShift(grid.viewShift.y);
	grid.start = start;
	return grid;
}

void DrawAutomapPlayer(const Surface &out, Displacement viewShift, const Player &player)
{
	const uint8_t index = PlayerIndexOf(player);
	const uint8_t colour = index < std::size(PlayerArrowColours) ? PlayerArrowColours[index] : PlayerArrowColours[0];
	const Displacement walk = WalkOffsetOf(player);
	// Tile distances from the view position; the scroll counts twice because a mega-tile is two
	// tiles wide.
	const int h = player.position.tile.x - 2 * AutomapOffset.x - ViewPosition.x;
	const int l = player.position.tile.y - 2 * AutomapOffset.y - ViewPosition.y;
	const Point centre = GetAutomapScreenCentre();
	// The two walking offsets are added before scaling, so for the local player they cancel
	// exactly and the arrow stays still while the map moves. The last 8 units undo the lowering in
	// the screen centre. A player two tiles further along x stands 32 units right and 8 below that
	// centre.
	const Point p {
		centre.x + ScaledShift(viewShift.x + walk.x) + AutomapUnits(16) * (h - l) + SidePanelShift(),
		centre.y + ScaledShift(viewShift.y + walk.y) + AutomapUnits(8) * (h + l) - AutomapUnits(8),
	};
	// The facing the smooth walk shows, which turns with the path rather than step by step.
	DrawArrow(out, p, static_cast<int>(PlayerFacing(player)), colour);
}

void DrawAutomapItems(const Surface &out, Displacement viewShift, int radius)
{
	const Player *local = LocalPlayer();
	if (local == nullptr)
		return;
	Point c { local->position.tile.x, local->position.tile.y };
	constexpr int8_t SidewaysWalkMode = 3;
	// In this mode the search is centred next to the tile being walked to, one further along x
	// when facing west and along y otherwise.
	if (local->_pMode == SidewaysWalkMode) {
		c = { local->position.future.x, local->position.future.y };
		if (local->_pDir == static_cast<uint8_t>(Direction::West))
			++c.x;
		else
			++c.y;
	}
	const Point centre = GetAutomapScreenCentre();
	const int shift = CurrentAutomapType == AutomapType::Minimap ? 0 : SidePanelShift();
	// The upper end is exclusive: a radius of 8 around x 20 searches 12 to 27. Clamping keeps the
	// indices inside the item map, and a range wholly outside it becomes empty.
	const int fromX = std::clamp(c.x - radius, 0, FloorItemMapSize);
	const int toX = std::clamp(c.x + radius, 0, FloorItemMapSize);
	const int fromY = std::clamp(c.y - radius, 0, FloorItemMapSize);
	const int toY = std::clamp(c.y + radius, 0, FloorItemMapSize);
	for (int x = fromX; x < toX; ++x) {
		for (int y = fromY; y < toY; ++y) {
			if (FloorItems.FloorItemMap[x][y] == 0)
				continue;
			const int p = x - 2 * AutomapOffset.x - ViewPosition.x;
			const int q = y - 2 * AutomapOffset.y - ViewPosition.y;
			const Point at {
				centre.x + ScaledShift(viewShift.x) + AutomapUnits(16) * (p - q) + shift,
				centre.y + ScaledShift(viewShift.y) + AutomapUnits(8) * (p + q) - AutomapUnits(8),
			};
			DrawAutomapSmallDiamond(out, at, ItemMarkColour);
		}
	}
}

void DrawAutomap(const Surface &out)
{
	const AutomapGrid grid = ComputeAutomapGrid();
	// The frame also fills the background, so it has to come before the cells.
	if (CurrentAutomapType == AutomapType::Minimap)
		DrawMinimapFrame(out);
	const bool sectors = HasSurvivorsSectorMap();
	ForEachAutomapCell(grid, [&](Point anchor, Point megaTile) {
		if (sectors)
			DrawSectorCell(out, anchor, megaTile);
		else
			DrawAutomapTile(out, anchor, megaTile);
	});
	const Player *local = LocalPlayer();
	for (const Player &player : PlayerTable) {
		if (!player._pActive || player._pChangingLevel || !IsOnCurrentLevel(player))
			continue;
		// The local player's arrow is drawn in either mode, those of other players while they are
		// in friendly mode.
		if (&player != local && !player._pFriendlyMode)
			continue;
		DrawAutomapPlayer(out, grid.viewShift, player);
	}
	if (AutomapShowItems)
		DrawAutomapItems(out, grid.viewShift, 8);
	DrawAutomapText(out);
}

} // namespace morvellian

/*
 * Keeps the automap's state and decides which word each mega-tile shows; the drawing itself is not
 * done here. Loading a level fills the table of words by mega-tile id and forgets what was
 * explored. SetAutomapView then records tiles as they are seen, either in the grid or, with a
 * sector map, in the sector cache. GetAutomapTypeView combines the grid with the words, giving 0
 * for what has not been seen. The remaining functions handle visibility, scrolling and zoom, with
 * separate scales for the minimap and the other map types.
 */
#include "automap/automap.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "engine/assets.hpp"
#include "engine/fatal_error.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "panels/panel_state.hpp"
#include "survivors/survivors_services.hpp"
#include "utils/display.hpp"
#include "view/lighting.hpp"
#include "view/view_geometry.hpp"

namespace morvellian {

// Indexed by mega-tile id, with entry 0 kept at zero. The low byte is the shape type, the high
// byte holds the flags.
uint16_t AutomapTypes[256];
// 0 means not seen. Marking can only increase a value; loading automap data clears the grid.
uint8_t AutomapView[AutomapSize][AutomapSize];
SectorExplorationCache SectorExploration;
AutomapType CurrentAutomapType = AutomapType::Opaque;
int AutomapScale = 50;
int MinimapScale = 25;
Rectangle MinimapRect;
Point AutomapOffset;
bool AutomapShowItems = false;

namespace {

using Correction = std::pair<uint8_t, uint16_t>;

// Each pair is a mega-tile id, counted from 1, and the word that replaces the file's: { 5, 29 }
// gives mega-tile 5 type 29 without flags, while a word of 0x011E is type 30 with flag byte 0x01.
constexpr Correction TownCavesNest[] = { { 5, 29 }, { 13, 28 }, { 14, 27 } };
constexpr Correction Catacombs[] = { { 42, 6 } };
constexpr Correction Hell[] = { { 52, 56 }, { 56, 57 }, { 103, 58 }, { 112, 59 } };
// clang-format off
constexpr Correction Caves[] = {
	{ 130, 25 }, { 132, 25 }, { 134, 30 }, { 136, 30 }, { 151, 30 }, { 146, 0x011E }, { 148, 0x011E }, { 131, 26 }, { 133, 26 },
	{ 135, 31 }, { 137, 31 }, { 152, 31 }, { 147, 0x021F }, { 149, 0x021F }, { 138, 32 }, { 141, 32 }, { 142, 32 }, { 143, 32 },
	{ 139, 33 }, { 140, 34 }, { 15, 35 }, { 16, 35 }, { 17, 36 },
	{ 18, 36 }, { 19, 37 }, { 20, 38 }, { 21, 39 }, { 22, 40 }, { 23, 41 }, { 24, 42 }, { 25, 43 }, { 26, 44 }, { 27, 45 }, { 28, 46 },
	{ 29, 47 }, { 30, 48 }, { 31, 49 }, { 32, 50 }, { 33, 51 },
	{ 34, 51 }, { 35, 51 }, { 36, 51 }, { 37, 51 }, { 38, 51 }, { 39, 51 }, { 40, 51 }, { 41, 51 },
	{ 42, 52 }, { 43, 53 }, { 44, 54 }, { 45, 55 },
};
constexpr Correction Nest[] = {
	{ 103, 35 }, { 104, 35 }, { 109, 35 }, { 105, 36 }, { 106, 36 }, { 108, 36 }, { 113, 37 }, { 114, 38 }, { 111, 39 }, { 112, 40 },
	{ 135, 41 }, { 136, 42 }, { 119, 43 }, { 120, 44 }, { 121, 45 }, { 122, 46 }, { 107, 47 }, { 115, 48 }, { 131, 49 }, { 123, 50 },
	{ 118, 51 }, { 125, 51 }, { 127, 51 }, { 128, 51 }, { 129, 51 }, { 130, 51 }, { 132, 51 }, { 133, 51 }, { 134, 51 }, { 137, 52 },
	{ 138, 53 }, { 116, 54 }, { 117, 55 },
};
// clang-format on

/// The level type's corrections, in the order they apply.
std::array<std::span<const Correction>, 2> CorrectionsOf(int levelType)
{
	switch (levelType) {
	case DTYPE_TOWN: return { TownCavesNest, {} };
	case DTYPE_CATACOMBS: return { Catacombs, {} };
	case DTYPE_CAVES: return { TownCavesNest, Caves };
	case DTYPE_HELL: return { Hell, {} };
	case DTYPE_HIVE: return { TownCavesNest, Nest };
	default: return { std::span<const Correction> {}, std::span<const Correction> {} };
	}
}

constexpr size_t MaxAutomapWords = 255;

bool InAutomap(Point megaTile)
{
	return megaTile.x >= 0 && megaTile.x < AutomapSize && megaTile.y >= 0 && megaTile.y < AutomapSize;
}

uint16_t RawAutomapWord(Point megaTile)
{
	return AutomapTypes[MegaTileGrid[megaTile.x][megaTile.y]];
}

// Has no range check, so the position must lie in the grid. The two MarkIf helpers ensure this
// through their lookups, which yield no flags and type 0 outside it.
void Raise(Point megaTile, uint8_t kind)
{
	uint8_t &view = AutomapView[megaTile.x][megaTile.y];
	view = std::max(view, kind);
}

constexpr uint8_t DirtFlag = AutomapDirt >> 8;

void MarkIfDirt(Point megaTile, uint8_t kind)
{
	if (HasAutomapFlag(megaTile, DirtFlag))
		Raise(megaTile, kind);
}

void MarkIfDirtCorner(Point megaTile, uint8_t kind)
{
	const uint16_t word = GetAutomapType(megaTile);
	if ((word & 0xFF) == 7 && (word & AutomapDirt) != 0)
		Raise(megaTile, kind);
}

/// Floor division toward minus infinity.
int64_t FloorHalf(int64_t value)
{
	// Plain division would round -1 to 0 and merge the tiles on both sides of the origin. Here -1
	// gives -1, -2 gives -1 and -3 gives -2.
	return value >= 0 ? value / 2 : -((-value + 1) / 2);
}

} // namespace

bool AutomapActive()
{
	return OpenPanels.automap;
}

void SetAutomapActive(bool active)
{
	OpenPanels.automap = active;
}

void InitAutomapOnce()
{
	SetAutomapActive(false);
	AutomapScale = 50;
	const int width = GetScreenWidth();
	const int height = GetScreenHeight();
	MinimapRect.width = width / 4;
	MinimapRect.height = width / 8;
	// A 1920x1080 screen gets a 480x240 minimap at x = 1920 - 15 - 480 = 1425, y = 15, with scale
	// 1080 / 480 * 25 = 50 in whole numbers.
	MinimapRect.x = width - width / 128 - width / 4;
	MinimapRect.y = width / 128;
	MinimapScale = height / 480 < 8 ? (height / 480) * 25 : 200;
}

// The words are read and corrected in a local array and copied to AutomapTypes after the last
// check, so an error leaves the table and the explored state as they were. A level type without
// piece files keeps the previous words but still has its exploration cleared.
std::expected<void, std::string> LoadAutomapData(int levelType)
{
	const LevelPieceFiles *files = levelType >= DTYPE_TOWN && levelType <= DTYPE_CRYPT ? PieceFilesForLevelType(static_cast<int8_t>(levelType)) : nullptr;
	if (files != nullptr) {
		const std::string_view path = files->automap;
		std::expected<AssetData, std::string> file = ReadAssetData(path);
		if (!file)
			return std::unexpected(std::move(file.error()));
		if (file->size % 2 != 0)
			return std::unexpected(fmt::format("File size does not align with type\n{}", path));
		// Words past the table's 255 name mega-tile ids that the layout cannot hold (the town's file has more);
		// they are left out.
		const size_t count = std::min(file->size / 2, MaxAutomapWords);
		std::array<uint16_t, MaxAutomapWords> words {};
		const auto *bytes = reinterpret_cast<const uint8_t *>(file->data.get());
		for (size_t k = 0; k < count; ++k)
			words[k] = static_cast<uint16_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8));
		for (const std::span<const Correction> corrections : CorrectionsOf(levelType)) {
			for (const auto &[id, word] : corrections) {
				if (id > count)
					return std::unexpected(fmt::format("{} holds {} automap words; its level type corrects the word of mega-tile {}.", path, count, id));
				words[id - 1] = word;
			}
		}
		std::memset(AutomapTypes, 0, sizeof(AutomapTypes));
		for (size_t k = 0; k < count; ++k)
			AutomapTypes[k + 1] = words[k];
	}
	std::memset(AutomapView, 0, sizeof(AutomapView));
	SectorExploration.Clear();
	for (auto &column : DungeonFlagMap)
		for (uint8_t &flags : column)
			flags &= static_cast<uint8_t>(~TileExplored);
	return {};
}

void LoadAutomap(int levelType)
{
	if (std::expected<void, std::string> loaded = LoadAutomapData(levelType); !loaded)
		FatalError(loaded.error());
}

void StartAutomap()
{
	SetAutomapActive(true);
	AutomapOffset = {};
}

// The map is isometric: a step up or down the screen changes both tile axes alike, a step left or
// right changes them in opposite directions.
void AutomapUp()
{
	--AutomapOffset.x;
	--AutomapOffset.y;
}

void AutomapDown()
{
	++AutomapOffset.x;
	++AutomapOffset.y;
}

void AutomapLeft()
{
	--AutomapOffset.x;
	++AutomapOffset.y;
}

void AutomapRight()
{
	++AutomapOffset.x;
	--AutomapOffset.y;
}

int AutomapZoomIn()
{
	int &scale = CurrentAutomapType == AutomapType::Minimap ? MinimapScale : AutomapScale;
	if (scale < 200)
		scale += 25;
	return scale;
}

int AutomapZoomOut()
{
	int &scale = CurrentAutomapType == AutomapType::Minimap ? MinimapScale : AutomapScale;
	if (scale > 25)
		scale -= 25;
	return scale;
}

void ResetAutomapOffset()
{
	AutomapOffset = {};
}

void SetAutomapView(Point tile, int kind)
{
	const auto newKind = static_cast<uint8_t>(kind);
	if (HasSurvivorsSectorMap()) {
		// Sector offsets can make these coordinates negative, hence the floor division. Neighbours
		// are not marked on this path.
		SectorExploration.RecordSectorExploration(FloorHalf(SurvivorsSectorOffsetX() + tile.x - 16), FloorHalf(SurvivorsSectorOffsetY() + tile.y - 16), newKind);
		return;
	}
	// The playable area starts at tile 16 and a mega-tile is two tiles wide: tile (20, 33) belongs
	// to mega-tile (2, 8).
	const int mx = (tile.x - 16) / 2;
	const int my = (tile.y - 16) / 2;
	if (!InAutomap({ mx, my }))
		return;
	Raise({ mx, my }, newKind);

	const uint16_t word = GetAutomapType({ mx, my });
	const bool dirt = (word & AutomapDirt) != 0;
	// Some shapes also mark neighbours that carry the dirt flag, so that the map does not break
	// off beside them. Types 2 and 3 mirror each other with the axes swapped, as do 5 and 6; type
	// 4 joins the cases of 2 and 3 and, without dirt, adds the diagonal. The marking goes one step
	// and does not spread from the neighbours.
	switch (word & 0xFF) {
	case 2:
		if (dirt)
			MarkIfDirtCorner({ mx, my + 1 }, newKind);
		else
			MarkIfDirt({ mx - 1, my }, newKind);
		break;
	case 3:
		if (dirt)
			MarkIfDirtCorner({ mx + 1, my }, newKind);
		else
			MarkIfDirt({ mx, my - 1 }, newKind);
		break;
	case 4:
		if (dirt) {
			MarkIfDirtCorner({ mx, my + 1 }, newKind);
			MarkIfDirtCorner({ mx + 1, my }, newKind);
		} else {
			MarkIfDirt({ mx - 1, my }, newKind);
			MarkIfDirt({ mx, my - 1 }, newKind);
			MarkIfDirt({ mx - 1, my - 1 }, newKind);
		}
		break;
	case 5:
		if (dirt) {
			MarkIfDirt({ mx, my - 1 }, newKind);
			MarkIfDirtCorner({ mx, my + 1 }, newKind);
		} else {
			MarkIfDirt({ mx - 1, my }, newKind);
		}
		break;
	case 6:
		if (dirt) {
			MarkIfDirt({ mx - 1, my }, newKind);
			MarkIfDirtCorner({ mx + 1, my }, newKind);
		} else {
			MarkIfDirt({ mx, my - 1 }, newKind);
		}
		break;
	default: break;
	}
}

void RevealAutomapTile(Point megaTile, uint8_t kind)
{
	Raise(megaTile, kind);
}

uint16_t GetAutomapType(Point megaTile)
{
	if (!InAutomap(megaTile))
		return 0;
	const uint16_t word = RawAutomapWord(megaTile);
	// A type 7 between two matching openings is shown as type 1, with its flag byte kept. The
	// neighbours are read through their raw words, so this never recurses.
	if ((word & 0xFF) == 7 && HasAutomapFlag({ megaTile.x - 1, megaTile.y }, AutomapOpeningB >> 8)
	    && HasAutomapFlag({ megaTile.x, megaTile.y - 1 }, AutomapOpeningA >> 8))
		return static_cast<uint16_t>((word & 0xFF00) | 1);
	return word;
}

bool HasAutomapFlag(Point megaTile, uint8_t flags)
{
	if (!InAutomap(megaTile))
		return false;
	return ((RawAutomapWord(megaTile) >> 8) & flags) != 0;
}

uint16_t GetAutomapTypeView(Point megaTile)
{
	const int x = megaTile.x;
	const int y = megaTile.y;
	// The row and column at -1 lie outside the grid and show a border of dirt beside explored edge
	// mega-tiles. It is left out where the edge mega-tile and both its neighbours along the edge
	// are dirt already. The corner (-1, -1) falls through to the next test and gives 0.
	if (x == -1 && y >= 0 && y < AutomapSize) {
		if (AutomapView[0][y] == 0)
			return 0;
		const bool inside = y - 1 >= 0 && y + 1 < AutomapSize;
		if (inside && HasAutomapFlag({ 0, y - 1 }, DirtFlag) && HasAutomapFlag({ 0, y }, DirtFlag) && HasAutomapFlag({ 0, y + 1 }, DirtFlag))
			return 0;
		return AutomapDirt;
	}
	if (y == -1) {
		if (x < 0 || x >= AutomapSize || AutomapView[x][0] == 0)
			return 0;
		if (HasAutomapFlag({ x - 1, 0 }, DirtFlag) && HasAutomapFlag({ x, 0 }, DirtFlag) && HasAutomapFlag({ x + 1, 0 }, DirtFlag))
			return 0;
		return AutomapDirt;
	}
	if (!InAutomap(megaTile) || AutomapView[x][y] == 0)
		return 0;
	return GetAutomapType(megaTile);
}

int AutomapScaleFactor()
{
	if (CurrentAutomapType == AutomapType::Minimap)
		return MinimapScale;
	// Multiplied before dividing to lose less: zoom 3 at scale 50 gives 150 / 4 = 37.
	return GetEffectiveZoomLevel() * AutomapScale / 4;
}

int AutomapLength(uint8_t n)
{
	return AutomapScaleFactor() * n / 100;
}

Displacement AutomapDisplacement(int8_t p, int8_t q)
{
	const int scale = AutomapScaleFactor();
	// Division truncates toward zero, so opposite offsets stay symmetric: at scale 50, 3 gives 1
	// and -3 gives -1.
	return { p * scale / 100, q * scale / 100 };
}

} // namespace morvellian

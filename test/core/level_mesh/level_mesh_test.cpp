// The level mesh's rebuild rule: no graphics, no mesh; the level hash and what it covers; palette cycling
// by level type; the shown palette's fades left out, the brightness taken in; door options and placement
// reloads marking the mesh dirty; the piece images kept across a door's rebuild; the build's log lines;
// and the ground height on stairs.
#include <cmath>
#include <cstdlib>
#include <span>
#include <vector>

#include "core/host_interface/log_capture.hpp"
#include "core/level_mesh/level_mesh_fixture.hpp"
#include "palette/palette.hpp"
#include "hd_packs/dungeon_cels.hpp"
#include "levels/level_pieces.hpp"
#include "world/world_ids.hpp"

namespace morvellian {
namespace {

using namespace level_art_fixture;

const std::vector<std::string> DoorRoom = { "#####", "#####", "#.L.#", "#####", "#####" };

/// A wall tile of the atlas whose bottom texel has the grey `colour`, opaque.
bool HasWallOf(uint8_t colour)
{
	for (const AtlasTile &tile : WallTiles) {
		const size_t bottom = (static_cast<size_t>(wallTexelHeight) - 1) * 32 * 4;
		if (tile.pixels[bottom] == colour && tile.pixels[bottom + 3] == 255)
			return true;
	}
	return false;
}

class LevelMeshRebuildTest : public LevelMeshTest {
public:
	void SetUp() override
	{
		LevelMeshTest::SetUp();
		BuildTileMap(50, 50, DoorRoom);
		door = services.AddObject(OBJ_L1LDOOR, 52, 52);
	}
	bool Step()
	{
		UpdateLevelPaletteTable();
		return BuildLevelMesh3D(state);
	}
	int door = -1;
	std::vector<uint8_t> artCopy;
};

TEST_F(LevelMeshRebuildTest, NothingIsBuiltWithoutLevelGraphics)
{
	ASSERT_TRUE(Step());
	const size_t vertices = state.mesh.vertices.size();
	const int32_t generation = state.generation;
	services.art = {};
	MarkLevelMeshDirty();
	EXPECT_FALSE(Step());
	services.art = art->Art();
	const uint8_t micros = MicroTileCount;
	MicroTileCount = 0;
	EXPECT_FALSE(Step());
	MicroTileCount = micros;
	EXPECT_EQ(state.mesh.vertices.size(), vertices) << "the previous mesh stays";
	EXPECT_EQ(state.generation, generation);
	EXPECT_TRUE(Step()) << "the dirty mark waits for the graphics";
}

TEST_F(LevelMeshRebuildTest, EveryPartOfTheLevelStateRebuildsWhenItChanges)
{
	ASSERT_TRUE(Step());
	const struct {
		const char *name;
		void (*change)(LevelMeshRebuildTest &);
	} changes[] = {
		// Writers of the grids note that they wrote.
		{ "a piece", [](LevelMeshRebuildTest &) {
		     PieceMap[10][10] = piece::WallA;
		     NotePieceGridsWritten();
		 } },
		{ "an arch", [](LevelMeshRebuildTest &) {
		     SpecialPieceMap[10][11] = 3;
		     NotePieceGridsWritten();
		 } },
		{ "the level number", [](LevelMeshRebuildTest &) { CurrentLevel = 2; } },
		{ "the set-level flag", [](LevelMeshRebuildTest &) { OnSetLevel = true; } },
		{ "the palette", [](LevelMeshRebuildTest &) { LogicalPalette[7].r ^= 1; } },
		{ "the door opening", [](LevelMeshRebuildTest &t) { t.services.objects[t.door].state = 1; } },
		{ "the sector map appearing", [](LevelMeshRebuildTest &) { SurvivorsModeActive = SurvivorsSectorMapActive = true; } },
		{ "the sector window moving", [](LevelMeshRebuildTest &) { SurvivorsSectorOriginX = 4; } },
		{ "the tile graphics", [](LevelMeshRebuildTest &t) {
		     t.artCopy.assign(t.services.art.data, t.services.art.data + t.services.art.size);
		     t.services.art = { t.artCopy.data(), t.artCopy.size() };
		 } },
	};
	for (const auto &c : changes) {
		SCOPED_TRACE(c.name);
		ASSERT_FALSE(Step()) << "nothing changed yet";
		const int32_t generation = state.generation;
		c.change(*this);
		EXPECT_TRUE(Step());
		EXPECT_EQ(state.generation, generation + 1);
	}
	// A write that leaves the grids as they were rebuilds nothing.
	PieceMap[10][10] = piece::WallA;
	NotePieceGridsWritten();
	EXPECT_FALSE(Step());
	// Objects that are no doors are not part of the hash.
	services.AddObject(OBJ_L1LIGHT, 51, 52);
	services.objects.back().state = 5;
	EXPECT_FALSE(Step());
	SurvivorsSectorOriginX = 0;
	SurvivorsModeActive = SurvivorsSectorMapActive = false;
}

TEST_F(LevelMeshRebuildTest, PaletteCyclingAloneRebuildsOnlyTheLevelsWhosePaletteCounts)
{
	const struct {
		int8_t type;
		bool rebuilds;
	} cases[] = {
		{ DTYPE_CATHEDRAL, true },
		{ DTYPE_CATACOMBS, true },
		{ DTYPE_CAVES, false },
		{ DTYPE_HELL, false },
		{ DTYPE_HIVE, false },
		{ DTYPE_CRYPT, false },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(static_cast<int>(c.type));
		LoadArt(c.type);
		BuildTileMap(50, 50, DoorRoom);
		ASSERT_TRUE(Step());
		for (int frame = 0; frame < 3; ++frame) {
			LogicalPalette[200 + frame].g ^= 0x10;
			EXPECT_EQ(Step(), c.rebuilds) << "frame " << frame;
		}
	}
}

TEST_F(LevelMeshRebuildTest, TheShownPalettesFadesNeitherRebuildNorColourTheLevel)
{
	ASSERT_TRUE(Step());
	// Fades to black and the loading screen's colours change only the shown palette.
	SystemPalette.fill({ 0, 0, 0, 255 });
	EXPECT_FALSE(Step()) << "a fade to black";
	SystemPalette.fill({ 1, 88, 97, 255 });
	EXPECT_FALSE(Step()) << "the loading screen's palette";
	// A level built while the shown palette is black (the game's first frames) has the level's colours.
	SystemPalette.fill({ 0, 0, 0, 255 });
	MarkLevelMeshDirty();
	ASSERT_TRUE(Step());
	EXPECT_TRUE(HasWallOf(WallAColour));
	EXPECT_EQ(levelPaletteTable[WallAColour][0], WallAColour);
	// The brightness reaches the level's colours and rebuilds it.
	SetBrightnessLevel(50);
	EXPECT_TRUE(Step());
	EXPECT_GT(levelPaletteTable[WallAColour][0], WallAColour);
	SetBrightnessLevel(0);
	EXPECT_TRUE(Step());
	EXPECT_EQ(levelPaletteTable[WallAColour][0], WallAColour);
}

TEST_F(LevelMeshRebuildTest, OpeningADoorKeepsThePieceImagesAndADirtyMarkRedrawsThem)
{
	ASSERT_TRUE(Step());
	ASSERT_TRUE(HasWallOf(WallAColour));
	// The wall art changes in place: the same graphics to the level mesh.
	const uint16_t frame = PieceMicros[piece::WallA][0] & 0xFFF;
	const std::span<const uint8_t> bytes = DungeonFrameBytes(services.art.data, services.art.size, frame);
	std::memset(art->MutableArt() + (bytes.data() - services.art.data), 200, bytes.size());

	services.objects[door].state = 1;
	ASSERT_TRUE(Step());
	EXPECT_TRUE(HasWallOf(WallAColour)) << "the images drawn before are kept";
	EXPECT_FALSE(HasWallOf(200));
	MarkLevelMeshDirty();
	ASSERT_TRUE(Step());
	EXPECT_TRUE(HasWallOf(200)) << "a dirty mark draws the pieces again";
}

TEST_F(LevelMeshRebuildTest, DoorOptionsMarkTheMeshDirtyOnlyWhenTheyChange)
{
	ASSERT_TRUE(Step());
	SetDoorModelMask(1);
	EXPECT_TRUE(Step());
	SetDoorModelMask(1);
	EXPECT_FALSE(Step());

	const struct {
		uint32_t family;
		float width;
		float height;
		bool dirty;
		DoorProfile stored;
	} profiles[] = {
		{ 0, 2.0F, 2.0F, true, { 2.0F, 2.0F } },
		{ 0, 2.0F, 2.0F, false, { 2.0F, 2.0F } },
		{ 0, 0.5F, 3.0F, true, { 1.0F, 2.2F } },
		{ 0, 2.0F, 0.0F, true, { 0, 0 } },
		{ 0, -1.0F, 2.0F, false, { 0, 0 } },
		{ 3, 2.4F, 1.2F, true, { 2.4F, 1.2F } },
		{ 4, 2.0F, 2.0F, false, { 2.4F, 1.2F } },
	};
	for (const auto &p : profiles) {
		SCOPED_TRACE(testing::Message() << p.family << ": " << p.width << " x " << p.height);
		SetDoorProfile(p.family, p.width, p.height);
		EXPECT_EQ(Step(), p.dirty);
		EXPECT_EQ(doorProfiles[std::min(p.family, 3U)], p.stored);
	}
}

TEST_F(LevelMeshRebuildTest, APlacementReloadRebuildsAndEveryRebuildResolvesThePlacementsOnce)
{
	ASSERT_TRUE(Step());
	const int resolved = services.resolvedPlacements;
	EXPECT_FALSE(Step());
	services.placementsReloaded = true;
	EXPECT_TRUE(Step());
	EXPECT_TRUE(Step()) << "a reload of every frame rebuilds every frame";
	services.placementsReloaded = false;
	EXPECT_FALSE(Step());
	EXPECT_EQ(services.resolvedPlacements, resolved + 2);
}

TEST_F(LevelMeshRebuildTest, TheBuildIsLoggedAndTheRollingOriginTracedWhenAsked)
{
	{
		LogCapture log;
		ASSERT_TRUE(Step());
		EXPECT_TRUE(log.Contains("render3d: level mesh 104 vertices, 52 triangles, atlas 2048x192 (4 squares, 3 walls)"))
		    << testing::PrintToString(log.Lines());
		bool traced = false;
		for (const std::string &line : log.Lines())
			traced = traced || line.starts_with("rolling-render");
		EXPECT_FALSE(traced) << "no sector map";
	}
	SurvivorsModeActive = SurvivorsSectorMapActive = true;
	SurvivorsSectorOriginX = 5;
	SurvivorsSectorOriginY = -3;
	setenv("SKARVENDEL_TRACE_ROLLING", "1", 1);
	LogCapture log;
	ASSERT_TRUE(Step());
	unsetenv("SKARVENDEL_TRACE_ROLLING");
	bool traced = false;
	for (const std::string &line : log.Lines())
		traced = traced || (line.starts_with("rolling-render: origin 5,-3 mesh rebuild ") && line.ends_with(" us"));
	EXPECT_TRUE(traced);
	SurvivorsSectorOriginX = SurvivorsSectorOriginY = 0;
	SurvivorsModeActive = SurvivorsSectorMapActive = false;
}

TEST_F(LevelMeshTest, TheGroundRisesOnStairsAndTheSpiralLandingOnly)
{
	std::memset(state.stairKindGrid, 0, sizeof(state.stairKindGrid));
	std::memset(state.stairDirectionGrid, 0, sizeof(state.stairDirectionGrid));
	state.stairKindGrid[20][20] = -1; // down, +X
	state.stairDirectionGrid[20][20] = 0;
	state.stairKindGrid[30][30] = 1; // up, -Z
	state.stairDirectionGrid[30][30] = 3;
	state.stairKindGrid[10][10] = 2; // spiral centred on (11, 10)
	const struct {
		float x;
		float z;
		float height;
	} cases[] = {
		{ 20.5F, 20.5F, -0.48F * 0.625F },
		{ 20.0F, 20.5F, -0.48F * 0.25F }, // the ramp starts a quarter down
		{ 20.99F, 20.5F, -0.48F },
		{ 30.5F, 30.9F, 0.4F * 0.25F },
		{ 30.5F, 30.3F, 0.4F * 0.825F },
		{ 11.0F, 10.5F, 0.8666666F }, // on the landing's top tier
		{ 11.0F, 11.5F, (1.15F / 2.15F) * 0.8666666F },
		{ 11.0F, 9.5F, 0.0F },  // behind the landing's centre line
		{ 14.0F, 10.5F, 0.0F }, // beyond its outer ring
		{ 5.0F, 5.0F, 0.0F },
		{ -0.5F, 3.0F, 0.0F },
		{ 3.0F, 112.0F, 0.0F },
		{ NAN, 3.0F, 0.0F },
	};
	for (const auto &c : cases)
		EXPECT_NEAR(GetLevelGroundHeight(state, c.x, c.z), c.height, 1e-5F) << c.x << ", " << c.z;
}

TEST_F(LevelMeshTest, TheLandingsRingIsFoundAtEveryEdgeOfItsWindow)
{
	// Landings at the grid's corners and edges and one between; the ground near each is the highest ring
	// of the landings whose window (three columns left, two right, three rows up) holds the tile.
	std::memset(state.stairKindGrid, 0, sizeof(state.stairKindGrid));
	std::memset(state.stairDirectionGrid, 0, sizeof(state.stairDirectionGrid));
	const Point landings[] = { { 0, 0 }, { 111, 0 }, { 0, 111 }, { 111, 111 }, { 108, 50 }, { 105, 50 }, { 50, 60 }, { 53, 63 } };
	for (const Point &p : landings)
		state.stairKindGrid[p.y][p.x] = 2;
	const auto ring = [](float x, float z, int r, int c) {
		const float d = std::hypot(x - static_cast<float>(c + 1), z - static_cast<float>(r));
		return z >= static_cast<float>(r) && d < 2.65F ? std::clamp((2.65F - d) / 2.15F, 0.0F, 1.0F) * 0.8666666F : -1.0F;
	};
	int raised = 0;
	for (const Point &p : landings) {
		for (float dz = -1.0F; dz <= 4.0F; dz += 0.5F) {
			for (float dx = -3.5F; dx <= 4.5F; dx += 0.5F) {
				const float x = static_cast<float>(p.x) + dx;
				const float z = static_cast<float>(p.y) + dz;
				if (x < 0 || z < 0 || x >= 112 || z >= 112)
					continue;
				const int tx = static_cast<int>(std::floor(x));
				const int tz = static_cast<int>(std::floor(z));
				float best = -1;
				for (const Point &q : landings)
					if (q.y >= tz - 3 && q.y <= tz && q.x >= tx - 3 && q.x <= tx + 2)
						best = std::max(best, ring(x, z, q.y, q.x));
				const float expected = best >= 0 ? best : 0.0F;
				raised += best > 0 ? 1 : 0;
				EXPECT_EQ(GetLevelGroundHeight(state, x, z), expected) << x << ", " << z;
			}
		}
	}
	EXPECT_GT(raised, 100);
}

TEST_F(LevelMeshTest, TheLandingIndexGivesTheGroundOfTheFullSearchEverywhere)
{
	// Landings at the corners, on every edge, side by side and in a cluster, with ramps beside them: the
	// index marks a tile free exactly when its window holds no landing, and the lookup through the index
	// gives the same height as the search without it at every point of the grid and just outside.
	std::memset(state.stairKindGrid, 0, sizeof(state.stairKindGrid));
	std::memset(state.stairDirectionGrid, 0, sizeof(state.stairDirectionGrid));
	const Point landings[] = { { 0, 0 }, { 111, 0 }, { 0, 111 }, { 111, 111 }, { 55, 0 }, { 0, 40 }, { 111, 70 }, { 80, 111 }, { 108, 50 },
		{ 105, 50 }, { 50, 60 }, { 53, 63 }, { 54, 63 }, { 2, 3 } };
	for (const Point &p : landings)
		state.stairKindGrid[p.y][p.x] = 2;
	const Point ramps[] = { { 51, 60 }, { 53, 64 }, { 1, 0 }, { 110, 111 }, { 20, 20 } };
	for (size_t i = 0; i < std::size(ramps); ++i) {
		state.stairKindGrid[ramps[i].y][ramps[i].x] = i % 2 == 0 ? 1 : -1;
		state.stairDirectionGrid[ramps[i].y][ramps[i].x] = static_cast<uint8_t>(i % 4);
	}
	IndexLevelLandings(state);

	int wrongTiles = 0;
	int freeTiles = 0;
	for (int tz = 0; tz < 112; ++tz) {
		for (int tx = 0; tx < 112; ++tx) {
			bool held = false;
			for (const Point &q : landings)
				held = held || (q.y >= tz - 3 && q.y <= tz && q.x >= tx - 3 && q.x <= tx + 2);
			wrongTiles += (state.landingFreeGrid[tz][tx] != 0) == held ? 1 : 0;
			freeTiles += held ? 0 : 1;
		}
	}
	EXPECT_EQ(wrongTiles, 0);
	EXPECT_GT(freeTiles, 10000);

	// Every point through the index first, then the same points by the full search.
	const float offsets[] = { 0.0F, 0.001F, 0.125F, 0.5F, 0.875F, 0.999F };
	std::vector<std::array<float, 3>> points;
	for (int tz = -1; tz <= 112; ++tz)
		for (int tx = -1; tx <= 112; ++tx)
			for (const float oz : offsets)
				for (const float ox : offsets) {
					const float x = static_cast<float>(tx) + ox;
					const float z = static_cast<float>(tz) + oz;
					points.push_back({ x, z, GetLevelGroundHeight(state, x, z) });
				}
	std::memset(state.landingFreeGrid, 0, sizeof(state.landingFreeGrid));
	const size_t compared = points.size();
	int differing = 0;
	int raised = 0;
	for (const auto &[x, z, indexed] : points) {
		const float searched = GetLevelGroundHeight(state, x, z);
		raised += searched != 0 ? 1 : 0;
		if (indexed != searched && differing++ < 5)
			ADD_FAILURE() << x << ", " << z << ": " << indexed << " indexed, " << searched << " searched";
	}
	EXPECT_GT(raised, 1000);

	// Beyond the grid, infinite or not a number the ground is flat; -0 is the first tile's edge.
	IndexLevelLandings(state);
	const float outside[] = { -INFINITY, -1.0F, -1e-30F, 112.0F, 112.5F, INFINITY, NAN };
	for (const float o : outside)
		for (const float in : { 0.0F, 0.5F, 111.5F })
			EXPECT_EQ(GetLevelGroundHeight(state, o, in) + GetLevelGroundHeight(state, in, o), 0.0F) << o << ", " << in;
	EXPECT_EQ(GetLevelGroundHeight(state, -0.0F, 0.5F), GetLevelGroundHeight(state, 0.0F, 0.5F));
	EXPECT_GT(GetLevelGroundHeight(state, 1.0F, -0.0F), 0.0F);
	EXPECT_GT(GetLevelGroundHeight(state, 111.99999F, 111.99999F), 0.0F); // the last tile, on the corner's landing
	EXPECT_EQ(differing, 0) << "of " << compared;
}

} // namespace
} // namespace morvellian

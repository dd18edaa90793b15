// Dungeon geometry: the arch facings, the vertex and index counts of the fixture maps worked out tile by
// tile, and the special cases: pillars, a door between walls (closed, open, a model door with its
// profile), arches, grates, the spiral landing's floor, placements hiding tiles, arches and doors, and a
// level without stairs.
#include "level_mesh/dungeon_geometry.hpp"

#include <algorithm>
#include <functional>

#include "core/host_interface/log_capture.hpp"
#include "core/level_mesh/level_mesh_fixture.hpp"
#include "world/world_ids.hpp"

namespace morvellian {
namespace {

using namespace level_art_fixture;

using namespace level_art_fixture::maps;

class DungeonGeometryTest : public LevelMeshTest {
public:
	const LevelMesh &BuildMap(const FixtureMap &map)
	{
		if (map.levelType != CurrentLevelType)
			LoadArt(map.levelType);
		ApplyFixtureMap(map, services);
		return Rebuild();
	}

	std::vector<LevelVertex> Select(const std::function<bool(const LevelVertex &)> &keep) const
	{
		std::vector<LevelVertex> selected;
		std::copy_if(state.mesh.vertices.begin(), state.mesh.vertices.end(), std::back_inserter(selected), keep);
		return selected;
	}
	/// The mesh's triangles whose three vertices pass `keep` and whose centre (x, z) passes `centre`.
	std::vector<std::array<LevelVertex, 3>> Triangles(
	    const std::function<bool(const LevelVertex &)> &keep,
	    const std::function<bool(float, float)> &centre = [](float, float) { return true; }) const
	{
		std::vector<std::array<LevelVertex, 3>> found;
		const LevelMesh &mesh = state.mesh;
		for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
			const std::array<LevelVertex, 3> tri { mesh.vertices[mesh.indices[t]], mesh.vertices[mesh.indices[t + 1]], mesh.vertices[mesh.indices[t + 2]] };
			if (std::all_of(tri.begin(), tri.end(), keep) && centre((tri[0].x + tri[1].x + tri[2].x) / 3, (tri[0].z + tri[1].z + tri[2].z) / 3))
				found.push_back(tri);
		}
		return found;
	}
	/// The atlas colour at a triangle's centre.
	std::array<uint8_t, 4> ColourAt(const std::array<LevelVertex, 3> &tri) const
	{
		return AtlasColourAt((tri[0].u + tri[1].u + tri[2].u) / 3, (tri[0].v + tri[1].v + tri[2].v) / 3);
	}
	/// The extent of the selected vertices along one axis (0 x, 1 y, 2 z).
	std::pair<float, float> Extent(const std::vector<LevelVertex> &vertices, int axis) const
	{
		float low = 1e9F;
		float high = -1e9F;
		for (const LevelVertex &v : vertices) {
			const float c = axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
			low = std::min(low, c);
			high = std::max(high, c);
		}
		return { low, high };
	}
};

bool Near(float a, float b)
{
	return std::abs(a - b) < 1e-4F;
}

bool InTile(const LevelVertex &v, int x, int z)
{
	return v.x >= static_cast<float>(x) - 1e-4F && v.x <= static_cast<float>(x + 1) + 1e-4F && v.z >= static_cast<float>(z) - 1e-4F
	    && v.z <= static_cast<float>(z + 1) + 1e-4F;
}

/// A triangle centre test: inside tile (x, z).
std::function<bool(float, float)> InsideTile(int x, int z)
{
	return [x, z](float cx, float cz) { return cx > static_cast<float>(x) && cx < static_cast<float>(x + 1) && cz > static_cast<float>(z) && cz < static_cast<float>(z + 1); };
}

TEST(PieceKindCategoryTest, ArchesFaceByLevelTypeAndKind)
{
	const uint8_t cathedral[] = { 0, 2, 1, 1, 2, 2, 2, 0, 0 };
	const uint8_t catacombs[] = { 0, 2, 2, 1, 1, 0, 0, 0, 0 };
	for (uint8_t kind = 0; kind < 9; ++kind) {
		EXPECT_EQ(PieceKindCategory(DTYPE_CATHEDRAL, kind), cathedral[kind]) << int(kind);
		EXPECT_EQ(PieceKindCategory(DTYPE_CATACOMBS, kind), catacombs[kind]) << int(kind);
		for (const int other : { 0, 3, 4, 5, 6, 200 })
			EXPECT_EQ(PieceKindCategory(static_cast<uint8_t>(other), kind), 0) << other << " " << int(kind);
	}
	EXPECT_EQ(PieceKindCategory(DTYPE_CATHEDRAL, 255), 0);
}

TEST_F(DungeonGeometryTest, FixtureMapsHaveTheirCountedVerticesAndIndices)
{
	// Quads have 4 vertices and 6 indices, the landing's triangles 3 and 3. The counts, tile by tile:
	// pillar: 8 floor tiles with ceilings (16), 12 walls, the pillar's floor, ceiling and 4 sides (6).
	// door: the door tile's floor, ceiling, 2 pushed walls with 4 jambs, lintel 4, leaf 4 (16); the two
	//   tiles beside it a floor, a ceiling and 3 walls each (10). A model door loses its leaf.
	// arch: as the door without a leaf (12 + 10).
	// grate: the grate tile's floor and 8 bars and rails of 4 sides (33), 6 floor tiles (12), 14 walls.
	// spiral: the stair tile's ceiling, 1 wall and two flights (4 x 8 steps and 4 side walls); 5 landing
	//   tiles (10) with 7 walls; the landing's tiers keep 32, 25, 22 and 4 of their 32 segments.
	// catacombs: 23 floors, 25 ceilings, 34 walls, the up and down stairs (16, 12), the closed left
	//   door (16), the arch (12) and the open right door (16).
	const struct {
		const FixtureMap *map;
		size_t quads;
		size_t triangles;
	} cases[] = {
		{ &Pillar, 34, 0 },
		{ &ClosedDoor, 26, 0 },
		{ &OpenDoor, 26, 0 },
		{ &ModelDoor, 22, 0 },
		{ &OtherModelDoor, 26, 0 },
		{ &Arch, 22, 0 },
		{ &Grate, 59, 0 },
		{ &Spiral, 1 + 1 + 36 + 10 + 7, 32 * 3 + (25 + 22 + 4) * 4 },
		{ &Catacomb, 154, 0 },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.map->name);
		const LevelMesh &mesh = BuildMap(*c.map);
		EXPECT_EQ(mesh.vertices.size(), 4 * c.quads + 3 * c.triangles);
		EXPECT_EQ(mesh.indices.size(), 6 * c.quads + 3 * c.triangles);
		const uint32_t highest = *std::max_element(mesh.indices.begin(), mesh.indices.end());
		EXPECT_LT(highest, mesh.vertices.size());
	}
}

TEST_F(DungeonGeometryTest, AnIsolatedWallTileBecomesAPillarThatItsNeighboursDoNotWallOff)
{
	BuildMap(Pillar);
	const auto pillar = Select([](const LevelVertex &v) { return v.ny == 0 && InTile(v, 52, 52) && v.x > 52.1F && v.x < 52.9F; });
	ASSERT_EQ(pillar.size(), 16u);
	EXPECT_EQ(Extent(pillar, 0), (std::pair { 52.3F, 52.7F }));
	EXPECT_EQ(Extent(pillar, 2), (std::pair { 52.3F, 52.7F }));
	EXPECT_EQ(Extent(pillar, 1), (std::pair { 0.0F, LevelWallHeight }));
	// The walls of the neighbours stand on the room's outer edges only.
	const auto walls = Select([](const LevelVertex &v) { return v.ny == 0; });
	for (const LevelVertex &v : walls) {
		const bool outer = Near(v.x, 51) || Near(v.x, 54) || Near(v.z, 51) || Near(v.z, 54);
		EXPECT_TRUE(outer || (v.x > 52.1F && v.x < 52.9F)) << v.x << ", " << v.z;
	}
	EXPECT_EQ(Triangles([](const LevelVertex &v) { return v.ny == -1; }, InsideTile(52, 52)).size(), 2u) << "a ceiling over the pillar";
}

TEST_F(DungeonGeometryTest, ADoorBetweenWallsWidensItsOpeningIntoThem)
{
	auto onDoorTile = [](const LevelVertex &v) { return v.x >= 51.99F && v.x <= 53.01F; };
	auto atDoorEdges = [](const LevelVertex &v) { return Near(v.x, 52) || Near(v.x, 53); };
	const struct {
		const FixtureMap *map;
		float reach;   ///< how far the opening reaches into each wall
		float lintel;  ///< the lintel's underside
		size_t leaves; ///< vertices of the leaf's two broad faces
	} cases[] = { { &ClosedDoor, 0.3F, 2.2F, 8 }, { &ModelDoor, 0.5F, 2.0F, 0 } };
	for (const auto &c : cases) {
		SCOPED_TRACE(c.map->name);
		BuildMap(*c.map);
		const float near = 52 - c.reach;
		const float far = 53 + c.reach;
		EXPECT_EQ(Extent(Select([&](const LevelVertex &v) { return onDoorTile(v) && v.ny == 1 && v.y == 0; }), 2), (std::pair { near, far }));
		// The walls toward the wall tiles stand pushed back, floor to top.
		const auto farWall = Select([&](const LevelVertex &v) { return onDoorTile(v) && v.nz == -1 && Near(v.z, far); });
		ASSERT_EQ(farWall.size(), 4u);
		EXPECT_EQ(Extent(farWall, 1), (std::pair { 0.0F, LevelWallHeight }));
		EXPECT_EQ(Select([&](const LevelVertex &v) { return onDoorTile(v) && v.nz == 1 && Near(v.z, near); }).size(), 4u);
		// Four jambs close the recesses at x = 52 and x = 53; the lintel spans the widened opening.
		EXPECT_EQ(Select([&](const LevelVertex &v) { return v.nx != 0 && atDoorEdges(v) && v.y == 0 && (Near(v.z, near) || Near(v.z, far)); }).size(), 4u);
		const auto lintel = Select([&](const LevelVertex &v) { return v.nx != 0 && atDoorEdges(v) && Near(v.y, c.lintel); });
		ASSERT_EQ(lintel.size(), 4u);
		EXPECT_EQ(Extent(lintel, 2), (std::pair { near, far }));
		const auto leaf = Select([](const LevelVertex &v) { return v.nx != 0 && (Near(v.x, 52.44F) || Near(v.x, 52.56F)); });
		ASSERT_EQ(leaf.size(), c.leaves) << "a model door has no leaf";
		if (!leaf.empty()) {
			EXPECT_EQ(Extent(leaf, 1), (std::pair { 0.0F, c.lintel }));
			EXPECT_EQ(Extent(leaf, 2), (std::pair { near, far }));
		}
	}
}

TEST_F(DungeonGeometryTest, AnOpenDoorSwingsAgainstTheWallAndKeepsItsClosedLeafsLook)
{
	BuildMap(ClosedDoor);
	auto leafFaces = [this](float a, float b) {
		std::vector<size_t> quads;
		for (size_t q = 0; q < state.mesh.vertices.size() / 4; ++q) {
			const LevelVertex &v = state.mesh.vertices[4 * q];
			if (v.nx != 0 && (Near(v.x, a) || Near(v.x, b)))
				quads.push_back(q);
		}
		return quads;
	};
	const std::vector<size_t> closed = leafFaces(52.44F, 52.56F);
	ASSERT_EQ(closed.size(), 2u);
	EXPECT_EQ(QuadColour(closed[0]), Grey(WallBColour)) << "the leaf shows the door piece's wall face";

	// The door opens and its tile takes another piece, as opened doors do.
	services.objects[0].state = 1;
	PieceMap[52][52] = piece::WallA;
	ASSERT_TRUE(BuildLevelMesh3D(state));
	const auto open = Select([](const LevelVertex &v) { return v.nz != 0 && (Near(v.z, 51.72F) || Near(v.z, 51.82F)); });
	ASSERT_EQ(open.size(), 8u);
	EXPECT_EQ(Extent(open, 0), (std::pair { 52.5F, 54.1F }));
	const std::vector<size_t> swung = [&] {
		std::vector<size_t> quads;
		for (size_t q = 0; q < state.mesh.vertices.size() / 4; ++q) {
			const LevelVertex &v = state.mesh.vertices[4 * q];
			if (v.nz != 0 && Near(v.z, 51.82F))
				quads.push_back(q);
		}
		return quads;
	}();
	ASSERT_FALSE(swung.empty());
	EXPECT_EQ(QuadColour(swung[0]), Grey(WallBColour)) << "not the wall art of the piece the open door shows now";
	EXPECT_EQ((state.mesh.vertices[4 * swung[0]].packed >> 8) & 0xFF, 115u);
}

TEST_F(DungeonGeometryTest, AGrateStandsWithoutACeilingAndNoWallFacesItAcrossItsAxis)
{
	BuildMap(Grate);
	EXPECT_TRUE(Triangles([](const LevelVertex &v) { return v.ny == -1; }, InsideTile(52, 52)).empty());
	EXPECT_EQ(Triangles([](const LevelVertex &v) { return v.ny == 1 && v.y == 0; }, InsideTile(52, 52)).size(), 2u);
	// Walls toward the grate across z would stand in the planes z = 52 and z = 53 between x 52 and 53.
	EXPECT_TRUE(Triangles([](const LevelVertex &v) { return v.nz != 0 && (v.packed & 0x10000) == 0; },
	    [](float x, float z) { return x > 52 && x < 53 && (Near(z, 52) || Near(z, 53)); })
	                .empty());
	EXPECT_EQ(Triangles([](const LevelVertex &v) { return v.nz != 0 && (v.packed & 0x10000) == 0; },
	              [](float x, float z) { return x > 51 && x < 52 && Near(z, 52); })
	              .size(),
	    2u)
	    << "the wall beside the grate still faces its neighbour";
	const auto bars = Select([](const LevelVertex &v) { return (v.packed & 0x10000) != 0; });
	EXPECT_EQ(bars.size(), 8u * 16);
	EXPECT_EQ(Extent(bars, 2), (std::pair { 52.453F, 52.547F }));
	EXPECT_EQ(Extent(bars, 0), (std::pair { 52.0F, 53.0F }));
}

TEST_F(DungeonGeometryTest, TheSpiralLandingsSurroundingsTakeTheLandingFloor)
{
	BuildMap(Spiral);
	// The floors of the pieces beside the spiral stair sample the square of piece 3.
	const auto floors = Triangles([](const LevelVertex &v) { return v.ny == 1 && v.y == 0 && (v.packed & 0x20000) == 0; });
	ASSERT_EQ(floors.size(), 5u * 2);
	for (const auto &tri : floors)
		EXPECT_EQ(ColourAt(tri), Grey(AltFloorColour)) << tri[0].x << ", " << tri[0].z;
	EXPECT_EQ(state.stairKindGrid[52][51], 2);
	EXPECT_NEAR(GetLevelGroundHeight(state, 52.0F, 52.3F), 0.8666666F, 1e-4F);
}

TEST_F(DungeonGeometryTest, PlacementsHideTilesArchesAndDoors)
{
	const LevelMesh &full = BuildMap(ClosedDoor);
	const size_t all = full.vertices.size();
	services.hiddenTiles = { { 51, 52 } };
	EXPECT_EQ(Rebuild().vertices.size(), all - 4 * 4) << "a hidden walkable tile keeps its floor alone";
	services.hiddenTiles = { { 50, 52 } };
	EXPECT_EQ(Rebuild().vertices.size(), all - 4) << "nothing stands on a hidden wall, and no wall faces it";
	services.hiddenTiles.clear();
	services.hiddenArches = { { 52, 52 } };
	EXPECT_EQ(Rebuild().vertices.size(), all - 16) << "no lintel";
	services.hiddenArches.clear();
	services.hiddenObjects = { 0 };
	EXPECT_EQ(Rebuild().vertices.size(), all - 32) << "a hidden closed door has neither lintel nor leaf";
}

TEST_F(DungeonGeometryTest, StairsAreBuiltAndLoggedOnlyAtStairTriggers)
{
	{
		LogCapture log;
		BuildMap(Pillar);
		for (const std::string &line : log.Lines())
			EXPECT_FALSE(line.starts_with("render3d: stairs")) << line;
		EXPECT_TRUE(Select([](const LevelVertex &v) { return (v.packed & 0x20000) != 0; }).empty());
	}
	LogCapture log;
	FixtureMap withExits = Catacomb;
	withExits.triggers.push_back({ 41, 45, TriggerWarpUpToTown }); // not a stair
	withExits.triggers.push_back({ 200, 45, TriggerNextLevel });   // outside the map
	BuildMap(withExits);
	EXPECT_TRUE(log.Contains("render3d: stairs up at 42,42"));
	EXPECT_TRUE(log.Contains("render3d: stairs down at 46,42"));
	EXPECT_EQ(state.stairKindGrid[42][42], 1);
	EXPECT_EQ(state.stairKindGrid[42][46], -1);
	EXPECT_EQ(state.stairKindGrid[45][41], 0);
}

// A floor whose art is of the palette range the level cycles (its water and lava) is marked liquid, so that
// the host's level analysis takes its cells for water: caves (as hell) and crypt cycle 1..31, the nest 1..15,
// the cathedral and the catacombs nothing. The plain floor beside it never is. (The fixture's hell pieces,
// twelve micro tiles high, draw no floor art.) What a piece's floor is follows its art: the same piece
// drawn in another colour on the next level of the same type is judged again.
TEST_F(DungeonGeometryTest, FloorsOfTheCycledPaletteRangeAreMarkedLiquid)
{
	constexpr uint8_t Cycled = 20;
	constexpr uint8_t Plain = 100;
	const struct {
		int8_t type;
		uint8_t colour;
		bool liquid;
	} cases[] = { { DTYPE_CAVES, Cycled, true }, { DTYPE_CAVES, Plain, false }, { DTYPE_CAVES, Cycled, true }, { DTYPE_CRYPT, Cycled, true },
		{ DTYPE_HIVE, Cycled, false }, { DTYPE_CATHEDRAL, Cycled, false }, { DTYPE_CATACOMBS, Cycled, false } };
	for (const auto &c : cases) {
		SCOPED_TRACE(static_cast<int>(c.type) * 1000 + c.colour);
		LoadArt(c.type, [colour = c.colour](LevelArt &art) {
			const uint16_t left = art.AddTriangle(true, colour);
			const uint16_t right = art.AddTriangle(false, colour);
			art.SetPiece(piece::AltFloor, 0, { Micro(left, 2), Micro(right, 3) });
		});
		BuildTileMap(50, 50, { "#####", "#.,.#", "#####" });
		Rebuild();
		const auto floorAt = [&](int x) {
			return Triangles([](const LevelVertex &v) { return v.ny == 1 && v.y == 0; }, InsideTile(x, 51));
		};
		const auto liquid = [](const std::array<LevelVertex, 3> &tri) {
			return std::all_of(tri.begin(), tri.end(), [](const LevelVertex &v) { return (v.packed & LevelLiquidFloorFlag) != 0; });
		};
		const auto pool = floorAt(52), plain = floorAt(51);
		ASSERT_FALSE(pool.empty());
		ASSERT_FALSE(plain.empty());
		EXPECT_EQ(std::all_of(pool.begin(), pool.end(), liquid), c.liquid);
		EXPECT_TRUE(std::none_of(plain.begin(), plain.end(), liquid));
	}
}

} // namespace
} // namespace morvellian

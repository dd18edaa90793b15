// The town in 3D: the tile regions, the roofs, the rebuilt houses, the tree cards and their parts, the
// town builder's classes of tiles and its switches, and the debug dumps.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

#include <SDL.h>
#include <SDL_image.h>

#include "core/level_mesh/level_mesh_fixture.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "level_mesh/level_mesh_dumps.hpp"
#include "level_mesh/roof_pieces.hpp"
#include "level_mesh/town_geometry.hpp"
#include "level_mesh/town_houses.hpp"
#include "level_mesh/town_regions.hpp"
#include "level_mesh/tree_cards.hpp"

namespace morvellian {
namespace {

using namespace level_art_fixture;
// The flat per-tile vectors in these tests hold tile (x, y) at y * N + x, whereas PieceMap is
// indexed [x][y]; mixing the two transposes the map without any error.
constexpr int N = LevelGridSize;

// Takes a snapshot of PieceMap at the moment of the call. A piece placed afterwards doesn't reach
// the returned vector, so lay the tiles first.
std::vector<int32_t> HeightGrid()
{
	std::vector<int32_t> h(N * N);
	for (int y = 0; y < N; ++y) {
		for (int x = 0; x < N; ++x)
			h[y * N + x] = GetPieceShape(PieceMap[x][y]).height;
	}
	return h;
}

// Counts vertices, not quads. A flag of several bits would count a vertex that has just one of
// them.
size_t CountFlag(const LevelMesh &mesh, uint32_t flag)
{
	return static_cast<size_t>(std::count_if(mesh.vertices.begin(), mesh.vertices.end(), [flag](const LevelVertex &v) { return (v.packed & flag) != 0; }));
}

// Each test starts from the whole fixture town and the town art. Tests that need a few tiles in
// isolation lay grass over the grid first and place their own pieces.
class TownTest : public LevelMeshTest {
public:
	void SetUp() override
	{
		LevelMeshTest::SetUp();
		CurrentLevel = 0;
		LoadArt(DTYPE_TOWN);
		BuildFixtureTown(services);
	}
	void TearDown() override
	{
		// The switches are environment variables, so they belong to the process and outlive a
		// test. Clearing them here also covers a test that a failed ASSERT ends early; otherwise
		// the next test would build with them still set.
		for (const char *name : { "MVL_W3D_NO_TOWN_ART", "MVL_W3D_NO_TOWN_CARDS", "MVL_W3D_DUMP_TOWN", "MVL_W3D_DUMP_TREES", "MVL_W3D_DUMP_ATLAS" })
			unsetenv(name);
		LevelMeshTest::TearDown();
	}
};

TEST_F(TownTest, TheFixtureTownStandsInThreeDimensions)
{
	const LevelMesh &mesh = Rebuild();
	ASSERT_FALSE(mesh.vertices.empty());
	EXPECT_GT(CountFlag(mesh, TownHouseFlag), 0u) << "rebuilt houses";
	EXPECT_GT(CountFlag(mesh, TownThinFloorFlag), 0u) << "the fence's floors";
	EXPECT_GT(CountFlag(mesh, TownArtFloorFlag), 0u) << "floors under the town art";
	EXPECT_FALSE(TownArtComposites.empty()) << "the relief of the buildings";
	// Cards are told by the whole low byte being 8, not by a single bit, so CountFlag can't be
	// used here.
	const auto cards = std::count_if(mesh.vertices.begin(), mesh.vertices.end(), [](const LevelVertex &v) { return (v.packed & 0xFF) == 8; });
	EXPECT_GT(cards, 0) << "tree and barrel cards";
	// Dereferencing the result of max_element needs at least one vertex, which the ASSERT on the
	// empty mesh has already ensured.
	const float top = std::max_element(mesh.vertices.begin(), mesh.vertices.end(), [](const LevelVertex &a, const LevelVertex &b) { return a.y < b.y; })->y;
	EXPECT_GT(top, 5.0F) << "the cathedral's tower";
}

TEST_F(TownTest, RegionFinders)
{
	BuildTileMap(0, 0, {}, town_piece::Grass);
	PieceMap[10][10] = town_piece::Fence;
	PieceMap[11][11] = town_piece::Fence; // touches the first only at a corner
	PieceMap[30][30] = town_piece::Barrel;
	std::vector<int32_t> index(N * N);
	std::vector<int32_t> heights = HeightGrid();
	// The barrel's own height is replaced in the copy only; the piece on the map stays solid,
	// which the search for unmarked regions relies on further down.
	heights[30 * N + 30] = 40; // exactly 40 is not low
	const std::vector<TownRegion> low = FindLowSolidRegions(heights, index);
	// Two fences that meet at a corner give two regions, so tiles join through their edges only.
	// The index vector starts zero-filled, which means the -1 at the barrel has to be written by
	// the finder: 0 would name the first region.
	ASSERT_EQ(low.size(), 2u);
	EXPECT_EQ(low[0].tiles, (std::vector<Point> { { 10, 10 } }));
	EXPECT_EQ(index[11 * N + 11], 1);
	EXPECT_EQ(index[30 * N + 30], -1);
	std::vector<uint8_t> marks(N * N, 0);
	// Marking the first fence takes it out. What remains is the second fence and the barrel, since
	// this finder is given no heights and the limit of 40 plays no part.
	marks[10 * N + 10] = 1;
	const std::vector<TownRegion> unmarked = FindUnmarkedSolidRegions(marks, index);
	ASSERT_EQ(unmarked.size(), 2u);
	EXPECT_EQ(unmarked[0].tiles.front(), (Point { 11, 11 }));
	// The index vector still holds the previous result here, so leftovers in it must not influence
	// a search.
	EXPECT_EQ(FindUnmarkedSolidRegions(marks, index).size(), unmarked.size()) << "the same again";

	// One label everywhere: border tiles have 5 matching neighbours, the next ring 8.
	std::vector<int32_t> all(N * N, 7);
	const LabelReference label { all, 7 };
	EXPECT_FALSE(IsInteriorOfLabel(label, 0, 50));
	EXPECT_FALSE(IsInteriorOfLabel(label, 111, 111));
	EXPECT_TRUE(IsInteriorOfLabel(label, 1, 50));
	// A position off the grid counts as not labelled instead of being read from the vector, which
	// is what makes the border tiles fall short of 8 neighbours.
	EXPECT_FALSE(IsLabelAt(label, -1, 0));
	const std::vector<TownRegion> interior = FindInteriorRegions(label, index);
	ASSERT_EQ(interior.size(), 1u);
	// Rows and columns 0 and 111 drop out of the 112, leaving 1..110 on each axis.
	EXPECT_EQ(interior[0].tiles.size(), 110u * 110u);
	EXPECT_EQ(interior[0].minX, 1);
	EXPECT_EQ(interior[0].maxY, 110);
}

TEST_F(TownTest, GabledRoofShapes)
{
	LevelMeshBuilder square;
	EmitGabledRoof(square, 0, 0, 3, 3, 2, 1, 2.2F, 0, 0, 0);
	// Square: the ridge along x; the gables stand in planes x = 0.5 and 2.5.
	std::set<float> gableX;
	for (const LevelBuildVertex &v : square.vertices) {
		if (v.atlasKind == AtlasWallTile)
			gableX.insert(v.vertex.x);
	}
	// The set reduces the gable vertices to their distinct planes. Exact comparison works because
	// 0.5 and 2.5 have exact float values.
	EXPECT_EQ(gableX, (std::set<float> { 0.5F, 2.5F }));

	// One tile wide: run 0.2, rise 0.2, edges 0.3 x k = 0.3 below the eaves.
	LevelMeshBuilder narrow;
	// Half the width is 0.5 and the run takes 0.2 of it, so the roof overhangs by 0.3. At slope 1
	// its edge lies 0.3 under the eaves height of 2.
	EmitGabledRoof(narrow, 0, 0, 3, 1, 2, 1, 2.2F, 0, 0, 0);
	float lowest = 10, highest = 0;
	for (const LevelBuildVertex &v : narrow.vertices) {
		// The shift binds tighter than the mask, so this reads the second byte of packed, the
		// shade. If no vertex matched, lowest would keep its 10 and the check below would fail.
		if ((v.vertex.packed >> 8 & 0xFF) == 0x46 && v.atlasKind == AtlasFloorSquare) {
			lowest = std::min(lowest, v.vertex.y);
		}
		highest = std::max(highest, v.vertex.y);
	}
	EXPECT_NEAR(lowest, 2.0F - 0.3F - 0.14F, 1e-5F) << "the eave board hangs from the roof edge";
	EXPECT_NEAR(highest, 2.2F + 0.08F, 1e-5F) << "the ridge cap above the ridge";

	// Courses: half 1.5, run 1, rise 4/3 make a slope length of 2.5 and three courses (ceil(2.5 - 0.001)).
	LevelMeshBuilder wide;
	// Over the full half width of 1.5 the slope drops 1.5 x 4/3 = 2, and sqrt(1.5² + 2²) = 2.5.
	// The 0.001 taken off before rounding up keeps a length that is whole but for float error from
	// gaining a course.
	EmitGabledRoof(wide, 0, 0, 4, 3, 1, 4.0F / 3.0F, 10, 0, 0, 0);
	size_t shingles = 0;
	// These roofs are emitted as quads of four vertices, so the first vertex of each group stands
	// for its quad. Shingles share their atlas kind with the trim and are told apart by shade
	// alone.
	for (size_t q = 0; q < wide.vertices.size(); q += 4) {
		const uint32_t shade = wide.vertices[q].vertex.packed >> 8 & 0xFF;
		if (wide.vertices[q].atlasKind == AtlasFloorSquare && shade != 0x46 && shade != 0x4F)
			++shingles;
	}
	EXPECT_EQ(shingles, 2u * 4u * 3u) << "two sides of four unit segments, three courses each";

	// Shorter than 0.001 along the ridge: no shingles, boards or cap, but the gables and barge boards.
	LevelMeshBuilder flat;
	EmitGabledRoof(flat, 0, 0, 0.0005F, 0, 1, 1, 2, 0, 0, 0);
	EXPECT_TRUE(std::all_of(flat.vertices.begin(), flat.vertices.end(), [](const LevelBuildVertex &v) {
		const uint32_t shade = v.vertex.packed >> 8 & 0xFF;
		return v.atlasKind == AtlasWallTile || shade == 0x46;
	}));
	// all_of is true for an empty range, so the check above means something only together with
	// this one.
	EXPECT_FALSE(flat.vertices.empty());

	LevelMeshBuilder pyramid;
	EmitPyramidRoof(pyramid, 0, 0, 2, 2, 3, 5, 4);
	// Four sides of one triangle each, unshared: 4 x 3 = 12. An upward normal on each vertex shows
	// that no side is turned inside out.
	ASSERT_EQ(pyramid.vertices.size(), 12u);
	for (const LevelBuildVertex &v : pyramid.vertices)
		EXPECT_GT(v.vertex.ny, 0.0F);
}

TEST_F(TownTest, RoofRectanglesCoverTheBuiltTiles)
{
	std::vector<Point> block;
	for (int y = 5; y <= 6; ++y) {
		for (int x = 3; x <= 5; ++x)
			block.push_back({ x, y });
	}
	EXPECT_EQ(DecomposeRoofRects(block, 3, 5, 5, 6), (std::vector<TileRect> { { 3, 5, 5, 6 } }));
	// An L: the larger arm first, then the rest of the other.
	const std::vector<Point> ell { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 0, 1 }, { 0, 2 } };
	// Rectangles hold inclusive corners. Both arms have three tiles if the shared corner is
	// counted, and the row along x is taken first; that uses up (0, 0) and leaves (0, 1) and (0,
	// 2) for the second rectangle.
	EXPECT_EQ(DecomposeRoofRects(ell, 0, 0, 2, 2), (std::vector<TileRect> { { 0, 0, 2, 0 }, { 0, 1, 0, 2 } }));
	// Nine separate tiles: eight rectangles at most.
	std::vector<Point> spots;
	// The gap of one tile between spots keeps any two from merging, so nine would be needed and
	// the ninth tile stays uncovered.
	for (int i = 0; i < 9; ++i)
		spots.push_back({ 2 * i, 0 });
	EXPECT_EQ(DecomposeRoofRects(spots, 0, 0, 16, 0).size(), 8u);
}

TEST_F(TownTest, AHouseFacadeStandsOnTheTileCentreLines)
{
	BuildTileMap(0, 0, {}, town_piece::Grass);
	std::vector<uint8_t> built(N * N, 0);
	TownRegion house;
	for (int y = 10; y <= 11; ++y) {
		for (int x = 20; x <= 21; ++x) {
			PieceMap[x][y] = town_piece::HouseWall;
			built[y * N + x] = 1;
			house.tiles.push_back({ x, y });
		}
	}
	// The bounds are inclusive and set by hand; they have to agree with the tiles listed and with
	// the marks in built.
	house.minX = 20, house.maxX = 21, house.minY = 10, house.maxY = 11;
	LevelMeshBuilder builder;
	BuildTownHouseGeometry(state, builder, house, built, false);
	// The +x side: two quads in the plane x = 21.5 spanning z 10.5..11.5 together.
	float low = 100, high = -100;
	size_t quads = 0;
	for (size_t q = 0; q + 3 < builder.vertices.size(); q += 4) {
		const LevelVertex &v = builder.vertices[q].vertex;
		if (v.nx != 1.0F || builder.vertices[q].atlasKind != AtlasWallTile || v.packed != ShadeBits(1.6F))
			continue; // the gable in the same plane is no facade
		++quads;
		for (size_t i = q; i < q + 4; ++i) {
			// The footprint's tiles reach x = 22 and z 10..12, but the wall stands on the centre
			// line of the last column, half a tile further in, and its ends stop at the centres of
			// rows 10 and 11.
			EXPECT_FLOAT_EQ(builder.vertices[i].vertex.x, 21.5F);
			low = std::min(low, builder.vertices[i].vertex.z);
			high = std::max(high, builder.vertices[i].vertex.z);
		}
	}
	EXPECT_EQ(quads, 2u);
	EXPECT_FLOAT_EQ(low, 10.5F);
	EXPECT_FLOAT_EQ(high, 11.5F);
}

TEST_F(TownTest, TheTownBuilderClassesItsTiles)
{
	const LevelMesh &mesh = Rebuild();
	// The fence's floors carry the thin flag; no house geometry stands on them.
	bool fenceFloor = false;
	for (const LevelVertex &v : mesh.vertices) {
		if ((v.packed & TownThinFloorFlag) != 0 && std::floor(v.x) == 25 && std::floor(v.z) == 75)
			fenceFloor = true;
	}
	EXPECT_TRUE(fenceFloor);
	// The towner at (33, 21) keeps the house at 30..32 x 20..22 from building its east column: the floor
	// of (32, 21) stays, while (31, 21) is built.
	const auto floorAt = [&mesh](float cx, float cz) {
		// Vertices 0 and 2 are opposite corners, so their mean is the quad's centre; halves are
		// exact in float and compare with ==. House and town-art quads are left out because they
		// could lie at the same height and pass for a plain floor.
		for (size_t q = 0; q + 3 < mesh.vertices.size(); q += 4) {
			const LevelVertex *v = &mesh.vertices[q];
			if (v[0].ny == 1.0F && v[0].y == 0 && (v[0].packed & (TownHouseFlag | TownArtFloorFlag)) == 0 && (v[0].x + v[2].x) / 2 == cx
			    && (v[0].z + v[2].z) / 2 == cz)
				return true;
		}
		return false;
	};
	EXPECT_TRUE(floorAt(32.5F, 21.5F));
	EXPECT_FALSE(floorAt(31.5F, 21.5F));

	setenv("MVL_W3D_NO_TOWN_ART", "1", 1);
	// Rebuild returns a reference, so the count is copied before another build can change the mesh
	// behind it.
	const size_t withArt = mesh.indices.size();
	const LevelMesh &plain = Rebuild();
	EXPECT_TRUE(TownArtComposites.empty());
	EXPECT_EQ(CountFlag(plain, TownArtFloorFlag), 0u);
	EXPECT_LT(plain.indices.size(), withArt);
	// The first switch is still set, so this build has neither the town art nor the cards.
	setenv("MVL_W3D_NO_TOWN_CARDS", "1", 1);
	const LevelMesh &bare = Rebuild();
	EXPECT_EQ(std::count_if(bare.vertices.begin(), bare.vertices.end(), [](const LevelVertex &v) { return (v.packed & 0xFF) == 8; }), 0);
}

TEST_F(TownTest, AHouseReplacedByAPlacementKeepsItsFloorsAndTurnsTheTownArtOff)
{
	// One hidden tile is enough: the whole house it belongs to goes, and the relief goes for the
	// entire town.
	services.hiddenTiles.insert({ 21, 21 });
	const LevelMesh &mesh = Rebuild();
	EXPECT_TRUE(TownArtComposites.empty());
	EXPECT_EQ(CountFlag(mesh, TownArtFloorFlag), 0u);
	for (const LevelVertex &v : mesh.vertices) {
		if ((v.packed & TownHouseFlag) != 0) {
			// The box is the house's 20..24 x 20..23 widened by 0.1, so vertices exactly on its
			// outline are caught too. Only vertices with the house flag are tested, as floors may
			// remain there.
			EXPECT_FALSE(v.x > 19.9F && v.x < 24.1F && v.z > 19.9F && v.z < 23.1F) << "no geometry of the hidden house";
		}
	}
}

TEST_F(TownTest, TreeCards)
{
	BuildTileMap(0, 0, {}, town_piece::Grass);
	PieceMap[10][10] = town_piece::Tree;
	std::vector<uint8_t> mask(N * N, 0), covered(N * N, 0), coveredCluster(N * N, 0);
	std::vector<int32_t> groups(N * N, -1);
	mask[10 * N + 10] = 1;
	const std::vector<int32_t> heights = HeightGrid();
	LevelMeshBuilder lone;
	// A group of -1 means the tile belongs to none. The last vector is an output: the build writes
	// the covered cluster's tiles into it, as the check after the second build shows.
	BuildTreeCards(lone, { mask, heights, groups, covered, coveredCluster });
	ASSERT_FALSE(lone.vertices.empty()) << "a lone open card tile anchors itself";
	for (const LevelBuildVertex &v : lone.vertices) {
		EXPECT_EQ(v.atlasKind, AtlasTreeTile);
		EXPECT_EQ(v.vertex.packed & 0x80, 0u);
		// This is 1 / sqrt(2): the card stands across the grid's diagonal, not along either axis.
		EXPECT_FLOAT_EQ(v.vertex.nx, 0.70710677F);
	}
	covered[10 * N + 10] = 1;
	LevelMeshBuilder hidden;
	BuildTreeCards(hidden, { mask, heights, groups, covered, coveredCluster });
	// Covered cards are still emitted, but bit 0x80 is set in each of their vertices.
	EXPECT_TRUE(std::all_of(hidden.vertices.begin(), hidden.vertices.end(), [](const LevelBuildVertex &v) { return (v.vertex.packed & 0x80) != 0; }));
	EXPECT_EQ(coveredCluster[10 * N + 10], 1);

	// The trunk's parts: rows above the floor come from the art without floor; the lowest rows grow from
	// the trunk into the floor diamond where their colour is the tree's.
	const CardTile tile { 10, 10, static_cast<uint16_t>(town_piece::Tree) };
	// The part is measured from the anchor, here the tile itself, hence 0 across and 0 back. Each
	// row mask has one bit per column, so 0x3FF picks columns 0..9 of the lowest row.
	const std::vector<CardPart> parts = BuildTreeCardParts({ &tile, 1 }, 10, 10);
	ASSERT_EQ(parts.size(), 1u);
	EXPECT_EQ(parts[0].across, 0);
	EXPECT_EQ(parts[0].back, 0);
	EXPECT_NE(parts[0].rowMasks[31], 0u) << "the tree-coloured soil under the trunk grows into the card";
	EXPECT_EQ(parts[0].rowMasks[31] & 0x3FFu, 0u) << "columns away from the trunk stay floor";
}

TEST_F(TownTest, CardClustersShareAnchors)
{
	BuildTileMap(0, 0, {}, town_piece::Grass);
	std::vector<uint8_t> mask(N * N, 0), covered(N * N, 0), coveredCluster(N * N, 0);
	std::vector<int32_t> groups(N * N, -1);
	// A group of two tiles far apart in one cluster (joined through a third): one anchor for the group.
	for (const Point &p : { Point { 10, 10 }, Point { 11, 11 }, Point { 12, 12 } }) {
		PieceMap[p.x][p.y] = town_piece::Tree;
		mask[p.y * N + p.x] = 1;
	}
	// The tile between them stays without a group. The three touch only at corners, so clusters
	// join across corners, unlike the low solid regions.
	groups[10 * N + 10] = 4;
	groups[12 * N + 12] = 4;
	unsetenv("MVL_W3D_DUMP_TREES");
	// The process id in the name keeps test runs going on at the same time out of each other's
	// folder.
	const std::string folder = (std::filesystem::temp_directory_path() / ("trees-" + std::to_string(::getpid()))).string();
	std::filesystem::create_directories(folder);
	setenv("MVL_W3D_DUMP_TREES", folder.c_str(), 1);
	LevelMeshBuilder builder;
	BuildTreeCards(builder, { mask, HeightGrid(), groups, covered, coveredCluster });
	// The group's anchor is (12, 12); (11, 11) is two diagonals behind it and attaches to it as well.
	EXPECT_TRUE(std::filesystem::exists(folder + "/tree_12_12.ppm"));
	// Each anchor writes its own image, so a single file proves a single anchor.
	EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator {}), 1);
	std::ifstream image(folder + "/tree_12_12.ppm", std::ios::binary);
	std::string magic;
	int w = 0, h = 0;
	image >> magic >> w >> h;
	EXPECT_EQ(magic, "P6");
	// Evaluated from left to right this is 128. All three tiles lie on one diagonal and have
	// across 0, so a panel is (0 - 0 + 2) x 32 = 64 wide.
	EXPECT_EQ(w, 2 * (2 + 0 + 2) * 32 / 2 * 2 / 2) << "two panels of (max across - min across + 2) x 32";
	// The 4 is how far (10, 10) lies behind the anchor in x + y: 24 - 20. The height is 4 x 16 +
	// 256 = 320.
	EXPECT_EQ(h, 4 * 16 + 256);
	std::filesystem::remove_all(folder);
	// An empty value differs from an unset one, yet it must not bring the removed folder back.
	setenv("MVL_W3D_DUMP_TREES", "", 1);
	LevelMeshBuilder quiet;
	BuildTreeCards(quiet, { mask, HeightGrid(), groups, covered, coveredCluster });
	EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(TownTest, DebugDumps)
{
	const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("dumps-" + std::to_string(::getpid()));
	std::filesystem::create_directories(folder);
	// The atlas value is a prefix to which the dump adds "_0.ppm", while the town value is the
	// complete file name.
	setenv("MVL_W3D_DUMP_ATLAS", (folder / "atlas").c_str(), 1);
	setenv("MVL_W3D_DUMP_TOWN", (folder / "town.csv").c_str(), 1);
	const LevelMesh &mesh = Rebuild();
	std::ifstream table(folder / "town.csv");
	std::string line;
	size_t lines = 0;
	// The header is read separately so that the loop counts tiles only: 112 x 112 = 12544.
	std::getline(table, line);
	EXPECT_EQ(line, "x,y,piece,solid,heightPx,density,r,g,b,faces,blockMissile");
	while (std::getline(table, line))
		++lines;
	EXPECT_EQ(lines, 12544u);
	// Read back by SDL_image's own reader: the atlas size, magenta where the atlas is transparent, the
	// colour elsewhere.
	SDL_Surface *loaded = IMG_Load((folder / "atlas_0.ppm").c_str());
	ASSERT_NE(loaded, nullptr) << IMG_GetError();
	// Converting to RGB24 fixes the layout at three bytes in the order r, g, b, whatever format
	// the loader chose.
	SDL_Surface *image = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB24, 0);
	SDL_FreeSurface(loaded);
	ASSERT_NE(image, nullptr);
	EXPECT_EQ(image->w, mesh.atlasWidth);
	EXPECT_EQ(image->h, mesh.atlasHeight);
	bool sawTransparent = false, sawOpaque = false;
	for (int y = 0; y < image->h; ++y) {
		for (int x = 0; x < image->w; ++x) {
			// Surface rows start pitch bytes apart, which may be more than 3 x width; the atlas
			// rows follow each other without padding at four bytes a pixel.
			const uint8_t *rgb = static_cast<const uint8_t *>(image->pixels) + static_cast<ptrdiff_t>(y) * image->pitch + x * 3;
			const uint8_t *rgba = &mesh.atlasPixels[(static_cast<size_t>(y) * mesh.atlasWidth + x) * 4];
			if (rgba[3] == 0) {
				sawTransparent = true;
				// ASSERT stops at the first wrong pixel; EXPECT could print a message for each one
				// in the atlas.
				ASSERT_EQ(std::vector<uint8_t>(rgb, rgb + 3), (std::vector<uint8_t> { 255, 0, 255 })) << x << "," << y;
			} else {
				sawOpaque = true;
				ASSERT_EQ(std::vector<uint8_t>(rgb, rgb + 3), std::vector<uint8_t>(rgba, rgba + 3)) << x << "," << y;
			}
		}
	}
	SDL_FreeSurface(image);
	// Without both kinds of pixel, one of the two comparisons would never have run.
	EXPECT_TRUE(sawTransparent && sawOpaque);
	// The table from the first build has to go first, or the check below would find that one.
	std::filesystem::remove(folder / "town.csv");
	setenv("MVL_W3D_DUMP_TOWN", "", 1);
	Rebuild();
	EXPECT_FALSE(std::filesystem::exists(folder / "town.csv")) << "an empty value logs but writes no table";
	std::filesystem::remove_all(folder);
}

} // namespace
} // namespace morvellian

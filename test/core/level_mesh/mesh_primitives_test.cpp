// The mesh primitives: texel coordinates of flat and wall quads, corners and shade words, boxes with and
// without a top, the grate's one wall tile, and the wall-cell test.
#include "level_mesh/mesh_primitives.hpp"

#include <vector>

#include "core/level_mesh/level_mesh_fixture.hpp"

namespace morvellian {
namespace {

struct Corner {
	float x, y, z, u, v;
};

std::vector<Corner> CornersOf(const LevelMeshBuilder &builder, size_t first = 0)
{
	std::vector<Corner> corners;
	for (size_t i = first; i < builder.vertices.size(); ++i) {
		const LevelBuildVertex &b = builder.vertices[i];
		corners.push_back({ b.vertex.x, b.vertex.y, b.vertex.z, b.texelU, b.texelV });
	}
	return corners;
}

void ExpectCorners(const std::vector<Corner> &actual, const std::vector<Corner> &expected)
{
	ASSERT_EQ(actual.size(), expected.size());
	for (size_t i = 0; i < expected.size(); ++i) {
		EXPECT_NEAR(actual[i].x, expected[i].x, 1e-5F) << i;
		EXPECT_NEAR(actual[i].y, expected[i].y, 1e-5F) << i;
		EXPECT_NEAR(actual[i].z, expected[i].z, 1e-5F) << i;
		EXPECT_NEAR(actual[i].u, expected[i].u, 1e-4F) << i;
		EXPECT_NEAR(actual[i].v, expected[i].v, 1e-4F) << i;
	}
}

class MeshPrimitivesTest : public ::testing::Test {
public:
	void SetUp() override
	{
		ResetAtlasTileCaches();
		wallTexelHeight = 160;
	}
	void TearDown() override { ResetAtlasTileCaches(); }
	LevelMeshBuilder builder;
};

TEST_F(MeshPrimitivesTest, FlatQuadsMapATileTo32TexelsInsideTheCell)
{
	EmitFlatQuad(builder, 3.25F, 7.5F, 4, 8, 0, true, 5, 1.0F, 0x20000);
	ExpectCorners(CornersOf(builder),
	    { { 3.25F, 0, 7.5F, 8.02F, 16.02F }, { 4, 0, 7.5F, 31.98F, 16.02F }, { 4, 0, 8, 31.98F, 31.98F }, { 3.25F, 0, 8, 8.02F, 31.98F } });
	EXPECT_EQ(builder.indices, (std::vector<uint32_t> { 0, 1, 2, 0, 2, 3 }));
	const LevelBuildVertex &first = builder.vertices[0];
	EXPECT_EQ(first.atlasKind, AtlasFloorSquare);
	EXPECT_EQ(first.atlasIndex, 5);
	EXPECT_EQ(first.vertex.packed, 0x20000u | 128u << 8);
	EXPECT_EQ(first.vertex.ny, 1.0F);

	// A ceiling faces down; a quad wider than a tile repeats its square.
	EmitFlatQuad(builder, 2, 2, 4, 3, 2.6F, false, 1, 0.45F, 32);
	ExpectCorners(CornersOf(builder, 4), { { 2, 2.6F, 2, 0.02F, 0.02F }, { 4, 2.6F, 2, 63.98F, 0.02F }, { 4, 2.6F, 3, 63.98F, 31.98F }, { 2, 2.6F, 3, 0.02F, 31.98F } });
	EXPECT_EQ(builder.vertices[4].vertex.ny, -1.0F);
	EXPECT_EQ(builder.vertices[4].vertex.packed, 32u | 57u << 8);
	EXPECT_EQ(builder.indices.back(), 7u);
}

TEST_F(MeshPrimitivesTest, WallQuadsShowTheWallTileFromTheBottomOfItsCell)
{
	WallTiles.push_back({ 1, 160, {} });
	WallTiles.push_back({ 1, 100, {} });
	const Vec3 normal { 0, 0, 1 };
	// A full-height face of a tile as tall as its cell, in the plane x = 5 from z = 8 to z = 7.
	EmitWallQuad(builder, false, 5, 7, 8, 0, 2.6F, 2.6F, { 1, 0, 0 }, 0, 160, 1.0F, 0, 32, 0);
	ExpectCorners(CornersOf(builder), { { 5, 2.6F, 8, 0.02F, 0.02F }, { 5, 2.6F, 7, 31.98F, 0.02F }, { 5, 0, 7, 31.98F, 159.98F }, { 5, 0, 8, 0.02F, 159.98F } });
	// A half-height face of a 100-texel tile in the plane z = 4 from x = 1 to x = 2, u clamped.
	EmitWallQuad(builder, true, 4, 1, 2, 0, 1.3F, 2.6F, normal, 1, 160, 0.8F, -5, 40, 0x10000);
	ExpectCorners(CornersOf(builder, 4), { { 1, 1.3F, 4, 0.02F, 110.02F }, { 2, 1.3F, 4, 31.98F, 110.02F }, { 2, 0, 4, 31.98F, 159.98F }, { 1, 0, 4, 0.02F, 159.98F } });
	EXPECT_EQ(builder.vertices[4].vertex.packed, 0x10000u | 102u << 8);
	EXPECT_EQ(builder.vertices[4].vertex.nz, 1.0F);
	// The default wall is measured as a full cell and keeps its index -1.
	EmitWallQuad(builder, true, 4, 1, 2, 1.3F, 2.6F, 2.6F, normal, -1, 160, 1.0F, 0, 32, 0);
	EXPECT_EQ(builder.vertices[8].atlasIndex, -1);
	EXPECT_EQ(builder.vertices[8].atlasKind, AtlasWallTile);
	EXPECT_NEAR(builder.vertices[8].texelV, 0.02F, 1e-4F);
	EXPECT_NEAR(builder.vertices[10].texelV, 80 - 0.02F, 1e-4F);
}

TEST_F(MeshPrimitivesTest, WallRowsStayInsideTheCellPastEitherEndOfTheMapping)
{
	// Both heights above the mapped height take the top row, both below 0 the bottom one, each 0.02
	// inside the cell: a row on the cell's edge rounds into the atlas cell beside it.
	const struct {
		float y0, y1, fullHeight;
		float top, bottom;
	} cases[] = {
		{ 1.3F, 1.52F, 1.0F, 0.02F, 0.02F },
		{ 2.6F, 3.0F, 2.6F, 0.02F, 0.02F },
		{ -0.48F, 0.0F, 1.0F, 159.98F, 159.98F },
		{ -0.36F, -0.24F, 1.0F, 159.98F, 159.98F },
		{ 0.5F, 1.3F, 1.0F, 0.02F, 80 - 0.02F },
	};
	for (const auto &c : cases) {
		const WallTexelRows rows = WallRowsFor(c.y0, c.y1, c.fullHeight, -1, 160);
		EXPECT_NEAR(rows.top, c.top, 1e-4F) << c.y0 << " to " << c.y1;
		EXPECT_NEAR(rows.bottom, c.bottom, 1e-4F) << c.y0 << " to " << c.y1;
	}
	// A quad given its rows shows them whatever its heights.
	EmitWallQuadRows(builder, true, 4, 1, 2, 1.3F, 1.52F, WallRowsFor(0, 0.22F, 1.0F, -1, 160), { 0, 0, 1 }, -1, 0.6F, 0, 32, 0x20000);
	ExpectCorners(CornersOf(builder),
	    { { 1, 1.52F, 4, 0.02F, 124.82F }, { 2, 1.52F, 4, 31.98F, 124.82F }, { 2, 1.3F, 4, 31.98F, 159.98F }, { 1, 1.3F, 4, 0.02F, 159.98F } });
	EXPECT_EQ(builder.vertices[0].vertex.packed, 0x20000u | 76u << 8);
}

TEST_F(MeshPrimitivesTest, ShadeIsBrightnessTimes128ClampedToAByte)
{
	const struct {
		float brightness;
		uint32_t bits;
	} cases[] = { { 1.0F, 128 << 8 }, { 1.05F, 134 << 8 }, { 0.35F, 44 << 8 }, { 3.0F, 255 << 8 }, { -1.0F, 0 }, { NAN, 0 } };
	for (const auto &c : cases)
		EXPECT_EQ(ShadeBits(c.brightness), c.bits) << c.brightness;
}

TEST_F(MeshPrimitivesTest, BoxesHaveFourWallsAndAnOptionalTop)
{
	EmitBox(builder, { 1, 0, 2 }, { 1.5F, 2, 3 }, 2.6F, 3, 4, -1, 160, 1.0F, 0);
	EXPECT_EQ(builder.vertices.size(), 16u);
	EXPECT_EQ(builder.indices.size(), 24u);
	const struct {
		float nx, nz;
		int index;
		float plane; ///< x of the walls across x, z of the others
	} walls[] = { { 1, 0, 3, 1.5F }, { -1, 0, 3, 1 }, { 0, 1, 4, 3 }, { 0, -1, 4, 2 } };
	for (size_t w = 0; w < 4; ++w) {
		const LevelBuildVertex &v = builder.vertices[4 * w];
		EXPECT_EQ(v.vertex.nx, walls[w].nx) << w;
		EXPECT_EQ(v.vertex.nz, walls[w].nz) << w;
		EXPECT_EQ(v.atlasIndex, walls[w].index) << w;
		EXPECT_EQ(walls[w].nx != 0 ? v.vertex.x : v.vertex.z, walls[w].plane) << w;
	}
	EmitBox(builder, { 1, 0, 2 }, { 1.5F, 2, 3 }, 2.6F, 3, 4, 7, 160, 1.0F, 0);
	EXPECT_EQ(builder.vertices.size(), 16u + 20u);
	EXPECT_EQ(builder.vertices.back().atlasIndex, 7);
	EXPECT_EQ(builder.vertices.back().vertex.y, 2.0F);
}

TEST_F(MeshPrimitivesTest, GratesShareOneIronWallTilePerBuild)
{
	int cached = -1;
	WallTiles.push_back({ 1, 160, {} });
	WallTileUse.push_back(0);
	EmitGrate(builder, true, 10, 20, cached);
	EmitGrate(builder, false, 11, 20, cached);
	ASSERT_EQ(cached, 1);
	ASSERT_EQ(WallTiles.size(), 2u);
	EXPECT_EQ(WallTileUse.size(), 2u);
	EXPECT_EQ(WallTiles[1].height, 160);
	EXPECT_EQ(std::vector<uint8_t>(WallTiles[1].pixels.begin(), WallTiles[1].pixels.begin() + 4), (std::vector<uint8_t> { 111, 99, 88, 255 }));
	// Five bars and three rails, four quads each, per grate.
	EXPECT_EQ(builder.vertices.size(), 2u * 8 * 16);
	for (const LevelBuildVertex &v : builder.vertices) {
		EXPECT_EQ(v.atlasIndex, 1);
		EXPECT_EQ(v.vertex.packed, 0x10000u | 128u << 8);
	}
	// The first bar of the grate along x: x 10.072 .. 10.128, z 20.465 .. 20.535, from 0.05 to 2.5.
	EXPECT_NEAR(builder.vertices[0].vertex.x, 10.128F, 1e-5F);
	EXPECT_NEAR(builder.vertices[0].vertex.y, 2.5F, 1e-5F);
	EXPECT_NEAR(builder.vertices[2].vertex.y, 0.05F, 1e-5F);
	EXPECT_NEAR(builder.vertices[8].vertex.z, 20.535F, 1e-5F);
}

TEST_F(LevelMeshTest, WallCellsAreTheMapsOutsideAndItsSolidTilesWithoutADoor)
{
	level_art_fixture::BuildTileMap(0, 0, { "#.", "L." });
	std::vector<DoorCell> doors(MapSize * MapSize);
	doors[1 * MapSize + 0].isDoor = 1;
	const struct {
		int x, y;
		bool wall;
	} cases[] = { { -1, 0, true }, { 0, 112, true }, { 112, 5, true }, { 0, 0, true }, { 1, 0, false }, { 0, 1, false }, { 5, 5, true } };
	for (const auto &c : cases)
		EXPECT_EQ(IsWallCell(doors, c.x, c.y), c.wall) << c.x << ", " << c.y;
}

} // namespace
} // namespace morvellian

// The town-art relief: the composite's bounds and texels, floors left out, nearer tiles painting over
// farther ones, the ground as the lowest depth, and the composite's index in its vertices.
#include "level_mesh/town_art_relief.hpp"

#include <cmath>

#include "core/level_mesh/level_mesh_fixture.hpp"

namespace morvellian {
namespace {

using namespace level_art_fixture;

class TownArtReliefTest : public LevelMeshTest {
public:
	void SetUp() override
	{
		LevelMeshTest::SetUp();
		BuildTileMap(0, 0, {});
		TownArtComposites.clear();
	}
	void TearDown() override
	{
		TownArtComposites.clear();
		LevelMeshTest::TearDown();
	}
	LevelMeshBuilder builder;
};

TEST_F(TownArtReliefTest, FloorsAloneMakeNoComposite)
{
	PieceMap[10][10] = piece::Floor;
	PieceMap[11][10] = piece::AltFloor;
	const std::vector<Point> cells { { 10, 10 }, { 11, 10 } };
	BuildTownArtRelief(builder, cells);
	BuildTownArtRelief(builder, {});
	EXPECT_TRUE(TownArtComposites.empty());
	EXPECT_TRUE(builder.vertices.empty());
}

TEST_F(TownArtReliefTest, NearerTilesPaintOverFartherOnesOnTheirBackWalls)
{
	PieceMap[10][10] = piece::WallA;
	PieceMap[11][10] = piece::WallB;
	// Listed far to near in reverse: the order of painting comes from x + y.
	const std::vector<Point> cells { { 11, 10 }, { 10, 10 } };
	BuildTownArtRelief(builder, cells);
	ASSERT_EQ(TownArtComposites.size(), 1u);
	const TownArtComposite &c = TownArtComposites[0];
	EXPECT_EQ(c.left, -32);
	EXPECT_EQ(c.top, 22 * 16 - 160);
	EXPECT_EQ(c.width, 96);
	EXPECT_EQ(c.height, 22 * 16 - c.top);
	auto at = [&c](int column, int row) { return static_cast<size_t>(row) * c.width + column; };
	// Painted by both; the nearer tile (11, 10) wins, its texel on its back-left wall (world x = 11).
	EXPECT_EQ(c.paletteIndexes[at(40, 100)], WallBColour);
	EXPECT_EQ(c.coverage[at(40, 100)], 1);
	EXPECT_FLOAT_EQ(c.depths[at(40, 100)], 22.0F - (-32 + 40 + 0.5F) / 32.0F);
	EXPECT_EQ(c.paletteIndexes[at(10, 100)], WallAColour);
	EXPECT_EQ(std::vector<uint8_t>(c.rgba.begin() + at(10, 100) * 4, c.rgba.begin() + at(10, 100) * 4 + 4), (std::vector<uint8_t> { 120, 120, 120, 255 }));
	// The farther tile's floor diamond, below its walls' feet, stays unpainted.
	EXPECT_EQ(c.coverage[at(31, 140)], 0);
	EXPECT_EQ(c.rgba[at(31, 140) * 4 + 3], 0);
	EXPECT_EQ(c.depths[at(31, 140)], 0.0F);

	ASSERT_FALSE(builder.vertices.empty());
	EXPECT_EQ(builder.vertices.size() % 6, 0u) << "two unshared triangles per block";
	for (const LevelBuildVertex &v : builder.vertices) {
		EXPECT_EQ(v.atlasKind, AtlasTownArt);
		EXPECT_EQ(v.atlasIndex, 0);
		EXPECT_EQ(v.vertex.packed, 0x8048u);
		EXPECT_EQ(v.vertex.ny, 1.0F);
		EXPECT_EQ(std::fmod(v.texelU, 8.0F), 0.0F) << "corners every 8 texels, without inset";
	}
}

TEST_F(TownArtReliefTest, TheReliefNeverSinksBelowTheGround)
{
	PieceMap[10][10] = piece::WallA;
	const std::vector<Point> cells { { 10, 10 } };
	BuildTownArtRelief(builder, cells);
	ASSERT_EQ(TownArtComposites.size(), 1u);
	const TownArtComposite &c = TownArtComposites[0];
	float lowest = 1e9F;
	for (const LevelBuildVertex &v : builder.vertices) {
		lowest = std::min(lowest, v.vertex.y);
		// The mapping of a screen point (X, Y) at depth D: x = (X / 32 + D) / 2, z = (D - X / 32) / 2.
		const float X = v.texelU + static_cast<float>(c.left);
		const float Y = v.texelV + static_cast<float>(c.top);
		const float depth = v.vertex.x + v.vertex.z;
		EXPECT_NEAR(v.vertex.x - v.vertex.z, X / 32.0F, 1e-4F);
		EXPECT_NEAR(v.vertex.y, (16.0F * depth - Y) / 39.191833F, 1e-3F);
	}
	// The feet of the walls stand on the ground: the nodes there take the ground's depth.
	EXPECT_NEAR(lowest, 0.0F, 1e-5F);
}

TEST_F(TownArtReliefTest, EachBuildingAddsOneCompositeAndItsIndexGoesIntoItsVertices)
{
	PieceMap[10][10] = piece::WallA;
	PieceMap[20][20] = piece::Floor;
	PieceMap[30][10] = piece::WallB;
	BuildTownArtRelief(builder, std::vector<Point> { { 10, 10 } });
	const size_t first = builder.vertices.size();
	BuildTownArtRelief(builder, std::vector<Point> { { 20, 20 } });
	BuildTownArtRelief(builder, std::vector<Point> { { 30, 10 } });
	ASSERT_EQ(TownArtComposites.size(), 2u);
	EXPECT_EQ(builder.vertices.size(), 2 * first);
	EXPECT_EQ(builder.vertices[first].atlasIndex, 1);
	EXPECT_EQ(TownArtComposites[1].paletteIndexes[100 * 64 + 10], WallBColour);
}

} // namespace
} // namespace morvellian

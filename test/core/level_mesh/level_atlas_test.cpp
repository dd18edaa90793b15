// The level atlas: the regions' places, the default and fallback walls, the composite bands with what
// does not fit, and the atlas coordinates of every kind of vertex.
#include "level_mesh/level_atlas.hpp"

#include <string>

#include "core/host_interface/log_capture.hpp"
#include "core/level_mesh/level_mesh_fixture.hpp"

namespace morvellian {
namespace {

AtlasTile Filled(uint8_t kind, int width, int height, uint8_t value)
{
	return { kind, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4, value) };
}

TownArtComposite Composite(int width, int height, uint8_t value)
{
	TownArtComposite composite;
	composite.width = width;
	composite.height = height;
	composite.rgba.assign(static_cast<size_t>(width) * height * 4, value);
	return composite;
}

/// A build vertex of the kind and index at texel (u, v).
LevelBuildVertex At(uint8_t kind, int index, float u, float v)
{
	return { { 1, 2, 3, 0, 0, 0, 1, 0, 0x1234, 0 }, kind, index, u, v };
}

class LevelAtlasTest : public ::testing::Test {
public:
	void SetUp() override
	{
		ResetAtlasTileCaches();
		TownArtComposites.clear();
		wallTexelHeight = 160;
	}
	void TearDown() override { SetUp(); }

	/// The atlas pixel (x, y) of the composed mesh.
	std::array<uint8_t, 4> Pixel(int x, int y) const
	{
		std::array<uint8_t, 4> rgba;
		std::memcpy(rgba.data(), &mesh.atlasPixels[(static_cast<size_t>(y) * LevelAtlasWidth + x) * 4], 4);
		return rgba;
	}

	LevelMesh mesh;
	LevelMeshBuilder builder;
};

TEST_F(LevelAtlasTest, WithoutWallTilesTheFallbackWallIsEveryWallsTexture)
{
	FloorSquares.push_back(Filled(0, 32, 32, 9));
	builder.vertices = { At(AtlasWallTile, -1, 16, 80), At(AtlasWallTile, 70, 16, 80), At(AtlasTreeTile, 0, 16, 80) };
	builder.indices = { 0, 1, 2 };
	ComposeLevelAtlas(mesh, builder);
	ASSERT_EQ(WallTiles.size(), 1u);
	EXPECT_EQ(WallTiles[0].height, 160);
	EXPECT_EQ(Pixel(0, 32), (std::array<uint8_t, 4> { 40, 36, 32, 255 }));
	EXPECT_EQ(mesh.atlasWidth, 2048);
	EXPECT_EQ(mesh.atlasHeight, 32 + 160);
	for (const LevelVertex &v : mesh.vertices) {
		EXPECT_FLOAT_EQ(v.u, 16.0F / 2048);
		EXPECT_FLOAT_EQ(v.v, (32.0F + 80) / 192);
	}
	EXPECT_EQ(mesh.indices, (std::vector<uint32_t> { 0, 1, 2 }));
	EXPECT_TRUE(builder.indices.empty()) << "the indices move into the mesh";
	EXPECT_EQ(mesh.vertices[0].packed, 0x1234u);
	EXPECT_FLOAT_EQ(mesh.vertices[0].z, 3.0F);
}

TEST_F(LevelAtlasTest, RegionsFollowOneAnotherAndTheMostUsedWallIsTheDefault)
{
	for (int i = 0; i < 65; ++i)
		FloorSquares.push_back(Filled(0, 32, 32, static_cast<uint8_t>(i)));
	for (int i = 0; i < 3; ++i) {
		WallTiles.push_back(Filled(1, 32, 160, static_cast<uint8_t>(100 + i)));
		WallTileUse.push_back(i == 0 ? 1 : 4); // the first of the most used: index 1
	}
	TreeTiles.push_back(Filled(2, 64, 160, 200));
	TreeTiles.push_back(Filled(2, 64, 160, 201));
	builder.vertices = {
		At(AtlasFloorSquare, 64, 0.5F, 0.5F),
		At(AtlasWallTile, 2, 1, 1),
		At(AtlasWallTile, -1, 1, 1),
		At(AtlasTreeTile, 1, 2, 3),
		At(AtlasTreeTile, 40, 2, 3),
		At(9, 2, 1, 1),
	};
	ComposeLevelAtlas(mesh, builder);
	// 65 squares take two rows, so the walls start at 64 and the trees at 224.
	EXPECT_EQ(mesh.atlasHeight, 64 + 160 + 160);
	EXPECT_EQ(Pixel(0, 32), (std::array<uint8_t, 4> { 64, 64, 64, 64 }));
	EXPECT_EQ(Pixel(64, 64), (std::array<uint8_t, 4> { 102, 102, 102, 102 }));
	EXPECT_EQ(Pixel(64, 224), (std::array<uint8_t, 4> { 201, 201, 201, 201 }));
	const float h = 384;
	const struct {
		float u;
		float v;
	} expected[] = {
		{ 0.5F / 2048, 32.5F / h },
		{ 65.0F / 2048, 65.0F / h },
		{ 33.0F / 2048, 65.0F / h }, // the default wall
		{ 66.0F / 2048, 227.0F / h },
		{ 34.0F / 2048, 67.0F / h }, // a tree past its region samples the default wall
		{ 65.0F / 2048, 65.0F / h }, // an unknown kind counts as a wall
	};
	ASSERT_EQ(mesh.vertices.size(), std::size(expected));
	for (size_t i = 0; i < std::size(expected); ++i) {
		EXPECT_NEAR(mesh.vertices[i].u, expected[i].u, 1e-6F) << i;
		EXPECT_NEAR(mesh.vertices[i].v, expected[i].v, 1e-6F) << i;
	}
}

TEST_F(LevelAtlasTest, CompositesArePackedInBandsBehindTheReservedCell)
{
	FloorSquares.push_back(Filled(0, 32, 32, 1));
	WallTiles.push_back(Filled(1, 32, 160, 2));
	WallTileUse.push_back(0);
	TownArtComposites.push_back(Composite(100, 40, 50));   // 128 x 64 at x 32
	TownArtComposites.push_back(Composite(2049, 10, 51));  // too wide: dropped without a word
	TownArtComposites.push_back(Composite(1900, 20, 52));  // does not fit the band: the next one
	TownArtComposites.push_back(Composite(100, 9000, 53)); // too tall
	TownArtComposites.push_back(Composite(64, 64, 54));
	builder.vertices = { At(AtlasTownArt, 0, 3, 4), At(AtlasTownArt, 1, 3, 4), At(AtlasTownArt, 2, 0, 0), At(AtlasTownArt, 3, 0, 0),
		At(AtlasTownArt, 4, 0, 0), At(AtlasTownArt, 7, 0, 0) };
	LogCapture log;
	ComposeLevelAtlas(mesh, builder);
	const std::vector<std::string> lines = log.Lines();
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_EQ(lines[0], "render3d: town art composite 3 (100 x 9000) does not fit the level atlas");

	const int top = 32 + 160;
	EXPECT_EQ(Pixel(0, top)[3], 0) << "the reserved cell stays transparent";
	EXPECT_EQ(Pixel(32, top)[0], 50);
	EXPECT_EQ(Pixel(131, top + 39)[0], 50);
	EXPECT_EQ(Pixel(132, top)[0], 0) << "rows are as wide as the composite";
	EXPECT_EQ(Pixel(0, top + 64)[0], 52) << "a new band below the first";
	EXPECT_EQ(mesh.atlasHeight, top + 64 + 64) << "the second band is as tall as its tallest composite";
	const float h = static_cast<float>(mesh.atlasHeight);
	EXPECT_NEAR(mesh.vertices[0].u, 35.0F / 2048, 1e-6F);
	EXPECT_NEAR(mesh.vertices[0].v, (top + 4.0F) / h, 1e-6F);
	for (const size_t dropped : { 1u, 3u, 5u }) {
		EXPECT_NEAR(mesh.vertices[dropped].u, 1.0F / 128, 1e-6F) << dropped;
		EXPECT_NEAR(mesh.vertices[dropped].v, (top + 16.0F) / h, 1e-6F) << dropped;
	}
	EXPECT_NEAR(mesh.vertices[2].v, (top + 64.0F) / h, 1e-6F);
	// The one after the too tall one still goes into the band that stayed open.
	EXPECT_NEAR(mesh.vertices[4].u, 1920.0F / 2048, 1e-6F);
	EXPECT_EQ(Pixel(1920, top + 64)[0], 54);
}

TEST_F(LevelAtlasTest, WithoutCompositesTheAtlasIsTheSumOfItsRegions)
{
	wallTexelHeight = 64;
	for (int i = 0; i < 130; ++i) {
		WallTiles.push_back(Filled(1, 32, 64, 3));
		WallTileUse.push_back(0);
	}
	ComposeLevelAtlas(mesh, builder);
	EXPECT_EQ(mesh.atlasHeight, 3 * 64) << "130 walls take three rows";
	EXPECT_TRUE(mesh.vertices.empty());
	EXPECT_EQ(mesh.atlasPixels.size(), 2048u * 192 * 4);
}

} // namespace
} // namespace morvellian

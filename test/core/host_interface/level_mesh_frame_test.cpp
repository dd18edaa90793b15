// The host frame's level block: the mesh, its atlas and the level revision that changes with every new
// mesh, and the anchor's height on the ground, read while the embedded game runs.
#include <gtest/gtest.h>

#include "fixtures/level_art/level_art.hpp"
#include "fixtures/test_host/test_host.hpp"
#include "fresh_process.hpp"
#include "host_interface/host_api.hpp"
#include "levels/level_grids.hpp"
#include "level_mesh/level_mesh.hpp"

namespace morvellian {
namespace {

using namespace level_art_fixture;

TEST(LevelMeshFrameTest, TheFrameCarriesTheLevelMeshAndARevisionThatChangesWithEachNewMesh)
{
	IN_FRESH_PROCESS({
		test_host::SetCoreScript([](int, char **) { return test_host::RunPatternCore({ .runGame = true, .queueSounds = false }); });
		test_host::TestHost host;
		ASSERT_TRUE(host.Start({ "prog" }));
		FakeLevelMeshServices services;
		InstallGreyPalette();
		const std::unique_ptr<LevelArt> art = LoadStandardArt(DTYPE_CATHEDRAL);
		services.art = art->Art();
		CurrentLevel = 3;
		// The hero stands at (10, 20) and a half step east: down stairs on both tiles.
		BuildTileMap(8, 18, { ".....", ".....", "..vv.", ".....", "....." });
		AddTrigger(10, 20, 0);
		AddTrigger(11, 20, 0);

		const HostFrame *frame = HostGetFrame();
		const LevelMeshState &level = GetLevelMeshState();
		ASSERT_GT(level.mesh.vertices.size(), 0u);
		EXPECT_EQ(frame->levelRevision, 1u);
		EXPECT_EQ(frame->levelType, DTYPE_CATHEDRAL);
		EXPECT_EQ(frame->levelNumber, 3);
		EXPECT_EQ(frame->meshVertices, level.mesh.vertices.data());
		EXPECT_EQ(frame->meshVertexCount, level.mesh.vertices.size());
		EXPECT_EQ(frame->meshIndices, level.mesh.indices.data());
		EXPECT_EQ(frame->meshIndexCount, level.mesh.indices.size());
		EXPECT_EQ(frame->atlasPixels, level.mesh.atlasPixels.data());
		EXPECT_EQ(frame->atlasWidth, 2048u);
		EXPECT_EQ(frame->atlasHeight, static_cast<uint32_t>(level.mesh.atlasHeight));
		EXPECT_LT(frame->anchorHeight, 0.0F) << "the hero stands in a stair pit";
		EXPECT_EQ(frame->anchorHeight, GetLevelGroundHeight(level, frame->anchorX, frame->anchorZ));

		host.Tick();
		frame = HostGetFrame();
		EXPECT_EQ(frame->levelRevision, 1u) << "an unchanged level keeps its mesh";
		PieceMap[8][18] = piece::WallA;
		NotePieceGridsWritten();
		frame = HostGetFrame();
		EXPECT_EQ(frame->levelRevision, 2u);
		EXPECT_EQ(frame->meshVertexCount, GetLevelMeshState().mesh.vertices.size());
	});
}

} // namespace
} // namespace morvellian

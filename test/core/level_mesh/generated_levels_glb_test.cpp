// A generated level of every dungeon type as a GLB: the generator's layout expanded with a mega tile table
// of the standard pieces (floor, rock, and walls for every other tile) is a level mesh that the glTF
// validator accepts without errors or warnings.
#include <nlohmann/json.hpp>

#include "core/level_mesh/level_mesh_fixture.hpp"
#include "core/level_mesh/level_mesh_glb.hpp"
#include "levels/level_layout.hpp"
#include "v2a_convert/node_tools.hpp"

namespace morvellian {
namespace {

using namespace level_art_fixture;

class GeneratedLevelGlbTest : public LevelMeshTest { };

TEST_F(GeneratedLevelGlbTest, EveryGeneratedTypeIsAGlbTheValidatorAccepts)
{
	if (auto missing = v2a_test::validator_missing("gltf-validator"))
		GTEST_SKIP() << "glTF validator not run: " << *missing;
	for (const GeneratedType &type : GeneratedTypes()) {
		SCOPED_TRACE(type.name);
		LoadArt(type.type);
		GenerateGenericLevel(type.type, type.level, 4711, services);
		const LevelMesh &mesh = Rebuild();
		ASSERT_FALSE(mesh.vertices.empty());
		const std::vector<uint8_t> glb = level_mesh_glb::WriteLevelMeshGlb(mesh, type.name);
		const v2a_test::ToolRun run = v2a_test::run_script("validate_gltf.mjs", glb, ".glb");
		ASSERT_EQ(run.exit_code, 0) << run.output;
		const nlohmann::json report = nlohmann::json::parse(run.output);
		EXPECT_EQ(report["numErrors"], 0) << run.output;
		EXPECT_EQ(report["numWarnings"], 0) << run.output;
		LayoutAttemptSeeds[type.level] = {};
	}
	MegaTileTable.clear();
}

} // namespace
} // namespace morvellian

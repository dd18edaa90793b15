// A generated level of every dungeon type as a GLB: the generator's layout expanded with a mega tile table
// of the standard pieces (floor, rock, and walls for every other tile) is a level mesh that the glTF
// validator accepts without errors or warnings.
#include <nlohmann/json.hpp>

#include "core/render3d/level_mesh_fixture.hpp"
#include "core/render3d/level_mesh_glb.hpp"
#include "levels/level_layout.hpp"
#include "v2a_convert/node_tools.hpp"

namespace morvellian {
namespace {

using namespace level_art_fixture;

struct GeneratedType {
	const char *name;
	int8_t type;
	int level;
	uint8_t floor;
	uint8_t rock;
};

/// The standard pieces for a level type's tiles: its floor and rock, and a wall along y or x for the rest.
void InstallGenericMegaTiles(const GeneratedType &type)
{
	using namespace piece;
	MegaTileTable.assign(255, {});
	for (int t = 1; t <= 255; ++t) {
		const auto make = [](int tl, int tr, int bl, int br) {
			return MegaTile { { static_cast<uint16_t>(tl), static_cast<uint16_t>(tr), static_cast<uint16_t>(bl), static_cast<uint16_t>(br) } };
		};
		if (t == type.floor)
			MegaTileTable[t - 1] = make(Floor, Floor, Floor, Floor);
		else if (t == type.rock)
			MegaTileTable[t - 1] = make(Void, Void, Void, Void);
		else
			MegaTileTable[t - 1] = t % 2 == 0 ? make(WallA, Floor, WallA, Floor) : make(WallB, WallB, Floor, Floor);
	}
}

class GeneratedLevelGlbTest : public LevelMeshTest { };

TEST_F(GeneratedLevelGlbTest, EveryGeneratedTypeIsAGlbTheValidatorAccepts)
{
	if (auto missing = v2a_test::validator_missing("gltf-validator"))
		GTEST_SKIP() << "glTF validator not run: " << *missing;
	const GeneratedType types[] = {
		{ "catacombs", DTYPE_CATACOMBS, 6, 3, 12 },
		{ "caves", DTYPE_CAVES, 10, 7, 8 },
		{ "hell", DTYPE_HELL, 14, 6, 30 },
		{ "nest", DTYPE_HIVE, 18, 7, 8 },
		{ "crypt", DTYPE_CRYPT, 22, 13, 22 },
	};
	for (const GeneratedType &type : types) {
		SCOPED_TRACE(type.name);
		LoadArt(type.type);
		InstallGenericMegaTiles(type);
		CurrentLevel = static_cast<uint8_t>(type.level);
		CurrentLevelType = type.type;
		LayoutAttemptSeeds[type.level] = {};
		GenerateLevelLayout(4711, EntryFromAbove);
		services.objects.clear();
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

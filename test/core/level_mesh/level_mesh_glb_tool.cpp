// Writes every fixture level's mesh and atlas as <folder>/<name>.glb, for a look at them in any glTF
// viewer: level_mesh_glb_tool <folder>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/level_mesh/level_mesh_glb.hpp"
#include "fixtures/level_art/level_art.hpp"
#include "levels/level_grids.hpp"
#include "level_mesh/level_mesh.hpp"

// Returns 2 for a wrong argument count and 1 at the first level that gives no mesh; the files
// written before that stay in the folder.
int main(int argc, char **argv)
{
	using namespace morvellian;
	using namespace level_art_fixture;
	if (argc != 2) {
		std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
		return 2;
	}
	const std::filesystem::path folder = argv[1];
	std::filesystem::create_directories(folder);
	FakeLevelMeshServices services;
	InstallGreyPalette();
	std::unique_ptr<LevelArt> art;
	for (const FixtureLevel &level : FixtureLevels()) {
		if (art == nullptr || level.levelType != CurrentLevelType) {
			// The old art is released before the new is loaded; a plain assignment would keep both
			// alive during the load.
			art.reset();
			art = LoadStandardArt(level.levelType);
			services.art = art->Art();
		}
		PrepareFixtureLevel(level, services);
		// BuildLevelMesh3D also returns false when nothing has changed, so the mark makes false
		// here mean a failed build.
		MarkLevelMeshDirty();
		if (!BuildLevelMesh3D(GetLevelMeshState())) {
			std::fprintf(stderr, "%s: no mesh\n", level.name.c_str());
			return 1;
		}
		std::string file = level.name;
		// Only the file name changes: "cathedral level 1 seed 123" is written as
		// cathedral_level_1_seed_123.glb, while the GLB keeps the name with spaces.
		for (char &c : file)
			c = (c == ' ' || c == '\'') ? '_' : c;
		const std::vector<uint8_t> glb = level_mesh_glb::WriteLevelMeshGlb(GetLevelMeshState().mesh, level.name);
		std::ofstream(folder / (file + ".glb"), std::ios::binary).write(reinterpret_cast<const char *>(glb.data()), static_cast<std::streamsize>(glb.size()));
		std::printf("%s: %zu vertices, %zu indices\n", file.c_str(), GetLevelMeshState().mesh.vertices.size(), GetLevelMeshState().mesh.indices.size());
	}
	return 0;
}

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "layering_check.hpp"
#include "layering_test_support.hpp"

namespace layering {
namespace {

namespace fs = std::filesystem;

// The platform's layers: its first-level folders (engine, ecs, gpu, ...) and, inside each, the folders
// one level down (engine/mesh, engine/render, ...); no include circle runs between the folders of a level.
std::vector<Finding> platform_circles(const fs::path& root) {
  std::vector<Finding> findings = check_module_circles(root, {});
  std::vector<std::string> firsts;
  for (const fs::directory_entry& entry : fs::directory_iterator(root))
    if (entry.is_directory()) firsts.push_back(entry.path().filename().generic_string());
  std::sort(firsts.begin(), firsts.end());
  for (const std::string& first : firsts)
    for (Finding& f : check_module_circles(root, first + "/")) findings.push_back({first + ": " + f.text});
  return findings;
}

TEST(PlatformLayering, NoIncludeCircleRunsBetweenItsFoldersOnEitherLevel) {
  const std::vector<Finding> findings = platform_circles(SK_PLATFORM_SOURCE_ROOT);
  EXPECT_TRUE(findings.empty()) << joined(findings);
}

TEST(PlatformLayering, FindsACircleBetweenSecondLevelFolders) {
  ScratchFolder scratch("skarvendel-platform-layers");
  const fs::path root = scratch.path();
  auto write = [&](const std::string& name, const std::string& text) { write_text(root / name, text); };
  // engine/mesh and engine/render include each other; ecs below both is no part of it.
  write("ecs/query.hpp", "#pragma once\n");
  write("engine/mesh/mesh.hpp", "#pragma once\n#include \"ecs/query.hpp\"\n");
  write("engine/mesh/skinning.cpp", "#include \"engine/render/query.hpp\"\n");
  write("engine/render/query.hpp", "#pragma once\n#include \"ecs/query.hpp\"\n");
  write("engine/render/world.hpp", "#pragma once\n#include \"engine/mesh/mesh.hpp\"\n");
  EXPECT_EQ(joined(platform_circles(root)),
            "engine: folder circle among mesh render (2 includes):\n"
            "  mesh -> render: engine/mesh/skinning.cpp:1 \"engine/render/query.hpp\"\n"
            "  render -> mesh: engine/render/world.hpp:2 \"engine/mesh/mesh.hpp\"\n");

  // The shared helper in the lower of the two breaks the circle.
  fs::rename(root / "engine/render/query.hpp", root / "engine/mesh/query.hpp");
  write("engine/mesh/skinning.cpp", "#include \"engine/mesh/query.hpp\"\n");
  EXPECT_TRUE(platform_circles(root).empty()) << joined(platform_circles(root));

  // So is a circle between first-level folders found.
  write("ecs/query.hpp", "#pragma once\n#include \"engine/mesh/mesh.hpp\"\n");
  EXPECT_EQ(joined(platform_circles(root)),
            "folder circle among ecs engine (3 includes):\n"
            "  ecs -> engine: ecs/query.hpp:2 \"engine/mesh/mesh.hpp\"\n"
            "  engine -> ecs: engine/mesh/mesh.hpp:2 \"ecs/query.hpp\"\n"
            "  engine -> ecs: engine/mesh/query.hpp:2 \"ecs/query.hpp\"\n");
}

}  // namespace
}  // namespace layering

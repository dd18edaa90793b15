#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "layering_check.hpp"

namespace layering {
namespace {

namespace fs = std::filesystem;

std::string joined(const std::vector<Finding>& findings) {
  std::string text;
  for (const Finding& f : findings) text += f.text + "\n";
  return text;
}

TEST(HostModuleLayering, NoIncludeCircleRunsBetweenTheModuleFolders) {
  std::vector<Finding> findings;
  for (const fs::directory_entry& floor : fs::directory_iterator(fs::path(SK_HOST_SOURCE_ROOT) / "app"))
    for (Finding& f : check_module_circles(SK_HOST_SOURCE_ROOT, "app/" + floor.path().filename().string() + "/"))
      findings.push_back(std::move(f));
  EXPECT_TRUE(findings.empty()) << joined(findings);
}

TEST(HostModuleLayering, FindsACircleOfModulesAndIgnoresFilesBesideThem) {
  const fs::path root = fs::temp_directory_path() / ("skarvendel-host-modules-" + std::to_string(::getpid()));
  fs::remove_all(root);
  auto write = [&](const std::string& name, const std::string& text) {
    fs::create_directories((root / name).parent_path());
    std::ofstream(root / name) << text;
  };
  // camera -> entities -> camera is a circle; plugin.cpp beside the modules includes both and is no module.
  write("app/camera/camera.cpp", "#include \"app/entities/index.hpp\"\n#include \"app/state.hpp\"\n");
  write("app/entities/index.hpp", "#pragma once\n");
  write("app/entities/entities.cpp", "#include \"app/camera/camera.hpp\"\n");
  write("app/camera/camera.hpp", "#pragma once\n");
  write("app/state.hpp", "#pragma once\n#include \"app/camera/camera.hpp\"\n");
  write("app/plugin.cpp", "#include \"app/camera/camera.hpp\"\n#include \"app/entities/index.hpp\"\n");
  const std::string report = joined(check_module_circles(root, "app/"));
  EXPECT_EQ(report,
            "folder circle among camera entities (2 includes):\n"
            "  camera -> entities: app/camera/camera.cpp:1 \"app/entities/index.hpp\"\n"
            "  entities -> camera: app/entities/entities.cpp:1 \"app/camera/camera.hpp\"\n");

  // The shared lookup in a header of its own, beside the modules, breaks the circle.
  fs::rename(root / "app/entities/index.hpp", root / "app/index.hpp");
  write("app/camera/camera.cpp", "#include \"app/index.hpp\"\n");
  EXPECT_TRUE(check_module_circles(root, "app/").empty()) << joined(check_module_circles(root, "app/"));
  fs::remove_all(root);
}

}  // namespace
}  // namespace layering

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "layering_check.hpp"
#include "layering_test_support.hpp"

namespace layering {
namespace {

namespace fs = std::filesystem;

// The host's floors (host/skarvendel_host/src/app/<floor>/<module>/), from the lowest: a module includes the
// modules of its own floor and of the floors below it, never one above.
const std::vector<std::string> kHostFloors = {
    "frame",      // the core bridge, the core's records as the host copies them, the options, readers, shared states
    "assets",     // model sources, model textures and levels of detail, the environment's records
    "world",      // the world in 3D: level, camera, lights, entities, first person, input, audio
    "tracing",    // ray tracing
    "look",       // environment art, terrain, water, atmosphere, character surfaces, outlines, fades
    "crowd",      // the GPU crowd and impostors
    "interface",  // the classic layer, the HD 2D view, HUD, pause menu, front end, Survivors interface
    "tools",      // the input script, the probe, the bakes, the reports
    "host",       // the top plugin, which adds every module and drives the core, and the program (main, runner)
};

TEST(HostModuleLayering, NoIncludeRunsUpAFloorAndNoCircleRunsBetweenTheModules) {
  const std::vector<Finding> findings = check_floors(SK_HOST_SOURCE_ROOT, "app/", kHostFloors);
  EXPECT_TRUE(findings.empty()) << joined(findings);
}

TEST(HostModuleLayering, FindsAnIncludeUpAFloorStrayFilesAndACircleWithinAFloor) {
  ScratchFolder scratch("skarvendel-host-floors");
  const fs::path root = scratch.path();
  auto write = [&](const std::string& name, const std::string& text) { write_text(root / name, text); };
  const std::vector<std::string> floors = {"frame", "world", "look"};
  // world/lights reads the look's water (one floor up); frame's shared header beside its modules is fine
  // to include from above; a runner outside app/ stands on no floor.
  write("app/frame/scene_state.hpp", "#pragma once\n");
  write("app/frame/render_mode/render_mode.hpp", "#pragma once\n#include \"app/frame/scene_state.hpp\"\n");
  write("app/world/lights/lights.cpp",
        "#include \"app/frame/scene_state.hpp\"\n#include \"app/look/water/surface.hpp\"\n");
  write("app/look/water/surface.hpp", "#pragma once\n#include \"app/world/lights/lights.hpp\"\n");
  write("app/world/lights/lights.hpp", "#pragma once\n#include \"app/frame/render_mode/render_mode.hpp\"\n");
  write("runner.cpp", "#include \"app/look/water/surface.hpp\"\n");
  EXPECT_EQ(joined(check_floors(root, "app/", floors)),
            "app/world/lights/lights.cpp:2 \"app/look/water/surface.hpp\": an include from the floor world up to the "
            "floor look\n"
            "runner.cpp: lies outside app/ (every file stands on a floor)\n"
            "folder circle among look/water world/lights (2 includes):\n"
            "  look/water -> world/lights: app/look/water/surface.hpp:2 \"app/world/lights/lights.hpp\"\n"
            "  world/lights -> look/water: app/world/lights/lights.cpp:2 \"app/look/water/surface.hpp\"\n");

  // The state handed down to the floor of its reader mends both; a file beside the floors and a folder that
  // is no floor are found, and so is a circle between two modules of one floor.
  fs::remove(root / "runner.cpp");
  fs::rename(root / "app/look/water/surface.hpp", root / "app/world/water_surface.hpp");
  write("app/world/lights/lights.cpp",
        "#include \"app/frame/scene_state.hpp\"\n#include \"app/world/water_surface.hpp\"\n");
  write("app/look/water/water.cpp", "#include \"app/world/water_surface.hpp\"\n");
  write("app/plugin.cpp", "#include \"app/look/water/water.hpp\"\n");
  write("app/misc/helper.hpp", "#pragma once\n");
  write("app/misc/other.hpp", "#pragma once\n");
  write("app/world/camera/camera.cpp", "#include \"app/world/level/level.hpp\"\n");
  write("app/world/level/level.hpp", "#pragma once\n#include \"app/world/camera/camera.hpp\"\n");
  write("app/world/camera/camera.hpp", "#pragma once\n");
  EXPECT_EQ(joined(check_floors(root, "app/", floors)),
            "app/misc/: a folder that is no floor (the floors, from the lowest: frame world look)\n"
            "app/plugin.cpp: lies beside the floors (every file belongs to one floor folder)\n"
            "folder circle among world/camera world/level (2 includes):\n"
            "  world/camera -> world/level: app/world/camera/camera.cpp:1 \"app/world/level/level.hpp\"\n"
            "  world/level -> world/camera: app/world/level/level.hpp:2 \"app/world/camera/camera.hpp\"\n");

  fs::remove(root / "app/plugin.cpp");
  fs::remove_all(root / "app/misc");
  write("app/world/level/level.hpp", "#pragma once\n");
  EXPECT_TRUE(check_floors(root, "app/", floors).empty()) << joined(check_floors(root, "app/", floors));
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

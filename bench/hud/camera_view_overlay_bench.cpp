// A 640 x 480 interface frame of the first-person view with its overlay (crosshair, swing arc, hit
// marker, a monster's name and bar, the use prompt of a talking monster and the controls hint) against
// the same frame without it.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "engine/assets.hpp"
#include "first_person/first_person.hpp"
#include "first_person/first_person_services.hpp"
#include "font_pages.hpp"
#include "fonts/fonts.hpp"
#include "hud/camera_view_overlay.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_data.hpp"
#include "options/options.hpp"
#include "panels/panel_layout.hpp"
#include "players/player.hpp"
#include "render/paletted_surface.hpp"
#include "utils/display.hpp"

using namespace morvellian;

namespace {

// Two benchmarks share one Scene that puts the game's globals into a first-person state with a
// monster as the target. Each timed frame copies a prepared world into the surface, and one
// benchmark then draws the overlay on it, so the difference between their times is the overlay's
// cost. The services answer with a clock frozen at 100000 ms, and the scene's timers are set
// relative to it, so the state to draw stays the same from frame to frame.
class BenchServices : public FirstPersonServices {
 public:
  bool IsHost3DView() override { return true; }
  bool IsGameRunning() override { return true; }
  uint32_t GetTicksMs() override { return 100000; }
  bool IsMonsterTalking(int32_t) override { return true; }
};

struct Scene {
  Scene() {
    folder = std::filesystem::temp_directory_path() / ("sk-overlay-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    (void)font_pages::write_pages("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", folder, {12}, {0x00});
    OverrideFolders = {folder.string() + "/"};
    SetScreenSize(640, 480);
    ResetPlayerTable(1);
    SetLocalPlayer(&PlayerTable[0]);
    SetFirstPersonServices(&services);
    OptionsInstance().Graphics.cameraMode.SetValue(CameraMode::FirstPerson);
    OptionsInstance().Gameplay.enemyHealthBar.SetValue(false);
    HostLook.look.flags = LookOn;
    CurrentLevelType = DTYPE_CATHEDRAL;
    MonsterTypeTable.assign(1, MonsterTypeRecord{});
    MonsterTypeTable[0].name = "Fallen One";
    LevelMonsterTypes[0].typeId = 0;
    Monsters[0].typeSlot = 0;
    Monsters[0].maxLife = 640;
    Monsters[0].life = 320;
    // Against the frozen clock the first time stays 150 ms in the past and the last 500 ms ahead,
    // so neither runs out however long the benchmark takes.
    FirstPersonControl.timers = {100000 - 150, false, true, 100000 + 500};
    CameraViewOverlay.target = {ViewTargetKind::Monster, 0, true};
    CameraViewOverlay.hintUntilMs = 100000 + 500;
    // Gives values from 0 to 199 only: i = 30 gives 210 % 200 = 10.
    for (size_t i = 0; i < world.size(); ++i) world[i] = static_cast<uint8_t>(i * 7 % 200);
  }
  ~Scene() { std::filesystem::remove_all(folder); }

  /// The world's pixels copied into the interface surface, as each frame starts from them.
  void CopyWorld() {
    // Copies row by row because the surface's pitch may be larger than its 640 pixels.
    for (int y = 0; y < 480; ++y)
      std::memcpy(static_cast<uint8_t*>(surface->pixels) + y * surface->pitch, world.data() + y * 640, 640);
  }

  std::filesystem::path folder;
  BenchServices services;
  SdlSurfaceUniquePtr surface = CreatePalettedSurface(640, 480);
  std::vector<uint8_t> world = std::vector<uint8_t>(640 * 480);
};

// Built on first use and kept until the process ends, since the constructor hands out a pointer to
// its services member.
Scene& TheScene() {
  static Scene scene;
  return scene;
}

void BM_FrameWithoutOverlay(benchmark::State& state) {
  Scene& scene = TheScene();
  for (auto _ : state) {
    scene.CopyWorld();
    benchmark::DoNotOptimize(scene.surface->pixels);
  }
}
BENCHMARK(BM_FrameWithoutOverlay);

void BM_FrameWithOverlay(benchmark::State& state) {
  Scene& scene = TheScene();
  for (auto _ : state) {
    // Also wipes the overlay of the previous frame, so that each one is drawn on the same pixels.
    scene.CopyWorld();
    DrawCameraViewOverlay(Surface(scene.surface.get()));
    benchmark::DoNotOptimize(scene.surface->pixels);
  }
}
BENCHMARK(BM_FrameWithOverlay);

}  // namespace

BENCHMARK_MAIN();

// A 1920 x 1080 interface frame of a Survivors hunt with the run HUD and an open level-up draft (three
// offer cards, their banish buttons, reroll and skip) against the same frame without the overlay.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "engine/assets.hpp"
#include "font_pages.hpp"
#include "fonts/fonts.hpp"
#include "players/player.hpp"
#include "render/paletted_surface.hpp"
#include "survivors_hunt/hunt_rules.hpp"
#include "survivors_hunt/hunter_build.hpp"
#include "survivors_hunt/survivors_overlay.hpp"
#include "survivors_hunt/survivors_run.hpp"

using namespace morvellian;

namespace {

// Times two loops over one shared scene: the first only copies a prepared world image into a
// paletted surface, the second makes the same copy and then draws the Survivors overlay on it, so
// the difference between their times is the overlay's cost. The scene is built once, on first use,
// and sets process-wide state (player table, Survivors mode, run and font folders) that the
// drawing call depends on.
constexpr int Width = 1920;
constexpr int Height = 1080;

struct Scene {
  Scene() {
    folder = std::filesystem::temp_directory_path() / ("sk-survivors-overlay-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    (void)font_pages::write_pages("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", folder, {12}, {0x00});
    OverrideFolders = {folder.string() + "/"};
    ResetPlayerTable(1);
    SetLocalPlayer(&PlayerTable[0]);
    Player& hero = PlayerTable[0];
    hero._pMaxHPBase = hero._pMaxHP = hero._pHPBase = hero._pHitPoints = 64 * 40;
    SetSurvivorsMode(true);
    SurvivorsRun& run = GetSurvivorsRun();
    run.started = true;
    run.actTick = 20 * 65;
    run.runTick = 20 * 305;
    run.kills = 42;
    SurvivorsHunter& hunter = run.hunters[0];
    hunter.inRun = true;
    hunter.level = 4;
    // The builds are cleared before the hero's own build begins, because the opposite order would
    // wipe it.
    ResetAllHunterBuilds(0);
    BeginHunterBuild(hero, {}, 12345);
    // The experience is what SoulLevelNeed gives for level 4, the level set above, so keep the two
    // equal. It has to be in place before the next call, which opens a draft only if one is due.
    hunter.soulExperience = SoulLevelNeed(4);
    OpenDraftIfDue();
    // The pixels cycle through the values 0 to 199: index 29 gives 203 % 200 = 3.
    for (size_t i = 0; i < world.size(); ++i) world[i] = static_cast<uint8_t>(i * 7 % 200);
  }
  ~Scene() {
    SetSurvivorsMode(false);
    std::filesystem::remove_all(folder);
  }

  /// The world's pixels copied into the interface surface, as each frame starts from them.
  void CopyWorld() {
    // Copied row by row because the surface's pitch may exceed Width, while the world's rows are
    // packed.
    for (int y = 0; y < Height; ++y)
      std::memcpy(static_cast<uint8_t*>(surface->pixels) + y * surface->pitch,
                  world.data() + static_cast<size_t>(y) * Width, Width);
  }

  std::filesystem::path folder;
  SdlSurfaceUniquePtr surface = CreatePalettedSurface(Width, Height);
  // Member initialisers run before the constructor's body, so the buffer has its full size when
  // the body fills it.
  std::vector<uint8_t> world = std::vector<uint8_t>(static_cast<size_t>(Width) * Height);
};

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

void BM_FrameWithHudAndDraft(benchmark::State& state) {
  Scene& scene = TheScene();
  for (auto _ : state) {
    scene.CopyWorld();
    DrawSurvivorsOverlay(Surface(scene.surface.get()), {});
    benchmark::DoNotOptimize(scene.surface->pixels);
  }
}
BENCHMARK(BM_FrameWithHudAndDraft);

}  // namespace

BENCHMARK_MAIN();

// The window thread's time per launcher frame (polling, the pages, the folder check and the settings
// comparison) with a full activity log of 300 lines and a running job that reports progress, drawn
// into the toolkit's frame without a display. The asset library page and the import activity open.
// Beside it, an idle frame of the whole Launch options page (the 3D game's, with its companions and
// renderer rows, and the classic game's, with its display switches) against the asset library's.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "app/launcher_app.hpp"
#include "launcher/frame_fixture.hpp"
#include "native/window.hpp"

namespace {

namespace fs = std::filesystem;
namespace jobs = launcher::jobs;

void BM_LauncherFrameWithLogAndJob(benchmark::State& state) {
  ImGuiContext* context = launcher::test::headless_launcher_context();

  const fs::path folder = fs::temp_directory_path() / "sk-launcher-frame-bench";
  fs::create_directories(folder);
  launcher::app::LauncherApp app;
  app.settings = launcher::settings::default_settings();
  app.settings_path = folder / "settings.json";
  app.dirs.launcher = folder;
  app.last_check_snapshot = launcher::app::launch_snapshot(app.settings);
  for (int i = 0; i < 300; ++i) {
    launcher::app::push_log_lines(app, "Converting models/monsters/skeleton_" + std::to_string(i) + ".glb");
  }
  auto [sender, receiver] = jobs::make_channel<jobs::WorkerMessage>(jobs::kChannelCapacity);
  app.job = jobs::JobHandle{std::move(receiver), {}, std::make_shared<std::atomic<bool>>(false)};
  app.job_label = "Converting characters";

  std::uint64_t step = 0;
  for (auto _ : state) {
    // The worker's side: one progress event and one log line per frame.
    (void)sender.try_send(jobs::Progress{"Converting characters", ++step, 100000});
    (void)sender.try_send(jobs::Log{"Converted skeleton_" + std::to_string(step)});
    ImGui::NewFrame();
    benchmark::DoNotOptimize(launcher::native::update_launcher_window(app, {}));
    ImGui::Render();
  }
  app.job.reset();
  ImGui::DestroyContext(context);
  fs::remove_all(folder);
}
BENCHMARK(BM_LauncherFrameWithLogAndJob)->Unit(benchmark::kMicrosecond);

// 0: the asset library page; 1: the Launch options page of the 3D game; 2: of the classic game.
void BM_LauncherPageFrame(benchmark::State& state) {
  ImGuiContext* context = launcher::test::headless_launcher_context();
  const fs::path folder = fs::temp_directory_path() / "sk-launcher-page-bench";
  fs::create_directories(folder);
  launcher::app::LauncherApp app;
  app.settings = launcher::settings::default_settings();
  app.settings_path = folder / "settings.json";
  app.dirs.launcher = folder;
  app.last_check_snapshot = launcher::app::launch_snapshot(app.settings);
  app.page = state.range(0) == 0 ? launcher::app::LauncherPage::Library : launcher::app::LauncherPage::Options;
  if (state.range(0) == 2) app.settings.runtime = launcher::settings::GameRuntime::Classic;
  for (auto _ : state) {
    ImGui::NewFrame();
    benchmark::DoNotOptimize(launcher::native::update_launcher_window(app, {}));
    ImGui::Render();
  }
  ImGui::DestroyContext(context);
  fs::remove_all(folder);
}
BENCHMARK(BM_LauncherPageFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// 200 monsters as impostor cards against the same 200 as skinned models (the walker of the GLB
// fixtures playing its walk clip), every monster stepping and animating each frame, side by side:
// main-thread time per frame on the Null back-end (Arg 0) and the whole frame on lavapipe (Arg 1,
// skipped without a Vulkan adapter). Cards are shown as soon as they are asked for (the render side's
// answer is given by the bench), so the card side measures the runtime and its draws, not the wait.
//   host_impostor_cards_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <thread>

#include "app/world/art/entity_art.hpp"
#include "app/world/camera/camera.hpp"
#include "app/world/entities/entities.hpp"
#include "app/frame/scene_state.hpp"
#include "app/interface/survivors_ui/survivors_ui.hpp"
#include "app/crowd/v2a_impostor/impostor_runtime.hpp"
#include "app/assets/v2a_models/model_source.hpp"
#include "engine/asset/asset.hpp"
#include "engine/render/world_query.hpp"
#include "fixtures/gltf_scenes/gltf_scenes.hpp"
#include "host/impostor_fixture.hpp"
#include "host_bench_app.hpp"

namespace {

namespace app = skarvendel_host::app;
namespace fs = std::filesystem;
using app::v2a_impostor::runtime::Runtime;

// Every monster is the walker while `on`; off, the spawner gives it a billboard.
class Walkers final : public app::v2a_models::ModelSource {
 public:
  explicit Walkers(std::shared_ptr<bool> on) : on_(std::move(on)) {}
  std::string_view name() const override { return "v2a"; }
  bool available() const override { return *on_; }
  std::optional<app::v2a_models::EntityModel> resolve(const HostEntity& e,
                                                      const app::v2a_models::ResolveContext&) const override {
    if (e.kind != 1) return std::nullopt;
    app::v2a_models::EntityModel m;
    m.source = "v2a";
    m.asset_path = "v2a://monsters/x.glb";
    m.clip = "walk";
    m.scale = 0.73f;
    return m;
  }

 private:
  std::shared_ptr<bool> on_;
};

void BM_Monsters(benchmark::State& state) {
  const bool cards = state.range(0) == 0;
  const bool vulkan = state.range(1) != 0;
  const fs::path folder = fs::temp_directory_path() / ("skarvendel-cards-bench-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder / "monsters");
  const auto glb = fixtures::gltf_scenes::walker_glb();
  std::ofstream(folder / "monsters/x.glb", std::ios::binary)
      .write(reinterpret_cast<const char*>(glb.data()), static_cast<std::streamsize>(glb.size()));
  impostor_fixture::write_sheet(folder / "impostors/x/walk__loop.png");
  auto on = std::make_shared<bool>(!cards);
  setenv("SKARVENDEL_V2A_IMPOSTORS", cards ? "on" : "off", 1);
  auto a = host_bench::headless_host_app(vulkan ? gpu::Backends::vulkan() : gpu::Backends::null());
  const gpu::Renderer* renderer = engine::app_renderer(*a);
  if (vulkan && (!renderer || renderer->backend() != gpu::Backend::Vulkan)) {
    state.SkipWithError("no Vulkan adapter");
    fs::remove_all(folder);
    return;
  }
  engine::register_asset_source(*a, "v2a", folder.string());
  a->init_resource<app::SceneState>();
  a->insert_resource([] {
    app::survivors_ui::SurvivorsUiState running;
    running.in_run = 1;
    return running;
  }());
  app::v2a_models::ModelSources sources;
  sources.add(std::make_shared<Walkers>(on));
  a->insert_resource(std::move(sources));
  app::v2a_impostor::runtime::add_impostor_runtime(*a, std::nullopt);
  a->add_plugins(app::camera::CameraPlugin{}, app::art::ArtPlugin{}, app::entities::EntityPlugin{});
  a->world().spawn(app::WorldRoot{}, engine::Transform{}, engine::Visibility::Inherited);
  auto& scene = a->world().resource_mut<app::SceneState>();
  scene.in_game = 1;
  scene.level_revision = 1;
  // The camera looks at the middle of the crowd, so that lavapipe draws all of it.
  scene.anchor = {20.0f, 0.0f, 15.0f};
  for (std::uint32_t i = 0; i < 200; ++i) {
    HostEntity e{};
    e.id = (1u << 24) | (i + 1);
    e.kind = 1;
    e.animation = 1;
    e.frameCount = 8;
    e.direction = static_cast<std::uint8_t>(i % 8);
    e.x = 10.5f + static_cast<float>(i % 20);
    e.z = 10.5f + static_cast<float>(i / 20);
    scene.entities.push_back(e);
  }
  a->update();
  *on = true;
  if (auto* rt = a->world().get_resource_mut<Runtime>()) rt->catalogue = impostor_fixture::catalogue();
  auto pin_camera = [&] {
    auto& rig = a->world().resource_mut<app::camera::CameraRig>();
    rig.yaw = std::numbers::pi_v<float> / 4;
    rig.pitch = std::numbers::pi_v<float> / 6;
  };
  auto answer_ready = [&] {
    if (auto* ref = a->world().get_resource<app::v2a_impostor::runtime::CardReadinessRef>()) {
      app::impostor::PreparedAssets all{[](const auto&) { return true; }, [](const auto&) { return true; },
                                        [](const app::impostor::CardKey&) { return true; }};
      app::impostor::record_card_report(*ref->shared, all, false, std::chrono::steady_clock::now());
    }
  };
  // Frames until every monster shows its card or plays its model's clip.
  std::size_t done = 0;
  for (int i = 0; i < 5000; ++i) {
    pin_camera();
    a->update();
    answer_ready();
    done = 0;
    if (cards) {
      engine::render::detail::for_each<const app::v2a_impostor::runtime::AtlasCard&, const engine::Transform&>(
          a->world(), [&](auto item) {
            auto [card, t] = item;
            (void)card;
            done += t.translation.x < 1000.0f ? 1 : 0;  // in place, not parked
          });
    } else {
      engine::render::detail::for_each<const app::entities::WantedClip&>(
          a->world(), [&](const app::entities::WantedClip& w) { done += w.player ? 1 : 0; });
    }
    if (done == 200) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Measuring a scene that is still partly billboards would compare something else.
  if (done != 200) {
    const std::string why = fmt::format("{} of 200 monsters {}", done, cards ? "show their cards" : "play their clips");
    state.SkipWithError(why.c_str());
    a.reset();
    unsetenv("SKARVENDEL_V2A_IMPOSTORS");
    fs::remove_all(folder);
    return;
  }
  // What the views draw: meshes that passed the view's culling (cards are never culled).
  std::size_t in_view = 0;
  engine::render::detail::for_each<const engine::Mesh3d&, const engine::ViewVisibility&>(a->world(), [&](auto item) {
    auto [mesh, seen] = item;
    (void)mesh;
    in_view += seen.visible ? 1 : 0;
  });
  state.counters["meshes_in_view"] = static_cast<double>(in_view);
  std::uint32_t tick = 1;
  for (auto _ : state) {
    auto& s = a->world().resource_mut<app::SceneState>();
    s.tick = ++tick;
    for (HostEntity& e : s.entities) {
      e.x += (tick & 1) ? 0.05f : -0.05f;
      e.frame = static_cast<std::uint16_t>(tick % 8);
    }
    pin_camera();
    a->update();
    answer_ready();
  }
  state.SetLabel(std::string(cards ? "cards" : "models") + (vulkan ? " lavapipe" : " null"));
  a.reset();
  unsetenv("SKARVENDEL_V2A_IMPOSTORS");
  fs::remove_all(folder);
}
BENCHMARK(BM_Monsters)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

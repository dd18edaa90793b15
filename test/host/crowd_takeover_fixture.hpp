#pragma once
// What the crowd's end-to-end takeover test and bench share: the fake core in a Survivors run in the 3D
// view, the hero's light over rows of walkers round the hero (the takeover runs' crowd walker, playing
// its walk), and the host app given that model for every monster, every counted monster keeping it.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/world/entities/game_entity.hpp"
#include "app/world/entities/lookup.hpp"
#include "app/assets/v2a_models/model_source.hpp"
#include "engine/asset/embedded.hpp"
#include "engine/engine.hpp"
#include "engine/render/world_query.hpp"
#include "fake_core.hpp"
#include "fixtures/gltf_scenes/gltf_scenes.hpp"

namespace crowd_takeover_fixture {

inline constexpr const char* kWalker = "embedded://crowd_walker.glb";

// Every monster's converted model: the walker playing its walk, by name.
class WalkerSource final : public skarvendel_host::app::v2a_models::ModelSource {
 public:
  std::string_view name() const override { return "v2a"; }
  std::optional<skarvendel_host::app::v2a_models::EntityModel> resolve(
      const HostEntity& e, const skarvendel_host::app::v2a_models::ResolveContext&) const override {
    if (e.kind != 1) return std::nullopt;
    skarvendel_host::app::v2a_models::EntityModel m;
    m.source = "v2a";
    m.asset_path = kWalker;
    m.clip = "walk";
    m.scale = 0.5f;
    return m;
  }
};

// The fake core's frame: a level in play in the 3D view, a Survivors run, the hero at (40.5, 40.5) under its
// light of `radius` tiles and `monsters` walkers in rows of `columns` round it, each one tile from the next,
// walking with a 10-frame animation at its first frame (a monster beyond the light is drawn by nobody). The
// frame points into `lights`.
inline void start_survivors_run(std::uint32_t monsters, std::uint32_t columns, std::vector<HostLight>& lights,
                                float radius = 12.0f) {
  auto& s = fake_core::state();
  s.tick_result.running = 1;
  s.render_mode = 0;
  SurvivorsUiState survivors{};
  survivors.version = SurvivorsUiStateVersion;
  survivors.flags = SurvivorsUiFlagRun;
  s.survivors.assign(SurvivorsUiStateSize, 0);
  std::memcpy(s.survivors.data(), &survivors, sizeof survivors);
  HostEntity hero{};
  hero.id = 0x01000001;
  hero.kind = 0;
  hero.flags = HostEntityFlagLocalHero;
  hero.x = 40.5f;
  hero.z = 40.5f;
  s.entities_for_frame = {hero};
  for (std::uint32_t i = 0; i < monsters; ++i) {
    HostEntity m{};
    m.id = 0x02000001 + i;
    m.kind = 1;
    m.type = 1;
    m.direction = static_cast<std::uint8_t>(i % 8);
    m.x = hero.x - static_cast<float>(columns / 2) + static_cast<float>(i % columns) + 0.5f;
    const std::uint32_t rows = (monsters + columns - 1) / columns;
    m.z = hero.z - static_cast<float>(rows / 2) - 0.5f + static_cast<float>(i / columns);
    m.animation = 1;  // walking
    m.frameCount = 10;
    s.entities_for_frame.push_back(m);
  }
  s.frame.entities = s.entities_for_frame.data();
  s.frame.entityCount = s.entities_for_frame.size();
  s.frame.anchorX = hero.x;
  s.frame.anchorZ = hero.z;
  lights.assign(1, HostLight{hero.x, 3.0f, hero.z, radius, 255, 240, 220, 1, hero.id});
  s.frame.lights = lights.data();
  s.frame.lightCount = lights.size();
  std::fill(s.ui_pixels.begin(), s.ui_pixels.end(), std::uint8_t{0});  // a clear interface layer
}

// The host app given the walker for every monster; every counted monster keeps its model (the budget would
// keep only the nearest 20). False without the budget.
inline bool give_walkers(engine::App& app) {
  app.world().resource<engine::EmbeddedAssets>().insert(
      "crowd_walker.glb", fixtures::gltf_scenes::walker_glb_with(6, fixtures::gltf_scenes::crowd_walker_curves()));
  skarvendel_host::app::v2a_models::ModelSources sources;
  sources.add(std::make_shared<WalkerSource>());
  app.world().insert_resource(std::move(sources));
  auto* budget = app.world().get_resource_mut<skarvendel_host::app::entities::ModelBudget>();
  if (!budget) return false;
  budget->switched_off = true;
  return true;
}

// Each walker's walk moved on by (i mod 10) tenths of its cycle, a tenth being 3 of the walk's baked
// frames, and by `between` of the next tenth (0: on a baked frame).
inline void spread_walk_phases(std::uint32_t monsters, float between = 0) {
  auto& s = fake_core::state();
  for (std::uint32_t i = 0; i < monsters; ++i) {
    s.entities_for_frame[i + 1].frame = static_cast<std::uint16_t>(i % 10);
    s.entities_for_frame[i + 1].frameProgress = between * static_cast<float>(i % 3 + 1) / 3.0f;
  }
}

inline std::uint32_t crowd_actors(engine::App& app) {
  std::uint32_t n = 0;
  engine::render::detail::for_each<ecs::With<skarvendel_host::app::entities::GpuCrowdActive>>(app.world(),
                                                                                              [&](auto) { ++n; });
  return n;
}

}  // namespace crowd_takeover_fixture

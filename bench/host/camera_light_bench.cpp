// The camera collision and the light placement on a full level.
//   BM_CameraSweep: the third-person sweep (sphere of 0.1 from above the hero towards the wanted eye) on a
//     112 x 112 tile level of about 50,000 triangles, per query; BM_EmbreeRay: one Embree ray along the same
//     segment over the same triangles, the outside reference (a ray, not a swept sphere).
//   BM_LightPlacement: update_lights with 256 core lights in reach of moving owners and the budget at its
//     largest (64 lit), then the spell spills of 40 missiles and the shadow-map budget, per frame.
//   host_camera_light_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "app/camera/collision.hpp"
#include "app/level/level.hpp"
#include "app/lights/lights.hpp"
#include "app/look/look_settings.hpp"
#include "app/scene_state.hpp"
#include "app/survivors_ui/survivors_ui.hpp"
#include "embree_scene.hpp"
#include "engine/render/world_query.hpp"

namespace {

namespace app = skarvendel_host::app;
using engine::Vec3;

// A floor of 112 x 112 tiles with a box wall 2.6 high on every fifth tile of a skewed pattern.
struct BenchLevel {
  std::vector<app::level::LevelVertex> vertices;
  std::vector<std::uint32_t> indices;
  void quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d) {
    const auto base = static_cast<std::uint32_t>(vertices.size());
    for (Vec3 p : {a, b, c, d}) {
      app::level::LevelVertex v{};
      const float xyz[3] = {p.x, p.y, p.z};
      std::memcpy(v.bytes.data(), xyz, sizeof xyz);
      vertices.push_back(v);
    }
    indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
  }
  BenchLevel() {
    constexpr float h = 2.6f;
    for (int z = 0; z < 112; ++z)
      for (int x = 0; x < 112; ++x) {
        const float x0 = static_cast<float>(x), z0 = static_cast<float>(z), x1 = x0 + 1, z1 = z0 + 1;
        if ((x * 7 + z * 3) % 5 != 0) {
          quad({x0, 0, z0}, {x1, 0, z0}, {x1, 0, z1}, {x0, 0, z1});
          continue;
        }
        quad({x0, h, z0}, {x1, h, z0}, {x1, h, z1}, {x0, h, z1});
        quad({x0, 0, z0}, {x1, 0, z0}, {x1, h, z0}, {x0, h, z0});
        quad({x0, 0, z1}, {x1, 0, z1}, {x1, h, z1}, {x0, h, z1});
        quad({x0, 0, z0}, {x0, 0, z1}, {x0, h, z1}, {x0, h, z0});
        quad({x1, 0, z0}, {x1, 0, z1}, {x1, h, z1}, {x1, h, z0});
      }
  }
};

struct Segment {
  Vec3 from, to;
};

std::vector<Segment> chase_segments(std::size_t n) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> at(4.0f, 108.0f), turn(0.0f, 6.2831853f);
  std::vector<Segment> out;
  for (std::size_t i = 0; i < n; ++i) {
    const Vec3 from{at(rng), 1.55f, at(rng)};
    const float yaw = turn(rng);
    out.push_back({from, from + Vec3{std::sin(yaw) * 2.6f, 0.9f, std::cos(yaw) * 2.6f}});
  }
  return out;
}

const BenchLevel& level() {
  static const BenchLevel l;
  return l;
}

const app::camera::CameraCollisionCache& cache() {
  static const auto c = [] {
    app::camera::CameraCollisionCache built;
    app::camera::rebuild_collision_cache(built, 1, level().vertices, level().indices);
    return built;
  }();
  return c;
}

void BM_CameraSweep(benchmark::State& state) {
  const auto segments = chase_segments(1024);
  std::size_t i = 0;
  std::size_t blocked = 0;
  for (auto _ : state) {
    const Segment& s = segments[i++ & 1023];
    const float d = app::camera::camera_free_distance(cache(), s.from, s.to);
    blocked += d < 0.999f * (s.to - s.from).length();
    benchmark::DoNotOptimize(d);
  }
  state.counters["triangles"] = static_cast<double>(cache().triangles.size());
  state.counters["blocked_share"] = static_cast<double>(blocked) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CameraSweep)->Unit(benchmark::kMicrosecond);

void BM_EmbreeRay(benchmark::State& state) {
  const host_test::EmbreeScene scene(cache().triangles);
  const auto segments = chase_segments(1024);
  std::size_t i = 0;
  for (auto _ : state) {
    const Segment& s = segments[i++ & 1023];
    const Vec3 d = s.to - s.from;
    const float length = d.length();
    const Vec3 u = d * (1.0f / length);
    benchmark::DoNotOptimize(scene.cast({s.from.x, s.from.y, s.from.z}, {u.x, u.y, u.z}, length));
  }
}
BENCHMARK(BM_EmbreeRay)->Unit(benchmark::kMicrosecond);

HostLight bench_light(std::uint32_t owner, float x, float z, float radius) {
  HostLight l{};
  l.x = x;
  l.z = z;
  l.radius = radius;
  l.red = 250;
  l.green = 120;
  l.blue = 60;
  l.owned = 1;
  l.owner = owner;
  return l;
}

void BM_LightPlacement(benchmark::State& state) {
  ecs::World world;
  app::SceneState scene;
  scene.in_game = 1;
  scene.level_type = 1;
  scene.level_revision = 1;
  scene.anchor = {56, 0, 56};
  for (std::uint32_t i = 0; i < 256; ++i)
    scene.lights.push_back(
        bench_light((1u << 24) | (i + 1), 44.0f + (i % 16) * 1.5f, 44.0f + (i / 16) * 1.5f, 2.0f + (i % 5)));
  for (std::uint32_t i = 0; i < 40; ++i) {
    HostEntity e{};
    e.id = (5u << 24) | (i + 1);
    e.kind = 5;
    e.type = 1;
    e.x = 50.0f + (i % 8);
    e.z = 50.0f + (i / 8);
    scene.entities.push_back(e);
  }
  world.insert_resource(std::move(scene));
  app::look::LookSettings look;
  look.dungeon.light_budget.game_sources = 64;
  look.dungeon.light_budget.spell_sources = 12;
  look.dungeon.light_budget.shadow_maps = 4;
  world.insert_resource(std::move(look));
  world.insert_resource(app::survivors_ui::SurvivorsUiState{});
  world.insert_resource(app::lights::ShadowBudget{});
  engine::Time time;
  time.advance_by(std::chrono::milliseconds(16));
  world.insert_resource(std::move(time));
  world.spawn(app::WorldRoot{}, engine::Transform{}, engine::Visibility::Inherited);
  for (int warm = 0; warm < 30; ++warm) app::lights::update_lights(world);

  std::uint32_t tick = 0;
  for (auto _ : state) {
    auto& s = world.resource_mut<app::SceneState>();
    s.tick = ++tick;
    // The owners move a little every frame, as walking monsters do.
    for (std::size_t i = 0; i < s.lights.size(); ++i) s.lights[i].x += ((tick + i) % 2 ? 0.05f : -0.05f);
    app::lights::update_lights(world);
    if (state.range(0)) {
      app::lights::update_spell_spills(world);
      app::lights::assign_light_shadows(world);
    }
  }
  std::size_t lights = 0, lit = 0;
  engine::render::detail::for_each<const app::lights::GameLightState&>(world, [&](const auto& s) {
    ++lights;
    lit += s.lit;
  });
  state.counters["game_lights"] = static_cast<double>(lights);
  state.counters["lit"] = static_cast<double>(lit);
}
BENCHMARK(BM_LightPlacement)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

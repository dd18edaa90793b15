// The camera collision and the light placement on a full level.
//   BM_CameraSweep: the third-person sweep (sphere of 0.1 from above the hero towards the wanted eye) on a
//     112 x 112 tile level of about 50,000 triangles, per query; BM_EmbreeRay: one Embree ray along the same
//     segment over the same triangles, the outside reference (a ray, not a swept sphere).
//   BM_LightPlacement: update_lights with 256 core lights in reach of moving owners and the budget at its
//     largest (64 lit), then the spell spills of 40 missiles and the shadow-map budget, per frame.
//   BM_EdgeLightUpdate: update_character_edge_lights for 100 actors with rim materials among 32 game lights over
//     the same level's 20,000 wall triangles (grid built once), per frame, the lights still (Arg 0: no material
//     writes) or moving (Arg 1); BM_EdgeLightSegments and BM_EmbreeOccluded: the segment queries of one such
//     frame (every actor's centre to every light in reach), through the wall grid and through rtcOccluded1.
//   BM_RimFrame: a 256 x 256 lavapipe frame of 24 lit spheres, each with its rim pass (Arg 1) or without
//     (Arg 0), per frame; skipped without a Vulkan adapter.
//   host_camera_light_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "app/world/camera/collision.hpp"
#include "app/look/character_material/character_material.hpp"
#include "app/look/character_material/edge_light.hpp"
#include "app/world/entities/game_entity.hpp"
#include "app/world/level/level.hpp"
#include "app/world/lights/lights.hpp"
#include "app/frame/look/look_settings.hpp"
#include "app/frame/scene_state.hpp"
#include "app/interface/survivors_ui/survivors_ui.hpp"
#include "embree_scene.hpp"
#include "engine/render/world_query.hpp"
#include "lod_sphere.hpp"
#include "render_fixture.hpp"

namespace {

namespace app = skarvendel_host::app;
using engine::Vec3;

// A floor of 112 x 112 tiles with a box wall 2.6 high on every fifth tile of a skewed pattern.
struct BenchLevel {
  std::vector<app::level::LevelVertex> vertices;
  std::vector<std::uint32_t> indices;
  // Appends four corners of its own and the triangles (a, b, c) and (a, c, d). No corner is shared
  // between quads, so a box costs 20 vertices and 10 triangles.
  void quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d) {
    // Taken before the corners are pushed, because it must be the index of the first of them.
    const auto base = static_cast<std::uint32_t>(vertices.size());
    for (Vec3 p : {a, b, c, d}) {
      app::level::LevelVertex v{};
      const float xyz[3] = {p.x, p.y, p.z};
      // The position is written as three floats into the first 12 bytes of the vertex; the
      // remaining bytes stay zero from the initialisation above.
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
        // 7x + 3z divides by 5 exactly when x and z leave the same remainder by 5, so the boxes
        // run in diagonal lines. Tile (5, 0) gives 35 and is a box, while tile (1, 0) gives 7 and
        // is floor. That makes 2,510 boxes and 10,034 floor tiles, or 45,168 triangles, of which
        // 20,080 are upright sides.
        if ((x * 7 + z * 3) % 5 != 0) {
          quad({x0, 0, z0}, {x1, 0, z0}, {x1, 0, z1}, {x0, 0, z1});
          continue;
        }
        // A box tile gets a top at height h and four sides, but no floor quad beneath it.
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

// Makes n hero-to-eye segments. The fixed seed gives both camera benchmarks the same list, so
// their times compare like for like.
std::vector<Segment> chase_segments(std::size_t n) {
  std::mt19937 rng(7);
  // The margin of 4 keeps each segment over the level: the eye lies 2.6 away in the plane, so it
  // stays between 1.4 and 110.6 on both axes.
  std::uniform_real_distribution<float> at(4.0f, 108.0f), turn(0.0f, 6.2831853f);
  std::vector<Segment> out;
  for (std::size_t i = 0; i < n; ++i) {
    const Vec3 from{at(rng), 1.55f, at(rng)};
    const float yaw = turn(rng);
    // The eye ends at height 1.55 + 0.9 = 2.45, just under the wall tops at 2.6, so a box in the
    // way can block it. Each segment is about 2.75 long.
    out.push_back({from, from + Vec3{std::sin(yaw) * 2.6f, 0.9f, std::cos(yaw) * 2.6f}});
  }
  return out;
}

// Built on the first call and kept until the program ends. The collision cache, the wall grid and
// the edge-light scenes all read this one level, so their results refer to the same geometry.
const BenchLevel& level() {
  static const BenchLevel l;
  return l;
}

// Also supplies the triangles for the Embree scene below, which keeps the reference on the same
// geometry as the sweep.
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
    // The mask wraps the index only because the list holds 1024 segments, a power of two: query
    // 1024 takes segment 0 again. Change the two numbers together.
    const Segment& s = segments[i++ & 1023];
    const float d = app::camera::camera_free_distance(cache(), s.from, s.to);
    // A sweep counts as blocked when it stops short of 99.9% of the segment. The slack keeps
    // rounding in the returned distance from counting a free path as blocked.
    blocked += d < 0.999f * (s.to - s.from).length();
    benchmark::DoNotOptimize(d);
  }
  state.counters["triangles"] = static_cast<double>(cache().triangles.size());
  state.counters["blocked_share"] = static_cast<double>(blocked) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CameraSweep)->Unit(benchmark::kMicrosecond);

void BM_EmbreeRay(benchmark::State& state) {
  // The scene is built before the loop, so the time covers the ray casts alone.
  const host_test::EmbreeScene scene(cache().triangles);
  const auto segments = chase_segments(1024);
  std::size_t i = 0;
  for (auto _ : state) {
    const Segment& s = segments[i++ & 1023];
    const Vec3 d = s.to - s.from;
    const float length = d.length();
    // The direction is made unit length so that the length passed along with it is the distance to
    // the eye. The segments are never of zero length, so the division is sound.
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
  // A 16 x 16 grid at a spacing of 1.5, from 44 to 66.5 on both axes and so round the anchor at
  // 56, with radii running from 2 to 6. Light 17, for example, stands at (45.5, 45.5) with radius
  // 4.
  for (std::uint32_t i = 0; i < 256; ++i)
    scene.lights.push_back(
        bench_light((1u << 24) | (i + 1), 44.0f + (i % 16) * 1.5f, 44.0f + (i / 16) * 1.5f, 2.0f + (i % 5)));
  for (std::uint32_t i = 0; i < 40; ++i) {
    HostEntity e{};
    // The top byte of the id repeats the entity's kind, here 5, and the low part counts from 1.
    // Each id must be distinct.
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
  // The clock is advanced this once and not in the loop, so each update sees the same time.
  time.advance_by(std::chrono::milliseconds(16));
  world.insert_resource(std::move(time));
  world.spawn(app::WorldRoot{}, engine::Transform{}, engine::Visibility::Inherited);
  // Untimed updates that let the placement settle first, so that the loop measures running frames
  // and not the first filling of an empty world.
  for (int warm = 0; warm < 30; ++warm) app::lights::update_lights(world);

  // Raised before use, so the first timed frame is tick 1. Its parity sets the direction of each
  // light's step: light 0 moves +0.05 on tick 1 and -0.05 on tick 2, and its neighbour does the
  // opposite. The lights therefore move every frame without drifting from the grid.
  std::uint32_t tick = 0;
  for (auto _ : state) {
    auto& s = world.resource_mut<app::SceneState>();
    s.tick = ++tick;
    // The owners move a little every frame, as walking monsters do.
    for (std::size_t i = 0; i < s.lights.size(); ++i) s.lights[i].x += ((tick + i) % 2 ? 0.05f : -0.05f);
    app::lights::update_lights(world);
    // Arg 0 times update_lights alone; Arg 1 adds the spell spills and shadow maps, so the
    // difference between the two rows is their cost.
    if (state.range(0)) {
      app::lights::update_spell_spills(world);
      app::lights::assign_light_shadows(world);
    }
  }
  // Counted once after the timing, from the state the last frame left, to show that the intended
  // load was really reached.
  std::size_t lights = 0, lit = 0;
  engine::render::detail::for_each<const app::lights::GameLightState&>(world, [&](const auto& s) {
    ++lights;
    lit += s.lit;
  });
  state.counters["game_lights"] = static_cast<double>(lights);
  state.counters["lit"] = static_cast<double>(lit);
}
BENCHMARK(BM_LightPlacement)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// --- The character edge light ---

namespace cm = app::character_material;

// A bare world holding what the edge-light update reads, with no app or schedule to fill in
// anything else. The plain lists of centres and lights repeat the spawned positions for
// segments(), and light_entities lets the benchmark move the lights.
struct EdgeLightScene {
  ecs::World world;
  std::vector<Vec3> centres, lights;
  std::vector<ecs::Entity> light_entities;
  EdgeLightScene() {
    app::level::LevelUpload upload;
    upload.vertices = level().vertices;
    upload.indices = level().indices;
    upload.revision = 1;
    world.insert_resource(std::move(upload));
    world.insert_resource(engine::Assets<cm::RimMaterial>{});
    world.insert_resource(cm::SurfaceCache{});
    world.insert_resource(cm::CharacterSurfaceSettings{});
    std::mt19937 rng(11);
    // Actors and lights share a 32 x 32 square in the middle of the level, which brings many of
    // them within reach of each other.
    std::uniform_real_distribution<float> at(40.0f, 72.0f);
    for (std::uint32_t i = 0; i < 100; ++i) {
      const Vec3 p{at(rng), 0, at(rng)};
      centres.push_back(p + Vec3{0, 0.9f, 0});
      world.spawn(app::entities::GameEntity{(1u << 24) | (i + 1), 1}, engine::GlobalTransform::from_translation(p));
      cm::SurfaceEntry entry;
      // Each actor gets a rim material of its own, so a frame can write up to 100 of them.
      entry.rim = world.resource_mut<engine::Assets<cm::RimMaterial>>().add(
          cm::rim_material({}, cm::SurfaceClass::Metal, 0.04f, cm::CharacterSurfaceSettings{}));
      // The same id must stand in the GameEntity, in this entry and in its key, as it is what ties
      // the actor to its material.
      entry.entity_id = (1u << 24) | (i + 1);
      entry.surface_class = cm::SurfaceClass::Metal;
      world.resource_mut<cm::SurfaceCache>().entries.emplace(
          cm::SurfaceKey{{}, cm::SurfaceClass::Metal, 1, entry.entity_id}, std::move(entry));
    }
    for (std::uint32_t i = 0; i < 32; ++i) {
      const Vec3 p{at(rng), 1.6f, at(rng)};
      lights.push_back(p);
      engine::PointLight l;
      l.intensity = 60000;
      l.range = 8;
      // The global transform and the inherited visibility are given directly, since no propagation
      // system runs in this world to derive them.
      light_entities.push_back(world.spawn(std::move(l), app::lights::GameLight{},
                                           engine::GlobalTransform::from_translation(p),
                                           engine::InheritedVisibility{true}));
    }
  }
  // Pairs every actor with every light nearer than 8, the range given to the lights above; keep
  // the two equal. With the height difference of 0.7, a light 6 and 5 away along the axes is in
  // (about 7.8), and one 6 and 6 away is out (about 8.5).
  std::vector<Segment> segments() const {
    std::vector<Segment> out;
    for (Vec3 c : centres)
      for (Vec3 l : lights)
        if ((l - c).length() < 8) out.push_back({c, l});
    return out;
  }
};

void BM_EdgeLightUpdate(benchmark::State& state) {
  EdgeLightScene scene;
  // The first update runs untimed, so the wall grid's build and the first material writes stay out
  // of the loop.
  cm::update_character_edge_lights(scene.world);
  std::uint32_t tick = 0;
  for (auto _ : state) {
    if (state.range(0)) {
      ++tick;
      // The lights swing by 0.3 to and fro, neighbours in opposite directions, so they change
      // every frame but stay near their places. The step goes into the global transform itself,
      // and the scene's list of light positions keeps the starting points.
      for (std::size_t i = 0; i < scene.light_entities.size(); ++i)
        scene.world.get_mut<engine::GlobalTransform>(scene.light_entities[i])->affine.translation.x +=
            (tick + i) % 2 ? 0.3f : -0.3f;
    }
    cm::update_character_edge_lights(scene.world);
  }
  const auto& stats = scene.world.resource<cm::EdgeLightStats>();
  state.counters["grid_builds"] = static_cast<double>(stats.grid_builds);
  // The extra one counts the untimed update before the loop, whose writes are in the total as
  // well.
  state.counters["writes_per_frame"] =
      static_cast<double>(stats.material_writes) / static_cast<double>(state.iterations() + 1);
}
BENCHMARK(BM_EdgeLightUpdate)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Built once and shared: the Embree comparison takes its triangles from this grid, so both queries
// test the same walls.
const cm::WallGrid& wall_grid() {
  static const auto g = [] {
    cm::WallGrid built;
    cm::build_wall_grid(built, level().vertices, level().indices, {}, 1);
    return built;
  }();
  return g;
}

void BM_EdgeLightSegments(benchmark::State& state) {
  // The scene is a temporary, dropped once the list has been returned by value. Its fixed seed
  // yields the same segments in the Embree benchmark. One iteration runs the whole list, hence the
  // product of segments and iterations under blocked_share.
  const auto segments = EdgeLightScene().segments();
  std::size_t blocked = 0;
  for (auto _ : state)
    for (const Segment& s : segments) blocked += cm::segment_blocked(wall_grid(), s.from, s.to);
  state.counters["wall_triangles"] = static_cast<double>(wall_grid().triangles.size());
  state.counters["segments"] = static_cast<double>(segments.size());
  state.counters["blocked_share"] =
      static_cast<double>(blocked) / static_cast<double>(segments.size() * state.iterations());
}
BENCHMARK(BM_EdgeLightSegments)->Unit(benchmark::kMicrosecond);

void BM_EmbreeOccluded(benchmark::State& state) {
  std::vector<std::array<float, 9>> triangles;
  for (const auto& t : wall_grid().triangles)
    triangles.push_back({t[0].x, t[0].y, t[0].z, t[1].x, t[1].y, t[1].z, t[2].x, t[2].y, t[2].z});
  const host_test::EmbreeScene scene(triangles);
  const auto segments = EdgeLightScene().segments();
  std::size_t blocked = 0;
  for (auto _ : state)
    for (const Segment& s : segments) {
      // Left at full length, unlike in BM_EmbreeRay, so the limits below are fractions of the
      // segment. From 0.015 to 0.985 skips 1.5% at each end, or 0.12 on a segment of length 8, and
      // a wall touching an end does not count.
      const Vec3 d = s.to - s.from;
      blocked += scene.occluded({s.from.x, s.from.y, s.from.z}, {d.x, d.y, d.z}, 0.015f, 0.985f);
    }
  state.counters["segments"] = static_cast<double>(segments.size());
  state.counters["blocked_share"] =
      static_cast<double>(blocked) / static_cast<double>(segments.size() * state.iterations());
}
BENCHMARK(BM_EmbreeOccluded)->Unit(benchmark::kMicrosecond);

void BM_RimFrame(benchmark::State& state) {
  using namespace engine;
  RenderTestApp t(gpu::Backends::vulkan(), false, true, true);
  // The renderer may be absent, so it is tested before its backend is asked for, and the return
  // keeps the rest from using it.
  if (!t.renderer() || t.renderer()->backend() != gpu::Backend::Vulkan) {
    state.SkipWithError("no Vulkan adapter");
    return;
  }
  t.app.add_plugins(cm::CharacterMaterialPlugin{});
  auto target = t.images().add(Image::new_render_target(256, 256, TextureFormat::Rgba8UnormSrgb));
  const auto sphere = app::model_lod::lod_sphere(24, 48);
  Mesh m(PrimitiveTopology::TriangleList);
  std::vector<Vec3> positions, normals;
  // Only the positions are scaled to a third; a uniform scale does not turn the normals, so they
  // are copied as they are.
  for (const auto& p : sphere.positions) positions.push_back(Vec3{p[0], p[1], p[2]} * (1.0f / 3.0f));
  for (const auto& n : sphere.normals) normals.push_back({n[0], n[1], n[2]});
  m.insert_attribute(Mesh::ATTRIBUTE_POSITION, std::move(positions));
  m.insert_attribute(Mesh::ATTRIBUTE_NORMAL, std::move(normals));
  m.insert_indices(Indices::u32(std::vector<std::uint32_t>(sphere.indices)));
  const auto mesh = t.meshes().add(std::move(m));
  const auto lit = t.materials().add(StandardMaterial{});
  cm::CharacterRimUniform u;
  u.source0 = {40, 30, 20, 0};
  u.direction0 = {0, 1, 0, 0};
  u.shape = {0.8f, 4.5f, 0.08f, 0.04f};
  cm::RimMaterial rim = cm::rim_material({}, cm::SurfaceClass::Other, 0.04f, cm::CharacterSurfaceSettings{});
  // The edge light is set by hand, because this scene has no GameLight to derive it from.
  rim.extension.edge_light = u;
  const auto rim_handle = t.world().resource_mut<Assets<cm::RimMaterial>>().add(std::move(rim));
  // Six columns and four rows at a spacing of 2.2, centred on the origin: sphere 7 lies at (-3.3,
  // -1.1).
  for (int i = 0; i < 24; ++i) {
    const ecs::Entity e = t.world().spawn(
        Mesh3d{mesh}, MeshMaterial3d<StandardMaterial>{lit},
        Transform::from_xyz(static_cast<float>(i % 6) * 2.2f - 5.5f, static_cast<float>(i / 6) * 2.2f - 3.3f, 0),
        Visibility::Inherited);
    // The rim pass is a child with an identity transform and the same mesh, so it covers its
    // sphere exactly. The lit spheres are the same for both arguments, which leaves the rim passes
    // as the difference in time.
    if (state.range(0))
      t.world().spawn(cm::CharacterRimPass{}, Mesh3d{mesh}, MeshMaterial3d<cm::RimMaterial>{rim_handle}, Transform{},
                      Visibility::Inherited, ecs::ChildOf{e});
  }
  PointLight light;
  light.intensity = 4e6f;
  light.range = 40;
  t.world().spawn(std::move(light), Transform::from_xyz(0, 6, 8));
  Camera cam;
  cam.target = RenderTarget::image(target);
  t.world().spawn(Camera3d{}, std::move(cam), Projection::perspective(0.9f, 1.0f, 0.1f, 100.0f),
                  Transform::from_xyz(0, 0, 14));
  // Untimed frames, so that one-time work on the first frames does not count towards the frame
  // time.
  for (int warm = 0; warm < 5; ++warm) t.app.update();
  for (auto _ : state) t.app.update();
  // Reported from the argument, not measured from the renderer; it must follow the number of
  // spheres if that changes.
  state.counters["rim_passes"] = state.range(0) ? 24 : 0;
}
BENCHMARK(BM_RimFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

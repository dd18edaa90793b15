// The crowd's actors presented: the clip phase of each mode and its pose code, the clip (re)start rules,
// and, through the crowd plugin on the Null back-end, the parts an actor gets from a ready model (one per
// primitive in order, parked or not, culled or not, their tags with last frame's code) and what a model
// that is not ready, another model or an unknown clip does to them; the profile reads no clock unless
// asked to, and reports present_actors when it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>

#include "app/look/character_material/edge_light.hpp"
#include "app/crowd/crowd_gpu/actor_passes.hpp"
#include "app/crowd/crowd_gpu/crowd_gpu_plugin.hpp"
#include "app/world/entities/game_entity.hpp"
#include "app/world/lights/lights.hpp"
#include "app/look/occluded_silhouette/occluded_silhouette.hpp"
#include "app/crowd/crowd_gpu/present.hpp"
#include "engine/gltf/gltf.hpp"
#include "fixtures/gltf_scenes/gltf_scenes.hpp"
#include "app/frame/log.hpp"
#include "log_capture.hpp"
#include "render_fixture.hpp"

namespace skarvendel_host::app::crowd_gpu {
namespace {

using namespace engine;

const bake::BakedCrowdClip kWalk{2.0f, 0, 31};  // 2 s, frames 0 to 30
const bake::BakedCrowdClip kHold{1.0f, 40, 1};  // one frame, at 40

TEST(CrowdPresentPhase, EachModeGivesItsPhaseAndCode) {
  struct Case {
    const char* name;
    std::uint32_t mode;
    float rate, value;
    float stored;                   // the playback's phase
    std::optional<float> previous;  // its previous driving value
    float duration;
    double start, now;
    float phase;  // expected
    bake::BakedCrowdClip clip;
    std::uint16_t code;  // expected
  };
  const Case cases[] = {
      {"clock loop: 3 s of 2 s from 0.25",
       kCrowdClockLoop,
       1,
       0,
       0.25f,
       {},
       2.0f,
       1.0,
       4.0,
       0.75f,
       kWalk,
       crowd_pose_code(22, 8)},
      {"clock loop of no duration", kCrowdClockLoop, 1, 0, 0.25f, {}, 0.0f, 0.0, 3.0, 0.0f, kWalk, 0},
      {"clock loop before its start wraps up",
       kCrowdClockLoop,
       1,
       0,
       0.0f,
       {},
       2.0f,
       1.0,
       0.5,
       0.75f,
       kWalk,
       crowd_pose_code(22, 8)},
      {"driven: 0.9 to 0.1 wrapped, advances 0.2", kCrowdDriven, 1, 0.1f, 0.3f, 0.9f, 2.0f, 0.0, 0.0, 0.5f, kWalk,
       crowd_pose_code(15, 0)},
      {"driven: the first value only starts the count",
       kCrowdDriven,
       1,
       0.7f,
       0.3f,
       {},
       2.0f,
       0.0,
       0.0,
       0.3f,
       kWalk,
       crowd_pose_code(9, 0)},
      {"driven: a fall of under half holds", kCrowdDriven, 1, 0.5f, 0.3f, 0.7f, 2.0f, 0.0, 0.0, 0.3f, kWalk,
       crowd_pose_code(9, 0)},
      {"driven at rate 2 past the end wraps", kCrowdDriven, 2, 0.6f, 0.9f, 0.5f, 2.0f, 0.0, 0.0, 0.1f, kWalk,
       crowd_pose_code(3, 0)},
      {"fixed", kCrowdFixed, 9, 0.5f, 0.0f, {}, 2.0f, 0.0, 0.0, 0.4995f, kWalk, crowd_pose_code(14, 15)},
      {"clamped at 1.4: 0.999, frame 29 step 15",
       kCrowdClamped,
       1.4f,
       0,
       0.0f,
       {},
       2.0f,
       0.0,
       0.0,
       0.999f,
       kWalk,
       crowd_pose_code(29, 15)},
      {"clamped below 0", kCrowdClamped, -3, 0, 0.0f, {}, 2.0f, 0.0, 0.0, 0.0f, kWalk, 0},
      {"a one-frame clip at 0.999",
       kCrowdClamped,
       1.4f,
       0,
       0.0f,
       {},
       1.0f,
       0.0,
       0.0,
       0.999f,
       kHold,
       crowd_pose_code(40, 0)},
      {"a one-frame clip at 0.5",
       kCrowdFixed,
       0,
       0.5f,
       0.0f,
       {},
       1.0f,
       0.0,
       0.0,
       0.4995f,
       kHold,
       crowd_pose_code(40, 0)},
      {"follow: the model's phase as it stands, whatever the playback counted", kCrowdFollow, 3, 1.25f, 0.7f, 0.2f,
       2.0f, 0.0, 0.0, 0.25f, kWalk, crowd_pose_code(7, 8)},
      {"an unknown mode holds the first frame", 7, 1, 0.5f, 0.5f, {}, 2.0f, 0.0, 0.0, 0.0f, kWalk, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CrowdActor actor{"m", {}, "walk", c.mode, c.rate, c.value};
    Playback p;
    p.phase = c.stored;
    p.previous_value = c.previous;
    p.start = c.start;
    const float phase = advance_phase(p, actor, c.duration, c.now);
    EXPECT_NEAR(phase, c.phase, 1e-5f);
    EXPECT_EQ(crowd_clip_code(c.clip, phase), c.code);
    if (c.mode == kCrowdDriven) {
      EXPECT_EQ(p.previous_value, c.value) << "the driving value is remembered";
      EXPECT_EQ(p.phase, phase) << "the driven phase is stored";
    } else {
      EXPECT_EQ(p.phase, c.stored);
    }
  }
  // Phases outside 0..1 (NaN too) are clamped; the code is taken to 16 bits.
  EXPECT_EQ(crowd_clip_code(kWalk, std::nanf("")), 0);
  EXPECT_EQ(crowd_clip_code(kWalk, 2.0f), crowd_pose_code(30, 0));
  EXPECT_EQ(crowd_clip_code(bake::BakedCrowdClip{1, 4094, 3}, 1.0f), crowd_pose_code(4096, 0));
  EXPECT_EQ(crowd_clip_code(bake::BakedCrowdClip{1, 0, 0}, 0.7f), 0) << "no frames";
}

TEST(CrowdPresentPhase, AClipRestartsOnlyOnAChangeThatMatters) {
  struct Case {
    const char* name;
    std::optional<std::string> clip;  // of the playback before
    std::uint32_t mode_before;
    float rate_before;
    CrowdActor actor;
    std::optional<float> initial;
    bool restarts;
    float phase;  // after a restart
  };
  const Case cases[] = {
      {"the first clip takes the initial phase modulo 1", {}, 0, 1, {"m", {}, "walk", 0, 1, 0}, -0.25f, true, 0.75f},
      {"the first clip without an initial phase", {}, 0, 1, {"m", {}, "walk", 0, 1, 0}, {}, true, 0.0f},
      {"an initial phase of 2.5", {}, 0, 1, {"m", {}, "walk", 0, 1, 0}, 2.5f, true, 0.5f},
      {"a second clip starts at 0", "idle", 0, 1, {"m", {}, "walk", 0, 1, 0}, 0.4f, true, 0.0f},
      {"another mode", "walk", 0, 1, {"m", {}, "walk", 2, 1, 0}, 0.4f, true, 0.0f},
      {"another rate in the driven mode", "walk", 1, 1, {"m", {}, "walk", 1, 2, 0}, {}, true, 0.0f},
      {"another rate in the clamped mode", "walk", 3, 0.2f, {"m", {}, "walk", 3, 0.3f, 0}, {}, true, 0.0f},
      {"another rate in the clock loop", "walk", 0, 1, {"m", {}, "walk", 0, 2, 0}, {}, false, 0.0f},
      {"another rate in the fixed mode", "walk", 2, 1, {"m", {}, "walk", 2, 2, 0.5f}, {}, false, 0.0f},
      {"the same clip, mode and rate", "walk", 1, 1, {"m", {}, "walk", 1, 1, 0.3f}, {}, false, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Playback p;
    p.clip = c.clip;
    if (c.clip) p.mode = c.mode_before;
    p.rate = c.rate_before;
    p.start = 1.0;
    p.phase = 0.6f;
    p.previous_value = 0.2f;
    p.previous_code = 77;
    const Playback before = p;
    std::optional<CrowdInitialPhase> initial;
    if (c.initial) initial = CrowdInitialPhase{*c.initial};
    EXPECT_EQ(start_clip_if_changed(p, c.actor, initial ? &*initial : nullptr, 9.0), c.restarts);
    if (!c.restarts) {
      EXPECT_EQ(p, before);
      continue;
    }
    EXPECT_EQ(p.clip, c.actor.clip);
    EXPECT_EQ(p.mode, c.actor.mode);
    EXPECT_EQ(p.rate, c.actor.rate);
    EXPECT_EQ(p.start, 9.0);
    EXPECT_NEAR(p.phase, c.phase, 1e-6f);
    EXPECT_FALSE(p.previous_value);
    EXPECT_FALSE(p.previous_code) << "a restart clears last frame's code";
  }
}

// The crowd plugin on the Null back-end with one camera, the clock stepped by hand, and a ready model
// put straight into the registry: three primitives (the middle one with a material of its own) and the
// clips "walk" and "hold".
struct PresentBench {
  RenderTestApp t{gpu::Backends::null(), false, true, true};
  std::string key = "embedded://walker.glb";
  std::vector<Handle<Mesh>> meshes;
  Handle<StandardMaterial> red;

  // `model_passes`: with the plugins of the passes a monster's model draws over its meshes again.
  // `frame_grid`: with the plugin's clip frame grid, under which the crowd draws whole frames (the bench
  // takes it away otherwise, so that the blends between frames show).
  explicit PresentBench(bool model_passes = false, bool frame_grid = false) {
    if (model_passes)
      t.app.add_plugins(character_material::CharacterMaterialPlugin{}, occluded_silhouette::OccludedSilhouettePlugin{});
    t.app.add_plugins(CrowdGpuPlugin{});
    if (!frame_grid) t.world().remove_resource<entities::ClipFrameGrid>();
    step(std::chrono::milliseconds(0));
    red = t.materials().add(StandardMaterial{});
    CrowdReady ready;
    ready.baked.clips = {{"walk", kWalk}, {"hold", kHold}};
    ready.slots_per_frame = 1;
    ready.pose_buffer = t.world().resource_mut<Assets<ShaderStorageBuffer>>().add(ShaderStorageBuffer{});
    for (int i = 0; i < 3; ++i) {
      Mesh m(PrimitiveTopology::TriangleList);
      m.insert_attribute(Mesh::ATTRIBUTE_POSITION, std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, float(i)}});
      m.insert_attribute(Mesh::ATTRIBUTE_NORMAL, std::vector<Vec3>(3, Vec3{0, 0, 1}));
      meshes.push_back(t.meshes().add(std::move(m)));
      capture::CapturedPrimitive p;
      p.mesh = meshes.back();
      if (i == 1) p.material = red;
      ready.pending.primitives.push_back(std::move(p));
    }
    // Boxes far from the meshes' own, as a walker's bent limbs reach past its bind pose.
    for (int i = 0; i < 3; ++i) ready.boxes.push_back({{0.5f, 1.0f + float(i), 0.5f}, {2.0f, 3.0f, 2.0f}});
    registry().models.emplace(key, std::move(ready));
    auto target = t.images().add(Image::new_render_target(32, 32, TextureFormat::Rgba8UnormSrgb));
    Camera cam;
    cam.target = RenderTarget::image(target);
    t.world().spawn(Camera3d{}, std::move(cam), Projection::perspective(0.8f, 1.0f, 0.1f, 100.0f),
                    Transform::from_xyz(0.3f, 0.3f, 3));
  }
  CrowdRegistry& registry() { return t.world().resource_mut<CrowdRegistry>(); }
  CrowdReady& ready() { return std::get<CrowdReady>(registry().models.at(key)); }
  // Every following update advances the clock by `d`.
  void step(std::chrono::nanoseconds d) { t.world().insert_resource(TimeUpdateStrategy::manual(d)); }
  void update() { t.app.update(); }
  double now() { return t.world().resource<Time>().elapsed_secs_f64(); }

  ecs::Entity actor(CrowdActor a) { return t.world().spawn(std::move(a), Transform{}, Visibility{}); }
  CrowdActor walker(std::string clip = "walk", std::uint32_t mode = kCrowdClamped, float rate = 0.5f) {
    return CrowdActor{key, {}, std::move(clip), mode, rate, 0};
  }
  // The actor's part children, in child order.
  std::vector<ecs::Entity> parts(ecs::Entity a) {
    std::vector<ecs::Entity> out;
    if (const auto* children = t.world().get<ecs::Children>(a))
      for (ecs::Entity c : *children)
        if (t.world().get<CrowdPart>(c)) out.push_back(c);
    return out;
  }
  std::uint32_t tag(ecs::Entity part) { return t.world().get<MeshTag>(part)->value; }
  const Playback* playback(ecs::Entity a) { return t.world().get<Playback>(a); }
  /// Game entity 7 with its own walker model as a child, as the entity looks give a monster.
  std::pair<ecs::Entity, ecs::Entity> monster_with_model() {
    ecs::World& w = t.world();
    const auto host = w.spawn(entities::GameEntity{7, 1, 0}, Transform::from_xyz(1, 0, 2), Visibility{});
    const auto model = w.spawn(Mesh3d{meshes[0]}, MeshMaterial3d<StandardMaterial>{red}, GltfMaterialName{"walker"},
                               Transform{}, Visibility{});
    w.insert(model, ecs::ChildOf{host});
    return {host, model};
  }
};

TEST(CrowdPresent, AnActorGetsOnePartPerPrimitiveInOrderWithItsCodes) {
  PresentBench b;
  const auto a = b.actor(b.walker());
  b.update();
  ASSERT_TRUE(b.playback(a)) << "the first frame puts a Playback in place";
  EXPECT_FALSE(b.playback(a)->clip);
  EXPECT_TRUE(b.parts(a).empty());

  b.update();
  const std::uint16_t half = crowd_pose_code(14, 15);  // 0.5 * 0.999 of 30 frames
  const auto parts = b.parts(a);
  ASSERT_EQ(parts.size(), 3u);
  const auto& materials = b.t.world().resource<Assets<CrowdMaterial>>();
  for (std::uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(b.t.world().get<CrowdPart>(parts[i])->index, i);
    EXPECT_EQ(b.t.world().get<Mesh3d>(parts[i])->handle, b.meshes[i]);
    const auto* material = materials.get(b.t.world().get<MeshMaterial3d<CrowdMaterial>>(parts[i])->handle);
    ASSERT_TRUE(material);
    EXPECT_EQ(material->extension.crowd_poses, b.ready().pose_buffer);
    EXPECT_EQ(*b.t.world().get<Transform>(parts[i]), Transform{});
    EXPECT_FALSE(b.t.world().get<NoFrustumCulling>(parts[i]));
    EXPECT_EQ(b.tag(parts[i]), crowd_mesh_tag(half, half)) << "the first frame's tag holds its code twice";
  }
  // Each part's box is the bake's, round it in every frame, not its mesh's bind-pose box; the mesh's
  // bounds take the part's first frame, and the next gives the bake's back for good.
  const auto box_of = [&](std::uint32_t i) { return Aabb{b.ready().boxes[i].center, b.ready().boxes[i].half_extents}; };
  b.update();
  for (std::uint32_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(b.t.world().get<Aabb>(parts[i]));
    EXPECT_EQ(*b.t.world().get<Aabb>(parts[i]), box_of(i)) << i;
  }
  EXPECT_EQ(b.playback(a)->previous_code, half);

  // The clamped rate moves on: a restart, so the previous code is gone.
  const std::uint16_t end = crowd_pose_code(29, 15);
  b.t.world().get_mut<CrowdActor>(a)->rate = 1.4f;
  b.update();
  EXPECT_EQ(b.tag(parts[0]), crowd_mesh_tag(end, end));
  // A fixed phase from here on: last frame's code rides high.
  b.t.world().get_mut<CrowdActor>(a)->mode = kCrowdFixed;
  b.t.world().get_mut<CrowdActor>(a)->value = 0.5f;
  b.update();
  EXPECT_EQ(b.tag(parts[0]), crowd_mesh_tag(half, half)) << "another mode restarts";
  b.t.world().get_mut<CrowdActor>(a)->value = 0.0f;
  b.update();
  EXPECT_EQ(b.tag(parts[2]), crowd_mesh_tag(0, half));
  EXPECT_EQ(b.parts(a), parts) << "the parts stay";

  // Each part reaches the draw with its tag as the instance index.
  b.update();
  const auto& draws = b.t.main_pass().draws;
  ASSERT_EQ(draws.size(), 3u);
  for (const auto& d : draws) EXPECT_EQ(d.first_instance, crowd_mesh_tag(0, 0));
  b.t.expect_no_errors();
}

// With the plugin's frame grid the crowd draws the baked frame nearest the phase, step 0, the frame the
// models' clips show (entities::ClipFrameGrid moves their times onto it); the frames lie where the bake
// samples them.
TEST(CrowdPresent, UnderTheFrameGridTheCrowdDrawsTheNearestBakedFrameAsItIs) {
  PresentBench b(false, true);
  const auto* grid = b.t.world().get_resource<entities::ClipFrameGrid>();
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->source, "v2a");
  EXPECT_EQ(grid->frames_per_second, bake::kBakeFramesPerSecond);
  const auto a = b.actor(b.walker("walk", kCrowdFixed, 0));
  const std::pair<float, std::uint32_t> cases[] = {{0.5f, 15}, {0.51f, 15}, {0.52f, 16}, {0.0f, 0}, {1.0f, 30}};
  for (const auto& [value, frame] : cases) {
    SCOPED_TRACE(value);
    b.t.world().get_mut<CrowdActor>(a)->value = value;
    b.update();
    b.update();
    ASSERT_FALSE(b.parts(a).empty());
    EXPECT_EQ(b.tag(b.parts(a)[0]) & 0xFFFF, crowd_pose_code(frame, 0));
    // A model's clip of one second, baked at 30 frames a second into 31 frames as the bench's walk is:
    // its seek time of the same phase falls on the same frame.
    EXPECT_EQ(grid->snap(value * 0.999f, 1.0f), entities::clip_frame_time(frame, 1.0f, 31));
  }
  // The bake's frame times and count are the grid's.
  EXPECT_EQ(bake::baked_frame_count(1.0f), 31u);
  EXPECT_EQ(bake::baked_frame_count(2.0f), entities::clip_frame_count(2.0f, grid->frames_per_second));
  EXPECT_EQ(grid->snap(0.5f, 0.0f), 0.5f) << "a clip without a duration keeps its time";
}

TEST(CrowdPresent, TheFirstClipStartsAtTheInitialPhaseAndTheClockLoopRunsFromThere) {
  PresentBench b;
  b.step(std::chrono::milliseconds(250));
  const auto a = b.actor(b.walker("walk", kCrowdClockLoop, 1));
  b.t.world().insert(a, CrowdInitialPhase{-0.25f});
  b.update();
  b.update();
  EXPECT_EQ(b.playback(a)->start, b.now());
  EXPECT_EQ(b.playback(a)->phase, 0.75f);
  EXPECT_EQ(b.tag(b.parts(a)[0]) & 0xFFFF, crowd_pose_code(22, 8)) << "0.75 of 30 frames";
  b.update();  // 0.25 s of 2 s later: 0.875
  EXPECT_EQ(b.tag(b.parts(a)[0]), crowd_mesh_tag(crowd_pose_code(26, 4), crowd_pose_code(22, 8)));
  // Another clip starts at 0 for all the initial phase.
  b.t.world().get_mut<CrowdActor>(a)->clip = "hold";
  b.update();
  EXPECT_EQ(b.playback(a)->phase, 0.0f);
  EXPECT_EQ(b.tag(b.parts(a)[0]), crowd_mesh_tag(crowd_pose_code(40, 0), crowd_pose_code(40, 0)));
}

TEST(CrowdPresent, PrewarmAndProbePartsAreParkedOrUnculledAsTheirMarkersSay) {
  struct Case {
    const char* name;
    bool prewarm, probe;
    bool parked, unculled;
  };
  const Case cases[] = {{"a plain actor", false, false, false, false},
                        {"a prewarm actor", true, false, true, true},
                        {"a probe candidate", false, true, false, true},
                        {"both", true, true, true, true}};
  PresentBench b;
  const Vec3 park{kCrowdPrewarmPark, kCrowdPrewarmPark, kCrowdPrewarmPark};
  auto expect_parts = [&](ecs::Entity a, const Case& c) {
    const auto parts = b.parts(a);
    ASSERT_EQ(parts.size(), 3u);
    for (ecs::Entity p : parts) {
      EXPECT_EQ(b.t.world().get<Transform>(p)->translation, c.parked ? park : Vec3{});
      EXPECT_EQ(b.t.world().get<Transform>(p)->rotation, Quat{});
      EXPECT_EQ(b.t.world().get<Transform>(p)->scale, (Vec3{1, 1, 1}));
      EXPECT_EQ(b.t.world().get<NoFrustumCulling>(p) != nullptr, c.unculled);
    }
  };
  auto mark = [&](ecs::Entity a, const Case& c) {
    if (c.prewarm)
      b.t.world().insert(a, CrowdPrewarm{1});
    else
      b.t.world().remove<CrowdPrewarm>(a);
    if (c.probe)
      b.t.world().insert(a, CrowdProbeCandidate{2});
    else
      b.t.world().remove<CrowdProbeCandidate>(a);
  };
  // Spawned so, and each marker state reached from the one before.
  const auto moving = b.actor(b.walker());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto fresh = b.actor(b.walker());
    mark(fresh, c);
    mark(moving, c);
    b.update();
    b.update();
    expect_parts(fresh, c);
    expect_parts(moving, c);
    b.t.world().despawn(fresh);
  }
  mark(moving, cases[0]);
  b.update();
  expect_parts(moving, cases[0]);
}

TEST(CrowdPresent, AModelNotReadyAnotherModelOrAnUnknownClipAsTheySay) {
  struct Case {
    const char* name;
    void (*change)(PresentBench&, ecs::Entity);
    bool parts_stay, playback_stays;
  };
  const Case cases[] = {
      {"an unknown clip leaves the actor as it is",
       [](PresentBench& b, ecs::Entity a) { b.t.world().get_mut<CrowdActor>(a)->clip = "fly"; }, true, true},
      {"another model that is not ready",
       [](PresentBench& b, ecs::Entity a) { b.t.world().get_mut<CrowdActor>(a)->model = "embedded://other.glb"; },
       false, false},
      {"the model failed", [](PresentBench& b, ecs::Entity) { b.registry().models.at(b.key) = CrowdFailed{}; }, false,
       false},
      {"a Playback built for another model",
       [](PresentBench& b, ecs::Entity a) { b.t.world().get_mut<Playback>(a)->model = "embedded://other.glb"; }, false,
       false},
      {"a Playback built for another appearance",
       [](PresentBench& b, ecs::Entity a) {
         b.t.world().get_mut<Playback>(a)->overrides = {{"a", "b.png"}};
       },
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PresentBench b;
    const auto a = b.actor(b.walker());
    const auto other = b.t.world().spawn(Transform{});
    b.t.world().insert(other, ecs::ChildOf{a});
    b.update();
    b.update();
    const auto parts = b.parts(a);
    ASSERT_EQ(parts.size(), 3u);
    const Playback before = *b.playback(a);
    const std::uint32_t tag = b.tag(parts[0]);
    c.change(b, a);
    b.update();
    EXPECT_EQ(b.parts(a).size(), c.parts_stay ? 3u : 0u);
    EXPECT_EQ(b.playback(a) != nullptr, c.playback_stays);
    EXPECT_TRUE(b.t.world().is_alive(other)) << "a child that is no part stays";
    if (c.parts_stay) {
      EXPECT_EQ(b.tag(parts[0]), tag);
      EXPECT_EQ(*b.playback(a), before);
    }
  }
}

// The passes a monster's model draws over each mesh again, in their crowd forms: every part of an actor
// under a monster gets a silhouette twin and a rim pass with its mesh and tag, posed by the part's pose
// buffer at the bindings the forms keep for it; an actor under no game entity (a prewarm) gets neither.
TEST(CrowdPresentPasses, APartUnderAMonsterGetsTheModelsTwoPassesInTheirCrowdForms) {
  PresentBench b(true);
  ecs::World& w = b.t.world();
  const auto host = w.spawn(entities::GameEntity{7, 1, 0}, Transform{}, Visibility{});
  const auto a = b.actor(b.walker());
  w.insert(a, ecs::ChildOf{host});
  const auto parked = b.actor(b.walker());
  b.update();
  b.update();
  const auto parts = b.parts(a);
  ASSERT_EQ(parts.size(), 3u);
  const auto& skins = w.resource<Assets<CrowdMaterial>>();
  const auto& twins = w.resource<Assets<CrowdSilhouetteMaterial>>();
  const auto& rims = w.resource<Assets<CrowdRimMaterial>>();
  const auto settings = w.resource<character_material::CharacterSurfaceSettings>();
  for (const ecs::Entity part : parts) {
    const auto* passes = w.get<CrowdPartPasses>(part);
    ASSERT_TRUE(passes && passes->silhouette && passes->rim);
    const CrowdMaterial* skin = skins.get(w.get<MeshMaterial3d<CrowdMaterial>>(part)->handle);
    ASSERT_TRUE(skin);
    for (const ecs::Entity pass : {*passes->silhouette, *passes->rim}) {
      EXPECT_EQ(w.get<ecs::ChildOf>(pass)->parent, part);
      EXPECT_EQ(w.get<Mesh3d>(pass)->handle, w.get<Mesh3d>(part)->handle);
      EXPECT_EQ(w.get<MeshTag>(pass)->value, b.tag(part));
      EXPECT_EQ(*w.get<Transform>(pass), Transform{});
    }
    EXPECT_EQ(w.get<occluded_silhouette::SilhouetteTwin>(*passes->silhouette)->core_id, 7u);
    const auto* twin = twins.get(w.get<MeshMaterial3d<CrowdSilhouetteMaterial>>(*passes->silhouette)->handle);
    ASSERT_TRUE(twin);
    EXPECT_EQ(twin->extension.pass.silhouette,
              occluded_silhouette::build_silhouette_uniform(1, 1.0f, skin->base.alpha_mode));
    EXPECT_EQ(twin->extension.crowd_poses, skin->extension.crowd_poses);
    EXPECT_EQ(twin->extension.crowd_layout, skin->extension.crowd_layout);
    EXPECT_EQ(twin->properties().depth_behind, true);
    EXPECT_EQ(w.get<CrowdRimPass>(*passes->rim)->core_id, 7u);
    const auto* rim = rims.get(w.get<MeshMaterial3d<CrowdRimMaterial>>(*passes->rim)->handle);
    ASSERT_TRUE(rim);
    const auto model_rim =
        character_material::rim_material(skin->base, character_material::SurfaceClass::Other, 0.04f, settings);
    EXPECT_EQ(rim->base, model_rim.base);
    EXPECT_EQ(rim->extension.pass.edge_light.shape, model_rim.extension.edge_light.shape);
    EXPECT_EQ(rim->extension.crowd_poses, skin->extension.crowd_poses);
  }
  for (const ecs::Entity part : b.parts(parked)) EXPECT_FALSE(w.get<CrowdPartPasses>(part));

  // The passes follow the part's pose code.
  w.get_mut<CrowdActor>(a)->rate = 1.4f;
  b.update();
  for (const ecs::Entity part : parts) {
    const auto* passes = w.get<CrowdPartPasses>(part);
    EXPECT_EQ(w.get<MeshTag>(*passes->silhouette)->value, b.tag(part));
    EXPECT_EQ(w.get<MeshTag>(*passes->rim)->value, b.tag(part));
  }

  // The twins and rim passes reach the draws over the crowd's vertex stage, its pose at 102 and 103.
  b.update();
  std::set<std::string> fragments;
  for (const auto& d : b.t.main_pass().draws) {
    const gpu::RenderPipelineDesc* p = b.t.null()->pipeline(d.pipeline);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->vertex_shader, kCrowdVertexShader);
    const bool moved = std::ranges::count(p->defines, std::pair<std::string, std::string>{"CROWD_POSE_BINDING", "102"});
    EXPECT_EQ(moved, p->fragment_shader == character_material::kShaderPath) << p->fragment_shader;
    fragments.insert(p->fragment_shader);
  }
  EXPECT_TRUE(fragments.contains(std::string(character_material::kShaderPath)));

  // Gone from under its monster, the actor's parts lose their passes.
  w.remove<ecs::ChildOf>(a);
  b.update();
  for (const ecs::Entity part : parts) {
    EXPECT_FALSE(w.get<CrowdPartPasses>(part));
    const auto* children = w.get<ecs::Children>(part);
    EXPECT_TRUE(!children || children->empty());
  }
  b.t.expect_no_errors();
}

// The crowd's rim pass shows the lights the monster's own model would: for a light beside the monster, its
// rim material's sources are those the model's rim material gets.
TEST(CrowdPresentPasses, TheCrowdRimPassGetsTheLightsOfTheMonstersModel) {
  PresentBench b(true);
  ecs::World& w = b.t.world();
  const auto [host, model] = b.monster_with_model();
  const auto a = b.actor(b.walker());
  w.insert(a, ecs::ChildOf{host});
  PointLight light;
  light.intensity = 20'000.0f;
  w.spawn(std::move(light), lights::GameLight{}, Transform::from_xyz(3, 1, 2), Visibility{});
  for (int i = 0; i < 3; ++i) b.update();

  const auto& cache = w.resource<character_material::SurfaceCache>();
  std::optional<character_material::CharacterRimUniform> model_lights;
  for (const auto& [key, entry] : cache.entries)
    if (entry.entity_id == 7 && entry.rim)
      model_lights = w.resource<Assets<character_material::RimMaterial>>().get(*entry.rim)->extension.edge_light;
  ASSERT_TRUE(model_lights);
  ASSERT_GT(model_lights->source0[0], 0.0f) << "the light reaches the model";
  const auto parts = b.parts(a);
  ASSERT_EQ(parts.size(), 3u);
  const auto* passes = w.get<CrowdPartPasses>(parts[1]);  // the part of the model's own material
  ASSERT_TRUE(passes && passes->rim);
  const auto* rim =
      w.resource<Assets<CrowdRimMaterial>>().get(w.get<MeshMaterial3d<CrowdRimMaterial>>(*passes->rim)->handle);
  ASSERT_TRUE(rim);
  EXPECT_EQ(rim->extension.pass.edge_light, *model_lights);
  b.t.expect_no_errors();
}

// The edge light keeps a monster's lights while they move by less than its tolerances, so its model may
// show lights a little older than the frame's; a crowd rim pass made then shows those too, and the model
// shown again after the crowd shows what the crowd did: a switch either way changes no light.
TEST(CrowdPresentPasses, ACrowdRimPassMadeLaterShowsTheLightsTheModelKeeps) {
  PresentBench b(true);
  ecs::World& w = b.t.world();
  const auto [host, model] = b.monster_with_model();
  PointLight light;
  light.intensity = 20'000.0f;
  const auto lamp = w.spawn(std::move(light), lights::GameLight{}, Transform::from_xyz(3, 1, 2), Visibility{});
  for (int i = 0; i < 3; ++i) b.update();
  const auto model_lights = [&] {
    std::optional<character_material::CharacterRimUniform> out;
    for (const auto& [key, entry] : w.resource<character_material::SurfaceCache>().entries)
      if (entry.entity_id == 7 && entry.rim)
        out = w.resource<Assets<character_material::RimMaterial>>().get(*entry.rim)->extension.edge_light;
    return out;
  };
  const auto kept = model_lights();
  ASSERT_TRUE(kept);
  ASSERT_GT(kept->source0[0], 0.0f) << "the light reaches the model";

  // A little brighter: within the tolerances, so the model keeps the lights it has.
  w.get_mut<PointLight>(lamp)->intensity = 21'000.0f;
  b.update();
  ASSERT_EQ(model_lights(), kept);

  // The crowd takes the monster over, its model hidden.
  w.insert(model, Visibility::Hidden);
  const auto a = b.actor(b.walker());
  w.insert(a, ecs::ChildOf{host});
  for (int i = 0; i < 3; ++i) b.update();
  const auto parts = b.parts(a);
  ASSERT_EQ(parts.size(), 3u);
  const auto crowd_lights = [&] {
    const auto* passes = w.get<CrowdPartPasses>(parts[1]);  // the part of the model's own material
    EXPECT_TRUE(passes && passes->rim);
    return w.resource<Assets<CrowdRimMaterial>>()
        .get(w.get<MeshMaterial3d<CrowdRimMaterial>>(*passes->rim)->handle)
        ->extension.pass.edge_light;
  };
  EXPECT_EQ(crowd_lights(), *kept) << "the lights the model shows, not the frame's";

  // Brighter again while the crowd shows the monster: past the tolerances of what was shown, so the crowd
  // takes the frame's lights, and the model, shown again in place of the crowd, shows the same.
  w.get_mut<PointLight>(lamp)->intensity = 26'000.0f;
  b.update();
  const auto moved = crowd_lights();
  EXPECT_GT(moved.source0[0], kept->source0[0]);
  w.despawn(a);
  w.insert(model, Visibility::Inherited);
  b.update();
  EXPECT_EQ(model_lights(), moved);
  b.t.expect_no_errors();
}

TEST(CrowdPresent, TheWalkerPreparedByThePluginIsDrawnAsACrowdPart) {
  RenderTestApp t(gpu::Backends::null(), false, true, true);
  t.app.add_plugins(GltfPlugin{}, CrowdGpuPlugin{});
  t.world().insert_resource(CrowdDeviceLimits{1ull << 32, 1ull << 31, 1000, 16, 8});
  const auto clips = fixtures::gltf_scenes::crowd_walker_curves();
  t.world().resource<EmbeddedAssets>().insert("walker.glb", fixtures::gltf_scenes::walker_glb_with(4, clips));
  const std::string key = "embedded://walker.glb";
  t.world().resource_mut<CrowdRegistry>().ensure(key, t.world().resource<AssetServer>());
  auto target = t.images().add(Image::new_render_target(32, 32, TextureFormat::Rgba8UnormSrgb));
  Camera cam;
  cam.target = RenderTarget::image(target);
  t.world().spawn(Camera3d{}, std::move(cam), Projection::perspective(0.8f, 1.0f, 0.1f, 100.0f),
                  Transform::from_xyz(0, 1, 6));
  const auto actor =
      t.world().spawn(CrowdActor{key, {}, clips.at(0).name, kCrowdClamped, 0.5f, 0}, Transform{}, Visibility{});
  // Frames until the bake (on its own thread) is done and the actor has its part; the cap is far above it.
  const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  auto part = [&]() -> std::optional<ecs::Entity> {
    if (const auto* children = t.world().get<ecs::Children>(actor))
      for (ecs::Entity c : *children)
        if (t.world().get<CrowdPart>(c)) return c;
    return std::nullopt;
  };
  while (!part() && std::chrono::steady_clock::now() < cap) t.app.update();
  ASSERT_TRUE(part()) << "no part";
  const auto& model = std::get<CrowdReady>(t.world().resource<CrowdRegistry>().models.at(key));
  const Mesh* mesh = t.meshes().get(t.world().get<Mesh3d>(*part())->handle);
  ASSERT_TRUE(mesh);
  EXPECT_TRUE(mesh->attribute(kCrowdJointIndex)) << "the crowd mesh";
  // The plugin's frame grid: the nearest baked frame, drawn whole.
  const std::uint16_t code = crowd_frame_code(model.baked.clips.at(clips.at(0).name), 0.4995f);
  EXPECT_EQ(code & 15, 0);
  EXPECT_EQ(t.world().get<MeshTag>(*part())->value, crowd_mesh_tag(code, code));
  for (int i = 0; i < 3; ++i) t.app.update();
  const auto& draws = t.main_pass().draws;
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].first_instance, crowd_mesh_tag(code, code));
  const gpu::RenderPipelineDesc* d = t.null()->pipeline(draws[0].pipeline);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->vertex_shader, kCrowdVertexShader);
  t.expect_no_errors();
}

TEST(CrowdPresentProfile, NoClockIsReadWithoutTheVariableAndALineWithIt) {
  ::unsetenv(kCrowdProfileVariable);
  module_logger(kCrowdLog);
  LogCapture log;
  PresentBench b;
  const auto a = b.actor(b.walker());
  const auto reads = crowd_profile_clock_reads();
  for (int i = 0; i < 5; ++i) b.update();
  ASSERT_EQ(b.parts(a).size(), 3u);
  EXPECT_EQ(crowd_profile_clock_reads(), reads);

  ::setenv(kCrowdProfileVariable, "1", 1);
  b.update();
  EXPECT_GE(crowd_profile_clock_reads(), reads + 2) << "a start and an end";
  const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!log.contains("GPU crowd CPU: system=present_actors") && std::chrono::steady_clock::now() < cap) b.update();
  ::unsetenv(kCrowdProfileVariable);
  EXPECT_TRUE(log.contains("GPU crowd CPU: system=present_actors samples="));
}

TEST(CrowdGpuSwitch, TheHostAddsTheCrowdForTheStressRunOrTheSwitch) {
  struct Case {
    const char *stress, *crowd, *experimental;
    bool on;
  };
  const Case cases[] = {{nullptr, nullptr, nullptr, false}, {"1", nullptr, nullptr, true},
                        {"true", nullptr, nullptr, false},  {" 1", nullptr, nullptr, false},
                        {"0", "on", nullptr, true},         {nullptr, " TRUE ", nullptr, true},
                        {nullptr, "maybe", nullptr, false}, {nullptr, nullptr, "yes", true},
                        {nullptr, "off", "1", false},       {nullptr, "", "1", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.stress ? c.stress : "unset") << " / " << (c.crowd ? c.crowd : "unset")
                                      << " / " << (c.experimental ? c.experimental : "unset"));
    EXPECT_EQ(gpu_crowd_enabled(c.stress, c.crowd, c.experimental), c.on);
  }
}

}  // namespace
}  // namespace skarvendel_host::app::crowd_gpu

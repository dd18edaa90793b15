// The readiness probes extracted from the main world, through the crowd plugin on the Null back-end: a
// prewarm actor's parts with the ids the renderer must have prepared, its generation, and whether its
// source is whole (a table of ways to break it); the table both worlds share and the render world's
// verdict of each extracted probe. Then the verdicts over what the PBR renderer really prepared: on the
// Null back-end a probe in front of a camera is Ready from its second stable run, through a prepass and
// the shadow maps of a directional and a point light, and Pending while a part is hidden or its pose
// buffer is gone, with the silhouette twins and rim passes over its parts listed as parts drawn in no
// prepass; on the Vulkan back-end (lavapipe, validation on) it is Ready only once every device
// pipeline of its parts and of the passes drawn over them is made.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "app/look/character_material/character_material.hpp"
#include "app/crowd/crowd_gpu/actor_passes.hpp"
#include "app/crowd/crowd_gpu/crowd_gpu_plugin.hpp"
#include "app/crowd/crowd_gpu/present.hpp"
#include "app/crowd/crowd_gpu/probe_extraction.hpp"
#include "app/crowd/crowd_gpu/readiness_tables.hpp"
#include "app/look/occluded_silhouette/occluded_silhouette.hpp"
#include "engine/pbr/light.hpp"
#include "render_fixture.hpp"

namespace skarvendel_host::app::crowd_gpu {
namespace {

using namespace engine;

// The crowd plugin with a ready model of two primitives put straight into the registry, and a prewarm
// actor whose parts present_actors has made; with `passes`, the plugins of the edge light and the occluded
// silhouettes too, so that each part has its twin and rim pass.
struct Bench {
  RenderTestApp t;
  std::string key = "embedded://walker.glb";
  std::vector<Handle<Mesh>> meshes;
  ecs::Entity probe{};

  explicit Bench(gpu::Backends backends = gpu::Backends::null(), bool passes = false) : t(backends, false, true, true) {
    if (passes)
      t.app.add_plugins(character_material::CharacterMaterialPlugin{}, occluded_silhouette::OccludedSilhouettePlugin{});
    t.app.add_plugins(CrowdGpuPlugin{});
    t.world().insert_resource(TimeUpdateStrategy::manual(std::chrono::milliseconds(16)));
    CrowdReady ready;
    ready.baked.clips = {{"walk", bake::BakedCrowdClip{1.0f, 0, 2}}};
    ready.slots_per_frame = 1;
    ready.pose_buffer = t.world().resource_mut<Assets<ShaderStorageBuffer>>().add(ShaderStorageBuffer{});
    for (int i = 0; i < 2; ++i) {
      Mesh m(PrimitiveTopology::TriangleList);
      m.insert_attribute(Mesh::ATTRIBUTE_POSITION, std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, float(i)}});
      m.insert_attribute(Mesh::ATTRIBUTE_NORMAL, std::vector<Vec3>(3, Vec3{0, 0, 1}));
      meshes.push_back(t.meshes().add(std::move(m)));
      capture::CapturedPrimitive p;
      p.mesh = meshes.back();
      ready.pending.primitives.push_back(std::move(p));
    }
    t.world().resource_mut<CrowdRegistry>().models.emplace(key, std::move(ready));
    probe = t.world().spawn(CrowdActor{key, {}, "walk", kCrowdClamped, 0.5f, 0}, CrowdPrewarm{3}, Transform{},
                            Visibility{});
    t.app.update();              // the playback
    t.app.update();              // the parts
    if (passes) t.app.update();  // their passes
  }
  std::vector<ecs::Entity> parts() {
    std::vector<ecs::Entity> out;
    for (ecs::Entity c : *t.world().get<ecs::Children>(probe))
      if (t.world().get<CrowdPart>(c)) out.push_back(c);
    return out;
  }
  // The passes over the parts, twin then rim for each part.
  std::vector<ecs::Entity> passes() {
    std::vector<ecs::Entity> out;
    for (ecs::Entity part : parts())
      if (const auto* p = t.world().get<CrowdPartPasses>(part))
        for (const auto& pass : {p->silhouette, p->rim})
          if (pass) out.push_back(*pass);
    return out;
  }
  CrowdReady& ready() { return std::get<CrowdReady>(t.world().resource_mut<CrowdRegistry>().models.at(key)); }
};

TEST(CrowdProbeExtraction, AWholeProbeListsItsPartsWithTheRegistrysIds) {
  Bench b;
  const auto parts = b.parts();
  ASSERT_EQ(parts.size(), 2u);
  const auto records = probe_records(b.t.world());
  ASSERT_EQ(records.size(), 1u);
  const ProbeRecord& r = records[0];
  EXPECT_EQ(r.entity, b.probe);
  EXPECT_EQ(r.generation, 3u);
  EXPECT_TRUE(r.complete);
  ASSERT_EQ(r.parts.size(), 2u);
  const auto& set = b.ready().material_sets.sets.at({});
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.parts[i].main_entity, parts[i]);
    EXPECT_EQ(r.parts[i].material, UntypedAssetId(set[i].id()));
    EXPECT_EQ(r.parts[i].mesh, UntypedAssetId(b.meshes[i].id()));
    EXPECT_EQ(r.parts[i].pose_buffer, UntypedAssetId(b.ready().pose_buffer.id()));
    EXPECT_TRUE(r.parts[i].casts_shadows);
  }

  // A candidate's generation counts when there is no prewarm; an actor that is neither is no probe.
  b.t.world().remove<CrowdPrewarm>(b.probe);
  EXPECT_TRUE(probe_records(b.t.world()).empty());
  b.t.world().insert(b.probe, CrowdProbeCandidate{8});
  ASSERT_EQ(probe_records(b.t.world()).size(), 1u);
  EXPECT_EQ(probe_records(b.t.world())[0].generation, 8u);
  b.t.world().insert(b.probe, CrowdPrewarm{9});
  EXPECT_EQ(probe_records(b.t.world())[0].generation, 9u) << "the prewarm's number comes first";
}

TEST(CrowdProbeExtraction, WhatMakesARecordIncomplete) {
  struct Case {
    const char* name;
    std::function<void(Bench&, const std::vector<ecs::Entity>&)> change;
    std::size_t listed;  // parts still listed
    bool complete;
  };
  const Case cases[] = {
      {"nothing changed", [](Bench&, const auto&) {}, 2, true},
      {"two parts of one primitive", [](Bench& b, const auto& p) { b.t.world().insert(p[1], CrowdPart{0}); }, 2, false},
      {"a part missing", [](Bench& b, const auto& p) { b.t.world().despawn(p[1]); }, 1, false},
      {"a part beyond the model's primitives", [](Bench& b, const auto& p) { b.t.world().insert(p[1], CrowdPart{5}); },
       1, false},
      {"a part without a crowd material",
       [](Bench& b, const auto& p) { b.t.world().remove<MeshMaterial3d<CrowdMaterial>>(p[0]); }, 1, false},
      {"a part with another material than the set's: still listed",
       [](Bench& b, const auto& p) {
         auto& store = b.t.world().resource_mut<Assets<CrowdMaterial>>();
         CrowdMaterial other = *store.get(b.t.world().get<MeshMaterial3d<CrowdMaterial>>(p[0])->handle);
         b.t.world().insert(p[0], MeshMaterial3d<CrowdMaterial>{store.add(std::move(other))});
       },
       2, false},
      {"a part with another mesh: the registry's is listed",
       [](Bench& b, const auto& p) { b.t.world().insert(p[0], Mesh3d{b.meshes[1]}); }, 2, false},
      {"an override image never requested",
       [](Bench& b, const auto&) {
         b.t.world().get_mut<CrowdActor>(b.probe)->overrides = {{"skin", "textures/never.png"}};
       },
       2, false},
      {"the model not ready", [](Bench& b, const auto&) { b.t.world().resource_mut<CrowdRegistry>().models.clear(); },
       0, false},
      {"a part that casts no shadow stays whole",
       [](Bench& b, const auto& p) { b.t.world().insert(p[1], NotShadowCaster{}); }, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    const auto parts = b.parts();
    ASSERT_EQ(parts.size(), 2u);
    c.change(b, parts);
    const auto records = probe_records(b.t.world());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].complete, c.complete);
    ASSERT_EQ(records[0].parts.size(), c.listed);
    for (const ProbePart& p : records[0].parts) {
      const auto index = b.t.world().get<CrowdPart>(p.main_entity)->index;
      if (index < 2) {
        EXPECT_EQ(p.mesh, UntypedAssetId(b.meshes[index].id()));
      }
      EXPECT_EQ(p.casts_shadows, !b.t.world().get<NotShadowCaster>(p.main_entity));
    }
  }
}

TEST(CrowdProbeExtraction, BothWorldsShareOneTableAndTheRenderWorldJudgesEachProbe) {
  Bench b;
  auto& render = b.t.app.render_app()->world();
  const auto& main_table = b.t.world().resource<ProbeReadiness>().table;
  ASSERT_TRUE(main_table);
  EXPECT_EQ(render.resource<ProbeReadiness>().table, main_table);
  b.t.app.update();
  ASSERT_EQ(render.resource<ExtractedProbes>().records.size(), 1u);
  // Nothing fills the renderer's tables here: no camera view, so Pending under the probe's generation.
  EXPECT_EQ(impostor::probe_state_if_fresh(*main_table, b.probe, 3, impostor::Clock::now()), ProbeState::Pending);
  EXPECT_EQ(main_table->records.at(b.probe.bits).token, 3u);
  b.t.world().despawn(b.probe);
  b.t.app.update();
  EXPECT_TRUE(render.resource<ExtractedProbes>().records.empty());
  EXPECT_TRUE(main_table->records.empty()) << "a probe that is gone leaves the table";
}

// A camera looking at the origin, drawing into an image (the prewarm's parts are parked far away but drawn
// by every camera).
ecs::Entity spawn_camera(Bench& b) {
  Camera cam;
  cam.target = RenderTarget::image(b.t.images().add(Image::new_render_target(32, 32, TextureFormat::Rgba8UnormSrgb)));
  return b.t.world().spawn(Camera3d{}, std::move(cam), Projection::perspective(0.8f, 1.0f, 0.1f, 100.0f),
                           Transform::from_xyz(0, 0, 5));
}

ProbeState state_of(Bench& b) {
  return impostor::probe_state_if_fresh(*b.t.world().resource<ProbeReadiness>().table, b.probe, 3,
                                        impostor::Clock::now());
}

const ReadinessTables& tables_of(Bench& b) { return b.t.app.render_app()->world().resource<ReadinessTables>(); }

// Every part of the probe has a pipeline in the table, in the state the renderer reports as made.
void expect_made(const ReadinessTables& t, const ReadinessTables::ViewPipelines& table, const ViewIdentity& view,
                 const std::vector<ecs::Entity>& parts) {
  ASSERT_TRUE(table.contains(view));
  for (ecs::Entity part : parts) {
    ASSERT_TRUE(table.at(view).contains(part.bits));
    EXPECT_EQ(t.pipelines.at(table.at(view).at(part.bits)), PipelineStatus::Created);
  }
}

TEST(CrowdReadinessTables, AProbeSeenByACameraIsReadyFromItsSecondStableRun) {
  Bench b;
  const auto parts = b.parts();
  ASSERT_EQ(parts.size(), 2u);
  b.t.app.update();
  EXPECT_EQ(state_of(b), ProbeState::Pending) << "no camera";
  const ecs::Entity camera = spawn_camera(b);
  b.t.app.update();
  EXPECT_EQ(state_of(b), ProbeState::Pending) << "the camera's first run";
  b.t.app.update();
  EXPECT_EQ(state_of(b), ProbeState::Ready);
  {
    const ReadinessTables& t = tables_of(b);
    const ViewIdentity view{camera, std::nullopt, 0};
    ASSERT_EQ(t.cameras.size(), 1u);
    EXPECT_EQ(t.cameras[0].id, view);
    EXPECT_FALSE(t.cameras[0].prepass);
    expect_made(t, t.main_pipelines, view, parts);
    const auto& set = b.ready().material_sets.sets.at({});
    for (std::size_t i = 0; i < parts.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(std::binary_search(t.cameras[0].mesh_visible->begin(), t.cameras[0].mesh_visible->end(), parts[i],
                                     [](ecs::Entity x, ecs::Entity y) { return x.bits < y.bits; }));
      EXPECT_EQ(t.material_instances.at(parts[i].bits), UntypedAssetId(set[i].id()));
      EXPECT_TRUE(t.meshes.contains(UntypedAssetId(b.meshes[i].id())));
    }
    EXPECT_TRUE(t.shader_buffers.contains(UntypedAssetId(b.ready().pose_buffer.id())));
  }

  // A prepass specialises the camera's pipelines anew: one run Pending, then Ready with its prepass draws.
  b.t.world().insert(camera, DepthPrepass{});
  b.t.app.update();
  EXPECT_EQ(state_of(b), ProbeState::Pending) << "the camera's key changed";
  b.t.app.update();
  EXPECT_EQ(state_of(b), ProbeState::Ready);
  EXPECT_TRUE(tables_of(b).cameras.at(0).prepass);
  expect_made(tables_of(b), tables_of(b).prepass_pipelines, {camera, std::nullopt, 0}, parts);

  // Shadow maps of a directional and a point light: the parked parts cast into every one of them.
  const ecs::Entity sun = b.t.world().spawn(DirectionalLight{.illuminance = 1000, .shadows_enabled = true},
                                            Transform::from_rotation(Quat::from_axis_angle({1, 0, 0}, -1.0f)));
  const ecs::Entity lamp = b.t.world().spawn(PointLight{.intensity = 1000, .range = 20, .shadows_enabled = true},
                                             Transform::from_xyz(0, 3, 0));
  b.t.app.update();
  b.t.app.update();
  EXPECT_EQ(state_of(b), ProbeState::Ready);
  {
    const ReadinessTables& t = tables_of(b);
    std::size_t cascades = 0, faces = 0;
    for (const ShadowViewInfo& v : t.shadow_views) {
      SCOPED_TRACE(v.id.subview);
      cascades += v.light == sun;
      faces += v.light == lamp;
      EXPECT_TRUE(std::find(t.shadow_phases.begin(), t.shadow_phases.end(), v.id) != t.shadow_phases.end());
      expect_made(t, t.shadow_pipelines, v.id, parts);
    }
    EXPECT_GE(cascades, 1u);
    EXPECT_EQ(faces, 6u);
    EXPECT_TRUE(t.directional_lights.at(sun.bits));
    EXPECT_TRUE(t.point_spot_lights.at(lamp.bits));
  }

  b.t.world().despawn(camera);
  b.t.app.update();
  EXPECT_EQ(state_of(b), ProbeState::Pending) << "no camera view";
  b.t.expect_no_errors();
}

TEST(CrowdReadinessTables, WhatTheRendererHasNotPreparedKeepsTheProbePending) {
  struct Case {
    const char* name;
    std::function<void(Bench&, const std::vector<ecs::Entity>&)> change;
  };
  const Case cases[] = {
      {"a part hidden", [](Bench& b, const auto& p) { *b.t.world().get_mut<Visibility>(p[1]) = Visibility::Hidden; }},
      {"the pose buffer gone",
       [](Bench& b, const auto&) {
         b.t.world().resource_mut<Assets<ShaderStorageBuffer>>().remove(b.ready().pose_buffer.id());
       }},
      {"a part's mesh gone", [](Bench& b, const auto&) { b.t.meshes().remove(b.meshes[0].id()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    const auto parts = b.parts();
    ASSERT_EQ(parts.size(), 2u);
    spawn_camera(b);
    for (int i = 0; i < 3; ++i) b.t.app.update();
    ASSERT_EQ(state_of(b), ProbeState::Ready);
    c.change(b, parts);
    for (int i = 0; i < 2; ++i) b.t.app.update();
    EXPECT_EQ(state_of(b), ProbeState::Pending);
  }
}

// A monster switched to the crowd is drawn with its twin and rim pass, whose pipelines are their own: the
// prewarm's parts carry them too, and the probe waits for them as for its parts.
TEST(CrowdProbeExtraction, APrewarmsPassesAreListedAfterEachPartAndJudgedInTheMainPassOnly) {
  Bench b(gpu::Backends::null(), true);
  ecs::World& w = b.t.world();
  const auto parts = b.parts();
  ASSERT_EQ(parts.size(), 2u);
  const auto passes = b.passes();
  ASSERT_EQ(passes.size(), 4u) << "a twin and a rim pass over each part";
  for (const ecs::Entity pass : passes) {
    EXPECT_FALSE(w.get<occluded_silhouette::SilhouetteTwin>(pass)) << "no game entity shows or hides it";
    EXPECT_TRUE(w.has<NoFrustumCulling>(pass)) << "drawn off screen as the parked parts are";
  }
  EXPECT_EQ(w.get<CrowdRimPass>(passes[1])->core_id, kPrewarmPassOwner);

  auto records = probe_records(w);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].complete);
  ASSERT_EQ(records[0].parts.size(), 6u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const ProbePart& part = records[0].parts[3 * i];
    EXPECT_EQ(part.main_entity, parts[i]);
    EXPECT_TRUE(part.prepass);
    const ProbePart& twin = records[0].parts[3 * i + 1];
    const ProbePart& rim = records[0].parts[3 * i + 2];
    EXPECT_EQ(twin.main_entity, passes[2 * i]);
    EXPECT_EQ(twin.material,
              UntypedAssetId(w.get<MeshMaterial3d<CrowdSilhouetteMaterial>>(passes[2 * i])->handle.id()));
    EXPECT_EQ(rim.main_entity, passes[2 * i + 1]);
    EXPECT_EQ(rim.material, UntypedAssetId(w.get<MeshMaterial3d<CrowdRimMaterial>>(passes[2 * i + 1])->handle.id()));
    for (const ProbePart* p : {&twin, &rim}) {
      EXPECT_EQ(p->mesh, part.mesh);
      EXPECT_EQ(p->pose_buffer, part.pose_buffer);
      EXPECT_FALSE(p->prepass);
      EXPECT_FALSE(p->casts_shadows);
    }
  }

  // Seen by a camera with a prepass: Ready from the second stable run, every pass with a main-pass pipeline.
  const ecs::Entity camera = spawn_camera(b);
  w.insert(camera, DepthPrepass{});
  for (int i = 0; i < 3; ++i) b.t.app.update();
  EXPECT_EQ(state_of(b), ProbeState::Ready);
  expect_made(tables_of(b), tables_of(b).main_pipelines, {camera, std::nullopt, 0}, passes);

  // A hidden pass is drawn in no view, so nothing waits for it.
  *w.get_mut<Visibility>(passes[0]) = Visibility::Hidden;
  b.t.app.update();
  EXPECT_EQ(probe_records(w)[0].parts.size(), 5u);
  b.t.app.update();
  EXPECT_EQ(state_of(b), ProbeState::Ready);
  b.t.expect_no_errors();
}

TEST(CrowdReadinessTablesGpu, AProbeIsReadyOnlyOnceEveryDevicePipelineOfItsPartsIsMade) {
  Bench b(gpu::Backends::vulkan(), true);
  if (!b.t.renderer() || b.t.renderer()->backend() != gpu::Backend::Vulkan) GTEST_SKIP() << "no Vulkan adapter";
  const auto parts = b.parts();
  ASSERT_EQ(parts.size(), 2u);
  const ecs::Entity camera = spawn_camera(b);
  b.t.world().insert(camera, DepthPrepass{});
  b.t.world().spawn(DirectionalLight{.illuminance = 1000, .shadows_enabled = true},
                    Transform::from_rotation(Quat::from_axis_angle({1, 0, 0}, -1.0f)));
  // Frames until the verdict comes; the device pipelines compile on the renderer's own thread, and the
  // cap is far above what they take.
  bool waited = false;
  int frames = 0;
  for (; frames < 3000 && state_of(b) != ProbeState::Ready; ++frames) {
    b.t.app.update();
    const ReadinessTables& t = tables_of(b);
    const bool all_made = !t.pipelines.empty() && std::all_of(t.pipelines.begin(), t.pipelines.end(),
                                                              [](auto s) { return s == PipelineStatus::Created; });
    if (!all_made) {
      waited = true;
      EXPECT_NE(state_of(b), ProbeState::Ready) << "Ready with a pipeline not made, frame " << frames;
    }
    std::this_thread::yield();
  }
  ASSERT_EQ(state_of(b), ProbeState::Ready) << "after " << frames << " frames";
  EXPECT_TRUE(waited) << "the first runs found pipelines still to be made";
  const ReadinessTables& t = tables_of(b);
  expect_made(t, t.main_pipelines, {camera, std::nullopt, 0}, parts);
  const auto passes = b.passes();
  ASSERT_EQ(passes.size(), 4u);
  expect_made(t, t.main_pipelines, {camera, std::nullopt, 0}, passes);
  expect_made(t, t.prepass_pipelines, {camera, std::nullopt, 0}, parts);
  ASSERT_FALSE(t.shadow_views.empty());
  for (const ShadowViewInfo& v : t.shadow_views) expect_made(t, t.shadow_pipelines, v.id, parts);
  b.t.expect_no_errors();
}

}  // namespace
}  // namespace skarvendel_host::app::crowd_gpu

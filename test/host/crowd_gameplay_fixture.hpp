#pragma once
// What the GPU crowd's gameplay frame tests share: the crowd plugin on the Null back-end in a Survivors
// run in the 3D view, with the clock stepped by hand, one world root, the walker model (two primitives,
// a "walk" clip of 1 s) ready in the registry and a model that never finishes loading, a model source that
// gives monsters the walker, sprite-drawn monsters with their billboards and model-drawn ones with their
// model roots (and, where asked, the walker's primitives drawn under them), and a render-world
// stand-in for the renderer's tables that reports every extracted probe part as prepared and visible in
// one camera view, with its pipelines in the state the test sets, so that the real judgement gives the
// verdicts (or, left out, the renderer's own tables on the chosen back-end).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/crowd/crowd_gpu/crowd_gpu_plugin.hpp"
#include "app/crowd/crowd_gpu/present.hpp"
#include "app/crowd/crowd_gpu/readiness.hpp"
#include "app/crowd/crowd_gpu/registry.hpp"
#include "app/world/entities/clips.hpp"
#include "app/world/entities/game_entity.hpp"
#include "app/world/entities/visual_rules.hpp"
#include "app/world/entities/visuals.hpp"
#include "app/world/entity_index.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "app/frame/scene_state.hpp"
#include "app/frame/survivors_ui_state/survivors_ui_state.hpp"
#include "app/assets/v2a_models/model_source.hpp"
#include "engine/animation/graph.hpp"
#include "engine/animation/player.hpp"
#include "engine/gltf/gltf.hpp"
#include "engine/scene/scene.hpp"
#include "render_fixture.hpp"

namespace crowd_gameplay_fixture {

using namespace skarvendel_host::app;
using namespace skarvendel_host::app::crowd_gpu;
using namespace engine;

inline constexpr const char* kWalker = "v2a://monsters/walker.glb";
inline constexpr const char* kLoading = "v2a://monsters/loading.glb";

// What the render-world stand-in reports: every pipeline in `status`, the one camera view's key `view_key`.
struct RendererStandIn {
  PipelineStatus status = PipelineStatus::Created;
  std::uint64_t view_key = 1;
};
struct StandInRef {
  std::shared_ptr<RendererStandIn> shared;
};

// Before the judgement: the extracted probes' parts are all prepared and visible in one camera view.
inline void fill_stand_in_tables(ecs::World& render) {
  const auto& control = *render.resource<StandInRef>().shared;
  const auto& probes = render.resource<ExtractedProbes>();
  ReadinessTables t;
  t.pipelines = {control.status};
  const ViewIdentity view{ecs::Entity{900}, std::nullopt, 0};
  std::vector<ecs::Entity> visible;
  for (const ProbeRecord& probe : probes.records)
    for (const ProbePart& part : probe.parts) {
      visible.push_back(part.main_entity);
      t.main_pipelines[view][part.main_entity.bits] = 0;
      t.material_instances[part.main_entity.bits] = part.material;
      t.prepared_materials[part.material] = 0;
      t.bind_groups[part.material.type] = {0};
      t.shader_buffers.insert(part.pose_buffer);
      t.meshes.insert(part.mesh);
    }
  std::sort(visible.begin(), visible.end(), [](ecs::Entity a, ecs::Entity b) { return a.bits < b.bits; });
  t.cameras = {CameraViewInfo{view, visible, false}};
  t.view_keys[view] = control.view_key;
  render.insert_resource(std::move(t));
}

// Every monster's converted model: the walker with its "walk" clip, or the model `models` names for its id.
class WalkerSource final : public v2a_models::ModelSource {
 public:
  explicit WalkerSource(std::shared_ptr<std::map<std::uint32_t, std::string>> models) : models_(std::move(models)) {}
  std::string_view name() const override { return "v2a"; }
  std::optional<v2a_models::EntityModel> resolve(const HostEntity& e,
                                                 const v2a_models::ResolveContext&) const override {
    if (e.kind != 1) return std::nullopt;
    v2a_models::EntityModel m;
    m.source = "v2a";
    m.asset_path = kWalker;
    if (auto it = models_->find(e.id); it != models_->end()) m.asset_path = it->second;
    m.clip = "walk";
    m.scale = 0.5f;
    m.yaw_degrees = 30.0f;
    return m;
  }

 private:
  std::shared_ptr<std::map<std::uint32_t, std::string>> models_;
};

inline HostEntity sprite_record(std::uint32_t id, float x, float z, std::uint8_t flags = 0) {
  HostEntity e{};
  e.id = id;
  e.kind = 1;
  e.flags = flags;
  e.x = x;
  e.z = z;
  e.frameCount = 8;
  e.frame = 2;
  return e;
}

struct Monster {
  ecs::Entity host, billboard;
  Handle<StandardMaterial> own;
};
struct ModelMonster {
  ecs::Entity host, root, player;
};

struct GameplayBench {
  RenderTestApp t;
  std::shared_ptr<RendererStandIn> renderer = std::make_shared<RendererStandIn>();
  std::uint32_t runs = 0;
  Assets<AnimationGraph> graphs;  // the model monsters' players' graph: only its handle is moved about
  Handle<AnimationGraph> graph = graphs.add(AnimationGraph{});

  // Without the stand-in the judgement reads what the renderer really prepared.
  explicit GameplayBench(gpu::Backends backends = gpu::Backends::null(), bool stand_in = true)
      : t(backends, false, true, true) {
    t.app.add_plugins(GltfPlugin{}, CrowdGpuPlugin{});
    auto& render = t.app.render_app()->world();
    render.insert_resource(StandInRef{renderer});
    if (stand_in)
      render.schedules().entry(Render).add_systems(
          ecs::system(&fill_stand_in_tables, "test::fill_stand_in_tables").before(&render_readiness));
    t.world().insert_resource(TimeUpdateStrategy::manual(std::chrono::milliseconds(16)));
    SceneState scene;
    scene.in_game = 1;
    scene.level_revision = 1;
    t.world().insert_resource(std::move(scene));
    survivors_ui::SurvivorsUiState survivors;
    survivors.in_run = 1;
    t.world().insert_resource(std::move(survivors));
    t.world().insert_resource(render_mode::RenderMode{render_mode::kRender3d});
    t.world().insert_resource(entities::EntityIndex{});
    t.world().spawn(WorldRoot{}, Transform{}, Visibility{});
    add_ready_walker();
  }

  void add_ready_walker() {
    CrowdReady ready;
    ready.baked.clips = {{"walk", bake::BakedCrowdClip{1.0f, 0, 2}}};
    ready.slots_per_frame = 1;
    ready.pose_buffer = t.world().resource_mut<Assets<ShaderStorageBuffer>>().add(ShaderStorageBuffer{});
    for (int i = 0; i < 2; ++i) {
      Mesh m(PrimitiveTopology::TriangleList);
      m.insert_attribute(Mesh::ATTRIBUTE_POSITION, std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, float(i)}});
      m.insert_attribute(Mesh::ATTRIBUTE_NORMAL, std::vector<Vec3>(3, Vec3{0, 0, 1}));
      capture::CapturedPrimitive p;
      p.mesh = t.meshes().add(std::move(m));
      ready.pending.primitives.push_back(std::move(p));
    }
    auto& registry = t.world().resource_mut<CrowdRegistry>();
    registry.models.emplace(kWalker, std::move(ready));
    registry.models.emplace(kLoading, CrowdWaiting{});  // never loads
  }

  // A 320 x 180 perspective camera drawing on the device, standing at `at` turned by `rotation` (looking
  // along -z without one); false without a Vulkan adapter.
  bool add_device_camera(Vec3 at, Quat rotation = {}) {
    if (!t.renderer() || t.renderer()->backend() != gpu::Backend::Vulkan) return false;
    Camera cam;
    cam.target = RenderTarget::image(t.images().add(Image::new_render_target(320, 180, TextureFormat::Rgba8UnormSrgb)));
    t.world().spawn(Camera3d{}, std::move(cam), Projection::perspective(0.8f, 16.0f / 9.0f, 0.1f, 200.0f),
                    Transform::from_translation(at).with_rotation(rotation));
    return true;
  }

  SceneState& scene() { return t.world().resource_mut<SceneState>(); }
  HostEntity& entry(std::uint32_t id) {
    for (HostEntity& e : scene().entities)
      if (e.id == id) return e;
    throw std::out_of_range("no such record");
  }
  // A monster's host entity, listed in the frame and in the entity index.
  ecs::Entity host(const HostEntity& record) {
    const ecs::Entity host =
        t.world().spawn(entities::GameEntity{record.id, 1, record.flags}, Transform{}, Visibility{});
    t.world().resource_mut<entities::EntityIndex>().by_core_id[record.id] = host;
    scene().entities.push_back(record);
    return host;
  }

  // Every monster's model is the walker, or what `models` names for its id.
  void add_walker_source(std::shared_ptr<std::map<std::uint32_t, std::string>> models) {
    v2a_models::ModelSources sources;
    sources.add(std::make_shared<WalkerSource>(std::move(models)));
    t.world().insert_resource(std::move(sources));
  }
  // A monster as the entity systems leave a sprite-drawn one: its host entity with a billboard child.
  Monster billboard_monster(std::uint32_t id, float x, float z, std::uint8_t flags = 0) {
    const ecs::Entity host = this->host(sprite_record(id, x, z, flags));
    const Handle<StandardMaterial> own = t.materials().add(StandardMaterial{});
    const ecs::Entity billboard = t.world().spawn(entities::BillboardQuad{}, MeshMaterial3d<StandardMaterial>{own},
                                                  Transform{}, Visibility{}, ecs::ChildOf{host});
    return {host, billboard, own};
  }

  // A monster as the entity systems leave one drawn as its converted model: a scene root with its wanted
  // clip (clock-looped) and look under the host entity, its animation player at `seek` seconds.
  ModelMonster model_monster(std::uint32_t id, std::optional<entities::ClipRef> clip = entities::ClipRef::named("walk"),
                             float seek = 0.3f) {
    HostEntity record{};
    record.id = id;
    record.kind = 1;
    const ecs::Entity host = this->host(record);
    AnimationPlayer player;
    player.play(AnimationNodeIndex{0}).seek_to(seek);
    const ecs::Entity p = t.world().spawn(std::move(player), AnimationGraphHandle{graph});
    entities::WantedClip wanted;
    wanted.model = kWalker;
    wanted.source = "v2a";
    wanted.clip = std::move(clip);
    wanted.player = p;
    wanted.duration = 1.0f;
    const ecs::Entity root =
        t.world().spawn(SceneRoot{}, Transform::from_translation({0, 0.25f, 0}), Visibility::Inherited,
                        std::move(wanted), entities::ModelLook{}, ecs::ChildOf{host});
    return {host, root, p};
  }

  // The walker's primitives drawn under a model root with `material`, as its model would draw them.
  void draw_walker_under(ecs::Entity root, const Handle<StandardMaterial>& material) {
    const auto& walker = std::get<CrowdReady>(t.world().resource<CrowdRegistry>().models.at(kWalker));
    std::vector<Handle<Mesh>> meshes;
    for (const auto& p : walker.pending.primitives) meshes.push_back(p.mesh);
    for (auto& mesh : meshes)
      t.world().spawn(Mesh3d{std::move(mesh)}, MeshMaterial3d<StandardMaterial>{material}, Transform{},
                      Visibility::Inherited, ecs::ChildOf{root});
  }

  // `count` engine skinned models of a walker GLB: its scene under each root, `columns` to a row one unit
  // apart, each walker's player on the "walk" clip on repeat from a staggered start. The roots once every
  // player plays, or none when the GLB did not load or the walkers did not spawn within `limit` runs.
  std::optional<std::vector<ecs::Entity>> skinned_walkers(std::uint32_t count, std::uint32_t columns,
                                                          std::vector<std::uint8_t> glb, std::uint32_t limit) {
    auto& world = t.world();
    world.resource<EmbeddedAssets>().insert("skinned_walker.glb", std::move(glb));
    const auto gltf = world.resource<AssetServer>().load<Gltf>("embedded://skinned_walker.glb");
    if (!run_until([&] { return world.resource<Assets<Gltf>>().get(gltf) != nullptr; }, limit)) return std::nullopt;
    const Gltf& g = *world.resource<Assets<Gltf>>().get(gltf);
    auto [walk, node] = AnimationGraph::from_clip(g.named_animations.at("walk"));
    const auto walk_graph = world.resource_mut<Assets<AnimationGraph>>().add(std::move(walk));
    std::vector<ecs::Entity> roots;
    for (std::uint32_t i = 0; i < count; ++i)
      roots.push_back(
          world.spawn(SceneRoot(*g.default_scene),
                      Transform::from_xyz(static_cast<float>(i % columns), 0, static_cast<float>(i / columns)),
                      Visibility::Inherited));
    const auto playing = [&] {
      std::size_t n = 0;
      for (std::size_t i = 0; i < roots.size(); ++i) {
        const auto* kids = world.get<ecs::Children>(roots[i]);
        if (!kids || kids->list.empty()) continue;
        const ecs::Entity walker = kids->list.front();
        auto* player = world.get_mut<AnimationPlayer>(walker);
        if (!player) continue;
        if (!world.get<AnimationGraphHandle>(walker)) {
          world.insert(walker, AnimationGraphHandle{walk_graph});
          player->play(node).repeat().seek_to(0.01f * static_cast<float>(i));
        }
        ++n;
      }
      return n == roots.size();
    };
    if (!run_until(playing, limit)) return std::nullopt;
    return roots;
  }

  void update() {
    t.app.update();
    ++runs;
  }
  // Runs until `done` holds, at most `limit` runs; whether it came to hold.
  template <class F>
  bool run_until(F&& done, std::uint32_t limit = 30) {
    for (std::uint32_t i = 0; i < limit; ++i) {
      update();
      if (done()) return true;
    }
    return false;
  }
};

}  // namespace crowd_gameplay_fixture

/*
 * Gives meshes of the level, the placements and the fade architecture a hidden child copy, the
 * twin, drawn with the fade material, and swaps source and twin between render layers when the
 * fade needs it. In each frame the materials are synced and missing twins spawned, then the cover
 * test fills `FadeState`, then `assign_occluder_layers` picks which of the two is drawn.
 * `FadeState` links these steps, holding the cutout material for each source material, the shared
 * buffer and the current cover. The order set in `build` matters, because transforms, bounds and
 * visibility are computed between the steps.
 */
#include "app/look/occlusion_fade/occlusion_fade.hpp"

#include <cstdlib>
#include <deque>
#include <string_view>
#include <vector>

#include "app/world/level/level.hpp"
#include "app/look/occlusion_fade/cover_test.hpp"
#include "app/frame/rt_config.hpp"
#include "app/assets/v2a_env/structure.hpp"
#include "app/world/world_extras/world_extras.hpp"
#include "app/world/occlusion_fade_shown.hpp"
#include "engine/pbr/light.hpp"
#include "app/frame/env_switch.hpp"
#include "engine/render/world_query.hpp"
#include "gpu/shader.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::occlusion_fade {

using engine::render::detail::for_each;

// Creates the shared buffer on first use, whichever of the twin spawning and the cover test asks
// first; later calls return the same handle. Its zeroed content means strength 0, so nothing is
// cut around the hero before the first upload.
engine::Handle<engine::ShaderStorageBuffer> fade_buffer_handle(FadeState& state,
                                                               engine::Assets<engine::ShaderStorageBuffer>& buffers) {
  if (!state.fade_buffer)
    state.fade_buffer = buffers.add(engine::ShaderStorageBuffer::zeroed(64, std::string(kFadeBufferLabel)));
  return *state.fade_buffer;
}

OcclusionFadeMaterial make_fade_material(const engine::StandardMaterial& source,
                                         engine::Handle<engine::ShaderStorageBuffer> buffer) {
  OcclusionFadeMaterial m{source, OcclusionCutout{std::move(buffer)}};
  // The shader discards fragments, so an opaque source is turned into an alpha-masked one. Sources
  // with another alpha mode keep it.
  if (m.base.alpha_mode.kind == engine::AlphaMode::Kind::Opaque)
    m.base.alpha_mode = engine::AlphaMode::mask(kOpaqueCutoff);
  return m;
}

// Transforms all eight corners and takes their extremes, so a rotated box gets a larger box around
// it: half extents of 1 turned 45 degrees about y reach 1.414 in x and z. The bits of `i` choose
// the signs; i = 5 is +x, -y, +z.
engine::Aabb world_box(const engine::Aabb& local, const engine::GlobalTransform& global) {
  engine::Vec3 lo{}, hi{};
  for (int i = 0; i < 8; ++i) {
    const engine::Vec3 corner{local.center.x + (i & 1 ? local.half_extents.x : -local.half_extents.x),
                              local.center.y + (i & 2 ? local.half_extents.y : -local.half_extents.y),
                              local.center.z + (i & 4 ? local.half_extents.z : -local.half_extents.z)};
    const engine::Vec3 p = global.transform_point(corner);
    // The first corner seeds both extremes; starting from zero would stretch the box to the world
    // origin.
    lo = i == 0 ? p : engine::Vec3::min(lo, p);
    hi = i == 0 ? p : engine::Vec3::max(hi, p);
  }
  return engine::Aabb::from_min_max(lo, hi);
}

namespace {

// The walk's lists, kept between frames so that a frame without new twins allocates nothing.
struct TwinWalk {
  std::vector<ecs::Entity> roots;
  std::deque<ecs::Entity> queue;
};

// Kept as a resource so that the reading position survives between runs and an event is not
// handled twice.
struct MaterialEventCursor {
  ecs::MessageCursor<engine::AssetEvent<engine::StandardMaterial>> events;
};

// Run condition of the five main-world systems; a missing state counts as off.
bool fade_enabled(ecs::OptRes<FadeState> state) { return state && state->enabled; }

}  // namespace

// Carries later changes of a source material over to its cutout, which is a copy made once and
// would otherwise keep the old look.
void sync_cutout_materials(ecs::World& world) {
  auto* state = world.get_resource_mut<FadeState>();
  auto* events = world.get_resource<ecs::Messages<engine::AssetEvent<engine::StandardMaterial>>>();
  auto* standard = world.get_resource<engine::Assets<engine::StandardMaterial>>();
  auto* fades = world.get_resource_mut<engine::Assets<OcclusionFadeMaterial>>();
  if (!state || !events || !standard || !fades) return;
  if (!world.contains_resource<MaterialEventCursor>()) world.insert_resource(MaterialEventCursor{});
  auto& cursor = world.resource_mut<MaterialEventCursor>();
  using K = engine::AssetEvent<engine::StandardMaterial>::Kind;
  for (const auto* e : cursor.events.read(*events)) {
    auto it = state->cutouts.find(e->id);
    if (it == state->cutouts.end()) continue;
    if (e->kind == K::Removed || e->kind == K::Unused) {
      // If a mesh still uses this material and it can be read, `spawn_occluder_twins`, next in the
      // chain, makes a new cutout and points the twin at it.
      state->cutouts.erase(it);
      continue;
    }
    if (e->kind != K::Modified) continue;
    const engine::StandardMaterial* source = standard->get(e->id);
    if (!source || !fades->get(it->second.id())) continue;
    // Overwritten in place, so the handles held by the twins stay valid. The buffer handle is
    // taken from the old value, which keeps the material on the shared buffer.
    OcclusionFadeMaterial* fade = fades->get_mut(it->second.id());
    *fade = make_fade_material(*source, fade->extension.fade_buffer);
  }
}

// Searches the trees below the marked roots for meshes with a standard material and makes sure
// they have an up-to-date twin. It runs each frame, so meshes and materials that arrive late are
// picked up then.
void spawn_occluder_twins(ecs::World& world) {
  auto* state = world.get_resource_mut<FadeState>();
  auto* standard = world.get_resource<engine::Assets<engine::StandardMaterial>>();
  auto* fades = world.get_resource_mut<engine::Assets<OcclusionFadeMaterial>>();
  auto* buffers = world.get_resource_mut<engine::Assets<engine::ShaderStorageBuffer>>();
  if (!state || !standard || !fades || !buffers) return;
  if (!world.contains_resource<TwinWalk>()) world.insert_resource(TwinWalk{});
  auto& walk = world.resource_mut<TwinWalk>();
  std::vector<ecs::Entity>& roots = walk.roots;
  roots.clear();
  for_each<ecs::Entity, ecs::Or<ecs::With<level::LevelMesh>, ecs::With<world_extras::PlacementMesh>,
                                ecs::With<v2a_env::FadeArchitecture>>>(world,
                                                                       [&](ecs::Entity e) { roots.push_back(e); });
  // Twins are spawned after the walk. Spawning and inserting components can move their storage,
  // and the walk holds pointers to children, meshes and materials.
  struct Spawn {
    ecs::Entity source;
    engine::Handle<OcclusionFadeMaterial> material;
    engine::RenderLayers layers;
  };
  std::vector<Spawn> spawns;
  std::deque<ecs::Entity>& queue = walk.queue;
  for (ecs::Entity root : roots) {
    queue.assign(1, root);
    while (!queue.empty()) {
      const ecs::Entity e = queue.front();
      queue.pop_front();
      // Children are queued before the entity itself is judged, so a plain grouping node without a
      // mesh still leads to the meshes below it.
      if (const auto* children = world.get<ecs::Children>(e))
        for (ecs::Entity c : *children) queue.push_back(c);
      const auto* mesh = world.get<engine::Mesh3d>(e);
      const auto* material = world.get<engine::MeshMaterial3d<engine::StandardMaterial>>(e);
      // Twins hang below their sources and are met on the walk, so they are passed over here.
      // Meshes with morph weights get no twin and are always drawn as they are.
      if (!mesh || !material || world.get<OccluderTwin>(e) || world.get<engine::MeshMorphWeights>(e)) continue;
      const auto source_id = material->handle.id();
      auto found = state->cutouts.find(source_id);
      if (found == state->cutouts.end()) {
        const engine::StandardMaterial* source = standard->get(source_id);
        // A material that is not loaded yet leaves the mesh without a twin for now; the next run
        // looks again.
        if (!source) continue;
        auto handle = fades->add(make_fade_material(*source, fade_buffer_handle(*state, *buffers)));
        // Sources with the same material share one cutout.
        found = state->cutouts.emplace(source_id, std::move(handle)).first;
      }
      const engine::Handle<OcclusionFadeMaterial>& cutout = found->second;
      const auto* source = world.get<OccluderSource>(e);
      // The recorded twin may have been despawned. Checking for the `OccluderTwin` component as
      // well makes sure the id still refers to a twin before it is changed.
      if (source && world.contains(source->twin) && world.get<OccluderTwin>(source->twin)) {
        auto* twin_mesh = world.get<engine::Mesh3d>(source->twin);
        auto* twin_material = world.get<engine::MeshMaterial3d<OcclusionFadeMaterial>>(source->twin);
        if (twin_mesh && twin_material) {
          // Follows a source whose mesh or material was swapped, and asks for mutable access only
          // when the handle really differs.
          if (twin_mesh->handle.id() != mesh->handle.id())
            world.get_mut<engine::Mesh3d>(source->twin)->handle = mesh->handle;
          if (twin_material->handle.id() != cutout.id())
            world.get_mut<engine::MeshMaterial3d<OcclusionFadeMaterial>>(source->twin)->handle = cutout;
          continue;
        }
      }
      engine::RenderLayers layers;
      // When a lost twin is replaced, the source may be sitting on the hidden layer at that
      // moment. The layers saved in `OccluderSource` are the original ones; reading the component
      // would make the hidden layer permanent.
      if (source)
        layers = source->layers;
      else if (const auto* own = world.get<engine::RenderLayers>(e))
        layers = *own;
      spawns.push_back({e, cutout, layers});
    }
  }
  for (Spawn& s : spawns) {
    const engine::Handle<engine::Mesh> mesh = world.get<engine::Mesh3d>(s.source)->handle;
    // The twin starts on the hidden layer, so source and twin are not drawn on top of each other
    // before `assign_occluder_layers` decides. Its identity transform makes it follow the source
    // as a child.
    const ecs::Entity twin =
        world.spawn(OccluderTwin{}, engine::Mesh3d{mesh}, engine::MeshMaterial3d<OcclusionFadeMaterial>{s.material},
                    engine::Transform{}, engine::Visibility::Inherited, engine::RenderLayers::layer(kHiddenLayer),
                    raytrace::NoRaytracing{}, ecs::Name{"Occluder (fading)"});
    // Shadow flags and skin are copied only at this point; the update branch above refreshes just
    // mesh and material.
    if (world.get<engine::NotShadowCaster>(s.source)) world.insert(twin, engine::NotShadowCaster{});
    if (world.get<engine::NotShadowReceiver>(s.source)) world.insert(twin, engine::NotShadowReceiver{});
    if (const auto* skin = world.get<engine::SkinnedMesh>(s.source)) world.insert(twin, engine::SkinnedMesh{*skin});
    world.insert(twin, ecs::ChildOf{s.source});
    world.insert(s.source, OccluderSource{twin, s.layers});
    world.insert(s.source, engine::RenderLayers{s.layers});
  }
}

// Raises the view visibility of sources that their hierarchy leaves visible, whatever the
// visibility check found for them. It has to run after `check_visibility`, whose result it
// overrides; a source hidden through its parents stays hidden.
void keep_sources_visible(ecs::World& world) {
  for_each<const engine::InheritedVisibility&, ecs::Mut<engine::ViewVisibility>, ecs::With<OccluderSource>>(
      world, [&](auto item) {
        auto [inherited, view] = item;
        if (inherited.visible && !view.get().visible) view.get_mut().visible = true;
      });
}

namespace {

// Whether the segment from `a` to `b` meets the box (an axis along which it does not move passes only
// when its start lies inside that slab).
bool segment_meets(engine::Vec3 a, engine::Vec3 b, engine::Vec3 lo, engine::Vec3 hi) {
  return clip_segment(a, b, lo, hi).has_value();
}

// A coarse choice of the sources the cutout could touch, judged by the box alone. A source that
// fails keeps its normal material even while another one covers the hero.
bool near_line(const FadeState& s, const engine::Aabb& local, const engine::GlobalTransform& global) {
  const engine::Aabb box = world_box(local, global);
  const engine::Vec3 lo = box.min(), hi = box.max();
  if (!(s.hero_floor <= hi.y)) return false;
  const engine::Vec3 f = s.camera_forward;
  // The box corner nearest to the camera along the view: on each axis the low side when the view
  // points up that axis, else the high side. If even this corner is not in front of the hero
  // centre, no part of the box is.
  const engine::Vec3 corner{f.x >= 0 ? lo.x : hi.x, f.y >= 0 ? lo.y : hi.y, f.z >= 0 ? lo.z : hi.z};
  const engine::Vec3 c = s.camera_position;
  if (!((corner - c).dot(f) < (s.hero_centre - c).dot(f) - 0.03f)) return false;
  // The margin has to exceed the cutout's reach around the line to the hero. Its radius is 1.15,
  // and the shader's 0.8 factor stretches it vertically to about 1.44, so 2 leaves room. A margin
  // below that could leave a source inside the ellipse uncut.
  const engine::Vec3 grow{2.0f, 2.0f, 2.0f};
  return segment_meets(c, s.hero_centre, lo - grow, hi + grow);
}

// Leaves equal layers untouched, so a settled scene causes no component writes.
void set_layers(ecs::World& world, ecs::Entity e, const engine::RenderLayers& want) {
  const auto* now = world.get<engine::RenderLayers>(e);
  if (now && *now == want) return;
  if (now)
    *world.get_mut<engine::RenderLayers>(e) = want;
  else
    world.insert(e, engine::RenderLayers{want});
}

}  // namespace

void assign_occluder_layers(ecs::World& world) {
  const auto* state = world.get_resource<FadeState>();
  if (!state) return;
  // Strength counts as well as `covered`, because the twins must stay on screen until the fade out
  // has finished.
  const bool busy = state->covered || state->strength > 0 || state->town_share > 0;
  struct Decision {
    ecs::Entity source, twin;
    engine::RenderLayers layers;
    bool fades;
  };
  // Collected first and applied afterwards, because `set_layers` may insert a component, which
  // must not happen while the query is being iterated.
  std::vector<Decision> decisions;
  for_each<ecs::Entity, const OccluderSource&, const engine::GlobalTransform&, ecs::Opt<engine::Aabb>,
           ecs::Has<engine::SkinnedMesh>, ecs::Without<OccluderTwin>>(world, [&](auto item) {
    auto [e, source, global, box, skinned] = item;
    bool fades = false;
    if (busy) {
      // The box test is used only when the hero cutout is the sole reason to fade. A town share
      // above 0 needs the shader on all sources, and a skinned mesh can move away from its box, so
      // these cases fade without a test.
      if (state->town_share <= 0 && state->active == 1 && box && !skinned)
        fades = near_line(*state, *box, global);
      else
        fades = true;
    }
    decisions.push_back({e, source.twin, source.layers, fades});
  });
  for (const Decision& d : decisions) {
    // Source and twin change places in the same pass, so an intact pair is not drawn double. A
    // fading twin goes to layer 0 whatever the source's own layers are; those come back when the
    // fade ends.
    set_layers(world, d.source, d.fades ? engine::RenderLayers::layer(kHiddenLayer) : d.layers);
    if (world.contains(d.twin) && world.get<OccluderTwin>(d.twin))
      set_layers(world, d.twin, d.fades ? engine::RenderLayers::layer(0) : engine::RenderLayers::layer(kHiddenLayer));
  }
}

void OcclusionFadePlugin::build(engine::App& app) {
  gpu::ShaderRegistry::global().insert(std::string(kShaderPath), std::string(occlusion_fade_shader_source()));
  const bool enabled = switch_not_off(std::getenv("SKARVENDEL_OCCLUSION_FADE"));
  module_logger(kModule)->info("occlusion fade: {}", enabled ? "on" : "off");
  app.add_plugins(engine::MaterialPlugin<OcclusionFadeMaterial>{});
  app.init_resource<OccluderShapes>();
  // The state is inserted even when the switch is off, because the run condition reads `enabled`
  // from it. The environment variable is read once, here, so changing it later has no effect.
  FadeState state;
  state.enabled = enabled;
  app.insert_resource(std::move(state));
  app.init_resource<OcclusionFadeShown>();
  auto on = &fade_enabled;
  // Runs before both propagations so that a new twin gets its global transform and inherited
  // visibility in the frame it is spawned.
  app.add_systems(
      engine::PostUpdate,
      ecs::chain(ecs::system(&sync_cutout_materials, "skarvendel_host::app::occlusion_fade::sync_cutout_materials"),
                 ecs::system(&spawn_occluder_twins, "skarvendel_host::app::occlusion_fade::spawn_occluder_twins"))
          .run_if(on)
          .before<engine::TransformPropagate>()
          .before<engine::VisibilityPropagate>());
  app.add_systems(engine::PostUpdate,
                  ecs::system(&keep_sources_visible, "skarvendel_host::app::occlusion_fade::keep_sources_visible")
                      .in_set<engine::CheckVisibility>()
                      .after(&engine::check_visibility)
                      .run_if(on));
  // Placed after transforms and bounds, or the segments would be tested against the boxes of the
  // previous frame.
  app.add_systems(engine::PostUpdate,
                  ecs::system(&classify_occluders, "skarvendel_host::app::occlusion_fade::classify_occluders")
                      .after<engine::TransformPropagate>()
                      .after<engine::CalculateBounds>()
                      .run_if(on));
  // Needs the cover result of the same frame and must finish before the visibility check, which
  // then works with the new layers.
  app.add_systems(engine::PostUpdate,
                  ecs::system(&assign_occluder_layers, "skarvendel_host::app::occlusion_fade::assign_occluder_layers")
                      .after(&classify_occluders)
                      .before<engine::CheckVisibility>()
                      .run_if(on));
  // An app without a render world skips the GPU half.
  if (auto* sub = app.render_app()) {
    auto& rw = sub->world();
    // Inserted up front because extraction and upload fetch it without checking whether it exists.
    rw.insert_resource(RenderFadeState{});
    rw.schedules()
        .entry(engine::ExtractSchedule)
        .add_systems(ecs::system(&extract_fade_state, "skarvendel_host::app::occlusion_fade::extract_fade_state"));
    rw.schedules()
        .entry(engine::Render)
        .add_systems(ecs::system(&upload_fade_uniform, "skarvendel_host::app::occlusion_fade::upload_fade_uniform")
                         .in_set(engine::RenderSet::PrepareResources));
  }
}

}  // namespace skarvendel_host::app::occlusion_fade

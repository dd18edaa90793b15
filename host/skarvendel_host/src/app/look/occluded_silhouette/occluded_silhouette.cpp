/*
 * Keeps a see-through twin entity under the meshes of actor models and decides each frame which
 * twins show. Three systems run in a fixed order: the first carries changes of source materials
 * into the cached silhouette materials, the second gives new or changed meshes their twin, and the
 * third applies the strength, the shared actor list, and each twin's visibility and transform.
 * They share `OccludedSilhouetteState`, whose material cache is keyed by source material and actor
 * kind, and one storage buffer that the materials refer to. Work is driven by events, change ticks
 * and comparisons with the last values, so a frame without changes writes little.
 */
#include "app/look/occluded_silhouette/occluded_silhouette.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/world/camera/camera.hpp"
#include "app/look/character_material/character_material.hpp"
#include "app/frame/render_mode/render_mode_names.hpp"
#include "app/world/entities/game_entity.hpp"
#include "app/world/entities/outline.hpp"
#include "app/world/first_person/body_state.hpp"
#include "app/frame/look/look_settings.hpp"
#include "app/frame/rt_config.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "app/frame/scene_state.hpp"
#include "engine/pbr/light.hpp"
#include "engine/render/ui.hpp"
#include "engine/render/world_query.hpp"
#include "app/frame/env_switch.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::occluded_silhouette {

namespace {

constexpr std::uint8_t kFlagDead = HostEntityFlagDead, kFlagHidden = HostEntityFlagHidden,
                       kFlagHero = HostEntityFlagLocalHero, kFlagCompanion = HostEntityFlagCompanion;

// The values are sRGB and must be converted before they are used as light. Kind 1 has no case of
// its own and takes the default red, as does any kind above 2.
std::array<float, 3> kind_colour(std::uint8_t kind) {
  switch (kind) {
    case 0: return {0.98f, 0.72f, 0.30f};
    case 2: return {0.85f, 0.78f, 0.62f};
    default: return {0.95f, 0.16f, 0.10f};
  }
}

struct SpawnRecord {
  ecs::Tick last_run = 0;  // of the last run; its first run visits every mesh
  bool ran = false;
};
// The cursor lives in a resource so that it survives between runs and an asset event is handled
// once.
struct MaterialEvents {
  ecs::MessageCursor<engine::AssetEvent<engine::StandardMaterial>> cursor;
};

}  // namespace

// Starts from a full copy of the source, so the twin keeps its other material settings. The
// uniform has to be built from `source.alpha_mode`, because the copy's own mode is overwritten
// with blend just below and would no longer tell a masked material from an opaque one.
SilhouetteMaterial silhouette_material(const engine::StandardMaterial& source, std::uint8_t kind, float strength,
                                       engine::Handle<engine::ShaderStorageBuffer> actors) {
  SilhouetteMaterial m{
      source, SilhouetteExtension{build_silhouette_uniform(kind, strength, source.alpha_mode), std::move(actors)}};
  m.base.alpha_mode = engine::AlphaMode::blend();
  m.base.unlit = true;
  return m;
}

float silhouette_radius_from(const char* value) { return character_material::f32_clamped(value, 0.3f, 0.0f, 4.0f); }

float silhouette_radius() {
  static const float radius = silhouette_radius_from(std::getenv("SKARVENDEL_OCCLUDED_SILHOUETTES_RADIUS"));
  return radius;
}

float silhouette_strength(const look::LookSettings* look) {
  if (!look) return 1.0f;
  const float v = look->characters.occluded_silhouette;
  // NaN needs its own test: `std::clamp` would pass it through, and since NaN differs from itself,
  // the strength would look changed on every frame.
  return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
}

bool silhouette_debug_from(const char* value) { return value && std::string_view(value) == "1"; }

SilhouetteUniform build_silhouette_uniform(std::uint8_t kind, float strength, const engine::AlphaMode& source_alpha) {
  const auto srgb = kind_colour(kind);
  const engine::Color linear = engine::Color::srgb(srgb[0], srgb[1], srgb[2]);
  SilhouetteUniform u;
  // The tint is scaled in linear space and may exceed 1: for kind 0, red 0.98 is about 0.955
  // linear and becomes about 1.53. The strength travels in the fourth component.
  u.colour = {linear.r * 1.6f, linear.g * 1.6f, linear.b * 1.6f, std::clamp(strength, 0.0f, 1.0f)};
  float radius = silhouette_radius();
  // Kind 0 never goes below 0.6: the default 0.3 becomes 0.6, a setting of 0 also gives 0.6, and a
  // setting of 2 stays 2.
  if (kind == 0) radius = std::max(radius, 0.6f);
  // An opaque source gets cutoff 0, a masked one keeps its own threshold, and the remaining
  // blending modes use 0.04.
  const float cutoff = source_alpha.kind == engine::AlphaMode::Kind::Opaque ? 0.0f
                       : source_alpha.kind == engine::AlphaMode::Kind::Mask ? source_alpha.cutoff
                                                                            : 0.04f;
  u.shape = {radius, 0.3f, 0.55f, cutoff};
  u.debug = {silhouette_debug_from(std::getenv("SKARVENDEL_OCCLUDED_SILHOUETTES_DEBUG")) ? 1.0f : 0.0f, 0, 0, 0};
  return u;
}

// Created on first need, by whichever of the spawn and update systems gets there first. Later
// calls return the same handle, so one write to the buffer serves every material made with it.
engine::Handle<engine::ShaderStorageBuffer> ensure_actor_buffer(OccludedSilhouetteState& state,
                                                                engine::Assets<engine::ShaderStorageBuffer>& buffers) {
  if (!state.actor_buffer)
    state.actor_buffer =
        buffers.add(engine::ShaderStorageBuffer::zeroed(kActorFloats * 4, "occluded silhouette actors"));
  return *state.actor_buffer;
}

ActorSearch find_silhouette_actor(const ecs::World& world, ecs::Entity mesh) {
  ecs::Entity at = mesh;
  // The bound ends the walk even if the parent chain is very deep or loops; running out of steps
  // counts as not an actor.
  for (int examined = 0; examined < 64; ++examined) {
    if (const auto* g = world.get<entities::GameEntity>(at)) {
      // The nearest `GameEntity` decides. One with a kind above 2 ends the search, even if an
      // actor stands higher in the chain.
      if (g->kind <= 2) return ActorFound{g->kind, g->id, at};
      return NotAnActor{};
    }
    if (world.get<WorldRoot>(at)) return NotAnActor{};
    const auto* parent = world.get<ecs::ChildOf>(at);
    // A chain that ends before the world root may belong to a model that is not attached yet, so
    // this result is kept apart from `NotAnActor` and the caller tries again later.
    if (!parent) return NoParent{};
    at = parent->parent;
  }
  return NotAnActor{};
}

std::array<float, kActorFloats> silhouette_actor_data(const std::vector<HostEntity>& entities) {
  // Without an entity flagged as the hero, distances are measured from the origin.
  engine::Vec3 hero{};
  for (const HostEntity& e : entities)
    if (e.flags & kFlagHero) {
      hero = {e.x, e.height, e.z};
      break;
    }
  std::vector<const HostEntity*> actors;
  for (const HostEntity& e : entities)
    if (e.kind <= 2 && !(e.flags & (kFlagDead | kFlagHidden))) actors.push_back(&e);
  if (actors.size() > kMaxActors) {
    auto distance = [&](const HostEntity* e) { return (engine::Vec3{e->x, e->height, e->z} - hero).length_squared(); };
    // Only membership matters, so a partition replaces a full sort: with 70 live actors the 64
    // nearest move to the front in no particular order and the last 6 are cut off. Squared
    // distances give the same ranking as real ones.
    std::nth_element(actors.begin(), actors.begin() + kMaxActors, actors.end(),
                     [&](const HostEntity* a, const HostEntity* b) { return distance(a) < distance(b); });
    actors.resize(kMaxActors);
  }
  // Unused slots stay zero, so leftovers of earlier actors cannot make two equal lists compare as
  // different.
  std::array<float, kActorFloats> data{};
  data[0] = static_cast<float>(actors.size());
  for (std::size_t i = 0; i < actors.size(); ++i) {
    // Slot 0 holds the count, so actor 0 starts at float 4 and actor 63 fills floats 256 to 259,
    // the end of the array.
    float* v = &data[(i + 1) * 4];
    v[0] = actors[i]->x;
    v[1] = actors[i]->height;
    v[2] = actors[i]->z;
    v[3] = 0.5f;
  }
  return data;
}

void refresh_silhouette_materials(ecs::World& world) {
  auto* state = world.get_resource_mut<OccludedSilhouetteState>();
  auto* events = world.get_resource<ecs::Messages<engine::AssetEvent<engine::StandardMaterial>>>();
  auto* sources = world.get_resource<engine::Assets<engine::StandardMaterial>>();
  auto* materials = world.get_resource_mut<engine::Assets<SilhouetteMaterial>>();
  if (!state || !events || !sources || !materials) return;
  if (!world.contains_resource<MaterialEvents>()) world.insert_resource(MaterialEvents{});
  using K = engine::AssetEvent<engine::StandardMaterial>::Kind;
  for (const auto* e : world.resource_mut<MaterialEvents>().cursor.read(*events)) {
    if (e->kind == K::Removed || e->kind == K::Unused) {
      // One source material can have an entry for each kind, so the whole cache is searched
      // instead of looking up a single key.
      std::erase_if(state->materials, [&](const auto& entry) { return entry.first.material == e->id; });
      continue;
    }
    if (e->kind != K::Modified) continue;
    const engine::StandardMaterial* source = sources->get(e->id);
    if (!source) continue;
    for (auto& [key, handle] : state->materials) {
      if (key.material != e->id || !materials->get(handle.id())) continue;
      // The material is rebuilt in place under its existing handle, so twins using it need no
      // update. Its actor buffer handle is read from the old value before the assignment replaces
      // it.
      SilhouetteMaterial* m = materials->get_mut(handle.id());
      *m = silhouette_material(*source, key.kind, state->strength, m->extension.actors);
    }
  }
}

void spawn_silhouette_twins(ecs::World& world) {
  auto* state = world.get_resource_mut<OccludedSilhouetteState>();
  auto* sources = world.get_resource<engine::Assets<engine::StandardMaterial>>();
  auto* materials = world.get_resource_mut<engine::Assets<SilhouetteMaterial>>();
  auto* buffers = world.get_resource_mut<engine::Assets<engine::ShaderStorageBuffer>>();
  // Leaving here does not advance `last_run`, so meshes changed in the meantime are still found by
  // the next run that gets through.
  if (!state || !sources || !materials || !buffers) return;
  if (!world.contains_resource<SpawnRecord>()) world.insert_resource(SpawnRecord{});
  auto& record = world.resource_mut<SpawnRecord>();
  const ecs::Tick now = world.current_tick();
  // Holds copies of the components, because the second pass spawns entities and adds components,
  // which must not happen while the query is being iterated.
  struct Candidate {
    ecs::Entity e;
    engine::Handle<engine::Mesh> mesh;
    engine::Handle<engine::StandardMaterial> material;
    std::optional<SilhouetteSource> source;
    std::optional<std::uint8_t> pending;
  };
  std::vector<Candidate> candidates;
  auto collect = [&](auto&& query) {
    for (auto [e, mesh, material, source, pending] : query) {
      Candidate c{e, mesh.handle, material.handle, std::nullopt, std::nullopt};
      if (source) c.source = *source;
      if (pending) c.pending = pending->count;
      candidates.push_back(std::move(c));
    }
  };
  using Visited = ecs::Or<ecs::Changed<engine::Mesh3d>, ecs::Changed<engine::MeshMaterial3d<engine::StandardMaterial>>,
                          ecs::With<SilhouettePending>>;
  {
    // Pending meshes are matched explicitly, since a retry usually sees no new change to the mesh
    // or its material. Meshes marked `NotSilhouetted` drop out here, which spares them another
    // walk up the hierarchy.
    ecs::QueryState<ecs::Entity, const engine::Mesh3d&, const engine::MeshMaterial3d<engine::StandardMaterial>&,
                    ecs::Opt<SilhouetteSource>, ecs::Opt<SilhouettePending>, Visited, ecs::Without<SilhouetteTwin>,
                    ecs::Without<NotSilhouetted>, ecs::Without<entities::NoModelOutline>,
                    ecs::Without<first_person::FirstPersonBodyProxy>, ecs::Without<engine::MeshMorphWeights>>
        qs(world);
    collect(ecs::Query<ecs::Entity, const engine::Mesh3d&, const engine::MeshMaterial3d<engine::StandardMaterial>&,
                       ecs::Opt<SilhouetteSource>, ecs::Opt<SilhouettePending>, Visited, ecs::Without<SilhouetteTwin>,
                       ecs::Without<NotSilhouetted>, ecs::Without<entities::NoModelOutline>,
                       ecs::Without<first_person::FirstPersonBodyProxy>, ecs::Without<engine::MeshMorphWeights>>(
        world, qs, record.ran ? record.last_run : 0, now));
  }
  record.last_run = now;
  record.ran = true;
  for (Candidate& c : candidates) {
    std::optional<ActorFound> actor;
    std::uint8_t kind = 0;
    // A mesh that already had a twin keeps its recorded kind, so a change of mesh or material
    // needs no search for the actor.
    if (c.source) {
      kind = c.source->kind;
    } else {
      const ActorSearch found = find_silhouette_actor(world, c.e);
      if (std::holds_alternative<NotAnActor>(found)) {
        world.remove<SilhouettePending>(c.e);
        world.insert(c.e, NotSilhouetted{});
        continue;
      }
      if (std::holds_alternative<NoParent>(found)) {
        // The first visit stores 1 and the 120th stores 120; the next one gives up. After that,
        // only a change to the mesh or its material brings it back.
        if (c.pending && *c.pending >= 120)
          world.remove<SilhouettePending>(c.e);
        else
          world.insert(c.e, SilhouettePending{static_cast<std::uint8_t>(c.pending.value_or(0) + 1)});
        continue;
      }
      actor = std::get<ActorFound>(found);
      kind = actor->kind;
    }
    // The tint and the minimum radius depend on the kind, so a material shared by actors of two
    // kinds needs two silhouette materials.
    const MaterialKindKey key{c.material.id(), kind};
    auto cached = state->materials.find(key);
    if (cached == state->materials.end()) {
      const engine::StandardMaterial* source = sources->get(c.material.id());
      if (!source) {
        // The count is stored unchanged, so waiting for the source material to load uses up none
        // of the attempts.
        world.insert(c.e, SilhouettePending{c.pending.value_or(0)});
        continue;
      }
      auto handle =
          materials->add(silhouette_material(*source, kind, state->strength, ensure_actor_buffer(*state, *buffers)));
      cached = state->materials.emplace(key, std::move(handle)).first;
    }
    const engine::Handle<SilhouetteMaterial> material = cached->second;
    // A living twin is updated in place, and a handle is written only if it differs. If the twin
    // is gone or lacks one of these components, control falls through and a new twin is spawned.
    if (c.source && world.contains(c.source->twin)) {
      auto* twin_mesh = world.get<engine::Mesh3d>(c.source->twin);
      auto* twin_material = world.get<engine::MeshMaterial3d<SilhouetteMaterial>>(c.source->twin);
      if (twin_mesh && twin_material) {
        if (twin_mesh->handle.id() != c.mesh.id()) world.get_mut<engine::Mesh3d>(c.source->twin)->handle = c.mesh;
        if (twin_material->handle.id() != material.id())
          world.get_mut<engine::MeshMaterial3d<SilhouetteMaterial>>(c.source->twin)->handle = material;
        world.remove<SilhouettePending>(c.e);
        continue;
      }
    }
    // Only a mesh with a recorded source but no usable twin arrives here without an actor, as the
    // search was skipped for it above.
    if (!actor) {
      const ActorSearch found = find_silhouette_actor(world, c.e);
      if (!std::holds_alternative<ActorFound>(found)) continue;
      actor = std::get<ActorFound>(found);
    }
    // As a child of the mesh with an identity transform, the twin starts exactly on top of it. It
    // is kept out of shadows, ray tracing and picking, so it adds only the overlay. The update
    // system runs next in the chain and can hide it in the same frame.
    const ecs::Entity twin = world.spawn(
        SilhouetteTwin{actor->actor, actor->core_id}, engine::Mesh3d{c.mesh},
        engine::MeshMaterial3d<SilhouetteMaterial>{material}, engine::Transform{}, engine::Visibility::Inherited,
        engine::NotShadowCaster{}, engine::NotShadowReceiver{}, raytrace::NoRaytracing{},
        engine::Pickable{engine::Pickable::IGNORE}, ecs::Name{"Occluded actor silhouette"});
    // Sharing the skin makes the twin follow the same pose, and copying the render layers ties it
    // to the same layers as its mesh.
    if (const auto* skin = world.get<engine::SkinnedMesh>(c.e)) world.insert(twin, engine::SkinnedMesh{*skin});
    if (const auto* layers = world.get<engine::RenderLayers>(c.e)) world.insert(twin, engine::RenderLayers{*layers});
    world.insert(twin, ecs::ChildOf{c.e});
    world.insert(c.e, SilhouetteSource{twin, kind});
    world.remove<SilhouettePending>(c.e);
  }
}

float update_occluded_silhouette(ecs::World& world, OccludedSilhouetteState& state) {
  const float w = silhouette_strength(world.get_resource<look::LookSettings>());
  // Materials created earlier in this frame still carry the old strength; as this runs after
  // spawning, they are corrected before the frame is drawn. Only the uniform is replaced, so the
  // base material and the actor buffer stay as they are.
  if (w != state.strength) {
    state.strength = w;
    auto* sources = world.get_resource<engine::Assets<engine::StandardMaterial>>();
    auto* materials = world.get_resource_mut<engine::Assets<SilhouetteMaterial>>();
    if (sources && materials)
      for (auto& [key, handle] : state.materials) {
        const engine::StandardMaterial* source = sources->get(key.material);
        if (!source || !materials->get(handle.id())) continue;
        materials->get_mut(handle.id())->extension.silhouette =
            build_silhouette_uniform(key.kind, w, source->alpha_mode);
      }
  }
  return w;
}

void update_silhouette_twins(ecs::World& world) {
  auto* state = world.get_resource_mut<OccludedSilhouetteState>();
  if (!state) return;
  const float w = update_occluded_silhouette(world, *state);
  const auto* scene = world.get_resource<SceneState>();
  const bool active =
      w > 0 && scene && scene->in_game != 0 && render_mode::is_3d(world.get_resource<render_mode::RenderModeState>());
  // Left empty while silhouettes are inactive or the view is first person. Every twin then fails
  // the lookup below and is hidden, with no separate path for switching off.
  std::unordered_map<std::uint32_t, std::uint8_t> flags;
  const auto* rig = world.get_resource<camera::CameraRig>();
  if (active && !(rig && rig->first_person)) {
    for (const HostEntity& e : scene->entities) flags[e.id] = e.flags;
    const auto data = silhouette_actor_data(scene->entities);
    // The second test matters at the start: with no actors the list is all zeros and equals the
    // initial `last_actor_data`, although no buffer exists yet.
    if (data != state->last_actor_data || !state->actor_buffer) {
      state->last_actor_data = data;
      auto& buffers = world.resource_mut<engine::Assets<engine::ShaderStorageBuffer>>();
      const auto handle = ensure_actor_buffer(*state, buffers);
      auto& bytes = buffers.get_mut(handle.id())->data;
      bytes.resize(kActorFloats * 4);
      std::memcpy(bytes.data(), data.data(), bytes.size());
    }
  }
  // Changes are gathered during the query and written after it, so no component is modified while
  // it is being iterated.
  struct Change {
    ecs::Entity twin;
    engine::Visibility visibility;
    std::optional<engine::Transform> transform;
  };
  std::vector<Change> changes;
  engine::render::detail::for_each<ecs::Entity, const SilhouetteTwin&, const ecs::ChildOf&, const engine::Visibility&,
                                   const engine::Transform&, ecs::Has<engine::SkinnedMesh>>(world, [&](auto item) {
    auto [e, twin, parent, visibility, transform, skinned] = item;
    const auto f = flags.find(twin.core_id);
    // A twin whose actor is no longer in the scene's entity list is hidden too. Companions are
    // hidden like the local hero.
    const bool hide = f == flags.end() || (f->second & (kFlagDead | kFlagHidden | kFlagHero | kFlagCompanion));
    Change c{e, hide ? engine::Visibility::Hidden : engine::Visibility::Inherited, std::nullopt};
    if (!hide && skinned) {
      const auto* pg = world.get<engine::GlobalTransform>(parent.parent);
      const auto* ag = world.get<engine::GlobalTransform>(twin.actor);
      if (pg && ag) {
        // Solves parent * local = actor, which puts a skinned twin at the actor's own global
        // transform wherever its mesh sits. Without rotation or scale, a parent at x = 3 and an
        // actor at x = 1 give a local x of -2. The global transforms are those present before this
        // frame's propagation.
        const engine::Affine3 local = pg->affine.inverse() * ag->affine;
        engine::Transform t;
        local.to_scale_rotation_translation(t.scale, t.rotation, t.translation);
        // Tolerances keep rounding noise from the inverse and the decomposition from causing a
        // write each frame. The squared limit of 1e-6 means a move of more than 0.001 units.
        const bool moved = (t.translation - transform.translation).length_squared() > 1e-6f ||
                           std::fabs(t.rotation.x - transform.rotation.x) > 1e-4f ||
                           std::fabs(t.rotation.y - transform.rotation.y) > 1e-4f ||
                           std::fabs(t.rotation.z - transform.rotation.z) > 1e-4f ||
                           std::fabs(t.rotation.w - transform.rotation.w) > 1e-4f ||
                           std::fabs(t.scale.x - transform.scale.x) > 1e-4f ||
                           std::fabs(t.scale.y - transform.scale.y) > 1e-4f ||
                           std::fabs(t.scale.z - transform.scale.z) > 1e-4f;
        if (moved) c.transform = t;
      }
    }
    if (c.visibility != visibility || c.transform) changes.push_back(c);
  });
  for (const Change& c : changes) {
    // Tested again because an entry may be here for its transform alone, and its visibility should
    // then stay untouched.
    if (*world.get<engine::Visibility>(c.twin) != c.visibility)
      *world.get_mut<engine::Visibility>(c.twin) = c.visibility;
    if (c.transform) *world.get_mut<engine::Transform>(c.twin) = *c.transform;
  }
}

namespace {
bool silhouettes_on(ecs::OptRes<OccludedSilhouetteState> state) { return state && state->enabled; }
}  // namespace

// The switch is read once here. When it is off, the material plugin, the state and the systems are
// still registered, and the run condition keeps the systems from running.
void OccludedSilhouettePlugin::build(engine::App& app) {
  const bool enabled = switch_not_off(std::getenv("SKARVENDEL_OCCLUDED_SILHOUETTES"));
  module_logger(kModule)->info("occluded actor silhouettes: {}", enabled ? "on" : "off");
  if (!app.is_plugin_added<SilhouetteMaterialPlugin>()) app.add_plugins(SilhouetteMaterialPlugin{});
  OccludedSilhouetteState state;
  state.enabled = enabled;
  app.insert_resource(std::move(state));
  // The chain lets a twin spawned in this frame get its visibility at once. Running before both
  // propagation steps lets the new transforms and visibility take effect in the same frame instead
  // of one later.
  app.add_systems(
      engine::PostUpdate,
      ecs::chain(
          ecs::system(&refresh_silhouette_materials,
                      "skarvendel_host::app::occluded_silhouette::refresh_silhouette_materials"),
          ecs::system(&spawn_silhouette_twins, "skarvendel_host::app::occluded_silhouette::spawn_silhouette_twins"),
          ecs::system(&update_silhouette_twins, "skarvendel_host::app::occluded_silhouette::update_silhouette_twins"))
          .run_if(&silhouettes_on)
          .before<engine::TransformPropagate>()
          .before<engine::VisibilityPropagate>());
}

}  // namespace skarvendel_host::app::occluded_silhouette

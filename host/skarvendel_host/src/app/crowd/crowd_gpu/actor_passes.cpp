/*
 * Keeps up to two extra child meshes under each crowd part in step with that part, and keeps one
 * of them lit. The attach system copies the parts into rows, then spawns, updates or despawns
 * passes row by row, and last drops cached materials that lost their wearers. It leaves a
 * CrowdRimPass on each rim pass, from which the edge light system picks the lights to write into
 * that pass's material. Attaching has to run before transforms and visibility propagate, and
 * lighting after, since lighting reads the inherited visibility.
 */
#include "app/crowd/crowd_gpu/actor_passes.hpp"

#include <unordered_set>
#include <utility>
#include <vector>

#include "app/look/character_material/edge_light.hpp"
#include "app/crowd/crowd_gpu/present.hpp"
#include "app/crowd/crowd_gpu/registry.hpp"
#include "app/world/entities/game_entity.hpp"
#include "app/look/occluded_silhouette/occluded_silhouette.hpp"
#include "app/frame/rt_config.hpp"
#include "engine/render/ui.hpp"
#include "engine/render/world_query.hpp"

namespace skarvendel_host::app::crowd_gpu {

namespace {

namespace cm = character_material;
namespace os = occluded_silhouette;

// A part with what its passes are made from.
struct PartRow {
  ecs::Entity part;
  CrowdPart index;
  engine::Handle<engine::Mesh> mesh;
  engine::Handle<CrowdMaterial> material;
  engine::MeshTag tag;
  ecs::Entity actor;
  // The component as it stood when the rows were gathered, empty when the part had none. The end
  // of the loop compares the new pair with it to see whether anything must be written.
  std::optional<CrowdPartPasses> passes;
  bool unculled = false;
};

// The game entity a part's actor stands under: the actor's parent, when it is a player, monster or towner.
// A prewarm actor stands under no game entity; its passes are made as a monster's, so that their pipelines
// are made before any monster switches to the crowd: its twin wears the monsters' twin material of its
// appearance, its rim passes one of their own (owner kPrewarmPassOwner).
struct Owner {
  ecs::Entity entity;
  std::uint8_t kind = 0;
  std::uint32_t id = 0;
  bool prewarm = false;
};
constexpr std::uint8_t kMonsterKind = 1;
std::optional<Owner> owner_of(const ecs::World& world, ecs::Entity actor) {
  // Tested before the parent, so a prewarm actor gets an owner even without a ChildOf. The entity
  // is then the actor itself, and prewarm keeps the SilhouetteTwin component off its twin.
  if (world.has<CrowdPrewarm>(actor)) return Owner{actor, kMonsterKind, kPrewarmPassOwner, true};
  const auto* parent = world.get<ecs::ChildOf>(actor);
  if (!parent) return std::nullopt;
  const auto* game = world.get<entities::GameEntity>(parent->parent);
  // Kinds 0 to 2 can own passes. No owner means that no material is chosen further down, so passes
  // the part already has are taken away again, for example after its actor moved under another
  // kind of entity.
  if (!game || game->kind > 2) return std::nullopt;
  return Owner{parent->parent, game->kind, game->id};
}

// Keeps a pass's mesh, material and tag those given, writing only what differs.
template <class M>
void keep_pass(ecs::World& world, ecs::Entity pass, const engine::Handle<engine::Mesh>& mesh,
               const engine::Handle<M>& material, engine::MeshTag tag) {
  // The three components are dereferenced without a test, so is_pass must have succeeded for the
  // same M just before. Handles are compared by id, and get_mut is called only where a value
  // differs.
  if (world.get<engine::Mesh3d>(pass)->handle.id() != mesh.id()) world.get_mut<engine::Mesh3d>(pass)->handle = mesh;
  if (world.get<engine::MeshMaterial3d<M>>(pass)->handle.id() != material.id())
    world.get_mut<engine::MeshMaterial3d<M>>(pass)->handle = material;
  if (!(*world.get<engine::MeshTag>(pass) == tag)) *world.get_mut<engine::MeshTag>(pass) = tag;
}

// Culls a pass as its part is culled (a probe's parts are drawn even off screen, so are their passes).
void keep_culling(ecs::World& world, ecs::Entity pass, bool unculled) {
  // The marker's presence already matches the wanted state, so there is nothing to insert or
  // remove.
  if (world.has<engine::NoFrustumCulling>(pass) == unculled) return;
  if (unculled)
    world.insert(pass, engine::NoFrustumCulling{});
  else
    world.remove<engine::NoFrustumCulling>(pass);
}

// Whether `pass` is still a live pass of kind M (something else may have despawned it).
template <class M>
bool is_pass(const ecs::World& world, std::optional<ecs::Entity> pass) {
  // Checks exactly the components that keep_pass dereferences. The entity's existence comes first,
  // because the stored id may belong to something already despawned.
  return pass && world.contains(*pass) && world.get<engine::Mesh3d>(*pass) &&
         world.get<engine::MeshMaterial3d<M>>(*pass) && world.get<engine::MeshTag>(*pass);
}

}  // namespace

// Works in two phases because the second one spawns entities and inserts and removes components,
// which would alter the world while the query is still walking it. The rows therefore hold copies
// of the handles and tags, not references into components.
void attach_crowd_passes(ecs::World& world) {
  // Makes the state available to the resource_mut calls below, which need it, even if the function
  // runs in a world that add_crowd_passes did not set up.
  if (!world.get_resource<CrowdPassState>()) world.insert_resource(CrowdPassState{});
  auto* crowd_materials = world.get_resource<engine::Assets<CrowdMaterial>>();
  if (!crowd_materials) return;

  std::vector<PartRow> rows;
  engine::render::detail::for_each<ecs::Entity, const CrowdPart&, const engine::Mesh3d&,
                                   const engine::MeshMaterial3d<CrowdMaterial>&, const engine::MeshTag&,
                                   const ecs::ChildOf&, ecs::Opt<CrowdPartPasses>>(world, [&](auto item) {
    auto [e, index, mesh, material, tag, parent, passes] = item;
    PartRow row{e, index, mesh.handle, material.handle, tag, parent.parent, std::nullopt};
    if (passes) row.passes = *passes;
    row.unculled = world.has<engine::NoFrustumCulling>(e);
    rows.push_back(std::move(row));
  });

  auto* silhouette = world.get_resource_mut<os::OccludedSilhouetteState>();
  auto* silhouette_materials = world.get_resource_mut<engine::Assets<CrowdSilhouetteMaterial>>();
  auto* buffers = world.get_resource_mut<engine::Assets<engine::ShaderStorageBuffer>>();
  // When this is false no twin material is chosen for any row, and the loop then despawns the
  // twins that exist. Switching the silhouettes off thus needs no separate clean-up; rims below
  // works the same way for the rim passes.
  const bool silhouettes = silhouette && silhouette->enabled && silhouette_materials && buffers;
  const auto* settings = world.get_resource<cm::CharacterSurfaceSettings>();
  auto* rim_materials = world.get_resource_mut<engine::Assets<CrowdRimMaterial>>();
  const bool rims = settings && settings->enabled && rim_materials;
  auto& state = world.resource_mut<CrowdPassState>();
  const auto* registry = world.get_resource<CrowdRegistry>();

  // The silhouette plugin changed its strength: the crowd's twins follow, as the models' do.
  if (silhouettes && silhouette->strength != state.silhouette_strength) {
    // Stored before the loop because the loop builds the uniforms from it. Materials made further
    // down use it too, so old and new twins share one strength.
    state.silhouette_strength = silhouette->strength;
    // The owner in these keys is an entity kind that came from a uint8_t, so the narrowing cast
    // below loses nothing. An entry whose crowd material or own material is gone is skipped.
    for (auto& [key, handle] : state.silhouettes) {
      const CrowdMaterial* skin = crowd_materials->get(key.material);
      if (skin && silhouette_materials->get(handle.id()))
        silhouette_materials->get_mut(handle.id())->extension.pass.silhouette = os::build_silhouette_uniform(
            static_cast<std::uint8_t>(key.owner), state.silhouette_strength, skin->base.alpha_mode);
    }
  }

  for (const PartRow& row : rows) {
    // Starts from the passes the part already has, so the code below can tell one to be updated
    // from one to be spawned.
    CrowdPartPasses passes = row.passes.value_or(CrowdPartPasses{});
    const std::optional<Owner> owner = owner_of(world, row.actor);
    const CrowdMaterial* skin = crowd_materials->get(row.material.id());

    std::optional<engine::Handle<CrowdSilhouetteMaterial>> twin_material;
    if (silhouettes && owner && skin) {
      // Keyed by kind, so ten monsters whose parts wear one crowd material share a single twin
      // material with the key (material, 1). An entity of kind 2 wearing the same crowd material
      // gets a second one.
      const CrowdPassKey key{row.material.id(), owner->kind};
      auto found = state.silhouettes.find(key);
      if (found == state.silhouettes.end()) {
        os::SilhouetteMaterial m = os::silhouette_material(skin->base, owner->kind, state.silhouette_strength,
                                                           os::ensure_actor_buffer(*silhouette, *buffers));
        found =
            state.silhouettes
                .emplace(key, silhouette_materials->add(crowd_form(std::move(m.base), std::move(m.extension), *skin)))
                .first;
      }
      // The handle is copied out of the map, so the row does not depend on the map's entry
      // afterwards.
      twin_material = found->second;
    }

    std::optional<engine::Handle<CrowdRimMaterial>> rim_material;
    cm::SurfaceClass surface_class = cm::SurfaceClass::Other;
    float cutoff = 0.04f;
    if (rims && owner && skin) {
      // The class stays Other when a link of this chain is missing: no registry, no CrowdActor on
      // the actor, an unknown model, or a model that is not in its CrowdReady state. Once the
      // model is ready a later frame finds the real class, and the comparison further down
      // rewrites the CrowdRimPass.
      if (registry)
        if (const auto* actor = world.get<CrowdActor>(row.actor))
          if (auto model = registry->models.find(actor->model); model != registry->models.end())
            if (const auto* ready = std::get_if<CrowdReady>(&model->second))
              surface_class = crowd_surface_class(*ready, row.index.index);
      cutoff = cm::surface_alpha_cutoff(skin->base);
      // Keyed by the entity's id, since the material itself holds that entity's lights. Ten
      // monsters with one crowd material need ten rim materials here; with a shared one, each
      // monster's lights would overwrite those of the others.
      const CrowdPassKey key{row.material.id(), owner->id};
      auto found = state.rims.find(key);
      if (found == state.rims.end()) {
        cm::RimMaterial m = cm::rim_material(skin->base, surface_class, cutoff, *settings);
        found =
            state.rims.emplace(key, rim_materials->add(crowd_form(std::move(m.base), std::move(m.extension), *skin)))
                .first;
      }
      rim_material = found->second;
    }

    // A wanted twin is updated in place while it is still live and spawned otherwise; a twin no
    // longer wanted is despawned. The rim pass below follows the same three ways.
    if (twin_material) {
      if (is_pass<CrowdSilhouetteMaterial>(world, passes.silhouette)) {
        keep_pass(world, *passes.silhouette, row.mesh, *twin_material, row.tag);
      } else {
        // The twin has a default Transform and hangs under the part, so propagation gives it the
        // part's placement. It takes no part in shadows, ray tracing or picking, which the part
        // itself already answers for.
        const ecs::Entity twin =
            world.spawn(engine::Mesh3d{row.mesh}, engine::MeshMaterial3d<CrowdSilhouetteMaterial>{*twin_material},
                        engine::MeshTag{row.tag}, engine::Transform{}, engine::Visibility::Inherited,
                        engine::NotShadowCaster{}, engine::NotShadowReceiver{}, raytrace::NoRaytracing{},
                        engine::Pickable{engine::Pickable::IGNORE}, ecs::Name{"Crowd occluded actor silhouette"});
        // A monster's twin is shown as the silhouette plugin shows a model's; a prewarm's stays shown with
        // its actor (the plugin would hide it, as no game entity has its id).
        if (!owner->prewarm) world.insert(twin, os::SilhouetteTwin{owner->entity, owner->id});
        world.insert(twin, ecs::ChildOf{row.part});
        passes.silhouette = twin;
      }
      // Runs for a twin just spawned as well as for a kept one, since the spawn above does not set
      // the culling marker.
      keep_culling(world, *passes.silhouette, row.unculled);
    } else if (passes.silhouette) {
      // The entity may have been despawned elsewhere, so its existence is tested first. The id is
      // cleared in both cases, or the part would go on naming a dead entity.
      if (world.contains(*passes.silhouette)) world.despawn(*passes.silhouette);
      passes.silhouette.reset();
    }

    if (rim_material) {
      if (is_pass<CrowdRimMaterial>(world, passes.rim)) {
        keep_pass(world, *passes.rim, row.mesh, *rim_material, row.tag);
        // The owner, class and cutoff can change while the pass lives on, for example when the
        // model becomes ready. The lighting system reads them from this component, so a stale one
        // would fetch the lights of the wrong entity or shade the wrong surface.
        const CrowdRimPass wanted{owner->id, surface_class, cutoff};
        if (const auto* now = world.get<CrowdRimPass>(*passes.rim); !now || now->core_id != wanted.core_id ||
                                                                    now->surface_class != wanted.surface_class ||
                                                                    now->alpha_cutoff != wanted.alpha_cutoff)
          world.insert(*passes.rim, CrowdRimPass{wanted});
      } else {
        const ecs::Entity rim =
            world.spawn(CrowdRimPass{owner->id, surface_class, cutoff}, engine::Mesh3d{row.mesh},
                        engine::MeshMaterial3d<CrowdRimMaterial>{*rim_material}, engine::MeshTag{row.tag},
                        engine::Transform{}, engine::Visibility::Inherited, engine::NotShadowCaster{},
                        engine::NotShadowReceiver{}, raytrace::NoRaytracing{}, ecs::Name("Crowd edge light"));
        world.insert(rim, ecs::ChildOf{row.part});
        passes.rim = rim;
      }
      keep_culling(world, *passes.rim, row.unculled);
    } else if (passes.rim) {
      if (world.contains(*passes.rim)) world.despawn(*passes.rim);
      passes.rim.reset();
    }

    // The component is written only when one of the two ids changed, and removed when neither pass
    // is left. A part that this loop leaves with CrowdPartPasses therefore has at least one pass.
    const bool any = passes.silhouette || passes.rim;
    if (any && !(row.passes && row.passes->silhouette == passes.silhouette && row.passes->rim == passes.rim))
      world.insert(row.part, CrowdPartPasses{passes});
    else if (!any && row.passes)
      world.remove<CrowdPartPasses>(row.part);
  }

  // Materials no pass wears any more go (the parts and their passes of a gone actor went with it).
  std::unordered_set<engine::UntypedAssetId> worn;
  // Queried after the loop rather than collected in it, so that passes spawned this frame count as
  // wearers and despawned ones do not.
  engine::render::detail::for_each<const engine::MeshMaterial3d<CrowdSilhouetteMaterial>&>(
      world, [&](const auto& m) { worn.insert(engine::UntypedAssetId(m.handle.id())); });
  engine::render::detail::for_each<const engine::MeshMaterial3d<CrowdRimMaterial>&>(
      world, [&](const auto& m) { worn.insert(engine::UntypedAssetId(m.handle.id())); });
  auto& kept = world.resource_mut<CrowdPassState>();
  // The map's own handle would otherwise hold on to a material after its last wearer went. This
  // matters most for the rims, where each new entity id adds entries of its own.
  std::erase_if(kept.silhouettes,
                [&](const auto& kv) { return !worn.contains(engine::UntypedAssetId(kv.second.id())); });
  std::erase_if(kept.rims, [&](const auto& kv) { return !worn.contains(engine::UntypedAssetId(kv.second.id())); });
}

// Collects the visible rim passes, obtains one set of light sources for the frame, and then writes
// a new uniform into those materials whose lights changed.
void update_crowd_edge_lights(ecs::World& world) {
  auto* materials = world.get_resource_mut<engine::Assets<CrowdRimMaterial>>();
  const auto* settings = world.get_resource<cm::CharacterSurfaceSettings>();
  if (!materials || !settings) return;
  struct Shown {
    engine::Handle<CrowdRimMaterial> material;
    CrowdRimPass pass;
  };
  std::vector<Shown> shown;
  engine::render::detail::for_each<const CrowdRimPass&, const engine::MeshMaterial3d<CrowdRimMaterial>&,
                                   ecs::Opt<engine::InheritedVisibility>>(world, [&](auto item) {
    auto [pass, material, inherited] = item;
    // A pass without InheritedVisibility counts as hidden. Hidden passes are left out here and so
    // keep the lights they last had.
    if (inherited && inherited->visible) shown.push_back({material.handle, pass});
  });
  // Returning here avoids gathering the light sources when there is no pass to show them.
  if (shown.empty()) return;
  // The sources the models' edge light gathered this frame, or gathered here when it gathered none.
  auto* walls = world.get_resource_mut<cm::EdgeLightState>();
  // Declared outside the expression so that a scene gathered here lives as long as the reference
  // to it below.
  std::optional<cm::EdgeLightScene> own;
  const cm::EdgeLightScene& sources =
      walls && walls->frame_sources ? *walls->frame_sources : own.emplace(cm::gather_edge_light_scene(world));
  // With the models' edge light the passes show the lights its record of the monster holds, those its model
  // shows; without it, the fresh lights past the tolerances.
  const cm::WallGrid no_walls;
  // Lights are worked out once per entity and reused for its other parts: an actor with eight
  // visible rim passes costs one computation, not eight.
  std::unordered_map<std::uint32_t, cm::ActorEdgeLights> computed;
  for (const Shown& s : shown) {
    const CrowdRimMaterial* current = materials->get(s.material.id());
    if (!current) continue;
    cm::CharacterRimUniform next;
    if (walls) {
      next = cm::edge_light_uniform(cm::shown_edge_lights(*walls, world, sources, s.pass.core_id), *settings,
                                    s.pass.surface_class, s.pass.alpha_cutoff);
      // Here an exact match is required to skip the write, so the pass follows even a small change
      // in the record. The other branch has no such record and skips changes that
      // edge_light_settled accepts.
      if (current->extension.pass.edge_light == next) continue;
    } else {
      auto found = computed.find(s.pass.core_id);
      if (found == computed.end())
        found = computed.emplace(s.pass.core_id, cm::edge_lights_of(world, sources, no_walls, s.pass.core_id)).first;
      next = cm::edge_light_uniform(found->second, *settings, s.pass.surface_class, s.pass.alpha_cutoff);
      if (cm::edge_light_settled(current->extension.pass.edge_light, next)) continue;
    }
    // Reached only when the uniform has to change, so the material is not requested for writing on
    // frames where its lights stay the same.
    materials->get_mut(s.material.id())->extension.pass.edge_light = next;
  }
}

void add_crowd_passes(engine::App& app) {
  // The standard material plugin must be added before this call, or the other branch is taken.
  // That branch only sets up the asset stores, so that the systems can still create materials and
  // passes in an app that does not draw them.
  if (app.is_plugin_added(engine::MaterialPlugin<engine::StandardMaterial>::kName)) {
    // The kind may have been registered already, so each plugin is added only if it is not there
    // yet.
    if (!app.is_plugin_added(engine::MaterialPlugin<CrowdSilhouetteMaterial>::kName))
      app.add_plugins(engine::MaterialPlugin<CrowdSilhouetteMaterial>{});
    if (!app.is_plugin_added(engine::MaterialPlugin<CrowdRimMaterial>::kName))
      app.add_plugins(engine::MaterialPlugin<CrowdRimMaterial>{});
  } else {
    engine::init_asset<CrowdSilhouetteMaterial>(app);
    engine::init_asset<CrowdRimMaterial>(app);
  }
  app.init_resource<CrowdPassState>();
  // This order gives a pass spawned this frame its transform and visibility in the same frame, and
  // lets the silhouette plugin find the new twins before it decides which of them to show.
  app.add_systems(engine::PostUpdate,
                  ecs::system(&attach_crowd_passes, "skarvendel_host::app::crowd_gpu::attach_crowd_passes")
                      .before(&occluded_silhouette::update_silhouette_twins)
                      .before<engine::TransformPropagate>()
                      .before<engine::VisibilityPropagate>());
  // Needs the visibility worked out this frame to choose its passes, and the models' edge light
  // system to have run so that its gathered sources and record can be reused.
  app.add_systems(engine::PostUpdate,
                  ecs::system(&update_crowd_edge_lights, "skarvendel_host::app::crowd_gpu::update_crowd_edge_lights")
                      .after(&character_material::update_character_edge_lights)
                      .after<engine::TransformPropagate>()
                      .after<engine::VisibilityPropagate>());
}

}  // namespace skarvendel_host::app::crowd_gpu

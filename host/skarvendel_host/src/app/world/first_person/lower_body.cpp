/*
 * Replaces the local hero's model by a cut lower body while the first-person view looks down. Each
 * frame, changes left from the last one are undone, the model is turned to the camera, and then
 * each usable skinned mesh below the hero gets a body that is built once, cached by source entity,
 * posed and shown. After that the hero's own meshes move to a parking layer shared with the
 * shadow-casting lights. FirstPersonBodyState carries the caches and the list of changes to undo
 * from one system to the next, so their order matters.
 */
#include "app/world/first_person/lower_body.hpp"

#include <cmath>
#include <numbers>

#include "app/world/camera/camera.hpp"
#include "app/world/entities/entities.hpp"
#include "app/world/entities/lookup.hpp"
#include "app/world/entities/visuals.hpp"
#include "app/world/entity_index.hpp"
#include "app/world/first_person/bone_names.hpp"
#include "app/world/first_person/leg_pose.hpp"
#include "app/world/first_person/skinning.hpp"
#include "app/world/first_person/waist_cut.hpp"
#include "app/frame/rt_config.hpp"
#include "app/frame/scene_state.hpp"
#include "engine/pbr/light.hpp"
#include "engine/render/world_query.hpp"

namespace skarvendel_host::app::first_person {

namespace {

using engine::Handle;
using engine::Mesh;
using engine::SkinnedMesh;
using engine::SkinnedMeshInverseBindposes;
using engine::StandardMaterial;
using engine::Visibility;
using Material = engine::MeshMaterial3d<StandardMaterial>;

constexpr float kPi = std::numbers::pi_v<float>;

// The hero entry and its host entity when the first-person view looks down far enough with the option on;
// `alive_only` also asks that the hero is neither dying nor out of view.
std::optional<std::pair<const HostEntity*, ecs::Entity>> looking_down_hero(const ecs::World& world, bool alive_only) {
  // A missing rig, scene or index counts as not looking down, so callers need no checks of their
  // own for these resources.
  const auto* rig = world.get_resource<camera::CameraRig>();
  const auto* scene = world.get_resource<SceneState>();
  const auto* index = world.get_resource<entities::EntityIndex>();
  if (!rig || !scene || !index || !rig->first_person) return std::nullopt;
  const bool xr_view = rig->xr_first_person;
  // The pitch limit is skipped for an XR first-person view. Written as a negated comparison, the
  // test also turns away a NaN pitch.
  if (!xr_view && !(rig->look_pitch <= kLookDownPitch)) return std::nullopt;
  if (scene->in_game != 1 || (scene->camera_options.flags & 0x02u) == 0) return std::nullopt;
  const HostEntity* hero = local_hero_record(*scene);
  if (!hero) return std::nullopt;
  if (alive_only && (hero->flags & (HostEntityFlagDead | HostEntityFlagHidden)) != 0) return std::nullopt;
  // The scene knows the hero by id only; until the index holds a host entity for that id there is
  // nothing to work on.
  const ecs::Entity* root = index->find(hero->id);
  if (!root) return std::nullopt;
  return std::pair{hero, *root};
}

// Bodies and caps are children below the source mesh, so walks down from the hero meet them too.
// Leaving out proxies keeps a cut body from being cut again or parked with the model.
bool is_candidate_mesh(const ecs::World& world, ecs::Entity e) {
  return world.is_alive(e) && world.has<engine::Mesh3d>(e) && !world.has<FirstPersonBodyProxy>(e);
}

// Inserts the component only when it is missing or unequal, so calling this each frame with the
// same value does not write to the entity. T needs operator==.
template <class T>
void set_if_differs(ecs::World& world, ecs::Entity e, const T& value) {
  const T* current = world.get<T>(e);
  if (current && *current == value) return;
  world.insert(e, T(value));
}

// The entities are collected first and changed after the walk, because inserting a component
// during it could move the storage being walked.
void hide_proxies(ecs::World& world) {
  std::vector<ecs::Entity> proxies;
  engine::render::detail::for_each<ecs::Entity, const FirstPersonBodyProxy&>(
      world, [&](auto item) { proxies.push_back(std::get<0>(item)); });
  for (const ecs::Entity e : proxies) set_if_differs(world, e, Visibility::Hidden);
}

// Both the entity and the cache entry go; a body that is already dead only loses its entry.
// Pointers to that entry are invalid afterwards.
void drop_body(ecs::World& world, FirstPersonBodyState& state, std::uint64_t source) {
  const auto it = state.bodies.find(source);
  if (it == state.bodies.end()) return;
  if (world.is_alive(it->second.body_entity)) world.despawn(it->second.body_entity);
  state.bodies.erase(it);
}

// Remembers exactly what was refused: the mesh, the inverse binds and the joints.
// build_first_person_lower_body skips the source as long as all three stay the same. A body built
// from an earlier state of the source is dropped too.
void reject(ecs::World& world, FirstPersonBodyState& state, ecs::Entity source, const engine::Mesh3d& mesh,
            const SkinnedMesh& skin) {
  state.rejected[source.bits] = RejectedEntry{mesh.handle.id(), skin.inverse_bindposes.id(), skin.joints};
  drop_body(world, state, source.bits);
}

// A body stays usable only while mesh, inverse binds and joint list all match, because its cut
// geometry and joint names were derived from them. The material is left out, since it is set anew
// each frame.
bool entry_is_current(const BodyEntry& entry, const engine::Mesh3d& mesh, const SkinnedMesh& skin) {
  return entry.source_mesh == mesh.handle.id() && entry.source_inverse_binds.id() == skin.inverse_bindposes.id() &&
         entry.joints == skin.joints;
}

// Cuts the source below the waist and spawns its lower body; none when the mesh is passed over this frame
// (assets not loaded). Rejects the mesh when it cannot give a lower body.
BodyEntry* build_body(ecs::World& world, FirstPersonBodyState& state, ecs::Entity hero, ecs::Entity source,
                      const engine::Mesh3d& mesh, const Material& material, const SkinnedMesh& skin) {
  auto& inverse_binds = world.resource_mut<engine::Assets<SkinnedMeshInverseBindposes>>();
  const SkinnedMeshInverseBindposes* binds = inverse_binds.get(skin.inverse_bindposes);
  // Returning without a rejection lets the next frame try again, as the asset may still be
  // loading. A matrix count that differs from the joint count is treated the same way, because
  // both are indexed by joint below.
  if (!binds || binds->matrices.size() != skin.joints.size()) return nullptr;
  const std::vector<std::string> names = collect_joint_names(world, skin.joints);
  std::vector<bool> upper(skin.joints.size()), lower(skin.joints.size());
  bool any_lower = false, any_upper = false;
  for (std::size_t j = 0; j < skin.joints.size(); ++j) {
    upper[j] = is_upper_body_joint(world, skin.joints[j], hero);
    any_upper = any_upper || upper[j];
    // The upper-body test wins: a joint named like a leg but placed below an upper-body joint does
    // not count as lower.
    any_lower = any_lower || (!upper[j] && is_lower_body_bone_name(names[j]));
  }
  // A mesh with joints of one half only, such as separate boots or a helmet, has no waist to cut
  // and is rejected for good until its assets or joints change.
  if (!any_lower || !any_upper) {
    reject(world, state, source, mesh, skin);
    return nullptr;
  }
  // These flags, not the ones for the upper body, steer the cut; upper only served to decide
  // whether the mesh qualifies.
  for (std::size_t j = 0; j < skin.joints.size(); ++j) lower[j] = is_lower_body_joint(world, skin.joints[j], hero);
  auto& meshes = world.resource_mut<engine::Assets<Mesh>>();
  const Mesh* source_mesh = meshes.get(mesh.handle);
  if (!source_mesh) return nullptr;

  // A copy, because adding an asset to the same store further down could move the matrices that
  // binds points to.
  const std::vector<engine::Mat4> matrices = binds->matrices;
  const auto neck = find_joint_rest_position(names, matrices, "neck");
  // Without a neck joint no plane is looked for; the cut then works from the joint flags alone,
  // and the cap's normal falls back to straight up.
  const std::optional<WaistPlane> plane = neck ? find_waist_cut_plane(names, matrices, *neck) : std::nullopt;
  std::optional<CutMesh> cut = cut_lower_body_mesh(*source_mesh, lower, plane);
  if (!cut) {
    reject(world, state, source, mesh, skin);
    return nullptr;
  }

  // An outdated body of this source is removed only now that the new cut has succeeded, so a mesh
  // still loading does not cost the old entry.
  drop_body(world, state, source.bits);
  std::optional<CapMesh> cap;
  // The cut mesh lists the body's indices first and the cap's after them; an index count above
  // body_index_count therefore means there are cap triangles.
  if (cut->body_index_count < cut->mesh.indices()->len())
    cap = extract_cap_mesh(cut->mesh, cut->body_index_count, plane ? plane->normal : engine::Vec3{0, 1, 0});
  if (!cap && cut->body_index_count < cut->mesh.indices()->len()) {
    // Cap triangles that gave no cap mesh stay out of the body.
    std::vector<std::uint32_t> body;
    // Only the leading body indices are kept, so with 900 body indices out of 960 the last 60,
    // which are 20 triangles, disappear.
    for (std::size_t i = 0; i < cut->body_index_count; ++i) body.push_back(cut->mesh.indices()->get(i));
    cut->mesh.insert_indices(engine::Indices::u32(std::move(body)));
  }

  BodyEntry entry;
  entry.joint_names = names;
  entry.joints = skin.joints;
  entry.source_inverse_binds = skin.inverse_bindposes;
  // The body gets its own copy of the matrices, so posing it does not bend the source mesh, which
  // keeps using the original asset.
  entry.body_inverse_binds = inverse_binds.add(SkinnedMeshInverseBindposes{matrices});
  entry.body_mesh = meshes.add(std::move(cut->mesh));
  entry.source_mesh = mesh.handle.id();
  // The body starts with the source's inverse binds and material; pose_and_show switches it to its
  // own. It casts no shadow, which is left to the parked full model.
  entry.body_entity = world.spawn(FirstPersonBodyProxy{}, engine::Mesh3d(entry.body_mesh), Material(material.handle),
                                  SkinnedMesh{skin.inverse_bindposes, skin.joints}, engine::Transform{},
                                  Visibility::Inherited, engine::NotShadowCaster{}, raytrace::NoRaytracing{},
                                  engine::ChildOf{source}, engine::Name("First-person lower body"));
  if (cap) {
    // The cap shares the body's inverse binds, so a single matrix update moves both and the waist
    // stays closed.
    auto [cap_mesh, cap_entity] =
        spawn_closed_waist(world, entry.body_inverse_binds, entry.joints, entry.body_entity, std::move(cap->mesh));
    entry.cap = CapEntry{std::move(cap->source_uvs), cap_mesh, cap_entity};
  }
  state.rejected.erase(source.bits);
  // The pointer leads into the stored entry, so that entry must not be erased while the caller
  // still uses it.
  return &(state.bodies[source.bits] = std::move(entry));
}

// Makes one copy per source material and reuses it for every body with that material. A material
// that is not loaded yet is not cached, so a later frame asks again.
std::optional<Handle<StandardMaterial>> body_material(ecs::World& world, FirstPersonBodyState& state,
                                                      const Material& source) {
  if (const auto it = state.body_materials.find(source.handle.id()); it != state.body_materials.end())
    return it->second;
  auto& materials = world.resource_mut<engine::Assets<StandardMaterial>>();
  const StandardMaterial* m = materials.get(source.handle);
  if (!m) return std::nullopt;
  StandardMaterial copy = *m;
  // Without culling, the inside of the cut mesh is drawn as well when one looks down into it.
  copy.cull_mode = std::nullopt;
  copy.double_sided = true;
  auto handle = materials.add(std::move(copy));
  state.body_materials.emplace(source.handle.id(), handle);
  return handle;
}

std::optional<Handle<StandardMaterial>> closed_waist_material(ecs::World& world, FirstPersonBodyState& state,
                                                              const Material& source, const BodyEntry& entry) {
  // The colour depends on the texture and on where the cap's UVs lie in it, so the key needs both
  // the material and the mesh.
  const CapMaterialKey key{source.handle.id(), entry.source_mesh};
  if (const auto it = state.cap_materials.find(key); it != state.cap_materials.end()) return it->second;
  auto& materials = world.resource_mut<engine::Assets<StandardMaterial>>();
  const auto colour = compute_cap_colour(materials.get(source.handle), world.resource<engine::Assets<engine::Image>>(),
                                         entry.cap->source_uvs);
  // Failure is not stored: while the texture cannot be read, the colour is tried again each frame
  // and the cap stays hidden.
  if (!colour) return std::nullopt;
  auto handle = materials.add(cap_material(*colour));
  state.cap_materials.emplace(key, handle);
  return handle;
}

// Poses and shows a current body; false when it cannot show this frame.
bool pose_and_show(ecs::World& world, FirstPersonBodyState& state, const BodyEntry& entry,
                   const Handle<StandardMaterial>& material, const Material& source_material, const SkinnedMesh& skin,
                   float yaw) {
  auto& inverse_binds = world.resource_mut<engine::Assets<SkinnedMeshInverseBindposes>>();
  const SkinnedMeshInverseBindposes* source = inverse_binds.get(entry.source_inverse_binds);
  if (!source) return false;
  // Each pose starts from the untouched source matrices. Starting from the body's last ones would
  // add the offset again every frame.
  std::vector<engine::Mat4> posed =
      pose_lower_body_legs(entry.joint_names, collect_joint_matrices(world, entry.joints), source->matrices, yaw);
  if (auto* body = inverse_binds.get_mut(entry.body_inverse_binds)) body->matrices = std::move(posed);

  set_if_differs(world, entry.body_entity, engine::Mesh3d(entry.body_mesh));
  set_if_differs(world, entry.body_entity, Material(material));
  set_if_differs(world, entry.body_entity, SkinnedMesh{entry.body_inverse_binds, skin.joints});
  // hide_proxies has hidden every proxy earlier in the same run, so a body shows only in frames
  // that reach this line.
  set_if_differs(world, entry.body_entity, Visibility::Inherited);
  if (entry.cap && world.is_alive(entry.cap->entity)) {
    // The body may show before its cap does; a missing cap colour does not hold it back.
    if (const auto cap = closed_waist_material(world, state, source_material, entry)) {
      set_if_differs(world, entry.cap->entity, engine::Mesh3d(entry.cap->mesh));
      set_if_differs(world, entry.cap->entity, Material(*cap));
      set_if_differs(world, entry.cap->entity, Visibility::Inherited);
      set_if_differs(world, entry.cap->entity, SkinnedMesh{entry.body_inverse_binds, entry.joints});
    }
  }
  return true;
}

// Moves the hero's meshes to the parking layer alone and adds that layer to lights with shadows
// on. Lights and model thus still share a layer, and the old layers are noted for
// restore_first_person_body.
void park_hero_model(ecs::World& world, FirstPersonBodyState& state, ecs::Entity hero) {
  const engine::RenderLayers parked = engine::RenderLayers::layer(kParkingLayer);
  for (const ecs::Entity e : entities::descendants_breadth_first(world, hero)) {
    if (!is_candidate_mesh(world, e)) continue;
    const auto* layers = world.get<engine::RenderLayers>(e);
    // An empty optional records that there was no layer component, so that restoring removes it
    // rather than leaving a default one.
    state.changed_layers.emplace_back(e, layers ? std::optional(*layers) : std::nullopt);
    set_if_differs(world, e, parked);
  }
  std::vector<ecs::Entity> lights;
  auto note = [&](auto item) {
    if (std::get<1>(item).shadows_enabled) lights.push_back(std::get<0>(item));
  };
  engine::render::detail::for_each<ecs::Entity, const engine::PointLight&>(world, note);
  engine::render::detail::for_each<ecs::Entity, const engine::SpotLight&>(world, note);
  engine::render::detail::for_each<ecs::Entity, const engine::DirectionalLight&>(world, note);
  for (const ecs::Entity e : lights) {
    const auto* layers = world.get<engine::RenderLayers>(e);
    state.changed_layers.emplace_back(e, layers ? std::optional(*layers) : std::nullopt);
    // Unlike the meshes, a light keeps the layers it had and gains one, so it goes on lighting
    // everything else.
    set_if_differs(world, e, (layers ? *layers : engine::RenderLayers()).with(kParkingLayer));
  }
}

}  // namespace

std::optional<ecs::Entity> lower_body_hero(const ecs::World& world) {
  const auto hero = looking_down_hero(world, true);
  if (!hero) return std::nullopt;
  return hero->second;
}

// The cap starts hidden and with an empty material handle; pose_and_show gives it a colour and
// shows it once one can be computed.
std::pair<Handle<Mesh>, ecs::Entity> spawn_closed_waist(ecs::World& world,
                                                        const Handle<SkinnedMeshInverseBindposes>& body_inverse_binds,
                                                        const std::vector<ecs::Entity>& joints, ecs::Entity lower_body,
                                                        Mesh cap) {
  auto handle = world.resource_mut<engine::Assets<Mesh>>().add(std::move(cap));
  const ecs::Entity e = world.spawn(
      FirstPersonBodyProxy{}, engine::Mesh3d(handle), Material(Handle<StandardMaterial>{}),
      SkinnedMesh{body_inverse_binds, joints}, engine::Transform{}, Visibility::Hidden, engine::NotShadowCaster{},
      raytrace::NoRaytracing{}, engine::ChildOf{lower_body}, engine::Name("First-person closed waist"));
  return {handle, e};
}

void build_first_person_lower_body(ecs::World& world) {
  auto* state = world.get_resource_mut<FirstPersonBodyState>();
  if (!state) return;
  // Hiding comes before every early return, so losing the hero or looking up again leaves no body
  // on screen.
  hide_proxies(world);

  for (auto it = state->bodies.begin(); it != state->bodies.end();) {
    // The keys are entity bits. An entry goes when its source is no longer a candidate mesh or its
    // body has died, which also stops stale handles from being used below.
    const bool keep = is_candidate_mesh(world, ecs::Entity{it->first}) && world.is_alive(it->second.body_entity);
    it = keep ? std::next(it) : state->bodies.erase(it);
  }
  for (auto it = state->rejected.begin(); it != state->rejected.end();)
    it = is_candidate_mesh(world, ecs::Entity{it->first}) ? std::next(it) : state->rejected.erase(it);

  // From here on the hero is alive, not hidden and looked down on; otherwise the cleanup above was
  // all there was to do.
  const auto hero = lower_body_hero(world);
  if (!hero) return;
  const float yaw = world.resource<camera::CameraRig>().heading;

  bool shown = false;
  for (const ecs::Entity e : entities::descendants_breadth_first(world, *hero)) {
    if (!is_candidate_mesh(world, e)) continue;
    const auto* material_ptr = world.get<Material>(e);
    const auto* skin_ptr = world.get<SkinnedMesh>(e);
    const auto* visibility = world.get<Visibility>(e);
    // Meshes hidden on the source itself get no body, so equipment that is switched off does not
    // reappear in first person.
    if (!material_ptr || !skin_ptr || (visibility && *visibility == Visibility::Hidden)) continue;
    // Copies: spawning below may move the components of this entity.
    const engine::Mesh3d mesh = *world.get<engine::Mesh3d>(e);
    const Material material = *material_ptr;
    const SkinnedMesh skin = *skin_ptr;

    if (const auto r = state->rejected.find(e.bits); r != state->rejected.end()) {
      const RejectedEntry& entry = r->second;
      // The rejection holds only for the same mesh, inverse binds and joints. If one of them has
      // changed, the mesh gets another try, and a successful build erases the old entry.
      if (entry.source_mesh == mesh.handle.id() && entry.inverse_binds == skin.inverse_bindposes.id() &&
          entry.joints == skin.joints)
        continue;
    }
    BodyEntry* entry = nullptr;
    if (const auto b = state->bodies.find(e.bits); b != state->bodies.end() && entry_is_current(b->second, mesh, skin))
      entry = &b->second;
    else
      entry = build_body(world, *state, *hero, e, mesh, material, skin);
    // A source that cannot be built this frame is passed over without stopping the others.
    if (!entry) continue;

    const auto body = body_material(world, *state, material);
    if (!body) continue;
    if (pose_and_show(world, *state, *entry, *body, material, skin, yaw)) shown = true;
  }
  // Parking waits until at least one body shows; otherwise the hero's model would leave its layers
  // with nothing in its place.
  if (!shown) return;
  if (auto* shown = world.get_resource_mut<camera::FirstPersonShownHeroes>()) shown->active_heroes.insert(hero->bits);
  park_hero_model(world, *state, *hero);
}

// Undoes what the last frame changed on the model and the lights, so that the game's own systems
// see the original layers and transforms.
void restore_first_person_body(ecs::World& world) {
  auto* state = world.get_resource_mut<FirstPersonBodyState>();
  if (!state) return;
  if (auto* shown = world.get_resource_mut<camera::FirstPersonShownHeroes>()) shown->active_heroes.clear();
  // The list is emptied as it is taken, so a second run without new changes restores nothing.
  const auto layers = std::exchange(state->changed_layers, {});
  for (const auto& [e, value] : layers) {
    if (!world.is_alive(e)) continue;
    if (value)
      set_if_differs(world, e, *value);
    else if (world.has<engine::RenderLayers>(e))
      world.remove<engine::RenderLayers>(e);
  }
  const auto transforms = std::exchange(state->saved_transforms, {});
  // Without this step turn_hero_model_to_camera would turn an already turned model and the angle
  // would grow each frame. Entities that died in between are skipped.
  for (const auto& [e, value] : transforms)
    if (auto* t = world.is_alive(e) ? world.get_mut<engine::Transform>(e) : nullptr) *t = value;
  hide_proxies(world);
}

void turn_hero_model_to_camera(ecs::World& world) {
  // Passing false keeps a dying or hidden hero turned to the camera as well, although
  // build_first_person_lower_body shows no body for it.
  const auto hero = looking_down_hero(world, false);
  if (!hero) return;
  auto* state = world.get_resource_mut<FirstPersonBodyState>();
  const auto* visual = world.get<entities::Visual>(hero->second);
  if (!state || !visual || !visual->model_root) return;
  // Directions are eighths of a turn, and the mask keeps them in 0 to 7. Direction 1 faces 0 and
  // direction 2 faces -pi/4, so with a heading of 0 the latter is turned by pi/4.
  const float facing = kPi / 4 - static_cast<float>(hero->first->direction & 7) * kPi / 4;
  const float theta = world.resource<camera::CameraRig>().heading - facing;
  // A rotation about the vertical axis; quaternions take half the angle, so theta = pi/4 gives
  // about (0, 0.383, 0, 0.924).
  const engine::Quat q{0, std::sin(theta / 2), 0, std::cos(theta / 2)};
  for (const ecs::Entity e : entities::descendants_breadth_first(world, hero->second)) {
    // The recorded model root is used only if the walk still finds it below the hero.
    if (e != *visual->model_root) continue;
    auto* t = world.get_mut<engine::Transform>(e);
    if (!t) continue;
    // The transform must be saved before the two changes below, as this copy is what the next
    // restore writes back.
    state->saved_transforms.emplace_back(e, *t);
    t->rotation = q * t->rotation;
    // The offset turns along with the rotation, so the model swings about its parent's origin
    // instead of spinning about its own.
    t->translation = q.rotate(t->translation);
  }
}

// Marks parked meshes as seen after the visibility check has found them outside every view, so
// that they still count as visible for shadows.
void keep_parked_meshes_visible(ecs::World& world) {
  std::vector<ecs::Entity> parked;
  engine::render::detail::for_each<ecs::Entity, const engine::RenderLayers&, const engine::InheritedVisibility&,
                                   const engine::ViewVisibility&>(world, [&](auto item) {
    auto& [e, layers, inherited, view] = item;
    // Requiring inherited visibility leaves out meshes that are hidden themselves or through a
    // parent; those stay unseen.
    if (layers.contains(kParkingLayer) && inherited.get() && !view.get()) parked.push_back(e);
  });
  for (const ecs::Entity e : parked)
    if (auto* v = world.get_mut<engine::ViewVisibility>(e)) v->visible = true;
}

void FirstPersonBodyPlugin::build(engine::App& app) {
  app.init_resource<camera::FirstPersonShownHeroes>();
  app.init_resource<FirstPersonBodyState>();
  // PreUpdate runs ahead of the other two stages, so each frame starts from the unmodified model.
  app.add_systems(engine::PreUpdate, ecs::system(&restore_first_person_body,
                                                 "skarvendel_host::app::first_person::restore_first_person_body"));
  // The turn needs this frame's camera heading and the transforms the entity systems have written;
  // running earlier, it could be overwritten by them.
  app.add_systems(engine::Update, ecs::system(&turn_hero_model_to_camera,
                                              "skarvendel_host::app::first_person::turn_hero_model_to_camera")
                                      .after<entities::EntitySystems>()
                                      .after(&camera::update_camera_rig));
  // Transform propagation comes first so the joints include the turn made in Update. Visibility
  // propagation comes later so that showing or hiding takes effect in the same frame, and the
  // hero-hiding systems find active_heroes already filled.
  app.add_systems(engine::PostUpdate, ecs::system(&build_first_person_lower_body,
                                                  "skarvendel_host::app::first_person::build_first_person_lower_body")
                                          .in_set<FirstPersonBodySystems>()
                                          .before<camera::HideHeroSystems>()
                                          .after<entities::ModelLookSystems>()
                                          .after<engine::TransformPropagate>()
                                          .before<engine::VisibilityPropagate>());
  // This has to follow the visibility check, which would otherwise overwrite the flag set here.
  app.add_systems(engine::PostUpdate, ecs::system(&keep_parked_meshes_visible,
                                                  "skarvendel_host::app::first_person::keep_parked_meshes_visible")
                                          .after<engine::CheckVisibility>());
}

}  // namespace skarvendel_host::app::first_person

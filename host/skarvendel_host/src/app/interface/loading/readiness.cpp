/*
 * Gathers what a level needs in the main world and how much of it the render world has prepared,
 * and joins the two through one record guarded by a mutex. The census walks scene roots, meshes
 * and images into id sets; the exchange copies changed sets into the record under a new request
 * number and reads the last counts back. The render world's system fills those counts and stamps
 * them with the request it saw, so counts made for older sets do not pass as complete. Marks left
 * by the scene observer tell the census which roots have finished spawning.
 */
#include "app/interface/loading/readiness.hpp"

#include <algorithm>

#include "engine/pbr/light.hpp"
#include "engine/render/render.hpp"
#include "engine/render/render_world.hpp"
#include "engine/render/world_query.hpp"
#include "varnel/scene/binder/bind_group.hpp"

namespace skarvendel_host::app::loading {

namespace {

using engine::LoadState;

std::string id_text(const engine::UntypedAssetId& id) { return id.debug_text(); }

// Falls back to the id's debug text when the server knows no path, so a failure still has a text
// by which Census::fail can drop repeats.
std::string failure_text(const engine::AssetServer& server, const engine::UntypedAssetId& id) {
  if (auto path = server.get_path(id)) return path->to_string();
  return id_text(id);
}

// An id the asset server never loaded reads as not loaded: it does not track it.
bool tracked(const LoadState& s) { return s.kind != LoadState::Kind::NotLoaded; }

// A mesh without a standard material, or one whose material is not in the collection yet, adds
// nothing; a later census picks its textures up.
void add_material(const engine::Assets<engine::StandardMaterial>& materials,
                  const engine::MeshMaterial3d<engine::StandardMaterial>* slot, IdSet<ImageId>& textures) {
  if (!slot) return;
  if (const auto* material = materials.get(slot->handle)) collect_material_textures(*material, textures);
}

// Whether the frame before drew a shadow map for the first time (a view not drawn in the frame before
// that); `seen` becomes that frame's drawn views.
bool shadow_maps_new(const engine::ShadowViewsDrawn* drawn_now, std::vector<engine::ShadowViewsDrawn::View>& seen) {
  std::vector<engine::ShadowViewsDrawn::View> drawn;
  if (drawn_now) drawn = drawn_now->views;
  // The binary search needs `seen` sorted, and this frame's list becomes the next `seen`, so it is
  // sorted here.
  std::sort(drawn.begin(), drawn.end());
  // With A and B seen and B and C drawn, C makes the frame fresh and `seen` becomes B and C; if A
  // is drawn again later it counts as new once more.
  const bool fresh = std::any_of(drawn.begin(), drawn.end(), [&](const engine::ShadowViewsDrawn::View& view) {
    return !std::binary_search(seen.begin(), seen.end(), view);
  });
  seen = std::move(drawn);
  return fresh;
}

// The render world's answer: how many of the requested ids it holds prepared, and whether the frame
// before had one-time work left (pipelines being compiled, shadow maps drawn for the first time, scene
// textures to read out).
void count_gpu_ready(ecs::Res<SharedGpuReadiness> shared, ecs::Res<engine::GpuMeshes> meshes,
                     ecs::Res<engine::GpuImages> images, ecs::OptRes<engine::RenderDevice> device,
                     ecs::OptRes<engine::ShadowViewsDrawn> shadow_views,
                     ecs::OptRes<varnel::scene::binder::RaytracingSceneBinder> binder) {
  GpuReadiness& r = *shared->record;
  // Held for the whole count, so the main world cannot swap the id sets between counting them and
  // stamping the answer.
  std::lock_guard lock(r.mutex);
  // Kept up outside a load too, so that a load's first frame compares with the frame before it.
  const bool new_maps = shadow_maps_new(shadow_views.get(), r.shadow_views_seen);
  if (!r.active) return;
  // A missing device or renderer counts as nothing compiling, just as a missing binder below
  // counts as nothing to read out.
  const bool compiling = device.get() && device->renderer && device->renderer->pipeline_stats().pending != 0;
  const bool reading_out = binder.get() && binder->packed_textures && !binder->packed_texture_table.pending.empty();
  r.render_settled = !compiling && !reading_out && !new_maps;
  r.meshes_ready = static_cast<std::uint64_t>(
      std::count_if(r.meshes.begin(), r.meshes.end(), [&](const MeshId& id) { return meshes->get(id) != nullptr; }));
  r.textures_ready = static_cast<std::uint64_t>(std::count_if(
      r.textures.begin(), r.textures.end(), [&](const ImageId& id) { return images->get(id) != nullptr; }));
  // Ties the counts to the sets they were made from: if the main world then publishes request 5
  // while this says 4, the answer stays incomplete until the next count.
  r.answered = r.request;
}

template <class Id>
bool same_set(const std::vector<Id>& held, const IdSet<Id>& census) {
  // Neither side holds an id twice, so equal sizes plus containment mean equal sets, whatever
  // their order: held 1, 2 matches a census of 2, 1.
  return held.size() == census.size() &&
         std::all_of(held.begin(), held.end(), [&](const Id& id) { return census.contains(id); });
}

}  // namespace

void Census::fail(std::string text) {
  // Five roots sharing one failed scene call this five times and leave one entry.
  if (std::find(failures.begin(), failures.end(), text) == failures.end()) failures.push_back(std::move(text));
}

void collect_material_textures(const engine::StandardMaterial& m, IdSet<ImageId>& textures) {
  for (const auto* slot : {&m.base_color_texture, &m.normal_map_texture, &m.metallic_roughness_texture,
                           &m.occlusion_texture, &m.emissive_texture})
    if (*slot) textures.insert((*slot)->id());
}

// The steps build the id sets first, because the last step looks for failures among everything
// gathered; failed models therefore come before failed meshes and textures.
Census take_census(ecs::World& world) {
  Census c;
  const auto& server = world.resource<engine::AssetServer>();
  const auto& scenes = world.resource<engine::Assets<engine::Scene>>();
  const auto& materials = world.resource<engine::Assets<engine::StandardMaterial>>();
  const auto& images = world.resource<engine::Assets<engine::Image>>();
  std::unordered_set<engine::AssetId<engine::Scene>> searched;

  // 1. Models.
  engine::render::detail::for_each<const engine::SceneRoot&, ecs::Opt<ReadyWorld>>(world, [&](auto item) {
    const auto& [root, ready] = item;
    ++c.models_total;
    const auto id = root.handle.id();
    const engine::UntypedAssetId untyped = root.handle.untyped_id();
    // A root with the default id that the collection does not hold stays in the total but never
    // becomes ready, since `loaded` remains false.
    const bool placeholder = id == engine::AssetId<engine::Scene>{};
    bool loaded = false;
    if (placeholder && !scenes.contains(id)) {
      c.fail(std::string(kRejectedModelText));
    } else {
      const LoadState own = server.load_state(untyped);
      const LoadState deps = server.recursive_dependency_load_state(untyped);
      if (!tracked(own)) {
        // A scene the server does not track has no load state to ask, so being in the collection
        // is what makes it loaded.
        loaded = scenes.contains(id);
      } else {
        if (own.is_failed() || deps.is_failed()) c.fail(failure_text(server, untyped));
        loaded = own.is_loaded() && deps.is_loaded();
      }
    }
    // The mark must name the scene the root has now; one left from an earlier handle does not
    // count.
    if (ready && ready->scene == id && loaded) ++c.models_ready;
    // Leaves only this item's callback, after the root was counted: three roots of one scene add
    // three models, but its contents are walked once.
    if (!searched.insert(id).second) return;
    const engine::Scene* scene = scenes.get(id);
    if (!scene || !scene->world) return;
    // Reads the scene asset's own world, so its meshes and textures are in the sets even before a
    // copy of it has spawned.
    engine::render::detail::for_each<const engine::Mesh3d&, ecs::Opt<engine::MeshMaterial3d<engine::StandardMaterial>>>(
        *scene->world, [&](auto inner) {
          const auto& [mesh, material] = inner;
          c.meshes.insert(mesh.handle.id());
          add_material(materials, material, c.textures);
        });
  });

  // 2. Meshes of the main world.
  engine::render::detail::for_each<const engine::Mesh3d&, ecs::Opt<engine::MeshMaterial3d<engine::StandardMaterial>>>(
      world, [&](auto item) {
        const auto& [mesh, material] = item;
        c.meshes.insert(mesh.handle.id());
        add_material(materials, material, c.textures);
      });

  // 3. Images that go to the render world.
  for (const auto& [id, image] : images.iter())
    if (image->asset_usage.contains(engine::RenderAssetUsages::RENDER_WORLD)) c.textures.insert(id);

  // 4. Meshes and textures that failed.
  for (const MeshId& id : c.meshes.order)
    if (server.load_state(engine::UntypedAssetId(id)).is_failed())
      c.fail(failure_text(server, engine::UntypedAssetId(id)));
  for (const ImageId& id : c.textures.order)
    if (server.load_state(engine::UntypedAssetId(id)).is_failed())
      c.fail(failure_text(server, engine::UntypedAssetId(id)));
  return c;
}

GpuAnswer exchange_gpu_readiness(GpuReadiness& r, const Census& census) {
  GpuAnswer a;
  std::lock_guard lock(r.mutex);
  r.active = true;
  // Only a real change starts a new request; a new number each frame would keep the answer, which
  // comes later, from ever catching up.
  if (!same_set(r.meshes, census.meshes) || !same_set(r.textures, census.textures)) {
    r.meshes = census.meshes.order;
    r.textures = census.textures.order;
    ++r.request;
    a.sets_changed = true;
  }
  const std::uint64_t meshes = census.meshes.size(), textures = census.textures.size();
  a.settled = !r.render_present || r.render_settled;
  if (r.render_present) {
    // All three must agree: with 10 of 10 meshes ready but request 7 answered only up to 6, the
    // counts belong to older sets and the result is not complete.
    a.complete = r.answered == r.request && meshes == r.meshes_ready && textures == r.textures_ready;
    // The counts may still be those of a larger earlier set: 40 ready against a new census of 25
    // is reported as 25, so progress never exceeds the total.
    a.meshes_ready = std::min(meshes, r.meshes_ready);
    a.textures_ready = std::min(textures, r.textures_ready);
  } else {
    a.complete = true;
    a.meshes_ready = meshes;
    a.textures_ready = textures;
  }
  return a;
}

// Keeps the sets and the request number, so the next exchange compares against them; the render
// world goes on updating its list of seen shadow views.
void deactivate_gpu_readiness(GpuReadiness& r) {
  std::lock_guard lock(r.mutex);
  r.active = false;
}

void add_gpu_readiness(engine::App& app, const SharedGpuReadiness& shared) {
  auto* sub = app.render_app();
  if (!sub) return;
  auto& rw = sub->world();
  // Copies the shared pointer, not the record, so both worlds work on the same one.
  rw.insert_resource(shared);
  rw.schedules()
      .entry(engine::Render)
      .add_systems(ecs::system(&count_gpu_ready, "skarvendel_host::app::loading::count_gpu_ready")
                       .in_set(engine::RenderSet::PrepareMeshes));
  // Set after the system is added, because from then on the exchange waits for answers instead of
  // reporting everything ready.
  std::lock_guard lock(shared.record->mutex);
  shared.record->render_present = true;
}

void mark_ready_world(ecs::On<engine::SceneInstanceReady> ready, ecs::Commands commands,
                      ecs::Query<const engine::SceneRoot&> roots) {
  const ecs::Entity e = ready->entity;
  auto root = roots.get(e);
  // An entity that no longer has a scene root gets no mark.
  if (!root) return;
  commands.entity(e).insert(ReadyWorld{root->get().handle.id()});
}

}  // namespace skarvendel_host::app::loading

// The texture pool's systems in the app: the PostUpdate chain after the model-mip systems, the Last
// systems, and the render-error handler.
#include <fmt/format.h>

#include <chrono>

#include "app/world/camera/camera.hpp"
#include "app/world/texture_pool/out_of_memory.hpp"
#include "app/world/texture_pool/texture_pool.hpp"
#include "app/world/texture_pool/video_memory.hpp"
#include "engine/pbr/material.hpp"
#include "engine/render/world_query.hpp"
#include "engine/time/time.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::texture_pool {

namespace {

// Logger name shared by the systems here, so that their lines appear under the module's name and
// not under the file's.
constexpr std::string_view kModule = "skarvendel_host::app::texture_pool";

// Empty tag type: it only names the set that holds the PostUpdate chain, so that the whole chain
// can be ordered against other sets.
struct TexturePoolSystems {};
// Filled once in build, because the environment is read there and not in the systems;
// init_texture_budget_system hands it on as a plain bool.
struct BudgetSwitch {
  bool set = false;  // "SKARVENDEL_MODEL_TEXTURE_BUDGET_MB" holds a number
};
// Exists only when an injection schedule was read; made counts the errors injected so far and goes
// back into oom_injection_due to decide whether the next one is due.
struct OomInjectionState {
  OomInjection schedule;
  std::uint32_t made = 0;
};

// The one clock for the pool's checks, passes and injections. Without a Time resource it stays at
// 0, which still lets the first check and pass through, since their last times start at minus
// infinity.
double elapsed(const ecs::World& world) {
  const auto* time = world.get_resource<engine::Time>();
  return time ? time->elapsed_secs_f64() : 0.0;
}

// An empty result is fine for the caller: decide_texture_budget then writes "unknown adapter" in
// its message.
std::string adapter_text(const ecs::World& world) {
  const auto* info = world.get_resource<engine::RenderAdapterInfo>();
  if (!info) return {};
  return fmt::format("{} ({})", info->name, info->backend == gpu::Backend::Vulkan ? "Vulkan" : "Null");
}

// Runs every frame but does its work once: it retries until both resources exist and a measurement
// arrives, and init_texture_budget then sets budget_initialised. Until that happens the pool works
// with its default base budget.
void init_texture_budget_system(ecs::World& world) {
  auto* pool = world.get_resource_mut<TexturePool>();
  auto* stats = world.get_resource_mut<model_mips::ModelTextureStats>();
  if (!pool || !pool->enabled || pool->budget_initialised || !stats) return;
  auto report = query_video_memory(world, true);
  if (!report) return;
  const auto* budget_switch = world.get_resource<BudgetSwitch>();
  init_texture_budget(*pool, *stats, *report, budget_switch && budget_switch->set, adapter_text(world));
}

// Must run on every frame, not only on pass frames, because the frame count and the six-frame
// upload notes depend on it.
void track_image_events_system(ecs::MessageReader<engine::AssetEvent<engine::Image>> events,
                               ecs::ResMut<TexturePool> pool) {
  const auto list = events.read();
  // This writes to the pool each frame; bypassing change detection keeps the resource from looking
  // changed every time.
  track_image_events(pool.bypass_change_detection(), list);
}

// Does nothing until the renderer has published both a memory query and its adapter. It comes
// before the gate in the chain, so a cap lowered here already counts in a pass that starts in the
// same frame.
void check_video_memory_system(ecs::World& world) {
  auto* pool = world.get_resource_mut<TexturePool>();
  const auto* memory = world.get_resource<engine::RenderMemory>();
  if (!pool || !memory || !memory->query || !world.get_resource<engine::RenderAdapterInfo>()) return;
  // The measurement is passed as a callback because check_video_memory decides whether one is due
  // and how thorough it is. A failed query becomes a default report with backend_state 2, which
  // leaves the caps alone and makes the next checks ask for a full query.
  check_video_memory(*pool, elapsed(world),
                     [&](bool full) { return query_video_memory(world, full).value_or(VideoMemoryReport{}); });
}

void gate_texture_pool_pass_system(ecs::World& world) {
  if (auto* pool = world.get_resource_mut<TexturePool>()) gate_texture_pool_pass(*pool, elapsed(world));
}

void track_scenery_textures_system(ecs::World& world) {
  auto* pool = world.get_resource_mut<TexturePool>();
  const auto* images = world.get_resource<engine::Assets<engine::Image>>();
  const auto* stats = world.get_resource<model_mips::ModelTextureStats>();
  if (!pool || !pool->pass_active || !images || !stats) return;
  const auto* server = world.get_resource<engine::AssetServer>();
  // Without an asset server no image can be classified, so none counts as scenery and no new
  // texture is tracked.
  track_scenery_textures(*pool, *images, *stats, [server](ImageId id) {
    return server && model_mips::classify_model_texture(id, *server) == model_mips::ModelTextureClass::Scenery;
  });
}

void update_texture_pool_system(ecs::World& world) {
  auto* pool = world.get_resource_mut<TexturePool>();
  auto* images = world.get_resource_mut<engine::Assets<engine::Image>>();
  if (!pool || !images || !pool->pass_active) return;
  const auto* debug = world.get_resource<TexturePoolDebug>();
  const auto* server = world.get_resource<engine::AssetServer>();
  // Names are for the log only: the asset path when there is one, else the index within the id, or
  // 0 for an id that carries no index.
  ImageName name = [server](ImageId id) -> std::string {
    if (server)
      if (auto path = server->get_path(engine::UntypedAssetId(id))) return path->to_string();
    return fmt::format("{}", id.index() ? id.index()->index : 0);
  };
  update_texture_pool(*pool, *images, elapsed(world), debug && debug->per_image, name);
}

// Pass frames: each drawn standard material lends its nearest entity's distance to its textures.
void gather_standard_material_distances(ecs::World& world) {
  auto* pool = world.get_resource_mut<TexturePool>();
  const auto* materials = world.get_resource<engine::Assets<engine::StandardMaterial>>();
  if (!pool || !pool->pass_active || !materials) return;
  // This work happens outside update_texture_pool, so its duration is added to pending_ms at the
  // end. Frames without an active pass return above and add nothing.
  const auto started = std::chrono::steady_clock::now();
  // The camera focus when a module sets one, else the rig's focus once it has started.
  float fx = 0, fz = 0;
  const auto* rig = world.get_resource<camera::CameraRig>();
  // A focus point that exists but is not valid falls through to the rig. With neither, distances
  // are measured from the world origin.
  if (const auto* focus = world.get_resource<camera::CameraFocusPoint>(); focus && focus->valid) {
    fx = focus->point.x;
    fz = focus->point.z;
  } else if (rig && rig->started) {
    fx = rig->focus.x;
    fz = rig->focus.z;
  }
  // Reduces all entities to one distance per material first, so a material shared by many entities
  // has its slots looked up once and not once per entity.
  std::unordered_map<engine::AssetId<engine::StandardMaterial>, float> nearest;
  engine::render::detail::for_each<const engine::GlobalTransform&,
                                   const engine::MeshMaterial3d<engine::StandardMaterial>&,
                                   ecs::Opt<engine::ViewVisibility>>(world, [&](auto item) {
    auto [global, material, view] = item;
    const engine::Vec3 t = global.translation();
    // Only x and z count, so height above the focus has no influence. An entity without a
    // ViewVisibility component is taken as visible; one marked hidden lends three times its
    // distance, so 40 units away counts as 120.
    const float d = entity_texture_distance(t.x - fx, t.z - fz, !view || view->visible);
    // The first sighting starts at the largest float, so the comparison below serves new and known
    // materials alike: distances 70, 25 and 40 leave 25.
    auto [it, fresh] = nearest.try_emplace(material.handle.id(), std::numeric_limits<float>::max());
    if (d < it->second) it->second = d;
  });
  for (const auto& [id, distance] : nearest) {
    const engine::StandardMaterial* m = materials->get(id);
    // An entity can hold a handle whose material is not in the store; it has no textures to note.
    if (!m) continue;
    // Set slots are packed to the front and the rest stay empty. The array has room for five, so
    // StandardMaterial must not list more than five texture slots without this size growing too.
    std::array<std::optional<ImageId>, 5> images;
    std::size_t i = 0;
    for (auto slot : model_mips::MaterialTextures<engine::StandardMaterial>::slots)
      if (const auto& h = m->*slot) images[i++] = h->id();
    note_material_distance(*pool, images, distance);
  }
  pool->pending_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

// Comes right after the budget pass and reads the list that pass left in changed_textures; on
// frames where the list is empty it returns at once.
void refresh_standard_materials(ecs::World& world) {
  const auto* pool = world.get_resource<TexturePool>();
  auto* materials = world.get_resource_mut<engine::Assets<engine::StandardMaterial>>();
  if (pool && materials) refresh_changed_materials(*pool, *materials);
}

// Runs in Last, so the list stays readable for the whole of PostUpdate, also for other material
// kinds that call refresh_changed_materials. Mutable access is taken only when there is something
// to clear, which keeps idle frames from marking the pool as changed.
void clear_changed_textures(ecs::ResMut<TexturePool> pool) {
  if (!pool->changed_textures.empty()) pool.get_mut().changed_textures.clear();
}

void inject_out_of_memory(ecs::World& world) {
  auto* state = world.get_resource_mut<OomInjectionState>();
  if (!state || !oom_injection_due(state->schedule, state->made, elapsed(world))) return;
  // Counted before the handler runs, so this injection is already spent whatever policy comes
  // back.
  state->made += 1;
  auto log = module_logger(kModule);
  log->warn("texture pool: injecting out-of-memory error {} (SKARVENDEL_INJECT_OOM)", state->made);
  const engine::RenderError error{engine::RenderErrorKind::OutOfMemory, std::string(kInjectedMessage)};
  // Goes through the same function as a real render error, so the pool reacts to both in the same
  // way.
  const auto policy = handle_render_error(error, world, model_mips::low_video_memory_marker_path());
  // The renderer did not raise this error and will not act on the returned policy, so a policy
  // other than Ignore is carried out here by asking the app to exit with code 1.
  if (policy != engine::RenderErrorPolicy::Ignore) {
    log->warn("texture pool: the render error handler stopped rendering after the injected error");
    world.write_message(engine::AppExit::error(1));
  }
}

}  // namespace

void TexturePoolPlugin::build(engine::App& app) {
  const EnvLookup env = model_mips::process_environment();
  TexturePool pool;
  pool.enabled = texture_pool_enabled(env("SKARVENDEL_TEXTURE_POOL"));
  // Inserted even when disabled, so that other code finds the resource and can read its enabled
  // flag.
  app.insert_resource(std::move(pool));
  // The handler also serves with the pool off: it writes the marker and ends the app.
  auto marker = model_mips::low_video_memory_marker_path(env);
  // The marker path is captured by value because the handler is called long after build has
  // returned.
  engine::set_render_error_handler(app, [marker](const engine::RenderError& error, ecs::World& world) {
    return handle_render_error(error, world, marker);
  });
  // The local pool was moved into the app, so the flag is read back from the resource. Returning
  // here leaves the error handler installed but adds no systems.
  if (!app.world().get_resource<TexturePool>()->enabled) {
    module_logger(kModule)->info("texture pool: off (SKARVENDEL_TEXTURE_POOL=0)");
    return;
  }
  app.insert_resource(VideoMemorySettings{read_vram_override(env)});
  const auto budget = env("SKARVENDEL_MODEL_TEXTURE_BUDGET_MB");
  // Text that does not parse as a number counts as unset, so the budget is then still derived from
  // video memory.
  app.insert_resource(BudgetSwitch{budget && model_mips::parse_env_u64(*budget).has_value()});
  app.insert_resource(TexturePoolDebug{texture_pool_debug_enabled(env("SKARVENDEL_TEXTURE_POOL_DEBUG"))});
  app.configure_sets(engine::PostUpdate, ecs::set<TexturePoolSystems>().after<model_mips::ModelMipsSystems>());
  // The order matters: the budget is set and image events are noted first, then memory pressure
  // adjusts the cap, then the gate decides on a pass. Tracking and distances must precede the
  // budget pass, which ranks textures by them, and the material refresh needs that pass's list of
  // changes.
  app.add_systems(engine::PostUpdate,
                  ecs::chain(ecs::system(&init_texture_budget_system, "texture_pool::init_texture_budget"),
                             ecs::system(&track_image_events_system, "texture_pool::track_image_events"),
                             ecs::system(&check_video_memory_system, "texture_pool::check_video_memory"),
                             ecs::system(&gate_texture_pool_pass_system, "texture_pool::gate_texture_pool_pass"),
                             ecs::system(&track_scenery_textures_system, "texture_pool::track_scenery_textures"),
                             ecs::system(&gather_standard_material_distances, "texture_pool::gather_distances"),
                             ecs::system(&update_texture_pool_system, "texture_pool::update_texture_pool"),
                             ecs::system(&refresh_standard_materials, "texture_pool::refresh_changed_materials"))
                      .in_set<TexturePoolSystems>());
  if (auto schedule = read_oom_injection(env("SKARVENDEL_INJECT_OOM"))) {
    app.insert_resource(OomInjectionState{*schedule, 0});
    // Chained so that an injected error is handled before the list of changed textures is emptied.
    app.add_systems(engine::Last, ecs::chain(ecs::system(&inject_out_of_memory, "texture_pool::inject_out_of_memory"),
                                             ecs::system(&clear_changed_textures, "texture_pool::clear_changed")));
  } else {
    app.add_systems(engine::Last, ecs::system(&clear_changed_textures, "texture_pool::clear_changed"));
  }
}

}  // namespace skarvendel_host::app::texture_pool

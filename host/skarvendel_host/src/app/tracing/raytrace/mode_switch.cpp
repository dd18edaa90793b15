#include "app/tracing/raytrace/mode_switch.hpp"

#include <vector>

#include "app/world/camera/camera.hpp"
#include "app/tracing/raytrace/rt_switches.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "app/frame/rt_config.hpp"
#include "app/frame/scene_state.hpp"
#include "app/assets/v2a_env/captured_level.hpp"
#include "engine/core_pipeline/post.hpp"
#include "engine/render/world_query.hpp"
#include "app/frame/options/host_options.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::raytrace {

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::raytrace";

std::optional<ecs::Entity> the_main_camera(ecs::World& world) {
  std::vector<ecs::Entity> cameras;
  engine::render::detail::for_each<ecs::Entity, ecs::With<camera::MainCamera>>(
      world, [&](ecs::Entity e) { cameras.push_back(e); });
  if (cameras.size() != 1) return std::nullopt;
  return cameras.front();
}

// Temporal anti-aliasing stays off with "noaa" or while a reduced image is upscaled.
bool without_temporal_antialiasing(const HostOptions* options) {
  if (rt_debug_has("noaa")) return true;
  if (!options) return false;
  const float scale = options->render_scale_auto ? 1.0f : options->render_scale;
  return options->upscale != Upscaler::Native && scale < 1.0f;
}

}  // namespace

void raytrace_toggle(ecs::World& world) {
  auto& memory = world.resource_mut<RtToggleMemory>();
  const std::optional<ecs::Entity> found = the_main_camera(world);
  if (!found) return;
  const ecs::Entity cam = *found;
  const auto* support = world.get_resource<RtSupport>();
  if (!support || !support->supported) return;  // the view texture's storage use is the engine's choice
  const auto* config_found = world.get_resource<RtConfig>();
  const auto* scene_found = world.get_resource<SceneState>();
  const auto* look_found = world.get_resource<look::LookSettings>();
  if (!config_found || !scene_found || !look_found) return;
  const RtConfig config = *config_found;
  const SceneState& scene = *scene_found;
  const auto* mode = world.get_resource<render_mode::RenderMode>();
  const bool wanted = config.enabled && (!mode || mode->mode == render_mode::kRender3d) && scene.in_game != 0;

  // Camera preparation, every frame on a capable GPU: deferred prepasses, and no multisampling while ray
  // tracing is wanted (its passes take one sample a pixel). In raster mode the look's multisampling stays:
  // taken off there, the look's MSAA would never apply on any device that can trace.
  if (wanted && !world.has<engine::Hdr>(cam)) world.insert(cam, engine::Hdr{});
  if (const auto* msaa = world.get<engine::Msaa>(cam); wanted && (!msaa || *msaa != engine::Msaa::Off))
    world.insert(cam, engine::Msaa::Off);
  if (!world.has<engine::DeferredPrepass>(cam))
    world.insert(cam, engine::DepthPrepass{}, engine::DeferredPrepass{}, engine::MotionVectorPrepass{});

  auto& state = world.resource_mut<RtState>();
  const auto log = module_logger(kModule);
  if (!wanted) {
    if (state.applied_on) {
      log->info("ray tracing off: raster PBR");
      world.remove<varnel::realtime::VarnelLighting, nerith_rt::VarnelDenoiser, engine::TemporalAntiAliasing,
                   engine::TemporalJitter>(cam);
      state.applied_on = false;
      state.applied_quality = 255;
    }
    memory.scene_key = {};
    return;
  }
  if (!state.applied_on || state.applied_quality != config.quality) {
    log->info("ray tracing on ({} quality)", rt_quality_name(config.quality));
    world.insert(cam, lighting_for_quality(config.quality, rt_debug_has),
                 denoiser_for_quality(config.quality, rt_debug_has));
    if (without_temporal_antialiasing(world.get_resource<HostOptions>()))
      world.remove<engine::TemporalAntiAliasing, engine::TemporalJitter>(cam);
    else
      world.insert(cam, engine::TemporalAntiAliasing{.reset = true});
    state.applied_on = true;
    state.applied_quality = config.quality;
  }

  // History reset: a changed look or another scene starts the lighting's history over.
  look::LookSettings look = *look_found;
  look.rt_active = false;
  const auto* extras = world.get_resource<world_extras::WorldExtras>();
  std::pair<look::LookSettings, world_extras::PlacementLighting> seen{
      look, extras ? extras->lighting : world_extras::PlacementLighting{}};
  const bool look_changed = !memory.last_look || !(*memory.last_look == seen);
  memory.last_look = std::move(seen);
  state.level_generation = scene.level_revision;
  state.level_type = scene.level_type;
  RtSceneKey key{RtSceneKey::Kind::Level, scene.level_revision, scene.level_type, scene.level_number};
  if (const auto* captured = world.get_resource<v2a_env::CapturedLevel>();
      captured && captured->generation != 0 && captured->revision == scene.level_revision &&
      captured->level_type == scene.level_type && captured->level_number == scene.level_number)
    key = {RtSceneKey::Kind::Environment, captured->generation, captured->level_type, captured->level_number};
  if (key == memory.scene_key && !look_changed) return;
  memory.scene_key = key;
  if (auto* lighting = world.get_mut<varnel::realtime::VarnelLighting>(cam)) lighting->reset = true;
  world.insert(cam, denoiser_for_quality(config.quality, rt_debug_has));
  // The anti-aliasing's history too: a still pixel's history spans many frames of the scene it saw.
  if (auto* taa = world.get_mut<engine::TemporalAntiAliasing>(cam)) taa->reset = true;
}

void sync_look_rt_flag(ecs::World& world) {
  const auto* state = world.get_resource<RtState>();
  const auto* look = world.get_resource<look::LookSettings>();
  if (!state || !look || look->rt_active == state->applied_on) return;
  world.resource_mut<look::LookSettings>().rt_active = state->applied_on;  // a change only when it differs
}

}  // namespace skarvendel_host::app::raytrace

#include "app/tracing/raytrace/raytrace_plugin.hpp"

#include "app/world/input/input.hpp"
#include "app/tracing/raytrace/light_audit.hpp"
#include "app/tracing/raytrace/light_proxies.hpp"
#include "app/world/lights/lights.hpp"
#include "app/tracing/raytrace/mode_switch.hpp"
#include "app/tracing/raytrace/portal_reset.hpp"
#include "app/tracing/raytrace/perf.hpp"
#include "app/tracing/raytrace/rt_switches.hpp"
#include "app/tracing/raytrace/sun_sky.hpp"
#include "app/frame/rt_config.hpp"
#include "engine/core_pipeline/core_pipeline.hpp"
#include "app/frame/log.hpp"
#include "nerith_rt/lib.hpp"

namespace skarvendel_host::app::raytrace {

namespace {
constexpr std::string_view kModule = "skarvendel_host::app::raytrace";
}  // namespace

void handle_rt_keys(ecs::World& world) {
  auto& state = world.resource_mut<RtKeyState>();
  static const input::PendingInput kNoInput{};
  const auto* pending = world.get_resource<input::PendingInput>();
  const auto chord =
      keys::control_chord_pressed(world.get_resource<engine::ButtonInput<engine::KeyCode>>(),
                                  pending ? pending->record : kNoInput.record, engine::KeyCode::KeyT, state.held);
  if (!chord) return;
  const auto* support = world.get_resource<RtSupport>();
  if (!support || !support->supported) {
    module_logger(kModule)->warn("ray tracing is not supported on this GPU");
    return;
  }
  auto* config = world.get_resource_mut<RtConfig>();
  if (!config) return;
  if (*chord) {
    config->quality = static_cast<std::uint8_t>((config->quality + 1) % 4);
    module_logger(kModule)->info("ray tracing quality: {}", rt_quality_name(config->quality));
  } else {
    config->enabled = !config->enabled;
    module_logger(kModule)->info("ray tracing: {}", config->enabled ? "on" : "off");
  }
}

void RaytracePlugin::build(engine::App& app) {
  RtConfig config;
  config.quality = initial_quality < 4 ? initial_quality : 3;
  config.enabled = requested_rt_enabled(requested);
  // The integration: the ray-traced lighting, the proxies, and at finish the GPU probe (RtSupport).
  app.add_plugins(nerith_rt::NerithRtPlugin{});
  app.insert_resource(config);
  app.insert_resource(RtState{});
  // The mode switch keeps the deferred prepasses on the camera also in raster mode; their G-buffer and
  // motion vectors are then written only in the frames the lighting, the denoiser or TAA reads them.
  app.insert_resource(engine::PrepassTargetsOnDemand{});
  app.init_resource<RtKeyState>();
  app.init_resource<RtToggleMemory>();
  app.init_resource<SkyLightMemory>();
  add_perf_plugin(perf_log, app);
  app.init_resource<PortalTracking>();
  // After every light placement and the light budget: this frame's lights and portal missiles are known.
  app.add_systems(
      engine::Update,
      ecs::chain(ecs::system(&select_rt_light_proxies, "skarvendel_host::app::raytrace::select_rt_light_proxies"),
                 ecs::system(&reset_histories_on_portal_expiry,
                             "skarvendel_host::app::raytrace::reset_histories_on_portal_expiry"))
          .after<RtSystems>()
          .after<lights::LightBudgetSystems>());
  app.add_systems(engine::Startup, ecs::system(&spawn_rt_sun, "skarvendel_host::app::raytrace::spawn_rt_sun"));
  // The keys run on their own, after the input and (as the host orders it) after the script's key events of
  // the frame, which come after the group below; the mode switch applies what they changed the next frame.
  app.add_systems(
      engine::Update,
      ecs::system(&handle_rt_keys, "skarvendel_host::app::raytrace::handle_rt_keys").after<input::InputSystems>());
  app.add_systems(engine::Update,
                  ecs::chain(ecs::system(&sync_rt_settings, "skarvendel_host::app::raytrace::sync_rt_settings"),
                             ecs::system(&raytrace_toggle, "skarvendel_host::app::raytrace::raytrace_toggle"),
                             ecs::system(&sync_look_rt_flag, "skarvendel_host::app::raytrace::sync_look_rt_flag"),
                             ecs::system(&update_sky_light, "skarvendel_host::app::raytrace::update_sky_light"),
                             ecs::system(&update_rt_sun, "skarvendel_host::app::raytrace::update_rt_sun"))
                      .after<input::InputSystems>()
                      .in_set<RtSystems>());
  register_restir_override(gpu::ShaderRegistry::global());
  app.init_resource<LightAuditClock>();
  app.add_systems(engine::Update, ecs::system(&audit_lights, "skarvendel_host::app::raytrace::audit_lights"));
}

}  // namespace skarvendel_host::app::raytrace

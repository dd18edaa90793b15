#pragma once
// RaytracePlugin: ray-traced lighting as an optional mode of the 3D view. It keeps the requested state
// (`RtConfig`) and what was applied (`RtState`), and lets the player switch it: Ctrl+T turns ray tracing
// on or off, Ctrl+Shift+T cycles the quality low, medium, high, ultra; the integration's settings
// (nerith_rt::RtSettings, where present) follow them, and the mode switch (mode_switch.hpp) applies them
// to the main camera where the GPU can ray-trace (nerith_rt::RtSupport).
// While ray tracing is applied, select_rt_light_proxies gives the best game, hero, spell and spill lights
// their RtLightProxy within the quality's cap, and the integration builds their proxy meshes.
// The plugin adds the integration (nerith_rt::NerithRtPlugin), whose GPU probe sets RtSupport at finish.
// Least: the sky light is not part of this build.
#include <cstdint>
#include <string_view>

#include "app/frame/keys/host_keys.hpp"
#include "engine/app/app.hpp"
#include "gpu/shader.hpp"

namespace skarvendel_host::app::raytrace {

struct RaytracePlugin : engine::NamedPlugin<RaytracePlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::raytrace::RaytracePlugin";
  bool requested = false;  // "--rt" asked for ray tracing
  bool perf_log = false;   // "--rt-perf"
  std::uint8_t initial_quality = 0;
  void build(engine::App& app) override;
};

// Puts the host's copy of the lighting's ReSTIR entry module (app/tracing/raytrace/shaders/restir.comp) under the
// lighting's path, embedded://varnel/realtime/restir.comp; the plugin calls it after the lighting registered
// its own, so every later load compiles the host's text.
void register_restir_override(gpu::ShaderRegistry& registry);
inline constexpr std::string_view kRestirShaderPath = "embedded://varnel/realtime/restir.comp";

// The Control and Shift keys as the input record last reported them.
struct RtKeyState {
  keys::ChordHeld held;
};

// Ctrl+T flips `RtConfig::enabled`, Ctrl+Shift+T moves the quality on (ultra goes back to low); on a GPU
// without ray tracing either logs "ray tracing is not supported on this GPU" and changes nothing.
void handle_rt_keys(ecs::World& world);

}  // namespace skarvendel_host::app::raytrace

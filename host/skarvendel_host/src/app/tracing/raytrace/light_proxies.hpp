#pragma once
// The ray-traced scene's share of the game's lights and the integration's settings.
//   select_light_proxy_lights  which candidate lights get a light proxy within the cap: the best hero
//                              light, four spell lights and half the cap of environment spills first,
//                              then the rest by score; a group of lights (an aperture) is taken whole
//                              or not at all
//   select_rt_light_proxies    the update system: while ray tracing is applied, gives the selected game,
//                              hero, spell and spill lights their RtLightProxy and takes it from the others
//   rt_integration_settings    the integration settings the requested mode, quality and tokens give
//   sync_rt_settings           writes them to nerith_rt::RtSettings when they change (a focus moving
//                              less than 0.5 units is no change)
#include <cstdint>
#include <span>
#include <vector>

#include "app/tracing/raytrace/rt_switches.hpp"
#include "engine/engine.hpp"
#include "engine/pbr/light.hpp"
#include "nerith_rt/lib.hpp"
#include "nerith_rt/light_proxies.hpp"

namespace skarvendel_host::app::raytrace {

// Light classes: 0 hero light, 1 spell light, 2 environment spill, 3 any other game light.
struct RtLightCandidate {
  ecs::Entity entity;
  std::uint64_t group = 0;  // 0 = no group
  float score = 0;
  std::uint8_t light_class = 3;
};

// The selected lights in selection order. `candidates` in any order; `cap` 16, 32, 48 or 64.
std::vector<ecs::Entity> select_light_proxy_lights(std::span<const RtLightCandidate> candidates, std::size_t cap);

// The proxy the host gives a selected light: its colour and intensity, its radius but at least 0.05.
nerith_rt::RtLightProxy rt_light_proxy_for(const engine::PointLight& light);

// The update system: reads RtState, RtConfig (quality; low without it), the focus (lifted by 0.8) and
// the candidate lights (point lights that are game, hero, spell or spill lights), ranks them with the
// light module's score and writes RtLightProxy only where it changes. Nothing while ray tracing is not
// applied.
void select_rt_light_proxies(ecs::World& world);

// The light-proxy cap at `quality`: 16 + 16 x quality.
inline std::size_t rt_light_proxy_cap(std::uint8_t quality) { return 16u + 16u * (quality < 4 ? quality : 3u); }

// Whether `next` differs from `current` enough to be written.
bool rt_settings_changed(const nerith_rt::RtSettings& current, const nerith_rt::RtSettings& next);

// The update system: writes nerith_rt::RtSettings (when present) from RtSupport, RtConfig, the render
// mode, the scene and the camera focus.
void sync_rt_settings(ecs::World& world);

// The settings for the integration: `enabled` as the caller decides it, the quality's count, the cap
// (at least 32 with "lights32"), skinning unless "noskin", radius 28, `scale`, no automatic light proxies.
template <typename Has>
nerith_rt::RtSettings rt_integration_settings(bool enabled, std::uint8_t quality, engine::Vec3 focus, float scale,
                                              Has&& has) {
  const std::uint8_t q = quality < 4 ? quality : 3;
  nerith_rt::RtSettings s;
  s.enabled = enabled;
  s.skinned_proxies = !has("noskin");
  s.auto_light_proxies = false;
  s.max_skinned_proxies = kRtQualityTable[q].integration_count;
  s.max_light_proxies = rt_light_proxy_cap(q);
  if (has("lights32") && s.max_light_proxies < 32) s.max_light_proxies = 32;
  s.focus = focus;
  s.skinned_radius = 28.0f;
  s.light_proxy_strength = scale;
  return s;
}

}  // namespace skarvendel_host::app::raytrace

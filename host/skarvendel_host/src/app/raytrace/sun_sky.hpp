#pragma once
// The ray-tracing sun: one directional light ("RT sun", marker RtSun) that lights the ray-traced town,
// driven by the scene look (or the world's lighting overrides), while every other directional light
// hides as long as ray tracing is applied.
//   spawn_rt_sun        start-up: the hidden sun, illuminance 0, no shadows
//   update_rt_sun       every frame
//   rt_sun_direction    toward the sun: the override direction, else (sin a cos e, sin e, -cos a cos e)
//                       from the look's elevation e and azimuth a; (0, 1, 0) when it cannot be normalised
//   rt_sky_intensity    the sky light's intensity (override scaled against its reference, clamped to
//                       0.05..8, x 0.15 while ray tracing is not applied)
// Least: the generated sky cube as the camera's environment light is not part of this build (the engine
// has no environment-light component).
#include <optional>

#include "app/look/look_settings.hpp"
#include "app/world_extras/world_extras.hpp"
#include "engine/engine.hpp"

namespace skarvendel_host::app::raytrace {

void spawn_rt_sun(ecs::Commands commands);
void update_rt_sun(ecs::World& world);

engine::Vec3 rt_sun_direction(const look::SceneLook& look, const world_extras::PlacementLighting& overrides);
float rt_sky_intensity(const look::SceneLook& look, const world_extras::PlacementLighting& overrides, bool town,
                       bool applied);

}  // namespace skarvendel_host::app::raytrace

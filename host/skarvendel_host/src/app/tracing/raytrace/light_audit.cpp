/*
 * Logs a periodic report of the point lights around the ray-tracing focus. audit_lights gathers
 * the lights from the world and hands them to light_audit_lines, which filters, sorts and formats
 * them without touching the world. LightAuditClock carries the time of the last report from one
 * call to the next.
 */
#include "app/tracing/raytrace/light_audit.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/frame/look/look_settings.hpp"
#include "app/tracing/raytrace/rt_switches.hpp"
#include "app/tracing/raytrace/view_stats.hpp"
#include "app/frame/scene_state.hpp"
#include "app/frame/debug_text.hpp"
#include "engine/pbr/light.hpp"
#include "engine/render/world_query.hpp"
#include "engine/time/time.hpp"
#include "app/frame/log.hpp"
#include "nerith_rt/lib.hpp"
#include "app/frame/plain_number.hpp"
#include "varnel/scene/types.hpp"

namespace skarvendel_host::app::raytrace {

namespace {

// Caps the light lines only; the header line comes on top, so a full report has 37 lines.
constexpr std::size_t kListed = 36;

// Squared distances sort like true ones, so the root is taken only for the lines printed.
float distance_squared(engine::Vec3 a, engine::Vec3 b) {
  const engine::Vec3 d = a - b;
  return d.x * d.x + d.y * d.y + d.z * d.z;
}

// The total order of floats: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
std::int32_t total_order_key(float v) {
  // Negative floats grow in magnitude as their low bits grow, so those 31 bits are flipped to
  // reverse their order. For example -0 (0x80000000) becomes -1, just below the 0 of +0.
  std::int32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits < 0 ? bits ^ 0x7FFFFFFF : bits;
}

std::string color_text(const engine::Color& c) {
  return fmt::format("LinearRgba(red: {}, green: {}, blue: {}, alpha: {})", debug_float(c.r), debug_float(c.g),
                     debug_float(c.b), debug_float(c.a));
}

}  // namespace

std::vector<std::string> light_audit_lines(std::uint8_t level, std::size_t budget, engine::Vec3 focus,
                                           std::vector<AuditedLight> lights) {
  // Written as a negated test so that a NaN intensity is dropped too, along with zero and negative
  // ones.
  std::erase_if(lights, [](const AuditedLight& l) { return !(l.lumens > 0.0f); });
  // Comparing keys instead of floats keeps the ordering valid when a distance is NaN; a plain <
  // would break what the sort requires. Such a light has no sign bit to rely on, yet still gets
  // one fixed place.
  std::stable_sort(lights.begin(), lights.end(), [&](const AuditedLight& a, const AuditedLight& b) {
    return total_order_key(distance_squared(a.position, focus)) < total_order_key(distance_squared(b.position, focus));
  });
  std::vector<std::string> lines;
  lines.push_back(fmt::format("light audit: level={} budget={} focus={}", level, budget, debug_vec3(focus)));
  for (std::size_t i = 0; i < lights.size() && i < kListed; ++i) {
    const AuditedLight& l = lights[i];
    lines.push_back(
        fmt::format("light audit: {} hero={} visible={} traced={} distance={:.2f} position={} lumens={} "
                    "color={}",
                    entity_text(l.entity), l.hero, l.visible, l.traced, std::sqrt(distance_squared(l.position, focus)),
                    debug_vec3(l.position), plain_float(l.lumens), color_text(l.color)));
  }
  return lines;
}

void audit_lights(ecs::World& world) {
  if (!rt_debug_has("lights")) return;
  const auto* scene = world.get_resource<SceneState>();
  const auto* settings = world.get_resource<nerith_rt::RtSettings>();
  const auto* time = world.get_resource<engine::Time>();
  if (!scene || !settings || !time) return;
  auto& clock = world.resource_mut<LightAuditClock>();
  const double now = time->elapsed_secs_f64();
  // The clock starts at 0, so the first report waits until 3 s of elapsed time. A call that
  // returned earlier for a missing resource has not used up the interval.
  if (now - clock.last < 3.0) return;
  clock.last = now;
  std::vector<AuditedLight> lights;
  engine::render::detail::for_each<ecs::Entity, const engine::PointLight&, const engine::GlobalTransform&,
                                   ecs::Has<look::HeroLight>>(world, [&](auto item) {
    auto [e, light, global, hero] = item;
    // A light without InheritedVisibility is reported as visible=false.
    AuditedLight a{e, global.translation(), light.intensity, light.color, hero, false, false};
    if (const auto* v = world.get<engine::InheritedVisibility>(e)) a.visible = v->visible;
    // Only direct children are searched for the proxy mesh, and one match is enough.
    if (const auto* children = world.get<ecs::Children>(e))
      for (ecs::Entity child : *children)
        if (world.contains(child) && world.has<varnel::scene::RaytracingMesh3d>(child)) a.traced = true;
    lights.push_back(a);
  });
  const auto log = module_logger("skarvendel_host::app::raytrace");
  for (const std::string& line :
       light_audit_lines(scene->level_number, settings->max_light_proxies, settings->focus, std::move(lights)))
    log->info("{}", line);
}

}  // namespace skarvendel_host::app::raytrace

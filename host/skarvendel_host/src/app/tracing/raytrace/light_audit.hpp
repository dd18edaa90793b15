#pragma once
// The light audit (SKARVENDEL_RT_DEBUG holding "lights"): every 3 s, the 36 lit point lights nearest to
// the ray-tracing focus, with whether each has a proxy mesh in the ray-traced scene.
//   light audit: level=2 budget=16 focus=Vec3(1.0, 0.8, 2.0)
//   light audit: 12v1 hero=true visible=true traced=false distance=0.50 position=Vec3(...) lumens=800 color=...
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "engine/render/color.hpp"

namespace skarvendel_host::app::raytrace {

struct LightAuditClock {
  double last = 0.0;
};

// One listed light.
struct AuditedLight {
  ecs::Entity entity;
  engine::Vec3 position;
  float lumens = 0;
  engine::Color color;
  bool hero = false, visible = false, traced = false;
};

// The header and the lines for `lights` (any order): lights of intensity 0 are left out, the rest
// sorted nearest to `focus` first (stable), at most 36.
std::vector<std::string> light_audit_lines(std::uint8_t level, std::size_t budget, engine::Vec3 focus,
                                           std::vector<AuditedLight> lights);

void audit_lights(ecs::World& world);

}  // namespace skarvendel_host::app::raytrace

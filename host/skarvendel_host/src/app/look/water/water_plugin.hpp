#pragma once
// The water module. Other modules ask for water only by spawning an entity with a `WaterSurface`
// (surface.hpp); `WaterPlugin` does the rest:
//   build_water_surfaces  each new surface gets its two materials (the plain standard one for the proxies,
//                         a `WaterMaterial` over a copy of it) and, per chunk, a hidden primary mesh entity
//                         and a static proxy entity below the lowest trough, both children of the surface
//   update_water          every frame: the tick clock, the chunks drawn near the camera focus within the
//                         budget, the materials' clock and foam, and `WaterSceneStats`; a budget line every 2 s
//   sync_water_proxies    the proxies join the ray-traced scene exactly while ray tracing is on (the request
//                         and a GPU that supports it) and their surface is shown, and are counted
// Still least: the proxies keep the engine mesh (there is no separate ray-tracing mesh layout here), and
// nothing in this build reports ray-tracing support, so they never join a traced scene outside tests.
#include <cstddef>
#include <string_view>

#include "app/look/water/water_clock.hpp"
#include "engine/engine.hpp"
#include "engine/mesh/mesh.hpp"

namespace skarvendel_host::app::water {

inline constexpr std::string_view kModule = "skarvendel_host::app::water";

struct WaterChunk {
  ecs::Entity surface{};
  std::size_t triangles = 0;
  engine::Vec3 center, bounds_min, bounds_max, sample;
  float amplitude = 0;
  bool basin = false;
};

struct WaterProxy {
  engine::Handle<engine::Mesh> mesh;
  std::size_t triangles = 0;
};

// The build and the per-frame update, after the camera update and the ray-tracing set; the host's top plugin
// orders them after the environment's apply step and before the script.
struct WaterSystems {};

// On a surface entity once its water is built; a later change of the request rebuilds nothing.
struct WaterBuilt {};

void build_water_surfaces(ecs::World& world);
void update_water(ecs::World& world);
void sync_water_proxies(ecs::World& world);

struct WaterPlugin : engine::NamedPlugin<WaterPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::water::WaterPlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::water

/*
 * Compares the wanted parallax state with each recorded material and writes only where they
 * differ. The per-frame function decides on or off and looks through the materials read-only;
 * set_ground_parallax then makes the changes.
 */
#include "app/look/v2a_terrain/ground_parallax.hpp"

#include <cstdlib>
#include <string_view>

namespace skarvendel_host::app::v2a_env::terrain {

bool parallax_requested() {
  // The variable is read on each call; unset, empty or "true" all mean off.
  const char* v = std::getenv("SK_V2A_POM");
  return v && std::string_view(v) == "1";
}

namespace {

bool needs_change(const engine::StandardMaterial& m, const engine::Handle<engine::Image>& height, bool on) {
  // Switching on also counts a material without a map as different, since an empty optional is
  // unequal to any handle. Switching off only asks whether a map is present.
  return on ? m.depth_map != height : m.depth_map.has_value();
}

}  // namespace

std::size_t set_ground_parallax(const v2a_env_art::EnvTextures& textures, bool on,
                                engine::Assets<engine::StandardMaterial>& materials) {
  std::size_t changed = 0;
  for (const auto& [id, map] : textures.parallax_maps) {
    const engine::StandardMaterial* m = materials.get(id);
    // Skips materials no longer in the store, and must come before get_mut, which would queue even
    // an unchanged material.
    if (!m || !needs_change(*m, map.first, on)) continue;
    engine::StandardMaterial* w = materials.get_mut(id);  // queues the material's re-preparation
    if (on) {
      w->depth_map = map.first;
      w->parallax_depth_scale = map.second;
    } else {
      w->depth_map.reset();
      w->parallax_depth_scale = 0.0f;
    }
    ++changed;
  }
  return changed;
}

void apply_ground_parallax(ecs::World& world) {
  const auto* textures = world.get_resource<v2a_env_art::EnvTextures>();
  const auto* materials = world.get_resource<engine::Assets<engine::StandardMaterial>>();
  if (!textures || !materials || textures->parallax_maps.empty()) return;
  const bool rt =
      ray_tracing_active(world.get_resource<raytrace::RtConfig>(), world.get_resource<raytrace::RtSupport>());
  // With ray tracing active the request is not even read, and maps already set are taken off.
  const bool on = !rt && parallax_requested();
  // Only a material that differs takes the store for writing.
  bool differs = false;
  for (const auto& [id, map] : textures->parallax_maps)
    if (const engine::StandardMaterial* m = materials->get(id); m && needs_change(*m, map.first, on)) differs = true;
  if (differs) set_ground_parallax(*textures, on, world.resource_mut<engine::Assets<engine::StandardMaterial>>());
}

}  // namespace skarvendel_host::app::v2a_env::terrain

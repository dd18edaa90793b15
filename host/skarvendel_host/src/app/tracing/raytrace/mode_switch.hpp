#pragma once
// The mode switch: turns the requested ray-tracing state into the main camera's state every frame.
//   raytrace_toggle    on a GPU that can ray-trace, keeps the main camera on the deferred prepasses;
//                      while ray tracing is wanted (3D view, a game running) takes its multisampling off
//                      and puts the ray-traced lighting and its denoiser of the requested quality on it, and
//                      takes them off again, with the temporal anti-aliasing decision; resets both
//                      histories when the look or the scene changes
//   sync_look_rt_flag  the look settings' ray-tracing flag follows what was applied
#include <cstdint>
#include <optional>

#include "app/frame/look/look_settings.hpp"
#include "app/world/world_extras/world_extras.hpp"
#include "engine/engine.hpp"

namespace skarvendel_host::app::raytrace {

// Which scene the lighting history belongs to.
struct RtSceneKey {
  enum class Kind : std::uint8_t { None, Level, Environment } kind = Kind::None;
  std::uint64_t identity = 0;  // the level revision, or the captured level's generation
  std::uint8_t level_type = 0, level_number = 0;
  friend bool operator==(const RtSceneKey&, const RtSceneKey&) = default;
};

// What raytrace_toggle keeps between frames.
struct RtToggleMemory {
  // The look (ray-tracing flag cleared) and the world's lighting overrides last seen while applied.
  std::optional<std::pair<look::LookSettings, world_extras::PlacementLighting>> last_look;
  RtSceneKey scene_key;
};

void raytrace_toggle(ecs::World& world);
void sync_look_rt_flag(ecs::World& world);

}  // namespace skarvendel_host::app::raytrace

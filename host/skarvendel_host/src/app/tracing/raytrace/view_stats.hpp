#pragma once
// The view statistics ("SKARVENDEL_RENDER_STATS" with the performance reports): every 2 seconds, how
// much geometry each view draws, at INFO under "skarvendel_host::app::raytrace::view_stats":
//   view-stats camera=Main entity=12v1 order=0 mesh_instances=40 triangles=9120 distinct_meshes=6 ...
//   view-stats   camera group instances=12 triangles=4800 Tree
//   view-stats sun cascade=0 mesh_instances=.. triangles=..
//   view-stats point_shadow range=20.0 faces=6 mesh_instances=.. triangles=..
//   view-stats spot_shadow mesh_instances=.. triangles=..
// Cameras, cascades and point lights also list their twelve heaviest groups of objects, a group being
// the name of the highest named ancestor below the world root, cut at its first " (" ("Tree (3)" and
// "Tree (4)" are both "Tree").
// A light's views are the shadow map views the renderer drew or kept in the latest frame, with the casters
// each took (engine::ShadowViewCasters, which the report puts into the app).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ecs/world.hpp"
#include "engine/engine.hpp"

namespace skarvendel_host::app::raytrace {

// The group of an object name: the text before its first " (", or the whole name.
std::string_view view_group_name(std::string_view name);
// The group lines of a list: one (group, triangles) per listed entity; the 12 groups with the most
// triangles, heaviest first.
std::vector<std::string> view_group_lines(std::string_view label,
                                          std::span<const std::pair<std::string, std::uint64_t>> members);
// "12v1", or "PLACEHOLDER" for the null entity.
std::string entity_text(ecs::Entity e);

inline constexpr std::string_view kViewStatsLog = "skarvendel_host::app::raytrace::view_stats";

// Adds the report to the frame's last schedule (after the triangle inventory's refresh).
void add_view_stats(engine::App& app);

}  // namespace skarvendel_host::app::raytrace

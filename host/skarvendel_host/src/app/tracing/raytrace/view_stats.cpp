/*
 * Counts the geometry that the active cameras and the shadow casting lights take, and logs it
 * whenever the report timer fires. The report system runs in the Last schedule after the refresh
 * of the triangle inventory, so it reads counts brought up to date before it. It first sorts the
 * recorded shadow casters by light, then walks cameras, suns, point lights and spot lights in
 * turn. One Counting object turns each entity list into triangle sums and group lines. The entity
 * lists are borrowed, so nothing built from them is kept beyond the run.
 */
#include "app/tracing/raytrace/view_stats.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>

#include "app/tracing/raytrace/perf.hpp"
#include "app/frame/scene_state.hpp"
#include "ecs/hierarchy.hpp"
#include "engine/pbr/light.hpp"
#include "engine/pbr/material.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/visibility.hpp"
#include "engine/time/time.hpp"
#include "engine/transform/transform.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::raytrace {

namespace {

constexpr std::size_t kGroupLines = 12;

using MeshQuery = ecs::Query<const engine::Mesh3d&, ecs::Opt<engine::MeshMaterial3d<engine::StandardMaterial>>>;
using NameQuery = ecs::Query<ecs::Opt<ecs::Name>, ecs::Opt<ecs::ChildOf>, ecs::Has<WorldRoot>>;

// Holds references to the parameters of the running system, so it must not outlive one run.
struct Counting {
  const engine::Assets<engine::Mesh>& meshes;
  const MeshTriangleInventory& inventory;
  MeshQuery& mesh_query;
  NameQuery& names;

  // The triangles of the entity's mesh; 0 without a mesh or a count.
  std::uint64_t entity_triangle_count(ecs::Entity e) const {
    const auto found = mesh_query.get(e);
    if (!found) return 0;
    return mesh_triangle_count(meshes, inventory, std::get<0>(*found).handle).value_or(0);
  }
  std::uint64_t triangles(std::span<const ecs::Entity> list) const {
    std::uint64_t n = 0;
    for (ecs::Entity e : list) n += entity_triangle_count(e);
    return n;
  }
  // The highest name on the way up, stopping below the world root.
  std::string group(ecs::Entity e) const {
    // Each named ancestor overwrites the name found before it, so the topmost one wins: a "Leaf"
    // under "Tree (3)" under the world root ends as "Tree". With no name on the whole path the
    // group is "?".
    std::optional<std::string_view> found;
    for (auto at = names.get(e); at;) {
      const auto [name, parent, root] = *at;
      if (name) found = name->as_str();
      if (!parent) break;
      at = names.get(parent->parent);
      if (at && std::get<2>(*at)) break;  // the world root's own name is never used
    }
    return std::string(view_group_name(found.value_or("?")));
  }
  void log_groups(std::string_view label, std::span<const ecs::Entity> list, spdlog::logger& log) const {
    std::vector<std::pair<std::string, std::uint64_t>> members;
    members.reserve(list.size());
    // An entity without a mesh still counts as one instance, with 0 triangles.
    for (ecs::Entity e : list) members.emplace_back(group(e), entity_triangle_count(e));
    for (const std::string& line : view_group_lines(label, members)) log.info("{}", line);
  }
};

// A light without the visibility component counts as visible.
bool shadow_visible(const engine::InheritedVisibility* v) { return !v || v->get(); }

// The casters of one light's shadow map views: its cascades by camera, its cube faces, its spot map.
struct LightViews {
  std::vector<std::pair<ecs::Entity, std::vector<std::span<const ecs::Entity>>>> cascades;
  std::array<std::span<const ecs::Entity>, 6> faces;
  std::span<const ecs::Entity> spot;
};

// The map borrows the caster lists, so it must not outlive the resource's present contents. A null
// resource gives an empty map.
std::map<std::uint64_t, LightViews> views_by_light(const engine::ShadowViewCasters* casters) {
  using Kind = engine::ShadowViewCasters::Kind;
  std::map<std::uint64_t, LightViews> lights;
  if (!casters) return lights;
  for (const auto& v : casters->views) {
    LightViews& l = lights[v.light.bits];
    if (v.kind == Kind::Spot) {
      l.spot = v.casters;
    } else if (v.kind == Kind::CubeFace) {
      // An index beyond the six faces is dropped, as it would write past the array.
      if (v.index < l.faces.size()) l.faces[v.index] = v.casters;
    } else {
      // Cascades of one camera share an entry only while they come in a row; a camera that returns
      // after another one starts a second entry.
      if (l.cascades.empty() || l.cascades.back().first != v.camera) l.cascades.push_back({v.camera, {}});
      auto& lists = l.cascades.back().second;
      // Grows up to the cascade's index, so views may come in any order: index 2 first gives three
      // lists, with 0 and 1 empty until theirs arrive.
      if (lists.size() <= v.index) lists.resize(v.index + 1);
      lists[v.index] = v.casters;
    }
  }
  return lights;
}

void report_view_stats(
    ecs::Local<ReportTimer> timer, ecs::OptRes<engine::RealTime> time, ecs::OptRes<engine::Assets<engine::Mesh>> meshes,
    ecs::Res<MeshTriangleInventory> inventory,
    ecs::Query<ecs::Entity, const engine::Camera&, const engine::VisibleEntities&, ecs::Opt<ecs::Name>> cameras,
    ecs::OptRes<engine::ShadowViewCasters> casters, ecs::Query<ecs::Entity, const engine::DirectionalLight&> suns,
    ecs::Query<ecs::Entity, const engine::PointLight&, ecs::Opt<engine::InheritedVisibility>> points,
    ecs::Query<ecs::Entity, const engine::SpotLight&> spots, MeshQuery mesh_query, NameQuery names) {
  if (!time || !timer->advance(time->delta_secs())) return;
  const auto views = views_by_light(casters.get());
  // Static because views_of returns a reference, and a light without recorded views needs one that
  // stays valid.
  static const LightViews kNoViews;
  const auto views_of = [&](ecs::Entity light) -> const LightViews& {
    const auto found = views.find(light.bits);
    return found == views.end() ? kNoViews : found->second;
  };
  static const engine::Assets<engine::Mesh> kNoMeshes;
  const Counting count{meshes ? *meshes : kNoMeshes, *inventory, mesh_query, names};
  const auto log = module_logger(kViewStatsLog);
  // Counts every entity with a mesh, seen or not, as the number to hold the visible ones against.
  std::uint64_t total_mesh_entities = 0;
  for ([[maybe_unused]] auto item : mesh_query) ++total_mesh_entities;

  for (auto [entity, camera, visible, name] : cameras) {
    const auto& list = visible.entities;
    if (!camera.is_active || list.empty()) continue;
    std::set<std::string> mesh_ids;
    std::set<std::pair<std::string, std::string>> mesh_material_ids;
    for (ecs::Entity e : list) {
      // A visible entity without a mesh stays in mesh_instances, which is the size of the list,
      // but adds no id.
      const auto found = mesh_query.get(e);
      if (!found) continue;
      const auto [mesh, material] = *found;
      const std::string id = mesh.handle.id().debug_text();
      mesh_ids.insert(id);
      // One mesh under two materials is one distinct mesh but two pairs; without a standard
      // material the second half is "none".
      mesh_material_ids.emplace(id, material ? material->handle.id().debug_text() : std::string("none"));
    }
    log->info(
        "view-stats camera={} entity={} order={} mesh_instances={} triangles={} distinct_meshes={} "
        "mesh_material_pairs={} total_mesh_entities={}",
        name ? std::string(name->as_str()) : std::string("?"), entity_text(entity), camera.order, list.size(),
        count.triangles(list), mesh_ids.size(), mesh_material_ids.size(), total_mesh_entities);
    count.log_groups("camera", list, *log);
  }
  for (auto [entity, light] : suns) {
    if (!light.shadows_enabled) continue;
    // The lines do not name the camera, so with two cameras the cascade numbers start again at 0.
    for (const auto& [view, lists] : views_of(entity).cascades)
      for (std::size_t c = 0; c < lists.size(); ++c) {
        log->info("view-stats sun cascade={} mesh_instances={} triangles={}", c, lists[c].size(),
                  count.triangles(lists[c]));
        count.log_groups(fmt::format("cascade{}", c), lists[c], *log);
      }
  }
  for (auto [entity, light, visibility] : points) {
    // Written as a negated comparison so that a NaN intensity is skipped as well.
    if (!light.shadows_enabled || !(light.intensity > 0) || !shadow_visible(visibility)) continue;
    std::vector<ecs::Entity> all;
    // A caster seen by several cube faces counts once for each: 100 triangles in two faces add 2
    // instances and 200 triangles.
    for (const auto& face : views_of(entity).faces) all.insert(all.end(), face.begin(), face.end());
    log->info("view-stats point_shadow range={:.1f} faces=6 mesh_instances={} triangles={}", light.range, all.size(),
              count.triangles(all));
    if (!all.empty()) count.log_groups("point", all, *log);
  }
  for (auto [entity, light] : spots) {
    if (!light.shadows_enabled || !(light.intensity > 0)) continue;
    const auto visible = views_of(entity).spot;
    log->info("view-stats spot_shadow mesh_instances={} triangles={}", visible.size(), count.triangles(visible));
  }
}

}  // namespace

std::string_view view_group_name(std::string_view name) {
  // The result views the argument's own characters, so it lives no longer than they do. A name
  // that starts with " (" gives an empty group.
  const auto cut = name.find(" (");
  return cut == std::string_view::npos ? name : name.substr(0, cut);
}

std::vector<std::string> view_group_lines(std::string_view label,
                                          std::span<const std::pair<std::string, std::uint64_t>> members) {
  // The keys view the names in members. The first number of a group is its instances, the second
  // its triangles.
  std::map<std::string_view, std::pair<std::uint64_t, std::uint64_t>> groups;
  for (const auto& [name, triangles] : members) {
    auto& g = groups[name];
    ++g.first;
    g.second += triangles;
  }
  std::vector<std::pair<std::string_view, std::pair<std::uint64_t, std::uint64_t>>> sorted(groups.begin(),
                                                                                           groups.end());
  // The map hands the groups over in name order, and the stable sort keeps that order between
  // equal triangle counts, so ties do not change places from one report to the next.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.second.second > b.second.second; });
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < sorted.size() && i < kGroupLines; ++i)
    lines.push_back(fmt::format("view-stats   {} group instances={} triangles={} {}", label, sorted[i].second.first,
                                sorted[i].second.second, sorted[i].first));
  return lines;
}

std::string entity_text(ecs::Entity e) {
  return e.is_null() ? std::string("PLACEHOLDER") : fmt::format("{}v{}", e.index(), e.generation());
}

void add_view_stats(engine::App& app) {
  // Inserted only when absent, so that caster lists already recorded are not replaced by an empty
  // resource.
  if (!app.world().contains_resource<engine::ShadowViewCasters>()) app.insert_resource(engine::ShadowViewCasters{});
  app.add_systems(engine::Last,
                  ecs::system(&report_view_stats, "skarvendel_host::app::raytrace::view_stats::report_view_stats")
                      .after(&refresh_mesh_triangle_inventory));
}

}  // namespace skarvendel_host::app::raytrace

/*
 * Turns the lights of a scene and the walls of a level into the two light sources each actor's rim
 * materials show. Once a frame `update_character_edge_lights` ages the per-actor records,
 * refreshes the wall grid, gathers the lights and then walks the surface cache. For each rim
 * material it asks `shown_edge_lights`, which scores every gathered light at the actor's centre
 * and walks the grid from there towards the brightest ones. `EdgeLightState` carries the grid, the
 * gathered sources and the shown lights between these steps, so the refresh and the gathering have
 * to come before the first question of a frame.
 */
#include "app/look/character_material/edge_light.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "app/frame/float_order.hpp"
#include "app/world/lights/lights.hpp"
#include "nerith_look/light_weighting.hpp"
#include "app/frame/look/look_settings.hpp"
#include "app/frame/rt_config.hpp"
#include "app/frame/scene_state.hpp"
#include "app/world/entities/game_entity.hpp"
#include "app/world/lights/lights.hpp"
#include "app/assets/v2a_env/light_anchors.hpp"
#include "app/assets/v2a_env/v2a_env.hpp"
#include "engine/render/world_query.hpp"

namespace skarvendel_host::app::character_material {

namespace {

using engine::Vec3;

constexpr std::uint8_t kNoWallFlags = 0x29;  // skipped, bent up or skipped whole: no wall
// Limits on the cells one triangle's bounding box may cover. A box of 256 by 4 cells (1024) still
// enters the grid, one of 33 by 32 (1056) does not, and a triangle left out blocks nothing.
constexpr std::int64_t kMaxAxisCells = 256, kMaxCells = 1024;

// Floors rather than truncates, so -0.25 falls in cell -1 and not in cell 0. NaN gives cell 0, and
// values past either end are pinned there because converting them to an integer would be
// undefined.
std::int32_t saturated_cell(float v) {
  if (std::isnan(v)) return 0;
  const float f = std::floor(v);
  if (f <= static_cast<float>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  // The largest int32 is not representable as a float and rounds up to 2147483648, hence >=: that
  // very value must not reach the cast.
  if (f >= static_cast<float>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(f);
}

// Rec. 709 weights for linear rgb. They add up to 1, so a grey of value g has luminance g.
float luminance_of(const std::array<float, 3>& c) { return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]; }

std::array<float, 3> arr(Vec3 v) { return {v.x, v.y, v.z}; }

// `n` is the number of leading components looked at. Callers pass 3 for the colours to keep the
// fourth component, which holds the debug view in `source0`, out of the measure.
float largest_abs(const std::array<float, 4>& a, std::size_t n) {
  float m = 0;
  for (std::size_t i = 0; i < n; ++i) m = std::max(m, std::fabs(a[i]));
  return m;
}
float largest_change(const std::array<float, 4>& a, const std::array<float, 4>& b, std::size_t n) {
  float m = 0;
  for (std::size_t i = 0; i < n; ++i) m = std::max(m, std::fabs(a[i] - b[i]));
  return m;
}

// The cells the segment's horizontal projection crosses, in order, each once.
template <class F>
void for_each_cell_along(Vec3 from, Vec3 to, F&& visit) {
  // A grid walk in which positions along the segment are fractions from 0 at `from` to 1 at `to`.
  // Height plays no part here; the triangle test deals with it.
  std::int32_t cx = saturated_cell(from.x), cz = saturated_cell(from.z);
  const std::int32_t ex = saturated_cell(to.x), ez = saturated_cell(to.z);
  const float dx = to.x - from.x, dz = to.z - from.z;
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const std::int32_t sx = dx > 0 ? 1 : -1, sz = dz > 0 ? 1 : -1;
  // The fraction of the segment needed to cross one whole cell on each axis. An axis without
  // movement gets infinity, so its boundary never comes first.
  const float delta_x = dx != 0 ? 1.0f / std::fabs(dx) : kInf, delta_z = dz != 0 ? 1.0f / std::fabs(dz) : kInf;
  // The fraction at which the first x boundary is met. From x 0.25 to 2.25, `delta_x` is 0.5 and
  // `next_x` is 0.75 * 0.5 = 0.375, so cell 1 is entered at 0.375 and cell 2 at 0.875.
  float next_x = dx > 0   ? (std::floor(from.x) + 1 - from.x) * delta_x
                 : dx < 0 ? (from.x - std::floor(from.x)) * delta_x
                          : kInf;
  float next_z = dz > 0   ? (std::floor(from.z) + 1 - from.z) * delta_z
                 : dz < 0 ? (from.z - std::floor(from.z)) * delta_z
                          : kInf;
  // The starting cell is visited before the loop, because a segment that stays in one cell never
  // enters it.
  visit(cx, cz);
  // A segment longer than the grid's cells could ever matter is cut; lights reach a few dozen tiles at most.
  for (int guard = 0; (cx != ex || cz != ez) && guard < 8192; ++guard) {
    if (next_x < next_z) {
      // The next boundary lies beyond the end of the segment. This ends the walk even if rounding
      // made it miss the end cell, which the loop condition alone would keep looking for.
      if (next_x > 1.0f) break;
      cx += sx;
      next_x += delta_x;
    } else {
      if (next_z > 1.0f) break;
      cz += sz;
      next_z += delta_z;
    }
    visit(cx, cz);
  }
}

}  // namespace

// Both halves pass through uint32 so that a negative z cannot spread its sign bits over x: cell
// (1, -1) becomes 0x00000001FFFFFFFF.
std::uint64_t wall_cell_key(std::int32_t x, std::int32_t z) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32 | static_cast<std::uint32_t>(z);
}

void build_wall_grid(WallGrid& grid, std::span<const level::LevelVertex> vertices,
                     std::span<const std::uint32_t> indices, const std::vector<StructureRect>& rects,
                     std::uint32_t revision) {
  // The revision and rectangles are stored with the result because `refresh_wall_grid` compares
  // against them to decide whether the grid is still current.
  grid.revision = revision;
  grid.rects = rects;
  grid.triangles.clear();
  grid.cells.clear();
  ++grid.builds;
  // Stops at the last whole triple, so one or two leftover indices are ignored.
  for (std::size_t t = 0; t + 3 <= indices.size(); t += 3) {
    std::array<Vec3, 3> tri;
    bool usable = true;
    for (std::size_t k = 0; k < 3 && usable; ++k) {
      const std::uint32_t i = indices[t + k];
      if (i >= vertices.size()) {
        usable = false;
        break;
      }
      const level::VertexFields f = level::read_vertex(vertices[i]);
      // One flagged or non-finite corner drops the whole triangle, and an index past the vertices
      // does the same before anything is read.
      if (f.flags & kNoWallFlags) usable = false;
      for (float c : f.position)
        if (!std::isfinite(c)) usable = false;
      tri[k] = {f.position[0], f.position[1], f.position[2]};
    }
    if (!usable) continue;
    // The triangle's centroid decides whether it belongs to a structure, so a triangle that merely
    // reaches into a rectangle stays a wall. A centroid at x 4.7 lies in tile 4, and a rectangle
    // ending at tile 4 still takes it out.
    const std::int32_t mx = saturated_cell((tri[0].x + tri[1].x + tri[2].x) / 3.0f);
    const std::int32_t mz = saturated_cell((tri[0].z + tri[1].z + tri[2].z) / 3.0f);
    if (std::any_of(rects.begin(), rects.end(),
                    [&](const StructureRect& r) { return r[0] <= mx && mx <= r[2] && r[1] <= mz && mz <= r[3]; }))
      continue;
    const Vec3 n = (tri[1] - tri[0]).cross(tri[2] - tri[0]);
    const float length = n.length();
    // Keeps steep triangles only: a normal within about 41 degrees of the vertical, up or down,
    // marks a floor, ceiling or gentle slope. The negated test also drops triangles without area,
    // before their zero length could divide.
    if (!(length > 0.0f) || std::fabs(n.y / length) > 0.75f) continue;
    const std::int32_t x0 = saturated_cell(std::min({tri[0].x, tri[1].x, tri[2].x}));
    const std::int32_t x1 = saturated_cell(std::max({tri[0].x, tri[1].x, tri[2].x}));
    const std::int32_t z0 = saturated_cell(std::min({tri[0].z, tri[1].z, tri[2].z}));
    const std::int32_t z1 = saturated_cell(std::max({tri[0].z, tri[1].z, tri[2].z}));
    // Computed in 64 bits, since corners pinned to the int32 limits would overflow a 32-bit
    // difference.
    const std::int64_t w = std::int64_t{x1} - x0 + 1, h = std::int64_t{z1} - z0 + 1;
    if (w > kMaxAxisCells || h > kMaxAxisCells || w * h > kMaxCells) continue;
    const auto index = static_cast<std::uint32_t>(grid.triangles.size());
    grid.triangles.push_back(tri);
    // The index goes into every cell of the bounding box, including cells the triangle itself does
    // not touch. That costs some extra tests but cannot lose a hit, and the exact test follows
    // later.
    for (std::int32_t x = x0; x <= x1; ++x)
      for (std::int32_t z = z0; z <= z1; ++z) grid.cells[wall_cell_key(x, z)].push_back(index);
  }
}

bool refresh_wall_grid(WallGrid& grid, const level::LevelUpload& upload, const std::vector<StructureRect>& rects) {
  // Rectangles are compared by value and in order, so the same set in another order also causes a
  // rebuild.
  if (grid.revision && *grid.revision == upload.revision && grid.rects == rects) return false;
  build_wall_grid(grid, upload.vertices, upload.indices, rects, upload.revision);
  return true;
}

// The Möller-Trumbore intersection, working for both faces of the triangle. `d` is deliberately
// not normalised, which makes `s` the hit's fraction of the segment rather than a distance.
bool triangle_blocks_segment(const std::array<Vec3, 3>& triangle, Vec3 from, Vec3 to) {
  const Vec3 e1 = triangle[1] - triangle[0], e2 = triangle[2] - triangle[0];
  const Vec3 d = to - from;
  const Vec3 p = d.cross(e2);
  const float det = e1.dot(p);
  // Rejects a segment nearly parallel to the triangle's plane, where the divisions below would
  // blow up; written negated so that a NaN determinant is rejected too.
  if (!(std::fabs(det) >= 1e-6f)) return false;
  const Vec3 t = from - triangle[0];
  const float u = t.dot(p) / det;
  const Vec3 q = t.cross(e1);
  const float v = d.dot(q) / det;
  const float s = e2.dot(q) / det;
  // `u` and `v` place the hit inside the triangle. The limits on `s` ignore walls right at either
  // end: on a segment of 10 units, hits within the first or last 0.15 do not block, so a lamp
  // fixed to a wall is not shut off by that wall.
  return u >= 0.0f && u <= 1.0f && v >= 0.0f && u + v <= 1.0f && s >= 0.015f && s < 0.985f;
}

bool segment_blocked(const WallGrid& grid, Vec3 from, Vec3 to) {
  if (grid.triangles.empty()) return false;
  // A triangle is listed in several cells, so the ones already tried are remembered to avoid
  // testing them again.
  std::vector<std::uint32_t> tested;
  bool blocked = false;
  for_each_cell_along(from, to, [&](std::int32_t x, std::int32_t z) {
    // The cell walk cannot be stopped from inside the visitor, so after a hit the remaining cells
    // are passed over here.
    if (blocked) return;
    const auto cell = grid.cells.find(wall_cell_key(x, z));
    if (cell == grid.cells.end()) return;
    for (std::uint32_t i : cell->second) {
      if (std::find(tested.begin(), tested.end(), i) != tested.end()) continue;
      tested.push_back(i);
      if (triangle_blocks_segment(grid.triangles[i], from, to)) {
        blocked = true;
        return;
      }
    }
  });
  return blocked;
}

std::optional<EdgeLightCandidate> point_light_candidate(const engine::PointLight& light, Vec3 light_position,
                                                        Vec3 centre, bool hero) {
  const float e = nerith_look::point_light_illuminance(light, light_position, centre);
  if (!(e > 0.0f)) return std::nullopt;
  const std::array<float, 3> c{std::max(light.color.r, 0.0f), std::max(light.color.g, 0.0f),
                               std::max(light.color.b, 0.0f)};
  const float lum = luminance_of(c);
  if (!(lum > 0.0f)) return std::nullopt;
  const float weight = hero ? 0.12f : 1.0f;
  EdgeLightCandidate out;
  for (std::size_t i = 0; i < 3; ++i) {
    // Dividing by the colour's luminance leaves only its hue, and the illuminance sets the
    // brightness. White light at illuminance 100 gives 100 * 0.12 = 12 in each channel, or 1.44
    // from a hero light.
    const float v = c[i] * (e / lum) * 0.12f * weight;
    // The cap works on each channel alone, so a very strong coloured light shifts towards white.
    // Written as a comparison, it also turns a NaN into 180.
    out.color[i] = v < 180.0f ? v : 180.0f;
  }
  const Vec3 d = light_position - centre;
  const float inverse = 1.0f / d.length();
  // A light exactly at the centre has no direction; its inverse length is infinite and the +z axis
  // stands in.
  out.direction = std::isfinite(inverse) ? d * inverse : Vec3{0, 0, 1};
  out.position = light_position;
  out.luminance = luminance_of(out.color);
  return out;
}

std::optional<EdgeLightCandidate> sun_candidate(const engine::Color& color, float strength, Vec3 direction,
                                                Vec3 centre) {
  if (!(strength > 0.0f)) return std::nullopt;
  const float inverse = 1.0f / direction.length();
  // Normalises again here, and falls back to straight up for a direction of zero or infinite
  // length.
  const Vec3 dir = std::isfinite(inverse) && inverse > 0.0f ? direction * inverse : Vec3{0, 1, 0};
  EdgeLightCandidate out;
  const float c[3] = {color.r, color.g, color.b};
  // Unlike a point light, the colour is not divided by its luminance, so a darker sun colour gives
  // a weaker candidate. A channel of 1 reaches the cap of 100 at strength 2000.
  for (std::size_t i = 0; i < 3; ++i) out.color[i] = std::min(c[i] * strength * 0.05f, 100.0f);
  out.direction = dir;
  // A sun has no place of its own, so this point 24 units away serves as the end of the wall test.
  // Walls farther off than that do not shade the actor.
  out.position = centre + dir * 24.0f;
  out.luminance = luminance_of(out.color);
  return out;
}

ActorEdgeLights choose_edge_lights(std::vector<EdgeLightCandidate> candidates, Vec3 centre, const WallGrid& grid) {
  // Sorts on keys because a plain > on floats is no strict weak ordering once a NaN is among them,
  // and `std::stable_sort` requires one. Equal candidates keep the order in which they were
  // gathered.
  std::stable_sort(candidates.begin(), candidates.end(), [](const EdgeLightCandidate& a, const EdgeLightCandidate& b) {
    return total_order_key(a.luminance) > total_order_key(b.luminance);
  });
  ActorEdgeLights out;
  int accepted = 0;
  for (const EdgeLightCandidate& c : candidates) {
    if (accepted == 2) break;
    // Walls are tested only now, strongest first, so the costly walk stops after two lights get
    // through. A blocked light gives its place to the next; places left over stay black.
    if (segment_blocked(grid, centre, c.position)) continue;
    if (accepted == 0) {
      out.color0 = c.color;
      out.direction0 = arr(c.direction);
    } else {
      out.color1 = c.color;
      out.direction1 = arr(c.direction);
    }
    ++accepted;
  }
  return out;
}

CharacterRimUniform edge_light_uniform(const ActorEdgeLights& lights, const CharacterSurfaceSettings& settings,
                                       SurfaceClass surface_class, float alpha_cutoff) {
  // Switching the edge light off only zeroes the strength; colours and directions are still filled
  // in.
  const float strength = settings.enabled ? settings.strength * class_factor(surface_class) : 0.0f;
  CharacterRimUniform u;
  u.source0 = {lights.color0[0], lights.color0[1], lights.color0[2], static_cast<float>(settings.debug)};
  u.source1 = {lights.color1[0], lights.color1[1], lights.color1[2], 0};
  u.direction0 = {lights.direction0[0], lights.direction0[1], lights.direction0[2], 0};
  u.direction1 = {lights.direction1[0], lights.direction1[1], lights.direction1[2], 0};
  u.shape = {strength, settings.power, settings.wrap, alpha_cutoff};
  return u;
}

bool edge_light_settled(const CharacterRimUniform& current, const CharacterRimUniform& next) {
  // Shape and debug view must match exactly, so a changed setting is never held back by the
  // tolerances.
  if (!(current.shape == next.shape) || !(current.source0[3] == next.source0[3]) || !(current.source1[3] == 0.0f))
    return false;
  for (const auto* pair : {&current.source0, &current.source1}) {
    const auto& old = *pair;
    const auto& fresh = pair == &current.source0 ? next.source0 : next.source1;
    // Allows 12 percent of the larger colour plus a little for near black. A channel going from 10
    // to 11 stays under 0.12 * 11 + 0.001 = 1.321 and counts as settled; from 10 to 12 the limit
    // is 1.441 and it does not.
    const float limit = 0.12f * std::max(largest_abs(old, 3), largest_abs(fresh, 3)) + 0.001f;
    if (!(largest_change(old, fresh, 3) <= limit)) return false;
  }
  // For unit directions, 0.02 in a component is a turn of roughly one degree. The slots are
  // compared in place, so two different lights that trade ranks count as a change.
  if (!(largest_change(current.direction0, next.direction0, 4) <= 0.02f)) return false;
  if (!(largest_change(current.direction1, next.direction1, 4) <= 0.02f)) return false;
  return true;
}

EdgeLightScene gather_edge_light_scene(ecs::World& world) {
  EdgeLightScene out;
  const auto* look = world.get_resource<look::LookSettings>();
  const bool ray_traced = look && look->rt_active;
  engine::render::detail::for_each<const engine::PointLight&, const engine::GlobalTransform&,
                                   ecs::Opt<engine::InheritedVisibility>, ecs::Opt<engine::Visibility>,
                                   ecs::Has<look::HeroLight>, ecs::Opt<lights::EnvironmentSpill>,
                                   ecs::Has<raytrace::RtLightProxy>,
                                   ecs::Or<ecs::With<lights::GameLight>, ecs::With<lights::SpellLight>,
                                           ecs::With<lights::EnvironmentSpill>, ecs::With<look::HeroLight>>>(
      world, [&](auto item) {
        auto [light, global, inherited, visibility, hero, spill, proxy] = item;
        if (inherited && !inherited->visible) return;
        if (visibility && *visibility == engine::Visibility::Hidden) return;
        if (ray_traced && !proxy) return;
        EdgeLightScene::PointSource row{light, global.translation(), hero, std::nullopt};
        if (spill) row.anchor = spill->anchor;
        out.points.push_back(row);
      });
  auto consider_sun = [&](const engine::DirectionalLight& light, const engine::GlobalTransform& global,
                          const engine::InheritedVisibility* inherited, const engine::Visibility* visibility) {
    // The first sun that passes these tests is kept. A hidden one, or one without usable
    // illuminance, leaves the place open for the next.
    if (out.sun || (inherited && !inherited->visible) || (visibility && *visibility == engine::Visibility::Hidden))
      return;
    // `isnormal` turns away zero, NaN, infinity and subnormal values; the second test removes
    // negative ones.
    if (!std::isnormal(light.illuminance) || !(light.illuminance > 0.0f)) return;
    out.sun = EdgeLightScene::Sun{light.color, light.illuminance, global.affine.z_axis};
  };
  if (ray_traced)
    engine::render::detail::for_each<const engine::DirectionalLight&, const engine::GlobalTransform&,
                                     ecs::Opt<engine::InheritedVisibility>, ecs::Opt<engine::Visibility>,
                                     ecs::With<raytrace::RtSun>>(world, [&](auto item) {
      auto [light, global, inherited, visibility] = item;
      consider_sun(light, global, inherited, visibility);
    });
  else
    engine::render::detail::for_each<const engine::DirectionalLight&, const engine::GlobalTransform&,
                                     ecs::Opt<engine::InheritedVisibility>, ecs::Opt<engine::Visibility>,
                                     ecs::With<lights::Sun>>(world, [&](auto item) {
      auto [light, global, inherited, visibility] = item;
      consider_sun(light, global, inherited, visibility);
    });
  engine::render::detail::for_each<const entities::GameEntity&, const engine::GlobalTransform&>(world, [&](auto item) {
    auto [game, global] = item;
    // `try_emplace` keeps the first position when several entities carry the same id.
    out.actor_positions.try_emplace(game.id, global.translation());
  });
  return out;
}

ActorEdgeLights edge_lights_of(const ecs::World& world, const EdgeLightScene& sources, const WallGrid& grid,
                               std::uint32_t id) {
  std::optional<Vec3> position;
  if (const auto* scene = world.get_resource<SceneState>())
    for (const HostEntity& e : scene->entities)
      if (e.id == id) {
        position = Vec3{e.x, e.height, e.z};
        break;
      }
  // The gathered entity positions are only a fallback for an id that the scene state does not
  // list.
  if (!position)
    if (auto it = sources.actor_positions.find(id); it != sources.actor_positions.end()) position = it->second;
  if (!position) return ActorEdgeLights{};
  const Vec3 centre = *position + Vec3{0, 0.9f, 0};
  std::vector<EdgeLightCandidate> candidates;
  for (const EdgeLightScene::PointSource& row : sources.points) {
    if (row.anchor) {
      const auto* anchor = world.get<v2a_env::EnvironmentLightAnchor>(*row.anchor);
      const auto* anchor_global = world.get<engine::GlobalTransform>(*row.anchor);
      if (anchor && anchor_global && anchor->kind <= 2) {
        const Vec3 facing = anchor_global->affine.z_axis;
        // Skips a spill when the actor's centre is not clearly on the side its anchor faces. If
        // the anchor is gone, lacks a transform or has a kind above 2, this test does not apply
        // and the spill counts like any other light.
        if (!(facing.dot(centre - anchor_global->translation()) > 0.02f)) continue;
      }
    }
    if (auto c = point_light_candidate(row.light, row.position, centre, row.hero)) candidates.push_back(*c);
  }
  if (sources.sun)
    if (auto c = sun_candidate(sources.sun->color, sources.sun->strength, sources.sun->direction, centre))
      candidates.push_back(*c);
  return choose_edge_lights(std::move(candidates), centre, grid);
}

const ActorEdgeLights& shown_edge_lights(EdgeLightState& state, const ecs::World& world, const EdgeLightScene& sources,
                                         std::uint32_t id) {
  // The returned reference survives later insertions into the map, but not the erasing of its
  // record at the start of an update.
  auto [found, added] = state.shown.try_emplace(id);
  EdgeLightState::Shown& shown = found->second;
  // `added` is checked first because a new record starts at frame 0 and would otherwise pass for
  // one already worked out if the counter were 0 as well.
  if (!added && shown.frame == state.frame) return shown.lights;
  const ActorEdgeLights fresh = edge_lights_of(world, sources, state.grid, id);
  // The tolerances are those of a material's sources, compared under one shape.
  const CharacterSurfaceSettings same;
  // Compares with the lights on show, not with last frame's fresh ones. A slow drift therefore
  // adds up until it passes the tolerance, instead of slipping by in small steps.
  if (added || !edge_light_settled(edge_light_uniform(shown.lights, same, SurfaceClass::Other, 0.0f),
                                   edge_light_uniform(fresh, same, SurfaceClass::Other, 0.0f)))
    shown.lights = fresh;
  shown.frame = state.frame;
  return shown.lights;
}

void update_character_edge_lights(ecs::World& world) {
  if (!world.get_resource<EdgeLightState>()) world.insert_resource(EdgeLightState{});
  if (!world.get_resource<EdgeLightStats>()) world.insert_resource(EdgeLightStats{});
  auto& state = world.resource_mut<EdgeLightState>();
  auto& stats = world.resource_mut<EdgeLightStats>();
  // Cleared before the early return below, so that a frame without rim materials does not leave
  // the previous frame's sources behind.
  state.frame_sources.reset();
  ++state.frame;
  // A record last asked for in frame 10 is kept through frame 130 and dropped in frame 131.
  std::erase_if(state.shown, [&](const auto& kv) { return kv.second.frame + 120 < state.frame; });
  if (const auto* upload = world.get_resource<level::LevelUpload>()) {
    std::vector<StructureRect> rects;
    // While the environment is off the rectangles stay empty, so the structures' own level
    // triangles count as walls again; the changed list triggers the rebuild.
    if (const auto* env = world.get_resource<v2a_env::V2aEnvState>(); env && env->enabled) rects = env->structure_rects;
    if (refresh_wall_grid(state.grid, *upload, rects)) ++stats.grid_builds;
  }
  const auto* cache = world.get_resource<SurfaceCache>();
  auto* materials = world.get_resource<engine::Assets<RimMaterial>>();
  if (!cache || cache->entries.empty() || !materials) return;
  const CharacterSurfaceSettings settings = world.get_resource<CharacterSurfaceSettings>()
                                                ? world.resource<CharacterSurfaceSettings>()
                                                : CharacterSurfaceSettings{};
  // Rim materials all of whose passes are hidden keep their last sources.
  std::unordered_map<engine::UntypedAssetId, bool> shown;
  engine::render::detail::for_each<const engine::MeshMaterial3d<RimMaterial>&, ecs::Opt<engine::InheritedVisibility>,
                                   ecs::With<CharacterRimPass>>(world, [&](auto item) {
    auto [m, inherited] = item;
    // Several passes can share one material, and a single visible one is enough to keep it
    // updated. A pass without inherited visibility counts as hidden.
    shown[engine::UntypedAssetId(m.handle.id())] |= inherited && inherited->visible;
  });
  // The frame's light sources, read once (and kept for the crowd's rim passes).
  const EdgeLightScene& sources = state.frame_sources.emplace(gather_edge_light_scene(world));
  for (const auto& [key, entry] : cache->entries) {
    if (!entry.rim) continue;
    const auto seen = shown.find(engine::UntypedAssetId(entry.rim->id()));
    // A material with no pass in the map is still updated; only one whose passes were all found
    // hidden is skipped.
    if (seen != shown.end() && !seen->second) continue;
    const CharacterRimUniform next = edge_light_uniform(shown_edge_lights(state, world, sources, entry.entity_id),
                                                        settings, entry.surface_class, entry.alpha_cutoff);
    const RimMaterial* current = materials->get(*entry.rim);
    // An exact comparison is enough, as `shown_edge_lights` has already applied the tolerances and
    // returns identical values while nothing moved. Mutable access is taken only for a material
    // that really differs.
    if (!current || current->extension.edge_light == next) continue;
    if (RimMaterial* m = materials->get_mut(entry.rim->id())) {
      m->extension.edge_light = next;
      ++stats.material_writes;
    }
  }
}

}  // namespace skarvendel_host::app::character_material

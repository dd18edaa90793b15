/*
 * Decides in each run whether something stands between the main camera and the hero, and turns
 * that yes or no into a strength that moves gradually. `classify_occluders` gathers camera and
 * hero, puts the visible sources to `source_covers` until one says yes, passes the answer to
 * `step_fade` and packs the result into `FadeState::uniform`. Triangle shapes are built when a
 * segment first crosses a source's box and stay cached by mesh id until an event drops them. It
 * needs the frame's global transforms and bounds, and both the layer assignment and the render
 * world's extraction read what it leaves in `FadeState`.
 */
#include "app/look/occlusion_fade/cover_test.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "app/world/camera/camera.hpp"
#include "app/look/occlusion_fade/occlusion_fade.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "app/frame/scene_state.hpp"
#include "app/world/occlusion_fade_shown.hpp"
#include "engine/render/world_query.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::occlusion_fade {

namespace {

// Gives a flat box some depth. A wall with no thickness would clip the segment to a single point,
// the direction handed to `segment_triangle` would be zero and its determinant test would reject
// the hit. Grown, the same wall leaves a stretch at least 0.2 deep.
constexpr float kBoxGrowth = 0.1f;
constexpr float kDepthGuard = 0.03f;
constexpr std::uint32_t kMaxMarch = 4096;
constexpr std::uint64_t kMaxCells = 4096;

// Casting a float that is NaN or outside the 32-bit range to an integer is undefined, hence the
// explicit cases. The constant 2147483647.0f rounds to 2^31 as a float, so `>=` catches 2^31
// itself, and the largest float that reaches the cast is 2147483520.
std::int32_t saturate_cell(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

float component(engine::Vec3 v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }

}  // namespace

// Copies the usable triangles out of the mesh and indexes them in a grid over x and z; y plays no
// part in the cell. The result is shared as const, so a changed mesh gets a new shape instead of
// an edit to this one.
std::shared_ptr<const OccluderShape> build_occluder_shape(const engine::Mesh& mesh) {
  if (mesh.primitive_topology() != engine::PrimitiveTopology::TriangleList || mesh.data_released()) return nullptr;
  auto positions = mesh.attribute_values<engine::Vec3>(engine::Mesh::ATTRIBUTE_POSITION);
  if (!positions) return nullptr;
  auto shape = std::make_shared<OccluderShape>();
  const std::size_t vertex_count = positions->size();
  const engine::Indices* indices = mesh.indices();
  // Without an index list the vertices are taken in threes in their stored order.
  const std::size_t index_count = indices ? indices->len() : vertex_count;
  auto index = [&](std::size_t i) -> std::uint32_t {
    return indices ? indices->get(i) : static_cast<std::uint32_t>(i);
  };
  float min_x = 0, max_x = 0, min_z = 0, max_z = 0;
  // Written as `t + 2 < index_count` so that a count of 0 or 1 cannot wrap below zero. Leftover
  // indices that do not fill a triangle are ignored.
  for (std::size_t t = 0; t + 2 < index_count; t += 3) {
    const std::uint32_t i0 = index(t), i1 = index(t + 1), i2 = index(t + 2);
    if (i0 >= vertex_count || i1 >= vertex_count || i2 >= vertex_count) continue;
    const std::array<engine::Vec3, 3> tri{(*positions)[i0], (*positions)[i1], (*positions)[i2]};
    bool finite = true;
    // One infinite or NaN vertex would spoil the bounds and with them the cell size of the whole
    // mesh, so its triangle is left out before the bounds are touched.
    for (const auto& v : tri) finite = finite && std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
    if (!finite) continue;
    for (const auto& v : tri) {
      // Bounds start at the first vertex of the first accepted triangle, recognisable because the
      // triangle is pushed only after this loop. Starting from the zeros above would pull the
      // origin in: a mesh from x = 100 to 110 would count as 110 wide instead of 10.
      if (shape->triangles.empty() && &v == &tri[0]) {
        min_x = max_x = v.x;
        min_z = max_z = v.z;
      }
      min_x = std::min(min_x, v.x);
      max_x = std::max(max_x, v.x);
      min_z = std::min(min_z, v.z);
      max_z = std::max(max_z, v.z);
    }
    shape->triangles.push_back(tri);
  }
  const float extent = shape->triangles.empty() ? 0.0f : std::max(max_x - min_x, max_z - min_z);
  // About 64 cells along the longer side, but no cell under 0.25. A mesh 64 wide gets cells of 1;
  // one 8 wide would get 0.125 and is raised to 0.25. An empty shape also gets 0.25, so the
  // divisions by `cell` never meet zero.
  shape->cell = std::max(extent / 64.0f, 0.25f);
  // The grid stores indices into `triangles`. A triangle is listed in the cells its x/z bounding
  // rectangle touches, so the same index can turn up in several cells and the reader has to drop
  // repeats.
  for (std::uint32_t k = 0; k < shape->triangles.size(); ++k) {
    const auto& t = shape->triangles[k];
    const float lo_x = std::min({t[0].x, t[1].x, t[2].x}), hi_x = std::max({t[0].x, t[1].x, t[2].x});
    const float lo_z = std::min({t[0].z, t[1].z, t[2].z}), hi_z = std::max({t[0].z, t[1].z, t[2].z});
    const std::int32_t x0 = saturate_cell(std::floor(lo_x / shape->cell)),
                       x1 = saturate_cell(std::floor(hi_x / shape->cell));
    const std::int32_t z0 = saturate_cell(std::floor(lo_z / shape->cell)),
                       z1 = saturate_cell(std::floor(hi_z / shape->cell));
    const std::uint64_t cells = (std::uint64_t(std::int64_t(x1) - x0) + 1) * (std::uint64_t(std::int64_t(z1) - z0) + 1);
    if (cells > kMaxCells) continue;
    for (std::int32_t z = z0; z <= z1; ++z)
      for (std::int32_t x = x0; x <= x1; ++x) shape->grid[{x, z}].push_back(k);
  }
  return shape;
}

// Narrows [0, 1] axis by axis to the part between the two planes of that axis. Going from x = 0 to
// 10 against a box from 4 to 6 leaves 0.4 to 0.6. A start inside the box keeps u0 at 0, and an end
// inside keeps u1 at 1.
std::optional<std::pair<float, float>> clip_segment(engine::Vec3 a, engine::Vec3 b, engine::Vec3 min,
                                                    engine::Vec3 max) {
  float u0 = 0, u1 = 1;
  const engine::Vec3 d = b - a;
  for (int i = 0; i < 3; ++i) {
    const float s = component(a, i), dir = component(d, i), lo = component(min, i), hi = component(max, i);
    // An axis with almost no movement cannot be divided by; the segment then either stays between
    // the planes throughout or misses the box.
    if (std::fabs(dir) < 1e-9f) {
      if (s < lo || s > hi) return std::nullopt;
      continue;
    }
    float t0 = (lo - s) / dir, t1 = (hi - s) / dir;
    // A segment running towards the negative side meets the high plane first, so the two are put
    // in order.
    if (t0 > t1) std::swap(t0, t1);
    u0 = std::max(u0, t0);
    u1 = std::min(u1, t1);
    if (u0 > u1) return std::nullopt;
  }
  return std::pair{u0, u1};
}

// Solves for the two edge weights u and v and the position s along `d`. `d` is the whole step to
// the segment's end, not a unit vector, which is why s is a fraction of the segment. The
// determinant is tested by magnitude, so both faces of a triangle count.
std::optional<float> segment_triangle(engine::Vec3 a, engine::Vec3 d, const std::array<engine::Vec3, 3>& t) {
  const engine::Vec3 e1 = t[1] - t[0], e2 = t[2] - t[0];
  const engine::Vec3 q = d.cross(e2);
  const float det = e1.dot(q);
  if (std::fabs(det) < 1e-9f) return std::nullopt;
  const engine::Vec3 w = a - t[0];
  const float u = w.dot(q) / det;
  // Written as a negation so that a NaN weight is rejected too.
  if (!(u >= 0 && u <= 1)) return std::nullopt;
  const engine::Vec3 r = w.cross(e1);
  const float v = d.dot(r) / det;
  if (v < 0 || u + v > 1) return std::nullopt;
  const float s = e2.dot(r) / det;
  if (!(s > 0 && s < 1)) return std::nullopt;
  return s;
}

bool source_covers(const CoverView& view, const engine::Aabb& local_box, const engine::GlobalTransform& global,
                   const std::function<const OccluderShape*()>& shape_of) {
  const engine::Aabb box = world_box(local_box, global);
  const engine::Vec3 grow{kBoxGrowth, kBoxGrowth, kBoxGrowth};
  const engine::Vec3 lo = box.min() - grow, hi = box.max() + grow;
  bool asked = false;
  const OccluderShape* shape = nullptr;
  std::optional<engine::Affine3> inverse;
  // One covered height is enough, and the first accepted hit ends the search.
  for (const float h : {0.35f, 0.8f, 1.25f}) {
    const engine::Vec3 target{view.hero_position.x, view.hero_position.y + h, view.hero_position.z};
    const auto range = clip_segment(view.camera, target, lo, hi);
    if (!range) continue;
    // None is a valid answer, so a separate flag remembers that the question was put; testing
    // `shape` for null would ask again at the next height.
    if (!asked) {
      shape = shape_of();
      asked = true;
    }
    if (!shape) {
      // With no triangles to test, crossing the grown box is enough, provided the ungrown box
      // reaches above the hero's floor height.
      if (box.max().y > view.hero_floor) return true;
      continue;
    }
    if (!inverse) inverse = global.affine.inverse();
    const engine::Vec3 seg = target - view.camera;
    // Only the stretch inside the box goes into mesh coordinates, where triangles and grid live.
    // An affine map keeps proportions along a line, so the fraction s found there marks the same
    // point on the stretch in the world.
    const engine::Vec3 a = inverse->transform_point(view.camera + seg * range->first);
    const engine::Vec3 b = inverse->transform_point(view.camera + seg * range->second);
    const engine::Vec3 d = b - a;
    // Steps of half a cell, measured in x and z only. A stretch 3 long over cells of 0.25 gives 24
    // steps and 25 samples. A vertical stretch has a run of 0 and keeps n = 1, its two ends.
    const float run = std::sqrt(d.x * d.x + d.z * d.z) / (shape->cell * 0.5f);
    std::uint32_t n = 1;
    if (std::isfinite(run) && run > 0)
      n = static_cast<std::uint32_t>(std::min<double>(std::ceil(double(run)), kMaxMarch));
    if (n == 0) n = 1;
    // Both sets start afresh for each height, since a triangle missed by one segment can be hit by
    // the next.
    std::unordered_set<CellKey, CellKeyHash> cells;
    std::unordered_set<std::uint32_t> tested;
    for (std::uint32_t k = 0; k <= n; ++k) {
      const engine::Vec3 p = a + d * (float(k) / float(n));
      const std::int32_t cx = saturate_cell(std::floor(p.x / shape->cell));
      const std::int32_t cz = saturate_cell(std::floor(p.z / shape->cell));
      // Between two samples the segment can cut across the corner of a cell that no sample falls
      // in. Going from (0, 0) to (1, 1) it passes (1, 0) or (0, 1), and the four side neighbours
      // include both.
      const CellKey around[5] = {{cx, cz}, {cx - 1, cz}, {cx + 1, cz}, {cx, cz - 1}, {cx, cz + 1}};
      for (const CellKey& c : around) {
        if (!cells.insert(c).second) continue;
        auto it = shape->grid.find(c);
        if (it == shape->grid.end()) continue;
        for (std::uint32_t t : it->second) {
          if (!tested.insert(t).second) continue;
          const auto s = segment_triangle(a, d, shape->triangles[t]);
          if (!s) continue;
          const engine::Vec3 point = global.transform_point(a + d * *s);
          // Triangles come in grid order, not by distance, so a hit that is too low or not far
          // enough in front does not end the search; a later one may still qualify.
          if (point.y > view.hero_floor && (view.hero_centre - point).dot(view.forward) > kDepthGuard) return true;
        }
      }
    }
  }
  return false;
}

// Strength moves in a straight line: with dt = 0.016 it gains 0.08 a frame and is full on the
// 13th. After the cover is lost it stands still while `clear_time` fills, 0.112 after seven such
// frames, and begins to fall on the eighth, when the hold is reached. A cover found meanwhile
// resets the hold, so a brief gap does not make the fade flicker.
void step_fade(FadeState& state, bool covered_now, float dt) {
  if (covered_now) {
    state.clear_time = 0;
    state.covered = true;
    state.strength = std::min(state.strength + dt / kFadeTime, 1.0f);
    return;
  }
  state.clear_time = std::min(state.clear_time + dt, kCoverHold);
  if (state.clear_time >= kCoverHold) state.covered = false;
  if (!state.covered) state.strength = std::max(state.strength - dt / kFadeTime, 0.0f);
}

namespace {

// The strength as the modules below the fade read it.
void publish_strength(ecs::World& world, float strength) {
  if (auto* shown = world.get_resource_mut<OcclusionFadeShown>(); shown && shown->strength != strength)
    shown->strength = strength;
}

}  // namespace

void classify_occluders(ecs::World& world) {
  auto* state = world.get_resource_mut<FadeState>();
  auto* shapes = world.get_resource_mut<OccluderShapes>();
  if (!state || !shapes) return;
  // Events are read before the early return below, so shapes of changed meshes are dropped even
  // while no cover test runs. The next segment that crosses such a source's box builds the shape
  // again.
  if (auto* events = world.get_resource<ecs::Messages<engine::AssetEvent<engine::Mesh>>>()) {
    using K = engine::AssetEvent<engine::Mesh>::Kind;
    for (const auto* e : shapes->mesh_events.read(*events))
      if (e->kind == K::Modified || e->kind == K::Removed) shapes->shapes.erase(e->id);
  }
  const auto* scene = world.get_resource<SceneState>();
  const HostEntity* hero = scene ? local_hero_record(*scene) : nullptr;
  const auto* mode = world.get_resource<render_mode::RenderMode>();
  const auto* rig = world.get_resource<camera::CameraRig>();
  // A missing render mode or camera rig does not forbid the fade; a missing scene does.
  const bool allowed = scene && scene->in_game == 1 && (!mode || mode->mode == 0) && (!rig || !rig->first_person);
  engine::GlobalTransform camera_global{};
  int cameras = 0;
  engine::render::detail::for_each<const engine::GlobalTransform&, ecs::With<camera::MainCamera>>(
      world, [&](const engine::GlobalTransform& global) {
        ++cameras;
        camera_global = global;
      });
  // Exactly one main camera is required. With none or several there is no single view to test, and
  // the fade resets.
  const engine::GlobalTransform* camera = cameras == 1 ? &camera_global : nullptr;
  const float town = std::clamp(state->town_share, 0.0f, 1.0f);
  const engine::Vec3 c = camera ? camera->translation() : engine::Vec3{};
  auto& buffers = world.resource_mut<engine::Assets<engine::ShaderStorageBuffer>>();
  // Without a view to test, the fade drops to nothing at once, skipping the hold and the fade out.
  // The town share and camera position are still written, because the shader splits the town art
  // without any cover and recognises the main view by that position.
  if (!camera || !hero || !allowed) {
    state->covered = false;
    state->strength = 0;
    state->clear_time = 0;
    state->active = 0;
    state->uniform = {{c.x, c.y, c.z, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {town, 0, 0, 0}};
    fade_buffer_handle(*state, buffers);
    publish_strength(world, state->strength);
    return;
  }
  const engine::Vec3 p{hero->x, hero->height, hero->z};
  // The camera looks along its own negative z axis. Transforming it as a vector leaves the
  // translation out, and normalising removes any scale.
  const engine::Vec3 f = (camera->affine.transform_vector({0, 0, 1}) * -1.0f).normalize_or_zero();
  state->active = 1;
  state->camera_position = c;
  state->hero_centre = p + engine::Vec3{0, 0.75f, 0};
  state->camera_forward = f;
  // Anything that ends within 0.25 of her feet, such as the ground or a low step, does not count
  // as cover. With feet at 10 the floor is 10.25 and the centre 10.75.
  state->hero_floor = p.y + 0.25f;
  const CoverView view{c, f, p, state->hero_centre, state->hero_floor};
  const auto* meshes = world.get_resource<engine::Assets<engine::Mesh>>();
  bool covered_now = false;
  engine::render::detail::for_each<const engine::Mesh3d&, const engine::GlobalTransform&, const engine::Aabb&,
                                   const engine::InheritedVisibility&, ecs::With<OccluderSource>>(
      world, [&](auto item) {
        // The return ends only this item's callback, so after the first cover the remaining
        // sources are passed over here.
        if (covered_now) return;
        auto [mesh, global, box, inherited] = item;
        if (!inherited.visible) return;
        const auto id = mesh.handle.id();
        auto shape_of = [&]() -> const OccluderShape* {
          auto it = shapes->shapes.find(id);
          if (it == shapes->shapes.end()) {
            const engine::Mesh* m = meshes ? meshes->get(id) : nullptr;
            // A null shape is stored as well, so a mesh that yields none is not tried again for
            // each segment or frame, only after an event has dropped its entry.
            it = shapes->shapes.emplace(id, m ? build_occluder_shape(*m) : nullptr).first;
          }
          return it->second.get();
        };
        covered_now = source_covers(view, box, global, shape_of);
      });
  const bool was = state->covered;
  const auto* time = world.get_resource<engine::Time>();
  step_fade(*state, covered_now, time ? time->delta_secs() : 0.0f);
  if (state->covered != was)
    module_logger(kModule)->info("occlusion fade: hero {}", state->covered ? "covered" : "in the open");
  const float a = std::clamp(state->strength, 0.0f, 1.0f);
  // Smooths the start and end of the fade: a strength of 0.25 becomes 0.15625, while 0, 0.5 and 1
  // stay put. Only the uniform gets the eased value; `state->strength` stays linear because
  // `step_fade` adds to it, and it is the linear one that is published.
  const float eased = 3 * a * a - 2 * a * a * a;
  const engine::Vec3 h = state->hero_centre;
  state->uniform = {
      {c.x, c.y, c.z, eased}, {h.x, h.y, h.z, 1.15f}, {state->hero_floor, 0.3f, 0.03f, 0.12f}, {town, 0, 0, 0}};
  fade_buffer_handle(*state, buffers);
  publish_strength(world, state->strength);
}

}  // namespace skarvendel_host::app::occlusion_fade

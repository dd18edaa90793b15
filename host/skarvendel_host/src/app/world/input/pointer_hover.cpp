/*
 * Finds the tile and the entity under a pointer ray, and builds the rays and matrices that picking
 * needs. `pick_pointer_hover` takes mesh hits sorted nearest first: it meets the ground, fixes the
 * tile, walks the hits for an entity, and then lets pick boxes fill in or override the result. The
 * walk also sets the distance limit for the boxes, so it has to run before them.
 * `texture_opaque_at` and `sprite_opaque_near` give the opacity answer of the kind a hit carries
 * in `sprite_opaque`. No state outlives a call.
 */
#include "app/world/input/pointer_hover.hpp"

#include "app/world/input/pick_services.hpp"
#include "app/world/input/pick_tests.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace skarvendel_host::app::input {

namespace {

constexpr std::uint8_t kMissile = 5, kItem = 4, kObject = 3;
constexpr std::uint8_t kNotPickable = HostEntityFlagDead | HostEntityFlagHidden | HostEntityFlagLocalHero;

// The two door predicates differ in the axis their pick box is thin along: x for this one, z for
// the other.
bool door_one_way(std::uint32_t type) { return type == 1 || type == 42 || type == 74 || type == 105; }
bool door_other_way(std::uint32_t type) { return type == 2 || type == 43 || type == 75 || type == 106; }
bool is_door(const HostEntityEntry& e) { return e.kind == kObject && (door_one_way(e.type) || door_other_way(e.type)); }

// A floor that saturates and maps NaN to 0.
std::int32_t tile_of(float v) {
  if (!(v == v)) return 0;
  const double f = std::floor(static_cast<double>(v));
  if (f <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  if (f >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(f);
}

// The entity's pick box: lift above its position and half extents; none for kinds without a box.
struct Box {
  engine::Vec3 centre, half;
};
std::optional<Box> pick_box(const HostEntityEntry& e) {
  if (e.flags & kNotPickable) return std::nullopt;
  const engine::Vec3 at{e.x, e.height, e.z};
  // The centre is lifted by the half height, so the box stands on the entity's position: at height
  // 0 it spans y 0 to 1.6.
  if (e.kind <= 2) return Box{at + engine::Vec3{0, 0.8f, 0}, {0.45f, 0.8f, 0.45f}};
  if (e.kind != kObject) return std::nullopt;
  if (is_door(e) && e.animation == 2) return std::nullopt;  // an open door
  if (door_one_way(e.type)) return Box{at + engine::Vec3{0, 1.6f, 0}, {0.12f, 1.6f, 0.8f}};
  if (door_other_way(e.type)) return Box{at + engine::Vec3{0, 1.6f, 0}, {0.8f, 1.6f, 0.12f}};
  return Box{at + engine::Vec3{0, 0.45f, 0}, {0.48f, 0.45f, 0.48f}};
}

// The ray's entry distance into the box, when it meets it ahead of the origin.
std::optional<float> ray_box(const engine::Ray3d& ray, const Box& box) {
  // Starting `near` at 0 drops boxes wholly behind the origin, whose `far` is negative, and gives
  // distance 0 when the origin is inside the box.
  float near = 0.0f, far = std::numeric_limits<float>::infinity();
  const float o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
  const float d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
  const float c[3] = {box.centre.x, box.centre.y, box.centre.z};
  const float h[3] = {box.half.x, box.half.y, box.half.z};
  for (int i = 0; i < 3; ++i) {
    const float lo = c[i] - h[i], hi = c[i] + h[i];
    // A ray parallel to this pair of faces never crosses them, so it only has to start between
    // them. Dividing by a zero direction could give NaN.
    if (std::abs(d[i]) < 1e-12f) {
      if (o[i] < lo || o[i] > hi) return std::nullopt;
      continue;
    }
    // Example: from y 10 straight down onto a box from 0 to 1.6, t0 = 10 and t1 = 8.4; after the
    // swap the ray enters at 8.4 and leaves at 10.
    float t0 = (lo - o[i]) / d[i], t1 = (hi - o[i]) / d[i];
    if (t0 > t1) std::swap(t0, t1);
    near = std::max(near, t0);
    far = std::min(far, t1);
    if (near > far) return std::nullopt;
  }
  return near;
}

// The result points into the caller's span and lasts only as long as that does.
const HostEntityEntry* find(std::span<const HostEntityEntry> entities, std::uint32_t id) {
  for (const HostEntityEntry& e : entities)
    if (e.id == id) return &e;
  return nullptr;
}

// The nearest entity whose box the ray meets before `limit`, of the kinds `keep` allows.
template <class Keep>
std::optional<std::pair<std::uint32_t, float>> nearest_box(const engine::Ray3d& ray,
                                                           std::span<const HostEntityEntry> entities, float limit,
                                                           Keep keep) {
  std::optional<std::pair<std::uint32_t, float>> best;
  for (const HostEntityEntry& e : entities) {
    if (!keep(e)) continue;
    const auto box = pick_box(e);
    if (!box) continue;
    const auto t = ray_box(ray, *box);
    // Both comparisons are strict: a box met exactly at the limit does not count, and on a tie the
    // earlier entity stays.
    if (t && *t < limit && (!best || *t < best->second)) best = std::pair{e.id, *t};
  }
  return best;
}

}  // namespace

bool crowd_box_pickable(const HostEntityEntry& entry, bool door, std::span<const std::uint32_t> crowd) {
  return (door && entry.kind == 1) || std::find(crowd.begin(), crowd.end(), entry.id) != crowd.end();
}

PointerHover pick_pointer_hover(const engine::Ray3d& ray, std::span<const PointerHit> hits,
                                std::span<const HostEntityEntry> entities, const HoverScene& scene) {
  PointerHover out;
  // The ground plane y = 0.
  float ground = std::numeric_limits<float>::infinity();
  std::optional<engine::Vec3> ground_point;
  // A ray almost level with the ground would meet it absurdly far away or not at all, so it gets
  // no ground point and `ground` stays infinite.
  if (std::abs(ray.direction.y) > 0.0001f) {
    // Example: from y 10 with direction y -0.5 the plane is met at t = 20. A negative t lies
    // behind the origin.
    const float t = -ray.origin.y / ray.direction.y;
    if (std::isfinite(t) && t > 0) {
      ground = t;
      ground_point = ray.get_point(t);
    }
  }
  // Walls faded for the hero: geometry met before the ray's closest approach to the hero is not there.
  float faded_before = 0;
  if (scene.faded_hero) {
    const float t = std::max(0.0f, (*scene.faded_hero - ray.origin).dot(ray.direction));
    // Walls are ignored only when the ray passes within 1.5 of the hero's point; otherwise
    // `faded_before` stays 0 and all geometry counts.
    if ((ray.get_point(t) - *scene.faded_hero).length() <= 1.5f) faded_before = t;
  }
  const auto geometry = [&](const PointerHit& h) { return h.entity == 0 && !(h.distance < faded_before); };

  // The tile: a raised level surface met before the ground, else the ground point's.
  const PointerHit* raised = nullptr;
  for (const PointerHit& h : hits)
    if (geometry(h)) {
      // The first geometry that counts decides alone: if it lies below 0.5, a higher surface
      // behind it is not considered.
      if (h.point.y >= 0.5f) raised = &h;
      break;
    }
  if (raised && raised->distance < ground) {
    engine::Vec3 p = raised->point;
    // Moves the point 0.05 into the solid, against the horizontal normal, since a hit on a side
    // face lies right on a tile border. With a face at x = 5 and normal (-1, 0, 0) the point goes
    // to 5.05, so rounding cannot put it in tile 4. A level top has length 0 here and is not
    // moved.
    const float len = std::sqrt(raised->normal.x * raised->normal.x + raised->normal.z * raised->normal.z);
    if (len > 0) {
      p.x -= 0.05f * raised->normal.x / len;
      p.z -= 0.05f * raised->normal.z / len;
    }
    out.tile_x = tile_of(p.x);
    out.tile_y = tile_of(p.z);
  } else if (ground_point) {
    out.tile_x = tile_of(ground_point->x);
    out.tile_y = tile_of(ground_point->z);
  }
  const float raised_limit = raised ? raised->distance : std::numeric_limits<float>::infinity();

  // The nearest entity mesh the ray meets. An item counts only before raised geometry, and where its
  // sprite is opaque (or, untested, within its small box); blocking geometry ends the search and limits
  // the boxes.
  float limit = ground;
  std::optional<std::pair<std::uint32_t, float>> accepted;
  for (const PointerHit& h : hits) {
    if (h.entity == 0) {
      if (h.blocks && geometry(h)) {
        // Replaces the ground distance as the limit for the boxes, and entities behind this hit
        // are not looked at.
        limit = h.distance;
        break;
      }
      continue;
    }
    const HostEntityEntry* e = find(entities, h.entity);
    // A skipped hit does not end the walk, so an entity behind a missile or behind the local hero
    // can still be picked.
    if (!e || (e->flags & kNotPickable) || e->kind == kMissile) continue;
    if (e->kind == kItem) {
      if (h.distance >= raised_limit) continue;
      if (h.sprite_opaque) {
        if (!*h.sprite_opaque) continue;
      } else if (std::abs(h.point.x - e->x) > 0.48f || std::abs(h.point.y - e->height) > 0.95f ||
                 std::abs(h.point.z - e->z) > 0.48f) {
        continue;
      }
    }
    // Stops before any blocking geometry was met, so `limit` is still the ground distance for an
    // accepted mesh.
    accepted = std::pair{e->id, h.distance};
    break;
  }

  const auto any = [](const HostEntityEntry&) { return true; };
  const auto monsters = [](const HostEntityEntry& e) { return e.kind == 1; };
  if (!accepted) {
    // Items and missiles pass `any` but get no box from `pick_box`, so an item can be picked only
    // through its mesh hit.
    accepted = nearest_box(ray, entities, limit, any);
    if (accepted) {
      const HostEntityEntry* e = find(entities, accepted->first);
      // Here a monster wins even when its box lies behind the door's, as long as it is within
      // `limit`.
      if (e && is_door(*e))
        if (auto monster = nearest_box(ray, entities, limit, monsters)) accepted = monster;
    }
  } else {
    // Crowd-drawn entities have no mesh to hit, and a door yields to a monster in it.
    const HostEntityEntry* e = find(entities, accepted->first);
    // After a mesh hit a box must be strictly nearer than the mesh to win, unlike the case above,
    // where the door's own box sets no bound.
    const bool door = e && is_door(*e);
    const auto crowd_or_monster = [&](const HostEntityEntry& c) { return crowd_box_pickable(c, door, scene.crowd); };
    if (door || !scene.crowd.empty())
      if (auto box = nearest_box(ray, entities, std::min(accepted->second, limit), crowd_or_monster)) accepted = box;
  }
  if (accepted) out.entity = accepted->first;
  return out;
}

std::optional<bool> texture_opaque_at(const engine::Mesh& mesh, const engine::Image& image,
                                      const engine::RayMeshHit& hit) {
  const auto uvs = mesh.attribute_values<engine::Vec2>(engine::Mesh::ATTRIBUTE_UV_0);
  if (!uvs) return std::nullopt;
  const engine::Indices* indices = mesh.indices();
  std::size_t corner[3];
  for (std::size_t k = 0; k < 3; ++k) {
    // Triangle 7 takes corners 21, 22 and 23. Without an index buffer these are the vertex numbers
    // themselves.
    const std::size_t at = static_cast<std::size_t>(hit.triangle_index) * 3 + k;
    if (indices && at >= indices->len()) return std::nullopt;
    corner[k] = indices ? indices->get(at) : at;
    if (corner[k] >= uvs->size()) return std::nullopt;
  }
  // The barycentric weights blend the corners' coordinates into the one at the hit point.
  const engine::Vec2 uv = (*uvs)[corner[0]] * hit.barycentric.x + (*uvs)[corner[1]] * hit.barycentric.y +
                          (*uvs)[corner[2]] * hit.barycentric.z;
  return sprite_opaque_near(image, uv);
}

engine::Ray3d third_person_ray(const engine::Ray3d& ray, engine::Vec3 anchor) {
  const engine::Vec3 target = anchor + engine::Vec3{0, 0.55f, 0};
  // With a direction of unit length the dot product is the distance to the closest approach: a
  // target 6 ahead moves the start to 5.65.
  const float t = (target - ray.origin).dot(ray.direction) - 0.35f;
  if (!(t > 0)) return ray;
  engine::Ray3d out = ray;
  out.origin = ray.get_point(t);
  return out;
}

bool occlusion_fade_shows(float amount) {
  const float a = std::clamp(amount, 0.0f, 1.0f);
  // Smoothstep easing crosses one half at 0.5, where the strict test is still false; 0.6 gives 1.8
  // x 0.36 = 0.648 and is true.
  return (3.0f - 2.0f * a) * a * a > 0.5f;
}

std::optional<bool> sprite_opaque_near(const engine::Image& image, engine::Vec2 uv) {
  using F = engine::TextureFormat;
  const std::uint32_t w = image.width(), h = image.height();
  if (w == 0 || h == 0 || !image.data) return std::nullopt;
  const bool four_bytes = image.format == F::Rgba8Unorm || image.format == F::Rgba8UnormSrgb ||
                          image.format == F::Bgra8Unorm || image.format == F::Bgra8UnormSrgb;
  if (!four_bytes) return sprite_hit_test(w, h, uv.x, uv.y, image);
  // Checked once for the whole base level: 64 x 32 needs 8192 bytes. More data is accepted, so
  // smaller mip levels may follow.
  if (image.data->size() < std::size_t{w} * h * 4) return std::nullopt;
  const HitPixel hit{tile_of(uv.x * static_cast<float>(w)), tile_of(uv.y * static_cast<float>(h))};
  for (std::int32_t j = -2; j <= 2; ++j)
    if (sprite_alpha_near(hit, w, h, *image.data, j)) return true;
  return false;
}

std::optional<engine::Ray3d> camera_ray(const engine::Affine3& world_from_view, const engine::Mat4& clip_from_view,
                                        engine::Vec2 size, engine::Vec2 pointer) {
  // Each of these is a divisor below. The negated form also turns away a NaN size.
  if (!(size.x > 0) || !(size.y > 0) || clip_from_view.x_axis.x == 0 || clip_from_view.y_axis.y == 0)
    return std::nullopt;
  // Maps pixels to -1..1 with y turned upwards: in an 800 x 600 view the pointer (600, 150)
  // becomes (0.5, 0.5).
  const float nx = 2.0f * pointer.x / size.x - 1.0f, ny = 1.0f - 2.0f * pointer.y / size.y;
  const float vx = nx / clip_from_view.x_axis.x, vy = ny / clip_from_view.y_axis.y;
  // A perspective matrix takes w from the view depth, so this element is not 0. Its rays share the
  // camera's origin and fan out; otherwise they run parallel and the origin shifts instead.
  const bool perspective = clip_from_view.z_axis.w != 0.0f;
  const engine::Vec3 origin = perspective ? engine::Vec3{0, 0, 0} : engine::Vec3{vx, vy, 0};
  const engine::Vec3 direction = perspective ? engine::Vec3{vx, vy, -1} : engine::Vec3{0, 0, -1};
  return engine::Ray3d::from(world_from_view.transform_point(origin), world_from_view.transform_vector(direction));
}

engine::Mat4 projection_for_view(engine::Projection projection, engine::Vec2 size) {
  if (projection.is_perspective())
    projection.perspective_values.aspect_ratio = std::max(size.x, 1.0f) / std::max(size.y, 1.0f);
  return projection.clip_from_view();
}

std::array<float, 16> view_projection(const engine::Affine3& world_from_view, const engine::Mat4& clip_from_view,
                                      engine::Vec2 ui) {
  // Written column by column; the offsets in the last column are multiplied by w and so survive
  // the later division. For 640 x 480 the corner (1, 1) maps to x = 320 + 320 = 640 and y = -240 +
  // 240 = 0.
  const engine::Mat4 scale{{ui.x / 2, 0, 0, 0}, {0, -ui.y / 2, 0, 0}, {0, 0, 1, 0}, {ui.x / 2, ui.y / 2, 0, 1}};
  return (scale * clip_from_view * engine::Mat4::from_affine(world_from_view.inverse())).to_cols_array();
}

}  // namespace skarvendel_host::app::input

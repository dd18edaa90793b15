/*
 * Works out which mesh entities each camera sees. A camera's projection and transform become a
 * clip matrix, whose rows give the six planes of its Frustum; check_visibility then tests the
 * meshes' boxes against the stored planes. update_frusta therefore has to run first, or culling
 * uses the previous planes. Both systems gather their changes while iterating and write them
 * afterwards, and only where a value differs.
 */
#include "engine/render/visibility.hpp"

#include <algorithm>
#include <cmath>

#include "engine/render/camera.hpp"
#include "engine/render/world_query.hpp"

namespace engine::inline render {

Mat4 Projection::clip_from_view() const {
  if (kind == Kind::Perspective) {
    const auto& p = perspective_values;
    const float f = 1.0f / std::tan(p.fov_y * 0.5f);
    const float aspect = p.aspect_ratio > 0 ? p.aspect_ratio : 1.0f;
    const float a = p.near / (p.far - p.near), b = p.near * p.far / (p.far - p.near);
    // The braces hold columns. Depth is reversed, 1 at the near plane and 0 at the far one: near 1
    // and far 101 give a = 0.01 and b = 1.01, so z = -1 yields 1 and z = -101 yields 0.
    return {{f / aspect, 0, 0, 0}, {0, f, 0, 0}, {0, 0, a, -1}, {0, 0, b, 0}};
  }
  const auto& o = orthographic_values;
  const float w = o.area_width > 0 ? o.area_width : 1.0f, h = o.area_height > 0 ? o.area_height : 1.0f;
  const float depth = o.far - o.near;
  // Same reversed depth as above, but linear in z and with w fixed at 1.
  return {{2 / w, 0, 0, 0}, {0, 2 / h, 0, 0}, {0, 0, 1 / depth, 0}, {0, 0, o.far / depth, 1}};
}

Mat4 clip_from_world(const Projection& projection, const GlobalTransform& camera) {
  return projection.clip_from_view() * Mat4::from_affine(camera.affine.inverse());
}

Frustum Frustum::from_clip_from_world(const Mat4& m) {
  const Vec4 r0 = m.row(0), r1 = m.row(1), r2 = m.row(2), r3 = m.row(3);
  Frustum f;
  // A point is inside when its product with each plane is not negative. The first four bound x and
  // y by w; with reversed depth r3 - r2 is the near plane and r2 the far one.
  f.planes = {r3 + r0, r3 - r0, r3 + r1, r3 - r1, r3 - r2, r2};
  for (auto& p : f.planes) {
    const float n = p.truncate().length();
    // Unit normals make the products distances; a plane without a normal is left unscaled.
    if (n > 0) p = p * (1.0f / n);
  }
  return f;
}

bool Frustum::contains_point(Vec3 p) const {
  return std::all_of(planes.begin(), planes.end(), [&](const Vec4& pl) { return pl.truncate().dot(p) + pl.w >= 0; });
}

bool Frustum::intersects_obb(const Aabb& box, const Affine3& world) const {
  const Vec3 c = world.transform_point(box.center);
  const Vec3 ax = world.x_axis * box.half_extents.x, ay = world.y_axis * box.half_extents.y,
             az = world.z_axis * box.half_extents.z;
  for (auto& pl : planes) {
    const Vec3 n = pl.truncate();
    // The box's half-width along the normal. With reach 1, a centre 0.5 behind the plane still
    // counts as touching. A box outside near a corner can pass too, when no single plane excludes
    // it.
    const float reach = std::fabs(n.dot(ax)) + std::fabs(n.dot(ay)) + std::fabs(n.dot(az));
    if (n.dot(c) + pl.w + reach < 0) return false;
  }
  return true;
}

void update_frusta(ecs::World& w) {
  std::vector<std::pair<ecs::Entity, Frustum>> updates;
  detail::for_each<ecs::Entity, const Projection&, const GlobalTransform&, const Frustum&>(w, [&](auto item) {
    auto [e, projection, global, current] = item;
    const Frustum f = Frustum::from_clip_from_world(clip_from_world(projection, global));
    if (!(f == current)) updates.emplace_back(e, f);
  });
  for (auto& [e, f] : updates) *w.get_mut<Frustum>(e) = f;
}

void check_visibility(ecs::World& w) {
  struct Candidate {
    ecs::Entity entity;
    const GlobalTransform* transform;
    const Aabb* box;
    const RenderLayers* layers;
    bool culled = true;
    bool seen = false;
  };
  // Holds pointers into components, so nothing may be written to the world until the views are
  // done.
  std::vector<Candidate> candidates;
  detail::for_each<ecs::Entity, const InheritedVisibility&, const GlobalTransform&, ecs::Opt<Aabb>,
                   ecs::Opt<RenderLayers>, ecs::Has<NoFrustumCulling>, ecs::With<Mesh3d>>(w, [&](auto item) {
    auto [e, inherited, global, box, layers, unculled] = item;
    if (inherited.visible) candidates.push_back({e, &global, box, layers, !unculled});
  });
  const RenderLayers default_layers;
  std::vector<std::pair<ecs::Entity, VisibleEntities>> views;
  detail::for_each<ecs::Entity, const Camera&, const Frustum&, const VisibleEntities&, ecs::Opt<RenderLayers>,
                   ecs::Has<Camera3d>>(w, [&](auto item) {
    auto [cam, camera, frustum, current, camera_layers, is_3d] = item;
    // Stays empty for inactive or non-3D cameras, which clears a list left from before.
    VisibleEntities visible;
    // 3D meshes are drawn by 3D cameras.
    if (camera.is_active && is_3d) {
      const RenderLayers& cl = camera_layers ? *camera_layers : default_layers;
      for (auto& c : candidates) {
        if (!(c.layers ? *c.layers : default_layers).intersects(cl)) continue;
        // Meshes without an Aabb cannot be tested and count as in view.
        if (c.culled && c.box && !frustum.intersects_obb(*c.box, c.transform->affine)) continue;
        visible.entities.push_back(c.entity);
        c.seen = true;
      }
    }
    if (!(visible == current)) views.emplace_back(cam, std::move(visible));
  });
  // Seen flags by entity index, for the pass over every mesh entity's ViewVisibility.
  std::vector<std::uint8_t> seen_by_index;
  for (auto& c : candidates) {
    if (!c.seen) continue;
    // The low 32 bits of the entity serve as its index.
    const auto index = static_cast<std::uint32_t>(c.entity.bits);
    if (seen_by_index.size() <= index) seen_by_index.resize(index + 1, 0);
    seen_by_index[index] = 1;
  }
  std::vector<std::pair<ecs::Entity, bool>> flags;
  // Covers meshes that never became candidates as well, so hidden ones lose their flag.
  detail::for_each<ecs::Entity, const ViewVisibility&, ecs::With<Mesh3d>>(w, [&](auto item) {
    auto [e, vis] = item;
    const auto index = static_cast<std::uint32_t>(e.bits);
    const bool seen = index < seen_by_index.size() && seen_by_index[index];
    if (vis.visible != seen) flags.emplace_back(e, seen);
  });
  for (auto& [e, v] : views) *w.get_mut<VisibleEntities>(e) = std::move(v);
  for (auto& [e, seen] : flags) w.get_mut<ViewVisibility>(e)->visible = seen;
}

}  // namespace engine::inline render

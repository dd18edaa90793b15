#include "engine/picking/ray_cast.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ecs/query.hpp"
#include "engine/asset/assets.hpp"
#include "engine/mesh/skinning.hpp"
#include "engine/transform/transform.hpp"

namespace engine::inline picking {

std::optional<Ray3d> Ray3d::from(Vec3 origin, Vec3 direction) {
  const Vec3 d = direction.normalize_or_zero();
  if (d.length_squared() == 0 || !std::isfinite(d.x + d.y + d.z)) return std::nullopt;
  return Ray3d{origin, d};
}

namespace {

// Distance along the ray (in units of its direction's length) to the triangle, with the weights of
// the second and third vertex (Moller-Trumbore).
std::optional<std::array<float, 3>> ray_triangle(Vec3 o, Vec3 d, Vec3 a, Vec3 b, Vec3 c, Backfaces backfaces) {
  const Vec3 e1 = b - a, e2 = c - a;
  const Vec3 p = d.cross(e2);
  const float det = e1.dot(p);
  constexpr float eps = 1e-12f;
  if (backfaces == Backfaces::Cull ? det < eps : std::fabs(det) < eps) return std::nullopt;
  const float inv = 1.0f / det;
  const Vec3 s = o - a;
  const float u = s.dot(p) * inv;
  if (u < 0 || u > 1) return std::nullopt;
  const Vec3 q = s.cross(e1);
  const float v = d.dot(q) * inv;
  if (v < 0 || u + v > 1) return std::nullopt;
  const float t = e2.dot(q) * inv;
  if (!(t >= 0)) return std::nullopt;
  return std::array<float, 3>{t, u, v};
}

// Whether the ray (in the box's space) meets the box at a distance of at least zero.
bool ray_meets_box(Vec3 o, Vec3 d, const Aabb& box) {
  const Vec3 lo = box.min(), hi = box.max();
  float near = 0, far = std::numeric_limits<float>::infinity();
  const float os[3] = {o.x, o.y, o.z}, ds[3] = {d.x, d.y, d.z}, los[3] = {lo.x, lo.y, lo.z},
              his[3] = {hi.x, hi.y, hi.z};
  for (int i = 0; i < 3; ++i) {
    if (std::fabs(ds[i]) < 1e-30f) {
      if (os[i] < los[i] || os[i] > his[i]) return false;
      continue;
    }
    float t0 = (los[i] - os[i]) / ds[i], t1 = (his[i] - os[i]) / ds[i];
    if (t0 > t1) std::swap(t0, t1);
    near = std::max(near, t0);
    far = std::min(far, t1);
    if (near > far) return false;
  }
  return true;
}

// The nearest hit on the triangles of `indices` (or of consecutive vertices) over `positions`.
std::optional<RayMeshHit> ray_triangles(std::span<const Vec3> positions, const Indices* indices, const Ray3d& ray,
                                        Backfaces backfaces) {
  const std::size_t n = indices ? indices->len() : positions.size();
  std::optional<RayMeshHit> best;
  for (std::size_t i = 0; i + 2 < n; i += 3) {
    std::uint32_t v[3];
    for (int k = 0; k < 3; ++k) v[k] = indices ? indices->get(i + k) : static_cast<std::uint32_t>(i + k);
    if (v[0] >= positions.size() || v[1] >= positions.size() || v[2] >= positions.size()) continue;
    const Vec3 a = positions[v[0]], b = positions[v[1]], c = positions[v[2]];
    auto hit = ray_triangle(ray.origin, ray.direction, a, b, c, backfaces);
    if (!hit || (best && (*hit)[0] >= best->distance)) continue;
    const auto [t, u, w] = *hit;
    best = RayMeshHit{ray.get_point(t),
                      (b - a).cross(c - a).normalize_or_zero(),
                      {1 - u - w, u, w},
                      t,
                      static_cast<std::uint32_t>(i / 3)};
  }
  return best;
}

bool is_testable(const Mesh& mesh) {
  return mesh.primitive_topology() == PrimitiveTopology::TriangleList && !mesh.data_released();
}

}  // namespace

std::optional<RayMeshHit> ray_mesh_intersection(const Mesh& mesh, const Ray3d& ray, Backfaces backfaces) {
  if (!is_testable(mesh)) return std::nullopt;
  auto positions = mesh.attribute_values<Vec3>(Mesh::ATTRIBUTE_POSITION);
  if (!positions) return std::nullopt;
  return ray_triangles(*positions, mesh.indices(), ray, backfaces);
}

std::vector<std::pair<ecs::Entity, RayMeshHit>> MeshRayCast::cast_ray(const Ray3d& ray,
                                                                      const MeshRayCastSettings& settings) {
  std::vector<std::pair<ecs::Entity, RayMeshHit>> hits;
  auto* meshes = world_.get_resource<Assets<Mesh>>();
  if (!meshes) return hits;
  using Items =
      ecs::Query<ecs::Entity, const Mesh3d&, const GlobalTransform&, ecs::Opt<Aabb>, ecs::Opt<InheritedVisibility>,
                 ecs::Opt<ViewVisibility>, ecs::Opt<SkinnedMesh>, ecs::Opt<SkinPalette>>;
  ecs::QueryState<ecs::Entity, const Mesh3d&, const GlobalTransform&, ecs::Opt<Aabb>, ecs::Opt<InheritedVisibility>,
                  ecs::Opt<ViewVisibility>, ecs::Opt<SkinnedMesh>, ecs::Opt<SkinPalette>>
      qs(world_);
  Items q(world_, qs, 0, world_.current_tick());
  for (auto [e, mesh3d, global, box, inherited, in_view, skin, drawn] : q) {
    if (settings.visibility == RayCastVisibility::Visible && !(inherited && inherited->visible)) continue;
    if (settings.visibility == RayCastVisibility::VisibleInView && !(in_view && in_view->visible)) continue;
    if (settings.filter && !settings.filter(e)) continue;
    const Mesh* mesh = meshes->get(mesh3d.handle);
    if (!mesh) continue;
    // The ray in the mesh's space; its direction keeps the world length of a unit step, so that hit
    // distances are found in the mesh's units and measured again in the world.
    const Affine3 local_from_world = global.affine.inverse();
    const Vec3 o = local_from_world.transform_point(ray.origin), d = local_from_world.transform_vector(ray.direction);
    if (box && !ray_meets_box(o, d, *box)) continue;
    // A skinned mesh is tested as it is drawn: posed by this frame's palette of the skinning pass, in the
    // entity's space (where its Aabb follows the pose too); without a palette, in its bind pose.
    std::optional<RayMeshHit> hit;
    std::optional<std::vector<Vec3>> posed;
    if (skin && drawn && is_testable(*mesh)) {
      std::vector<Mat4> palette = drawn->matrices;
      for (Mat4& m : palette) m = Mat4::from_affine(local_from_world) * m;
      posed = skinned_positions(*mesh, palette);
    }
    if (posed)
      hit = ray_triangles(*posed, mesh->indices(), Ray3d{o, d}, settings.backfaces);
    else
      hit = ray_mesh_intersection(*mesh, Ray3d{o, d}, settings.backfaces);
    if (!hit) continue;
    const Vec3 world_point = global.affine.transform_point(hit->point);
    const Affine3 normal_matrix = global.affine.normal_matrix();
    hit->normal = normal_matrix.transform_vector(hit->normal).normalize_or_zero();
    hit->point = world_point;
    hit->distance = (world_point - ray.origin).dot(ray.direction);
    hits.emplace_back(e, *hit);
  }
  std::stable_sort(hits.begin(), hits.end(),
                   [](const auto& a, const auto& b) { return a.second.distance < b.second.distance; });
  for (std::size_t i = 0; i < hits.size(); ++i) {
    const bool stop = settings.early_exit_test ? settings.early_exit_test(hits[i].first) : true;
    if (stop) {
      hits.resize(i + 1);
      break;
    }
  }
  return hits;
}

}  // namespace engine::inline picking

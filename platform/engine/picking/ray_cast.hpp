#pragma once
// Ray casts against the meshes of the world (spawned scenes included), on the CPU.
//   MeshRayCast rays(world);
//   auto hits = rays.cast_ray(Ray3d::from(origin, direction));   // nearest first
//   if (!hits.empty()) { hits[0].first /* entity */; hits[0].second.distance; hits[0].second.triangle_index; }
// Every entity with Mesh3d and GlobalTransform whose mesh is a triangle list with positions readable in
// the main world is tested (skinned meshes as drawn, posed by their SkinPalette); its Aabb, when it has one,
// rules it out first. A hit gives the point and the face normal in world space, the distance along the ray (in
// world units), the triangle's index in the mesh (its first index / 3) and the barycentric
// coordinates. By default only entities visible in the hierarchy count, back faces are hit too, and
// the nearest hit alone is returned; the settings change that.

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "ecs/world.hpp"
#include "engine/math/math.hpp"
#include "engine/mesh/mesh.hpp"

namespace engine::inline picking {

struct Ray3d {
  Vec3 origin;
  Vec3 direction{0, 0, -1};  // unit length
  // A ray from `origin` along `direction` (made unit length; none for a zero direction).
  static std::optional<Ray3d> from(Vec3 origin, Vec3 direction);
  Vec3 get_point(float distance) const { return origin + direction * distance; }
};

struct RayMeshHit {
  Vec3 point;
  Vec3 normal;
  Vec3 barycentric;  // weights of the triangle's first, second and third vertex
  float distance = 0;
  std::uint32_t triangle_index = 0;
};

enum class RayCastVisibility : std::uint8_t { Any, Visible, VisibleInView };
enum class Backfaces : std::uint8_t { Cull, Include };

struct MeshRayCastSettings {
  RayCastVisibility visibility = RayCastVisibility::Visible;
  Backfaces backfaces = Backfaces::Include;
  // Entities to test (all when unset).
  std::function<bool(ecs::Entity)> filter;
  // Once a hit on an entity for which this holds is found, hits farther away are dropped (by default
  // every entity stops the ray: the nearest hit alone is returned).
  std::function<bool(ecs::Entity)> early_exit_test;
};

// The nearest hit of a ray given in the mesh's space.
std::optional<RayMeshHit> ray_mesh_intersection(const Mesh& mesh, const Ray3d& local_ray, Backfaces backfaces);

class MeshRayCast {
 public:
  explicit MeshRayCast(ecs::World& world) : world_(world) {}
  std::vector<std::pair<ecs::Entity, RayMeshHit>> cast_ray(const Ray3d& ray, const MeshRayCastSettings& settings = {});

 private:
  ecs::World& world_;
};

}  // namespace engine::inline picking

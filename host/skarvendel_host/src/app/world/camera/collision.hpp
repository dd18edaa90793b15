#pragma once
// The third-person camera's collision with the level: a cache of the level's triangles in a grid of unit
// cells of the ground plane (rebuilt when the level upload's revision changes), a sphere-against-triangles
// test that also keeps the sphere inside the level's horizontal extent, and the sweep from the point above
// the hero towards the wanted eye that gives how far the eye may stand (0.05 apart samples, refined by
// seven bisections).
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/frame/core/frame_views.hpp"
#include "engine/math/math.hpp"

namespace skarvendel_host::app::camera {

struct CameraCollisionCache {
  std::optional<std::pair<std::int64_t, std::int64_t>> last_origin;
  bool built = false;
  std::uint32_t revision = 0;
  std::vector<std::array<float, 9>> triangles;
  struct CellHash {
    std::size_t operator()(const std::pair<std::int32_t, std::int32_t>& c) const {
      return std::hash<std::uint64_t>()((std::uint64_t(std::uint32_t(c.first)) << 32) | std::uint32_t(c.second));
    }
  };
  std::unordered_map<std::pair<std::int32_t, std::int32_t>, std::vector<std::uint64_t>, CellHash> grid;
  bool bounds_valid = false;
  float min_x = 0, min_z = 0, max_x = 0, max_z = 0;
};

inline constexpr float kCameraSphereRadius = 0.1f;

// Refills the cache from the level's vertices and triangles; left-out triangles: an index past the
// vertices, a vertex with flag 0x01, 0x08 or 0x10, a corner that is not finite, a degenerate triangle, or
// one wider than 256 units in x or z.
void rebuild_collision_cache(CameraCollisionCache& cache, std::uint32_t revision,
                             std::span<const core::LevelMeshVertex> vertices, std::span<const std::uint32_t> indices);

// The sphere at p touches a cached triangle or leaves the level's horizontal extent.
bool camera_sphere_blocked(const CameraCollisionCache& cache, engine::Vec3 p, float radius);

// How far from `target` towards `wanted` the camera sphere (of radius 0.1 for the camera) moves freely.
float camera_free_distance(const CameraCollisionCache& cache, engine::Vec3 target, engine::Vec3 wanted,
                           float radius = kCameraSphereRadius);

// The squared distance from p to the closest point of triangle (a, b, c).
float point_triangle_distance_squared(engine::Vec3 p, engine::Vec3 a, engine::Vec3 b, engine::Vec3 c);

}  // namespace skarvendel_host::app::camera

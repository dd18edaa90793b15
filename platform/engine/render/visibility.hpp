#pragma once
// What each camera sees.
//   commands.spawn(Mesh3d{mesh}, MeshMaterial3d<StandardMaterial>{mat}, RenderLayers::layer(2));
//   commands.spawn(Camera3d{}, RenderLayers::layer(0).with(2));   // draws layers 0 and 2
// RenderLayers: the layers an entity is on, or a camera draws (absent: layer 0 alone). A camera draws
// an entity when their layers share one. Frustum: the six planes of a camera's view volume in world
// space, from its projection and GlobalTransform (PostUpdate, set UpdateFrusta, after CameraUpdate and
// TransformPropagate). check_visibility (PostUpdate, set CheckVisibility) gives each active 3D camera the
// mesh entities it draws in VisibleEntities and sets their ViewVisibility: an entity that is visible
// in the hierarchy, shares a layer with the camera and whose Aabb (placed by its GlobalTransform) is
// not wholly outside one of the planes; an entity without an Aabb, or with NoFrustumCulling, is not culled. Values are written
// only when they differ, so that a still scene reports no changes.

#include <cstdint>
#include <vector>

#include "ecs/world.hpp"
#include "engine/math/math.hpp"
#include "engine/mesh/mesh.hpp"
#include "engine/transform/transform.hpp"

namespace engine::inline render {

class RenderLayers {
 public:
  // Layer 0 alone.
  RenderLayers() : bits_{1} {}
  static RenderLayers layer(std::uint32_t n) { return none().with(n); }
  static RenderLayers none() {
    RenderLayers l;
    l.bits_.clear();
    return l;
  }
  RenderLayers with(std::uint32_t n) const {
    RenderLayers l = *this;
    if (l.bits_.size() <= n / 64) l.bits_.resize(n / 64 + 1, 0);
    l.bits_[n / 64] |= std::uint64_t{1} << (n % 64);
    return l;
  }
  RenderLayers without(std::uint32_t n) const {
    RenderLayers l = *this;
    if (n / 64 < l.bits_.size()) l.bits_[n / 64] &= ~(std::uint64_t{1} << (n % 64));
    l.trim();
    return l;
  }
  bool contains(std::uint32_t n) const { return n / 64 < bits_.size() && (bits_[n / 64] >> (n % 64) & 1); }
  bool intersects(const RenderLayers& o) const {
    for (std::size_t i = 0; i < bits_.size() && i < o.bits_.size(); ++i)
      if (bits_[i] & o.bits_[i]) return true;
    return false;
  }
  friend bool operator==(const RenderLayers& a, const RenderLayers& b) { return a.bits_ == b.bits_; }

 private:
  void trim() {
    while (!bits_.empty() && bits_.back() == 0) bits_.pop_back();
  }
  std::vector<std::uint64_t> bits_;
};

// Planes as (normal, distance): a point p is inside when normal . p + distance >= 0 for all six.
struct Frustum {
  std::array<Vec4, 6> planes{};
  // The planes of a clip_from_world matrix (depth from 0 at the far plane to 1 at the near one).
  static Frustum from_clip_from_world(const Mat4& clip_from_world);
  bool contains_point(Vec3 p) const;
  // False when the box, placed by `world_from_local`, lies wholly outside one plane.
  bool intersects_obb(const Aabb& box, const Affine3& world_from_local) const;
  friend bool operator==(const Frustum&, const Frustum&) = default;
};

// Marker: the entity is drawn by every camera that shares a layer with it, wherever its box lies (so that
// an entity kept out of sight still has its pipelines made).
struct NoFrustumCulling {};

struct VisibleEntities {
  std::vector<ecs::Entity> entities;  // in query order
  friend bool operator==(const VisibleEntities&, const VisibleEntities&) = default;
};

// The camera's clip_from_world: its projection after the inverse of its GlobalTransform.
struct Projection;
Mat4 clip_from_world(const Projection& projection, const GlobalTransform& camera);

void update_frusta(ecs::World& world);
void check_visibility(ecs::World& world);

}  // namespace engine::inline render

#pragma once
// What lies under the pointer in the 3D view, for the core's hover: the tile under the ground point (or
// under a raised level surface the ray meets first) and the entity whose sprite quad or pick box the ray
// meets first. `update_pointer_hover` writes them into the frame's input record each frame; without a
// hover from the host (no camera, pointer outside the window, not in the 3D view of a game) the record
// says so and the core uses its own hit test.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/math/math.hpp"
#include "engine/picking/ray_cast.hpp"
#include "engine/render/camera.hpp"
#include "hostinterface/host_api.hpp"

namespace skarvendel_host::app::input {

// A mesh the ray met: the core entity it shows (0 for level geometry), where and how far.
struct PointerHit {
  std::uint32_t entity = 0;
  engine::Vec3 point, normal;
  float distance = 0;
};

struct PointerHover {
  std::int32_t tile_x = -1, tile_y = -1;
  std::uint32_t entity = 0;
  bool has_tile() const { return tile_x >= 0 && tile_y >= 0; }
};

// The hover along `ray` from its mesh hits (nearest first) and the frame's entities.
PointerHover pick_pointer_hover(const engine::Ray3d& ray, std::span<const PointerHit> hits,
                                std::span<const HostEntity> entities);

// The ray from a camera at `world_from_view` with `clip_from_view` through the point `pointer` of a
// view of `size` logical pixels.
std::optional<engine::Ray3d> camera_ray(const engine::Affine3& world_from_view, const engine::Mat4& clip_from_view,
                                        engine::Vec2 size, engine::Vec2 pointer);

// The camera's projection for a view of `size` logical pixels: a perspective takes the view's aspect ratio.
engine::Mat4 projection_for_view(engine::Projection projection, engine::Vec2 size);

// The matrix that maps a world point to a pixel of the classic interface of `ui` pixels: S x P x V with
// V the inverse of the camera's world transform, P its clip-from-view matrix and S the viewport scale
// (x = (ndc.x + 1) W/2, y = (1 - ndc.y) H/2 after the division by w), column-major.
std::array<float, 16> view_projection(const engine::Affine3& world_from_view, const engine::Mat4& clip_from_view,
                                      engine::Vec2 ui);

}  // namespace skarvendel_host::app::input

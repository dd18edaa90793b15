#pragma once
// What lies under the pointer in the 3D view, for the core's hover: the tile under the ground point (or
// under a raised level surface the ray meets first) and the entity whose mesh or pick box the ray meets
// first. An item's sprite counts only where it is opaque; level geometry in front ends the search, except
// walls faded away from the hero. `update_pointer_hover` writes them into the frame's input record each frame; without a
// hover from the host (no camera, pointer outside the window, not in the 3D view of a game) the record
// says so and the core uses its own hit test.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/asset/image.hpp"
#include "engine/math/math.hpp"
#include "engine/picking/ray_cast.hpp"
#include "engine/render/camera.hpp"
#include "app/world/input/host_interface_services.hpp"
#include "host_interface/host_api.hpp"

namespace skarvendel_host::app::input {

// A mesh the ray met: the core entity it shows (0 for level geometry), where and how far.
struct PointerHit {
  std::uint32_t entity = 0;
  engine::Vec3 point, normal;
  float distance = 0;
  // An item's sprite near the hit: opaque or not; none when it cannot be tested (no image or texture
  // coordinates), and then the item's small box decides.
  std::optional<bool> sprite_opaque;
  bool blocks = false;  // level geometry that hides what lies behind it from the pick
};

// What the pick weighs besides the hits.
struct HoverScene {
  // While the occlusion fade shows: the local hero's point, raised; walls the ray meets before passing
  // near it are faded out and ignored.
  std::optional<engine::Vec3> faded_hero;
  // Entities the GPU crowd draws: no mesh of theirs is hit, so their boxes are tested over a mesh hit.
  std::span<const std::uint32_t> crowd;
};

struct PointerHover {
  std::int32_t tile_x = -1, tile_y = -1;
  std::uint32_t entity = 0;
  bool has_tile() const { return tile_x >= 0 && tile_y >= 0; }
};

// Whether an entity's pick box is tested over a mesh hit: one the GPU crowd draws, or a monster when the hit
// is a door (which yields to a monster standing in it).
bool crowd_box_pickable(const HostEntityEntry& entry, bool door, std::span<const std::uint32_t> crowd);

// The hover along `ray` from its mesh hits (nearest first) and the frame's entities.
PointerHover pick_pointer_hover(const engine::Ray3d& ray, std::span<const PointerHit> hits,
                                std::span<const HostEntityEntry> entities, const HoverScene& scene = {});

// Third-person mouse-look: the ray starts 0.35 before its closest approach to the rig's anchor raised
// by 0.55, when that lies ahead of the camera, so that nothing between the camera and the hero is picked.
engine::Ray3d third_person_ray(const engine::Ray3d& ray, engine::Vec3 anchor);

// Whether the occlusion fade at `amount` (0..1, eased) has faded the walls more than half.
bool occlusion_fade_shows(float amount);

// Whether a sprite has an opaque texel in the 5 x 5 block round the texture coordinate `uv` (8-bit RGBA
// read directly, other uncompressed formats pixel by pixel); none when it has no size or pixels.
std::optional<bool> sprite_opaque_near(const engine::Image& image, engine::Vec2 uv);
// The same at the texture coordinate of `mesh` where `hit` met it; none without coordinates there.
std::optional<bool> texture_opaque_at(const engine::Mesh& mesh, const engine::Image& image,
                                      const engine::RayMeshHit& hit);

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

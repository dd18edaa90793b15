#pragma once
// How a model's level errors are judged on screen: the pixel scale (pixels per unit of error) and the
// threshold of one entity as the active camera sees it.
//   unseen       with a box: outside one of the frustum's six half-spaces after the half extents grow to
//                1.25 e + 3 / max(a, 0.001) (a = the transform's largest axis length); without one, seen
//   threshold    `pixels`, four times that when unseen
//   pixel scale  perspective: a f / max(D - R, near) with D the depth of the box centre along the view (its
//                straight distance when unseen) and R = a |e|; orthographic: a x pixels per unit; any
//                other projection: infinite (the full mesh)
#include <array>
#include <optional>

#include "engine/math/math.hpp"

namespace skarvendel_host::app::model_lod {

enum class LodProjection { Perspective, Orthographic, Other };

struct LodCamera {
  LodProjection projection = LodProjection::Perspective;
  float focal = 0;            // perspective: focal_length_from_fov of the field of view and viewport height
  float near = 0.05f;         // perspective: max(near plane, 0.05)
  float pixels_per_unit = 0;  // orthographic: viewport height / max(area height, 0.001)
  engine::Vec3 position{}, forward{0, 0, -1};
  std::array<engine::Vec4, 6> half_spaces{};  // inward normal (x, y, z) and offset (w)
};

// An entity's world transform as basis columns and translation, and its local box when it has one.
struct LodPlacement {
  engine::Vec3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1}, translation{};
  std::optional<engine::Vec3> box_center, box_half_extents;
};

struct LodView {
  bool unseen = false;
  float threshold = 0;
  float pixel_scale = 0;
};

LodView lod_view(const LodCamera& camera, const LodPlacement& placement, float pixels);

}  // namespace skarvendel_host::app::model_lod

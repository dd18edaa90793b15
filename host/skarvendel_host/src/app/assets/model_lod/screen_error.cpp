/*
 * Works out, for one camera and one placement, how many pixels a unit of level error covers and
 * how many are tolerated. The box test runs first, because its result picks both the threshold and
 * the way distance is measured.
 */
#include "app/assets/model_lod/screen_error.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace skarvendel_host::app::model_lod {

LodView lod_view(const LodCamera& camera, const LodPlacement& p, float pixels) {
  using engine::Vec3;
  const float a = std::max({p.x.length(), p.y.length(), p.z.length()});
  const bool boxed = p.box_center && p.box_half_extents;
  Vec3 center = p.translation;
  float radius = 0;
  LodView view;
  if (boxed) {
    const Vec3 c = *p.box_center, e = *p.box_half_extents;
    center = p.x * c.x + p.y * c.y + p.z * c.z + p.translation;
    radius = a * e.length();
    const float margin = 3.0f / std::max(a, 0.001f);
    const Vec3 grown = e * 1.25f + Vec3{margin, margin, margin};
    for (const engine::Vec4& h : camera.half_spaces) {
      const Vec3 n = h.truncate();
      // The grown box's reach along n: with the centre at -5 from the plane and a reach of 4, the
      // sum is -1 and the box is out of view.
      const float r = std::abs(n.dot(p.x)) * grown.x + std::abs(n.dot(p.y)) * grown.y + std::abs(n.dot(p.z)) * grown.z;
      if (n.dot(center) + h.w + r <= 0) {
        view.unseen = true;
        break;
      }
    }
  }
  view.threshold = view.unseen ? 4.0f * pixels : pixels;
  constexpr float kInfinite = std::numeric_limits<float>::infinity();
  switch (camera.projection) {
    case LodProjection::Perspective: {
      const float f_len = camera.forward.length();
      const Vec3 forward = f_len > 0 ? camera.forward * (1.0f / f_len) : Vec3{0, 0, -1};
      // Something behind the camera has a negative depth, so an unseen box takes its straight
      // distance instead.
      const float distance =
          view.unseen ? (center - camera.position).length() : (center - camera.position).dot(forward);
      const float d = std::isnan(camera.near) ? distance - radius : std::max(distance - radius, camera.near);
      // With a = 2, focal 1000, distance 11 and radius 1, d is 10 and the scale 200.
      view.pixel_scale = d > 0 ? a * camera.focal / d : kInfinite;
      break;
    }
    case LodProjection::Orthographic: view.pixel_scale = a * camera.pixels_per_unit; break;
    case LodProjection::Other: view.pixel_scale = kInfinite; break;
  }
  return view;
}

}  // namespace skarvendel_host::app::model_lod

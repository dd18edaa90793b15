/*
 * Finds where a house has windows and doorways, and sizes the chamber behind a doorway.
 * `collect_apertures` tries its sources in a fixed order and returns at the first that yields
 * anything: the place's lights, the model's sockets, then for cottages the anchors scanned from
 * the model and finally a guess from its bounds. `chamber_box` works separately, fitting a box
 * within the model's bounds from the opening's threshold and normal.
 */
#include "app/look/v2a_env_art/house_details.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "app/look/v2a_env_art/prefetch.hpp"

namespace skarvendel_host::app::v2a_env_art {

namespace {

using v2a_env::LocalLightAnchor;
using v2a_env::LocalLightKind;
using v2a_env::Vec3;

// The sign as the manifest's own lights take it: NaN stays NaN, +-0 keep their sign.
float signum(float v) { return std::isnan(v) ? v : std::copysign(1.0f, v); }

// Points along the larger horizontal offset from the origin, with ties going to z: (3, 1, -2)
// gives +x and (2, 1, -2) gives -z. The passed sign function decides what a NaN offset yields.
Vec3 axis_normal(const Vec3& at, float (*sign)(float)) {
  if (std::fabs(at[0]) > std::fabs(at[2])) return {sign(at[0]), 0.0f, 0.0f};
  return {0.0f, 0.0f, sign(at[2])};
}

// Unlike `signum` this yields -1 or 1 even for NaN.
float sign_bit(float v) { return std::signbit(v) ? -1.0f : 1.0f; }

}  // namespace

HouseKind house_kind(std::string_view name) {
  if (name == "cathedral") return HouseKind::Cathedral;
  if (name == "forge") return HouseKind::Forge;
  if (name.size() >= 7 && name.starts_with("cottage")) return HouseKind::Cottage;
  return HouseKind::Other;
}

void aperture_from_light_anchor(std::vector<LocalLightAnchor> anchors, std::vector<DetailAperture>& out) {
  out.reserve(out.size() + anchors.size());
  for (const LocalLightAnchor& a : anchors) out.push_back({a.at, a.kind, axis_normal(a.at, sign_bit)});
}

std::vector<DetailAperture> collect_apertures(const v2a_env::Place& place, const v2a_env::EnvModel& model,
                                              const std::optional<std::filesystem::path>& model_path) {
  std::vector<DetailAperture> out;
  for (const LocalLightAnchor& light : place.lights)
    out.push_back({light.at, light.kind, axis_normal(light.at, signum)});
  if (!out.empty()) return out;
  if (model.contract) {
    for (const v2a_env::EnvSocket& s : model.contract->sockets) {
      LocalLightKind kind;
      if (s.purpose == "window")
        kind = LocalLightKind::Window;
      else if (s.purpose == "doorway")
        kind = LocalLightKind::Doorway;
      else
        continue;
      const float fx = s.direction[0], fz = s.direction[2];
      // A vertical or zero direction makes this infinite and a NaN stays NaN; both fall back to
      // the axis normal. A direction of (3, 5, 4) gives 0.2 and the normal (0.6, 0, 0.8).
      const float inv = 1.0f / std::sqrt(fx * fx + fz * fz);
      const Vec3 normal = std::isfinite(inv) && inv > 0.0f ? Vec3{fx * inv, 0.0f, fz * inv} : axis_normal(s.at, signum);
      out.push_back({s.at, kind, normal});
    }
    if (!out.empty()) return out;
  }
  if (house_kind(place.model) != HouseKind::Cottage) return out;
  if (model_path)
    if (auto anchors = prefetch_cached_list(*model_path, scan_cottage_body_anchors)) {
      aperture_from_light_anchor(std::move(*anchors), out);
      if (!out.empty()) return out;
    }
  const float k = 0.88f;
  const Vec3 lo{model.bounds_min[0] * k, model.bounds_min[1] * k, model.bounds_min[2] * k};
  const Vec3 hi{model.bounds_max[0] * k, model.bounds_max[1] * k, model.bounds_max[2] * k};
  // The height stays within 1.0-1.9: a shrunken top of 2.0 gives 1.65, and one of 3.0 gives 1.9.
  const float y = std::max(std::min(hi[1] - 0.35f, 1.9f), 1.0f);
  const float mid_x = (lo[0] + hi[0]) / 2.0f, mid_z = (lo[2] + hi[2]) / 2.0f;
  aperture_from_light_anchor({{{hi[0] + 0.18f, y, mid_z + 0.19f * (hi[2] - lo[2])}, LocalLightKind::Window},
                              {{mid_x - 0.19f * (hi[0] - lo[0]), y, hi[2] + 0.18f}, LocalLightKind::Doorway}},
                             out);
  return out;
}

ChamberBox chamber_box(const DoorwayOpening& o, const v2a_env::EnvModel& model) {
  const Vec3& p = o.threshold;
  const Vec3& n = o.normal;
  const Vec3 t{n[2], 0.0f, -n[0]};
  // fmin and fmax ignore a NaN operand, so the first valid corner replaces this start value. If
  // none is valid the NaN survives and the isnan tests below choose the opening's own size.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  float depth_max = nan, lat_min = nan, lat_max = nan;
  for (const float cx : {model.bounds_min[0], model.bounds_max[0]})
    for (const float cz : {model.bounds_min[2], model.bounds_max[2]}) {
      const Vec3 c{cx, 0.0f, cz};
      depth_max = std::fmax(depth_max, (p[0] - c[0]) * n[0] + (p[1] - c[1]) * n[1] + (p[2] - c[2]) * n[2]);
      const float lat = (c[0] - p[0]) * t[0] + (c[1] - p[1]) * t[1] + (c[2] - p[2]) * t[2];
      lat_min = std::fmin(lat_min, lat);
      lat_max = std::fmax(lat_max, lat);
    }
  ChamberBox box;
  const float lo = lat_min + 0.18f, hi = lat_max - 0.18f;
  // The divisor is twice the 0.55 used below, so the box plus a tenth of its width fits between
  // the margins.
  const float fit = (hi - lo) / 1.1f;
  box.width = std::isnan(fit) ? 2.0f * o.width : std::min(fit, 2.0f * o.width);
  const float a = lo + 0.55f * box.width, b = hi - 0.55f * box.width;
  // Keeps the box centred on the doorway where it can. For a lateral span of -0.8 to 3.2 and a
  // width of 2, a is 0.48 and b is 1.92, so the centre shifts to 0.48.
  box.centre = b >= a ? std::min(b, std::max(a, 0.0f)) : (lo + hi) / 2.0f;
  box.throat = std::min(0.2f * (depth_max - 0.18f), 0.25f);
  const float deep = (depth_max - 0.18f - box.throat) / 1.065f;
  box.length = std::isnan(deep) ? 2.0f * o.throat : std::min(2.0f * o.throat, deep);
  box.height = o.height;
  return box;
}

}  // namespace skarvendel_host::app::v2a_env_art

/*
 * Picks a detail level from the previous one, with a dead band that stops it from flickering
 * between two levels.
 */
#include "app/assets/model_lod/lod_select.hpp"

#include <algorithm>
#include <cmath>

namespace skarvendel_host::app::model_lod {

float focal_length_from_fov(float fov_y_radians, float height_pixels) {
  return height_pixels / (2.0f * std::tan(fov_y_radians / 2.0f));
}

std::size_t select_lod_with_hysteresis(float metric, std::size_t current, std::span<const float> thresholds,
                                       float hysteresis) {
  if (thresholds.empty()) return 0;
  const std::size_t last = thresholds.size() - 1;
  std::size_t i = std::min(current, last);
  if (current < last)
    while (i < last && metric > thresholds[i + 1] + hysteresis) ++i;
  while (i > 0 && metric < thresholds[i] - hysteresis) --i;
  return i;
}

std::size_t select_lod_by_error(std::span<const float> errors, std::size_t current, float threshold_pixels,
                                float coarsen_ratio, float pixel_scale) {
  if (errors.empty()) return 0;
  const std::size_t last = errors.size() - 1;
  const std::size_t cur = std::min(current, last);
  auto projected = [&](std::size_t k) { return errors[k] * pixel_scale; };
  // Walks finer past levels that are over the threshold or not finite; level 0 is accepted without
  // being tested.
  std::size_t i = cur;
  while (i > 0 && !(std::isfinite(projected(i)) && projected(i) <= threshold_pixels)) --i;
  if (i < cur || i == last) return i;
  // With threshold 1 and ratio 0.7, a next level projected at 0.8 is refused here, yet one already
  // in use at 0.8 stays.
  std::size_t k = cur;
  while (k < last && std::isfinite(projected(k + 1)) && projected(k + 1) <= threshold_pixels * coarsen_ratio) ++k;
  return k;
}

}  // namespace skarvendel_host::app::model_lod

#pragma once
// Level-of-detail choices shared by the host's modules; pure, allocation-free.
//   focal_length_from_fov       height / (2 tan(fov / 2)): the distance at which one world unit covers one pixel
//   select_lod_with_hysteresis  a level from ascending thresholds with a band of +-hysteresis around each
//   select_lod_by_error         a level from per-level errors projected to pixels, finer at once when the
//                               current one exceeds the threshold, coarser only within ratio x threshold
#include <cstddef>
#include <span>

namespace skarvendel_host::app::model_lod {

float focal_length_from_fov(float fov_y_radians, float height_pixels);

// Coarser while the metric passes the next threshold by more than `hysteresis`, then finer while it falls
// short of the current one by more than it; thresholds[0] is never read; 0 for an empty list.
std::size_t select_lod_with_hysteresis(float metric, std::size_t current, std::span<const float> thresholds,
                                       float hysteresis);

// errors[0] is the full mesh (always acceptable); projected(k) = errors[k] * pixel_scale. 0 for an empty list.
std::size_t select_lod_by_error(std::span<const float> errors, std::size_t current, float threshold_pixels,
                                float coarsen_ratio, float pixel_scale);

}  // namespace skarvendel_host::app::model_lod

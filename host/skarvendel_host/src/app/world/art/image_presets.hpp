#pragma once
// The three fixed image-load adjusters host modules pass with a load request
// (server.load_with_settings<engine::Image, engine::ImageLoaderSettings>(path, &preset)); what they do not
// set keeps the engine's defaults:
//   linear_data_image_settings      the texels are linear data, not sRGB colour; the sampler is kept
//   linear_clamp_sampler_settings   a linear sampler clamping u, v and w to the edge (level of detail
//                                   0..32, no comparison, anisotropy 1, no border colour)
//   linear_repeat_sampler_settings  the same repeating along u and v (w clamped)
// Functions of the settings alone: any thread, any number of requests.
#include "engine/asset/image.hpp"

namespace skarvendel_host::app::art {

void linear_data_image_settings(engine::ImageLoaderSettings& settings);
void linear_clamp_sampler_settings(engine::ImageLoaderSettings& settings);
void linear_repeat_sampler_settings(engine::ImageLoaderSettings& settings);

}  // namespace skarvendel_host::app::art

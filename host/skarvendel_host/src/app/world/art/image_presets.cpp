/*
 * Each preset edits the load settings it is given in place. The data preset clears just the sRGB
 * flag, while the two sampler presets replace the whole sampler, starting from one shared
 * descriptor.
 */
#include "app/world/art/image_presets.hpp"

namespace skarvendel_host::app::art {

namespace {

engine::ImageSamplerDescriptor linear_clamp() {
  engine::ImageSamplerDescriptor d;
  d.label = std::nullopt;
  d.address_mode_u = d.address_mode_v = d.address_mode_w = engine::AddressMode::ClampToEdge;
  d.mag_filter = d.min_filter = d.mipmap_filter = engine::FilterMode::Linear;
  d.lod_min_clamp = 0.0f;
  d.lod_max_clamp = 32.0f;
  d.compare = std::nullopt;
  d.anisotropy_clamp = 1;
  d.border_color = std::nullopt;
  return d;
}

}  // namespace

void linear_data_image_settings(engine::ImageLoaderSettings& settings) { settings.is_srgb = false; }

void linear_clamp_sampler_settings(engine::ImageLoaderSettings& settings) {
  settings.sampler = engine::ImageSampler{linear_clamp()};
}

void linear_repeat_sampler_settings(engine::ImageLoaderSettings& settings) {
  engine::ImageSamplerDescriptor d = linear_clamp();
  // Changes a copy returned by value, so the clamping preset is unaffected and the linear filters
  // carry over.
  d.address_mode_u = d.address_mode_v = engine::AddressMode::Repeat;
  settings.sampler = engine::ImageSampler{d};
}

}  // namespace skarvendel_host::app::art

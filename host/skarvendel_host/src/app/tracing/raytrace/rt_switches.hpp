#pragma once
// The ray-tracing switches: the requested on/off from "--rt" and SKARVENDEL_RT, the debug tokens of
// SKARVENDEL_RT_DEBUG, and the quality table with the lighting and denoiser values each quality gives.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "nerith_rt/denoise.hpp"
#include "varnel/realtime/settings.hpp"

namespace skarvendel_host::app::raytrace {

// Ray tracing is enabled at start when the command line asked for it, unless SKARVENDEL_RT is exactly
// "0" or "off" in any letter case (no trimming). `env` is the variable's value, empty when unset or not
// valid UTF-8.
bool requested_rt_enabled(bool requested, std::optional<std::string_view> env);
// The same with SKARVENDEL_RT read from the environment, only when ray tracing was requested.
bool requested_rt_enabled(bool requested);

// Whether `token` is one of the comma-separated, white-space-trimmed items of `list` (byte for byte,
// case-sensitive; empty items never match). A list that is not valid UTF-8 holds no token.
bool rt_debug_list_has(std::string_view list, std::string_view token);
// The same for SKARVENDEL_RT_DEBUG, read anew at every call.
bool rt_debug_has(std::string_view token);

// Everything that depends on the quality. `half_resolution`: the plain path traces one pixel of each
// 2 x 2 block a frame and the denoiser fills in the others.
struct RtQualityRow {
  bool restir;
  std::uint32_t primary_di_samples, secondary_di_samples, max_bounces;
  std::uint32_t denoiser_passes;
  std::uint32_t light_proxy_cap, integration_count;
  bool half_resolution;
};
inline constexpr std::array<RtQualityRow, 4> kRtQualityTable{{
    {false, 4, 1, 1, 3, 16, 32, true},
    {true, 4, 1, 1, 4, 32, 64, false},
    {true, 8, 2, 2, 5, 48, 128, false},
    {true, 16, 4, 3, 5, 64, 256, false},
}};

std::string_view rt_quality_name(std::uint8_t quality);  // "low" .. "ultra"; qualities above 3 count as 3

// The lighting settings the main camera gets at `quality`, with the debug tokens as `has` reports them
// ("restir" forces the ReSTIR path, "di2".."di16" raise the primary samples to at least that). Half
// resolution holds only on the plain path with the denoiser on (not "nodenoise"), which fills it in.
template <typename Has>
varnel::realtime::VarnelLighting lighting_for_quality(std::uint8_t quality, Has&& has) {
  const RtQualityRow& row = kRtQualityTable[quality < 4 ? quality : 3];
  varnel::realtime::VarnelLighting l;
  l.restir = row.restir || has("restir");
  l.primary_di_samples = row.primary_di_samples;
  for (auto [token, samples] : {std::pair{"di2", 2u}, {"di4", 4u}, {"di8", 8u}, {"di16", 16u}})
    if (has(token) && samples > l.primary_di_samples) l.primary_di_samples = samples;
  l.secondary_di_samples = row.secondary_di_samples;
  l.max_bounces = row.max_bounces;
  l.half_resolution = row.half_resolution && !l.restir && !has("nodenoise");
  l.confidence_weight_cap = 8.0f;
  l.world_cache_max_temporal_samples = 32.0f;
  l.world_cache_direct_light_sample_count = 32;
  l.world_cache_max_gi_ray_distance = 24.0f;
  l.world_cache_cell_updates_soft_target = 40000;
  l.world_cache_position_base_cell_size = 0.15f;
  l.world_cache_position_lod_scale = 15.0f;
  l.reset = true;
  return l;
}

// The denoiser's debug view from the tokens: 1 "albedo", 2 "normal", 3 "distance", 4 "input", the first
// of this order that is set; 0 for none.
template <typename Has>
std::uint32_t denoiser_debug_view(Has&& has) {
  std::uint32_t view = 1;
  for (const char* token : {"albedo", "normal", "distance", "input"}) {
    if (has(token)) return view;
    ++view;
  }
  return 0;
}

// The denoiser the main camera gets at `quality`: the quality's a-trous count, the debug view of the
// tokens, off with "nodenoise", its history started over.
template <typename Has>
nerith_rt::VarnelDenoiser denoiser_for_quality(std::uint8_t quality, Has&& has) {
  const RtQualityRow& row = kRtQualityTable[quality < 4 ? quality : 3];
  return nerith_rt::VarnelDenoiser{.atrous_iterations = row.denoiser_passes,
                                   .max_history_length = 32.0f,
                                   .min_blend_alpha = 0.04f,
                                   .moments_alpha = 0.2f,
                                   .luminance_phi = 4.0f,
                                   .normal_power = 64.0f,
                                   .depth_phi = 0.02f,
                                   .stabilization_alpha = 0.25f,
                                   .debug_view = denoiser_debug_view(has),
                                   .enabled = !has("nodenoise"),
                                   .reset = true};
}

}  // namespace skarvendel_host::app::raytrace

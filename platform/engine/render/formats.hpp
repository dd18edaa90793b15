#pragma once
// Texture formats, usages and samplers between the engine's assets and the GPU layer.

#include <optional>
#include <type_traits>

#include "engine/asset/image.hpp"
#include "gpu/sampler.hpp"
#include "gpu/types.hpp"

namespace engine::inline render::detail {

std::optional<gpu::Format> to_gpu_format(TextureFormat f);
std::optional<TextureFormat> from_gpu_format(gpu::Format f);
std::uint32_t to_gpu_usage(std::uint32_t usages, bool has_data);
// The image's sampler (the default one: nearest filtering, clamped to the edge).
gpu::SamplerDesc to_gpu_sampler(const ImageSampler& sampler);

// The bits of a usage set, whether it is held as a plain integer or as a flag type.
template <class U>
std::uint32_t usage_bits(const U& u) {
  if constexpr (std::is_integral_v<U>)
    return static_cast<std::uint32_t>(u);
  else
    return static_cast<std::uint32_t>(u.bits);
}

}  // namespace engine::inline render::detail

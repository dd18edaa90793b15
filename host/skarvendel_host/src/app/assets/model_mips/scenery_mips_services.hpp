#pragma once
// What the model mips take from the scenery's background mip builds: the scenery images swapped for 1 x 1
// placeholders while their chains are built on the background pool, and the task body of one build.
#include <atomic>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "app/assets/model_mips/model_mips.hpp"

namespace skarvendel_host::app::model_mips {

// Takes each scenery entry's pixels into a background task, leaving its centre texel as a 1 x 1
// placeholder; returns the entries it did not take.
inline std::vector<MipCandidate> spawn_scenery_mips(std::vector<MipCandidate> list, engine::Assets<Image>& images,
                                                    AsyncSceneryMips& async, engine::TaskPool& background) {
  return swap_in_mip_placeholders(std::move(list), images, async, background);
}

// The content key and mip chain of one image's owned pixels; none when cancelled or the data does not fit
// its size.
inline std::optional<WorkRecord> generate_model_mips(std::vector<std::uint8_t> data, std::uint32_t width,
                                                     std::uint32_t height, engine::TextureFormat format,
                                                     const engine::ImageSampler& sampler, ImageId id,
                                                     const std::atomic<bool>* cancelled) {
  return scenery_mips_task(std::move(data), width, height, format, sampler, id, cancelled);
}

}  // namespace skarvendel_host::app::model_mips

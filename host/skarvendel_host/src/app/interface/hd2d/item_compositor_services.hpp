#pragma once
// What the band workers take from the HD item compositor: one item drawn into the rows of one band.
#include <cstdint>
#include <span>

#include "app/interface/hd2d/hd2d.hpp"

namespace skarvendel_host::app::hd2d {

// Draws the item into the band (the frame's rows [first_row, end_row)), clipped to the band, the frame width
// and the item's clip rectangle; an item of no width or height draws nothing.
inline void composite_hd_item(const Hd2dScene& scene, const Hd2dTextureCache& cache, const HostHdLayerRecord& item,
                              std::span<std::uint8_t> band, std::uint32_t width, std::int32_t first_row,
                              std::int32_t end_row, std::uint32_t scale = 1) {
  hd2d_composite_item(scene, cache, item, band, width, first_row, end_row, scale);
}

}  // namespace skarvendel_host::app::hd2d

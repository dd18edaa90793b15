#pragma once
// The two halves of the water's signed shore distance over a square grid (`size` x `size` cells, row by
// row; mask byte 0 dry, other values water).
//   shore_distance_seed    per cell from `first_cell`: 0 on a target cell; else 2 x size towards water, and
//                          towards dry land 1 + the cell's distance to the grid's border (the border counts
//                          as dry land); empty for a zero size with cells
//   signed_shore_distance  water cells: dry-target value - 0.5; dry cells: 0.5 - water-target value
//                          (positive in the water, 0 on the shoreline); empty when the lists' lengths differ
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace skarvendel_host::app::water {

std::vector<float> shore_distance_seed(std::span<const std::uint8_t> mask, bool target_water, std::uint32_t size,
                                       std::size_t first_cell);
std::vector<float> signed_shore_distance(std::span<const std::uint8_t> mask, std::span<const float> dry_target,
                                         std::span<const float> water_target);

}  // namespace skarvendel_host::app::water

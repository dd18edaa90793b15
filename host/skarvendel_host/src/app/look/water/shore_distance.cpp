/*
 * Builds the seeds of a distance field and joins two finished fields into one signed distance per
 * cell. The seeds are made once per target kind, and signed_shore_distance then reads the
 * dry-target field for water cells and the water-target field for dry ones.
 */
#include "app/look/water/shore_distance.hpp"

#include <algorithm>

namespace skarvendel_host::app::water {

std::vector<float> shore_distance_seed(std::span<const std::uint8_t> mask, bool target_water, std::uint32_t size,
                                       std::size_t first_cell) {
  if (size == 0 && !mask.empty()) return {};
  std::vector<float> out;
  out.reserve(mask.size());
  // Opposite corners are 2 x (size - 1) steps apart, so this start value exceeds every distance
  // inside the grid.
  const float far = 2.0f * static_cast<float>(size);
  for (std::size_t i = 0; i < mask.size(); ++i) {
    const bool wet = mask[i] != 0;
    if (wet == target_water) {
      out.push_back(0.0f);
    } else if (target_water) {
      out.push_back(far);
    } else {
      // With size 4, cell 5 is row 1, column 1: border 1, so its seed is 2.
      const std::size_t k = first_cell + i, row = k / size, column = k % size, last = size - 1;
      // A cell past the grid's last row lies outside it: its border distance is 0.
      const std::size_t border = row > last ? 0 : std::min({row, last - row, column, last - column});
      out.push_back(1.0f + static_cast<float>(border));
    }
  }
  return out;
}

std::vector<float> signed_shore_distance(std::span<const std::uint8_t> mask, std::span<const float> dry_target,
                                         std::span<const float> water_target) {
  if (dry_target.size() != mask.size() || water_target.size() != mask.size()) return {};
  std::vector<float> out;
  out.reserve(mask.size());
  // A water cell one step from land gives 0.5 and its dry neighbour -0.5, so zero falls midway
  // between them.
  for (std::size_t i = 0; i < mask.size(); ++i)
    out.push_back(mask[i] != 0 ? dry_target[i] - 0.5f : 0.5f - water_target[i]);
  return out;
}

}  // namespace skarvendel_host::app::water

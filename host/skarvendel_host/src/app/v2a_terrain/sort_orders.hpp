#pragma once
// The placement passes' shared orders: stable sorts, so items with equal keys keep their input order;
// float keys compare by the IEEE total order (app/float_order.hpp).
//   sort_nearest_first(items, reference, position_of)   squared 3D distance to the reference ascending
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "app/float_order.hpp"

namespace skarvendel_host::app::v2a_env::terrain {

inline float squared_distance(const std::array<float, 3>& a, const std::array<float, 3>& b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

// `position_of(item)` gives the item's (x, y, z).
template <class T, class PositionOf>
void sort_nearest_first(std::vector<T>& items, const std::array<float, 3>& reference, PositionOf position_of) {
  std::vector<std::int32_t> keys;
  keys.reserve(items.size());
  for (const T& item : items) keys.push_back(total_order_key(squared_distance(position_of(item), reference)));
  std::vector<std::size_t> order(items.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (const std::size_t i : order) sorted.push_back(std::move(items[i]));
  items = std::move(sorted);
}

}  // namespace skarvendel_host::app::v2a_env::terrain

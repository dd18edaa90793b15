#pragma once
// The placement passes' shared orders, beside the modules so that every pass sorts by the same rules. All
// are stable: items with equal keys keep their input order. Float keys compare by the IEEE total order
// (float_order.hpp).
//   sort_nearest_first(items, reference, position_of)   squared 3D distance to the reference ascending
//   quarter_tile_key(x, z, level)                       the dungeon decor's spot key (sort ascending)
//   proximity_class(x, z, a, b)                          the environment details' class and value
//   order_detail_candidates / order_fixture_candidates  by proximity class, value (then id)
// The light passes' weight order lives with the lights (lights/light_order.hpp).
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "app/frame/float_order.hpp"

namespace skarvendel_host::app {

inline float squared_distance3(const std::array<float, 3>& a, const std::array<float, 3>& b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

// Stable sort of `items` by the key `key_of(item)` (any type with <), computed once per item.
template <class T, class KeyOf>
void stable_order_by(std::vector<T>& items, KeyOf key_of) {
  using Key = decltype(key_of(items.front()));
  std::vector<std::pair<Key, std::size_t>> keys;
  keys.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) keys.emplace_back(key_of(items[i]), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (const auto& k : keys) sorted.push_back(std::move(items[k.second]));
  items = std::move(sorted);
}

// `position_of(item)` gives the item's (x, y, z).
template <class T, class PositionOf>
void sort_nearest_first(std::vector<T>& items, const std::array<float, 3>& reference, PositionOf position_of) {
  stable_order_by(items,
                  [&](const T& item) { return total_order_key(squared_distance3(position_of(item), reference)); });
}

// The hash of the quarter-tile cell of (x, z) on level `level`: the same spot on the same level always
// gets the same key.
std::uint32_t quarter_tile_key(float x, float z, std::uint8_t level);

struct ProximityClass {
  std::uint8_t value_class = 2;  // 0 within 12 tiles of an A point, 1 within 8 of a B point, 2 beyond
  float value = 0;               // the squared ground distance that decided the class
};
// A and B: ground points (x, z). Empty lists count as infinitely far.
ProximityClass proximity_class(float x, float z, std::span<const std::array<float, 2>> a,
                               std::span<const std::array<float, 2>> b);

struct DetailCandidate {
  float x = 0, z = 0;
  std::uint32_t id = 0;
};
// By proximity class, its value (total order), then id.
void order_detail_candidates(std::vector<DetailCandidate>& items, std::span<const std::array<float, 2>> a,
                             std::span<const std::array<float, 2>> b);
// By proximity class and its value; ties keep their input order.
void order_fixture_candidates(std::vector<std::array<float, 2>>& items, std::span<const std::array<float, 2>> a,
                              std::span<const std::array<float, 2>> b);

}  // namespace skarvendel_host::app

// Sockets of environment models: named attachment points in the space of a model's environment GLB
// (metres, +Y up, front facing +Z) that the manifest hands to the host.
//   generate_facade_sockets  a doorway light, a window light and a debris spot placed around the bounds
//                            of the front facade (nodes named with "_front" or "cottages_cottage", and
//                            everything below them)
//   measure_door_aperture    the door opening of the front wall, found by scanning the coverage of the
//                            triangles that lie in the wall's band at two heights, and its height by
//                            rising until a lintel covers it
// Both walk the GLB's node tree (at most 65 levels) and refuse shapes they cannot read.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "error.hpp"
#include "value/value.hpp"

namespace v2a_convert::sockets {

template <class T>
using Result = std::expected<T, Error>;

inline constexpr std::size_t MAX_NODE_DEPTH = 64;

// Empty, or "doorway_spill", "window_spill" and "wall_base_debris" in this order.
Result<std::vector<value::Value>> generate_facade_sockets(std::span<const std::uint8_t> glb);
// The "native_door_aperture" socket, or null when no opening is found. The wall is the one the first
// socket of purpose "doorway" faces, else the +Z side of the footprint.
Result<value::Value> measure_door_aperture(std::span<const std::uint8_t> glb, const std::array<double, 3>& bounds_min,
                                           const std::array<double, 3>& bounds_max,
                                           std::span<const value::Value> sockets);

}  // namespace v2a_convert::sockets

// Height maps of terrain materials: the alpha channel of a terrain albedo, checked against the
// material's height request, becomes an 8-bit greyscale PNG in one fixed polarity (white recessed,
// black raised), at most 512 texels (and at most the material's edge limit) on its longer side, together
// with the height contract that tells the host where the heights came from and how deep they reach.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "error.hpp"
#include "texture/texture.hpp"
#include "value/value.hpp"

namespace v2a_convert::height_terrain {

template <class T>
using Result = std::expected<T, Error>;

inline constexpr std::uint32_t HEIGHT_EDGE = 512;
inline constexpr double MAX_DEPTH_SCALE_M = 0.04;

// How the host reads the written height map: where the heights came from, the polarity of the map (always
// white recessed, whatever the source's) and how deep the relief reaches. Written as the material's
// "height_contract" object.
struct EnvHeightContract {
  std::string source = "albedo_alpha";
  std::string source_polarity;
  std::string polarity = "white_recessed";
  double depth_scale_m = 0.0;
  bool validated = false;
  std::string primary_policy = "verified_single_layer_raster_opt_in";
  std::string layered_policy = "ordinary_pbr";
  std::string rt_policy = "ordinary_pbr";
  friend bool operator==(const EnvHeightContract&, const EnvHeightContract&) = default;
};

// The contract as a JSON object, its members in ascending key order.
value::Value to_value(const EnvHeightContract& contract);

struct HeightMap {
  std::vector<std::uint8_t> png;
  EnvHeightContract contract;
};

// `request` is the material's "height" member: "source" "albedo_alpha", "source_polarity"
// "white_raised" or "white_recessed", "depth_scale_m" in (0, 0.04] and an optional boolean "validated".
Result<HeightMap> build_height_terrain(const texture::Image& albedo, const value::Value& request, std::uint32_t limit);

}  // namespace v2a_convert::height_terrain

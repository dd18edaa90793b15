// The authored cathedral: a church building that the converter models itself from a fixed plan (nave
// with gables and slate roof, two side aisles, buttresses, a belfry with a spire, two round entry
// towers, exposed rafters, an interior floor and trim beams), dressed with three textured materials made
// from the sequel's environment textures and two plain ones. convert_cathedral returns one GLB (one mesh
// per non-empty material bucket under a root node) with its window markers, its model-space bounds and
// its triangle count. Levels 2 and above build the coarse roofs, spire and towers.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "gltf/gltf.hpp"
#include "storage/asset_access.hpp"
#include "value/value.hpp"

namespace v2a_convert::cathedral {

inline constexpr std::string_view GENERATOR = "skarvendel v2a_convert authored cathedral";

struct CathedralModel {
  std::vector<std::uint8_t> glb;
  std::vector<value::Value> markers;
  std::array<double, 3> bounds_min{};
  std::array<double, 3> bounds_max{};
  std::uint64_t triangles = 0;
};

std::expected<CathedralModel, Error> convert_cathedral(std::uint32_t level, storage::AssetAccess& access,
                                                       std::uint32_t max_texture_edge);

// Every texture the cathedral's materials read, in fetch order, so that a caller can have them
// extracted in one run of the archive tool.
std::vector<std::string> cathedral_texture_paths();

// A textured material (albedo, normal and ORM fetched for model use and embedded) added to the document;
// the index of the new material.
std::expected<std::size_t, Error> build_cathedral_material(gltf::Gltf& document, std::string_view name,
                                                           std::string_view base_path,
                                                           const std::array<double, 3>& tint, bool blue_albedo,
                                                           storage::AssetAccess& access,
                                                           std::uint32_t max_texture_edge);

}  // namespace v2a_convert::cathedral

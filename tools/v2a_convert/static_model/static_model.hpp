// Conversion of one unskinned model (an environment piece or a particle mesh) into a GLB with its bounds
// in metres and its triangle count. The model goes through the unit model build over a made-up one-bone
// skeleton; the returned GLB is then stripped of its skin, joints and weights, given alpha masks (for
// albedo images with cut-out coverage) or, for particles, one unlit placeholder material, optionally
// recentred on its footprint, labelled in "asset"/"extras" and written again. Only the JSON chunk is
// rewritten; the binary chunk is copied unchanged, unreferenced data included.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "model/build.hpp"
#include "value/value.hpp"

namespace v2a_convert::static_model {

struct StaticOutput {
  std::vector<std::uint8_t> glb;
  std::array<double, 3> bounds_min{};
  std::array<double, 3> bounds_max{};
  std::uint64_t triangles = 0;
};

// `root` holds "Meshes" and, as a rule, "ArtToolInfo"/"UnitsPerMeter"; `name` names the unit root node
// and prefixes the mesh node names.
std::expected<StaticOutput, Error> build(std::string_view name, const value::Value& root, bool recenter, bool particle,
                                         const model::TexturePng& texture_png);
// The steps after the unit model build: reads a GLB as the build writes it and rewrites its JSON chunk.
std::expected<StaticOutput, Error> from_unit_glb(std::span<const std::uint8_t> glb, bool recenter, bool particle);

}  // namespace v2a_convert::static_model

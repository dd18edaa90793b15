// Assembly of one environment GLB from placed static models. Each placed model's GLB is merged whole:
// its nodes hang under a wrapper node that carries the placement matrix, below one root node; every
// index of its document is re-based onto the merged arrays and its binary chunk appended (4-byte
// aligned). The placed bounds are measured, the result is optionally recentred on its footprint
// (centred on X and Z, lowest point at Y = 0), byte-identical buffer views then share one stored copy,
// and the asset is stamped with the environment's conventions. The extensions the placed models declare
// in "extensionsUsed" are declared by the merged document, in order of first appearance.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "environment/recipe.hpp"
#include "error.hpp"
#include "gltf/gltf.hpp"
#include "static_model/static_model.hpp"
#include "value/value.hpp"

namespace v2a_convert::environment {

inline constexpr std::string_view SCENE_GENERATOR = "skarvendel v2a_convert environment";

// A part with the static model converted from its source, in the model's own space.
struct PlacedModel {
  EnvPart part;
  static_model::StaticOutput output;
};

// The merged GLB with the placed bounds and the sum of the triangle counts.
Result<static_model::StaticOutput> build_environment_scene(std::span<const PlacedModel> models, bool recenter);
// Lays the binary data out anew with one copy of each distinct buffer view content (a digest match is
// confirmed byte by byte) and rewrites every view's "byteOffset"; views are never removed.
Result<void> dedup_buffer_views(gltf::Gltf& document);
// Adds base to the member when the value is an object whose member is a non-negative integer.
void offset_member(value::Value& value, std::string_view member, std::uint64_t base);

}  // namespace v2a_convert::environment

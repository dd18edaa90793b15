#pragma once
// The spring-bone block ("SKARVENDEL_springBone") of a glTF model's top-level extras: chains of joint
// nodes with per-joint parameters, capsule colliders gathered into groups and an optional floor. Each
// value is checked against the model's nodes; the first fault names itself and the model keeps no
// spring bones at all (it still loads).
//   ParseModelExtras(extrasText, model.nodes, model.springBones, model.extrasError);
#include <span>
#include <string>
#include <string_view>

#include "level_mesh/extras_json.hpp"
#include "level_mesh/gltf_model.hpp"

namespace morvellian::render3d {

/// The whole extras text: false when it is not one JSON value, or when its spring-bone block is refused
/// (the error is then "SKARVENDEL_springBone: " and the reason). `bones` is empty unless it returns true.
bool ParseModelExtras(std::string_view text, std::span<const GltfNode> nodes, SpringBoneSet &bones, std::string &error);

/// The block inside a parsed extras object; true with nothing read when there is none.
bool ParseSpringBones(const JsonValue &extras, std::span<const GltfNode> nodes, SpringBoneSet &bones, std::string &error);

} // namespace morvellian::render3d

#pragma once
// Checks of finished GLBs: the glTF validator (skipped with a reason when it is not installed), loading
// in tinygltf, and the JSON chunk read back as a value tree.
#include <cstdint>
#include <string>
#include <vector>

#include <tiny_gltf.h>

#include "value/value.hpp"

namespace v2a_convert_test {

// Adds a test failure for every validator error, also of a GLB whose textures are KTX2 images.
void expect_valid_glb(const std::vector<std::uint8_t>& glb);
// Loads the GLB in tinygltf (images are not decoded); fails the test when it does not load.
tinygltf::Model load_glb(const std::vector<std::uint8_t>& glb);
// The JSON chunk as a value tree.
v2a_convert::value::Value glb_json(const std::vector<std::uint8_t>& glb);
// A GLB container around the JSON text (padded with blanks) and the binary bytes (as given), with the
// total length left 0, as the unit model build writes it.
std::vector<std::uint8_t> glb_of(std::string json, const std::vector<std::uint8_t>& bin);
// The float values of an accessor, in order (tightly packed views only).
std::vector<float> accessor_floats(const tinygltf::Model& model, int accessor);

}  // namespace v2a_convert_test

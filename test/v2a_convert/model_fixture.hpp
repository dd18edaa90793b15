#pragma once
// Shared pieces of the model build suites: a texture callback that records its calls and answers small
// PNGs, the granny streaming of a value tree through a GRFL image, and a one-bone skeleton.
#include <map>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "granny/animations.hpp"
#include "model/build.hpp"
#include "value/value.hpp"

namespace v2a_convert_test {

// Records (path, kind) of every call; answers a 2 x 2 PNG unless the path is marked missing or failing.
struct TextureLog {
  std::vector<std::pair<std::string, std::string>> calls;
  std::set<std::string> missing;
  std::map<std::string, std::string> failing;  // path to error text
  v2a_convert::model::TexturePng callback();
};

std::vector<std::uint8_t> tiny_png(std::uint8_t alpha = 255);

// A one-bone skeleton ("root" at the identity) at the given units per metre.
v2a_convert::value::Value one_bone_skeleton(double units_per_meter = 1);

// The animations of a combined animation root, read back through a GRFL image as the unit conversion
// reads them. The image is kept alive by the returned holder.
struct StreamedAnimations {
  std::vector<std::uint8_t> image;
  std::unique_ptr<v2a_convert::model::AnimationSequence> sequence;
};
StreamedAnimations stream_of(const v2a_convert::value::Value& animation_root);

}  // namespace v2a_convert_test

#pragma once
// The one environment light of the ray-traced scene, as the extraction finds it on the active cameras
// each frame: an environment image with its intensity and rotation, or nothing.

#include <optional>

#include "engine/asset/handle.hpp"
#include "engine/asset/image.hpp"
#include "engine/math/math.hpp"

namespace varnel::scene {

struct EnvironmentLightValue {
  engine::AssetId<engine::Image> image;
  float intensity = 0;
  engine::Quat rotation = engine::Quat::identity();
};

struct ExtractedEnvironmentMapLight {
  std::optional<EnvironmentLightValue> light;
};

}  // namespace varnel::scene

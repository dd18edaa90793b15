#pragma once
// RaytracingScenePlugin: the entry point of the ray-traced scene. When added it embeds the scene's
// shader library, so that shaders can include it whatever the device. At finish it reads which
// ray-tracing features the render device serves (in hardware or through the software path,
// gpu/ray_features.hpp); when one of the five is missing it logs one warning naming them and registers
// nothing (the mesh allocator's settings stay as they were), so the host renders without ray tracing.
// Otherwise the mesh allocator's slabs gain storage and acceleration-structure input use and the render
// world gets the scene's resources and systems (scene/systems.hpp, scene/extract.hpp).
//   app.add_plugins(varnel::scene::RaytracingScenePlugin{});   // after the engine's render plugins

#include <string_view>

#include "engine/app/app.hpp"
#include "gpu/ray_features.hpp"

namespace varnel::scene {

inline constexpr std::string_view kMissingFeaturesWarning =
    "RaytracingScenePlugin not loaded. GPU lacks support for required features: ";

struct RaytracingScenePlugin : engine::NamedPlugin<RaytracingScenePlugin> {
  static constexpr std::string_view kName = "varnel::scene::RaytracingScenePlugin";
  // Embeds the scene's shader library (embedded://varnel/scene/bindings.glsl), whatever the device.
  void build(engine::App&) override;
  // Without a render sub-application it warns naming every feature; the render world's
  // missing-resource error when it lacks the mesh allocator's settings.
  void finish(engine::App& app) override;
};

// The required features the app's render device does not serve (all of them without a device or a
// render sub-application).
gpu::RayFeatureSet missing_raytracing_features(engine::App& app);

}  // namespace varnel::scene

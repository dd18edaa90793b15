#pragma once
// VarnelLightingPlugin: real-time ray-traced lighting for cameras that carry VarnelLighting. When added
// it embeds the lighting shader library (embedded://varnel/realtime/) and makes deferred the default
// opaque rendering method. At finish it checks the five ray-tracing features (the scene plugin's
// report); when one is missing it logs one warning naming them and registers nothing, so lit cameras
// stay raster. Otherwise it registers sync_restir_history_buffers (main world, PostUpdate), the
// extraction of lit cameras and the preparation of their buffers and constants (render world).
//   app.add_plugins(varnel::scene::RaytracingScenePlugin{}, varnel::realtime::VarnelLightingPlugin{});

#include <string_view>
#include <utility>
#include <vector>

#include "ecs/world.hpp"
#include "engine/app/app.hpp"
#include "gpu/renderer.hpp"
#include "gpu/shader.hpp"

namespace varnel::realtime {

inline constexpr std::string_view kMissingFeaturesWarning =
    "VarnelLightingPlugin not loaded. GPU lacks support for required features: ";

struct VarnelLightingPlugin : engine::NamedPlugin<VarnelLightingPlugin> {
  static constexpr std::string_view kName = "varnel::realtime::VarnelLightingPlugin";
  void build(engine::App& app) override;
  // Without a render sub-application it warns naming every feature.
  void finish(engine::App& app) override;
};

// What finish registers on a capable device (also for tests on back-ends without one).
void add_lighting_systems(engine::App& app);

// The lighting shader library as embedded://varnel/realtime/<file>.
void register_lighting_shaders(gpu::ShaderRegistry& registry);

// Main world, PostUpdate: while a camera's `restir` is on it carries the previous-frame G-buffer and
// depth markers (each added only when missing), while it is off it carries neither.
void sync_restir_history_buffers(ecs::World& world);

// Whether the device can bind the motion vectors (two-channel 16-bit float) as a read-write storage
// texture; the lighting pipelines then get MOTION_VECTORS_READ_WRITE.
bool motion_vectors_read_write(const gpu::Renderer& renderer);
// The definitions every lighting pipeline is built with.
std::vector<std::pair<std::string, std::string>> lighting_shader_defines(bool motion_vectors_read_write);
// How binding 5 (the motion vectors) of the lighting bind group is bound.
gpu::BindingKind motion_vectors_binding_kind(bool motion_vectors_read_write);

}  // namespace varnel::realtime

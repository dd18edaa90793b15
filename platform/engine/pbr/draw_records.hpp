#pragma once
// What the PBR renderer prepared and queued in this frame, for render-world modules that must know
// whether a mesh entity can be drawn in every view without waiting (readiness checks). Recorded in
// RenderSet::Queue only while the render world holds the resource:
//   render.insert_resource(engine::PbrDrawRecords{});   // then read it after RenderSet::Queue
// Per camera drawn this frame: its visible mesh entities, whether it draws a prepass, the key of what
// specialises its pipelines (prepass targets, sample count, further colour targets), and the pipeline of
// each entity's main-pass and prepass draw. Per shadow map view: its light and kind (a cascade of a
// directional light for one camera, a point light's cube face, a spot light's map), whether its pass is
// drawn this frame, the casters within its view and the pipeline of each caster's draw. The lights with
// whether they ask for shadows, each mesh entity's material and each prepared material's readiness (its
// bind group made, its required images there). A pipeline id's state is the renderer's
// (gpu::Renderer::render_pipeline_state); the device pipeline of a pipeline first queued in this frame
// starts compiling when the frame is drawn.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/asset/handle.hpp"
#include "engine/pbr/light.hpp"
#include "gpu/renderer.hpp"

namespace engine::inline pbr {

struct PbrDrawRecords {
  using EntityPipelines = std::unordered_map<std::uint64_t, gpu::PipelineId>;  // entity bits to pipeline
  struct CameraView {
    ecs::Entity camera{};  // the main-world camera
    std::uint64_t pipeline_key = 0;
    bool prepass = false;
    std::vector<ecs::Entity> visible;  // sorted by bits
    EntityPipelines main, prepass_pipelines;
  };
  struct ShadowView {
    ShadowViewCasters::Kind kind = ShadowViewCasters::Kind::Cascade;
    ecs::Entity light{};
    ecs::Entity camera{};              // a cascade's camera
    std::uint32_t index = 0;           // the cascade or the cube face
    bool drawn = false;                // its pass is in this frame (drawn again or kept)
    std::vector<ecs::Entity> casters;  // sorted by bits
    EntityPipelines pipelines;
  };
  struct Light {
    ecs::Entity entity{};
    bool directional = false;
    bool shadows = false;
  };
  std::vector<CameraView> cameras;
  std::vector<ShadowView> shadow_views;
  std::vector<Light> lights;
  std::unordered_map<std::uint64_t, UntypedAssetId> instance_materials;  // mesh entity bits to its material
  std::unordered_map<UntypedAssetId, bool> materials;                    // prepared ones: drawable
};

}  // namespace engine::inline pbr

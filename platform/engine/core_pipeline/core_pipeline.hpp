#pragma once
// The passes every 3D camera goes through around the meshes' drawing, and the textures they share.
//   commands.spawn(Camera3d{}, DepthPrepass{}, NormalPrepass{}, MotionVectorPrepass{}, DeferredPrepass{});
// A camera with any of the prepass markers gets a prepass before its main pass: a depth texture
// (reversed, Depth32Float) that the main pass then draws with, and as asked, world normals (Rgba16Float:
// xyz * 0.5 + 0.5), motion vectors (Rg16Float: this frame's screen position minus last frame's, in
// screen UV units, +Y down) and the deferred G-buffer (Rgba32Uint, packed as gbuffer_packing.glsl says).
// The render world's ViewPrepasses holds each camera's textures (made when the marker appears and
// the target's size is known, replaced when it changes); they stay readable by later passes. The
// materials' drawing into the prepass is the PBR module's.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "engine/app/app.hpp"
#include "engine/render/render.hpp"
#include "gpu/renderer.hpp"

namespace engine::inline core_pipeline {

struct DepthPrepass {
  friend bool operator==(const DepthPrepass&, const DepthPrepass&) = default;
};
struct NormalPrepass {
  friend bool operator==(const NormalPrepass&, const NormalPrepass&) = default;
};
struct MotionVectorPrepass {
  friend bool operator==(const MotionVectorPrepass&, const MotionVectorPrepass&) = default;
};
struct DeferredPrepass {
  friend bool operator==(const DeferredPrepass&, const DeferredPrepass&) = default;
};

// Markers that other modules put on cameras for what they draw in place of or beside the engine's own
// passes:
//   SkipDeferredLighting: the camera's deferred lighting is done by a module (render world); the main
//   pass then does not draw the meshes that went into the camera's G-buffer, in each frame whose view
//   the module marks as lit (ViewPasses::module_lit), and draws them as usual in the others;
//   DepthPrepassDoubleBuffer, DeferredPrepassDoubleBuffer: the camera keeps last frame's depth and
//   G-buffer for a module that reads them (ViewPrepassTextures::previous_depth, previous_deferred);
//   MainPassResolutionOverride: the camera's main pass is drawn at this size instead of its target's.
// DefaultOpaqueRendererMethod is the resource naming how opaque materials that choose nothing draw.
struct SkipDeferredLighting {
  friend bool operator==(const SkipDeferredLighting&, const SkipDeferredLighting&) = default;
};
struct DepthPrepassDoubleBuffer {
  friend bool operator==(const DepthPrepassDoubleBuffer&, const DepthPrepassDoubleBuffer&) = default;
};
struct DeferredPrepassDoubleBuffer {
  friend bool operator==(const DeferredPrepassDoubleBuffer&, const DeferredPrepassDoubleBuffer&) = default;
};
struct MainPassResolutionOverride {
  std::uint32_t width = 0, height = 0;
  friend bool operator==(const MainPassResolutionOverride&, const MainPassResolutionOverride&) = default;
};
enum class OpaqueRendererMethod : std::uint8_t { Forward, Deferred };
struct DefaultOpaqueRendererMethod {
  OpaqueRendererMethod method = OpaqueRendererMethod::Forward;
  friend bool operator==(const DefaultOpaqueRendererMethod&, const DefaultOpaqueRendererMethod&) = default;
};

// Main world resource: a camera's motion vectors and G-buffer are written only in the frames something
// reads them (a prepass reader below says so for the camera); in the other frames its prepass leaves
// them out and draws with pipelines without those targets. The textures are kept while the markers
// stay, so that a reader that comes finds them written in its first frame. Without the resource every
// target a marker asks for is written each frame.
struct PrepassTargetsOnDemand {
  friend bool operator==(const PrepassTargetsOnDemand&, const PrepassTargetsOnDemand&) = default;
};

// Render world: the prepass textures of one camera (0: not asked for, or not written this frame), and
// the order of its colour targets in the prepass (normals, then motion vectors, then the G-buffer, of
// those written). With a double-buffer marker the depth or the G-buffer is one of two textures that
// swap roles each frame: previous_depth and previous_deferred hold what the last frame's prepass wrote,
// and are 0 on the frame the textures were made (no history yet), after a frame that did not write it
// and without the marker.
struct ViewPrepassTextures {
  std::uint32_t width = 0, height = 0;
  gpu::TextureId depth = 0, normal = 0, motion_vectors = 0, deferred = 0;
  gpu::TextureId previous_depth = 0, previous_deferred = 0;
  gpu::TextureId depth_history = 0, deferred_history = 0;  // the other texture of each pair
  // The textures made for the markers; motion_vectors and deferred name them in the frames they are written.
  gpu::TextureId made_motion_vectors = 0, made_deferred = 0;
  bool deferred_written = false;  // the G-buffer was written in the last frame
  bool any() const { return depth != 0; }
};
struct ViewPrepasses {
  std::unordered_map<std::uint64_t, ViewPrepassTextures> views;  // by main-world camera
  const ViewPrepassTextures* get(ecs::Entity camera) const {
    auto it = views.find(camera.bits);
    return it == views.end() ? nullptr : &it->second;
  }
};

inline constexpr gpu::Format kNormalPrepassFormat = gpu::Format::Rgba16Float;
inline constexpr gpu::Format kMotionVectorPrepassFormat = gpu::Format::Rg16Float;
inline constexpr gpu::Format kDeferredPrepassFormat = gpu::Format::Rgba32Uint;
// The label of a camera's prepass in its ViewPasses.
inline constexpr std::string_view kPrepassLabel = "prepass";

// The set in RenderSet::Queue, after QueueViewPasses, in which each camera's prepass is made and its
// main pass set to draw with the prepass depth; modules add their prepass draws after it.
struct QueuePrepasses {};
namespace detail {
// Inside QueuePrepasses: the prepasses' textures and passes are made first.
struct QueuePrepassTextures {};
}  // namespace detail

// What reads a camera's prepass targets this frame. With PrepassTargetsOnDemand a camera's motion vectors
// and G-buffer are written when a registered reader asks for them; the engine registers temporal
// anti-aliasing, the fullscreen materials' inputs and SkipDeferredLighting (a module that lights from
// the G-buffer reads it and the motion vectors), and a module that reads them otherwise registers its own.
struct PrepassReads {
  bool motion_vectors = false, deferred = false;
};
namespace detail {
// A reader, asked in the render world's queue set for each camera with prepasses.
void add_prepass_reader(App& app, std::function<PrepassReads(ecs::World& render, ecs::Entity camera)> reads);
}  // namespace detail

struct CorePipelinePlugin : NamedPlugin<CorePipelinePlugin> {
  static constexpr std::string_view kName = "engine::core_pipeline::CorePipelinePlugin";
  void build(App& app) override;
};

}  // namespace engine::inline core_pipeline

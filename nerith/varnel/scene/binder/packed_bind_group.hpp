#pragma once
// The scene bind group as a GPU bind group, group 0 of every pass that traces the scene on devices that
// read it through packed tables (no binding arrays, no acceleration-structure bindings). Its binding
// numbers are fixed here and in embedded://varnel/scene/scene_bind_group.glsl, which tracing shaders
// include in place of declaring the scene themselves:
//   0, 1    packed vertex and index slabs          (25, 26: each slot's first element in them)
//   2, 3    packed texture texels and records
//   4       materials
//   7, 8    transforms, previous-frame transforms
//   9, 10   geometry ids, material ids
//   11-13   light sources (bound for the frame's light count), directional lights, light-id translations
//   14      the split-sum BRDF lookup table, sampled
//   16      the environment map, a cube texture sampled with the environment-map sampler
//   18      the environment-map light
//   19-21   the current top level's packed walk (nodes, triangles, instances)
//   22-24   the previous frame's top level's packed walk (the current one's while there is none)
// A pass makes the group when it records (the top level's buffers are sent by the frame's build node and
// may be new each frame), and destroys it once the frame that read it was submitted.
//   auto desc = packed_scene_bind_group(*binder.bind_group);
//   if (desc) group = device.create_bind_group(*desc);   // layout: packed_scene_layout()

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "gpu/renderer.hpp"
#include "varnel/scene/binder/bind_group.hpp"

namespace varnel::scene::binder {

namespace packed_binding {
inline constexpr std::uint32_t kVertices = 0, kIndices = 1, kTexels = 2, kTextureRecords = 3, kMaterials = 4,
                               kTransforms = 7, kPreviousFrameTransforms = 8, kGeometryIds = 9, kMaterialIds = 10,
                               kLightSources = 11, kDirectionalLights = 12, kLightIdTranslations = 13, kDfgLut = 14,
                               kEnvironmentMap = 16, kEnvironmentMapLight = 18, kWalkNodes = 19, kWalkTriangles = 20,
                               kWalkInstances = 21, kPreviousWalkNodes = 22, kPreviousWalkTriangles = 23,
                               kPreviousWalkInstances = 24, kVertexSlabBases = 25, kIndexSlabBases = 26;
}

// The layout of the packed scene group, in binding order.
std::vector<gpu::BindGroupLayoutEntry> packed_scene_layout();

// The packed scene group's entries for `group`; none while its top level has no packed walk on the
// GPU. Tables the device reads some other way (binding arrays) are bound to the fallback buffer. The
// previous frame's walk is its structure's where that one is on the GPU, else the current one's.
std::optional<gpu::BindGroupDesc> packed_scene_bind_group(const RaytracingSceneBindings& group);
// The same with the walk's three buffers given (nodes, triangles, instances), which serve as the
// previous frame's as well; none while one is absent.
std::optional<gpu::BindGroupDesc> packed_scene_bind_group(const RaytracingSceneBindings& group,
                                                          const std::array<gpu::BufferId, 3>& walk);
// Whether the group's previous-frame walk is another structure's than its current one.
bool binds_previous_frame_walk(const RaytracingSceneBindings& group);

// The buffers the group reads, for a dispatch's accesses (the texels are written by a compute pass of
// the same frame).
std::vector<gpu::ResourceAccess> packed_scene_reads(const RaytracingSceneBindings& group);

}  // namespace varnel::scene::binder

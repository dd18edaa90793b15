#pragma once
// The layout of the scene bind group, group 0 of every shader that traces the ray-traced scene: 19
// entries, bindings 0-18 in order, all seen by the compute stage only; storage buffers read-only without
// dynamic offsets; binding arrays partially bound (empty slots take a fallback). The array counts are
// the capacities of the binder's tables. Also the environment map's sampler (binding 17).

#include <array>
#include <cstdint>
#include <string_view>

#include "gpu/sampler.hpp"

namespace varnel::scene::binder {

inline constexpr std::uint32_t SLAB_TABLE_CAPACITY = 500;
inline constexpr std::uint32_t TEXTURE_TABLE_CAPACITY = 5000;

inline constexpr std::string_view kSceneBindGroupLayoutLabel = "raytracing_scene_bind_group_layout";
inline constexpr std::string_view kEnvironmentMapSamplerLabel = "varnel_environment_map_light_sampler";
inline constexpr std::string_view kEnvironmentMapLightLabel = "varnel_environment_map_light";

enum class SceneResource : std::uint8_t {
  StorageBuffer,          // read-only
  Texture2d,              // float, filterable, single-sampled
  TextureCube,            // float, filterable
  Sampler,                // filtering
  AccelerationStructure,  // no vertex return
};

struct SceneBinding {
  std::uint32_t binding = 0;
  std::string_view name;  // the shaders' name
  SceneResource resource = SceneResource::StorageBuffer;
  std::uint32_t array_count = 0;  // 0: a single resource, else a binding array of that many
  friend bool operator==(const SceneBinding&, const SceneBinding&) = default;
};

struct SceneBindGroupLayout {
  std::string_view label;
  std::array<SceneBinding, 19> entries;
};

inline constexpr SceneBindGroupLayout kSceneBindGroupLayout{
    kSceneBindGroupLayoutLabel,
    {{
        {0, "vertex_buffers", SceneResource::StorageBuffer, SLAB_TABLE_CAPACITY},
        {1, "index_buffers", SceneResource::StorageBuffer, SLAB_TABLE_CAPACITY},
        {2, "textures", SceneResource::Texture2d, TEXTURE_TABLE_CAPACITY},
        {3, "samplers", SceneResource::Sampler, TEXTURE_TABLE_CAPACITY},
        {4, "materials", SceneResource::StorageBuffer, 0},
        {5, "tlas", SceneResource::AccelerationStructure, 0},
        {6, "previous_frame_tlas", SceneResource::AccelerationStructure, 0},
        {7, "transforms", SceneResource::StorageBuffer, 0},
        {8, "previous_frame_transforms", SceneResource::StorageBuffer, 0},
        {9, "geometry_ids", SceneResource::StorageBuffer, 0},
        {10, "material_ids", SceneResource::StorageBuffer, 0},
        {11, "light_sources", SceneResource::StorageBuffer, 0},
        {12, "directional_lights", SceneResource::StorageBuffer, 0},
        {13, "previous_frame_light_id_translations", SceneResource::StorageBuffer, 0},
        {14, "brdf_dfg_lut", SceneResource::Texture2d, 0},
        {15, "brdf_dfg_lut_sampler", SceneResource::Sampler, 0},
        {16, "environment_map", SceneResource::TextureCube, 0},
        {17, "environment_map_sampler", SceneResource::Sampler, 0},
        {18, "environment_map_light", SceneResource::StorageBuffer, 0},
    }}};

// Clamp to edge on u, v and w; linear filters; level of detail 0 to 32; no comparison; anisotropy 1.
inline constexpr gpu::SamplerDesc kEnvironmentMapSampler{
    .mag = gpu::Filter::Linear,
    .min = gpu::Filter::Linear,
    .mipmap = gpu::Filter::Linear,
    .address_u = gpu::AddressMode::ClampToEdge,
    .address_v = gpu::AddressMode::ClampToEdge,
    .address_w = gpu::AddressMode::ClampToEdge,
    .lod_min = 0.0f,
    .lod_max = 32.0f,
    .anisotropy = 1,
    .compare = gpu::CompareFunction::None,
};

}  // namespace varnel::scene::binder

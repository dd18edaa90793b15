#pragma once
// The GPU records the scene binder writes into the ray-traced scene's buffers, byte for byte as the
// scene shaders read them (storage-buffer layout: vec3 aligned to 16 bytes, sizes rounded up to the
// alignment; all fields 32-bit little-endian), and the conversions from the engine's values:
//   Material       64 bytes: four texture-table slots (TEXTURE_MAP_NONE when absent), linear base colour,
//                  perceptual roughness and metallic clamped to 0..1, emissive, normal-map factors,
//                  reflectance as stored.
//   PackedVertex   48 bytes: position, normal, uv, tangent interleaved (a mesh slab's vertex as it is).
//   InstanceTransform 48 bytes: rows 0-2 of an instance's world-from-object matrix.
//   InstanceGeometryIds 20 bytes, LightSource 8 bytes, DirectionalLight 32 bytes,
//   EnvironmentMapLight 64 bytes.

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/math/math.hpp"
#include "engine/pbr/material.hpp"
#include "engine/render/color.hpp"

namespace varnel::scene::binder {

inline constexpr std::uint32_t TEXTURE_MAP_NONE = 0xFFFFFFFFu;
inline constexpr float MIRROR_ROUGHNESS_THRESHOLD = 0.001f;
inline constexpr std::uint32_t LIGHT_SOURCE_KIND_EMISSIVE_MESH = 0;
inline constexpr std::uint32_t LIGHT_SOURCE_KIND_DIRECTIONAL = 1;
inline constexpr std::uint32_t LIGHT_NOT_PRESENT_THIS_FRAME = 0xFFFFFFFFu;
inline constexpr float RAY_T_MIN = 0.001f;
inline constexpr float RAY_T_MAX = 100000.0f;
inline constexpr std::uint32_t RAY_NO_CULL = 0xFFu;

struct alignas(16) PackedVertex {
  std::array<float, 4> a{};        // position x, y, z; normal x
  std::array<float, 4> b{};        // normal y, z; uv
  std::array<float, 4> tangent{};  // tangent x, y, z; bitangent sign
  friend bool operator==(const PackedVertex&, const PackedVertex&) = default;
};

struct alignas(16) Material {
  std::uint32_t normal_map_texture_id = TEXTURE_MAP_NONE;
  std::uint32_t base_color_texture_id = TEXTURE_MAP_NONE;
  std::uint32_t emissive_texture_id = TEXTURE_MAP_NONE;
  std::uint32_t metallic_roughness_texture_id = TEXTURE_MAP_NONE;
  std::array<float, 3> base_color{};  // linear
  float perceptual_roughness = 0;
  std::array<float, 3> emissive{};  // linear radiance
  float metallic = 0;
  std::array<float, 3> normal_map_factors{1, 1, 1};  // z is not read
  float reflectance = 0;
  friend bool operator==(const Material&, const Material&) = default;
};

// Rows 0, 1, 2 of the affine world-from-object matrix: (m[r][0], m[r][1], m[r][2], translation[r]).
struct InstanceTransform {
  std::array<std::array<float, 4>, 3> rows{};
  friend bool operator==(const InstanceTransform&, const InstanceTransform&) = default;
};

struct InstanceGeometryIds {
  std::uint32_t vertex_buffer_id = 0;      // slot of the mesh's vertex slab
  std::uint32_t vertex_buffer_offset = 0;  // the mesh's first vertex in that slab
  std::uint32_t index_buffer_id = 0;
  std::uint32_t index_buffer_offset = 0;
  std::uint32_t triangle_count = 0;
  friend bool operator==(const InstanceGeometryIds&, const InstanceGeometryIds&) = default;
};

// kind bit 0: emissive mesh (0, bits 1-31 its triangle count) or directional (exactly 1). id: the
// emissive mesh's instance slot, or the directional light's slot in `directional_lights`.
struct LightSource {
  std::uint32_t kind = 0;
  std::uint32_t id = 0;
  friend bool operator==(const LightSource&, const LightSource&) = default;
};

struct alignas(16) DirectionalLight {
  std::array<float, 3> direction_to_light{};  // unit vector towards the light
  float cos_theta_max = 0;                    // cosine of the disc's half-angle
  std::array<float, 3> luminance{};           // colour x illuminance / solid angle
  float inverse_pdf = 0;                      // the disc's solid angle
  friend bool operator==(const DirectionalLight&, const DirectionalLight&) = default;
};

struct alignas(16) EnvironmentMapLight {
  std::array<std::array<float, 4>, 3> light_from_world{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};  // columns
  float intensity = 0;  // 0: no environment light
  std::array<float, 3> padding{};
  friend bool operator==(const EnvironmentMapLight&, const EnvironmentMapLight&) = default;
};

static_assert(sizeof(PackedVertex) == 48 && alignof(PackedVertex) == 16);
static_assert(sizeof(Material) == 64 && alignof(Material) == 16);
static_assert(offsetof(Material, base_color) == 16 && offsetof(Material, perceptual_roughness) == 28);
static_assert(offsetof(Material, emissive) == 32 && offsetof(Material, metallic) == 44);
static_assert(offsetof(Material, normal_map_factors) == 48 && offsetof(Material, reflectance) == 60);
static_assert(sizeof(InstanceTransform) == 48);
static_assert(sizeof(InstanceGeometryIds) == 20 && alignof(InstanceGeometryIds) == 4);
static_assert(sizeof(LightSource) == 8);
static_assert(sizeof(DirectionalLight) == 32 && offsetof(DirectionalLight, luminance) == 16);
static_assert(offsetof(DirectionalLight, cos_theta_max) == 12 && offsetof(DirectionalLight, inverse_pdf) == 28);
static_assert(sizeof(EnvironmentMapLight) == 64 && offsetof(EnvironmentMapLight, intensity) == 48);

// Texture-table slots in the order normal map, base colour, emissive, metallic-roughness.
using MaterialTextureIds = std::array<std::uint32_t, 4>;

// The record of a standard material: base colour in linear RGB without alpha, roughness and metallic
// clamped to 0..1 (a NaN becomes 0), emissive RGB as stored, normal-map factors (1, -1 when the
// material flips the map's green channel, 1), reflectance unclamped.
Material material_record(const engine::StandardMaterial& material, const MaterialTextureIds& textures);

// Whether an emissive colour emits: a channel not equal to 0 (a NaN counts as not equal).
bool emits_light(const engine::Color& emissive);

InstanceTransform instance_transform(const engine::Affine3& world_from_object);

// The kind word of an emissive mesh of `triangle_count` triangles (bit 0 clear, the count above it).
constexpr std::uint32_t emissive_mesh_kind(std::uint32_t triangle_count) { return triangle_count << 1; }

// A directional light's disc: its direction is the world transform's +Z axis, normalised;
// `angular_size` is the disc's full apex angle in radians.
DirectionalLight directional_light_record(const engine::Affine3& world, const engine::Color& color, float illuminance,
                                          float angular_size);

}  // namespace varnel::scene::binder

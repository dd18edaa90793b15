/*
 * Blends up to three ground layers in one fragment shader and packs their settings for it.
 * build_terrain_blend_material fills the uniform and texture slots, write_bindings hands them to
 * the shader under fixed binding numbers, and the shader mixes the bottom layer with the under
 * layer first, then the result with the top layer. TerrainPlugin registers the shader text and the
 * material kind. The CPU noise functions repeat the shader's formulas, so a change to one side has
 * to be made on the other as well.
 */
#include "app/look/v2a_env_art/terrain.hpp"

#include <algorithm>
#include <cmath>

#include "gpu/shader.hpp"

namespace skarvendel_host::app::v2a_env_art {

namespace {

// The fragment stage. The layers are decoded alike; the bottom layer is compiled only into pipelines of
// meshes with a second texture coordinate set.
constexpr std::string_view kShaderSource = R"(#version 450
#extension GL_GOOGLE_include_directive : require
#include "embedded://engine/pbr/shaders/pbr_fragment.glsl"

layout(set = 1, binding = 100) uniform TerrainBlock {
  vec4 tint;
  vec4 surface;       // x: repeat, y: roughness factor, z: breakup strength, w: flags
  vec4 base_tint;
  vec4 base_surface;  // w < -0.5: patches (x scale, yz offset); w > 0.5: bottom layer (x repeat, y roughness, z flags)
} terrain;
layout(set = 1, binding = 101) uniform sampler2D under_albedo;
layout(set = 1, binding = 103) uniform sampler2D under_normal;
layout(set = 1, binding = 105) uniform sampler2D under_orm;
layout(set = 1, binding = 107) uniform sampler2D bottom_albedo;
layout(set = 1, binding = 109) uniform sampler2D bottom_normal;
layout(set = 1, binding = 111) uniform sampler2D bottom_orm;

float grain(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }
float edge_noise(vec2 p) {
  vec2 cell = floor(p);
  vec2 f = fract(p);
  vec2 b = f * f * (3.0 - 2.0 * f);
  return mix(mix(grain(cell), grain(cell + vec2(1.0, 0.0)), b.x),
             mix(grain(cell + vec2(0.0, 1.0)), grain(cell + vec2(1.0, 1.0)), b.x), b.y);
}

// The tangent-space normal of a layer: flat without a normal map, green flipped by flag 4, z rebuilt.
vec3 layer_normal(vec4 texel, uint flags) {
  vec3 n = (flags & 1u) != 0u ? texel.xyz * 2.0 - 1.0 : vec3(0.0, 0.0, 1.0);
  if ((flags & 4u) != 0u) n.y = -n.y;
  n.z = sqrt(max(1.0 - n.x * n.x - n.y * n.y, 0.0));
  return n;
}

mat3 tangent_basis(PbrInput p) {
#ifdef VERTEX_NORMALS
  vec3 N = normalize_or(v_world_normal, face_normal(p.V));
#else
  vec3 N = face_normal(p.V);
#endif
#ifdef VERTEX_TANGENTS
  vec3 T = tangent_across(v_world_tangent.xyz, N);
  vec3 B = cross(N, T) * (v_world_tangent.w < 0.0 ? -1.0 : 1.0);
#else
  vec3 T = tangent_across(vec3(0.0), N);
  vec3 B = cross(N, T);
#endif
  return mat3(T, B, N);
}

void main() {
  PbrInput p = pbr_input_from_standard_material();
  vec3 top_colour = p.base_color.rgb;

  bool patches = runtime_value(terrain.base_surface.w < -0.5);
  vec2 g = v_world_position.xz;
#ifdef VERTEX_UVS
  if (patches) g = v_uv * terrain.base_surface.x;
#endif
  vec2 t = g / terrain.surface.x;
  vec3 colour = (texture(under_albedo, t) * terrain.tint).rgb;
  uint flags = runtime_value(uint(terrain.surface.w));
  vec4 packed = (flags & 2u) != 0u ? texture(under_orm, t) : vec4(1.0, 1.0, 0.0, 1.0);
  mat3 basis = tangent_basis(p);
  vec3 normal = normalize_or(basis * layer_normal(texture(under_normal, t), flags), basis[2]);
  float roughness = clamp(packed.g * terrain.surface.y, 0.04, 1.0);
  float occlusion = packed.r;
  float breakup = (edge_noise(g * 5.7) - 0.5) * terrain.surface.z;

#ifdef VERTEX_UVS_B
  if (runtime_value(terrain.base_surface.w > 0.5)) {
    vec2 b = v_world_position.xz / terrain.base_surface.x;
    vec3 bottom_colour = (texture(bottom_albedo, b) * terrain.base_tint).rgb;
    uint bottom_flags = runtime_value(uint(terrain.base_surface.z));
    vec4 bottom_packed = (bottom_flags & 2u) != 0u ? texture(bottom_orm, b) : vec4(1.0, 1.0, 0.0, 1.0);
    vec3 bottom_normal_ws = normalize_or(basis * layer_normal(texture(bottom_normal, b), bottom_flags), basis[2]);
    float c = clamp(v_uv_b.x, 0.0, 1.0);
    float w = clamp(c + breakup * 4.0 * c * (1.0 - c), 0.0, 1.0);
    colour = mix(bottom_colour, colour, w);
    normal = normalize_or(mix(bottom_normal_ws, normal, w), basis[2]);
    roughness = mix(clamp(bottom_packed.g * terrain.base_surface.y, 0.04, 1.0), roughness, w);
    occlusion = mix(bottom_packed.r, occlusion, w);
  }
#endif

  float c = clamp(v_color.a, 0.0, 1.0);
  if (patches) {
    vec2 q = g + terrain.base_surface.yz;
    float n = edge_noise(q * 0.14) * 0.7 + edge_noise(q * 0.37 + vec2(13.7, 13.7)) * 0.3;
    c = smoothstep(0.40, 0.62, n);
  }
  float weight = clamp(c + breakup * 4.0 * c * (1.0 - c), 0.0, 1.0);

  p.base_color = vec4(mix(colour, top_colour, weight), 1.0);
  p.perceptual_roughness = mix(roughness, p.perceptual_roughness, weight);
  p.metallic = 0.0;
  p.diffuse_occlusion = mix(occlusion, p.diffuse_occlusion, weight);
  p.N = normalize_or(mix(normal, p.N, weight), basis[2]);
  pbr_output(p);
}
)";

// Subtracting the floor keeps negative input on the same rising ramp as GLSL's fract: -0.25 gives
// 0.75, where std::fmod would give -0.25.
float fract(float v) { return v - std::floor(v); }

}  // namespace

void TerrainBlend::write_bindings(engine::MaterialBindings& b) const {
  // These numbers must match the layout lines of the shader text. The shader samples the normal
  // slots even when the layer's flag 1 is clear and then ignores the texel, so the flags and the
  // textures have to come from the same material.
  b.uniform_value(100, uniform);
  b.texture(101, under_albedo);
  b.texture(103, under_normal);
  b.texture(105, under_orm);
  b.texture(107, bottom_albedo);
  b.texture(109, bottom_normal);
  b.texture(111, bottom_orm);
}

float terrain_layer_flags(const engine::StandardMaterial& m) {
  int flags = 0;
  // The bits are sent as a float and turned back with uint() in the shader, which is exact for
  // such small whole numbers. A normal map plus a metallic-roughness map gives 3.
  if (m.normal_map_texture) flags += 1;
  if (m.metallic_roughness_texture) flags += 2;
  if (m.flip_normal_map_y) flags += 4;
  return static_cast<float>(flags);
}

TerrainMaterial build_terrain_blend_material(const engine::StandardMaterial& base,
                                             const engine::StandardMaterial& under, float under_repeat,
                                             const std::optional<engine::StandardMaterial>& bottom,
                                             float bottom_repeat) {
  TerrainMaterial out{base, {}};
  TerrainUniform& u = out.extension.uniform;
  u.tint = under.base_color.to_linear_array();
  // The shader divides the ground position by the repeat, so the floor of 0.05 keeps a zero or
  // negative repeat out of that division. A breakup of 0.13 moves the blend weight by at most
  // 0.065 where coverage is 0.5, and by nothing at 0 or 1, so fully covered and bare ground stay
  // free of noise.
  u.surface = {std::max(under_repeat, 0.05f), under.perceptual_roughness, 0.13f, terrain_layer_flags(under)};
  out.extension.under_albedo = under.base_color_texture;
  out.extension.under_normal = under.normal_map_texture;
  out.extension.under_orm = under.metallic_roughness_texture;
  if (bottom) {
    u.base_tint = bottom->base_color.to_linear_array();
    // The flags sit in z here, unlike in surface, because w is the mode switch: 1 is above the
    // shader's 0.5 threshold and turns the bottom layer on.
    u.base_surface = {std::max(bottom_repeat, 0.05f), bottom->perceptual_roughness, terrain_layer_flags(*bottom), 1.0f};
    out.extension.bottom_albedo = bottom->base_color_texture;
    out.extension.bottom_normal = bottom->normal_map_texture;
    out.extension.bottom_orm = bottom->metallic_roughness_texture;
  } else {
    // A w of 0 falls between the shader's two thresholds, so neither the bottom layer nor the
    // patches run. Patch mode needs w below -0.5, which this function does not write; it has to be
    // set on the result, and it excludes a bottom layer because both use base_surface.
    u.base_tint = {1, 1, 1, 1};
    u.base_surface = {1, 1, 0, 0};
  }
  return out;
}

// The large factor magnifies the last digits of the sine, so even a small change to a constant
// gives an unrelated pattern; all three must equal those in the shader's grain.
float terrain_grain(float x, float y) { return fract(std::sin(x * 127.1f + y * 311.7f) * 43758.5453f); }

// Blends the grain of the four surrounding whole-number corners with smoothed weights, whose slope
// is zero at cell borders, so no grid lines show. At (2.5, 3) the weights are 0.5 and 0, which
// gives the mean of the grains at (2, 3) and (3, 3).
float terrain_edge_noise(float x, float y) {
  const float cx = std::floor(x), cy = std::floor(y);
  const float fx = x - cx, fy = y - cy;
  const float bx = fx * fx * (3.0f - 2.0f * fx), by = fy * fy * (3.0f - 2.0f * fy);
  auto mix = [](float a, float b, float t) { return a + (b - a) * t; };
  return mix(mix(terrain_grain(cx, cy), terrain_grain(cx + 1, cy), bx),
             mix(terrain_grain(cx, cy + 1), terrain_grain(cx + 1, cy + 1), bx), by);
}

void TerrainPlugin::build(engine::App& app) {
  // The shader goes in before the material plugin is added, so the path named by
  // TerrainBlend::shaders() exists by the time the plugin can ask for it. The check below sees
  // only plugins added earlier, so the standard material's plugin has to come before this one.
  gpu::ShaderRegistry::global().insert(std::string(kTerrainShader), std::string(kShaderSource));
  // Drawn where the standard material is; apps without the renderer's materials keep only the store.
  if (app.is_plugin_added(engine::MaterialPlugin<engine::StandardMaterial>::kName))
    app.add_plugins(engine::MaterialPlugin<TerrainMaterial>{});
  else
    engine::init_asset<TerrainMaterial>(app);
}

}  // namespace skarvendel_host::app::v2a_env_art

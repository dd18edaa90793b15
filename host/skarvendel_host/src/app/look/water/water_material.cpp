/*
 * Holds the water's shader sources, binds their data and evaluates the same wave on the CPU. The
 * wave and the uniform block live in one shared text that both stages include, so the vertex and
 * fragment stages cannot disagree about them; the CPU function is a separate copy and must be
 * changed together with it. register_water_shaders places the texts under the names that the
 * material's stages ask for. In every frame the uniform block then carries the times, amplitude
 * and colours the shaders work from.
 */
#include "app/look/water/water_material.hpp"

#include <cmath>
#include <string>

#include "gpu/shader.hpp"

namespace skarvendel_host::app::water {

namespace {

// The uniform block and the wave function, shared by both stages.
constexpr std::string_view kWaterCommon = R"(
layout(set = 1, binding = 100) uniform WaterBlock {
  vec4 clock;    // x time, y previous frame's time, z amplitude, w > 0.5 basin
  vec4 deep;     // rgb deep colour, w calm roughness
  vec4 shallow;  // rgb bed tint, w foam strength
  vec4 bed;      // x repeat, y flags (1 albedo, 2 normal map), z > 0.5 normal green flipped, w normal weight
} water;

// The unit wave height at p and its exact x, z derivatives: radial for a basin, three travelling waves
// along the flow for a river.
vec3 water_wave(vec2 p, float t, vec2 f0) {
  if (water.clock.w > 0.5) {
    float r = sqrt(dot(p, p) + 0.0025);
    float a = 18.0 * r - 1.6 * t;
    float b = 27.0 * r - 2.1 * t;
    return vec3(0.67 * sin(a) + 0.33 * sin(b), (12.06 * cos(a) + 8.91 * cos(b)) * p / r);
  }
  vec2 f = normalize(f0 + vec2(0.000001, 0.0));
  vec2 across = vec2(-f.y, f.x);
  vec2 u2 = normalize(0.82 * f + 0.57 * across);
  vec2 u3 = normalize(0.62 * f - 0.79 * across);
  float p1 = dot(p, f) * 3.6 - 1.7 * t;
  float p2 = dot(p, u2) * 6.2 - 2.3 * t;
  float p3 = dot(p, u3) * 10.4 - 3.1 * t;
  float w = 0.55 * sin(p1) + 0.30 * sin(p2) + 0.15 * sin(p3);
  vec2 g = f * 1.98 * cos(p1) + u2 * 1.86 * cos(p2) + u3 * 1.56 * cos(p3);
  return vec3(w, g);
}
)";

// Vertex colour alpha scales the wave, so a vertex with alpha 0 stays at rest. The height is
// amplitude x alpha x wave, and by the product rule its slope needs both alpha x the wave's slope
// and wave x alpha's slope; green and blue carry alpha's x and z slopes. Dropping that second term
// would tilt the normals wrongly wherever alpha changes. A mesh without colours lies flat, and one
// without a second UV set flows along +x. The prepass displaces the vertex again at the previous
// time, so motion vectors include the wave and not just the entity's movement.
constexpr std::string_view kVertexSource = R"(#version 450
#extension GL_GOOGLE_include_directive : require
#define VERTEX_STAGE
#include "embedded://engine/pbr/shaders/pbr_bindings.glsl"
#include "embedded://engine/pbr/shaders/pbr_vertex_output.glsl"
#include "embedded://skarvendel_host/app/water/water_common.glsl"

#include "embedded://engine/pbr/shaders/pbr_vertex_inputs.glsl"
#include "embedded://engine/pbr/shaders/pbr_vertex_write.glsl"

// The rest position raised by the wave at time t; the gradient of the displacement in `gradient`.
vec3 displaced(float t, vec2 flow, vec4 colour, out vec2 gradient) {
  vec3 wave = water_wave(in_position.xz, t, flow);
  float pin = clamp(colour.a, 0.0, 1.0);
  gradient = water.clock.z * (pin * wave.yz + wave.x * colour.gb);
  return in_position + vec3(0.0, water.clock.z * pin * wave.x, 0.0);
}

void main() {
#ifdef VERTEX_COLORS
  vec4 colour = in_color;
#else
  vec4 colour = vec4(0.0);
#endif
#ifdef VERTEX_UVS_B
  vec2 flow = in_uv_b;
#else
  vec2 flow = vec2(1.0, 0.0);
#endif
  mat4 world_from_local = mesh.world_from_local;
#ifdef PREPASS_PIPELINE
  mat3 normal_matrix = transpose(inverse(mat3(world_from_local)));
#else
  mat3 normal_matrix = mat3(mesh.normal_x.xyz, mesh.normal_y.xyz, mesh.normal_z.xyz);
#endif
  vec2 g;
  vec3 local = displaced(water.clock.x, flow, colour, g);
  precise vec4 world = world_from_local * vec4(local, 1.0);
  v_world_position = world.xyz;
  v_world_normal = normal_matrix * normalize(vec3(-g.x, 1.0, -g.y));
  v_world_tangent = vec4(mat3(world_from_local) * normalize(vec3(1.0, g.x, 0.0)), -1.0);
#ifdef VERTEX_UVS
  v_uv = in_uv;
#else
  v_uv = in_position.xz;
#endif
  v_uv_centroid = v_uv;
  v_color = colour;
  v_uv_b = flow;
#ifdef PREPASS_PIPELINE
  vec2 g_prev;
  vec3 prev_local = displaced(water.clock.y, flow, colour, g_prev);
  write_clip_position(world, mesh.prev_world_from_local * vec4(prev_local, 1.0));
#else
  write_clip_position(world, world);
#endif
}
)";

// Vertex red is the water depth. Transmission falls fastest in red: at depth 0.1 it is about 0.55,
// 0.70 and 0.79 per channel, and even at depth 0 the bed contributes at most 0.36 of the colour.
// The bank foam multiplies a rising and a falling step, so it vanishes both at depth 0 and beyond
// 0.18. Each ripple fades as its phase change per pixel goes from 0.25 to 0.8, which prevents
// shimmer far away. Amplitude 0 also stops the ripples. The bed flags arrive as a float, hence the
// rounding before the bit tests.
constexpr std::string_view kFragmentSource = R"(#version 450
#extension GL_GOOGLE_include_directive : require
#include "embedded://engine/pbr/shaders/pbr_fragment.glsl"
#include "embedded://skarvendel_host/app/water/water_common.glsl"

layout(set = 1, binding = 101) uniform sampler2D bed_albedo;
layout(set = 1, binding = 103) uniform sampler2D bed_normal;

float water_hash(vec2 p) {
  vec2 q = fract(p * vec2(0.1031, 0.11369));
  return fract((q.x + q.y) * (33.33 * q.x + 31.31 * q.y));
}
float water_noise(vec2 p) {
  vec2 i = floor(p);
  vec2 f = fract(p);
  vec2 s = f * f * (3.0 - 2.0 * f);
  return mix(mix(water_hash(i), water_hash(i + vec2(1.0, 0.0)), s.x),
             mix(water_hash(i + vec2(0.0, 1.0)), water_hash(i + vec2(1.0, 1.0)), s.x), s.y);
}

void main() {
  PbrInput p = pbr_input_from_standard_material();
  float pin = clamp(v_color.a, 0.0, 1.0);
  float depth = max(v_color.r, 0.0);
  uint flags = uint(water.bed.y + 0.5);
  vec2 f = normalize(v_uv_b + vec2(0.000001, 0.0));
  vec2 across = vec2(-f.y, f.x);
  float t = water.clock.x;

  // Ripples drifting downstream, faded where the pixel grid cannot resolve them.
  vec2 q = v_uv - f * t * 0.18;
  float footprint = max(length(dFdx(q)), length(dFdy(q)));
  vec2 e2 = normalize(across + 0.45 * f);
  vec2 e3 = normalize(f - 0.27 * across);
  float s1 = cos(dot(q, f) * 20.0 + sin(dot(q, across) * 4.0)) * (1.0 - smoothstep(0.25, 0.8, footprint * 20.0)) * 0.15;
  float s2 = cos(dot(q, e2) * 35.0 - 0.73 * t) * (1.0 - smoothstep(0.25, 0.8, footprint * 35.0)) * 0.10;
  float s3 = cos(dot(q, e3) * 55.0 + 0.91 * t) * (1.0 - smoothstep(0.25, 0.8, footprint * 55.0)) * 0.065;
  vec2 slope = (f * s1 + e2 * s2 + e3 * s3) * pin * (water.clock.z > 0.0 ? 1.0 : 0.0);
  if ((flags & 2u) != 0u) {
    vec3 b = texture(bed_normal, v_uv / water.bed.x).rgb * 2.0 - 1.0;
    if (water.bed.z > 0.5) b.y = -b.y;
    slope -= b.xy * (1.0 - smoothstep(0.04, 0.35, depth)) * water.bed.w;
  }
  vec3 N = normalize(v_world_normal);
  vec3 T = normalize(v_world_tangent.xyz - N * dot(N, v_world_tangent.xyz));
  vec3 B = cross(N, T) * (v_world_tangent.w < 0.0 ? -1.0 : 1.0);
  vec3 ripple = normalize(mat3(T, B, N) * normalize(vec3(-slope.x, -slope.y, 1.0)));
  if (!gl_FrontFacing) {
    ripple = -ripple;
    N = -N;
  }

  // Colour: the deep body over a restrained, textured shallow bank.
  vec3 bed_colour = water.shallow.rgb;
  if ((flags & 1u) != 0u) bed_colour *= texture(bed_albedo, v_uv / water.bed.x).rgb;
  vec3 transmission = exp(-depth * vec3(6.0, 3.5, 2.4));
  vec3 deep = max(water.deep.rgb, vec3(0.002, 0.0045, 0.008));
  vec3 colour = mix(deep, bed_colour * vec3(0.10, 0.15, 0.17), transmission * 0.36);

  // Foam in a thin band off the shore and on the wave crests.
  vec2 advected = v_uv - f * t * 0.12;
  float fn = water_noise(advected * 9.0 + vec2(water_noise(advected * 2.1) * 1.7));
  float bank = (1.0 - smoothstep(0.035, 0.18, depth)) * smoothstep(0.0, 0.045, depth);
  float ridge = water_wave(v_uv, t, f).x;
  float foam = clamp((bank * smoothstep(0.60, 0.84, fn) * 0.34 +
                      smoothstep(0.87, 0.99, ridge) * smoothstep(0.70, 0.93, fn) * 0.08) *
                         water.shallow.w * (water.clock.w > 0.5 ? 0.18 : 1.0),
                     0.0, 0.38);
  colour = mix(colour, vec3(0.16, 0.19, 0.20), foam);
  p.base_color = vec4(colour, 1.0);
  p.metallic = 0.0;
  p.perceptual_roughness = mix(water.deep.w, 0.64, foam);
  p.reflectance *= mix(1.0, 0.65, foam);
  p.N = ripple;
  p.world_normal = N;
  pbr_output(p);
}
)";

}  // namespace

// The slot numbers must match the layout lines in the shader texts, and the four arrays of the
// uniform must keep the order of the vec4 members in WaterBlock.
void WaterExtension::write_bindings(engine::MaterialBindings& b) const {
  b.uniform_value(100, uniform);
  // The flags in the uniform, not the presence of a texture here, decide whether the shader
  // samples it.
  b.texture(101, bed_albedo);
  b.texture(103, bed_normal);
}

// Both stages include the common text by this exact path, and the other two names are those
// WaterExtension::shaders hands out. A path changed in one place only would leave an include or a
// stage unresolved.
void register_water_shaders() {
  auto& registry = gpu::ShaderRegistry::global();
  registry.insert("embedded://skarvendel_host/app/water/water_common.glsl", std::string(kWaterCommon));
  registry.insert(std::string(kWaterVertexShader), std::string(kVertexSource));
  registry.insert(std::string(kWaterFragmentShader), std::string(kFragmentSource));
}

// The derivatives are exact, so each slope factor is weight x wave number: 0.67 x 18 = 12.06 for a
// basin, 0.55 x 3.6 = 1.98 for a river. The weights add up to 1, which keeps the height within -1
// to 1. Changing a weight or a wave number means changing its slope factor as well, here and in
// the shader.
WaveSample water_wave(float x, float z, float time, float flow_x, float flow_z, bool basin) {
  if (basin) {
    // The added 0.0025 keeps r at 0.05 or more, so the division by r stays finite at the centre,
    // where both slopes become 0.
    const float r = std::sqrt(x * x + z * z + 0.0025f);
    const float a = 18.0f * r - 1.6f * time, b = 27.0f * r - 2.1f * time;
    const float k = (12.06f * std::cos(a) + 8.91f * std::cos(b)) / r;
    return {0.67f * std::sin(a) + 0.33f * std::sin(b), k * x, k * z};
  }
  // The small offset gives still water a direction: flow (0, 0) normalises to (1, 0) instead of
  // dividing by zero.
  float fx = flow_x + 0.000001f, fz = flow_z;
  const float n = std::sqrt(fx * fx + fz * fz);
  fx /= n;
  fz /= n;
  const float ax = -fz, az = fx;
  const auto unit = [](float x0, float z0) {
    const float l = std::sqrt(x0 * x0 + z0 * z0);
    return std::array<float, 2>{x0 / l, z0 / l};
  };
  // Both side directions are normalised again, because 0.82 and 0.57 do not make a unit vector and
  // the wave number would drift from 6.2.
  const auto u2 = unit(0.82f * fx + 0.57f * ax, 0.82f * fz + 0.57f * az);
  const auto u3 = unit(0.62f * fx - 0.79f * ax, 0.62f * fz - 0.79f * az);
  const float p1 = (x * fx + z * fz) * 3.6f - 1.7f * time;
  const float p2 = (x * u2[0] + z * u2[1]) * 6.2f - 2.3f * time;
  const float p3 = (x * u3[0] + z * u3[1]) * 10.4f - 3.1f * time;
  WaveSample s;
  s.height = 0.55f * std::sin(p1) + 0.30f * std::sin(p2) + 0.15f * std::sin(p3);
  s.dx = fx * 1.98f * std::cos(p1) + u2[0] * 1.86f * std::cos(p2) + u3[0] * 1.56f * std::cos(p3);
  s.dz = fz * 1.98f * std::cos(p1) + u2[1] * 1.86f * std::cos(p2) + u3[1] * 1.56f * std::cos(p3);
  return s;
}

}  // namespace skarvendel_host::app::water

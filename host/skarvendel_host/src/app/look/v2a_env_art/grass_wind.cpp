/*
 * Assembles the grass's two vertex shaders and computes the wind that drives them. Both stages
 * come from one GLSL body that includes the shared sway function by its registry path, so all
 * three sources are registered together. `next_grass_wind` produces the vector those shaders read
 * as their uniform, and `grass_wind_offset` repeats their formula on the CPU, so its constants and
 * those in `rooted_wind` must change together. The environment switches only take the grass out of
 * passes.
 */
#include "app/look/v2a_env_art/grass_wind.hpp"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

#include "gpu/shader.hpp"

namespace skarvendel_host::app::v2a_env_art {

namespace {

// The uniform block and the displacement both vertex stages share.
constexpr std::string_view kGrassCommon = R"(
layout(set = 1, binding = 100) uniform GrassWindBlock {
  vec4 wind;  // x time (s), y primary amplitude, z secondary amplitude, w the previous frame's time
} grass;

// The sway of a world position with pin (the second texture coordinate) at wind time `time`; y stays 0.
vec4 rooted_wind(vec3 position, float pin, float time) {
  float phase = dot(position.xz, vec2(1.37, 0.83)) + time * 1.6;
  float bend = (sin(phase) * grass.wind.y + sin(phase * 1.91 + 0.6) * grass.wind.z) * (pin * pin);
  return vec4(bend, 0.0, bend * 0.57, 0.0);
}
)";

// The standard mesh vertex stage with the world position displaced by the wind (normals are not bent).
constexpr std::string_view kGrassVertexBody = R"(
#define VERTEX_STAGE
#include "embedded://engine/pbr/shaders/pbr_bindings.glsl"
#include "embedded://engine/pbr/shaders/pbr_vertex_output.glsl"
#include "embedded://engine/pbr/shaders/pbr_vertex_inputs.glsl"
#include "embedded://engine/pbr/shaders/pbr_vertex_write.glsl"
#include "embedded://skarvendel_host/app/v2a_grass_common.glsl"

void main() {
  mat4 world_from_local = mesh.world_from_local;
#ifdef PREPASS_PIPELINE
  mat3 normal_matrix = transpose(inverse(mat3(world_from_local)));
#else
  mat3 normal_matrix = mat3(mesh.normal_x.xyz, mesh.normal_y.xyz, mesh.normal_z.xyz);
#endif
#ifdef VERTEX_UVS
  float pin = in_uv.y;
#else
  float pin = 0.0;
#endif
  // Without contraction, so that every pass places the vertex at the same depth.
  precise vec4 rest = world_from_local * vec4(in_position, 1.0);
  precise vec4 world = rest + rooted_wind(rest.xyz, pin, grass.wind.x);
  v_world_position = world.xyz;
#ifdef VERTEX_NORMALS
  v_world_normal = normal_matrix * in_normal;
#else
  v_world_normal = vec3(0.0);
#endif
  write_vertex_attributes(world_from_local);
#ifdef PREPASS_PIPELINE
  // The previous frame's position swayed at the previous wind time, so motion vectors carry the sway.
  vec4 prev_rest = mesh.prev_world_from_local * vec4(in_position, 1.0);
  write_clip_position(world, prev_rest + rooted_wind(prev_rest.xyz, pin, grass.wind.w));
#else
  write_clip_position(world, world);
#endif
}
)";

std::string visible_source() {
  return "#version 450\n#extension GL_GOOGLE_include_directive : require\n" + std::string(kGrassVertexBody);
}
// The define stands ahead of the body so that its includes see it too; it selects the branch that
// also writes the previous position. The #ifndef avoids a redefinition where the macro is already
// set.
std::string prepass_source() {
  return "#version 450\n#extension GL_GOOGLE_include_directive : require\n#ifndef PREPASS_PIPELINE\n"
         "#define PREPASS_PIPELINE 1\n#endif\n" +
         std::string(kGrassVertexBody);
}

// An sRGB colour in linear form times the grass's (0.4, 0.4, 0.42) grade.
engine::Color graded(float r, float g, float b) {
  const engine::Color c = engine::Color::srgb(r, g, b);
  return engine::Color::linear_rgba(c.r * 0.4f, c.g * 0.4f, c.b * 0.42f, 1.0f);
}

}  // namespace

bool grass_switch_on(const char* value) {
  // Tested first, since a string_view built from a null pointer is undefined behaviour.
  if (!value) return true;
  const std::string_view v(value);
  if (v == "0") return false;
  // Keeps the three reads below in range; "false", "no" or an empty value therefore leaves the
  // switch on.
  if (v.size() != 3) return true;
  // std::tolower is undefined for negative values other than EOF, hence the cast through unsigned
  // char.
  const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  return !(lower(v[0]) == 'o' && lower(v[1]) == 'f' && lower(v[2]) == 'f');
}

GrassSettings read_grass_settings() {
  return {grass_switch_on(std::getenv("SK_V2A_GRASS")), grass_switch_on(std::getenv("SK_V2A_GRASS_PREPASS")),
          grass_switch_on(std::getenv("SK_V2A_GRASS_SHADOWS"))};
}

const GrassSettings& grass_settings() {
  static const GrassSettings settings = read_grass_settings();  // initialised once, thread-safe
  return settings;
}

void GrassWind::adjust_properties(engine::MaterialProperties& p) const {
  const GrassSettings& s = grass_settings();
  // Flags are only ever cleared here, so a base material that already opted out stays out with the
  // switch on.
  if (!s.prepass) p.prepass = false;
  if (!s.shadows) p.casts_shadows = false;
}

void register_grass_shaders() {
  auto& registry = gpu::ShaderRegistry::global();
  // This path must equal the #include in `kGrassVertexBody`, or neither vertex stage finds
  // `rooted_wind`.
  registry.insert("embedded://skarvendel_host/app/v2a_grass_common.glsl", std::string(kGrassCommon));
  registry.insert(std::string(kGrassVertexShader), visible_source());
  registry.insert(std::string(kGrassPrepassVertexShader), prepass_source());
}

engine::StandardMaterial grass_colony_base() {
  engine::StandardMaterial m;
  // sRGB 0.65 is about 0.38 in linear form, so the grade leaves roughly (0.152, 0.152, 0.16).
  m.base_color = graded(0.65f, 0.65f, 0.65f);
  m.perceptual_roughness = 0.96f;
  m.reflectance = 0.08f;
  m.diffuse_transmission = 0.1f;
  m.double_sided = true;
  // Blades are flat strips, so without back faces they would vanish from one side.
  m.cull_mode = std::nullopt;
  m.alpha_mode = engine::AlphaMode::opaque();
  return m;
}

engine::StandardMaterial grass_silhouette_material() {
  engine::StandardMaterial m;
  m.base_color = graded(0.25f, 0.23f, 0.15f);
  m.perceptual_roughness = 0.96f;
  m.reflectance = 0.5f;
  m.double_sided = true;
  m.cull_mode = std::nullopt;
  m.alpha_mode = engine::AlphaMode::opaque();
  return m;
}

engine::Vec3 grass_wind_offset(float x, float z, float pin, float time, float a1, float a2) {
  const float phase = x * 1.37f + z * 0.83f + time * 1.6f;
  // At x = z = time = 0 with pin 1 and amplitudes 0.018 and 0.009, only the second sine counts:
  // sin(0.6) * 0.009 gives a bend of about 0.0051. Pin 0.5 gives a quarter of that.
  const float bend = (std::sin(phase) * a1 + std::sin(phase * 1.91f + 0.6f) * a2) * (pin * pin);
  return {bend, 0.0f, bend * 0.57f};
}

std::array<float, 4> next_grass_wind(const std::array<float, 4>& old, std::uint32_t tick, bool rt_active) {
  const float time = static_cast<float>(tick) * 0.05f;
  const float a = rt_active ? 0.0f : 1.0f;
  // Tick 100 gives time 5.0 while the old time moves into w. Under ray tracing the time still
  // advances, and the zero amplitudes alone hold the blades at rest.
  return {time, a * 0.018f, a * 0.009f, old[0]};
}

}  // namespace skarvendel_host::app::v2a_env_art

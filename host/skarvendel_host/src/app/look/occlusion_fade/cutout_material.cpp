/*
 * Holds the fragment shader that cuts the dither holes and carries its values to the GPU.
 * `extract_fade_state` copies the main world's uniform and buffer id into `RenderFadeState`, and
 * `upload_fade_uniform` later writes them to the storage buffer, comparing them with its last
 * successful write first. Extraction has to come before the upload, or the shader sees the values
 * of the frame before.
 */
#include "app/look/occlusion_fade/cutout_material.hpp"

#include <cstring>

#include "app/look/occlusion_fade/occlusion_fade.hpp"
#include "engine/render/render.hpp"

namespace skarvendel_host::app::occlusion_fade {

namespace {

constexpr std::string_view kShaderSource = R"(#version 450
#extension GL_GOOGLE_include_directive : require
#include "embedded://engine/pbr/shaders/pbr_fragment.glsl"

layout(std430, set = 1, binding = 100) readonly buffer OcclusionFade {
  vec4 camera;  // xyz main camera, w strength
  vec4 hero;    // xyz hero centre, w radius
  vec4 shape;   // x floor, y minimum coverage, z depth guard, w depth feather
  vec4 town;    // x share of classic town art
} fade;

// The 4 x 4 Bayer threshold of a pixel, in (0, 1).
float bayer4(vec2 pixel) {
  uint x = uint(pixel.x) & 3u, y = uint(pixel.y) & 3u;
  uint a = x ^ y;
  uint index = ((a & 1u) << 3) | ((y & 1u) << 2) | (((a >> 1) & 1u) << 1) | ((y >> 1) & 1u);
  return (float(index) + 0.5) / 16.0;
}

vec2 to_pixels(vec4 clip) {
  vec2 ndc = clip.xy / clip.w;
  return view.viewport.xy + (vec2(ndc.x, -ndc.y) * 0.5 + 0.5) * view.viewport.zw;
}

// The view's axes in world space: rows of the rotation of view_from_world.
vec3 view_forward() { return -normalize(vec3(view.view_from_world[0][2], view.view_from_world[1][2], view.view_from_world[2][2])); }
vec3 view_right() { return normalize(vec3(view.view_from_world[0][0], view.view_from_world[1][0], view.view_from_world[2][0])); }

bool main_view() { return distance(view.camera_position.xyz, fade.camera.xyz) <= 0.05; }

float occlusion_coverage(vec2 pixel, vec3 world) {
  float strength = fade.camera.w;
  if (strength <= 0.0 || world.y < fade.shape.x) return 1.0;
  if (!main_view()) return 1.0;
  vec3 eye = view.camera_position.xyz;
  vec3 forward = view_forward();
  float hero_depth = dot(fade.hero.xyz - eye, forward);
  float fragment_depth = dot(world - eye, forward);
  float front = smoothstep(fade.shape.z, fade.shape.z + fade.shape.w, hero_depth - fragment_depth);
  vec4 centre = view.clip_from_world * vec4(fade.hero.xyz, 1.0);
  if (front <= 0.0 || centre.w <= 0.0) return 1.0;
  vec2 centre_pixel = to_pixels(centre);
  vec4 side = view.clip_from_world * vec4(fade.hero.xyz + view_right() * fade.hero.w, 1.0);
  float radius = max(distance(centre_pixel, to_pixels(side)), 1.0);
  vec2 offset = (pixel - centre_pixel) / radius;
  offset.y *= 0.8;
  float inside = 1.0 - smoothstep(0.55, 1.0, length(offset));
  return 1.0 - strength * front * inside * (1.0 - fade.shape.y);
}

void occlusion_cutout(vec2 pixel, vec3 world) {
  if (bayer4(pixel) >= occlusion_coverage(pixel, world)) discard;
}

void town_art_cutout(vec2 pixel, float role) {
  if (role < 0.5) return;
  if (role > 1.5) {
    if (bayer4(pixel) >= fade.town.x) discard;
  } else if (main_view() && bayer4(pixel) < fade.town.x) {
    discard;
  }
}

void main() {
  occlusion_cutout(gl_FragCoord.xy, v_world_position);
#ifdef VERTEX_UVS_B
  town_art_cutout(gl_FragCoord.xy, v_uv_b.x);
#endif
  pbr_output(pbr_input_from_standard_material());
}
)";

}  // namespace

// The struct is sixteen floats without padding, the same layout std430 gives four vec4, so a plain
// copy serves as the buffer's content.
std::array<std::uint8_t, 64> fade_bytes(const OcclusionFade& values) {
  std::array<std::uint8_t, 64> out{};
  std::memcpy(out.data(), &values, sizeof(values));
  return out;
}

// All three stages share one source so that they drop the same pixels. A depth pass that kept a
// pixel the main pass discards would block whatever should show through the hole.
engine::MaterialShaders OcclusionCutout::shaders() {
  const std::string path(kShaderPath);
  return {.fragment = path, .prepass_fragment = path, .deferred_fragment = path};
}

std::string_view occlusion_fade_shader_source() { return kShaderSource; }

void extract_fade_state(ecs::World& render) {
  auto& out = render.resource_mut<RenderFadeState>();
  ecs::World* main = render.resource<engine::MainWorld>().world;
  const FadeState* state = main ? main->get_resource<FadeState>() : nullptr;
  // Without the main world's state the previously extracted values stay in place. A state that has
  // no buffer yet clears the id instead, and the upload then does nothing.
  if (!state) return;
  out.values = state->uniform;
  out.buffer = state->fade_buffer ? std::optional(state->fade_buffer->id()) : std::nullopt;
}

namespace {
// What upload_fade_uniform wrote last.
struct LastFadeUpload {
  // Empty until the first successful write, so that write happens even when the values are all
  // zero.
  std::optional<engine::AssetId<engine::ShaderStorageBuffer>> buffer;
  OcclusionFade values{};
};

// Bit-exact equality where a value that is not a number never counts as equal.
bool same_values(const OcclusionFade& a, const OcclusionFade& b) {
  // The bytes are read back as floats and compared as such: 0.0 and -0.0 count as equal, and a NaN
  // makes the comparison fail, which leads to another upload.
  const auto fa = fade_bytes(a);
  const auto fb = fade_bytes(b);
  for (std::size_t i = 0; i < 16; ++i) {
    float x = 0, y = 0;
    std::memcpy(&x, fa.data() + i * 4, 4);
    std::memcpy(&y, fb.data() + i * 4, 4);
    if (!(x == y)) return false;
  }
  return true;
}
}  // namespace

void upload_fade_uniform(ecs::World& render) {
  const auto& state = render.resource<RenderFadeState>();
  if (!state.buffer) return;
  if (!render.contains_resource<LastFadeUpload>()) render.insert_resource(LastFadeUpload{});
  auto& last = render.resource_mut<LastFadeUpload>();
  // A new buffer id forces a write even with unchanged values, since the new buffer has not
  // received them.
  if (last.buffer == state.buffer && same_values(last.values, state.values)) return;
  const auto bytes = fade_bytes(state.values);
  // The record is updated only after a successful write, so a failed one is tried again on the
  // next run.
  if (!engine::write_storage_buffer(render, *state.buffer, bytes)) return;
  last.buffer = state.buffer;
  last.values = state.values;
}

}  // namespace skarvendel_host::app::occlusion_fade

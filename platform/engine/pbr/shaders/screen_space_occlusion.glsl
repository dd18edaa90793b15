// What the ambient occlusion and contact shadow passes share (engine/pbr/screen_space_occlusion.hpp):
// the fullscreen pass's bindings, their block, the view position of a pixel from its depth, the pixel a
// view position falls on, and the diffuse shares of the ambient and of each directional light.
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 0) uniform sampler2D scene_color;
layout(set = 0, binding = 1) uniform sampler2D scene_depth;
layout(set = 0, binding = 2) uniform sampler2D scene_normals;

layout(set = 0, binding = 4) uniform OcclusionBlock {
  mat4 view_from_world;
  vec4 projection;  // 1 / P00, 1 / P11, P22, P32 of clip_from_view
  vec4 scale;       // P00, P11
  vec4 params;      // reach (radius or length), thickness, sample or step count
  vec4 ambient;     // the ambient's luminance, the number of lights
  vec4 lights[4];   // view-space direction towards the light, its illuminance's luminance / pi
} occlusion;

// The distance along the view axis of what is drawn at uv; very far where nothing is.
float view_depth_at(vec2 uv) {
  float depth = textureLod(scene_depth, uv, 0.0).r;
  float denom = depth + occlusion.projection.z;
  if (depth <= 0.0 || abs(denom) < 1e-7) return 1e30;
  return abs(occlusion.projection.w / denom);
}

vec3 view_position(vec2 uv, float view_depth) {
  vec2 ndc = vec2(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0);
  return vec3(ndc * occlusion.projection.xy, -1.0) * view_depth;
}

vec2 view_uv(vec3 p) {
  vec2 ndc = p.xy * occlusion.scale.xy / max(-p.z, 1e-6);
  return vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
}

bool inside(vec2 uv) { return all(greaterThanEqual(uv, vec2(0.0))) && all(lessThanEqual(uv, vec2(1.0))); }

// The Lambert term of light i at normal n (luminance units; the albedo cancels in the shares).
float direct_light(uint i, vec3 n) { return occlusion.lights[i].w * max(dot(n, occlusion.lights[i].xyz), 0.0); }

float diffuse_total(vec3 n) {
  float total = occlusion.ambient.x;
  uint count = uint(occlusion.ambient.y);
  for (uint i = 0u; i < count; ++i) total += direct_light(i, n);
  return total;
}

// Distance fog (engine/pbr/light.hpp) as a scene material: what is drawn at a distance d from the camera is
// mixed towards the fog's colour (with its glow towards the directional lights) by its alpha x
// clamp((d - start) / (end - start), 0, 1); where nothing is drawn (reversed depth 0) the colour stays. Its depth and uniform block are at SCENE_DEPTH_BINDING and
// SCENE_UNIFORM_BINDING: a fullscreen pass's by default (engine/core_pipeline's fullscreen_material.glsl).
#ifndef SCENE_DEPTH_BINDING
#define SCENE_DEPTH_BINDING 1
#endif
#ifndef SCENE_UNIFORM_BINDING
#define SCENE_UNIFORM_BINDING 4
#endif
layout(set = 0, binding = SCENE_DEPTH_BINDING) uniform sampler2D scene_depth;

layout(set = 0, binding = SCENE_UNIFORM_BINDING) uniform DistanceFogBlock {
  vec4 projection;    // 1 / P00, 1 / P11, P22, P32 of clip_from_view
  vec4 color;         // linear rgb, amount
  vec4 range;         // start, end, number of glowing lights (0 to 2)
  vec4 glow;          // rgb: the directional light colour times its alpha, w: its exponent
  vec4 lights[2];     // view-space way towards each directional light
  vec4 light_colors[2];  // each light's linear colour
} distance_fog;

// The fog's colour along the view ray `dir_view`: its own, and the glow towards each directional light.
vec3 fog_colour(vec3 dir_view) {
  vec3 c = distance_fog.color.rgb;
  vec3 dir = normalize(dir_view);
  for (int i = 0; i < int(distance_fog.range.z) && i < 2; ++i) {
    float facing = max(dot(dir, distance_fog.lights[i].xyz), 0.0);
    c += distance_fog.glow.rgb * distance_fog.light_colors[i].rgb * pow(facing, distance_fog.glow.w);
  }
  return c;
}

vec4 scene_material(vec4 scene, vec2 uv) {
  float depth = texture(scene_depth, uv).r;
  float denom = depth + distance_fog.projection.z;
  if (depth <= 0.0 || abs(denom) < 1e-7) return scene;
  vec2 ndc = vec2(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0);
  vec3 dir_view = vec3(ndc.x * distance_fog.projection.x, ndc.y * distance_fog.projection.y, -1.0);
  float z = distance_fog.projection.w / denom;
  float d = abs(z) * length(dir_view);
  float start = distance_fog.range.x, end = distance_fog.range.y;
  float t = end > start ? clamp((d - start) / (end - start), 0.0, 1.0) : (d >= start ? 1.0 : 0.0);
  return vec4(mix(scene.rgb, fog_colour(dir_view), t * distance_fog.color.a), scene.a);
}

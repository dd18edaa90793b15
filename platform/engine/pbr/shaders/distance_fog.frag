#version 450
// Distance fog (engine/pbr/light.hpp): what is drawn at a distance d from the camera is mixed towards the
// fog's colour by its alpha x clamp((d - start) / (end - start), 0, 1); where nothing is drawn (reversed
// depth 0) the colour stays.

// The bindings of a fullscreen pass (engine/core_pipeline's fullscreen_material.glsl; this library's
// shaders are checked at build time without that one's).
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 0) uniform sampler2D scene_color;
layout(set = 0, binding = 1) uniform sampler2D scene_depth;

layout(set = 0, binding = 4) uniform DistanceFogBlock {
  vec4 projection;  // 1 / P00, 1 / P11, P22, P32 of clip_from_view
  vec4 color;       // linear rgb, amount
  vec4 range;       // start, end
} material;

void main() {
  vec4 scene = texture(scene_color, v_uv);
  float depth = texture(scene_depth, v_uv).r;
  float denom = depth + material.projection.z;
  if (depth <= 0.0 || abs(denom) < 1e-7) {
    out_color = scene;
    return;
  }
  vec2 ndc = vec2(v_uv.x * 2.0 - 1.0, 1.0 - v_uv.y * 2.0);
  vec3 dir_view = vec3(ndc.x * material.projection.x, ndc.y * material.projection.y, -1.0);
  float z = material.projection.w / denom;
  float d = abs(z) * length(dir_view);
  float start = material.range.x, end = material.range.y;
  float t = end > start ? clamp((d - start) / (end - start), 0.0, 1.0) : (d >= start ? 1.0 : 0.0);
  out_color = vec4(mix(scene.rgb, material.color.rgb, t * material.color.a), scene.a);
}

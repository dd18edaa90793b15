#version 450
#extension GL_GOOGLE_include_directive : require
// Temporal anti-aliasing: this frame's (jittered) colour blended into the history reprojected by the
// motion vectors, the history clamped to this frame's 3x3 neighbourhood. post.a.x: 1 to start over
// (history reset), post.a.y: the weight of this frame; post.b.xy: a texel's size in UV.
#include "post_params.glsl"

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 0) uniform sampler2D current;
layout(set = 0, binding = 1) uniform sampler2D history;
layout(set = 0, binding = 2) uniform sampler2D motion_vectors;

void main() {
  vec3 c = texture(current, v_uv).rgb;
  if (post.a.x > 0.5) {
    out_color = vec4(c, 1.0);
    return;
  }
  vec3 lo = c, hi = c;
  for (int y = -1; y <= 1; ++y)
    for (int x = -1; x <= 1; ++x) {
      vec3 s = texture(current, v_uv + vec2(x, y) * post.b.xy).rgb;
      lo = min(lo, s);
      hi = max(hi, s);
    }
  vec2 previous = v_uv - texture(motion_vectors, v_uv).rg;
  float weight = post.a.y;
  if (any(lessThan(previous, vec2(0.0))) || any(greaterThan(previous, vec2(1.0)))) weight = 1.0;
  vec3 h = clamp(texture(history, previous).rgb, lo, hi);
  out_color = vec4(mix(h, c, weight), 1.0);
}

#version 450
#extension GL_GOOGLE_include_directive : require
// Temporal anti-aliasing: this frame's (jittered) colour blended into the history reprojected by the
// motion vectors, the history clamped to this frame's 3x3 neighbourhood. post.a.x: 1 to start over
// (history reset), post.a.y: the weight of this frame where the pixel moves or its history was clamped,
// post.a.z: the weight where it holds still (one over the frames since the reset, down to a floor), so that
// a still view averages the whole jitter cycle and settles; post.b.xy: a texel's size in UV. The target
// has the colour's size, so this frame's colour is read texel by texel (the edge's texel outside it), one
// fetch a tap where a filtered sample at the texel's centre takes four.
#include "post_params.glsl"

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 0) uniform sampler2D current;
layout(set = 0, binding = 1) uniform sampler2D history;
layout(set = 0, binding = 2) uniform sampler2D motion_vectors;

void main() {
  ivec2 texel = ivec2(gl_FragCoord.xy);
  ivec2 last = textureSize(current, 0) - 1;
  vec3 c = texelFetch(current, texel, 0).rgb;
  if (post.a.x > 0.5) {
    out_color = vec4(c, 1.0);
    return;
  }
  vec3 lo = c, hi = c;
  for (int y = -1; y <= 1; ++y)
    for (int x = -1; x <= 1; ++x) {
      if (x == 0 && y == 0) continue;
      vec3 s = texelFetch(current, clamp(texel + ivec2(x, y), ivec2(0), last), 0).rgb;
      lo = min(lo, s);
      hi = max(hi, s);
    }
  vec2 motion = texture(motion_vectors, v_uv).rg;
  vec2 previous = v_uv - motion;
  vec3 reprojected = texture(history, previous).rgb;
  vec3 h = clamp(reprojected, lo, hi);
  // Still: under a hundredth of a pixel of motion, and a history that the clamp left (nearly) as it was.
  bool moving = length(motion / post.b.xy) > 0.01;
  bool clamped = any(greaterThan(abs(reprojected - h), 0.02 * max(hi - lo, vec3(0.0)) + 1e-4));
  float weight = moving || clamped ? max(post.a.y, post.a.z) : post.a.z;
  if (any(lessThan(previous, vec2(0.0))) || any(greaterThan(previous, vec2(1.0)))) weight = 1.0;
  out_color = vec4(mix(h, c, weight), 1.0);
}

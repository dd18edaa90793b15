#version 450
#extension GL_GOOGLE_include_directive : require
// The screen occlusion blurred (engine/pbr/screen_space_occlusion.hpp): a 5 x 5 binomial filter whose taps
// count by how close their view depth (and, with ambient occlusion, their normal) is to the pixel's, so
// that the occlusion of one surface does not bleed onto another across an edge.
#include "screen_space_occlusion.glsl"

layout(set = 0, binding = 0) uniform sampler2D raw_occlusion;
layout(set = 0, binding = 2) uniform sampler2D scene_normals;

void main() {
  ivec2 size = textureSize(raw_occlusion, 0);
  ivec2 at = ivec2(gl_FragCoord.xy);
  vec4 centre = texelFetch(raw_occlusion, at, 0);
  if (centre.a <= 0.0) {
    out_color = centre;
    return;
  }
  bool normals = occlusion.ssao.w > 0.5;
  vec3 n0 = normals ? texelFetch(scene_normals, at, 0).xyz * 2.0 - 1.0 : vec3(0.0);
  const float binomial[5] = float[5](1.0, 4.0, 6.0, 4.0, 1.0);
  vec3 sum = vec3(0.0);
  float weights = 0.0;
  for (int j = -2; j <= 2; ++j)
    for (int i = -2; i <= 2; ++i) {
      ivec2 q = clamp(at + ivec2(i, j), ivec2(0), size - 1);
      vec4 tap = texelFetch(raw_occlusion, q, 0);
      if (tap.a <= 0.0) continue;
      float d = (tap.a - centre.a) / (0.02 * centre.a);
      float w = binomial[i + 2] * binomial[j + 2] * exp(-d * d);
      if (normals) w *= pow(max(dot(n0, texelFetch(scene_normals, q, 0).xyz * 2.0 - 1.0), 0.0), 8.0);
      sum += tap.rgb * w;
      weights += w;
    }
  out_color = vec4(weights > 0.0 ? sum / weights : centre.rgb, centre.a);
}

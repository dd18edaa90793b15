#version 450
#extension GL_GOOGLE_include_directive : require
// SMAA, pass 1 of 3: luma edges. r: an edge between the pixel and its left neighbour, g: between it and
// the one above, where their luma differs by the threshold (post.a.x) and by at least half of the
// largest difference around (local contrast adaptation). Outside the picture counts as the pixel itself.
// EDGE_DEPTH: the depth written is 1 where the pixel has an edge, else 0.
#include "post_params.glsl"
#include "smaa.glsl"

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 0) uniform sampler2D source;

float luma_at(ivec2 p) {
  return smaa_luma(texelFetch(source, clamp(p, ivec2(0), textureSize(source, 0) - 1), 0).rgb);
}

void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  float c = luma_at(p), left = luma_at(p + ivec2(-1, 0)), top = luma_at(p + ivec2(0, -1));
  vec2 delta = abs(vec2(c) - vec2(left, top));
  vec2 edges = step(vec2(post.a.x), delta);
  if (edges.x + edges.y == 0.0) {
    out_color = vec4(0.0);
#ifdef EDGE_DEPTH
    gl_FragDepth = 0.0;
#endif
    return;
  }
  float right = luma_at(p + ivec2(1, 0)), bottom = luma_at(p + ivec2(0, 1));
  float left2 = luma_at(p + ivec2(-2, 0)), top2 = luma_at(p + ivec2(0, -2));
  float largest = max(max(delta.x, delta.y), max(max(abs(c - right), abs(c - bottom)),
                                                 max(abs(left - left2), abs(top - top2))));
  edges *= step(vec2(largest), 2.0 * delta);
  out_color = vec4(edges, 0.0, 0.0);
#ifdef EDGE_DEPTH
  gl_FragDepth = edges.x + edges.y > 0.0 ? 1.0 : 0.0;
#endif
}

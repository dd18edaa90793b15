#version 450
#extension GL_GOOGLE_include_directive : require
// SMAA, pass 2 of 3: blending weights. For the edge above the pixel, the edge is followed left and right
// (up to post.a.y pixels each way) to its ends; at each end an edge crossing it on one side gives the
// separating line a height of half a pixel on that side (+0.5 into the lower row, -0.5 into the upper;
// none or both: 0). The line runs between the two ends' heights, and its area over the pixel is what the
// lower pixel takes from the upper (r) and the upper from the lower (g). The edge left of the pixel gives
// b (the pixel takes from its left) and a (the left one takes from it) the same way, along the column.
// Where the pixel has no edge all four are 0 (EDGE_DEPTH: the pass is drawn only at the edges pass's
// edges, over a target cleared to that).
#include "post_params.glsl"
#include "smaa.glsl"

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 0) uniform sampler2D edges;

vec2 edge_at(ivec2 p) {
  ivec2 size = textureSize(edges, 0);
  if (any(lessThan(p, ivec2(0))) || any(greaterThanEqual(p, size))) return vec2(0.0);
  return texelFetch(edges, p, 0).rg;
}

float crossing(float toward_negative, float toward_positive) {
  bool n = toward_negative > 0.5, q = toward_positive > 0.5;
  return n == q ? 0.0 : (q ? 0.5 : -0.5);
}

// The pixel's two areas for an edge running `before` pixels one way and `after` the other from it, with
// the line's heights at its two ends.
vec2 edge_area(int before, int after, float h0, float h1) {
  float n = float(before + after + 1);
  float a = h0 + (h1 - h0) * float(before) / n;
  float b = h0 + (h1 - h0) * float(before + 1) / n;
  return smaa_area(a, b);
}

void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  int steps = int(post.a.y);
  vec2 e = edge_at(p);
  vec4 w = vec4(0.0);
  if (e.g > 0.5) {
    int left = 0, right = 0;
    for (int i = 0; i < 64 && i < steps && edge_at(p + ivec2(-left - 1, 0)).g > 0.5; ++i) ++left;
    for (int i = 0; i < 64 && i < steps && edge_at(p + ivec2(right + 1, 0)).g > 0.5; ++i) ++right;
    int xl = p.x - left, xr = p.x + right;
    float h0 = crossing(edge_at(ivec2(xl, p.y - 1)).r, edge_at(ivec2(xl, p.y)).r);
    float h1 = crossing(edge_at(ivec2(xr + 1, p.y - 1)).r, edge_at(ivec2(xr + 1, p.y)).r);
    w.rg = edge_area(left, right, h0, h1);
  }
  if (e.r > 0.5) {
    int up = 0, down = 0;
    for (int i = 0; i < 64 && i < steps && edge_at(p + ivec2(0, -up - 1)).r > 0.5; ++i) ++up;
    for (int i = 0; i < 64 && i < steps && edge_at(p + ivec2(0, down + 1)).r > 0.5; ++i) ++down;
    int yt = p.y - up, yb = p.y + down;
    float h0 = crossing(edge_at(ivec2(p.x - 1, yt)).g, edge_at(ivec2(p.x, yt)).g);
    float h1 = crossing(edge_at(ivec2(p.x - 1, yb + 1)).g, edge_at(ivec2(p.x, yb + 1)).g);
    w.ba = edge_area(up, down, h0, h1);
  }
  out_color = w;
}

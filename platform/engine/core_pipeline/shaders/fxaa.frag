#version 450
#extension GL_GOOGLE_include_directive : require
// Fast approximate anti-aliasing: where the local contrast of perceptual luma passes the thresholds
// (post.a.x relative to the brightest neighbour, post.a.y absolute), the edge's direction is found,
// searched along for its ends (up to 8 steps a side), and the pixel is read again moved across the edge
// by the larger of the edge blend and the sub-pixel blend. post.b.xy: a texel's size in UV.
#include "post_params.glsl"

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 0) uniform sampler2D source;

float luma(vec3 c) { return sqrt(dot(max(c, vec3(0.0)), vec3(0.299, 0.587, 0.114))); }
float luma_at(vec2 uv) { return luma(texture(source, uv).rgb); }

const float STEPS[8] = float[](1.0, 1.0, 1.0, 1.0, 1.5, 2.0, 2.0, 4.0);

void main() {
  vec2 t = post.b.xy;
  vec4 centre = texture(source, v_uv);
  float lm = luma(centre.rgb);
  float ln = luma_at(v_uv + vec2(0.0, -t.y)), ls = luma_at(v_uv + vec2(0.0, t.y));
  float le = luma_at(v_uv + vec2(t.x, 0.0)), lw = luma_at(v_uv + vec2(-t.x, 0.0));
  float lmax = max(lm, max(max(ln, ls), max(le, lw)));
  float lmin = min(lm, min(min(ln, ls), min(le, lw)));
  float range = lmax - lmin;
  if (range < max(post.a.y, lmax * post.a.x)) {
    out_color = vec4(centre.rgb, 1.0);
    return;
  }
  float lnw = luma_at(v_uv + vec2(-t.x, -t.y)), lne = luma_at(v_uv + vec2(t.x, -t.y));
  float lsw = luma_at(v_uv + vec2(-t.x, t.y)), lse = luma_at(v_uv + vec2(t.x, t.y));
  // Sub-pixel blend from the neighbourhood's average.
  float average = (2.0 * (ln + ls + le + lw) + lnw + lne + lsw + lse) / 12.0;
  float sub = clamp(abs(average - lm) / range, 0.0, 1.0);
  sub = smoothstep(0.0, 1.0, sub);
  float subpixel = sub * sub * 0.75;
  // A horizontal edge has its contrast across rows.
  float horizontal = 2.0 * abs(ln + ls - 2.0 * lm) + abs(lne + lse - 2.0 * le) + abs(lnw + lsw - 2.0 * lw);
  float vertical = 2.0 * abs(le + lw - 2.0 * lm) + abs(lne + lnw - 2.0 * ln) + abs(lse + lsw - 2.0 * ls);
  bool is_horizontal = horizontal >= vertical;
  float l_neg = is_horizontal ? ln : lw, l_pos = is_horizontal ? ls : le;
  float g_neg = abs(l_neg - lm), g_pos = abs(l_pos - lm);
  float step_across = is_horizontal ? t.y : t.x;
  float l_side;
  float gradient;
  if (g_neg >= g_pos) {
    step_across = -step_across;
    l_side = l_neg;
    gradient = g_neg;
  } else {
    l_side = l_pos;
    gradient = g_pos;
  }
  float edge_luma = 0.5 * (lm + l_side);
  float scaled = 0.25 * gradient;
  // Search along the edge, half a texel across it, for where its luma leaves the edge's.
  vec2 edge_uv = v_uv + (is_horizontal ? vec2(0.0, 0.5 * step_across) : vec2(0.5 * step_across, 0.0));
  vec2 along = is_horizontal ? vec2(t.x, 0.0) : vec2(0.0, t.y);
  vec2 uv_neg = edge_uv, uv_pos = edge_uv;
  float end_neg = 0.0, end_pos = 0.0;
  bool done_neg = false, done_pos = false;
  for (int i = 0; i < 8; ++i) {
    if (!done_neg) {
      uv_neg -= along * STEPS[i];
      end_neg = luma_at(uv_neg) - edge_luma;
      done_neg = abs(end_neg) >= scaled;
    }
    if (!done_pos) {
      uv_pos += along * STEPS[i];
      end_pos = luma_at(uv_pos) - edge_luma;
      done_pos = abs(end_pos) >= scaled;
    }
    if (done_neg && done_pos) break;
  }
  float d_neg = is_horizontal ? v_uv.x - uv_neg.x : v_uv.y - uv_neg.y;
  float d_pos = is_horizontal ? uv_pos.x - v_uv.x : uv_pos.y - v_uv.y;
  bool neg_closer = d_neg < d_pos;
  float d = min(d_neg, d_pos);
  float length_along = d_neg + d_pos;
  // Blend only towards the end where the luma turns the way the centre lies.
  bool centre_smaller = lm - edge_luma < 0.0;
  bool right_way = ((neg_closer ? end_neg : end_pos) < 0.0) != centre_smaller;
  float edge_blend = right_way ? 0.5 - d / length_along : 0.0;
  float blend = max(edge_blend, subpixel);
  vec2 uv = v_uv + (is_horizontal ? vec2(0.0, blend * step_across) : vec2(blend * step_across, 0.0));
  out_color = vec4(texture(source, uv).rgb, 1.0);
}

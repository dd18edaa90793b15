// The bloom passes.
//   DOWNSAMPLE: one bilinear tap of the larger image at this texel's centre (FIRST: from the view, with
//   the soft threshold: post.a.x threshold, post.a.y its softness). SCENE_MATERIAL (FIRST only): a scene
//   material's `vec4 scene_material(vec4 color, vec2 uv)`, included before this file, is applied to each
//   of the four texels the tap filters, as a pass of its own before this one would have.
//   UPSAMPLE: post.a.x times this level plus post.a.y times the tent-filtered coarser sum (four bilinear
//   taps half a coarser texel away: post.b.xy is that texel's size in UV); post.a.y is 1 for a coarser
//   sum, the coarsest level's weight where the coarser image is that level's own mip, and 0 where there
//   is no coarser level.
//   COMPOSITE: the view plus the tent-filtered finest sum divided by the weights' total (post.a.y);
//   post.a.x the intensity, post.a.z 1 for the additive mode, 0 for the energy-conserving one.
#include "post_params.glsl"

#if !defined(DOWNSAMPLE) && !defined(UPSAMPLE)
#define COMPOSITE 1
#endif

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 0) uniform sampler2D source;
#if defined(UPSAMPLE) || defined(COMPOSITE)
layout(set = 0, binding = 1) uniform sampler2D coarser;
vec3 tent(vec2 uv) {
  vec2 h = post.b.xy * 0.5;
  return 0.25 * (texture(coarser, uv + vec2(-h.x, -h.y)).rgb + texture(coarser, uv + vec2(h.x, -h.y)).rgb +
                 texture(coarser, uv + vec2(-h.x, h.y)).rgb + texture(coarser, uv + vec2(h.x, h.y)).rgb);
}
#endif

#if defined(DOWNSAMPLE) && defined(FIRST) && defined(SCENE_MATERIAL)
// The bilinear tap at uv of the view with the scene material applied to its texels (edges clamped).
vec3 scene_tap(vec2 uv) {
  ivec2 size = textureSize(source, 0);
  vec2 p = uv * vec2(size) - 0.5;
  vec2 base = floor(p);
  vec2 f = p - base;
  vec3 sum = vec3(0.0);
  for (int k = 0; k < 4; ++k) {
    ivec2 o = ivec2(k & 1, k >> 1);
    ivec2 q = clamp(ivec2(base) + o, ivec2(0), size - 1);
    vec4 texel = scene_material(texelFetch(source, q, 0), (vec2(q) + 0.5) / vec2(size));
    sum += texel.rgb * ((o.x == 1 ? f.x : 1.0 - f.x) * (o.y == 1 ? f.y : 1.0 - f.y));
  }
  return sum;
}
#endif

void main() {
#ifdef DOWNSAMPLE
#if defined(FIRST) && defined(SCENE_MATERIAL)
  vec3 c = scene_tap(v_uv);
#else
  vec3 c = texture(source, v_uv).rgb;
#endif
#ifdef FIRST
  float threshold = post.a.x;
  if (threshold > 0.0) {
    float brightness = max(c.r, max(c.g, c.b));
    float knee = threshold * post.a.y;
    float soft = clamp(brightness - threshold + knee, 0.0, 2.0 * knee);
    soft = soft * soft / (4.0 * knee + 1e-4);
    c *= max(soft, brightness - threshold) / max(brightness, 1e-4);
  }
#endif
  out_color = vec4(c, 1.0);
#elif defined(UPSAMPLE)
  vec3 c = post.a.x * texture(source, v_uv).rgb;
  if (post.a.y > 0.0) c += post.a.y * tent(v_uv);
  out_color = vec4(c, 1.0);
#else
  vec3 view = texture(source, v_uv).rgb;
  vec3 bloom = tent(v_uv) / post.a.y;
  float intensity = post.a.x;
  out_color = vec4(post.a.z > 0.5 ? view + bloom * intensity : mix(view, bloom, intensity), 1.0);
#endif
}

// The bloom passes.
//   DOWNSAMPLE: one bilinear tap of the larger image at this texel's centre (FIRST: from the view, with
//   the soft threshold: post.a.x threshold, post.a.y its softness; bloom_first.glsl, with its
//   SCENE_MATERIAL).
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

#if defined(DOWNSAMPLE) && defined(FIRST)
#include "bloom_first.glsl"
#endif

void main() {
#ifdef DOWNSAMPLE
#ifdef FIRST
  vec3 c = bloom_first_tap(v_uv, post.a.x, post.a.y);
#else
  vec3 c = texture(source, v_uv).rgb;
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

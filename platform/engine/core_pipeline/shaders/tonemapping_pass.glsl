// Tone mapping, then (COLOR_GRADING) the camera's lookup table: N x N x N texels laid out as N slices
// of N x N side by side (blue picks the slice), indexed and returning sRGB-encoded colour. KEEP_ALPHA passes
// the alpha on (a camera drawn over another's picture). BLOOM_BINDING (the binding of bloom's finest summed
// mip) first composites bloom as bloom.frag's COMPOSITE does: post.a.y the intensity, post.a.z the weights'
// total, post.a.w 1 for the additive mode, post.b.xy the mip's texel size. POINTWISE_MATERIAL applies a
// pointwise fullscreen material's `vec4 pointwise_material(vec4 color, vec2 uv)` to the result (its
// file, included before this one, declares the material's uniform block at binding 4). SCENE_MATERIAL
// first applies a scene material's `vec4 scene_material(vec4 color, vec2 uv)` (its file, included before
// this one, declares its bindings) to the view's colour, as a pass of its own before this one would have.
// OPAQUE_OUTPUT writes alpha 1 (the pass writes the camera's target in place of the copy into it).
#ifndef TONEMAP_METHOD
#define TONEMAP_METHOD 0
#endif
#include "tonemapping.glsl"
#include "post_params.glsl"

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 0) uniform sampler2D source;
#ifdef COLOR_GRADING
layout(set = 0, binding = 1) uniform sampler2D lut;  // post.a.x: N
#endif
#ifdef BLOOM_BINDING
layout(set = 0, binding = BLOOM_BINDING) uniform sampler2D coarser;
vec3 tent(vec2 uv) {
  vec2 h = post.b.xy * 0.5;
  return 0.25 * (texture(coarser, uv + vec2(-h.x, -h.y)).rgb + texture(coarser, uv + vec2(h.x, -h.y)).rgb +
                 texture(coarser, uv + vec2(-h.x, h.y)).rgb + texture(coarser, uv + vec2(h.x, h.y)).rgb);
}
#endif

vec3 to_srgb(vec3 c) { return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c)); }
vec3 from_srgb(vec3 c) { return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(vec3(0.04045), c)); }

#ifdef COLOR_GRADING
vec3 lookup(vec3 c) {
  float n = post.a.x;
  vec3 s = clamp(c, 0.0, 1.0) * (n - 1.0);
  float slice = min(floor(s.b), n - 2.0);
  float t = s.b - slice;
  vec2 inside = vec2(s.r + 0.5, s.g + 0.5);
  vec3 lo = texture(lut, vec2((slice * n + inside.x) / (n * n), inside.y / n)).rgb;
  vec3 hi = texture(lut, vec2(((slice + 1.0) * n + inside.x) / (n * n), inside.y / n)).rgb;
  return mix(lo, hi, t);
}
#endif

void main() {
  vec4 c = texture(source, v_uv);
#ifdef SCENE_MATERIAL
  c = scene_material(c, v_uv);
#endif
#ifdef BLOOM_BINDING
  vec3 bloom = tent(v_uv) / post.a.z;
  float intensity = post.a.y;
  c = vec4(post.a.w > 0.5 ? c.rgb + bloom * intensity : mix(c.rgb, bloom, intensity), 1.0);
#endif
  vec3 mapped = tonemap(c.rgb);
#ifdef COLOR_GRADING
  mapped = from_srgb(lookup(to_srgb(mapped)));
#endif
#ifdef KEEP_ALPHA
  out_color = vec4(mapped, c.a);
#else
  out_color = vec4(mapped, 1.0);
#endif
#ifdef POINTWISE_MATERIAL
  out_color = pointwise_material(out_color, v_uv);
#endif
#ifdef OPAQUE_OUTPUT
  out_color.a = 1.0;
#endif
}

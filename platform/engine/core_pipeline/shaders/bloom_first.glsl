// Bloom's first downsample at one texel: one bilinear tap of the view (`source`, declared before this
// file) at uv, with the soft threshold (threshold, and its softness as a fraction of it). SCENE_MATERIAL:
// a scene material's `vec4 scene_material(vec4 color, vec2 uv)`, included before this file, is applied to
// each of the four texels the tap filters, as a pass of its own before this one would have. What is not a
// finite number counts as black, and the tap is held within the range the levels' sums keep finite.

#ifdef SCENE_MATERIAL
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

// The largest value a first level's texel takes: every level's sum adds up to eight levels, each weighted
// by less than two, so the 16-bit float levels (65504 at most) hold what they add.
const float BLOOM_TEXEL_MAX = 4096.0;

vec3 bloom_first_tap(vec2 uv, float threshold, float softness) {
#ifdef SCENE_MATERIAL
  vec3 c = scene_tap(uv);
#else
  vec3 c = textureLod(source, uv, 0.0).rgb;
#endif
  // A texel that is not a finite number would take every level above it and the view with it: it
  // counts as black, and a value past the levels' range as their greatest.
  for (int k = 0; k < 3; ++k) c[k] = isnan(c[k]) ? 0.0 : clamp(c[k], 0.0, BLOOM_TEXEL_MAX);
  if (threshold > 0.0) {
    float brightness = max(c.r, max(c.g, c.b));
    float knee = threshold * softness;
    float soft = clamp(brightness - threshold + knee, 0.0, 2.0 * knee);
    soft = soft * soft / (4.0 * knee + 1e-4);
    c *= max(soft, brightness - threshold) / max(brightness, 1e-4);
  }
  return c;
}

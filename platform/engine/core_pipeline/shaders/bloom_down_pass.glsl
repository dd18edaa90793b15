// Bloom's three finest levels in one dispatch, where each halves the one above exactly: an invocation
// writes a texel of the third level and the 2 x 2 and 4 x 4 texels above it, as the DOWNSAMPLE passes of
// bloom_pass.glsl would have drawn them: the first level from the view with the soft threshold
// (bloom_first.glsl, with its SCENE_MATERIAL), each next one a bilinear tap of the level above at its
// texel's centre, that is the mean of the four texels there, taken from them rounded to half precision as
// the 16-bit float textures between the passes hold them.
//   push: size.xy the first level's size; params.xy the threshold and its softness.

layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0) uniform sampler2D source;
layout(set = 0, binding = 1, rgba16f) uniform writeonly image2D level0;
layout(set = 0, binding = 2, rgba16f) uniform writeonly image2D level1;
layout(set = 0, binding = 3, rgba16f) uniform writeonly image2D level2;
layout(push_constant) uniform Down {
  ivec4 size;
  vec4 params;
} down;

#include "bloom_first.glsl"

vec3 half_rounded(vec3 c) {
  return vec3(unpackHalf2x16(packHalf2x16(c.rg)), unpackHalf2x16(packHalf2x16(vec2(c.b, 0.0))).x);
}
// The bilinear tap between four texels (top left, top right, bottom left, bottom right).
vec3 mean_of(vec3 a, vec3 b, vec3 c, vec3 d) { return mix(mix(a, b, 0.5), mix(c, d, 0.5), 0.5); }

void main() {
  ivec2 p2 = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size0 = down.size.xy;
  if (any(greaterThanEqual(p2 * 4, size0))) return;
  vec3 l1[4];
  for (int j = 0; j < 4; ++j) {
    ivec2 p1 = p2 * 2 + ivec2(j & 1, j >> 1);
    vec3 l0[4];
    for (int i = 0; i < 4; ++i) {
      ivec2 p0 = p1 * 2 + ivec2(i & 1, i >> 1);
      vec3 c = bloom_first_tap((vec2(p0) + 0.5) / vec2(size0), down.params.x, down.params.y);
      imageStore(level0, p0, vec4(c, 1.0));
      l0[i] = half_rounded(c);
    }
    vec3 c1 = mean_of(l0[0], l0[1], l0[2], l0[3]);
    imageStore(level1, p1, vec4(c1, 1.0));
    l1[j] = half_rounded(c1);
  }
  imageStore(level2, p2, vec4(mean_of(l1[0], l1[1], l1[2], l1[3]), 1.0));
}

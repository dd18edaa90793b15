#version 450
// Bloom's smallest levels in one workgroup: the levels below the last one the render passes drew are
// filtered down and summed back up in shared memory, and the finest of them is written out, as the
// DOWNSAMPLE and UPSAMPLE passes of bloom.frag would have drawn it. The arithmetic is theirs: a down
// level is one bilinear tap of the level above at its texel's centre, an up level is its own weight
// times its texel plus the tent of the coarser sum (four bilinear taps half a coarser texel away), the
// coarsest level's sum being its own texel times its weight. Bilinear taps clamp to the edge, as the
// passes' sampler does, and every level kept in shared memory is rounded to half precision, as the
// 16-bit float textures between the passes are.
//   source: the finer level drawn by the render passes; result: the finest computed level's sum.
//   size.xy: the finest computed level's size (each next level halves it, rounding down); size.z: the
//   number of levels computed (at least 2); weight[k / 4][k % 4]: the weight of the k-th (0: finest).
// SHARED_TEXELS bounds the texels of all computed levels together.

#ifndef SHARED_TEXELS
#define SHARED_TEXELS 2048
#endif
#define GROUP 128

layout(local_size_x = GROUP) in;
layout(set = 0, binding = 0) uniform sampler2D source;
layout(set = 0, binding = 1, rgba16f) uniform writeonly image2D result;
layout(push_constant) uniform Levels {
  ivec4 size;
  vec4 weight[2];
} levels;

shared uvec2 texels[SHARED_TEXELS];  // red and green, then blue, as half floats

vec3 load(int base, ivec2 size, ivec2 p) {
  uvec2 t = texels[base + p.y * size.x + p.x];
  return vec3(unpackHalf2x16(t.x), unpackHalf2x16(t.y).x);
}
void store(int base, ivec2 size, ivec2 p, vec3 c) {
  texels[base + p.y * size.x + p.x] = uvec2(packHalf2x16(c.rg), packHalf2x16(vec2(c.b, 0.0)));
}
// What a linear, clamp-to-edge sampler returns at `uv` of the level at `base`.
vec3 bilinear(int base, ivec2 size, vec2 uv) {
  vec2 p = uv * vec2(size) - 0.5;
  vec2 lo = floor(p);
  vec2 f = p - lo;
  ivec2 a = clamp(ivec2(lo), ivec2(0), size - 1), b = clamp(ivec2(lo) + 1, ivec2(0), size - 1);
  vec3 top = mix(load(base, size, a), load(base, size, ivec2(b.x, a.y)), f.x);
  vec3 bottom = mix(load(base, size, ivec2(a.x, b.y)), load(base, size, b), f.x);
  return mix(top, bottom, f.y);
}
vec2 centre(ivec2 p, ivec2 size) { return (vec2(p) + 0.5) / vec2(size); }
float weight_of(int k) { return levels.weight[k / 4][k % 4]; }

void main() {
  const int n = levels.size.z;
  int base[8];
  ivec2 size[8];
  base[0] = 0;
  size[0] = levels.size.xy;
  for (int i = 1; i < n; ++i) {
    base[i] = base[i - 1] + size[i - 1].x * size[i - 1].y;
    size[i] = size[i - 1] / 2;
  }
  const int self = int(gl_LocalInvocationIndex);

  for (int t = self; t < size[0].x * size[0].y; t += GROUP) {
    ivec2 p = ivec2(t % size[0].x, t / size[0].x);
    store(0, size[0], p, textureLod(source, centre(p, size[0]), 0.0).rgb);
  }
  memoryBarrierShared();
  barrier();
  for (int i = 1; i < n; ++i) {
    for (int t = self; t < size[i].x * size[i].y; t += GROUP) {
      ivec2 p = ivec2(t % size[i].x, t / size[i].x);
      store(base[i], size[i], p, bilinear(base[i - 1], size[i - 1], centre(p, size[i])));
    }
    memoryBarrierShared();
    barrier();
  }

  // Each level's sum takes the place of its own texels, which only the same texel's sum reads.
  for (int k = n - 2; k >= 0; --k) {
    const float coarser_weight = k + 2 == n ? weight_of(k + 1) : 1.0;
    const vec2 h = (1.0 / vec2(size[k + 1])) * 0.5;
    for (int t = self; t < size[k].x * size[k].y; t += GROUP) {
      ivec2 p = ivec2(t % size[k].x, t / size[k].x);
      vec2 uv = centre(p, size[k]);
      vec3 tent = 0.25 * (bilinear(base[k + 1], size[k + 1], uv + vec2(-h.x, -h.y)) +
                          bilinear(base[k + 1], size[k + 1], uv + vec2(h.x, -h.y)) +
                          bilinear(base[k + 1], size[k + 1], uv + vec2(-h.x, h.y)) +
                          bilinear(base[k + 1], size[k + 1], uv + vec2(h.x, h.y)));
      vec3 c = weight_of(k) * load(base[k], size[k], p) + coarser_weight * tent;
      if (k == 0)
        imageStore(result, p, vec4(c, 1.0));
      else
        store(base[k], size[k], p, c);
    }
    memoryBarrierShared();
    barrier();
  }
}

// The packed texture table of devices without binding arrays of sampled textures, in place of bindings 2
// and 3 of the scene: every texture-table slot's level 0 as RGBA8 texels in one storage buffer and a
// record per slot (its first texel, size and sampling). The including shader defines
// PACKED_TEXTURES_BINDING (the texels; the records at + 1) and may define PACKED_TEXTURES_SET (0).
//   vec4 sample_packed_texture(uint slot, vec2 uv)   level 0, with the slot's address modes and its
//                                                     magnification filter (bilinear or nearest), linear
//                                                     colour where the texture holds sRGB texels
// The CPU side is varnel/scene/binder/packed_textures.hpp.

#ifndef VARNEL_SCENE_PACKED_TEXTURES_GLSL
#define VARNEL_SCENE_PACKED_TEXTURES_GLSL

#ifndef PACKED_TEXTURES_SET
#define PACKED_TEXTURES_SET 0
#endif

struct PackedTextureRecord {
  uint first;
  uint width;   // 0: the slot holds no texture (plain white)
  uint height;
  uint flags;   // bit 0 sRGB; bits 1-2 address u, 3-4 address v (0 clamp, 1 repeat, 2 mirror, 3 border); bit 5 linear
};

layout(std430, set = PACKED_TEXTURES_SET, binding = PACKED_TEXTURES_BINDING) readonly buffer PackedTexels {
  uint packed_texels[];
};
layout(std430, set = PACKED_TEXTURES_SET, binding = PACKED_TEXTURES_BINDING + 1) readonly buffer PackedTextureRecords {
  PackedTextureRecord packed_texture_records[];
};

vec3 packed_srgb_to_linear(vec3 c) {
  return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), greaterThan(c, vec3(0.04045)));
}

// The texel coordinate i along an axis of n texels under an address mode; -1 outside a border.
int packed_address(int i, int n, uint mode) {
  if (mode == 1u) return ((i % n) + n) % n;
  if (mode == 2u) {
    int period = 2 * n;
    int j = ((i % period) + period) % period;
    return j < n ? j : period - 1 - j;
  }
  if (mode == 3u) return i < 0 || i >= n ? -1 : i;
  return clamp(i, 0, n - 1);
}

vec4 packed_texel(PackedTextureRecord r, int x, int y) {
  int px = packed_address(x, int(r.width), (r.flags >> 1u) & 3u);
  int py = packed_address(y, int(r.height), (r.flags >> 3u) & 3u);
  if (px < 0 || py < 0) return vec4(0.0);
  vec4 c = unpackUnorm4x8(packed_texels[r.first + uint(py) * r.width + uint(px)]);
  if ((r.flags & 1u) != 0u) c.rgb = packed_srgb_to_linear(c.rgb);
  return c;
}

vec4 sample_packed_texture(uint slot, vec2 uv) {
  PackedTextureRecord r = packed_texture_records[slot];
  if (r.width == 0u) return vec4(1.0);
  vec2 p = uv * vec2(r.width, r.height);
  if ((r.flags & 32u) == 0u) return packed_texel(r, int(floor(p.x)), int(floor(p.y)));
  p -= 0.5;
  vec2 f = fract(p);
  ivec2 i = ivec2(floor(p));
  vec4 a = mix(packed_texel(r, i.x, i.y), packed_texel(r, i.x + 1, i.y), f.x);
  vec4 b = mix(packed_texel(r, i.x, i.y + 1), packed_texel(r, i.x + 1, i.y + 1), f.x);
  return mix(a, b, f.y);
}

#endif

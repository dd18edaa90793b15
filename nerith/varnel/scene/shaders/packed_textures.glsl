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

// sRGB to linear: c / 12.92 up to 0.04045, above it a quartic within 0.51 % of ((c + 0.055) / 1.055)^2.4
// (the power, for every channel of every texel a look-up takes, costs this device's shaders far more).
vec3 packed_srgb_to_linear(vec3 c) {
  vec3 high = (((-0.13503064 * c + 0.55330354) * c + 0.54919597) * c + 0.029777199) * c + 0.0010072226;
  return mix(c / 12.92, high, greaterThan(c, vec3(0.04045)));
}

// i modulo n in [0, n) for n > 0 without an integer division, which this device's shaders do one lane at
// a time: below 2^24 the float quotient's floor is off by at most one, which the two steps put right;
// beyond, where a float no longer tells texels apart, the clamp keeps the texel inside the texture.
int packed_mod(int i, int n) {
  int r = i - n * int(floor(float(i) / float(n)));
  if (r < 0) r += n;
  if (r >= n) r -= n;
  return clamp(r, 0, n - 1);
}

// The texel coordinate i along an axis of n texels under an address mode; -1 outside a border.
int packed_address(int i, int n, uint mode) {
  if (mode == 1u) return packed_mod(i, n);
  if (mode == 2u) {
    int j = packed_mod(i, 2 * n);
    return j < n ? j : 2 * n - 1 - j;
  }
  if (mode == 3u) return i < 0 || i >= n ? -1 : i;
  return clamp(i, 0, n - 1);
}

// The texel at addressed coordinates (px, py); transparent black where either is -1.
vec4 packed_texel(PackedTextureRecord r, int px, int py) {
  if (px < 0 || py < 0) return vec4(0.0);
  vec4 c = unpackUnorm4x8(packed_texels[r.first + uint(py) * r.width + uint(px)]);
  if ((r.flags & 1u) != 0u) c.rgb = packed_srgb_to_linear(c.rgb);
  return c;
}

vec4 sample_packed_texture(uint slot, vec2 uv) {
  PackedTextureRecord r = packed_texture_records[slot];
  if (r.width == 0u) return vec4(1.0);
  int w = int(r.width), h = int(r.height);
  uint mode_u = (r.flags >> 1u) & 3u, mode_v = (r.flags >> 3u) & 3u;
  vec2 p = uv * vec2(r.width, r.height);
  if ((r.flags & 32u) == 0u)
    return packed_texel(r, packed_address(int(floor(p.x)), w, mode_u), packed_address(int(floor(p.y)), h, mode_v));
  p -= 0.5;
  vec2 f = fract(p);
  ivec2 i = ivec2(floor(p));
  // Each axis is addressed once for both of its taps.
  int x0 = packed_address(i.x, w, mode_u), x1 = packed_address(i.x + 1, w, mode_u);
  int y0 = packed_address(i.y, h, mode_v), y1 = packed_address(i.y + 1, h, mode_v);
  vec4 a = mix(packed_texel(r, x0, y0), packed_texel(r, x1, y0), f.x);
  vec4 b = mix(packed_texel(r, x0, y1), packed_texel(r, x1, y1), f.x);
  return mix(a, b, f.y);
}

#endif

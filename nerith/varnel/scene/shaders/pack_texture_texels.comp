#version 460
// Reads one texture's level 0 out into the packed texel buffer of devices without binding arrays of
// sampled textures: texel (x, y) at first + y * width + x, as RGBA8 (sRGB-encoded again where the texture
// holds sRGB texels, so that nothing is lost in the dark tones). The sampler decodes whatever the
// texture's format is (block-compressed ones too). One invocation per texel, 8 x 8 per workgroup.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0) uniform sampler2D source;
layout(std430, set = 0, binding = 1) buffer PackedTexels { uint packed_texels[]; };
layout(push_constant) uniform Target {
  uint first;
  uint width;
  uint height;
  uint srgb;
}
target;

vec3 linear_to_srgb(vec3 c) {
  c = clamp(c, 0.0, 1.0);
  return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, greaterThan(c, vec3(0.0031308)));
}

void main() {
  uvec2 p = gl_GlobalInvocationID.xy;
  if (p.x >= target.width || p.y >= target.height) return;
  vec4 c = texelFetch(source, ivec2(p), 0);
  if (target.srgb != 0u) c.rgb = linear_to_srgb(c.rgb);
  packed_texels[target.first + p.y * target.width + p.x] = packUnorm4x8(c);
}

// Decoding of the deferred G-buffer and the screen-space tests of the lighting passes:
//   vec2 octahedral_encode(vec3 n) / vec3 octahedral_decode(vec2 e)   e in [0, 1]^2, always a unit vector
//   vec3 rgb9e5_to_vec3(uint) / uint vec3_to_rgb9e5(vec3)
//   vec3 reconstruct_world_position(ivec2 pixel, float depth, vec2 view_size, mat4 world_from_clip)
//   ResolvedGPixel gpixel_resolve(uvec4 texel, float depth, ivec2 pixel, vec2 view_size, mat4 world_from_clip)
//   vec3 gpixel_view_direction(vec3 camera, vec3 p, vec3 n)   towards the camera, on the normal's side
//   bool pixel_dissimilar(float depth, vec3 p, vec3 other_p, vec3 n, vec3 other_n, mat4 clip_from_view)
//   ivec2 permute_pixel(ivec2 pixel, uint frame_index, ivec2 view_size)
// Depth is reversed (1 at the near plane); 0 means no surface.

#ifndef VARNEL_REALTIME_GBUFFER_UTILS_GLSL
#define VARNEL_REALTIME_GBUFFER_UTILS_GLSL

struct GPixelMaterial {
  vec3 base_color;
  vec3 emissive;
  float reflectance;
  float perceptual_roughness;
  float roughness;
  float metallic;
  float diffuse_occlusion;
};

struct ResolvedGPixel {
  vec3 world_position;
  vec3 world_normal;
  GPixelMaterial material;
};

vec2 octahedral_encode(vec3 v) {
  vec3 n = v / (abs(v.x) + abs(v.y) + abs(v.z));
  vec2 o = n.xy;
  if (n.z < 0.0) {
    vec2 s = vec2(n.x >= 0.0 ? 1.0 : -1.0, n.y >= 0.0 ? 1.0 : -1.0);
    o = (1.0 - abs(n.yx)) * s;
  }
  return o * 0.5 + 0.5;
}

vec3 octahedral_decode(vec2 e) {
  vec2 f = e * 2.0 - 1.0;
  vec3 n = vec3(f, 1.0 - abs(f.x) - abs(f.y));
  float t = clamp(-n.z, 0.0, 1.0);
  n.x += n.x >= 0.0 ? -t : t;
  n.y += n.y >= 0.0 ? -t : t;
  return normalize(n);
}

vec3 rgb9e5_to_vec3(uint v) {
  float e = exp2(float(int(v >> 27u)) - 15.0 - 9.0);
  return vec3(float(v & 0x1FFu), float((v >> 9u) & 0x1FFu), float((v >> 18u) & 0x1FFu)) * e;
}

uint vec3_to_rgb9e5(vec3 rgb) {
  const float max_value = 65408.0;  // (511 / 512) x 2^16
  vec3 c = clamp(rgb, vec3(0.0), vec3(max_value));
  float m = max(c.r, max(c.g, c.b));
  int e = max(-16, int(floor(log2(max(m, 1e-30))))) + 1 + 15;
  float scale = exp2(float(e - 15 - 9));
  int max_mantissa = int(floor(m / scale + 0.5));
  if (max_mantissa == 512) {
    e += 1;
    scale *= 2.0;
  }
  uvec3 q = uvec3(floor(c / scale + 0.5));
  return (uint(e) << 27u) | (q.b << 18u) | (q.g << 9u) | q.r;
}

vec3 reconstruct_world_position(ivec2 pixel, float depth, vec2 view_size, mat4 world_from_clip) {
  vec2 uv = (vec2(pixel) + 0.5) / view_size;
  vec2 ndc = vec2((uv.x - 0.5) * 2.0, (uv.y - 0.5) * -2.0);
  vec4 p = world_from_clip * vec4(ndc, depth, 1.0);
  return p.xyz / p.w;
}

ResolvedGPixel gpixel_resolve(uvec4 texel, float depth, ivec2 pixel, vec2 view_size, mat4 world_from_clip) {
  ResolvedGPixel g;
  g.world_position = reconstruct_world_position(pixel, depth, view_size, world_from_clip);
  g.world_normal = octahedral_decode(vec2(float(texel.w & 0xFFFu), float((texel.w >> 12u) & 0xFFFu)) / 4095.0);
  vec4 w0 = unpackUnorm4x8(texel.x);
  g.material.base_color = pow(w0.rgb, vec3(2.2));
  g.material.perceptual_roughness = w0.a;
  g.material.roughness = w0.a * w0.a;
  vec4 w2 = unpackUnorm4x8(texel.z);
  g.material.reflectance = w2.x;
  g.material.metallic = w2.y;
  g.material.diffuse_occlusion = w2.z;
  g.material.emissive = rgb9e5_to_vec3(texel.y);
  return g;
}

// The direction a G-buffer surface is shaded towards. A single-sided surface drawn without culling shows
// its back to the camera with its normal unchanged (a wall seen from behind), and the raster pass lights it
// by the lights on its normal's side; a view direction below the surface would leave the BRDF nothing, so it
// is mirrored through the surface's plane to the normal's side.
vec3 gpixel_view_direction(vec3 camera, vec3 p, vec3 n) {
  vec3 wo = normalize(camera - p);
  float d = dot(n, wo);
  return d < 0.0 ? normalize(wo - 2.0 * d * n) : wo;
}

bool pixel_dissimilar(float depth, vec3 p, vec3 other_p, vec3 n, vec3 other_n, mat4 clip_from_view) {
  float tangent_plane_distance = abs(dot(n, other_p - p));
  // The infinite reversed-depth projection keeps the near distance in column 3, row 2.
  float view_z = clip_from_view[3][2] / depth;
  return tangent_plane_distance / view_z > 0.003 || dot(n, other_n) < 0.0;
}

ivec2 permute_pixel(ivec2 pixel, uint frame_index, ivec2 view_size) {
  ivec2 offset = ivec2(int(frame_index & 3u), int((frame_index >> 2u) & 3u));
  ivec2 q = ((pixel + offset) ^ ivec2(3)) - offset;
  if (q.x < 0 || q.y < 0 || q.x >= view_size.x || q.y >= view_size.y) return pixel;
  return q;
}

#endif

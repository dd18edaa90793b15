// The deferred G-buffer texel: four 32-bit words.
//   0: base colour (red, green, blue, gamma 2.2 encoded) and perceptual roughness, four unorm bytes
//   1: emissive colour in the RGB9E5 shared-exponent form
//   2: reflectance, metallic, diffuse occlusion, and 0, four unorm bytes
//   3: world normal, octahedral: two 12-bit fields (bits 0-11, 12-23, each / 4095); bits 24-31 zero

vec2 octahedral_encode(vec3 v) {
  vec3 n = v / (abs(v.x) + abs(v.y) + abs(v.z));
  vec2 o = n.xy;
  if (n.z < 0.0) o = (1.0 - abs(n.yx)) * vec2(n.x >= 0.0 ? 1.0 : -1.0, n.y >= 0.0 ? 1.0 : -1.0);
  return o * 0.5 + 0.5;
}

vec3 octahedral_decode(vec2 f) {
  vec2 e = f * 2.0 - 1.0;
  vec3 n = vec3(e, 1.0 - abs(e.x) - abs(e.y));
  float t = clamp(-n.z, 0.0, 1.0);
  n.xy += vec2(n.x >= 0.0 ? -t : t, n.y >= 0.0 ? -t : t);
  return normalize(n);
}

uint pack_rgb9e5(vec3 rgb) {
  const float max_value = 65408.0;  // (2^9 - 1) / 2^9 * 2^16
  vec3 c = clamp(rgb, vec3(0.0), vec3(max_value));
  float m = max(c.r, max(c.g, c.b));
  int e = max(-16, int(floor(log2(max(m, 1e-30))))) + 16;
  float scale = exp2(float(e - 24));
  if (floor(m / scale + 0.5) >= 512.0) {
    e += 1;
    scale *= 2.0;
  }
  uvec3 q = uvec3(floor(c / scale + 0.5));
  return q.r | (q.g << 9) | (q.b << 18) | (uint(e) << 27);
}

vec3 unpack_rgb9e5(uint v) {
  float scale = exp2(float(int(v >> 27) - 24));
  return vec3(float(v & 511u), float((v >> 9) & 511u), float((v >> 18) & 511u)) * scale;
}

uvec4 gbuffer_pack(vec3 base_color, float perceptual_roughness, vec3 emissive, float reflectance, float metallic,
                   float occlusion, vec3 normal) {
  uvec4 t;
  t.x = packUnorm4x8(vec4(pow(clamp(base_color, 0.0, 1.0), vec3(1.0 / 2.2)), perceptual_roughness));
  t.y = pack_rgb9e5(emissive);
  t.z = packUnorm4x8(vec4(reflectance, metallic, occlusion, 0.0));
  uvec2 n = uvec2(clamp(octahedral_encode(normal), 0.0, 1.0) * 4095.0 + 0.5);
  t.w = n.x | (n.y << 12);
  return t;
}

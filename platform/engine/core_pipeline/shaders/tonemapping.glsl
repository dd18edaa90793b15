// Tone mapping operators: linear scene light to linear display light in [0, 1].

const vec3 LUMA_WEIGHTS = vec3(0.2126, 0.7152, 0.0722);

vec3 tonemap_reinhard(vec3 c) { return c / (1.0 + c); }

vec3 tonemap_reinhard_luminance(vec3 c) {
  float l = dot(c, LUMA_WEIGHTS);
  return l > 0.0 ? c * ((l / (1.0 + l)) / l) : c;
}

// The fitted ACES reference and output transforms (sRGB primaries in and out).
vec3 tonemap_aces_fitted(vec3 c) {
  const mat3 to_aces = mat3(0.59719, 0.07600, 0.02840, 0.35458, 0.90834, 0.13383, 0.04823, 0.01566, 0.83777);
  const mat3 from_aces = mat3(1.60475, -0.10208, -0.00327, -0.53108, 1.10813, -0.07276, -0.07367, -0.00605, 1.07602);
  c = to_aces * c;
  vec3 a = c * (c + 0.0245786) - 0.000090537;
  vec3 b = c * (0.983729 * c + 0.4329510) + 0.238081;
  return clamp(from_aces * (a / b), 0.0, 1.0);
}

// AgX: an inset into a wider gamut, a log2 encoding over 16.5 stops, the base contrast curve
// (a polynomial fit), the outset back and the display's 2.2 power.
vec3 agx_contrast(vec3 x) {
  vec3 x2 = x * x;
  vec3 x4 = x2 * x2;
  return 15.5 * x4 * x2 - 40.14 * x4 * x + 31.96 * x4 - 6.868 * x2 * x + 0.4298 * x2 + 0.1191 * x - 0.00232;
}
vec3 tonemap_agx(vec3 c) {
  const mat3 inset = mat3(0.842479062253094, 0.0423282422610123, 0.0423756549057051, 0.0784335999999992,
                          0.878468636469772, 0.0784336, 0.0792237451477643, 0.0791661274605434, 0.879142973793104);
  const mat3 outset = mat3(1.19687900512017, -0.0528968517574562, -0.0529716355144438, -0.0980208811401368,
                           1.15190312990417, -0.0980434501171241, -0.0990297440797205, -0.0989611768448433,
                           1.15107367264116);
  const float min_ev = -12.47393, max_ev = 4.026069;
  c = max(inset * c, vec3(1e-10));
  c = (clamp(log2(c), min_ev, max_ev) - min_ev) / (max_ev - min_ev);
  c = outset * agx_contrast(c);
  return clamp(pow(max(c, vec3(0.0)), vec3(2.2)), 0.0, 1.0);
}

// A smooth shoulder on the brightest channel that keeps hue and turns very bright colours towards
// white (this engine's own curve for the "tony" choice).
vec3 tonemap_tony(vec3 c) {
  c = max(c, vec3(0.0));
  float peak = max(c.r, max(c.g, c.b));
  if (peak <= 0.0) return vec3(0.0);
  float mapped = 1.0 - exp(-1.1 * peak);
  vec3 hue = c / peak;
  float white = smoothstep(0.55, 1.0, mapped) * 0.6;
  return clamp(mix(hue, vec3(1.0), white) * mapped, 0.0, 1.0);
}

// A filmic log-encoded S-curve over 16.5 stops around middle grey (this engine's own curve for the
// "filmic" choice).
vec3 tonemap_filmic(vec3 c) {
  vec3 x = clamp((log2(max(c, vec3(1e-10)) / 0.18) + 10.0) / 16.5, 0.0, 1.0);
  vec3 s = x * x * (3.0 - 2.0 * x);
  return clamp(pow(s, vec3(2.2)), 0.0, 1.0);
}

// The Khronos PBR neutral operator.
vec3 tonemap_pbr_neutral(vec3 c) {
  const float start = 0.8 - 0.04;
  const float desaturation = 0.15;
  float x = min(c.r, min(c.g, c.b));
  float offset = x < 0.08 ? x - 6.25 * x * x : 0.04;
  c -= offset;
  float peak = max(c.r, max(c.g, c.b));
  if (peak < start) return clamp(c, 0.0, 1.0);
  float d = 1.0 - start;
  float new_peak = 1.0 - d * d / (peak + d - start);
  c *= new_peak / peak;
  float g = 1.0 - 1.0 / (desaturation * (peak - new_peak) + 1.0);
  return clamp(mix(c, vec3(new_peak), g), 0.0, 1.0);
}

// TONEMAP_METHOD: 0 none, 1 Reinhard, 2 Reinhard on luminance, 3 ACES fitted, 4 AgX, 5 tony, 6 filmic,
// 7 PBR neutral.
vec3 tonemap(vec3 c) {
#if TONEMAP_METHOD == 1
  return tonemap_reinhard(max(c, vec3(0.0)));
#elif TONEMAP_METHOD == 2
  return tonemap_reinhard_luminance(max(c, vec3(0.0)));
#elif TONEMAP_METHOD == 3
  return tonemap_aces_fitted(max(c, vec3(0.0)));
#elif TONEMAP_METHOD == 4
  return tonemap_agx(c);
#elif TONEMAP_METHOD == 5
  return tonemap_tony(c);
#elif TONEMAP_METHOD == 6
  return tonemap_filmic(c);
#elif TONEMAP_METHOD == 7
  return tonemap_pbr_neutral(max(c, vec3(0.0)));
#else
  return clamp(c, 0.0, 1.0);
#endif
}

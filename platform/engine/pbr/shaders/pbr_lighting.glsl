// The standard material's light model: Lambert diffuse, GGX distribution, height-correlated Smith
// visibility and Schlick Fresnel for each light, and ambient light through an analytic environment
// term.

#include "pbr_falloff.glsl"

float d_ggx(float roughness, float NoH) {
  float a2 = roughness * roughness;
  float f = NoH * NoH * (a2 - 1.0) + 1.0;
  return a2 / (PI * f * f);
}

float v_smith_ggx_correlated(float roughness, float NoV, float NoL) {
  float a2 = roughness * roughness;
  float ggxv = NoL * sqrt(NoV * NoV * (1.0 - a2) + a2);
  float ggxl = NoV * sqrt(NoL * NoL * (1.0 - a2) + a2);
  return 0.5 / (ggxv + ggxl);
}

// (1 - LoH)^5 as products: a power's exp2(log2) form costs far more on a device that evaluates it in
// software.
vec3 f_schlick(vec3 f0, float LoH) {
  float x = 1.0 - LoH, x2 = x * x;
  return f0 + (vec3(1.0) - f0) * (x2 * x2 * x);
}

// Light leaving the surface towards V per unit of illuminance arriving from L, times N.L.
vec3 surface_response(vec3 N, vec3 V, vec3 L, vec3 diffuse_color, vec3 f0, float roughness, float NoV) {
  vec3 H = normalize(L + V);
  float NoL = clamp(dot(N, L), 0.0, 1.0);
  float NoH = clamp(dot(N, H), 0.0, 1.0);
  float LoH = clamp(dot(L, H), 0.0, 1.0);
  vec3 specular = d_ggx(roughness, NoH) * v_smith_ggx_correlated(roughness, NoV, NoL) * f_schlick(f0, LoH);
  return (diffuse_color / PI + specular) * NoL;
}


#ifndef PREPASS_PIPELINE
// A spot light's cone: 1 inside the inner angle, smoothly to 0 at the outer (in the angle's cosine).
float spot_attenuation(Light l, vec3 L) {
  float t = clamp(dot(-L, l.spare.xyz) * l.color.w + l.spare.w, 0.0, 1.0);
  return t * t;
}
#endif

vec3 env_brdf_approx(vec3 f0, float perceptual_roughness, float NoV) {
  const vec4 c0 = vec4(-1.0, -0.0275, -0.572, 0.022);
  const vec4 c1 = vec4(1.0, 0.0425, 1.04, -0.04);
  vec4 r = perceptual_roughness * c0 + c1;
  float a004 = min(r.x * r.x, exp2(-9.28 * NoV)) * r.x + r.y;
  vec2 ab = vec2(-1.04, 1.04) * a004 + r.zw;
  return f0 * ab.x + ab.y;
}

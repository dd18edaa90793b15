#version 450
#extension GL_GOOGLE_include_directive : require
#include "pbr_bindings.glsl"
#include "pbr_lighting.glsl"

layout(location = 0) in vec3 v_world_position;
layout(location = 1) in vec3 v_world_normal;
layout(location = 2) in vec2 v_uv;
layout(location = 3) in vec4 v_world_tangent;
layout(location = 4) in vec4 v_color;
layout(location = 0) out vec4 out_color;

void main() {
  uint flags = material.flags.x;
  vec4 base = material.base_color * v_color;
  if ((flags & BASE_COLOR_TEXTURE) != 0u) base *= texture(base_color_texture, v_uv);
  if ((flags & ALPHA_MASK) != 0u) {
    if (base.a < material.params.w) discard;
    base.a = 1.0;
  } else if ((flags & ALPHA_BLEND) == 0u) {
    base.a = 1.0;
  }
  if ((flags & UNLIT) != 0u) {
    out_color = base;
    return;
  }

#ifdef VERTEX_NORMALS
  vec3 N = normalize(v_world_normal);
#else
  vec3 N = normalize(cross(dFdx(v_world_position), dFdy(v_world_position)));
#endif
  if ((flags & DOUBLE_SIDED) != 0u && !gl_FrontFacing) N = -N;
#ifdef VERTEX_TANGENTS
  if ((flags & NORMAL_MAP_TEXTURE) != 0u) {
    vec3 T = normalize(v_world_tangent.xyz - N * dot(N, v_world_tangent.xyz));
    vec3 B = cross(N, T) * (v_world_tangent.w < 0.0 ? -1.0 : 1.0);
    vec3 t = texture(normal_map_texture, v_uv).rgb * 2.0 - 1.0;
    if ((flags & TWO_COMPONENT_NORMAL_MAP) != 0u) t.z = sqrt(max(0.0, 1.0 - dot(t.xy, t.xy)));
    N = normalize(mat3(T, B, N) * t);
  }
#endif

  float perceptual_roughness = material.params.x;
  float metallic = material.params.y;
  if ((flags & METALLIC_ROUGHNESS_TEXTURE) != 0u) {
    vec4 mr = texture(metallic_roughness_texture, v_uv);
    perceptual_roughness *= mr.g;
    metallic *= mr.b;
  }
  perceptual_roughness = clamp(perceptual_roughness, 0.089, 1.0);
  float roughness = perceptual_roughness * perceptual_roughness;
  float reflectance = material.params.z;
  vec3 f0 = vec3(0.16 * reflectance * reflectance * (1.0 - metallic)) + base.rgb * metallic;
  vec3 diffuse_color = base.rgb * (1.0 - metallic);
  float occlusion = (flags & OCCLUSION_TEXTURE) != 0u ? texture(occlusion_texture, v_uv).r : 1.0;

  vec3 V = view.camera_position.w > 0.5 ? normalize(view.camera_position.xyz - v_world_position) : normalize(view.camera_back.xyz);
  float NoV = max(dot(N, V), 1e-4);

  vec3 light = vec3(0.0);
  for (uint i = 0u; i < view.counts.x; ++i) {
    Light l = lights[i];
    vec3 L;
    vec3 illuminance;
    if (l.position.w > 0.5) {
      vec3 to_light = l.position.xyz - v_world_position;
      float d2 = max(dot(to_light, to_light), 1e-4);
      L = to_light * inversesqrt(d2);
      illuminance = l.color.rgb / d2 * range_attenuation(d2, l.params.x);
    } else {
      L = l.position.xyz;
      illuminance = l.color.rgb;
    }
    light += surface_response(N, V, L, diffuse_color, f0, roughness, NoV) * illuminance;
  }
  light += (diffuse_color + env_brdf_approx(f0, perceptual_roughness, NoV)) * view.ambient.rgb * occlusion;

  vec3 emissive = material.emissive.rgb;
  if ((flags & EMISSIVE_TEXTURE) != 0u) emissive *= texture(emissive_texture, v_uv).rgb;
  out_color = vec4(light * view.ambient.a + emissive, base.a);
}

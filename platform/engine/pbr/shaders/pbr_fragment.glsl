// The fragment stage of the material shaders, in pieces that extensions reuse:
//   PbrInput p = pbr_input_from_standard_material();   // the standard material's surface at this fragment
//   ... change p ...
//   pbr_output(p);   // main pass: lit colour; prepass (PREPASS_PIPELINE): normals, motion vectors and
//                    // the G-buffer, those its pass has (their *_LOCATION defines)
// Masked materials drop fragments below their cutoff in pbr_input_from_standard_material.

#include "pbr_bindings.glsl"
#include "pbr_vertex_output.glsl"

#include "runtime_value.glsl"

#ifndef MATERIAL_FEATURES
#define MATERIAL_FEATURES 0xFFFFFFFFu
#endif
// LIGHT_LISTS: the light lists the pipeline's draws can meet (1 directional lights with a shadow map,
// 2 those without, 4 point and spot lights with one, 8 those without), the loops of the others left out;
// 16: the point and spot lights are listed per froxel, without it the view's one list is read; 32: each
// directional light's shadow is one cascade.
#ifndef LIGHT_LISTS
#define LIGHT_LISTS 31
#endif

#include "pbr_lighting.glsl"
#include "gbuffer_packing.glsl"
#ifndef PREPASS_PIPELINE
#include "pbr_shadows.glsl"
#endif

struct PbrInput {
  vec4 base_color;  // linear
  vec3 emissive;    // linear, added after exposure
  float perceptual_roughness;
  float metallic;
  float reflectance;
  float diffuse_occlusion;
  float diffuse_transmission;  // the diffuse share that passes through from the other side
  vec3 N;               // the shading normal, turned to the viewer for double-sided back faces
  vec3 world_normal;    // the interpolated normal, for the shadow normal bias
  vec3 world_position;
  vec3 V;               // towards the viewer
  uint flags;           // the material flags (UNLIT ...)
};

#ifndef PREPASS_PIPELINE
layout(location = 0) out vec4 out_color;
#else
#ifdef NORMAL_PREPASS_LOCATION
layout(location = NORMAL_PREPASS_LOCATION) out vec4 out_normal;
#endif
#ifdef MOTION_VECTOR_PREPASS_LOCATION
layout(location = MOTION_VECTOR_PREPASS_LOCATION) out vec2 out_motion_vector;
#endif
#ifdef DEFERRED_PREPASS_LOCATION
layout(location = DEFERRED_PREPASS_LOCATION) out uvec4 out_deferred;
#endif
#endif

// `v` made unit length, or `fallback` where it has none: a zero normal or tangent (a degenerate or
// sliver triangle, a mesh's tangent that its UVs could not give) would make the whole shading NaN, and
// the bloom and the fog spread a NaN pixel over the view.
vec3 normalize_or(vec3 v, vec3 fallback) {
  float l2 = dot(v, v);
  return l2 > 1e-24 && !isinf(l2) ? v * inversesqrt(l2) : fallback;
}
// The tangent `t` made perpendicular to the unit normal N and unit length; a perpendicular of N where `t`
// has no part across it.
vec3 tangent_across(vec3 t, vec3 N) {
  vec3 any_across = abs(N.y) < 0.999 ? cross(vec3(0.0, 1.0, 0.0), N) : vec3(1.0, 0.0, 0.0);
  return normalize_or(t - N * dot(N, t), normalize(any_across));
}
// The surface's normal from the fragment's world position where the mesh has none: on the side of the
// face the triangle's winding makes its front (towards the viewer V on a front face, away from it on a
// back face, which double-sided materials then turn round).
vec3 face_normal(vec3 V) {
  vec3 n = normalize_or(cross(dFdx(v_world_position), dFdy(v_world_position)), V);
  return (dot(n, V) < 0.0) == gl_FrontFacing ? -n : n;
}

#ifdef VERTEX_TANGENTS
// Parallax occlusion: the view ray (V, towards the viewer) marched down through the depth map's layers from
// the surface; the texture coordinates where it first goes below the depth, between the last two layers.
vec2 parallax_uv(vec2 uv, vec3 V, vec3 T, vec3 B, vec3 N, float scale, uint layers) {
  vec3 v = vec3(dot(V, T), dot(V, B), dot(V, N));
  float step_depth = 1.0 / float(layers);
  vec2 delta = v.xy / max(v.z, 0.05) * scale * step_depth;
  vec2 dx = dFdx(uv), dy = dFdy(uv);
  vec2 cur = uv, prev = uv;
  float depth = 0.0, prev_depth = 0.0;
  float h = textureGrad(depth_map, cur, dx, dy).r, prev_h = h;
  for (uint i = 0u; i < layers && depth < h; ++i) {
    prev = cur;
    prev_depth = depth;
    prev_h = h;
    cur -= delta;
    depth += step_depth;
    h = textureGrad(depth_map, cur, dx, dy).r;
  }
  float after = h - depth, before = prev_h - prev_depth;
  float w = abs(after - before) > 1e-6 ? after / (after - before) : 0.0;
  return mix(cur, prev, clamp(w, 0.0, 1.0));
}
#endif

PbrInput pbr_input_from_standard_material() {
  PbrInput p;
  // MATERIAL_FEATURES: the flags the material's pipeline can meet (those of its empty texture slots
  // clear), so that the look-ups of textures it has not are not compiled in.
  uint flags = runtime_value(material.flags.x) & uint(MATERIAL_FEATURES);
  p.flags = flags;
  p.V = runtime_value(view.camera_position.w > 0.5) ? normalize(view.camera_position.xyz - v_world_position)
                                     : normalize(view.camera_back.xyz);
  // Sampled where the pixel's covered samples lie, at the level of detail of the coordinates' rate of
  // change between pixel centres (that of the centroids jumps along edges).
  vec2 uv = v_uv_centroid;
  const vec2 uv_dx = dFdx(v_uv), uv_dy = dFdy(v_uv);
#ifdef VERTEX_TANGENTS
  if ((flags & DEPTH_MAP) != 0u) {
    vec3 n = normalize_or(v_world_normal, face_normal(p.V));
    if ((flags & DOUBLE_SIDED) != 0u && !gl_FrontFacing) n = -n;
    vec3 t = tangent_across(v_world_tangent.xyz, n);
    vec3 b = cross(n, t) * (v_world_tangent.w < 0.0 ? -1.0 : 1.0);
    uv = parallax_uv(uv, p.V, t, b, n, uintBitsToFloat(material.flags.z), runtime_value(material.flags.y));
  }
#endif
  vec4 base = material.base_color * v_color;
  if ((flags & BASE_COLOR_TEXTURE) != 0u) base *= textureGrad(base_color_texture, uv, uv_dx, uv_dy);
  if ((flags & ALPHA_MASK) != 0u) {
    if (base.a < material.params.w) discard;
    base.a = 1.0;
  } else if ((flags & ALPHA_BLEND) == 0u) {
    base.a = 1.0;
  }
  p.base_color = base;
  p.world_position = v_world_position;

#ifdef VERTEX_NORMALS
  vec3 N = normalize_or(v_world_normal, face_normal(p.V));
#else
  vec3 N = face_normal(p.V);
#endif
  if ((flags & DOUBLE_SIDED) != 0u && !gl_FrontFacing) N = -N;
  p.world_normal = N;
#ifdef VERTEX_TANGENTS
  if ((flags & NORMAL_MAP_TEXTURE) != 0u) {
    vec3 T = tangent_across(v_world_tangent.xyz, N);
    vec3 B = cross(N, T) * (v_world_tangent.w < 0.0 ? -1.0 : 1.0);
    vec3 t = textureGrad(normal_map_texture, uv, uv_dx, uv_dy).rgb * 2.0 - 1.0;
    if ((flags & FLIP_NORMAL_MAP_Y) != 0u) t.y = -t.y;
    if ((flags & TWO_COMPONENT_NORMAL_MAP) != 0u) t.z = sqrt(max(0.0, 1.0 - dot(t.xy, t.xy)));
    N = normalize_or(mat3(T, B, N) * t, N);
  }
#endif
  p.N = N;

  float perceptual_roughness = material.params.x;
  float metallic = material.params.y;
  if ((flags & METALLIC_ROUGHNESS_TEXTURE) != 0u) {
    vec4 mr = textureGrad(metallic_roughness_texture, uv, uv_dx, uv_dy);
    perceptual_roughness *= mr.g;
    metallic *= mr.b;
  }
  p.perceptual_roughness = perceptual_roughness;
  p.metallic = metallic;
  p.reflectance = material.params.z;
  p.diffuse_transmission = uintBitsToFloat(material.flags.w);
  p.diffuse_occlusion = (flags & OCCLUSION_TEXTURE) != 0u ? textureGrad(occlusion_texture, uv, uv_dx, uv_dy).r : 1.0;
  p.emissive = material.emissive.rgb;
  if ((flags & EMISSIVE_TEXTURE) != 0u) p.emissive *= textureGrad(emissive_texture, uv, uv_dx, uv_dy).rgb;
  return p;
}

#ifndef PREPASS_PIPELINE
// The light one light sends towards V from the surface point. `local` (a point or spot light, else a
// directional one) and `mapped` (the light has a shadow map) are constants at each call, so that each
// list's loop holds only its own kind's code: a device that runs both sides of every branch then samples
// shadow maps only for lights that have one.
vec3 light_contribution(uint i, PbrInput p, vec3 N, vec3 V, vec3 diffuse_color, vec3 f0, float roughness,
                        float NoV, bool receives, bool local, bool mapped, vec4 occlusion) {
  Light l = lights[i];
  // A light of no colour sends nothing: its shadow maps need no look.
  if (l.color.r == 0.0 && l.color.g == 0.0 && l.color.b == 0.0) return vec3(0.0);
  vec3 L;
  vec3 illuminance;
  float shadow = 1.0;
  if (local) {
    vec3 to_light = l.position.xyz - p.world_position;
    float d2 = max(dot(to_light, to_light), 1e-4);
    L = to_light * inversesqrt(d2);
    illuminance = l.color.rgb / d2 * range_attenuation(d2, l.params.x);
    // A spot light: only within its cone.
    if (l.position.w > 1.5) illuminance *= spot_attenuation(l, L);
    if (mapped && receives && l.params.w >= 0.0 && dot(illuminance, illuminance) > 0.0)
      shadow = local_shadow(l, p.world_position, p.world_normal);
  } else {
    L = l.position.xyz;
    illuminance = l.color.rgb;
    if (mapped && receives && l.params.w >= 0.0) shadow = directional_shadow(l, p.world_position, p.world_normal, L);
    // The contact shadow of the first two: it takes what reaches the pixel past the shadow map, so that a
    // pixel the map shades loses nothing more.
    if (l.spare.x > 0.5 && l.spare.x < 2.5) shadow *= l.spare.x < 1.5 ? occlusion.g : occlusion.b;
  }
  // Diffuse transmission: a share of the diffuse light goes through the surface, lighting the side away
  // from the light by its cosine there.
  vec3 response = surface_response(N, V, L, diffuse_color * (1.0 - p.diffuse_transmission), f0, roughness, NoV);
  if (p.diffuse_transmission > 0.0) response += diffuse_color * (p.diffuse_transmission / PI) * max(-dot(N, L), 0.0);
  return response * illuminance * shadow;
}

vec4 apply_pbr_lighting(PbrInput p) {
  if ((p.flags & UNLIT) != 0u) return p.base_color;
  float perceptual_roughness = clamp(p.perceptual_roughness, 0.089, 1.0);
  float roughness = perceptual_roughness * perceptual_roughness;
  vec3 f0 = vec3(0.16 * p.reflectance * p.reflectance * (1.0 - p.metallic)) + p.base_color.rgb * p.metallic;
  vec3 diffuse_color = p.base_color.rgb * (1.0 - p.metallic);
  vec3 N = p.N, V = p.V;
  float NoV = max(dot(N, V), 1e-4);
  bool receives = runtime_value(mesh.normal_x.w < 0.5);

  // The froxel of the fragment, from where the view projects it and its view depth (unclustered, the
  // one froxel of a 1 x 1 x 1 grid).
  uvec3 grid = uvec3(cluster_data[0], cluster_data[1], cluster_data[2]);
#if (LIGHT_LISTS & 16) != 0
  vec4 clip = view.clip_from_world * vec4(p.world_position, 1.0);
  vec2 ndc = clip.xy / clip.w;
  uvec2 tile = uvec2(clamp(floor((ndc * 0.5 + 0.5) * vec2(grid.xy)), vec2(0.0), vec2(grid.xy) - 1.0));
  float depth = -(view.view_from_world * vec4(p.world_position, 1.0)).z;
  float near = uintBitsToFloat(cluster_data[4]), log_ratio = uintBitsToFloat(cluster_data[6]);
  uint slice = depth <= near ? 0u : min(grid.z - 1u, uint(floor(log(depth / near) / log_ratio * float(grid.z))));
  uint cluster = (slice * grid.y + tile.y) * grid.x + tile.x;
#else
  uint cluster = 0u;
#endif
  uint indices = 16u + 3u * grid.x * grid.y * grid.z;
  uint offset = cluster_data[16u + 3u * cluster], count = cluster_data[17u + 3u * cluster],
       mapped = cluster_data[18u + 3u * cluster];

  // Without a screen occlusion every light reaches the pixel whole.
  vec4 occlusion = (view.counts.z & 4u) != 0u ? texelFetch(screen_occlusion, ivec2(gl_FragCoord.xy), 0) : vec4(1.0);
  vec3 light = vec3(0.0);
  uint first = indices + cluster_data[8];
#if (LIGHT_LISTS & 1) != 0
  for (uint k = 0u; k < cluster_data[9]; ++k)
    light += light_contribution(cluster_data[first + k], p, N, V, diffuse_color, f0, roughness, NoV, receives, false,
                                true, occlusion);
#endif
#if (LIGHT_LISTS & 2) != 0
  first = indices + cluster_data[10];
  for (uint k = 0u; k < cluster_data[11]; ++k)
    light += light_contribution(cluster_data[first + k], p, N, V, diffuse_color, f0, roughness, NoV, receives, false,
                                false, occlusion);
#endif
  first = indices + offset;
#if (LIGHT_LISTS & 4) != 0
  for (uint k = 0u; k < mapped; ++k)
    light += light_contribution(cluster_data[first + k], p, N, V, diffuse_color, f0, roughness, NoV, receives, true,
                                true, occlusion);
#endif
#if (LIGHT_LISTS & 8) != 0
  for (uint k = mapped; k < count; ++k)
    light += light_contribution(cluster_data[first + k], p, N, V, diffuse_color, f0, roughness, NoV, receives, true,
                                false, occlusion);
#endif
  if ((cluster_data[3] & 2u) != 0u)
    return vec4(float(count + cluster_data[9] + cluster_data[11]) / 255.0, 0.0, 0.0, 1.0);
  // The ambient light, diffuse and specular, less what the screen occlusion finds hidden.
  light += (diffuse_color + env_brdf_approx(f0, perceptual_roughness, NoV)) * view.ambient.rgb * p.diffuse_occlusion *
           occlusion.r;
  return vec4(light * view.ambient.a + p.emissive, p.base_color.a);
}
#endif

void pbr_output(PbrInput p) {
#ifndef PREPASS_PIPELINE
  out_color = apply_pbr_lighting(p);
#else
#ifdef NORMAL_PREPASS_LOCATION
  out_normal = vec4(p.N * 0.5 + 0.5, 1.0);
#endif
#ifdef MOTION_VECTOR_PREPASS_LOCATION
  vec2 now = v_clip_position.xy / v_clip_position.w;
  vec2 before = v_prev_clip_position.xy / v_prev_clip_position.w;
  // Screen UV has +Y down; clip space +Y up.
  out_motion_vector = (now - before) * vec2(0.5, -0.5);
#endif
#ifdef DEFERRED_PREPASS_LOCATION
  out_deferred = gbuffer_pack(p.base_color.rgb, p.perceptual_roughness, p.emissive, p.reflectance, p.metallic,
                              p.diffuse_occlusion, p.N);
#endif
#endif
}

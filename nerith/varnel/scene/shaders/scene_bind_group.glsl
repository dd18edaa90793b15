// The scene bind group, group 0, as devices that read the scene through packed tables bind it (binding
// numbers: varnel/scene/binder/packed_bind_group.hpp). Includes the ray walk, the scene's records and
// the packed texture table, and reads them:
//   bool trace_ray(...), trace_visible(...)               against the current top level
//   bool trace_ray_previous(...), trace_visible_previous(...)
//                                                         against the previous frame's (the current one
//                                                         while there is none)
//   float trace_visibility_previous_frame(origin, p)      trace_visibility against the previous frame's
//   Vertex scene_vertex(InstanceGeometryIds ids, uint i)  the i-th index of the instance's mesh resolved
//   SurfaceFrame scene_hit_surface(TraceHit hit)          the hit's world-space surface (this frame's and
//                                                         the previous frame's transform)
//   Material scene_hit_material(TraceHit hit)
//   ResolvedMaterial resolve_material(Material m, vec2 uv)
//       the material's factors times its textures at uv (level 0)
//   ResolvedRayHitFull resolve_triangle_data_full(uint instance, uint triangle, vec3 barycentrics)
//       the point's surface with its normal-mapped normal and its material (textures at level 0)
//   ResolvedRayHitFull resolve_ray_hit_full(TraceHit hit)
//   ResolvedLightSample resolve_light_sample(LightSample, LightSource)
//   ResolvedLightSample resolve_light_sample_of_frame(LightSample, LightSource, bool previous_frame)
//       the same, with previous_frame the point at its instance's previous-frame transform (its normal
//       and emission as now)
//   GenerateRandomLightSampleResult generate_random_light_sample(inout uint state)
//       a light chosen uniformly, an emitter's triangle uniformly, then a seed; the inverse pdf times
//       the light count. With no light source: NULL_LIGHT_ID, and a point sample at the origin with
//       zero radiance and inverse pdf 0 (it packs to all zeros and never wins a resampling step);
//       nothing is drawn or read
//   vec4 sample_packed_texture(uint slot, vec2 uv)
//   uint scene_light_source_count()
// A shader that includes this uses bindings of set 0 only as declared here.

#ifndef VARNEL_SCENE_BIND_GROUP_GLSL
#define VARNEL_SCENE_BIND_GROUP_GLSL

#define TRACE_RAY_SET 0
#define TRACE_RAY_BINDING 19
#define PACKED_TEXTURES_SET 0
#define PACKED_TEXTURES_BINDING 2
#include "embedded://gpu/shaders/trace_ray.glsl"
#define TRACE_RAY_PREVIOUS_BINDING 22
#include "embedded://gpu/shaders/trace_ray_previous.glsl"
#include "embedded://varnel/scene/bindings.glsl"
#include "embedded://varnel/scene/packed_textures.glsl"
#include "embedded://varnel/scene/sampling.glsl"

layout(std430, set = 0, binding = 0) readonly buffer PackedVertexSlabs { PackedVertex vertices[]; };
layout(std430, set = 0, binding = 1) readonly buffer PackedIndexSlabs { uint indices[]; };
layout(std430, set = 0, binding = 4) readonly buffer Materials { Material materials[]; };
layout(std430, set = 0, binding = 7) readonly buffer Transforms { InstanceTransform transforms[]; };
layout(std430, set = 0, binding = 8) readonly buffer PreviousFrameTransforms {
  InstanceTransform previous_frame_transforms[];
};
layout(std430, set = 0, binding = 9) readonly buffer GeometryIds { InstanceGeometryIds geometry_ids[]; };
layout(std430, set = 0, binding = 10) readonly buffer MaterialIds { uint material_ids[]; };
layout(std430, set = 0, binding = 11) readonly buffer LightSources { LightSource light_sources[]; };
layout(std430, set = 0, binding = 12) readonly buffer DirectionalLights { DirectionalLight directional_lights[]; };
layout(std430, set = 0, binding = 13) readonly buffer LightIdTranslations {
  uint previous_frame_light_id_translations[];
};
layout(set = 0, binding = 14) uniform sampler2D brdf_dfg_lut;
layout(set = 0, binding = 16) uniform samplerCube environment_map;
layout(std430, set = 0, binding = 18) readonly buffer EnvironmentMapLightBuffer {
  EnvironmentMapLight environment_map_light;
};
layout(std430, set = 0, binding = 25) readonly buffer VertexSlabBases { uint vertex_bases[]; };
layout(std430, set = 0, binding = 26) readonly buffer IndexSlabBases { uint index_bases[]; };

float trace_visibility_previous_frame(vec3 origin, vec4 p) {
  vec4 ray = visibility_ray(origin, p);
  if (!(ray.w >= RAY_T_MIN)) return 0.0;
  return trace_visible_previous(origin, ray.xyz, RAY_T_MIN, ray.w, RAY_NO_CULL) ? 1.0 : 0.0;
}

// The light-source buffer is bound for exactly the frame's lights.
uint scene_light_source_count() { return uint(light_sources.length()); }

Vertex scene_vertex(InstanceGeometryIds ids, uint i) {
  uint index = indices[index_bases[ids.index_buffer_id] + ids.index_buffer_offset + i];
  return unpack_vertex(vertices[vertex_bases[ids.vertex_buffer_id] + ids.vertex_buffer_offset + index]);
}

SurfaceFrame scene_hit_surface(TraceHit hit) {
  InstanceGeometryIds ids = geometry_ids[hit.custom];
  uint first = hit.triangle * 3u;
  vec3 bary = vec3(1.0 - hit.barycentrics.x - hit.barycentrics.y, hit.barycentrics);
  return resolve_triangle_surface(widen_affine(transforms[hit.custom]),
                                  widen_affine(previous_frame_transforms[hit.custom]), scene_vertex(ids, first),
                                  scene_vertex(ids, first + 1u), scene_vertex(ids, first + 2u), bary);
}

Material scene_hit_material(TraceHit hit) { return materials[material_ids[hit.custom]]; }

struct ResolvedRayHitFull {
  vec3 world_position;
  vec3 previous_frame_world_position;
  vec3 world_normal;  // normal-mapped
  vec3 geometric_world_normal;
  vec4 world_tangent;
  vec2 uv;
  float triangle_area;
  uint triangle_count;
  ResolvedMaterial material;
};

ResolvedMaterial resolve_material(Material m, vec2 uv) {
  vec3 base = vec3(1.0), emissive = vec3(1.0), mr = vec3(1.0);
  if (m.base_color_texture_id != TEXTURE_MAP_NONE) base = sample_packed_texture(m.base_color_texture_id, uv).rgb;
  if (m.emissive_texture_id != TEXTURE_MAP_NONE) emissive = sample_packed_texture(m.emissive_texture_id, uv).rgb;
  if (m.metallic_roughness_texture_id != TEXTURE_MAP_NONE)
    mr = sample_packed_texture(m.metallic_roughness_texture_id, uv).rgb;
  return resolve_material_factors(m, base, emissive, mr);
}

ResolvedRayHitFull resolve_triangle_data_full(uint instance, uint triangle, vec3 bary) {
  Material m = materials[material_ids[instance]];
  InstanceGeometryIds ids = geometry_ids[instance];
  uint first = triangle * 3u;
  SurfaceFrame s = resolve_triangle_surface(widen_affine(transforms[instance]),
                                            widen_affine(previous_frame_transforms[instance]), scene_vertex(ids, first),
                                            scene_vertex(ids, first + 1u), scene_vertex(ids, first + 2u), bary);
  ResolvedRayHitFull h;
  h.world_position = s.world_position;
  h.previous_frame_world_position = s.previous_frame_world_position;
  h.geometric_world_normal = s.world_normal;
  h.world_normal = s.world_normal;
  if (m.normal_map_texture_id != TEXTURE_MAP_NONE)
    h.world_normal = perturb_normal(s, sample_packed_texture(m.normal_map_texture_id, s.uv).rgb, m);
  h.world_tangent = s.world_tangent;
  h.uv = s.uv;
  h.triangle_area = s.triangle_area;
  h.triangle_count = ids.triangle_count;
  h.material = resolve_material(m, s.uv);
  return h;
}

ResolvedRayHitFull resolve_ray_hit_full(TraceHit hit) {
  return resolve_triangle_data_full(hit.custom, hit.triangle,
                                    vec3(1.0 - hit.barycentrics.x - hit.barycentrics.y, hit.barycentrics));
}

ResolvedLightSample resolve_light_sample_of_frame(LightSample drawn, LightSource source, bool previous_frame) {
  if ((source.kind & 1u) == LIGHT_SOURCE_KIND_DIRECTIONAL)
    return resolve_directional_light_sample(directional_lights[source.id], drawn.seed);
  ResolvedRayHitFull h = resolve_triangle_data_full(source.id, drawn.light_id & 0xFFFFu,
                                                    triangle_barycentrics(drawn.seed));
  vec3 p = previous_frame ? h.previous_frame_world_position : h.world_position;
  return ResolvedLightSample(vec4(p, 1.0), h.world_normal, h.material.emissive,
                             float(source.kind >> 1u) * h.triangle_area);
}

ResolvedLightSample resolve_light_sample(LightSample drawn, LightSource source) {
  return resolve_light_sample_of_frame(drawn, source, false);
}

GenerateRandomLightSampleResult generate_random_light_sample(inout uint state) {
  uint n = scene_light_source_count();
  if (n == 0u)
    return GenerateRandomLightSampleResult(LightSample(NULL_LIGHT_ID, 0u),
                                           ResolvedLightSample(vec4(0.0, 0.0, 0.0, 1.0), vec3(0.0), vec3(0.0), 0.0));
  uint l = rand_range_u(n, state);
  LightSource source = light_sources[l];
  uint t = 0u;
  if ((source.kind & 1u) != LIGHT_SOURCE_KIND_DIRECTIONAL) t = rand_range_u(source.kind >> 1u, state);
  uint seed = rand_u(state);
  LightSample drawn = LightSample((l << 16u) | t, seed);
  ResolvedLightSample resolved = resolve_light_sample(drawn, source);
  resolved.inverse_pdf *= float(n);
  return GenerateRandomLightSampleResult(drawn, resolved);
}

#endif

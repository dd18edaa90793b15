// The scene bind group, group 0, as devices that read the scene through packed tables bind it (binding
// numbers: varnel/scene/binder/packed_bind_group.hpp). Includes the ray walk, the scene's records and
// the packed texture table, and reads them:
//   bool trace_ray(...), trace_visible(...)               against the current top level
//   Vertex scene_vertex(InstanceGeometryIds ids, uint i)  the i-th index of the instance's mesh resolved
//   SurfaceFrame scene_hit_surface(TraceHit hit)          the hit's world-space surface (this frame's and
//                                                         the previous frame's transform)
//   Material scene_hit_material(TraceHit hit)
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
#include "embedded://varnel/scene/bindings.glsl"
#include "embedded://varnel/scene/packed_textures.glsl"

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
layout(std430, set = 0, binding = 18) readonly buffer EnvironmentMapLightBuffer {
  EnvironmentMapLight environment_map_light;
};
layout(std430, set = 0, binding = 25) readonly buffer VertexSlabBases { uint vertex_bases[]; };
layout(std430, set = 0, binding = 26) readonly buffer IndexSlabBases { uint index_bases[]; };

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

#endif

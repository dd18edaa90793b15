// The host's override of the ray-traced lighting's ReSTIR entry module (embedded://varnel/realtime/restir.comp),
// registered in its place by RaytracePlugin: the same shader, statement for statement.
#version 460
// The ReSTIR lighting, one 8 x 8 workgroup per tile of the view, two entries picked by RESTIR_ENTRY:
//   1 initial_and_temporal: traces the pixel's path, writes its non-reusable radiance (unexposed,
//     alpha 0) to the target, merges the fresh reservoir with last frame's reservoir at the
//     reprojected, permuted pixel (reservoirs_a; dropped with `reset` or a dissimilar surface there)
//     and writes the result to reservoirs_b;
//   2 spatial_and_shade (with SPATIAL_MERGE): merges that with one similar neighbour's reservoirs_b
//     within SPATIAL_REUSE_RADIUS_PIXELS (up to five tries), stores the result in reservoirs_a for the
//     next frame, tests the winner's visibility in this frame and writes (its radiance x weight x
//     visibility + the camera's ambient light it reflects + emission + the first pass's radiance) x exposure
//     with alpha 1.
// A pixel without a surface (depth 0) gets the empty reservoir and keeps its colour. Group 0 is the
// scene, group 1 the lighting's ReSTIR group. The temporal merge tests its cross term at last frame's
// surface, towards the light point where its emitter stood last frame, against the previous frame's top
// level, and counts those walks (restir_counters).
#extension GL_GOOGLE_include_directive : require

#ifndef WORLD_CACHE_SIZE
#define WORLD_CACHE_SIZE 1048576u
#endif
#ifndef RESTIR
#define RESTIR 1
#endif
#define WORLD_CACHE_BINDING 8

#include "embedded://varnel/scene/scene_bind_group.glsl"
#include "bindings.glsl"
#include "gbuffer_utils.glsl"
#include "view.glsl"

layout(local_size_x = 8, local_size_y = 8) in;

layout(set = 1, binding = 0, rgba16f) uniform image2D view_output;
layout(std430, set = 1, binding = 1) readonly buffer LightTileSamples { LightSample light_tile_samples[]; };
layout(std430, set = 1, binding = 2) readonly buffer LightTileResolvedSamples {
  ResolvedLightSamplePacked light_tile_resolved_samples[];
};
layout(set = 1, binding = 3) uniform usampler2D gbuffer;
layout(set = 1, binding = 4) uniform sampler2D depth_buffer;
#ifdef MOTION_VECTORS_READ_WRITE
layout(set = 1, binding = 5, rg16f) uniform image2D motion_vectors;
#else
layout(set = 1, binding = 5) uniform sampler2D motion_vectors;
#endif
layout(std140, set = 1, binding = 9) uniform Constants { VarnelLightingSettings constants; };
layout(set = 1, binding = 10) uniform usampler2D previous_gbuffer;
layout(set = 1, binding = 11) uniform sampler2D previous_depth_buffer;
layout(std430, set = 1, binding = 12) buffer ReservoirsA { Reservoir reservoirs_a[]; };
layout(std430, set = 1, binding = 13) buffer ReservoirsB { Reservoir reservoirs_b[]; };
layout(std430, set = 1, binding = 14) buffer RestirCounters { uint previous_frame_walks; };

float world_cache_base_cell_size() { return constants.world_cache_position_base_cell_size; }
float world_cache_lod_scale() { return constants.world_cache_position_lod_scale; }

#include "world_cache_query.glsl"
#include "initial_path.glsl"

// What the merge reads from the frame.
ResolvedLightSample restir_resolve_light_of_frame(LightSample s, bool previous_frame) {
  uint index = s.light_id >> 16u;
  if (index >= scene_light_source_count()) return ResolvedLightSample(vec4(0.0, 0.0, 0.0, 1.0), vec3(0.0), vec3(0.0), 0.0);
  return resolve_light_sample_of_frame(s, light_sources[index], previous_frame);
}
ResolvedLightSample restir_resolve_light(LightSample s) { return restir_resolve_light_of_frame(s, false); }
ResolvedLightSample restir_resolve_light_previous_frame(LightSample s) { return restir_resolve_light_of_frame(s, true); }
#define RESTIR_PREVIOUS_FRAME_LIGHTS
uint restir_light_source_count() { return scene_light_source_count(); }
float restir_visibility(vec3 origin, vec4 p, bool previous_frame) {
  if (!previous_frame) return trace_visibility(origin, p);
  atomicAdd(previous_frame_walks, 1u);
  return trace_visibility_previous_frame(origin, p);
}
uint restir_primary_di_samples() { return constants.primary_di_samples; }
vec3 restir_camera_position() { return view.world_position.xyz; }
uint restir_translate_light_index(uint previous_index) {
  if (previous_index >= uint(previous_frame_light_id_translations.length())) return LIGHT_NOT_PRESENT_THIS_FRAME;
  return previous_frame_light_id_translations[previous_index];
}

#include "reservoir_merge.glsl"

vec2 load_motion_vector(ivec2 pixel) {
#ifdef MOTION_VECTORS_READ_WRITE
  return imageLoad(motion_vectors, pixel).xy;
#else
  return texelFetch(motion_vectors, pixel, 0).xy;
#endif
}

NeighborInfo load_temporal_reservoir(ivec2 pixel, float depth, vec3 position, vec3 normal, ivec2 size) {
  if (constants.reset != 0u) return empty_neighbor(position, normal);
  ivec2 q = temporal_history_pixel(pixel, load_motion_vector(pixel), size, constants.frame_rng);
  float previous_depth = texelFetch(previous_depth_buffer, q, 0).r;
  if (previous_depth == 0.0) return empty_neighbor(position, normal);
  ResolvedGPixel g =
      gpixel_resolve(texelFetch(previous_gbuffer, q, 0), previous_depth, q, vec2(size), previous_view.world_from_clip);
  if (pixel_dissimilar(depth, position, g.world_position, normal, g.world_normal, view.clip_from_view))
    return empty_neighbor(position, normal);
  Reservoir r = history_reservoir(reservoirs_a[q.x + q.y * size.x], constants.confidence_weight_cap);
  return NeighborInfo(r, g.world_position, g.world_normal, resolved_material_of(g.material));
}

NeighborInfo load_spatial_reservoir(ivec2 pixel, float depth, vec3 position, vec3 normal, ivec2 size,
                                    inout uint rng) {
  for (uint i = 0u; i < SPATIAL_REUSE_TRIES; ++i) {
    ivec2 q = spatial_candidate_pixel(pixel, size, rng);
    if (q == pixel) continue;
    float other_depth = texelFetch(depth_buffer, q, 0).r;
    if (other_depth == 0.0) continue;
    ResolvedGPixel g = gpixel_resolve(texelFetch(gbuffer, q, 0), other_depth, q, vec2(size), view.world_from_clip);
    if (pixel_dissimilar(depth, position, g.world_position, normal, g.world_normal, view.clip_from_view)) continue;
    return NeighborInfo(reservoirs_b[q.x + q.y * size.x], g.world_position, g.world_normal,
                        resolved_material_of(g.material));
  }
  return empty_neighbor(position, normal);
}

void initial_and_temporal(ivec2 pixel, ivec2 size) {
  uint index = uint(pixel.x + pixel.y * size.x);
  uint rng = index + constants.frame_rng;
  float depth = texelFetch(depth_buffer, pixel, 0).r;
  if (depth == 0.0) {
    reservoirs_b[index] = empty_reservoir();
    return;
  }
  ResolvedGPixel g = gpixel_resolve(texelFetch(gbuffer, pixel, 0), depth, pixel, vec2(size), view.world_from_clip);
  ResolvedMaterial material = resolved_material_of(g.material);
  InitialSamplingResult path =
      generate_initial_path(g.world_position, g.world_normal, material, gl_WorkGroupID.xy, uvec2(pixel), rng);
  imageStore(view_output, pixel, vec4(path.radiance, 0.0));
  NeighborInfo temporal = load_temporal_reservoir(pixel, depth, g.world_position, g.world_normal, size);
  vec4 previous_camera = previous_view.world_from_clip * (previous_view.clip_from_view * vec4(0.0, 0.0, 0.0, 1.0));
  NeighborInfo fresh = NeighborInfo(path.reservoir, g.world_position, g.world_normal, material);
  ReservoirMergeResult merged = merge_reservoirs(fresh, temporal, previous_camera.xyz / previous_camera.w, rng);
  reservoirs_b[index] = merged.merged_reservoir;
}

void spatial_and_shade(ivec2 pixel, ivec2 size) {
  uint index = uint(pixel.x + pixel.y * size.x);
  uint rng = index + constants.frame_rng + SPATIAL_RNG_OFFSET;
  float depth = texelFetch(depth_buffer, pixel, 0).r;
  if (depth == 0.0) {
    reservoirs_a[index] = empty_reservoir();
    return;
  }
  ResolvedGPixel g = gpixel_resolve(texelFetch(gbuffer, pixel, 0), depth, pixel, vec2(size), view.world_from_clip);
  NeighborInfo input_reservoir =
      NeighborInfo(reservoirs_b[index], g.world_position, g.world_normal, resolved_material_of(g.material));
  NeighborInfo spatial = load_spatial_reservoir(pixel, depth, g.world_position, g.world_normal, size, rng);
  ReservoirMergeResult merged = merge_reservoirs(input_reservoir, spatial, view.world_position.xyz, rng);
  // The stored reservoir stays a valid proposal: visibility below only shades this frame.
  reservoirs_a[index] = merged.merged_reservoir;
  float visibility = 0.0;
  if (merged.merged_reservoir.unbiased_contribution_weight > 0.0 && any(greaterThan(merged.radiance, vec3(0.0))))
    visibility = trace_visibility(g.world_position + g.world_normal * RAY_T_MIN, merged.sample_position);
  vec3 shaded = merged.radiance * merged.merged_reservoir.unbiased_contribution_weight * visibility;
  vec3 colour = shaded + ambient_fill(g) + g.material.emissive + imageLoad(view_output, pixel).rgb;
  imageStore(view_output, pixel, vec4(colour * view.exposure, 1.0));
}

void main() {
  ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = ivec2(view.viewport.zw);
  if (pixel.x >= size.x || pixel.y >= size.y) return;
#if RESTIR_ENTRY == 2
  spatial_and_shade(pixel, size);
#else
  initial_and_temporal(pixel, size);
#endif
}

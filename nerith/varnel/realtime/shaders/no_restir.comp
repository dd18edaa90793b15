#version 460
// initial_and_shade: the plain path, one 8 x 8 workgroup per tile of the view. Each pixel with a surface
// (device depth not 0) traces its own path and writes (path radiance + the camera's ambient light it
// reflects + its emission) x exposure with alpha 1; a pixel without a surface keeps what the main pass
// drew. Group 0 is the scene, group 1 the lighting's main group. The push constant says which pixels it traces (traced_pixels() of
// varnel/realtime/settings.hpp): 0 every pixel, else 1 + the pixel of each 2 x 2 block (x + 2 y) that an
// invocation, one per block, traces; the others keep what they held, for the denoiser to fill in.
#extension GL_GOOGLE_include_directive : require

#ifndef WORLD_CACHE_SIZE
#define WORLD_CACHE_SIZE 1048576u
#endif
#define WORLD_CACHE_BINDING 8

#include "embedded://varnel/scene/scene_bind_group.glsl"
#include "bindings.glsl"
#include "view.glsl"

layout(local_size_x = 8, local_size_y = 8) in;

layout(set = 1, binding = 0, rgba16f) uniform image2D view_output;
layout(std430, set = 1, binding = 1) readonly buffer LightTileSamples { LightSample light_tile_samples[]; };
layout(std430, set = 1, binding = 2) readonly buffer LightTileResolvedSamples {
  ResolvedLightSamplePacked light_tile_resolved_samples[];
};
layout(set = 1, binding = 3) uniform usampler2D gbuffer;
layout(set = 1, binding = 4) uniform sampler2D depth_buffer;
layout(std140, set = 1, binding = 9) uniform Constants { VarnelLightingSettings constants; };
layout(push_constant) uniform Trace { uint traced_pixels; } trace;

float world_cache_base_cell_size() { return constants.world_cache_position_base_cell_size; }
float world_cache_lod_scale() { return constants.world_cache_position_lod_scale; }

#include "world_cache_query.glsl"
#include "initial_path.glsl"

void main() {
  uvec2 pixel = gl_GlobalInvocationID.xy;
  uvec2 size = uvec2(view.viewport.zw);
  if (trace.traced_pixels != 0u) {
    uint k = trace.traced_pixels - 1u;
    pixel = pixel * 2u + uvec2(k & 1u, k >> 1u);
  }
  if (pixel.x >= size.x || pixel.y >= size.y) return;
  uint rng = pixel.x + pixel.y * size.x + constants.frame_rng;
  float depth = texelFetch(depth_buffer, ivec2(pixel), 0).r;
  if (depth == 0.0) return;
  ResolvedGPixel g = gpixel_resolve(texelFetch(gbuffer, ivec2(pixel), 0), depth, ivec2(pixel), vec2(size),
                                    view.world_from_clip);
  InitialSamplingResult path = generate_initial_path(g.world_position, g.world_normal, resolved_material_of(g.material),
                                                     gl_WorkGroupID.xy, pixel, rng);
  vec3 colour = path.radiance + ambient_fill(g) + g.material.emissive;
  imageStore(view_output, ivec2(pixel), vec4(colour * view.exposure, 1.0));
}

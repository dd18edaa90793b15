#version 460
// presample_light_tiles: 128 workgroups of 1024; invocation s of workgroup t draws one light sample with
// the state t * 0x9E3779B9 + s + frame_rng and stores it at t * 1024 + s of both light-tile buffers.
#extension GL_GOOGLE_include_directive : require

#include "embedded://varnel/scene/scene_bind_group.glsl"
#include "bindings.glsl"
#include "view.glsl"

layout(local_size_x = 1024) in;

layout(std430, set = 1, binding = 1) writeonly buffer LightTileSamples { LightSample light_tile_samples[]; };
layout(std430, set = 1, binding = 2) writeonly buffer LightTileResolvedSamples {
  ResolvedLightSamplePacked light_tile_resolved_samples[];
};
layout(std140, set = 1, binding = 9) uniform Constants { VarnelLightingSettings constants; };

void main() {
  uint tile = gl_WorkGroupID.x, s = gl_LocalInvocationID.x;
  uint rng = tile * 0x9E3779B9u + s + constants.frame_rng;
  GenerateRandomLightSampleResult drawn = generate_random_light_sample(rng);
  uint i = tile * 1024u + s;
  light_tile_samples[i] = drawn.light_sample;
  light_tile_resolved_samples[i] = pack_resolved_light_sample(drawn.resolved_light_sample, view.exposure);
}

// The crowd skin material's vertex stage: the standard material's outputs, with every vertex posed by
// its model's pose buffer at the code in the low 16 bits of the draw's mesh tag (the instance index),
// then placed by the actor's transform. Prepasses take last frame's pose from the high 16 bits with last
// frame's transform, for motion vectors. crowd.vert and crowd_prepass.vert are this with and without
// PREPASS_PIPELINE.

#define VERTEX_STAGE
#include "embedded://engine/pbr/shaders/pbr_bindings.glsl"
#include "embedded://engine/pbr/shaders/pbr_vertex_output.glsl"
#include "embedded://engine/pbr/shaders/pbr_vertex_inputs.glsl"
#include "embedded://engine/pbr/shaders/pbr_vertex_write.glsl"
#include "crowd_pose.glsl"

#ifdef CROWD_SKINNED
layout(location = 8) in uvec4 in_crowd_joints;
layout(location = 9) in vec4 in_crowd_weights;
#endif

// The vertex's model-from-local pose: its four weighted joints of the skin, or the rigid node's slot.
mat4 crowd_model_pose(uint code) {
#ifdef CROWD_SKINNED
  return crowd_skinned_pose(in_crowd_joints, in_crowd_weights, code);
#else
  return crowd_rigid_pose(code);
#endif
}

void main() {
  uint tag = uint(gl_InstanceIndex);
  mat4 world_from_local = mesh.world_from_local * crowd_model_pose(tag & 65535u);
  // Computed without contraction, so that every pass places the vertex at the very same depth and the main
  // pass's depth test against the prepass depth passes.
  precise vec4 world = world_from_local * vec4(in_position, 1.0);
  v_world_position = world.xyz;
#ifdef VERTEX_NORMALS
  v_world_normal = crowd_deform_normal(world_from_local, in_normal);
#else
  v_world_normal = vec3(0.0);
#endif
  write_vertex_attributes(world_from_local);
#ifdef PREPASS_PIPELINE
  mat4 prev_world_from_local = mesh.prev_world_from_local * crowd_model_pose(tag >> 16);
  write_clip_position(world, prev_world_from_local * vec4(in_position, 1.0));
#else
  write_clip_position(world, world);
#endif
}
